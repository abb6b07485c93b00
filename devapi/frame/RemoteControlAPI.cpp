/*
 * Implements the control interface over the controller. Reads of text, records and reports are
 * copied into caller buffers by the copy-out helpers, each giving -1 when the read from the
 * machine fails. Setters and commands send a code with a 32-bit value, an array or nothing. The
 * reply helpers are shared with other interfaces, and a subclass answers the system report with
 * -1.
 */
#include "devapi/frame/RemoteControlAPI.h"

#include <string>
#include <vector>

#include "devapi/frame/CopyOut.h"
#include "devapi/frame/FrameCommandCodes.h"
#include "devapi/frame/InterfaceVersion.h"
#include "devapi/frame/RemoteConnectAPI.h"
#include "devapi/frame/RemoteController.h"

static_assert(IRemoteControlAPI::kOperationCount == 19);

namespace {

// SetRecord290 always sends this many words, of which the caller supplies only three.
constexpr int kRecord290Words = 12;

// Keeps the failure mark apart from copy-out results: a failed read gives -1 and leaves the buffer
// untouched.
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
    // Unlike the device file below, the report is copied with CopyOutBlock's extra flag set.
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
    return CopyOutTextReply(controller_, framecmd::kString211, buffer, size);
}

int CRemoteControlAPI::GetFirmwareVersion(char* buffer, int size) {
    std::string text;
    // The firmware version is the text at index 0, read by index rather than by a command code.
    const bool read = controller_->QueryTextByIndex(0, text);
    return CopyOutTextIf(read, text, buffer, size);
}

int CRemoteControlAPI::GetSerialNumber(char* buffer, int size) {
    return CopyOutTextReply(controller_, framecmd::kSerialNumber, buffer, size);
}

int CRemoteControlAPI::GetUsbId(char* buffer, int size) { return CopyOutTextReply(controller_, framecmd::kUsbId, buffer, size); }

// No failure value is added here; whatever the controller returns on a failed read reaches the
// caller unchanged.
int CRemoteControlAPI::GetValue207() { return controller_->QueryInt32(framecmd::kValue207); }

int CRemoteControlAPI::GetDeviceId(char* buffer, int size) {
    std::string text;
    const bool read = controller_->GetDeviceId(text);
    return CopyOutTextIf(read, text, buffer, size);
}

int CRemoteControlAPI::GetValue230() { return controller_->QueryInt32(framecmd::kValue230); }

int CRemoteControlAPI::GetSensorBits() { return controller_->QueryInt32(framecmd::kSensorBits); }

bool CRemoteControlAPI::SetValue23F(int32_t value) { return controller_->SendInt32(framecmd::kSetValue23F, value); }

bool CRemoteControlAPI::SetValue240(int32_t value) { return controller_->SendInt32(framecmd::kSetValue240, value); }

bool CRemoteControlAPI::SetValue241(int32_t value) { return controller_->SendInt32(framecmd::kSetValue241, value); }

// Sent as a value command carrying 0, unlike 274 and 2E6, which go through ExecuteCommand with no
// value.
bool CRemoteControlAPI::SendCommand275() { return controller_->SendInt32(framecmd::kCommand275, 0); }

bool CRemoteControlAPI::SendCommand274() { return controller_->ExecuteCommand(framecmd::kCommand274); }

bool CRemoteControlAPI::SetRecord290(int32_t first, int32_t second, int32_t third) {
    // Only the first three words carry values; the rest go out as zeros, never as leftovers.
    const int32_t words[kRecord290Words] = {first, second, third};
    return controller_->SendInt32Array(framecmd::kSetRecord290, words, kRecord290Words);
}

int CRemoteControlAPI::GetSystemReport(char* buffer, int size) { return CopyOutSystemReport(controller_, buffer, size); }

bool CRemoteControlAPI::SendCommand2E6() { return controller_->ExecuteCommand(framecmd::kCommand2E6); }

// Answers -1, the same as a failed read, without asking the machine.
int CRemoteControlAPIWithoutReport::GetSystemReport(char*, int) { return -1; }
