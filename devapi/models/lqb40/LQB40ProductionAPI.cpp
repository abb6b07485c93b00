/*
 * Implements the LQB-40 production interface as pure forwarding. Each slot calls the same-named
 * method on the object Vsp() returns, passes the arguments untouched and returns its bool result
 * as is. Nothing is checked and no state is kept here, so the rules on pointers and counts are
 * those of the forwarded calls.
 */
#include "devapi/models/lqb40/LQB40ProductionAPI.h"

#include "devapi/frame/InterfaceVersion.h"

// Ties this file to the interface's 19 slots; adding or dropping one breaks the build until it is
// implemented here.
static_assert(ILQB40ProductionAPI::kOperationCount == 19);

const char* CLQB40ProductionAPI::GetVersion() { return kVersionV101; }

bool CLQB40ProductionAPI::GetPosition252(int32_t* z) { return Vsp().GetPosition252(z); }

bool CLQB40ProductionAPI::GetCurrentPosition(int32_t* z) { return Vsp().GetCurrentPosition(z); }

bool CLQB40ProductionAPI::MoveTo(int32_t z, uint16_t speed) { return Vsp().MoveTo(z, speed); }

bool CLQB40ProductionAPI::PanelLedOn() { return Vsp().PanelLedOn(); }

bool CLQB40ProductionAPI::PanelLedOff() { return Vsp().PanelLedOff(); }

bool CLQB40ProductionAPI::GetDistanceCorrection(int32_t* ppm) { return Vsp().GetDistanceCorrection(ppm); }

bool CLQB40ProductionAPI::SetDistanceCorrection(int32_t ppm) { return Vsp().SetDistanceCorrection(ppm); }

bool CLQB40ProductionAPI::SetWordArray(const int16_t* values, int count) { return Vsp().SetWordArray(values, count); }

bool CLQB40ProductionAPI::GetByte7FC8(int* value) { return Vsp().GetByte7FC8(value); }

bool CLQB40ProductionAPI::SetByte7FC9(uint8_t value) { return Vsp().SetByte7FC9(value); }

bool CLQB40ProductionAPI::SetByte7FCA(uint8_t value) { return Vsp().SetByte7FCA(value); }

bool CLQB40ProductionAPI::GetShorts7FCB(int index, int16_t* threeValues) { return Vsp().GetShorts7FCB(index, threeValues); }

bool CLQB40ProductionAPI::SetShorts7FD3(int16_t first, int16_t second) { return Vsp().SetShorts7FD3(first, second); }

// values and count travel together, so count must describe the array that values points to.
bool CLQB40ProductionAPI::SetProjectionMatrix(const int32_t* values, int count) {
    return Vsp().SetProjectionMatrix(values, count);
}

bool CLQB40ProductionAPI::SetEvaluationResult(const double* values, int count) {
    return Vsp().SetEvaluationResult(values, count);
}

// Both pointers are passed on without being read or checked here.
bool CLQB40ProductionAPI::SetValues7FD9(const int32_t* first, const int32_t* second) {
    return Vsp().SetValues7FD9(first, second);
}

bool CLQB40ProductionAPI::SetBlock7FE9(int index, const void* data, int size) { return Vsp().SetBlock7FE9(index, data, size); }

bool CLQB40ProductionAPI::SendCommand7FC2() { return Vsp().SendCommand7FC2(); }
