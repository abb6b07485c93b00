/*
 * Implements the protocol engine on top of the current port: each exchange takes the port's lock
 * through PortLock, sends a command, then polls status on the injected clock until a flag clears
 * or a reply length is announced. Replies come back through QueryData, and multi-byte values are
 * converted with byteSwapped_, which ProbeProtocol sets, so a handshake must come before any
 * conversion is trusted. Bulk transfers send a command and then read pieces until a zero byte or
 * the announced size. Several methods hold a PortLock while calling ExecuteCommand, which takes
 * its own, so the port's lock is entered nested.
 */
#include "devapi/frame/RemoteController.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "devapi/frame/ByteOrder.h"
#include "devapi/frame/FrameCommandCodes.h"
#include "platform/ErrorReport.h"

namespace {

// ProbeProtocol compares the probe's mark with this value; any other value means the machine's
// words arrive byte-swapped.
constexpr uint16_t kByteOrderMark = 0x1234;

// QueryTextByIndex accepts indexes 0 to 254, so it reaches 255 consecutive codes starting at
// kTextByIndex.
constexpr int kMaxTextIndex = 254;

// The size, read and write commands for one device file.
struct DeviceFileCodes {
    uint16_t size, read, write;
};
// Indexed by DeviceFileKind, so the entry order must match kParameterFile = 0 and kSecondFile = 1.
constexpr DeviceFileCodes kDeviceFiles[] = {
    {framecmd::kParameterFileSize, framecmd::kParameterFileRead, framecmd::kParameterFileWrite},
    {framecmd::kSecondFileSize, framecmd::kSecondFileRead, framecmd::kSecondFileWrite},
};

// Returned when the status cannot be read or the lock is not taken; WaitFlagClear detects it by
// comparing the state with this value.
constexpr DeviceStatus kUnreadable{0xFFFFFFFFu, 0xFFFFFFFFu};

}  // namespace

CRemoteController::CRemoteController(IRemoteControlPort* port, const ProtocolProfile& profile)
    : port_(port), profile_(profile) {}

CRemoteController::~CRemoteController() { delete[] scratch_; }

bool CRemoteController::GetDeviceId(std::string& text) { return ReadTextByBulk(framecmd::kDeviceIdText, text); }

// Returns the byte count. Only when at least 8 bytes arrived are the first two 32-bit words
// brought into host order; the rest is left as received.
int CRemoteController::GetStatusRecord(void* buffer, int size) {
    PortLock lock(CurrentPort(), kLockTimeoutMs);
    if (!lock) return -1;
    const int got = CurrentPort()->QueryData(framequery::kStatusRecord, buffer, size);
    if (got < 0) return -1;
    if (got > 7) {
        uint32_t words[2];
        std::memcpy(words, buffer, sizeof words);
        words[0] = SwapIf(byteSwapped_, words[0]);
        words[1] = SwapIf(byteSwapped_, words[1]);
        std::memcpy(buffer, words, sizeof words);
    }
    return got;
}

// Takes no lock, so the caller must hold one. A read shorter than statusSize yields kUnreadable,
// and statusSize must not exceed the 8-byte raw buffer.
DeviceStatus CRemoteController::ReadStatus() {
    uint8_t raw[8] = {};
    if (CurrentPort()->QueryData(framequery::kStatus, raw, profile_.statusSize) != profile_.statusSize) return kUnreadable;
    return profile_.decodeStatus(raw, byteSwapped_);
}

DeviceStatus CRemoteController::GetStatus() {
    PortLock lock(CurrentPort(), kLockTimeoutMs);
    return lock ? ReadStatus() : kUnreadable;
}

// Each pass sleeps first (firstPollDelayMs once, then pollDelayMs) and checks the deadline before
// polling. For example, with delays 50 and 20 and a 100 ms limit, it polls near 50, 70 and 90,
// then returns false near 110. The unsigned tick difference stays correct across wraparound.
bool CRemoteController::WaitFlagClear(uint32_t flag, uint32_t timeoutMs) {
    const uint32_t start = clock_->TickCount();
    for (bool first = true;; first = false) {
        const uint32_t delay = first ? profile_.firstPollDelayMs : profile_.pollDelayMs;
        if (delay) clock_->Sleep(delay);
        if (clock_->TickCount() - start > timeoutMs) return false;
        const DeviceStatus status = GetStatus();
        // An unreadable status or the failed flag ends the wait as a failure, not as a clear flag.
        if (status.state == kUnreadable.state || (status.flags & DeviceStatus::kFlagFailed)) return false;
        if (!(status.flags & flag)) return true;
    }
}

bool CRemoteController::WaitAccepted() { return WaitFlagClear(DeviceStatus::kFlagPending, profile_.acceptTimeoutMs); }

bool CRemoteController::WaitCompleted() {
    return WaitFlagClear(DeviceStatus::kFlagExecuting, profile_.completeTimeoutMs);
}

// Called unlocked from inside QueryReplyBytes's hold. Returns the announced reply length, or -1 on
// timeout or failure.
int CRemoteController::WaitReplyLength() {
    const uint32_t start = clock_->TickCount();
    if (profile_.firstPollDelayMs) clock_->Sleep(profile_.firstPollDelayMs);
    for (;;) {
        if (clock_->TickCount() - start > profile_.replyTimeoutMs) return -1;
        const DeviceStatus status = ReadStatus();
        if (status.flags & DeviceStatus::kFlagFailed) return -1;  // also an unreadable status
        if (status.ReplyLength() != 0) return static_cast<int>(status.ReplyLength());
        if (profile_.pollDelayMs) clock_->Sleep(profile_.pollDelayMs);
    }
}

bool CRemoteController::ExecuteCommand(uint16_t code) { return ExecuteCommand(code, nullptr, 0); }

// Waits only until the machine accepts the command (pending clears), not until it finishes
// executing it.
bool CRemoteController::ExecuteCommand(uint16_t code, const void* payload, int length) {
    PortLock lock(CurrentPort(), kLockTimeoutMs);
    if (!lock) return false;
    if (!CurrentPort()->SendCommand(code, payload, length)) return false;
    return WaitAccepted();
}

bool CRemoteController::ExecuteAndWait(uint16_t code, const void* payload, int length, bool waitCompleted) {
    // The completion wait runs outside the exchange's lock: each poll locks by itself.
    return ExecuteCommand(code, payload, length) && (!waitCompleted || WaitCompleted());
}

bool CRemoteController::ExecuteCommandCompleted(uint16_t code, const void* payload, int length) {
    return ExecuteAndWait(code, payload, length, true);
}

// Example: three int32 values need 12 bytes, which fit in a 1024-byte buffer. The INT_MAX bound
// keeps count * sizeof(T) inside the int length that SendPacked passes on.
template <typename T>
const void* CRemoteController::PackValues(const T* values, int count) {
    // A count that is not positive, or whose byte size overflows, sends nothing.
    if (count <= 0 || static_cast<size_t>(count) > INT_MAX / sizeof(T)) return nullptr;
    const size_t bytes = static_cast<size_t>(count) * sizeof(T);
    if (!EnsureBuffer(bytes)) return nullptr;
    for (int i = 0; i < count; ++i) {
        const T v = SwapIf(byteSwapped_, values[i]);
        std::memcpy(scratch_ + static_cast<size_t>(i) * sizeof(T), &v, sizeof(T));
    }
    return scratch_;
}

bool CRemoteController::SendInt32(uint16_t code, int32_t value, bool waitCompleted) {
    return SendInt32Array(code, &value, 1, waitCompleted);
}

template <typename T>
bool CRemoteController::SendPacked(uint16_t code, const T* values, int count, bool waitCompleted) {
    // Rejected before the lock is taken, so nothing is sent.
    if (count <= 0) return false;
    {
        // The scratch buffer is the library's, shared by its callers' threads: the payload
        // is built under the exchange's lock, so no other thread refills or moves it
        // before it is sent.
        PortLock lock(CurrentPort(), kLockTimeoutMs);
        // A lock that is not taken leaves the payload null, and the send is skipped.
        const void* payload = lock ? PackValues(values, count) : nullptr;
        if (!payload || !ExecuteCommand(code, payload, count * static_cast<int>(sizeof(T)))) return false;
    }
    // The lock scope has ended, so the completion wait polls with its own locks.
    return !waitCompleted || WaitCompleted();
}

bool CRemoteController::SendInt32Array(uint16_t code, const int32_t* values, int count, bool waitCompleted) {
    return SendPacked(code, values, count, waitCompleted);
}

bool CRemoteController::SendInt16Array(uint16_t code, const int16_t* values, int count, bool waitCompleted) {
    return SendPacked(code, values, count, waitCompleted);
}

// Takes no lock; the caller must hold one, or run where no other exchange can interleave.
bool CRemoteController::SendCommandNoWait(uint16_t code, const void* payload, int length) {
    return CurrentPort()->SendCommand(code, payload, length);
}

bool CRemoteController::SendLockedCommandNoWait(uint16_t code) {
    PortLock lock(CurrentPort(), kLockTimeoutMs);
    return lock && CurrentPort()->SendCommand(code, nullptr, 0);
}

// Sends a command without payload, waits for the announced length and reads min(length, announced)
// bytes. For example, a 256-byte buffer and 40 announced reads 40. A negative length fails before
// anything is sent.
int CRemoteController::QueryReplyBytes(uint16_t code, void* buffer, int length) {
    PortLock lock(CurrentPort(), kLockTimeoutMs);
    if (!lock || length < 0) return -1;
    if (!CurrentPort()->SendCommand(code, nullptr, 0)) return -1;
    const int announced = WaitReplyLength();
    if (announced < 0) return -1;
    const int wanted = std::min(length, announced);
    if (wanted == 0) return 0;
    return CurrentPort()->QueryData(framequery::kReplyData, buffer, wanted);
}

// Succeeds only when exactly `length` bytes came back, so a shorter announced reply fails.
bool CRemoteController::QueryReply(uint16_t code, void* buffer, int length) {
    return QueryReplyBytes(code, buffer, length) == length;
}

int CRemoteController::QueryInt32(uint16_t code) {
    int32_t value = 0;
    if (!QueryReply(code, &value, 4)) return -1;
    return SwapIf(byteSwapped_, value);
}

// The reply goes into a temporary vector, so `values` is written only after a full reply.
bool CRemoteController::QueryInt32Array(uint16_t code, int32_t* values, int count) {
    if (count <= 0 || static_cast<size_t>(count) > INT_MAX / 4) return false;
    std::vector<int32_t> reply(static_cast<size_t>(count));
    if (!QueryReply(code, reply.data(), count * 4)) return false;
    for (int i = 0; i < count; ++i) values[i] = SwapIf(byteSwapped_, reply[static_cast<size_t>(i)]);
    return true;
}

bool CRemoteController::QueryInt16Array(uint16_t code, int16_t* values, int count) {
    if (count <= 0 || static_cast<size_t>(count) > INT_MAX / 2) return false;
    std::vector<int16_t> reply(static_cast<size_t>(count));
    if (!QueryReply(code, reply.data(), count * 2)) return false;
    for (int i = 0; i < count; ++i) values[i] = SwapIf(byteSwapped_, reply[static_cast<size_t>(i)]);
    return true;
}

bool CRemoteController::QueryRaw(uint16_t code, void* buffer, int length) { return QueryReply(code, buffer, length); }

// The zeroed buffer and strnlen end the text at the first NUL, or after 256 bytes. At least one
// byte must arrive.
bool CRemoteController::QueryText(uint16_t code, std::string& text) {
    char reply[kTextReplySize] = {};
    if (QueryReplyBytes(code, reply, kTextReplySize) < 1) return false;
    text.assign(reply, strnlen(reply, sizeof reply));
    return true;
}

// Example: index 3 queries code kTextByIndex + 3.
bool CRemoteController::QueryTextByIndex(int index, std::string& text) {
    if (index < 0 || index > kMaxTextIndex) return false;
    return QueryText(static_cast<uint16_t>(framecmd::kTextByIndex + index), text);
}

// Sets byteSwapped_ for every later conversion. The version is returned as it arrived, without
// swapping.
int CRemoteController::ProbeProtocol() {
    PortLock lock(CurrentPort(), kLockTimeoutMs);
    if (!lock) return -1;
    ProtocolProbe probe{};
    if (CurrentPort()->QueryData(framequery::kProbe, &probe, sizeof probe) != static_cast<int>(sizeof probe)) return -1;
    byteSwapped_ = probe.byteOrderMark != kByteOrderMark;
    return probe.version;
}

// A failed probe (-1) and a version other than the required one both close the device.
bool CRemoteController::OpenAndHandshake() {
    if (!CurrentPort()->Open()) return false;
    if (ProbeProtocol() == profile_.requiredVersion) return true;
    // The name stays, so Reconnect reaches the same printer once it answers again.
    CurrentPort()->CloseDeviceKeepName();
    return false;
}

namespace {

// One bulk read that waits out empty reads, within the idle bounds.
int BulkInWithData(IRemoteControlPort* port, halvik::Clock& clock, void* buffer, int length, bool sleepWhenEmpty) {
    const uint32_t start = clock.TickCount();
    // A nonzero result ends the loop, and a negative one passes through unchanged. `start` is
    // never reset, so the idle bound counts from the first read of this piece, whether or not the
    // empty-read count is reached first.
    for (int empties = 0;; ++empties) {
        const int got = port->BulkIn(buffer, length);
        if (got != 0) return std::min(got, length);
        if (empties >= CRemoteController::kMaxEmptyBulkReads ||
            clock.TickCount() - start > CRemoteController::kBulkIdleTimeoutMs)
            return -1;
        if (sleepWhenEmpty) clock.Sleep(10);
    }
}

}  // namespace

int CRemoteController::BulkInPiece(void* buffer, int length, bool sleepWhenEmpty) {
    return BulkInWithData(CurrentPort(), *clock_, buffer, length, sleepWhenEmpty);
}

// Holds one lock across the command and every piece. Appends to `memory` without clearing it, and
// stops when a piece ends in a zero byte.
bool CRemoteController::ReadSystemReport(std::vector<uint8_t>& memory) {
    std::string text;
    PortLock lock(CurrentPort(), kLockTimeoutMs);
    if (!lock || !ExecuteCommand(framecmd::kSystemReport)) return false;
    uint8_t piece[kTextPieceSize];
    for (;;) {
        const int got = BulkInWithData(CurrentPort(), *clock_, piece, kTextPieceSize, true);
        if (got < 0) return false;
        memory.insert(memory.end(), piece, piece + got);
        // got is at least 1 here, so got - 1 is a valid index.
        if (piece[got - 1] == 0) return true;
    }
}

// Assigning through c_str cuts the collected text at its first NUL.
bool CRemoteController::ReadTextByBulk(uint16_t code, std::string& text) {
    PortLock lock(CurrentPort(), kLockTimeoutMs);
    if (!lock || !ExecuteCommand(code)) return false;
    std::string collected;
    char piece[kTextPieceSize];
    for (;;) {
        const int got = BulkInWithData(CurrentPort(), *clock_, piece, kTextPieceSize, true);
        if (got < 0) return false;
        collected.append(piece, static_cast<size_t>(got));
        if (piece[got - 1] == 0) break;
    }
    text.assign(collected.c_str());
    return true;
}

// The size is queried under its own lock before the transfer lock is taken. Each read asks for at
// most `remaining` bytes, so it never reads past the announced size.
bool CRemoteController::ReadDeviceFile(std::vector<uint8_t>& memory, int which) {
    if (which != kParameterFile && which != kSecondFile) return false;
    const DeviceFileCodes& codes = kDeviceFiles[which];
    int32_t remaining = 0;
    if (!QueryReply(codes.size, &remaining, 4)) return false;
    remaining = SwapIf(byteSwapped_, remaining);
    if (remaining < 0) return false;

    PortLock lock(CurrentPort(), kLockTimeoutMs);
    if (!lock || !ExecuteCommand(codes.read)) return false;
    uint8_t piece[kFilePieceSize];
    while (remaining > 0) {
        const int got = BulkInWithData(CurrentPort(), *clock_, piece, std::min(remaining, kFilePieceSize), false);
        if (got < 0) return false;
        memory.insert(memory.end(), piece, piece + got);
        remaining -= got;
    }
    uint8_t trailer = 0;
    // The trailer's value and the read's result are ignored.
    CurrentPort()->BulkIn(&trailer, 1);  // the machine ends the transfer with one more byte
    return true;
}

// The machine's reported size must equal memory.size() exactly. Data goes out in 4096-byte pieces:
// 10000 bytes are sent as 4096, 4096 and 1808. Empty data with size 0 sends only the command.
bool CRemoteController::WriteDeviceFile(const std::vector<uint8_t>& memory, int which) {
    if (which != kParameterFile && which != kSecondFile) return false;
    const DeviceFileCodes& codes = kDeviceFiles[which];
    int32_t size = 0;
    if (!QueryReply(codes.size, &size, 4)) return false;
    size = SwapIf(byteSwapped_, size);
    if (size < 0 || static_cast<size_t>(size) != memory.size()) return false;

    PortLock lock(CurrentPort(), kLockTimeoutMs);
    if (!lock || !ExecuteCommand(codes.write)) return false;
    for (size_t offset = 0; offset < memory.size();) {
        const size_t piece = std::min(memory.size() - offset, static_cast<size_t>(kFilePieceSize));
        if (!CurrentPort()->BulkOut(memory.data() + offset, static_cast<int>(piece))) return false;
        offset += piece;
    }
    return true;
}

// When needed equals capacity_ the buffer is still regrown. The new size rounds up to a whole 1024
// above needed: 12 gives 1024, and 1024 gives 2048. Old contents are copied, and on allocation
// failure the old buffer stays.
bool CRemoteController::EnsureBuffer(size_t needed) {
    if (needed < capacity_) return true;
    const size_t capacity = (needed + 1024) / 1024 * 1024;
    auto* block = new (std::nothrow) uint8_t[capacity];
    if (!block) {
        halvik::ReportError("RemoteController: out of memory for a " + std::to_string(needed) + "-byte payload");
        return false;
    }
    if (scratch_) std::memcpy(block, scratch_, capacity_);
    delete[] scratch_;
    scratch_ = block;
    capacity_ = capacity;
    return true;
}

// Closes the current port before switching, and returns the previous one without deleting it.
IRemoteControlPort* CRemoteController::SwitchPort(IRemoteControlPort* port) {
    CurrentPort()->Close();
    IRemoteControlPort* previous = port_;
    port_ = port;
    return previous;
}
