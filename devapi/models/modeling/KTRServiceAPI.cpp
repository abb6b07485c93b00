/*
 * Implements the two KTR service interfaces as thin forwarders to a CKTRRemoteController. The
 * operations both interfaces declare are defined once in the class template CKTRServiceAPIBase and
 * explicitly instantiated for each interface. The few that only one interface has are defined on
 * the final classes below. No method keeps state of its own: each returns the controller call's
 * result, so a failed send or a refused command reaches the caller as false. The static checks tie
 * this implementation to each interface's declared operation count and to the text buffer size.
 */
#include "devapi/models/modeling/KTRServiceAPI.h"

#include "devapi/frame/InterfaceVersion.h"
#include "devapi/models/modeling/KTRRemoteController.h"
#include "devapi/models/modeling/ModelingCommandCodes.h"

// Both interfaces must keep declaring 22 operations; adding or removing one stops the build here
// until this file and its header match again.
static_assert(IKTR6HServiceAPI::kOperationCount == 22);
static_assert(IKTR72CServiceAPI::kOperationCount == 22);
// GetString3FFF hands the caller's buffer straight to QueryString3FFF, which fills kTextSize
// bytes, so the size the interface promises its caller must equal the controller's.
static_assert(IKTR6HServiceAPI::kString3FFFSize == CKTRRemoteController::kTextSize);

template <typename I>
const char* CKTRServiceAPIBase<I>::GetVersion() { return kVersionV100; }

template <typename I>
bool CKTRServiceAPIBase<I>::UseSimulator(uint32_t window) { return controller_->UseSimulator(window); }

template <typename I>
bool CKTRServiceAPIBase<I>::PanelLedOn(uint8_t ledMask) {
    // On, off and the FE setting all go out through SetPanelLeds and differ only in the selector
    // byte placed before the mask.
    return controller_->SetPanelLeds(framecmd::panel::kLedOn, ledMask);
}

template <typename I>
bool CKTRServiceAPIBase<I>::PanelLedOff(uint8_t ledMask) {
    return controller_->SetPanelLeds(framecmd::panel::kLedOff, ledMask);
}

// The controller turns the blink time into the selector byte, in tens of milliseconds, so no
// separate selector constant is used here.
template <typename I>
bool CKTRServiceAPIBase<I>::PanelLedBlink(uint8_t ledMask, int timeMs) { return controller_->BlinkPanelLeds(ledMask, timeMs); }

template <typename I>
bool CKTRServiceAPIBase<I>::SetPanelLedFE(uint8_t ledMask) {
    return controller_->SetPanelLeds(framecmd::panel::kLedFE, ledMask);
}

// Reset always sends mask 0 after its selector, so the reset takes no mask from the caller.
template <typename I>
bool CKTRServiceAPIBase<I>::ResetPanelLed() { return controller_->SetPanelLeds(framecmd::panel::kLedReset, 0); }

// The panel tests and the beep all go through SetPanelTest and differ only in their int32
// selector.
template <typename I>
bool CKTRServiceAPIBase<I>::RunPanelTestFB() { return controller_->SetPanelTest(framecmd::panel::kTestFB); }

template <typename I>
bool CKTRServiceAPIBase<I>::Beep() { return controller_->SetPanelTest(framecmd::panel::kTestBeep); }

template <typename I>
bool CKTRServiceAPIBase<I>::RunPanelTestFD() { return controller_->SetPanelTest(framecmd::panel::kTestFD); }

template <typename I>
bool CKTRServiceAPIBase<I>::SendCommand4() { return controller_->SendCommand4(); }

// Cancel uses the frame's shared cancel-job code, not a modeling one.
template <typename I>
bool CKTRServiceAPIBase<I>::CancelJob() { return controller_->ExecuteCommand(framecmd::kCancelJob); }

template <typename I>
bool CKTRServiceAPIBase<I>::PrepareAxes(bool on) { return controller_->SendSwitch(modelingcmd::kPrepareAxes, on); }

// The block and document name are handed on unchanged; neither size nor name is checked at this
// layer.
template <typename I>
bool CKTRServiceAPIBase<I>::SendJobData(const void* data, int size, const char* documentName) {
    return controller_->SendJobData(data, size, documentName);
}

// Reads exactly one int32; the value is written only when the query succeeds.
template <typename I>
bool CKTRServiceAPIBase<I>::GetValue230(int32_t* value) { return controller_->QueryInt32Values(framecmd::kValue230, value, 1); }

template <typename I>
bool CKTRServiceAPIBase<I>::SendCommand291() { return controller_->SendByte(framecmd::kCommand291, 0); }

template <typename I>
bool CKTRServiceAPIBase<I>::SendCommand272() { return controller_->ExecuteCommand(modelingcmd::kCommand272); }

// The template's bodies exist only in this file, so these two lines are what lets them link; any
// other interface used with the template needs its own line here.
template class CKTRServiceAPIBase<IKTR6HServiceAPI>;
template class CKTRServiceAPIBase<IKTR72CServiceAPI>;

// Only the 6H interface has the text query; the size check above covers its buffer.
bool CKTR6HServiceAPI::GetString3FFF(char* text) { return controller_->QueryString3FFF(text); }

bool CKTR6HServiceAPI::AirPressureOn() { return controller_->SendSwitch(modelingcmd::kAirPressure, true); }

bool CKTR6HServiceAPI::AirPressureOff() { return controller_->SendSwitch(modelingcmd::kAirPressure, false); }

bool CKTR6HServiceAPI::CoolantMotorOn() { return controller_->SendSwitch(modelingcmd::kCoolantMotor, true); }

bool CKTR6HServiceAPI::CoolantMotorOff() { return controller_->SendSwitch(modelingcmd::kCoolantMotor, false); }

// The 72C's own switches send 1 for on and 0 for off, as every SendSwitch call does.
bool CKTR72CServiceAPI::SetSwitch3FF6On() { return controller_->SendSwitch(modelingcmd::kSwitch3FF6, true); }

bool CKTR72CServiceAPI::SetSwitch3FF6Off() { return controller_->SendSwitch(modelingcmd::kSwitch3FF6, false); }

bool CKTR72CServiceAPI::SetSwitch3FEBOn() { return controller_->SendSwitch(modelingcmd::kSwitch3FEB, true); }

bool CKTR72CServiceAPI::SetSwitch3FEBOff() { return controller_->SendSwitch(modelingcmd::kSwitch3FEB, false); }

bool CKTR72CServiceAPI::StopPanelTest() { return controller_->SetPanelTest(framecmd::panel::kTestStop); }
