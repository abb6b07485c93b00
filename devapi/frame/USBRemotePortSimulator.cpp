#include "devapi/frame/USBRemotePortSimulator.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>
#include <unistd.h>

#include "devapi/frame/RemoteController.h"
#include "platform/ErrorReport.h"
#include "platform/NamedEvent.h"
#include "platform/OutsideFile.h"
#include "platform/SharedMemory.h"

namespace {

using halvik::NamedEvent;
using namespace SimulatorLink;

// Bounds a bulk-out step that keeps finding the simulator busy: a simulator that died
// with its busy bit set must not hold the caller for ever.
constexpr auto kBusyLimit = std::chrono::milliseconds(kAcknowledgeTimeoutMs);

}  // namespace

CUSBRemotePortSimulator::CUSBRemotePortSimulator() {
    // Steps of different ports and processes must not share numbers: an acknowledge is
    // matched to its request by number.
    std::random_device random;
    step_ = random();
    for (int i = 0; i < kEventCount; ++i) {
        std::string why;
        events_[i] = NamedEvent::Open(kEventNames[i], &why);
        if (!events_[i]) halvik::ReportError("RemoteController: the simulator link cannot be used: " + why);
    }
}

CUSBRemotePortSimulator::~CUSBRemotePortSimulator() {
    // At unload the link is let go without the disconnect signal.
    ReleaseLink(false);
    handle_ = kClosed;
    for (auto& event : events_) event.reset();
}

std::string CUSBRemotePortSimulator::MutexName() const { return kLockName; }

bool CUSBRemotePortSimulator::Handshake(Event request) {
    NamedEvent* req = events_[request].get();
    NamedEvent* ack = events_[request + 1].get();
    if (!req || !ack || !link_) return false;
    auto* block = static_cast<SimulatorIpcBlock*>(link_->Data());
    // An acknowledge raised before this request (a late one of a step that timed out)
    // is cleared first, so only one that comes after the request can answer it.
    ack->Reset();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAcknowledgeTimeoutMs);
    const auto waitForAcknowledge = [&] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return left.count() > 0 && ack->Wait(static_cast<uint32_t>(left.count())) == NamedEvent::WaitResult::Signalled;
    };
    if (block->stepEcho != SimulatorIpcBlock::kEchoesSteps) {
        // A simulator that only sets the events: its acknowledge is taken as it comes.
        req->Set();
        const bool acknowledged = waitForAcknowledge();
        ack->Reset();
        return acknowledged;
    }
    // Each step has its own number, so a late acknowledge of a step that already timed
    // out, arriving while this one waits, is told apart from this one's and answers
    // nothing.
    if (++step_ == 0) ++step_;
    const uint32_t step = step_;
    block->stepRequest = static_cast<uint8_t>(request);
    StepWord(block).store(step);
    req->Set();
    while (waitForAcknowledge()) {
        // Reset before looking: the simulator writes the number before it acknowledges,
        // so an acknowledge of this step that comes in between is seen here.
        ack->Reset();
        if (AnsweredStepWord(block).load() == step) return true;
    }
    ack->Reset();
    return AnsweredStepWord(block).load() == step;
}

CUSBRemotePortSimulator::Area CUSBRemotePortSimulator::AreaAt(uint16_t offset) const {
    // The simulator places the areas; one placed past the mapping is unusable, and a
    // capacity running past it is cut to what is there.
    Area area;
    const size_t size = link_->Size();
    if (offset < SimulatorIpcBlock::kHeaderSize || offset + SimulatorIpcArea::kHeaderSize > size) return area;
    area.header = reinterpret_cast<SimulatorIpcArea*>(static_cast<uint8_t*>(link_->Data()) + offset);
    area.capacity = static_cast<uint16_t>(
        std::min<size_t>(SIMLINK_LOAD(area.header, capacity), size - offset - SimulatorIpcArea::kHeaderSize));
    return area;
}

size_t CUSBRemotePortSimulator::PathCapacity() const {
    const auto* block = static_cast<const SimulatorIpcBlock*>(link_->Data());
    const size_t end = std::min<size_t>({SIMLINK_LOAD(block, controlAreaOffset), SIMLINK_LOAD(block, bulkOutAreaOffset),
                                         SIMLINK_LOAD(block, bulkInAreaOffset), link_->Size()});
    return end > SimulatorIpcBlock::kHeaderSize ? end - SimulatorIpcBlock::kHeaderSize : 0;
}

SimulatorIpcBlock* CUSBRemotePortSimulator::BeginTransfer() {
    if (!link_) return nullptr;
    auto* block = static_cast<SimulatorIpcBlock*>(link_->Data());
    if (SIMLINK_LOAD(block, clientWindow) == 0 && clientWindow_ != 0) SIMLINK_STORE(block, clientWindow, clientWindow_);
    return (block->presenceFlags & SimulatorIpcBlock::kPresent) ? block : nullptr;
}

bool CUSBRemotePortSimulator::SetupStep(SimulatorIpcBlock* block, uint8_t requestType, uint8_t request, uint16_t value,
                                        uint16_t length) {
    block->setupPending = 1;
    block->requestType = requestType;
    block->request = request;
    SIMLINK_STORE(block, value, value);
    SIMLINK_STORE(block, index, 0);
    SIMLINK_STORE(block, length, length);
    const bool acknowledged = Handshake(kControlRequest);
    block->setupPending = 0;
    return acknowledged;
}

int CUSBRemotePortSimulator::ControlIn(uint8_t requestType, uint8_t request, uint16_t value, void* buffer, uint16_t length) {
    // Every simulated printer's steps go through the same events: each transfer holds the
    // link's lock, whether or not its caller does (nested under the caller's, it is free).
    PortLock link(this, kLockTimeoutMs);
    if (!link) return -1;
    SimulatorIpcBlock* block = BeginTransfer();
    if (!block) return -1;
    const Area area = AreaAt(SIMLINK_LOAD(block, controlAreaOffset));
    // Read once: the simulator may rewrite the block at any step, and a packet size that
    // became 0 would divide by zero below.
    const uint16_t packetSize = area ? SIMLINK_LOAD(area.header, packetSize) : 0;
    if (packetSize == 0) return -1;
    if (!SetupStep(block, requestType, request, value, length)) return -1;
    area.header->stage = SimulatorIpcArea::kStageDeviceToHost;
    auto* out = static_cast<uint8_t*>(buffer);
    int copied = 0;
    for (;;) {
        if (!Handshake(kControlRequest)) return -1;
        const uint16_t piece = std::min(SIMLINK_LOAD(area.header, length), area.capacity);
        const int take = std::min<int>(piece, length - copied);
        std::memcpy(out + copied, area.header->data, static_cast<size_t>(take));
        copied += take;
        if (piece == 0 || piece % packetSize != 0 || copied >= length) break;
    }
    // Status stage.
    area.header->stage = SimulatorIpcArea::kStageHostToDevice;
    SIMLINK_STORE(area.header, length, 0);
    if (!Handshake(kControlRequest)) return -1;
    return copied;
}

bool CUSBRemotePortSimulator::ControlOut(uint8_t requestType, uint8_t request, uint16_t value, const void* payload,
                                         uint16_t length) {
    if (length > 0xFFFF - 4) return false;  // the data stage's length must fit wLength
    PortLock link(this, kLockTimeoutMs);
    if (!link) return false;
    SimulatorIpcBlock* block = BeginTransfer();
    if (!block) return false;
    const Area area = AreaAt(SIMLINK_LOAD(block, controlAreaOffset));
    // Every piece must carry payload, or the transfer would never end.
    if (!area || area.capacity <= 4) return false;
    if (!SetupStep(block, requestType, request, value, static_cast<uint16_t>(length + 4))) return false;

    const auto* in = static_cast<const uint8_t*>(payload);
    area.header->stage = SimulatorIpcArea::kStageHostToDevice;
    const uint8_t header[4] = {request, static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value & 0xFF), 0};
    std::memcpy(area.header->data, header, sizeof header);
    size_t sent = std::min<size_t>(length, area.capacity - 4u);
    if (sent > 0) std::memcpy(area.header->data + 4, in, sent);
    SIMLINK_STORE(area.header, length, sent + 4);
    if (!Handshake(kControlRequest)) return false;
    while (sent < length) {
        const size_t piece = std::min<size_t>(area.capacity, length - sent);
        std::memcpy(area.header->data, in + sent, piece);
        SIMLINK_STORE(area.header, length, piece);
        if (!Handshake(kControlRequest)) return false;
        sent += piece;
    }
    // Status stage.
    area.header->stage = SimulatorIpcArea::kStageDeviceToHost;
    SIMLINK_STORE(area.header, length, 0);
    return Handshake(kControlRequest);
}

bool CUSBRemotePortSimulator::LookupDevicePath(const std::string&, std::string& devicePath) {
    // No path: every Open opens the link anew.
    devicePath.clear();
    return true;
}

int CUSBRemotePortSimulator::OpenDevice(const std::string& printerName, const std::string&) {
    ReleaseLink(false);
    link_ = halvik::SharedMemory::Open(MappingName(printerName));
    if (!link_) return kClosed;
    if (link_->Size() < SimulatorIpcBlock::kHeaderSize) {
        link_.reset();
        return kClosed;
    }
    auto* block = static_cast<SimulatorIpcBlock*>(link_->Data());
    SIMLINK_STORE(block, clientWindow, 0);
    SIMLINK_STORE(block, notifyWindow, notifyWindow_);
    if (!(block->presenceFlags & SimulatorIpcBlock::kPresent)) {
        ReleaseLink(true);
        return kClosed;
    }
    NotifyDeviceChange();
    return link_->Handle();
}

bool CUSBRemotePortSimulator::CloseDevice(int) {
    ReleaseLink(true);
    return true;
}

void CUSBRemotePortSimulator::ReleaseLink(bool signalDisconnect) {
    if (!link_) return;
    const auto* block = static_cast<const SimulatorIpcBlock*>(link_->Data());
    if (signalDisconnect && (block->presenceFlags & SimulatorIpcBlock::kPresent)) {
        if (events_[kDisconnect]) events_[kDisconnect]->Set();
        NotifyDeviceChange();
    }
    link_.reset();
}

void CUSBRemotePortSimulator::NotifyDeviceChange() {
    if (onDeviceChange_) onDeviceChange_(notifyWindow_, kDeviceNodesChanged, 0);
}

bool CUSBRemotePortSimulator::QueryDeviceId(int, char* buffer, int length) {
    if (!buffer || length <= 0) return false;
    uint8_t reply[kDeviceIdReplyLength];
    int got = ControlIn(kRequestClassIn, 0, 0, reply, sizeof reply);
    if (got < 0) return false;
    got = std::min(got, kDeviceIdReplyLength - 1);
    // The reply starts with the ID's 2-byte length; the text is what follows, ended here.
    const int text = std::min(std::max(got - 2, 0), length - 1);
    if (text > 0) std::memcpy(buffer, reply + 2, static_cast<size_t>(text));
    buffer[text] = '\0';
    return true;
}

int CUSBRemotePortSimulator::VendorIn(int, uint8_t request, uint16_t value, uint16_t, void* buffer, uint16_t length) {
    return ControlIn(kRequestVendorIn, request, value, buffer, length);
}

bool CUSBRemotePortSimulator::VendorOut(int, uint8_t request, uint16_t value, uint16_t, const void* payload, uint16_t length) {
    return ControlOut(kRequestVendorOut, request, value, payload, length);
}

int CUSBRemotePortSimulator::BulkOutStep(const uint8_t* data, int length) {
    SimulatorIpcBlock* block = BeginTransfer();
    if (!block) return -1;
    if (block->busyFlags & SimulatorIpcBlock::kBulkOutBusy) return 0;
    const Area area = AreaAt(SIMLINK_LOAD(block, bulkOutAreaOffset));
    if (!area || area.capacity == 0) return -1;
    const int n = std::min<int>(area.capacity, length);
    area.header->stage = 1;
    SIMLINK_STORE(area.header, length, n);
    std::memcpy(area.header->data, data, static_cast<size_t>(n));
    return Handshake(kBulkOutRequest) ? n : -1;
}

bool CUSBRemotePortSimulator::BulkOut(const void* data, int length) {
    if (length < 0) return false;
    PortLock link(this, kLockTimeoutMs);
    if (!link) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    int offered = 0;
    auto busySince = std::chrono::steady_clock::now();
    while (offered < length) {
        const int n = BulkOutStep(bytes + offered, length - offered);
        if (n < 0) return false;
        if (n == 0) {
            if (std::chrono::steady_clock::now() - busySince > kBusyLimit) return false;
            std::this_thread::yield();
            continue;
        }
        offered += n;
        busySince = std::chrono::steady_clock::now();
    }
    return true;
}

int CUSBRemotePortSimulator::BulkIn(void* buffer, int length) {
    if (length < 0) return -1;
    PortLock link(this, kLockTimeoutMs);
    if (!link) return -1;
    SimulatorIpcBlock* block = BeginTransfer();
    if (!block) return -1;
    const Area area = AreaAt(SIMLINK_LOAD(block, bulkInAreaOffset));
    if (!area) return -1;
    // The asked length goes along, so a simulator can keep each piece within it and no
    // byte is dropped by the cut below.
    SIMLINK_STORE(area.header, length, std::min<int>(length, area.capacity));
    if (!Handshake(kBulkInRequest)) return -1;
    const int n = std::min<int>({SIMLINK_LOAD(area.header, length), area.capacity, length});
    std::memcpy(buffer, area.header->data, static_cast<size_t>(n));
    area.header->stage = 0;
    return n;
}

bool CUSBRemotePortSimulator::PrintFile(const std::string& path) {
    PortLock link(this, kLockTimeoutMs);
    if (!link) return false;
    SimulatorIpcBlock* block = BeginTransfer();
    if (!block || path.size() + 1 > PathCapacity()) return false;
    std::memcpy(block->outputFilePath, path.c_str(), path.size() + 1);
    return Handshake(kOutputFileRequest);
}

bool CUSBRemotePortSimulator::PrintStream(const DeviceFile& file, const char*) {
    if (!file.IsMemory()) {
        // Only a regular file of a sane size is named to the simulator: a FIFO, a device or
        // a huge file is refused here, before the link is touched. The simulator reads the
        // name with the same care, since the file may change once it left our check.
        if (!halvik::OutsideFile::OpenOrBorrow(file.Descriptor(), file.Path(), kMaxPrintFileBytes)) return false;
        // The simulator runs in its own folder: hand it a path that does not depend on ours.
        std::error_code error;
        const auto path = std::filesystem::absolute(file.Path(), error);
        return !error && PrintFile(path.string());
    }
    // A file in memory has no path to hand over: it goes through a private temporary
    // file, which the simulator has read by the time it acknowledges.
    std::error_code error;
    std::string pattern = (std::filesystem::temp_directory_path(error) / "halvik-print-XXXXXX").string();
    if (error) return false;
    const int fd = mkstemp(pattern.data());
    if (fd < 0) return false;
    const auto& bytes = file.Bytes();
    bool written = true;
    for (size_t offset = 0; written && offset < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + offset, bytes.size() - offset);
        written = n > 0;
        if (written) offset += static_cast<size_t>(n);
    }
    written = close(fd) == 0 && written;
    const bool printed = written && PrintFile(pattern);
    unlink(pattern.c_str());
    return printed;
}
