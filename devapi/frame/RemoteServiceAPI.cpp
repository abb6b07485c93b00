/*
 * Implements the 28-slot service interface as thin calls on CRemoteController, plus helpers for
 * text sends, word-array reads and word counts that other interfaces reuse. Slots check their
 * pointers first and then pass a command code and payload to the controller. Results with several
 * values are read into a local array and copied out only on success, so a failed call leaves the
 * caller's variables as they were. Word-array reads hold the current port's lock across the
 * announce and the data read, so another thread's exchange cannot fall between them.
 */
#include "devapi/frame/RemoteServiceAPI.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "devapi/frame/ByteOrder.h"
#include "devapi/frame/FrameCommandCodes.h"
#include "devapi/frame/InterfaceVersion.h"
#include "devapi/frame/RemoteConnectAPI.h"
#include "devapi/frame/RemoteControlAPI.h"
#include "devapi/frame/RemoteController.h"

// The build fails if the interface's slot count changes and this class is not changed with it.
static_assert(IRemoteServiceAPI::kOperationCount == 28);

namespace {

// Payload length of commands 0x20F and 0x210.
constexpr int kSixBytes = 6;

// Both values come from one query, and neither output is written unless both pointers are set and
// the query succeeds.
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
    // The length includes the terminating NUL, so "AB" is sent as 3 bytes.
    const size_t length = std::strlen(text) + 1;
    // The controller takes an int length, so longer texts are refused rather than truncated.
    if (length > INT_MAX) return false;
    return controller->ExecuteCommandCompleted(code, text, static_cast<int>(length));
}

bool ReadWordArray(CRemoteController* controller, int16_t* buffer, int count, uint16_t code) {
    // The limit on count keeps 2 * count below the int range.
    if (!buffer || count <= 0 || count > INT_MAX / 2) return false;
    IRemoteControlPort* port = controller->CurrentPort();
    // The lock is held until return, so the announce and the data read form one exchange.
    PortLock lock(port, CRemoteController::kLockTimeoutMs);
    if (!lock) return false;
    const int offered = AnnounceWordArray(controller, code);
    if (offered < 0) return false;
    // The byte count is capped by both sides. For example, count 4 asks for 8 bytes, and if the
    // machine offers 6, then 6 bytes (3 words) are read.
    const int wanted = std::min(2 * count, offered);
    const int announced = controller->WaitReplyLength();
    if (announced < 0) return false;
    // Rounds up so that an odd byte count still fits, e.g. 5 bytes need 3 words.
    std::vector<int16_t> reply(static_cast<size_t>(wanted + 1) / 2);
    const int toRead = std::min(wanted, announced);
    // When nothing is to be read, no query is sent and got stays 0.
    const int got = toRead > 0 ? port->QueryData(framequery::kReplyData, reply.data(), toRead) : 0;
    // A short read fails the whole call before the caller's buffer is touched.
    if (got != wanted) return false;
    // Only the words the reply filled are converted; the caller's other words stay as they were.
    std::memcpy(buffer, reply.data(), static_cast<size_t>(wanted));
    // Each received word is swapped only when the controller reports byte-swapped data.
    for (int i = 0; i < wanted / 2; ++i) buffer[i] = SwapIf(controller->ByteSwapped(), buffer[i]);
    return true;
}

// Locks the port only for the announce and halves the byte length, dropping an odd byte, so 7
// bytes give 3 words.
int OfferedWordCount(CRemoteController* controller, uint16_t code) {
    PortLock lock(controller->CurrentPort(), CRemoteController::kLockTimeoutMs);
    if (!lock) return -1;
    const int offered = AnnounceWordArray(controller, code);
    return offered < 0 ? -1 : offered / 2;
}

// This class reports V102, while the V101 subclass keeps every other slot.
const char* CRemoteServiceAPI::GetVersion() { return kVersionV102; }

const char* CRemoteServiceAPIV101::GetVersion() { return kVersionV101; }

// Uses the same status helper as the production interface.
bool CRemoteServiceAPI::GetStatus(uint32_t* state, uint32_t* flags) { return StoreStatus(controller_, state, flags); }

bool CRemoteServiceAPI::SetSerialNumber(const char* text) {
    return SendTextCompleted(controller_, framecmd::kSetSerialNumber, text);
}

bool CRemoteServiceAPI::SetUsbId(const char* text) { return SendTextCompleted(controller_, framecmd::kSetUsbId, text); }

int CRemoteServiceAPI::GetValue205() { return controller_->QueryInt32(framecmd::kValue205); }

bool CRemoteServiceAPI::SetValues206(int32_t first, int32_t second) {
    const int32_t values[2] = {first, second};
    return controller_->SendInt32Array(framecmd::kSetValues206, values, 2, true);
}

int CRemoteServiceAPI::GetSystemMode() { return controller_->QueryInt32(framecmd::kSystemMode); }

bool CRemoteServiceAPI::SetSystemMode(int32_t mode) { return controller_->SendInt32(framecmd::kSetSystemMode, mode, true); }

int CRemoteServiceAPI::GetValue20A() { return controller_->QueryInt32(framecmd::kValue20A); }

bool CRemoteServiceAPI::SetValue20B(int32_t value) { return controller_->SendInt32(framecmd::kSetValue20B, value, true); }

// The three values are taken from the raw 12-byte reply with no SwapIf here, unlike the word
// array.
bool CRemoteServiceAPI::GetValues20D(int32_t* first, int32_t* second, int32_t* third) {
    if (!first || !second || !third) return false;
    int32_t raw[3];
    if (!controller_->QueryRaw(framecmd::kValues20D, raw, sizeof raw)) return false;
    *first = raw[0];
    *second = raw[1];
    *third = raw[2];
    return true;
}

bool CRemoteServiceAPI::SetValues20E(const int32_t* first, const int32_t* second, const int32_t* third) {
    if (!first || !second || !third) return false;
    // Copies the three values into one array so they go out as a single contiguous 12-byte
    // payload.
    const int32_t raw[3] = {*first, *second, *third};
    return controller_->ExecuteCommand(framecmd::kSetValues20E, raw, sizeof raw);
}

bool CRemoteServiceAPI::GetBytes20F(uint8_t* sixBytes) {
    if (!sixBytes) return false;
    // Reads into a local array so the caller's six bytes are written only after a successful
    // query.
    uint8_t raw[kSixBytes];
    if (!controller_->QueryRaw(framecmd::kBytes20F, raw, kSixBytes)) return false;
    std::memcpy(sixBytes, raw, kSixBytes);
    return true;
}

bool CRemoteServiceAPI::SetBytes210(const uint8_t* sixBytes) {
    // A null pointer is refused before anything is sent.
    return sixBytes && controller_->ExecuteCommand(framecmd::kSetBytes210, sixBytes, kSixBytes);
}

bool CRemoteServiceAPI::EnterUpdateMode(uint8_t firmwareType) {
    // The firmware type travels as a one-byte payload, sent without waiting.
    return controller_->SendCommandNoWait(framecmd::kEnterUpdateMode, &firmwareType, 1);
}

bool CRemoteServiceAPI::EndUpdateMode() {
    const int32_t zero = 0;  // the same bytes in either order
    return controller_->SendCommandNoWait(framecmd::kEndUpdateMode, &zero, sizeof zero);
}

bool CRemoteServiceAPI::SetByte29A(uint8_t value) { return controller_->ExecuteCommand(framecmd::kSetByte29A, &value, 1); }

bool CRemoteServiceAPI::SendCommand29B() { return controller_->ExecuteCommand(framecmd::kCommand29B); }

bool CRemoteServiceAPI::SendCommand29C() { return controller_->ExecuteCommandCompleted(framecmd::kCommand29C); }

bool CRemoteServiceAPI::GetWordArray(int16_t* buffer, int count) {
    // Reads with the default word-array code.
    return ReadWordArray(controller_, buffer, count, framecmd::kWordArray);
}

bool CRemoteServiceAPI::GetSystemError(int16_t* first, int16_t* second) {
    return QueryTwoInt16(controller_, framecmd::kSystemError, first, second);
}

bool CRemoteServiceAPI::SendCommand2C4() { return controller_->ExecuteCommand(framecmd::kCommand2C4); }

bool CRemoteServiceAPI::GetFatalError(int16_t* first, int16_t* second) {
    return QueryTwoInt16(controller_, framecmd::kFatalError, first, second);
}

int CRemoteServiceAPI::GetSystemReport(char* buffer, int size) { return CopyOutSystemReport(controller_, buffer, size); }

int CRemoteServiceAPI::ReadParameterFile(void* buffer, int size) {
    // Uses the same copy-out helper as ReadDeviceFile2F0, and the file id selects which file is
    // read.
    return CopyOutDeviceFile(controller_, CRemoteController::kParameterFile, buffer, size);
}

bool CRemoteServiceAPI::WriteParameterFile(const void* data, int length) {
    // A null pointer is accepted only with length 0, which writes an empty file.
    if (length < 0 || (!data && length > 0)) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The bytes are copied into a vector because WriteDeviceFile takes the whole file as one.
    const std::vector<uint8_t> file(bytes, bytes + length);
    return controller_->WriteDeviceFile(file, CRemoteController::kParameterFile);
}

bool CRemoteServiceAPI::SendCommand2E5() { return controller_->ExecuteCommand(framecmd::kCommand2E5); }

int CRemoteServiceAPI::ReadDeviceFile2F0(void* buffer, int size) {
    return CopyOutDeviceFile(controller_, CRemoteController::kSecondFile, buffer, size);
}
