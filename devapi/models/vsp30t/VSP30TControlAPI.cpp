/*
 * Implements the VSP-30T control slots for both interface layouts. Each member of the
 * CVSP30TControlAPIBase template forwards to the shared CZenkRemoteController with either a frame
 * command code or one of the VSP-30T's own codes, so both layouts send identical requests. The
 * explicit instantiations at the end compile the template once per layout. CVSP30TCTRControlAPI
 * then replaces RunPanelTest with its own test numbering and adds the panel LED slots, which all
 * go through SetPanelLeds.
 */
#include "devapi/models/vsp30t/VSP30TControlAPI.h"

#include <iterator>

#include "devapi/frame/InterfaceVersion.h"
#include "devapi/models/vsp30t/VSP30TCommandCodes.h"
#include "devapi/models/vsp30t/ZenkRemoteController.h"

// The base template declares 30 overrides, so this assertion catches a slot added to the interface
// without one here. The CTR layout's 34 is those 30 plus its four LED slots.
static_assert(IVSP30TControlAPI::kOperationCount == 30);
static_assert(IVSP30TCTRControlAPI::kOperationCount == 34);

namespace {

// Selector sent when a test number falls outside its table.
constexpr int32_t kPanelTestUnknown = 0xFF;
// Panel test selectors by test number; the two libraries number the tests differently.
constexpr int32_t kProductionPanelTests[] = {0xFB, 0xFC, 0xFD, 0x100, 0x101, 0x102, 0x103};
// The service table inserts 0x104 at index 3, so from test 3 on the numberings diverge. Test 3
// selects 0x100 in production but 0x104 in service, and test 7 exists only in service.
constexpr int32_t kServicePanelTests[] = {0xFB, 0xFC, 0xFD, 0x104, 0x100, 0x101, 0x102, 0x103};

// N comes from the array reference, so each table carries its own bound. Checking test >= 0 first
// keeps a negative number from wrapping to a huge size_t. For example, test 7 gives 0xFF with the
// seven-entry production table and 0x103 with the eight-entry service table.
template <size_t N>
int32_t PanelTestSelector(const int32_t (&table)[N], int test) {
    return test >= 0 && static_cast<size_t>(test) < N ? table[test] : kPanelTestUnknown;
}

}  // namespace

template <typename I>
const char* CVSP30TControlAPIBase<I>::GetVersion() { return kVersionV100; }

template <typename I>
bool CVSP30TControlAPIBase<I>::GetPosition250(int32_t* z) { return controller_->QueryPositionZ(framecmd::kPosition250, z); }

template <typename I>
bool CVSP30TControlAPIBase<I>::GetPosition251(int32_t* z) { return controller_->QueryPositionZ(framecmd::kPosition251, z); }

template <typename I>
bool CVSP30TControlAPIBase<I>::GetPosition25E(int32_t* z) { return controller_->QueryPositionZ(vsp30tcmd::kPosition25E, z); }

template <typename I>
bool CVSP30TControlAPIBase<I>::StorePosition25F() { return controller_->StoreCurrentPosition(); }

template <typename I>
bool CVSP30TControlAPIBase<I>::GetPosition7FC1(int32_t* z) { return controller_->QueryPositionZ(vsp30tcmd::kPosition7FC1, z); }

template <typename I>
bool CVSP30TControlAPIBase<I>::MoveTo260(int32_t z, uint16_t speed) { return controller_->MoveZ(framecmd::kMoveTo260, z, speed); }

template <typename I>
bool CVSP30TControlAPIBase<I>::MoveTo262(int32_t z, uint16_t speed) { return controller_->MoveZ(framecmd::kMoveTo262, z, speed); }

template <typename I>
bool CVSP30TControlAPIBase<I>::InitializeAxes(uint16_t axisMask) {
    const int16_t mask = static_cast<int16_t>(axisMask);
    // The controller sends arrays of int16, so the unsigned mask is re-typed and sent as a
    // one-element array.
    return controller_->SendInt16Array(framecmd::kInitializeAxes, &mask, 1);
}

template <typename I>
bool CVSP30TControlAPIBase<I>::CancelJob() { return controller_->ExecuteCommand(framecmd::kCancelJob); }

template <typename I>
bool CVSP30TControlAPIBase<I>::SetSwitch270(bool on) {
    return controller_->ExecuteCommand(on ? vsp30tcmd::kSwitchOn : vsp30tcmd::kSwitchOff);
}

template <typename I>
bool CVSP30TControlAPIBase<I>::SendCommand7FC3() { return controller_->ExecuteCommandCompleted(vsp30tcmd::kCommand7FC3); }

template <typename I>
bool CVSP30TControlAPIBase<I>::SendCommand7FC4() { return controller_->ExecuteCommand(vsp30tcmd::kCommand7FC4); }

template <typename I>
bool CVSP30TControlAPIBase<I>::ProjectorLightOn(int projector) { return controller_->SwitchProjectorLight(projector, true); }

template <typename I>
bool CVSP30TControlAPIBase<I>::ProjectorLightOff(int projector) { return controller_->SwitchProjectorLight(projector, false); }

template <typename I>
bool CVSP30TControlAPIBase<I>::SelectProjector(uint8_t projector) {
    // The projector number travels as a single payload byte, read from the by-value parameter.
    return controller_->ExecuteCommandCompleted(vsp30tcmd::kSelectProjector, &projector, 1);
}

template <typename I>
bool CVSP30TControlAPIBase<I>::GetValues7FD6(int32_t* values, int count) {
    return values && controller_->QueryInt32Array(vsp30tcmd::kValues7FD6, values, count);
}

template <typename I>
bool CVSP30TControlAPIBase<I>::GetFloats7FD8(float* first, float* second) {
    return controller_->QueryFloats(vsp30tcmd::kFloats7FD8, first, second);
}

template <typename I>
bool CVSP30TControlAPIBase<I>::GetBlock7FD9(int index, void* buffer, int size) {
    // The controller turns the index into code 0x7FD9 + index and refuses indices outside 0 to 15,
    // the sixteen codes below 0x7FE9.
    return controller_->QueryIndexedBlock(index, buffer, size);
}

template <typename I>
bool CVSP30TControlAPIBase<I>::GetRecord7FFA(VSP30TRecord* record) {
    return controller_->QueryRecord(vsp30tcmd::kRecord7FFA, record);
}

template <typename I>
bool CVSP30TControlAPIBase<I>::SetValue7FFB(int32_t value) {
    return controller_->SendInt32(vsp30tcmd::kSetValue7FFB, value, true);
}

template <typename I>
bool CVSP30TControlAPIBase<I>::ClearHeadDistance() { return controller_->ExecuteCommandCompleted(vsp30tcmd::kClearHeadDistance); }

template <typename I>
bool CVSP30TControlAPIBase<I>::GetRecord7FFD(VSP30TRecord* record) {
    return controller_->QueryRecord(vsp30tcmd::kRecord7FFD, record);
}

template <typename I>
bool CVSP30TControlAPIBase<I>::SetValue7FFE(int32_t value) {
    return controller_->SendInt32(vsp30tcmd::kSetValue7FFE, value, true);
}

template <typename I>
bool CVSP30TControlAPIBase<I>::ClearProjectorLightingTime() {
    return controller_->ExecuteCommandCompleted(vsp30tcmd::kClearLightingTime);
}

template <typename I>
bool CVSP30TControlAPIBase<I>::GetValue7FBD(int32_t* value) { return controller_->QueryInt32Value(vsp30tcmd::kValue7FBD, value); }

// Stop uses the frame's dedicated selector rather than an entry of either test table.
template <typename I>
bool CVSP30TControlAPIBase<I>::StopPanelTest() { return controller_->SetPanelTest(framecmd::panel::kTestStop); }

template <typename I>
bool CVSP30TControlAPIBase<I>::RunPanelTest(int test) {
    return controller_->SetPanelTest(PanelTestSelector(kProductionPanelTests, test));
}

template <typename I>
bool CVSP30TControlAPIBase<I>::GetValue7FBB(int32_t* value) { return controller_->QueryInt32Value(vsp30tcmd::kValue7FBB, value); }

template <typename I>
bool CVSP30TControlAPIBase<I>::SetValue7FBC(int32_t value) {
    return controller_->SendInt32(vsp30tcmd::kSetValue7FBC, value, true);
}

// These definitions pair with the extern template declarations in the header, which stop other
// files from instantiating the members. Removing either line leaves that layout's members
// undefined at link time.
template class CVSP30TControlAPIBase<IVSP30TControlAPI>;
template class CVSP30TControlAPIBase<IVSP30TCTRControlAPI>;

// Same lookup as the base, but over the service table, so test 3 here selects 0x104.
bool CVSP30TCTRControlAPI::RunPanelTest(int test) {
    return controller_->SetPanelTest(PanelTestSelector(kServicePanelTests, test));
}

bool CVSP30TCTRControlAPI::PanelLedOn(uint8_t ledMask) { return controller_->SetPanelLeds(framecmd::panel::kLedOn, ledMask); }

bool CVSP30TCTRControlAPI::PanelLedOff(uint8_t ledMask) { return controller_->SetPanelLeds(framecmd::panel::kLedOff, ledMask); }

// The quotient takes the selector's place in the payload. 250 ms and 255 ms both go out as 25, and
// only times up to 2559 ms fit.
bool CVSP30TCTRControlAPI::PanelLedBlink(uint8_t ledMask, int timeMs) {
    // The machine counts the blink time in tens of milliseconds, in one byte.
    return controller_->SetPanelLeds(static_cast<uint8_t>(timeMs / 10), ledMask);
}

bool CVSP30TCTRControlAPI::SetPanelLedFE(uint8_t ledMask) { return controller_->SetPanelLeds(framecmd::panel::kLedFE, ledMask); }
