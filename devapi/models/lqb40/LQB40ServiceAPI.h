/*
 * Declares the LQB-40 service implementation. It keeps only a controller pointer, and Vsp() makes
 * a fresh CVSP30TServiceAPI from it for every call.
 */
#pragma once
#include <cstdint>

#include "devapi/include/ILQB40ServiceAPI.h"
#include "devapi/models/vsp30t/VSP30TServiceAPI.h"

class CZenkRemoteController;

// The first five slots of the VSP-30T production library's service interface.
class CLQB40ServiceAPI final : public ILQB40ServiceAPI {
public:
    explicit constexpr CLQB40ServiceAPI(CZenkRemoteController* controller) : controller_(controller) {}

    const char* GetVersion() override;
    bool UseSimulator(uint32_t window) override;
    bool StartLoadCheckZ(int32_t target, uint16_t speed, uint16_t current) override;
    bool ClearAllParameters() override;
    bool GetEvaluationResult(double* values, int count) override;

private:
    CVSP30TServiceAPI Vsp() const { return CVSP30TServiceAPI(controller_); }

    // Not owned; it must stay valid while this object is used.
    CZenkRemoteController* controller_;
};
