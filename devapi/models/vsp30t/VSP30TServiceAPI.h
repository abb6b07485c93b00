/*
 * Declares the service implementations for the two layouts. Each is final and holds only the
 * controller pointer passed to its constructor.
 */
#pragma once
#include <cstdint>
#include <string>

#include "devapi/include/IVSP30TServiceAPI.h"

// A forward declaration is enough for the stored pointer.
class CZenkRemoteController;

// VSP30TProductionAPI's layout.
class CVSP30TServiceAPI final : public IVSP30TServiceAPI {
public:
    // Stores the pointer without taking ownership, so the controller must outlive the object.
    explicit constexpr CVSP30TServiceAPI(CZenkRemoteController* controller) : controller_(controller) {}

    const char* GetVersion() override;
    bool UseSimulator(uint32_t window) override;
    bool StartLoadCheckZ(int32_t target, uint16_t speed, uint16_t current) override;
    bool ClearAllParameters() override;
    bool GetEvaluationResult(double* values, int count) override;
    bool OutputFile(const std::string& path, const char* documentName) override;

private:
    CZenkRemoteController* controller_;
};

// VSP30TCTR's layout.
class CVSP30TCTRServiceAPI final : public IVSP30TCTRServiceAPI {
public:
    // Same non-owning pointer as the other layout; the two classes share no base, so each keeps
    // its own copy of this member.
    explicit constexpr CVSP30TCTRServiceAPI(CZenkRemoteController* controller) : controller_(controller) {}

    const char* GetVersion() override;
    bool GetCurrentPosition(int32_t* z) override;
    bool MoveTo(int32_t z, uint16_t speed) override;
    bool ClearAllParameters() override;
    bool StartLoadCheckZ(int32_t target, uint16_t speed, uint16_t current) override;
    bool OutputFile(const std::string& path, const char* documentName) override;

private:
    CZenkRemoteController* controller_;
};
