#include "ModelingServiceAPI.h"

#include "InterfaceVersion.h"
#include "ModelingRemoteController.h"

static_assert(IModelingServiceAPI::kOperationCount == 35);

namespace {

constexpr uint16_t kCmdPosition250 = 0x250;
constexpr uint16_t kCmdPosition251 = 0x251;
constexpr uint16_t kCmdPosition252 = 0x252;
constexpr uint16_t kCmdCurrentPosition = 0x253;
constexpr uint16_t kCmdMoveTo260 = 0x260;
constexpr uint16_t kCmdMoveTo262 = 0x262;
constexpr uint16_t kCmdMoveTo = 0x263;
constexpr uint16_t kCmdLimitOffset = 0x284;
constexpr uint16_t kCmdSpindleMotorTime = 0x326;
constexpr uint16_t kCmdSpindleUnitTime = 0x327;
constexpr uint16_t kCmdClearSpindleMotorTime = 0x336;
constexpr uint16_t kCmdClearSpindleUnitTime = 0x337;
// 0x350 to 0x355: X, Y, Z, A, B, C.
constexpr uint16_t kCmdLoadCheckX = 0x350;
constexpr uint16_t kCmdSpindleSpeed = 0x3000;
constexpr uint16_t kCmdValue3001 = 0x3001;
constexpr uint16_t kCmdValue3002 = 0x3002;
constexpr uint16_t kCmdValues3003 = 0x3003;
constexpr uint16_t kCmdSetSpindleSpeed = 0x3004;
constexpr uint16_t kCmdSpindleInfo = 0x3008;
constexpr uint16_t kCmdInitializeAxes = 0x3500;
constexpr uint16_t kCmdWords3501 = 0x3501;
constexpr uint16_t kCmdChangeTool = 0x3680;
constexpr uint16_t kCmdAtcMotor = 0x3681;
constexpr uint16_t kCmdChuckCount = 0x3682;
constexpr uint16_t kCmdSetChuckCount = 0x3683;
constexpr uint16_t kCmdCurrentTool = 0x3684;

enum Axis : uint16_t { kX, kY, kZ, kA, kB, kC };

}  // namespace

const char* CModelingServiceAPI::GetVersion() { return kVersionV100; }

bool CModelingServiceAPI::GetStatusRecord(StatusRecord* record) { return controller_->ReadStatusRecord(record); }

bool CModelingServiceAPI::GetPosition250(AxisPosition* position) {
    return controller_->QueryPosition(kCmdPosition250, position);
}

bool CModelingServiceAPI::GetPosition251(AxisPosition* position) {
    return controller_->QueryPosition(kCmdPosition251, position);
}

bool CModelingServiceAPI::GetWorkspace(AxisPosition* minimum, AxisPosition* maximum) {
    return controller_->QueryWorkspace(minimum, maximum);
}

bool CModelingServiceAPI::GetPosition252(AxisPosition* position) {
    return controller_->QueryPosition(kCmdPosition252, position);
}

bool CModelingServiceAPI::GetCurrentPosition(AxisPosition* position) {
    return controller_->QueryPosition(kCmdCurrentPosition, position);
}

bool CModelingServiceAPI::MoveTo260(const AxisPosition* target, uint16_t speed) {
    return controller_->MoveAxes(kCmdMoveTo260, target, speed);
}

bool CModelingServiceAPI::MoveTo262(const AxisPosition* target, uint16_t speed) {
    return controller_->MoveAxes(kCmdMoveTo262, target, speed);
}

bool CModelingServiceAPI::MoveTo(const AxisPosition* target, uint16_t speed) {
    return controller_->MoveAxes(kCmdMoveTo, target, speed);
}

bool CModelingServiceAPI::GetLimitOffset(AxisPosition* offset) { return controller_->QueryPosition(kCmdLimitOffset, offset); }

bool CModelingServiceAPI::SetLimitOffset(const AxisPosition* offset) { return controller_->SetLimitOffset(offset); }

bool CModelingServiceAPI::GetSpindleMotorTime(SpindleTimeRecord* record) {
    return controller_->QuerySpindleTime(kCmdSpindleMotorTime, record);
}

bool CModelingServiceAPI::GetSpindleUnitTime(SpindleTimeRecord* record) {
    return controller_->QuerySpindleTime(kCmdSpindleUnitTime, record);
}

bool CModelingServiceAPI::ClearSpindleMotorTime() { return controller_->ExecuteCommandCompleted(kCmdClearSpindleMotorTime); }

bool CModelingServiceAPI::ClearSpindleUnitTime() { return controller_->ExecuteCommandCompleted(kCmdClearSpindleUnitTime); }

bool CModelingServiceAPI::StartLoadCheckX(int32_t target, uint16_t speed, uint16_t current) {
    return controller_->StartLoadCheck(kCmdLoadCheckX + kX, target, speed, current);
}

bool CModelingServiceAPI::StartLoadCheckY(int32_t target, uint16_t speed, uint16_t current) {
    return controller_->StartLoadCheck(kCmdLoadCheckX + kY, target, speed, current);
}

bool CModelingServiceAPI::StartLoadCheckZ(int32_t target, uint16_t speed, uint16_t current) {
    return controller_->StartLoadCheck(kCmdLoadCheckX + kZ, target, speed, current);
}

bool CModelingServiceAPI::StartLoadCheckA(int32_t target, uint16_t speed, uint16_t current) {
    return controller_->StartLoadCheck(kCmdLoadCheckX + kA, target, speed, current);
}

bool CModelingServiceAPI::StartLoadCheckB(int32_t target, uint16_t speed, uint16_t current) {
    return controller_->StartLoadCheck(kCmdLoadCheckX + kB, target, speed, current);
}

bool CModelingServiceAPI::StartLoadCheckC(int32_t target, uint16_t speed, uint16_t current) {
    return controller_->StartLoadCheck(kCmdLoadCheckX + kC, target, speed, current);
}

int CModelingServiceAPI::GetSpindleSpeed() { return controller_->QueryInt32(kCmdSpindleSpeed); }

int CModelingServiceAPI::GetValue3001() { return controller_->QueryInt32(kCmdValue3001); }

bool CModelingServiceAPI::SetValue3002(int32_t value) { return controller_->SendInt32(kCmdValue3002, value); }

bool CModelingServiceAPI::GetValues3003(int32_t* first, int32_t* second) {
    int32_t values[2];
    if (!first || !second || !controller_->QueryInt32Values(kCmdValues3003, values, 2)) return false;
    *first = values[0];
    *second = values[1];
    return true;
}

bool CModelingServiceAPI::SetSpindleSpeed(int rpm) { return controller_->SendInt32(kCmdSetSpindleSpeed, rpm); }

bool CModelingServiceAPI::GetSpindleInfo(int16_t* values, int count) {
    return values && controller_->QueryInt16Array(kCmdSpindleInfo, values, count);
}

bool CModelingServiceAPI::InitializeAxes(int axisMask) {
    return controller_->SendLowWords(kCmdInitializeAxes, &axisMask, 1);
}

bool CModelingServiceAPI::SetWords3501(int first, int second, int third) {
    const int values[3] = {first, second, third};
    return controller_->SendLowWords(kCmdWords3501, values, 3);
}

bool CModelingServiceAPI::MoveAtcMotor(bool up) { return controller_->SendSwitch(kCmdAtcMotor, up); }

bool CModelingServiceAPI::GetChuckCount(int32_t* count) { return controller_->QueryInt32Values(kCmdChuckCount, count, 1); }

bool CModelingServiceAPI::SetChuckCount(int32_t count) { return controller_->SendInt32(kCmdSetChuckCount, count, true); }

bool CModelingServiceAPI::ChangeTool(uint8_t tool) { return controller_->SendByte(kCmdChangeTool, tool); }

int CModelingServiceAPI::GetCurrentTool() { return controller_->QueryByte(kCmdCurrentTool); }
