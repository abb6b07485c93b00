/*
 * Implements the two service layouts, six slots each as the static assertions check, by forwarding
 * to CZenkRemoteController or to frame-level helpers. Both layouts share the same paths for load
 * checks, parameter clearing and file output.
 */
#include "devapi/models/vsp30t/VSP30TServiceAPI.h"

#include "devapi/frame/InterfaceVersion.h"
#include "devapi/frame/RemoteProductionAPI.h"
#include "devapi/models/vsp30t/VSP30TCommandCodes.h"
#include "devapi/models/vsp30t/ZenkRemoteController.h"

static_assert(IVSP30TServiceAPI::kOperationCount == 6);
static_assert(IVSP30TCTRServiceAPI::kOperationCount == 6);

const char* CVSP30TServiceAPI::GetVersion() { return kVersionV100; }

bool CVSP30TServiceAPI::UseSimulator(uint32_t window) { return controller_->UseSimulator(window); }

bool CVSP30TServiceAPI::StartLoadCheckZ(int32_t target, uint16_t speed, uint16_t current) {
    return controller_->StartLoadCheckZ(target, speed, current);
}

// The leading :: is needed because this member has the same name. Unqualified, the call would find
// the member itself instead of the free function that takes a controller.
bool CVSP30TServiceAPI::ClearAllParameters() { return ::ClearAllParameters(controller_); }

bool CVSP30TServiceAPI::GetEvaluationResult(double* values, int count) {
    // The controller refuses a null array, or a count that is not positive or would overflow the
    // byte count.
    return controller_->QueryDoubles(vsp30tcmd::kEvaluationResult, values, count);
}

bool CVSP30TServiceAPI::OutputFile(const std::string& path, const char* documentName) {
    return controller_->OutputFile(path, documentName);
}

const char* CVSP30TCTRServiceAPI::GetVersion() { return kVersionV100; }

bool CVSP30TCTRServiceAPI::GetCurrentPosition(int32_t* z) { return controller_->QueryCurrentZ(z); }

bool CVSP30TCTRServiceAPI::MoveTo(int32_t z, uint16_t speed) { return controller_->MoveToZ(z, speed); }

bool CVSP30TCTRServiceAPI::ClearAllParameters() { return ::ClearAllParameters(controller_); }

bool CVSP30TCTRServiceAPI::StartLoadCheckZ(int32_t target, uint16_t speed, uint16_t current) {
    return controller_->StartLoadCheckZ(target, speed, current);
}

bool CVSP30TCTRServiceAPI::OutputFile(const std::string& path, const char* documentName) {
    return controller_->OutputFile(path, documentName);
}
