#pragma once
// VSP-30T service interface (factory "GetVSP30TServiceAPI", "V100"), in two layouts of
// six slots: IVSP30TServiceAPI as VSP30TProductionAPI serves it (with the switch to the
// simulator) and IVSP30TCTRServiceAPI as VSP30TCTR serves it (always on USB). Both
// libraries export the factory under the same name; a program names the layout of the
// library it loads through the factory type.
// Slot order is the binary contract: never reorder, insert or remove an operation.
#include <cstdint>
#include <string>

class IVSP30TServiceAPI {
public:
    static constexpr int kOperationCount = 6;

    virtual const char* GetVersion() = 0;                                              // 0
    virtual bool UseSimulator(uint32_t window) = 0;                                    // 1
    virtual bool StartLoadCheckZ(int32_t target, uint16_t speed, uint16_t current) = 0; // 2
    virtual bool ClearAllParameters() = 0;                                             // 3
    virtual bool GetEvaluationResult(double* values, int count) = 0;                   // 4
    // Sends the file as a raw print job ("RemoteController" when documentName is null).
    virtual bool OutputFile(const std::string& path, const char* documentName) = 0;    // 5

protected:
    ~IVSP30TServiceAPI() = default;
};

class IVSP30TCTRServiceAPI {
public:
    static constexpr int kOperationCount = 6;

    virtual const char* GetVersion() = 0;                                              // 0
    virtual bool GetCurrentPosition(int32_t* z) = 0;                                   // 1
    virtual bool MoveTo(int32_t z, uint16_t speed) = 0;                                // 2
    virtual bool ClearAllParameters() = 0;                                             // 3
    virtual bool StartLoadCheckZ(int32_t target, uint16_t speed, uint16_t current) = 0; // 4
    virtual bool OutputFile(const std::string& path, const char* documentName) = 0;    // 5

protected:
    ~IVSP30TCTRServiceAPI() = default;
};

// "GetVSP30TServiceAPI" of VSP30TProductionAPI and of VSP30TCTR.
using VSP30TServiceAPIFactory = IVSP30TServiceAPI* (*)();
using VSP30TCTRServiceAPIFactory = IVSP30TCTRServiceAPI* (*)();
