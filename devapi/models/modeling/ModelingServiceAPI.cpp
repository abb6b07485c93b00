/*
 * Implements the modeling service interface as a forwarding layer over one
 * CUSBModelingRemoteController. Each operation picks the command code for its purpose and calls
 * the controller helper that matches the reply or request shape, such as six int32 for a position
 * or a MoveRequest for a move. The only work done here is choosing codes, packing arguments into
 * arrays and splitting replies into separate outputs. Results come straight from the controller,
 * so a false or -1 reflects the underlying send or query.
 */
#include "devapi/models/modeling/ModelingServiceAPI.h"

#include "devapi/frame/InterfaceVersion.h"
#include "devapi/models/modeling/ModelingCommandCodes.h"
#include "devapi/models/modeling/ModelingRemoteController.h"

// The interface must keep 35 operations; any change to it stops the build here until this class
// matches.
static_assert(IModelingServiceAPI::kOperationCount == 35);

namespace {

// The axes in the order of their load checks, 0x350 to 0x355.

enum Axis : uint16_t { kX, kY, kZ, kA, kB, kC };

}  // namespace

const char* CModelingServiceAPI::GetVersion() { return kVersionV100; }

// A machine that answers with only its short status still counts as success, with words 0 and 1
// set to all ones and the rest zero.
bool CModelingServiceAPI::GetStatusRecord(StatusRecord* record) { return controller_->ReadStatusRecord(record); }

// The four position reads differ only in their code; each asks for six int32 and writes the
// position only on success.
bool CModelingServiceAPI::GetPosition250(AxisPosition* position) {
    return controller_->QueryPosition(framecmd::kPosition250, position);
}

bool CModelingServiceAPI::GetPosition251(AxisPosition* position) {
    return controller_->QueryPosition(framecmd::kPosition251, position);
}

bool CModelingServiceAPI::GetWorkspace(AxisPosition* minimum, AxisPosition* maximum) {
    return controller_->QueryWorkspace(minimum, maximum);
}

bool CModelingServiceAPI::GetPosition252(AxisPosition* position) {
    return controller_->QueryPosition(framecmd::kPosition252, position);
}

bool CModelingServiceAPI::GetCurrentPosition(AxisPosition* position) {
    return controller_->QueryPosition(framecmd::kCurrentPosition, position);
}

// The three moves share MoveAxes and differ only in their code; the speed goes out as a 16-bit
// field ahead of the six axes.
bool CModelingServiceAPI::MoveTo260(const AxisPosition* target, uint16_t speed) {
    return controller_->MoveAxes(framecmd::kMoveTo260, target, speed);
}

bool CModelingServiceAPI::MoveTo262(const AxisPosition* target, uint16_t speed) {
    return controller_->MoveAxes(framecmd::kMoveTo262, target, speed);
}

bool CModelingServiceAPI::MoveTo(const AxisPosition* target, uint16_t speed) {
    return controller_->MoveAxes(framecmd::kMoveTo, target, speed);
}

bool CModelingServiceAPI::GetLimitOffset(AxisPosition* offset) {
    return controller_->QueryPosition(framecmd::kLimitOffset, offset);
}

// Setting uses its own code through the controller's SetLimitOffset, not the code GetLimitOffset
// reads.
bool CModelingServiceAPI::SetLimitOffset(const AxisPosition* offset) { return controller_->SetLimitOffset(offset); }

bool CModelingServiceAPI::GetSpindleMotorTime(SpindleTimeRecord* record) {
    return controller_->QuerySpindleTime(framecmd::kSpindleMotorTime, record);
}

bool CModelingServiceAPI::GetSpindleUnitTime(SpindleTimeRecord* record) {
    return controller_->QuerySpindleTime(framecmd::kSpindleUnitTime, record);
}

// Both clears use the controller's completed form of ExecuteCommand rather than the plain one the
// other commands here use.
bool CModelingServiceAPI::ClearSpindleMotorTime() {
    return controller_->ExecuteCommandCompleted(framecmd::kClearSpindleMotorTime);
}

bool CModelingServiceAPI::ClearSpindleUnitTime() { return controller_->ExecuteCommandCompleted(framecmd::kClearSpindleUnitTime); }

// Each axis adds its enum index to the X code, so X is kLoadCheckX + 0 and C is kLoadCheckX + 5.
// The six load-check codes must therefore stay consecutive, and the enum must keep its order.
bool CModelingServiceAPI::StartLoadCheckX(int32_t target, uint16_t speed, uint16_t current) {
    return controller_->StartLoadCheck(framecmd::kLoadCheckX + kX, target, speed, current);
}

bool CModelingServiceAPI::StartLoadCheckY(int32_t target, uint16_t speed, uint16_t current) {
    return controller_->StartLoadCheck(framecmd::kLoadCheckX + kY, target, speed, current);
}

bool CModelingServiceAPI::StartLoadCheckZ(int32_t target, uint16_t speed, uint16_t current) {
    return controller_->StartLoadCheck(framecmd::kLoadCheckX + kZ, target, speed, current);
}

bool CModelingServiceAPI::StartLoadCheckA(int32_t target, uint16_t speed, uint16_t current) {
    return controller_->StartLoadCheck(framecmd::kLoadCheckX + kA, target, speed, current);
}

bool CModelingServiceAPI::StartLoadCheckB(int32_t target, uint16_t speed, uint16_t current) {
    return controller_->StartLoadCheck(framecmd::kLoadCheckX + kB, target, speed, current);
}

bool CModelingServiceAPI::StartLoadCheckC(int32_t target, uint16_t speed, uint16_t current) {
    return controller_->StartLoadCheck(framecmd::kLoadCheckX + kC, target, speed, current);
}

// Returns whatever QueryInt32 gives; this layer adds no separate failure signal.
int CModelingServiceAPI::GetSpindleSpeed() { return controller_->QueryInt32(framecmd::kSpindleSpeed); }

int CModelingServiceAPI::GetValue3001() { return controller_->QueryInt32(framecmd::kValue3001); }

bool CModelingServiceAPI::SetValue3002(int32_t value) { return controller_->SendInt32(framecmd::kSetValue3002, value); }

// The pair is read into a local array first, so neither output changes unless both pointers are
// set and the query succeeds.
bool CModelingServiceAPI::GetValues3003(int32_t* first, int32_t* second) {
    int32_t values[2];
    if (!first || !second || !controller_->QueryInt32Values(modelingcmd::kValues3003, values, 2)) return false;
    *first = values[0];
    *second = values[1];
    return true;
}

bool CModelingServiceAPI::SetSpindleSpeed(int rpm) { return controller_->SendInt32(framecmd::kSetSpindleSpeed, rpm); }

// Only the pointer is tested here; the count goes to the controller unchecked.
bool CModelingServiceAPI::GetSpindleInfo(int16_t* values, int count) {
    return values && controller_->QueryInt16Array(framecmd::kSpindleInfo, values, count);
}

// Only the low 16 bits of the mask are sent, as a single word.
bool CModelingServiceAPI::InitializeAxes(int axisMask) {
    return controller_->SendLowWords(framecmd::kInitializeAxes, &axisMask, 1);
}

// The three values go out as three 16-bit words, each cut to its low 16 bits.
bool CModelingServiceAPI::SetWords3501(int first, int second, int third) {
    const int values[3] = {first, second, third};
    return controller_->SendLowWords(modelingcmd::kSetWords3501, values, 3);
}

// True sends 1 and false sends 0, through the same switch helper as the other on/off commands.
bool CModelingServiceAPI::MoveAtcMotor(bool up) { return controller_->SendSwitch(framecmd::kAtcMotor, up); }

// Reads exactly one int32 into count, which is written only on success.
bool CModelingServiceAPI::GetChuckCount(int32_t* count) { return controller_->QueryInt32Values(framecmd::kChuckCount, count, 1); }

bool CModelingServiceAPI::SetChuckCount(int32_t count) { return controller_->SendInt32(framecmd::kSetChuckCount, count, true); }

// The tool number is sent unchanged as a single byte.
bool CModelingServiceAPI::ChangeTool(uint8_t tool) { return controller_->SendByte(framecmd::kChangeTool, tool); }

// A failed read gives -1; otherwise the result is the tool byte, from 0 to 255.
int CModelingServiceAPI::GetCurrentTool() { return controller_->QueryByte(framecmd::kCurrentTool); }
