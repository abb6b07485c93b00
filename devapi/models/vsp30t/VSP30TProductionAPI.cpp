/*
 * Implements the production interface. Each of its 20 slots, the number the static assertion
 * checks, forwards to CZenkRemoteController, some after checking pointers or packing arguments
 * into the payload the machine expects. Reads report failure through their bool result and either
 * leave their outputs alone or mark them.
 */
#include "devapi/models/vsp30t/VSP30TProductionAPI.h"

#include <cstring>

#include "devapi/frame/InterfaceVersion.h"
#include "devapi/models/vsp30t/VSP30TCommandCodes.h"
#include "devapi/models/vsp30t/ZenkRemoteController.h"

static_assert(IVSP30TProductionAPI::kOperationCount == 20);

const char* CVSP30TProductionAPI::GetVersion() { return kVersionV100; }

bool CVSP30TProductionAPI::GetPosition252(int32_t* z) { return controller_->QueryPositionZ(framecmd::kPosition252, z); }

bool CVSP30TProductionAPI::GetCurrentPosition(int32_t* z) { return controller_->QueryCurrentZ(z); }

bool CVSP30TProductionAPI::MoveTo(int32_t z, uint16_t speed) { return controller_->MoveToZ(z, speed); }

// These LED slots take no mask, so zero is sent in its place.
bool CVSP30TProductionAPI::PanelLedOn() { return controller_->SetPanelLeds(framecmd::panel::kLedOn, 0); }

bool CVSP30TProductionAPI::PanelLedOff() { return controller_->SetPanelLeds(framecmd::panel::kLedOff, 0); }

bool CVSP30TProductionAPI::GetDistanceCorrection(int32_t* ppm) { return controller_->GetDistanceCorrection(ppm); }

bool CVSP30TProductionAPI::SetDistanceCorrection(int32_t ppm) { return controller_->SetDistanceCorrection(ppm); }

bool CVSP30TProductionAPI::SetWordArray(const int16_t* values, int count) { return controller_->SendWordArray(values, count); }

// A null output is refused up front. Otherwise the output is always written, with -1 on a failed
// read, which no byte value from 0 to 255 can be mistaken for.
bool CVSP30TProductionAPI::GetByte7FC8(int* value) {
    if (!value) return false;
    uint8_t byte = 0;
    const bool read = controller_->QueryRaw(vsp30tcmd::kByte7FC8, &byte, 1);
    *value = read ? byte : -1;
    return read;
}

bool CVSP30TProductionAPI::SetByte7FC9(uint8_t value) {
    return controller_->ExecuteCommandCompleted(vsp30tcmd::kSetByte7FC9, &value, 1);
}

bool CVSP30TProductionAPI::SetByte7FCA(uint8_t value) {
    return controller_->ExecuteCommandCompleted(vsp30tcmd::kSetByte7FCA, &value, 1);
}

bool CVSP30TProductionAPI::GetShorts7FCB(int index, int16_t* threeValues) {
    return controller_->QueryIndexedShorts(index, threeValues);
}

bool CVSP30TProductionAPI::SetShorts7FD3(int16_t first, int16_t second) {
    // The two shorts are packed into one array so that they go out as a single two-element
    // request.
    const int16_t values[2] = {first, second};
    return controller_->SendInt16Array(vsp30tcmd::kSetShorts7FD3, values, 2);
}

bool CVSP30TProductionAPI::SetProjectionMatrix(const int32_t* values, int count) {
    return values && controller_->SendInt32Array(vsp30tcmd::kSetProjectionMatrix, values, count, true);
}

bool CVSP30TProductionAPI::SetEvaluationResult(const double* values, int count) {
    return controller_->SendDoubles(vsp30tcmd::kSetEvaluationResult, values, count);
}

// Both values are required. They are copied side by side and sent as 8 raw bytes on base code
// 0x7FD9 itself, the form the command-code list says takes two values.
bool CVSP30TProductionAPI::SetValues7FD9(const int32_t* first, const int32_t* second) {
    if (!first || !second) return false;
    const int32_t raw[2] = {*first, *second};
    return controller_->ExecuteCommandCompleted(vsp30tcmd::kBlock7FD9, raw, sizeof raw);
}

// The controller accepts indices 0 to 16, the seventeen codes from 0x7FE9 up to, but not
// including, 0x7FFA.
bool CVSP30TProductionAPI::SetBlock7FE9(int index, const void* data, int size) {
    return controller_->SendIndexedBlock(index, data, size);
}

bool CVSP30TProductionAPI::SetProjectableMaxPixel(int32_t value) {
    return controller_->SendInt32(vsp30tcmd::kSetProjectableMaxPixel, value, true);
}

bool CVSP30TProductionAPI::SendCommand7FC2() {
    const uint8_t zero = 0;
    return controller_->ExecuteCommandCompleted(vsp30tcmd::kCommand7FC2, &zero, 1);
}
