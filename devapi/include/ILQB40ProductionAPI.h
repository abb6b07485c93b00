#pragma once
// LQB-40 production interface (factory "GetLQB40ProductionAPI", "V101"): positions,
// distance correction and the projector correction of the calibration program.
// Slot order is the binary contract: never reorder, insert or remove an operation.
#include <cstdint>

class ILQB40ProductionAPI {
public:
    static constexpr int kOperationCount = 19;

    virtual const char* GetVersion() = 0;                                        // 0
    virtual bool GetPosition252(int32_t* z) = 0;                                 // 1
    virtual bool GetCurrentPosition(int32_t* z) = 0;                             // 2
    virtual bool MoveTo(int32_t z, uint16_t speed) = 0;                          // 3
    virtual bool PanelLedOn() = 0;                                               // 4
    virtual bool PanelLedOff() = 0;                                              // 5
    // In parts per million.
    virtual bool GetDistanceCorrection(int32_t* ppm) = 0;                        // 6
    virtual bool SetDistanceCorrection(int32_t ppm) = 0;                         // 7
    virtual bool SetWordArray(const int16_t* values, int count) = 0;             // 8
    // Stores -1 on failure.
    virtual bool GetByte7FC8(int* value) = 0;                                    // 9
    virtual bool SetByte7FC9(uint8_t value) = 0;                                 // 10
    virtual bool SetByte7FCA(uint8_t value) = 0;                                 // 11
    virtual bool GetShorts7FCB(int index, int16_t* threeValues) = 0;             // 12
    virtual bool SetShorts7FD3(int16_t first, int16_t second) = 0;               // 13
    // 32-bit values (the matrix elements' float bits), each sent as an int32.
    virtual bool SetProjectionMatrix(const int32_t* values, int count) = 0;      // 14
    // Sent as the doubles lie in memory.
    virtual bool SetEvaluationResult(const double* values, int count) = 0;       // 15
    // The two values as they lie in memory, without byte-order conversion.
    virtual bool SetValues7FD9(const int32_t* first, const int32_t* second) = 0; // 16
    virtual bool SetBlock7FE9(int index, const void* data, int size) = 0;        // 17
    virtual bool SendCommand7FC2() = 0;                                          // 18

protected:
    ~ILQB40ProductionAPI() = default;
};

extern "C" ILQB40ProductionAPI* GetLQB40ProductionAPI();
