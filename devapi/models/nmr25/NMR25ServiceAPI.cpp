/*
 * Implements the NMR-25 service interface by forwarding each operation to controller_. Most
 * operations call a controller method of the same purpose. Some send an NMR-25 or frame code
 * directly, and others go through a CRemoteServiceAPI built over controller_ for that one call.
 * The methods check null pointers and negative sizes where the interface takes pointers, and they
 * convert between the interface's int types and the controller's fixed-width ones.
 * ExecuteCorrection builds a fresh CorrectionControl, with its own keep-awake object, for each
 * run, so no correction state persists between calls.
 */
#include "devapi/models/nmr25/NMR25ServiceAPI.h"

#include <algorithm>
#include <cstring>

#include "devapi/frame/CopyOut.h"
#include "devapi/frame/InterfaceVersion.h"
#include "devapi/frame/PrintFile.h"
#include "devapi/frame/RemoteControlAPI.h"
#include "devapi/frame/RemoteServiceAPI.h"
#include "devapi/models/nmr25/CorrectionControl.h"
#include "devapi/models/nmr25/NMR25CommandCodes.h"
#include "devapi/models/nmr25/QuinxRemoteController.h"

// Compilation fails if the interface's operation count changes without this file being revisited.
static_assert(INMR25ServiceAPI::kOperationCount == 66);

namespace {

// Four words are always queried, whatever count the caller asks for.
constexpr int kSpindleInfoWords = 4;

// These values are the axis indices 0 to 3 that StartLoadCheck accepts, in X, Y, Z, A order.
enum LoadCheckAxis { kAxisX, kAxisY, kAxisZ, kAxisA };

}  // namespace

const char* CNMR25ServiceAPI::GetVersion() { return kVersionV100; }

bool CNMR25ServiceAPI::OutputFile(const std::string& path, const char* documentName) {
    return PrintFileRaw(controller_, path, documentName);
}

// A null pointer or negative size fails before any transfer. The bytes go to the current port's
// BulkOut as given, with no command code around them.
bool CNMR25ServiceAPI::SendData(const void* data, int size) {
    // The caller has put the machine into the state that reads its bulk pipe.
    if (!data || size < 0) return false;
    return controller_->CurrentPort()->BulkOut(data, size);
}

// Gives -1 when the unit's text cannot be read; otherwise CopyOutText's result.
int CNMR25ServiceAPI::GetUnitFirmwareVersion(char* buffer, int size, int unit) {
    std::string text;
    return controller_->QueryTextByIndex(unit, text) ? CopyOutText(text, buffer, size) : -1;
}

// The CRemoteServiceAPI object lives only for this call and holds nothing beyond controller_, so
// building one per call keeps no state between operations.
bool CNMR25ServiceAPI::EndUpdateMode() { return CRemoteServiceAPI(controller_).EndUpdateMode(); }

bool CNMR25ServiceAPI::GetPosition251(AxisPosition* position) { return controller_->GetPosition251(position); }

bool CNMR25ServiceAPI::GetPosition250(AxisPosition* position) { return controller_->GetPosition250(position); }

bool CNMR25ServiceAPI::GetCurrentPosition(AxisPosition* position) { return controller_->GetCurrentPosition(position); }

bool CNMR25ServiceAPI::GetPosition252(AxisPosition* position) { return controller_->GetPosition252(position); }

bool CNMR25ServiceAPI::GetWorkspace(AxisPosition* minimum, AxisPosition* maximum) {
    return controller_->GetWorkspace(minimum, maximum);
}

// A null target fails without sending anything; MoveTo262 and MoveTo follow the same rule.
bool CNMR25ServiceAPI::MoveTo260(const AxisPosition* target, uint16_t speed) {
    return target && controller_->MoveTo260(*target, speed);
}

bool CNMR25ServiceAPI::MoveTo262(const AxisPosition* target, uint16_t speed) {
    return target && controller_->MoveTo262(*target, speed);
}

bool CNMR25ServiceAPI::MoveTo(const AxisPosition* target, uint16_t speed) {
    return target && controller_->MoveTo(*target, speed);
}

// The int is narrowed to int16, so 40000 is sent as -25536.
bool CNMR25ServiceAPI::SetValue266(int value) { return controller_->SetValue266(static_cast<int16_t>(value)); }

bool CNMR25ServiceAPI::SendCommand267() { return controller_->SendCommand267(); }

bool CNMR25ServiceAPI::CancelJob() { return controller_->ExecuteCommand(framecmd::kCancelJob); }

int CNMR25ServiceAPI::GetSystemReport(char* buffer, int size) { return CopyOutSystemReport(controller_, buffer, size); }

bool CNMR25ServiceAPI::GetLimitOffset(AxisPosition* offset) { return controller_->GetLimitOffset(offset); }

bool CNMR25ServiceAPI::SetLimitOffset(const AxisPosition* offset) {
    return offset && controller_->SetLimitOffset(*offset);
}

// sixValues must hold six int32, the count the query fills.
bool CNMR25ServiceAPI::GetValues3FD5(int32_t* sixValues) {
    return sixValues && controller_->QueryInt32Array(nmr25cmd::kValues3FD5, sixValues, 6);
}

// The struct is taken by value, and its six values are sent as one array.
bool CNMR25ServiceAPI::SetValues3FD6(Values3FD6 values) {
    return controller_->SendInt32Array(nmr25cmd::kSetValues3FD6, values.values, 6, true);
}

bool CNMR25ServiceAPI::GetDistanceCorrection280(int32_t* sixValues) {
    return controller_->GetDistanceCorrection280(sixValues);
}

bool CNMR25ServiceAPI::SetDistanceCorrection281(const int32_t* sixValues) {
    return controller_->SetDistanceCorrection281(sixValues);
}

bool CNMR25ServiceAPI::GetDistanceCorrection(int32_t* sixValues) { return controller_->GetDistanceCorrection(sixValues); }

bool CNMR25ServiceAPI::SetDistanceCorrection(const int32_t* sixValues) {
    return controller_->SetDistanceCorrection(sixValues);
}

bool CNMR25ServiceAPI::SetValue311(int32_t value) { return controller_->SetValue311(value); }

int CNMR25ServiceAPI::GetValue310() { return controller_->GetValue310(); }

bool CNMR25ServiceAPI::GetSettingInts(int index, int* value, int* list, int capacity) {
    return controller_->GetSettingInts(index, value, list, capacity);
}

bool CNMR25ServiceAPI::SetSettingInts(int index, int value, const int* list, int length) {
    return controller_->SetSettingInts(index, value, list, length);
}

// Succeeds only when the text was read and CopyOutText reports a positive count.
bool CNMR25ServiceAPI::GetSettingString(int index, char* buffer, int size) {
    std::string text;
    if (!buffer || !controller_->GetSettingString(index, text)) return false;
    return CopyOutText(text, buffer, size) > 0;
}

bool CNMR25ServiceAPI::SetSettingString(int index, const char* text) { return controller_->SetSettingString(index, text); }

// The controller's length byte is widened to int, giving 0 to 255.
bool CNMR25ServiceAPI::GetSettingStringLength(int* length) {
    uint8_t byte = 0;
    if (!length || !controller_->GetSettingStringLength(&byte)) return false;
    *length = byte;
    return true;
}

bool CNMR25ServiceAPI::SetByte29A(uint8_t value) { return CRemoteServiceAPI(controller_).SetByte29A(value); }

bool CNMR25ServiceAPI::SendCommand29B() { return CRemoteServiceAPI(controller_).SendCommand29B(); }

bool CNMR25ServiceAPI::StartLoadCheckX(int32_t target, uint16_t speed, uint16_t current) {
    return controller_->StartLoadCheck(kAxisX, target, speed, current);
}

bool CNMR25ServiceAPI::StartLoadCheckY(int32_t target, uint16_t speed, uint16_t current) {
    return controller_->StartLoadCheck(kAxisY, target, speed, current);
}

bool CNMR25ServiceAPI::StartLoadCheckZ(int32_t target, uint16_t speed, uint16_t current) {
    return controller_->StartLoadCheck(kAxisZ, target, speed, current);
}

bool CNMR25ServiceAPI::StartLoadCheckA(int32_t target, uint16_t speed, uint16_t current) {
    return controller_->StartLoadCheck(kAxisA, target, speed, current);
}

bool CNMR25ServiceAPI::PrepareAxes() { return controller_->ExecuteCommand(nmr25cmd::kPrepareAxes); }

bool CNMR25ServiceAPI::SetSpindleSpeed(int rpm) { return controller_->SetSpindleSpeed(rpm); }

// The unit time is the record's second field; GetSpindleMotorTime gives the first field instead.
bool CNMR25ServiceAPI::GetSpindleUnitTime(int* time) {
    SpindleTimeRecord record;
    if (!time || !controller_->GetSpindleUnitTime(&record)) return false;
    *time = record.second;
    return true;
}

bool CNMR25ServiceAPI::ClearSpindleUnitTime() { return controller_->ClearSpindleUnitTime(); }

bool CNMR25ServiceAPI::GetSpindleMotorTime(int* time) {
    SpindleTimeRecord record;
    if (!time || !controller_->GetSpindleMotorTime(&record)) return false;
    *time = record.first;
    return true;
}

bool CNMR25ServiceAPI::ClearSpindleMotorTime() { return controller_->ClearSpindleMotorTime(); }

int CNMR25ServiceAPI::GetSpindleSpeed() { return controller_->GetSpindleSpeed(); }

int CNMR25ServiceAPI::GetValue3001() { return controller_->GetValue3001(); }

bool CNMR25ServiceAPI::SetValue3002(int32_t value) { return controller_->SetValue3002(value); }

// Each word is read as unsigned, so -1 becomes 65535. Only min(count, 4) values are written: count
// 6 fills four entries, and count 0 or less writes nothing and still gives true.
bool CNMR25ServiceAPI::GetSpindleInfo(int* values, int count) {
    int16_t words[kSpindleInfoWords];
    if ((!values && count > 0) || !controller_->GetSpindleInfo(words, kSpindleInfoWords)) return false;
    for (int i = 0; i < std::min(count, kSpindleInfoWords); ++i) values[i] = static_cast<uint16_t>(words[i]);
    return true;
}

bool CNMR25ServiceAPI::MoveAtcMotor(bool up) { return controller_->MoveAtcMotor(up); }

bool CNMR25ServiceAPI::GetChuckCount(int32_t* count) { return controller_->GetChuckCount(count); }

bool CNMR25ServiceAPI::SetChuckCount(int32_t count) { return controller_->SetChuckCount(count); }

bool CNMR25ServiceAPI::ChangeTool(int tool) { return controller_->ChangeTool(tool); }

int CNMR25ServiceAPI::GetCurrentTool() { return controller_->GetCurrentTool(); }

bool CNMR25ServiceAPI::GetStockerOffset(int index, StockerOffset* offset) {
    return controller_->GetStockerOffset(index, offset);
}

bool CNMR25ServiceAPI::SetStockerOffset(int index, StockerOffset offset) {
    return controller_->SetStockerOffset(index, offset);
}

int CNMR25ServiceAPI::ExecuteCorrection(const char* iniPath, const char* logPath, int kind, CorrectionCancel cancel,
                                        int userValue, bool clearFirst) {
    // keepAwake lives exactly as long as the call, so whatever it holds is released when Execute
    // returns.
    halvik::SystemKeepAwake keepAwake;
    CorrectionControl control(*controller_, keepAwake);
    return control.Execute(iniPath, logPath, kind, cancel, userValue, clearFirst);
}

bool CNMR25ServiceAPI::GetSystemError(int16_t* first, int16_t* second) {
    return CRemoteServiceAPI(controller_).GetSystemError(first, second);
}

bool CNMR25ServiceAPI::SendCommand2C4() { return CRemoteServiceAPI(controller_).SendCommand2C4(); }

bool CNMR25ServiceAPI::GetFatalError(int16_t* first, int16_t* second) {
    return CRemoteServiceAPI(controller_).GetFatalError(first, second);
}

bool CNMR25ServiceAPI::GetSystemMode(int* mode) {
    if (!mode) return false;
    // A mode that cannot be read is stored as -1 and still answered with true: callers of
    // this interface tell an unreadable mode by the -1 alone.
    int32_t value = 0;
    const bool read = controller_->QueryInt32Array(framecmd::kSystemMode, &value, 1);
    *mode = read ? value : -1;
    return true;
}

bool CNMR25ServiceAPI::SetSystemMode(int mode) { return CRemoteServiceAPI(controller_).SetSystemMode(mode); }

bool CNMR25ServiceAPI::GetValue3FDC(int* value) { return value && controller_->QueryInt32Array(nmr25cmd::kValue3FDC, value, 1); }

bool CNMR25ServiceAPI::SetValue3FDD(int32_t value) { return controller_->SendInt32(nmr25cmd::kSetValue3FDD, value, true); }

// The single argument byte is 1 for on and 0 for off.
bool CNMR25ServiceAPI::SetBlow(bool on) {
    const uint8_t byte = on ? 1 : 0;
    return controller_->ExecuteCommand(nmr25cmd::kBlow, &byte, 1);
}

// The two-int32 block starts with 1 to carry value; ResetValue3FEC sends 0, 0 on the same code.
bool CNMR25ServiceAPI::SetValue3FEC(int32_t value) {
    const int32_t values[2] = {1, value};
    return controller_->SendInt32Array(nmr25cmd::kSetValue3FEC, values, 2);
}

bool CNMR25ServiceAPI::ResetValue3FEC() {
    const int32_t values[2] = {0, 0};
    return controller_->SendInt32Array(nmr25cmd::kSetValue3FEC, values, 2);
}
