/*
 * Implements the LQB-40 service slots by handing each call, with arguments unchanged, to a
 * CVSP30TServiceAPI built over the shared controller.
 */
#include "devapi/models/lqb40/LQB40ServiceAPI.h"

#include "devapi/frame/InterfaceVersion.h"

// Breaks the build if the slot count changes from five.
static_assert(ILQB40ServiceAPI::kOperationCount == 5);

const char* CLQB40ServiceAPI::GetVersion() { return kVersionV101; }

bool CLQB40ServiceAPI::UseSimulator(uint32_t window) { return Vsp().UseSimulator(window); }

bool CLQB40ServiceAPI::StartLoadCheckZ(int32_t target, uint16_t speed, uint16_t current) {
    return Vsp().StartLoadCheckZ(target, speed, current);
}

bool CLQB40ServiceAPI::ClearAllParameters() { return Vsp().ClearAllParameters(); }

bool CLQB40ServiceAPI::GetEvaluationResult(double* values, int count) { return Vsp().GetEvaluationResult(values, count); }
