#include "RemoteServiceAPI.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "ByteOrder.h"
#include "InterfaceVersion.h"
#include "RemoteConnectAPI.h"
#include "RemoteControlAPI.h"
#include "RemoteController.h"

static_assert(IRemoteServiceAPI::kOperationCount == 28);

namespace {

constexpr uint16_t kQueryReplyData = 3;  // the port's reply-data query

constexpr uint16_t kCmdSetSerialNumber = 0x201;
constexpr uint16_t kCmdSetUsbId = 0x203;
constexpr uint16_t kCmdValue205 = 0x205;
constexpr uint16_t kCmdValues206 = 0x206;
constexpr uint16_t kCmdGetSystemMode = 0x208;
constexpr uint16_t kCmdSetSystemMode = 0x209;
constexpr uint16_t kCmdValue20A = 0x20A;
constexpr uint16_t kCmdValue20B = 0x20B;
constexpr uint16_t kCmdValues20D = 0x20D;
constexpr uint16_t kCmdValues20E = 0x20E;
constexpr uint16_t kCmdBytes20F = 0x20F;
constexpr uint16_t kCmdBytes210 = 0x210;
constexpr uint16_t kCmdEnterUpdateMode = 0x277;
constexpr uint16_t kCmdEndUpdateMode = 0x279;
constexpr uint16_t kCmdByte29A = 0x29A;
constexpr uint16_t kCmd29B = 0x29B;
constexpr uint16_t kCmd29C = 0x29C;
constexpr uint16_t kCmdWordArray = 0x2C1;
constexpr uint16_t kCmdSystemError = 0x2C3;
constexpr uint16_t kCmd2C4 = 0x2C4;
constexpr uint16_t kCmdFatalError = 0x2C8;
constexpr uint16_t kCmd2E5 = 0x2E5;
constexpr int kSixBytes = 6;

bool QueryTwoInt16(CRemoteController* controller, uint16_t code, int16_t* first, int16_t* second) {
    if (!first || !second) return false;
    int16_t values[2];
    if (!controller->QueryInt16Array(code, values, 2)) return false;
    *first = values[0];
    *second = values[1];
    return true;
}

// Under the exchange's lock: sends the word-array code and gives the reply length it
// announces, or -1.
int AnnounceWordArray(CRemoteController* controller, uint16_t code) {
    if (!controller->CurrentPort()->SendCommand(code, nullptr, 0)) return -1;
    return controller->WaitReplyLength();
}

}  // namespace

bool SendTextCompleted(CRemoteController* controller, uint16_t code, const char* text) {
    if (!text) return false;
    const size_t length = std::strlen(text) + 1;
    if (length > INT_MAX) return false;
    return controller->ExecuteCommandCompleted(code, text, static_cast<int>(length));
}

bool ReadWordArray(CRemoteController* controller, int16_t* buffer, int count, uint16_t code) {
    if (!buffer || count <= 0 || count > INT_MAX / 2) return false;
    IRemoteControlPort* port = controller->CurrentPort();
    PortLock lock(port, CRemoteController::kLockTimeoutMs);
    if (!lock) return false;
    const int offered = AnnounceWordArray(controller, code);
    if (offered < 0) return false;
    const int wanted = std::min(2 * count, offered);
    const int announced = controller->WaitReplyLength();
    if (announced < 0) return false;
    std::vector<int16_t> reply(static_cast<size_t>(wanted + 1) / 2);
    const int toRead = std::min(wanted, announced);
    const int got = toRead > 0 ? port->QueryData(kQueryReplyData, reply.data(), toRead) : 0;
    if (got != wanted) return false;
    // Only the words the reply filled are converted; the caller's other words stay as they were.
    std::memcpy(buffer, reply.data(), static_cast<size_t>(wanted));
    for (int i = 0; i < wanted / 2; ++i) buffer[i] = SwapIf(controller->ByteSwapped(), buffer[i]);
    return true;
}

int OfferedWordCount(CRemoteController* controller, uint16_t code) {
    PortLock lock(controller->CurrentPort(), CRemoteController::kLockTimeoutMs);
    if (!lock) return -1;
    const int offered = AnnounceWordArray(controller, code);
    return offered < 0 ? -1 : offered / 2;
}

const char* CRemoteServiceAPI::GetVersion() { return kVersionV102; }

const char* CRemoteServiceAPIV101::GetVersion() { return kVersionV101; }

bool CRemoteServiceAPI::GetStatus(uint32_t* state, uint32_t* flags) { return StoreStatus(controller_, state, flags); }

bool CRemoteServiceAPI::SetSerialNumber(const char* text) {
    return SendTextCompleted(controller_, kCmdSetSerialNumber, text);
}

bool CRemoteServiceAPI::SetUsbId(const char* text) { return SendTextCompleted(controller_, kCmdSetUsbId, text); }

int CRemoteServiceAPI::GetValue205() { return controller_->QueryInt32(kCmdValue205); }

bool CRemoteServiceAPI::SetValues206(int32_t first, int32_t second) {
    const int32_t values[2] = {first, second};
    return controller_->SendInt32Array(kCmdValues206, values, 2, true);
}

int CRemoteServiceAPI::GetSystemMode() { return controller_->QueryInt32(kCmdGetSystemMode); }

bool CRemoteServiceAPI::SetSystemMode(int32_t mode) { return controller_->SendInt32(kCmdSetSystemMode, mode, true); }

int CRemoteServiceAPI::GetValue20A() { return controller_->QueryInt32(kCmdValue20A); }

bool CRemoteServiceAPI::SetValue20B(int32_t value) { return controller_->SendInt32(kCmdValue20B, value, true); }

bool CRemoteServiceAPI::GetValues20D(int32_t* first, int32_t* second, int32_t* third) {
    if (!first || !second || !third) return false;
    int32_t raw[3];
    if (!controller_->QueryRaw(kCmdValues20D, raw, sizeof raw)) return false;
    *first = raw[0];
    *second = raw[1];
    *third = raw[2];
    return true;
}

bool CRemoteServiceAPI::SetValues20E(const int32_t* first, const int32_t* second, const int32_t* third) {
    if (!first || !second || !third) return false;
    const int32_t raw[3] = {*first, *second, *third};
    return controller_->ExecuteCommand(kCmdValues20E, raw, sizeof raw);
}

bool CRemoteServiceAPI::GetBytes20F(uint8_t* sixBytes) {
    if (!sixBytes) return false;
    uint8_t raw[kSixBytes];
    if (!controller_->QueryRaw(kCmdBytes20F, raw, kSixBytes)) return false;
    std::memcpy(sixBytes, raw, kSixBytes);
    return true;
}

bool CRemoteServiceAPI::SetBytes210(const uint8_t* sixBytes) {
    return sixBytes && controller_->ExecuteCommand(kCmdBytes210, sixBytes, kSixBytes);
}

bool CRemoteServiceAPI::EnterUpdateMode(uint8_t firmwareType) {
    return controller_->SendCommandNoWait(kCmdEnterUpdateMode, &firmwareType, 1);
}

bool CRemoteServiceAPI::EndUpdateMode() {
    const int32_t zero = 0;  // the same bytes in either order
    return controller_->SendCommandNoWait(kCmdEndUpdateMode, &zero, sizeof zero);
}

bool CRemoteServiceAPI::SetByte29A(uint8_t value) { return controller_->ExecuteCommand(kCmdByte29A, &value, 1); }

bool CRemoteServiceAPI::SendCommand29B() { return controller_->ExecuteCommand(kCmd29B); }

bool CRemoteServiceAPI::SendCommand29C() { return controller_->ExecuteCommandCompleted(kCmd29C); }

bool CRemoteServiceAPI::GetWordArray(int16_t* buffer, int count) {
    return ReadWordArray(controller_, buffer, count, kCmdWordArray);
}

bool CRemoteServiceAPI::GetSystemError(int16_t* first, int16_t* second) {
    return QueryTwoInt16(controller_, kCmdSystemError, first, second);
}

bool CRemoteServiceAPI::SendCommand2C4() { return controller_->ExecuteCommand(kCmd2C4); }

bool CRemoteServiceAPI::GetFatalError(int16_t* first, int16_t* second) {
    return QueryTwoInt16(controller_, kCmdFatalError, first, second);
}

int CRemoteServiceAPI::GetSystemReport(char* buffer, int size) { return CopyOutSystemReport(controller_, buffer, size); }

int CRemoteServiceAPI::ReadParameterFile(void* buffer, int size) {
    return CopyOutDeviceFile(controller_, CRemoteController::kParameterFile, buffer, size);
}

bool CRemoteServiceAPI::WriteParameterFile(const void* data, int length) {
    if (length < 0 || (!data && length > 0)) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    const std::vector<uint8_t> file(bytes, bytes + length);
    return controller_->WriteDeviceFile(file, CRemoteController::kParameterFile);
}

bool CRemoteServiceAPI::SendCommand2E5() { return controller_->ExecuteCommand(kCmd2E5); }

int CRemoteServiceAPI::ReadDeviceFile2F0(void* buffer, int size) {
    return CopyOutDeviceFile(controller_, CRemoteController::kSecondFile, buffer, size);
}
