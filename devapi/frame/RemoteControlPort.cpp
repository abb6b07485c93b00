#include "devapi/frame/RemoteControlPort.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include "platform/Clock.h"
#include "platform/DeviceLock.h"
#include "platform/ErrorReport.h"
#include "platform/NamedMutex.h"
#include "platform/OutsideFile.h"
#include "platform/Spooler.h"
#include "platform/TextCase.h"
#include "platform/UsbPrinter.h"

namespace {

constexpr int kDeviceIdBufferSize = 4096;
constexpr int kDeviceIdRequestSize = 4093;
constexpr size_t kPrintPieceSize = 0x8000;
constexpr unsigned kBulkWriteTimeoutMs = 5000;
// A bulk read that finds nothing within this time reports an empty read; the engine
// decides whether to read again.
constexpr unsigned kBulkReadTimeoutMs = 200;
constexpr int kOpenHandle = 0;

// Why a wait for the printer's mutex failed, for the error output.
std::string MutexWaitFailure(const std::string& printer, halvik::NamedMutex::WaitResult result, uint32_t timeoutMs) {
    const std::string what = "\"" + printer + "\"";
    switch (result) {
    case halvik::NamedMutex::WaitResult::TimedOut:
        return "another program of this user kept " + what + " busy for " + std::to_string(timeoutMs) +
               " ms; the exchange was not made";
    case halvik::NamedMutex::WaitResult::Abandoned:
        return "a program of this user ended during an exchange with " + what +
               "; this exchange is not made, the next one goes ahead";
    default:
        return "the lock that keeps this user's exchanges with " + what + " apart cannot be waited for";
    }
}

// Why this thread did not have its turn with the printer, and what became of its call.
std::string TurnNotHad(const std::string& printer, uint32_t timeoutMs, const char* outcome) {
    return "RemoteController: another thread of this program kept \"" + printer + "\" busy for " +
           std::to_string(timeoutMs) + " ms; " + outcome;
}

// Runs `f` when the scope ends.
template <typename F>
class AtScopeEnd {
public:
    explicit AtScopeEnd(F f) : f_(std::move(f)) {}
    ~AtScopeEnd() { f_(); }
    AtScopeEnd(const AtScopeEnd&) = delete;
    AtScopeEnd& operator=(const AtScopeEnd&) = delete;

private:
    F f_;
};

// Tells the error output why a printer could not be reached, when there is more to say
// than that it was not found.
void SayWhy(const std::string& printer, const std::string& why) {
    if (!why.empty()) halvik::ReportError("RemoteController: \"" + printer + "\": " + why);
}

}  // namespace

CUSBRemoteControlPort::CUSBRemoteControlPort() = default;

std::string CUSBRemoteControlPort::MutexName() const { return "Global\\RemoteController " + printerName_; }

CUSBRemoteControlPort::~CUSBRemoteControlPort() {
    printerName_.clear();
    devicePath_.clear();
    CloseHandleIfOpen();
}

void CUSBRemoteControlPort::CloseHandleIfOpen() {
    if (handle_ != kClosed) {
        CUSBRemoteControlPort::CloseDevice(handle_);
        handle_ = kClosed;
    }
}

bool CUSBRemoteControlPort::Open() {
    uint32_t turnWait = 0;
    if (!TakeThreadTurn(kLockTimeoutMs, turnWait)) return false;
    const AtScopeEnd endTurn([this] { threadTurn_.unlock(); });
    if (printerName_.empty()) return false;
    if (!devicePath_.empty() && handle_ != kClosed) return true;
    // The mutex comes first: finding and opening the device touch it too, and must not
    // cut into another program's exchange with the same printer.
    if (!RecreateMutex() || !Lock(kLockTimeoutMs)) return false;
    if (handle_ != kClosed) {
        CloseDevice(handle_);
        handle_ = kClosed;
    }
    bool opened = !devicePath_.empty() || LookupDevicePath(printerName_, devicePath_);
    if (opened) {
        handle_ = OpenDevice(printerName_, devicePath_);
        opened = handle_ != kClosed;
    }
    Unlock();
    return opened;
}

bool CUSBRemoteControlPort::RecreateMutex() {
    // The same name's mutex is kept: other threads of this program may be waiting on it.
    if (mutex_ && mutexName_ == MutexName()) return true;
    // Carry the holds of a running exchange over to the new mutex.
    const int holds = holdCount_;
    if (mutex_) {
        while (holdCount_ > 0) Unlock();
        mutex_.reset();
    }
    std::string why;
    mutexName_ = MutexName();
    mutex_ = halvik::NamedMutex::Open(mutexName_, &why);
    if (!mutex_) halvik::ReportError("RemoteController: " + why);
    while (holdCount_ < holds) {
        if (!Lock(kLockTimeoutMs)) return false;
    }
    return mutex_ != nullptr;
}

bool CUSBRemoteControlPort::Close() { return CloseUnderLock(true); }

bool CUSBRemoteControlPort::CloseUnderLock(bool forgetName) {
    // Another thread of this program may be in an exchange with the device, or opening it:
    // the device and the name are let go only in this thread's turn. Every exchange ends
    // within its own bounds, so a close that cannot have the turn within its bound says so
    // and waits for it, rather than free the device under that exchange.
    uint32_t turnWait = 0;
    if (!TakeThreadTurn(kLockTimeoutMs, turnWait)) {
        halvik::ReportError(TurnNotHad(GetPrinterName(), kLockTimeoutMs, "it is closed when that thread's exchange ends"));
        threadTurn_.lock();
    }
    const AtScopeEnd endTurn([this] { threadTurn_.unlock(); });
    if (forgetName) RenameInTurn(std::string());
    const bool closed = handle_ == kClosed || CloseDevice(handle_);
    handle_ = kClosed;
    return closed;
}

void CUSBRemoteControlPort::RenameInTurn(const std::string& name) {
    const std::lock_guard<std::mutex> naming(nameLock_);
    printerName_ = name;
    devicePath_.clear();
}

std::string CUSBRemoteControlPort::GetPrinterName() const {
    const std::lock_guard<std::mutex> naming(nameLock_);
    return printerName_;
}

bool CUSBRemoteControlPort::ReadDeviceId(std::string& text) {
    if (handle_ == kClosed) return false;
    // A device-ID read is an exchange like any other: under the printer's mutex.
    if (!Lock(kLockTimeoutMs)) return false;
    std::vector<char> buffer(kDeviceIdBufferSize, 0);
    const bool read = QueryDeviceId(handle_, buffer.data(), kDeviceIdRequestSize);
    if (!read) {
        CloseDevice(handle_);
        handle_ = kClosed;
    }
    Unlock();
    if (!read) return false;
    text.assign(buffer.data(), strnlen(buffer.data(), buffer.size()));
    return true;
}

bool CUSBRemoteControlPort::CloseDeviceKeepName() { return CloseUnderLock(false); }

bool CUSBRemoteControlPort::CheckDeviceId() {
    std::string text;
    return ReadDeviceId(text);
}

bool CUSBRemoteControlPort::EnsureOpen() { return CheckDeviceId() || Open(); }

bool CUSBRemoteControlPort::PrintStream(const DeviceFile& file, const char* documentName) {
    // A file on disk is opened and checked before the job starts: anything but a regular
    // file of a sane size reaches no spooler, and the job never reads past the size seen.
    halvik::OutsideFile source;
    if (!file.IsMemory()) {
        source = halvik::OutsideFile::OpenOrBorrow(file.Descriptor(), file.Path(), kMaxPrintFileBytes);
        if (!source) return false;
    }
    // The job goes to the printer whose turn it is: the name is not changed while it starts.
    uint32_t turnWait = 0;
    if (!TakeThreadTurn(kLockTimeoutMs, turnWait)) {
        halvik::ReportError(TurnNotHad(GetPrinterName(), kLockTimeoutMs, "the job was not printed"));
        return false;
    }
    auto job = halvik::RawPrintJob::Start(printerName_, documentName ? documentName : "RemoteController");
    threadTurn_.unlock();
    if (!job) return false;
    bool written = true;
    if (file.IsMemory()) {
        const auto& bytes = file.Bytes();
        for (size_t offset = 0; written && offset < bytes.size(); offset += kPrintPieceSize)
            written = job->Write(bytes.data() + offset, std::min(kPrintPieceSize, bytes.size() - offset));
    } else {
        std::vector<char> piece(kPrintPieceSize);
        for (uint64_t offset = 0; written && offset < source.Size();) {
            const ssize_t got = source.ReadAt(offset, piece.data(), piece.size());
            // A file that cannot be read to its end must not print in part: the job is
            // left unfinished, which cancels it.
            if (got <= 0) return false;
            written = job->Write(piece.data(), static_cast<size_t>(got));
            offset += static_cast<uint64_t>(got);
        }
    }
    // A job the spooler refused at its end is lost: report it, unlike a silent success.
    const bool finished = job->Finish();
    return written && finished;
}

bool CUSBRemoteControlPort::SendCommand(uint16_t code, const void* payload, int length) {
    // A payload a control transfer cannot carry fails whole: cut to 16 bits it would go
    // out truncated and be reported as sent.
    if (length < 0 || length > kMaxTransferLength) return false;
    return VendorOut(handle_, 1, code, 0, payload, static_cast<uint16_t>(length));
}

int CUSBRemoteControlPort::QueryData(uint16_t type, void* buffer, int length) {
    // A larger buffer gets what one transfer carries; a negative size reads nothing.
    if (length < 0) return -1;
    return VendorIn(handle_, 1, type, 0, buffer, static_cast<uint16_t>(std::min(length, kMaxTransferLength)));
}

bool CUSBRemoteControlPort::BulkOut(const void* data, int length) {
    if (!device_ || length < 0) return false;
    return device_->BulkWrite(data, static_cast<size_t>(length), kBulkWriteTimeoutMs);
}

int CUSBRemoteControlPort::BulkIn(void* buffer, int length) {
    if (!device_ || length < 0) return -1;
    return device_->BulkRead(buffer, static_cast<size_t>(length), kBulkReadTimeoutMs);
}

bool CUSBRemoteControlPort::Lock(uint32_t timeoutMs) {
    // This thread's turn first: what its wait took of the bound is gone for the waits
    // below. A take that fails gives the turn back; one that succeeds keeps it to Unlock.
    uint32_t turnWait = 0;
    if (!TakeThreadTurn(timeoutMs, turnWait)) {
        halvik::ReportError(TurnNotHad(GetPrinterName(), timeoutMs, "the exchange was not made"));
        return false;
    }
    timeoutMs -= std::min(turnWait, timeoutMs);
    const int holdsBefore = holdCount_;
    const AtScopeEnd giveBackOnFailure([this, holdsBefore] {
        if (holdCount_ == holdsBefore) threadTurn_.unlock();
    });
    if (!mutex_) return false;
    // One bound for the whole wait: what this user's other programs took of it is gone for
    // the wait on the machine.
    const halvik::TimeBudget deadline(clock_, timeoutMs);
    const auto waited = mutex_->Wait(timeoutMs, clock_);
    if (waited != halvik::NamedMutex::WaitResult::Acquired) {
        halvik::ReportError("RemoteController: " + MutexWaitFailure(printerName_, waited, timeoutMs));
        return false;
    }
    if (device_ && !machineHeld_ && !TakeMachine(deadline)) {
        mutex_->Release();
        return false;
    }
    if (holdCount_++ == 0) call_.emplace(deadline);
    return true;
}

bool CUSBRemoteControlPort::TakeMachine(const halvik::TimeBudget& deadline) {
    halvik::Clock& clock = deadline.OnClock();
    const std::string notFree =
        "RemoteController: \"" + printerName_ + "\" was not free within " + std::to_string(deadline.TimeoutMs()) + " ms: ";
    // Without the node's queue, turns are the claim's alone, and a holder that asks again
    // at once would take the interface before a waiter's next try every time. So while
    // others are seen waiting, it lets a try of theirs pass first.
    if (!lastQueued_ && lastContended_ && clock.TickCount() - *lastContended_ < kContendedForMs) {
        const uint32_t since = clock.TickCount() - lastRelease_;
        if (since < kTurnGapMs) clock.Sleep(std::min(kTurnGapMs - since, deadline.Left()));
    }
    const uint32_t asked = clock.TickCount();
    // Other users' programs on the same machine queue on the lock of its node.
    bool queued = true;
    if (!lockPath_.empty()) {
        std::string why;
        deviceLock_ = halvik::DeviceLock::Take(lockPath_, clock_, deadline.Left(), &why);
        if (!deviceLock_) {
            halvik::ReportError(notFree + why);
            return false;
        }
        queued = deviceLock_->Queued();
        if (!queued && !readLockNoted_) {
            readLockNoted_ = true;
            halvik::ReportError("RemoteController: a program that may only read \"" + lockPath_ +
                                "\" holds a lock on it; it is not waited for, and exchanges with \"" + printerName_ +
                                "\" are kept apart by the claim of its interface, which only programs that may " +
                                "write it can make");
        }
    }
    // The claim, held to the end of the exchange, is what keeps every other program's
    // transfers out of it, including a print backend's that takes no lock of ours.
    // A claim refused for another reason (the machine was unplugged) refuses each transfer
    // too, which fails the exchange where it would have failed without the hold.
    if (device_->HoldInterface({clock_, deadline.Left()}) == halvik::UsbPrinterDevice::Hold::Busy) {
        halvik::ReportError(notFree +
                            "its interface stayed claimed by another program all that time (a print job, or a "
                            "program that does not wait for its turn)");
        deviceLock_.reset();
        return false;
    }
    // A take that had to wait a retry or more met another program's exchange (a shorter one
    // may only have crossed a tick).
    if (clock.TickCount() - asked >= kContendedWaitMs) lastContended_ = clock.TickCount();
    machineHeld_ = true;
    lastQueued_ = queued;
    return true;
}

void CUSBRemoteControlPort::LetMachineGo() {
    if (!machineHeld_) return;
    machineHeld_ = false;
    // The claim first: whoever the node lock lets in next finds the interface free.
    if (device_) device_->Let();
    deviceLock_.reset();
    lastRelease_ = (clock_ ? *clock_ : halvik::SystemClock()).TickCount();
}

uint32_t CUSBRemoteControlPort::CallTimeLeft() const { return call_ ? call_->Left() : kLockTimeoutMs; }

bool CUSBRemoteControlPort::Unlock() {
    // The turn ends after the mutex is released, with the hold that Lock took it for.
    const bool turnHeld = mutex_ && holdCount_ > 0;
    const AtScopeEnd endTurn([this, turnHeld] {
        if (turnHeld) threadTurn_.unlock();
    });
    if (!mutex_) return false;
    if (--holdCount_ <= 0) {
        LetMachineGo();
        call_.reset();
    }
    return mutex_->Release();
}

bool CUSBRemoteControlPort::TakeThreadTurn(uint32_t timeoutMs, uint32_t& waited) {
    if (!clock_) {
        const auto start = std::chrono::steady_clock::now();
        const bool taken = threadTurn_.try_lock_for(std::chrono::milliseconds(timeoutMs));
        waited = static_cast<uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
        return taken;
    }
    const uint32_t start = clock_->TickCount();
    for (;;) {
        waited = clock_->TickCount() - start;
        if (threadTurn_.try_lock()) return true;
        if (waited >= timeoutMs) return false;
        clock_->Sleep(1);
    }
}

bool CUSBRemoteControlPort::LookupDevicePath(const std::string& printerName, std::string& devicePath) {
    // The queue's device URI names the machine (maker, model, serial). It is kept as the
    // device path: a bus address is given to another device once the machine is
    // unplugged, while the URI leads to the same machine wherever it is plugged in again.
    auto queue = halvik::FindPrinterQueue(printerName);
    if (!queue) return false;
    std::string why;
    const bool found = !halvik::UsbPrinterDevice::FindDevicePath(queue->port, {clock_, CallTimeLeft()}, &why).empty();
    SayWhy(printerName, why);
    if (!found) return false;
    devicePath = queue->port;
    return true;
}

int CUSBRemoteControlPort::OpenDevice(const std::string& printerName, const std::string& devicePath) {
    std::string why;
    const std::string busPath =
        devicePath.rfind("/dev/", 0) == 0
            ? devicePath
            : halvik::UsbPrinterDevice::FindDevicePath(devicePath, {clock_, CallTimeLeft()}, &why);
    // Transfers outside any exchange claim the interface each; their wait is a whole bound.
    device_ = busPath.empty() ? nullptr : halvik::UsbPrinterDevice::Open(busPath, {clock_, kLockTimeoutMs}, &why);
    SayWhy(printerName, why);
    lockPath_ = device_ ? busPath : std::string();
    return device_ ? kOpenHandle : kClosed;
}

bool CUSBRemoteControlPort::CloseDevice(int) {
    const bool wasOpen = device_ != nullptr;
    // Closing the device ends its claim; the node lock goes after it.
    device_.reset();
    machineHeld_ = false;
    deviceLock_.reset();
    lockPath_.clear();
    return wasOpen;
}

bool CUSBRemoteControlPort::QueryDeviceId(int, char* buffer, int length) {
    return device_ && length > 0 && device_->DeviceId(buffer, static_cast<size_t>(length));
}

int CUSBRemoteControlPort::VendorIn(int, uint8_t request, uint16_t value, uint16_t, void* buffer, uint16_t length) {
    if (!device_) return -1;
    if (length < 3) {
        // Requests shorter than three bytes are made for three, as the machines expect.
        uint8_t local[4] = {};
        if (device_->ControlIn(0xC1, request, value, 0, local, 3) < 0) return -1;
        std::memcpy(buffer, local, length);
        return length;
    }
    return device_->ControlIn(0xC1, request, value, 0, buffer, length);
}

bool CUSBRemoteControlPort::VendorOut(int, uint8_t request, uint16_t value, uint16_t, const void* payload, uint16_t length) {
    if (length > kMaxVendorPayload || !device_) return false;
    uint8_t data[4096];
    data[0] = request;
    data[1] = static_cast<uint8_t>(value >> 8);
    data[2] = static_cast<uint8_t>(value & 0xFF);
    data[3] = 0;
    if (length > 0) std::memcpy(data + 4, payload, length);
    return device_->ControlOut(0x41, request, value, 0, data, static_cast<uint16_t>(length + 4));
}

void CUSBRemoteControlPort::SetPrinterName(const std::string& name) {
    // Exchanges of other threads read the name: it changes between them, or not at all.
    uint32_t turnWait = 0;
    if (!TakeThreadTurn(kLockTimeoutMs, turnWait)) return;
    const AtScopeEnd endTurn([this] { threadTurn_.unlock(); });
    if (name != printerName_) RenameInTurn(name);
}

int CUSBRemoteControlPort::EnumeratePrinters(const std::string& modelName, bool openCheck) {
    printerNames_.clear();
    auto queues = halvik::EnumeratePrinterQueues();
    // No spooler, or a spooler without a single queue, cannot be enumerated.
    if (!queues || queues->empty()) return -1;
    for (const auto& queue : *queues) {
        if (modelName.empty()) {
            printerNames_.push_back(queue.name);
            continue;
        }
        if (!halvik::EqualsIgnoringCase(queue.driverName, modelName)) continue;
        if (openCheck) {
            std::string path;
            if (!LookupDevicePath(queue.name, path)) continue;
            const int handle = OpenDevice(queue.name, path);
            if (handle == kClosed) continue;
            CloseDevice(handle);
        }
        printerNames_.push_back(queue.name);
    }
    return static_cast<int>(printerNames_.size());
}

const char* CUSBRemoteControlPort::GetPrinterNameAt(int index) const {
    const auto i = static_cast<unsigned>(index);
    return i < printerNames_.size() ? printerNames_[i].c_str() : nullptr;
}
