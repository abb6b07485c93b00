#include "RemoteControlAPI.h"

#include <string>
#include <vector>

#include "CopyOut.h"
#include "InterfaceVersion.h"
#include "RemoteConnectAPI.h"
#include "RemoteController.h"

static_assert(IRemoteControlAPI::kOperationCount == 19);

namespace {

constexpr uint16_t kCmdString211 = 0x211;
constexpr uint16_t kCmdSerialNumber = 0x200;
constexpr uint16_t kCmdUsbId = 0x202;
constexpr uint16_t kCmdValue207 = 0x207;
constexpr uint16_t kCmdValue230 = 0x230;
constexpr uint16_t kCmdSensorBits = 0x23A;
constexpr uint16_t kCmdValue23F = 0x23F;
constexpr uint16_t kCmdValue240 = 0x240;
constexpr uint16_t kCmdValue241 = 0x241;
constexpr uint16_t kCmd274 = 0x274;
constexpr uint16_t kCmd275 = 0x275;
constexpr uint16_t kCmdRecord290 = 0x290;
constexpr uint16_t kCmd2E6 = 0x2E6;
constexpr int kRecord290Words = 12;

int CopyOutTextIf(bool read, const std::string& text, char* buffer, int size) {
    return read ? CopyOutText(text, buffer, size) : -1;
}

}  // namespace

int CopyOutTextReply(CRemoteController* controller, uint16_t code, char* buffer, int size) {
    std::string text;
    const bool read = controller->QueryText(code, text);
    return CopyOutTextIf(read, text, buffer, size);
}

int CopyOutSystemReport(CRemoteController* controller, char* buffer, int size) {
    std::vector<uint8_t> report;
    if (!controller->ReadSystemReport(report)) return -1;
    return CopyOutBlock(report, buffer, size, true);
}

int CopyOutDeviceFile(CRemoteController* controller, int which, void* buffer, int size) {
    std::vector<uint8_t> file;
    if (!controller->ReadDeviceFile(file, which)) return -1;
    return CopyOutBlock(file, buffer, size);
}

const char* CRemoteControlAPI::GetVersion() { return kVersionV100; }

bool CRemoteControlAPI::GetStatus(uint32_t* state, uint32_t* flags) { return StoreStatus(controller_, state, flags); }

int CRemoteControlAPI::GetStatusRecord(void* buffer, int size) {
    // The record is read straight into the caller's memory: nothing to read into, nothing asked.
    if (!buffer || size < 0) return -1;
    return controller_->GetStatusRecord(buffer, size);
}

int CRemoteControlAPI::GetString211(char* buffer, int size) {
    return CopyOutTextReply(controller_, kCmdString211, buffer, size);
}

int CRemoteControlAPI::GetFirmwareVersion(char* buffer, int size) {
    std::string text;
    const bool read = controller_->QueryTextByIndex(0, text);
    return CopyOutTextIf(read, text, buffer, size);
}

int CRemoteControlAPI::GetSerialNumber(char* buffer, int size) {
    return CopyOutTextReply(controller_, kCmdSerialNumber, buffer, size);
}

int CRemoteControlAPI::GetUsbId(char* buffer, int size) { return CopyOutTextReply(controller_, kCmdUsbId, buffer, size); }

int CRemoteControlAPI::GetValue207() { return controller_->QueryInt32(kCmdValue207); }

int CRemoteControlAPI::GetDeviceId(char* buffer, int size) {
    std::string text;
    const bool read = controller_->GetDeviceId(text);
    return CopyOutTextIf(read, text, buffer, size);
}

int CRemoteControlAPI::GetValue230() { return controller_->QueryInt32(kCmdValue230); }

int CRemoteControlAPI::GetSensorBits() { return controller_->QueryInt32(kCmdSensorBits); }

bool CRemoteControlAPI::SetValue23F(int32_t value) { return controller_->SendInt32(kCmdValue23F, value); }

bool CRemoteControlAPI::SetValue240(int32_t value) { return controller_->SendInt32(kCmdValue240, value); }

bool CRemoteControlAPI::SetValue241(int32_t value) { return controller_->SendInt32(kCmdValue241, value); }

bool CRemoteControlAPI::SendCommand275() { return controller_->SendInt32(kCmd275, 0); }

bool CRemoteControlAPI::SendCommand274() { return controller_->ExecuteCommand(kCmd274); }

bool CRemoteControlAPI::SetRecord290(int32_t first, int32_t second, int32_t third) {
    // Only the first three words carry values; the rest go out as zeros, never as leftovers.
    const int32_t words[kRecord290Words] = {first, second, third};
    return controller_->SendInt32Array(kCmdRecord290, words, kRecord290Words);
}

int CRemoteControlAPI::GetSystemReport(char* buffer, int size) { return CopyOutSystemReport(controller_, buffer, size); }

bool CRemoteControlAPI::SendCommand2E6() { return controller_->ExecuteCommand(kCmd2E6); }

int CRemoteControlAPIWithoutReport::GetSystemReport(char*, int) { return -1; }
