#include "devsim/program/LinkHost.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "devapi/include/DeviceFile.h"
#include "platform/NamedEvent.h"
#include "platform/OutsideFile.h"
#include "platform/SharedMemory.h"

namespace devsim {

using halvik::NamedEvent;
using namespace SimulatorLink;

namespace {

// The nine events carry no printer name, so every simulator sees every request; the
// host that served the last setup record answers the steps that follow it. This word,
// shared by all simulators of a session, names that host.
constexpr const char* kOwnerName = "USB Simulator Owner";

// How often a waiting thread looks up from its event to notice Stop.
constexpr uint32_t kStopPollMs = 50;

uint64_t NewHostId() {
    static std::atomic<uint32_t> counter {0};
    return (static_cast<uint64_t>(getpid()) << 32) | ++counter;
}

std::atomic_ref<uint64_t> OwnerWord(halvik::SharedMemory& owner) {
    return std::atomic_ref<uint64_t>(*static_cast<uint64_t*>(owner.Data()));
}

}  // namespace

struct LinkHost::ControlTransfer {
    bool active = false;
    UsbSetup setup {};
    std::vector<uint8_t> data;  // IN: the function's answer; OUT: what has arrived
    size_t sent = 0;            // IN: bytes handed over so far
    std::vector<uint16_t> pieces;

    bool In() const { return (setup.requestType & 0x80) != 0; }
};

LinkHost::LinkHost(std::string printerName, UsbFunction& function, PrintHandler onPrint, LinkLayout layout)
    : printerName_(std::move(printerName)),
      function_(function),
      onPrint_(std::move(onPrint)),
      layout_(layout),
      id_(NewHostId()),
      transfer_(std::make_unique<ControlTransfer>()) {}

LinkHost::~LinkHost() { Stop(); }

bool LinkHost::Start(std::string* error) {
    // A start that fails leaves nothing behind: its block's name goes, and the owner word
    // and events go with their last user.
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        if (block_) block_->RemoveName();
        block_.reset();
        events_.clear();
        owner_.reset();
        return false;
    };
    if (block_) return true;

    const size_t controlOffset = SimulatorIpcBlock::kHeaderSize + layout_.pathCapacity;
    const size_t bulkOutOffset = controlOffset + SimulatorIpcArea::kHeaderSize + layout_.controlCapacity;
    const size_t bulkInOffset = bulkOutOffset + SimulatorIpcArea::kHeaderSize + layout_.bulkOutCapacity;
    const size_t size = bulkInOffset + SimulatorIpcArea::kHeaderSize + layout_.bulkInCapacity;
    if (bulkInOffset > 0xFFFF) return fail("the areas do not fit the block's 16-bit offsets");

    std::string why;
    block_ = halvik::SharedMemory::Create(MappingName(printerName_), size, &why);
    if (!block_) return fail("another simulator serves \"" + printerName_ + "\", or the shared block cannot be made: " + why);
    owner_ = halvik::SharedMemory::OpenOrCreate(kOwnerName, sizeof(uint64_t), "mapping", &why);
    if (!owner_) return fail("the shared owner word cannot be made: " + why);
    for (int i = 0; i < kEventCount; ++i) {
        events_.push_back(NamedEvent::Open(kEventNames[i], &why));
        if (!events_.back()) return fail(std::string("cannot open the event \"") + kEventNames[i] + "\": " + why);
    }
    // Requests left by a simulator that died are no one's any more.
    for (int i = 0; i < kEventCount; i += 2) events_[i]->Reset();

    SimulatorIpcBlock* block = Block();
    areaOffsets_[kControlArea] = static_cast<uint16_t>(controlOffset);
    areaOffsets_[kBulkOutArea] = static_cast<uint16_t>(bulkOutOffset);
    areaOffsets_[kBulkInArea] = static_cast<uint16_t>(bulkInOffset);
    PlaceAreas(block, {{areaOffsets_[kControlArea], layout_.controlPacketSize, layout_.controlCapacity},
                       {areaOffsets_[kBulkOutArea], layout_.bulkOutPacketSize, layout_.bulkOutCapacity},
                       {areaOffsets_[kBulkInArea], layout_.bulkInPacketSize, layout_.bulkInCapacity}});
    // Every acknowledge names the step it answers (Acknowledge), so the port can refuse
    // a late one; said before the presence bit, so no port talks to us without it.
    block->stepEcho = SimulatorIpcBlock::kEchoesSteps;
    UpdatePresence();

    stop_ = false;
    threads_.emplace_back(&LinkHost::Serve, this, kControlRequest, &LinkHost::OnControl);
    threads_.emplace_back(&LinkHost::Serve, this, kBulkOutRequest, &LinkHost::OnBulkOut);
    threads_.emplace_back(&LinkHost::Serve, this, kBulkInRequest, &LinkHost::OnBulkIn);
    threads_.emplace_back(&LinkHost::Serve, this, kOutputFileRequest, &LinkHost::OnOutputFile);
    threads_.emplace_back(&LinkHost::Serve, this, kDisconnect, &LinkHost::OnDisconnect);
    return true;
}

void LinkHost::Stop() {
    if (!block_) return;
    stop_ = true;
    for (auto& thread : threads_) thread.join();
    threads_.clear();
    Block()->presenceFlags &= static_cast<uint8_t>(~SimulatorIpcBlock::kPresent);
    if (IsOwner()) OwnerWord(*owner_).store(0);
    block_->RemoveName();
    block_.reset();
    owner_.reset();
    events_.clear();
}

LinkCounters LinkHost::Counters() const {
    std::lock_guard<std::mutex> lock(countersMutex_);
    return counters_;
}

SimulatorIpcBlock* LinkHost::Block() const { return static_cast<SimulatorIpcBlock*>(block_->Data()); }

SimulatorIpcArea* LinkHost::Area(AreaKind kind) const {
    const uint16_t fields[kAreaCount] = {SIMLINK_LOAD(Block(), controlAreaOffset), SIMLINK_LOAD(Block(), bulkOutAreaOffset),
                                         SIMLINK_LOAD(Block(), bulkInAreaOffset)};
    // Only the place this host made is used: an offset rewritten to point elsewhere (past
    // the mapping, into the header or another area) is refused, never followed.
    if (fields[kind] != areaOffsets_[kind]) return nullptr;
    return reinterpret_cast<SimulatorIpcArea*>(static_cast<uint8_t*>(block_->Data()) + areaOffsets_[kind]);
}

bool LinkHost::IsOwner() const {
    // Before any setup of the session, the one simulator there is may answer.
    const uint64_t owner = OwnerWord(*owner_).load();
    return owner == id_ || owner == 0;
}

void LinkHost::UpdatePresence() {
    SimulatorIpcBlock* block = Block();
    if (function_.Present())
        block->presenceFlags |= SimulatorIpcBlock::kPresent;
    else
        block->presenceFlags &= static_cast<uint8_t>(~SimulatorIpcBlock::kPresent);
}

void LinkHost::Serve(Event request, Handler handler) {
    NamedEvent& event = *events_[request];
    int idle = 0;
    while (!stop_) {
        if (event.Wait(kStopPollMs) != NamedEvent::WaitResult::Signalled && !stop_) {
            // An emulated unplug shows in the block even while no one asks.
            std::lock_guard<std::mutex> lock(functionMutex_);
            UpdatePresence();
            continue;
        }
        if (stop_) break;
        bool mine;
        {
            std::lock_guard<std::mutex> lock(functionMutex_);
            // The step is read before anything else of the request, so the acknowledge
            // names the step whose fields were acted on.
            takenStep_ = StepWord(Block()).load();
            UpdatePresence();
            // The events are every simulated printer's: a port that numbers its steps has
            // asked this host only when its block holds a step not yet taken. Without that,
            // a request of another printer, woken for while this host's port is still
            // filling the block, would be acted on from half-written fields.
            const bool stale = request != kDisconnect && takenStep_ != 0 && takenStep_ == servedStep_;
            mine = !stale && (this->*handler)();
        }
        if (mine) {
            idle = 0;
            continue;
        }
        // Another simulator's request: let its host take it off the event. Back off so a
        // request that no one takes does not keep this thread spinning.
        idle = std::min(idle + 1, 50);
        std::this_thread::sleep_for(std::chrono::microseconds(100 * idle));
    }
}

void LinkHost::TakeRequest(Event request) {
    servedStep_ = takenStep_;
    events_[request]->Reset();
    // The port gave up on the taken step and has asked again meanwhile: that request
    // stays raised, to be served on its own.
    SimulatorIpcBlock* block = Block();
    if (StepWord(block).load() != takenStep_ && block->stepRequest == request) events_[request]->Set();
}

void LinkHost::Acknowledge(Event request) {
    // The request goes first, so the port never sees its next request already taken; the
    // step's number goes before the acknowledge, so the port can match the two.
    TakeRequest(request);
    AnsweredStepWord(Block()).store(takenStep_);
    events_[request + 1]->Set();
}

bool LinkHost::Stall(Event request) {
    TakeRequest(request);
    return true;
}

bool LinkHost::Answer(Event request, uint64_t LinkCounters::*counter) {
    {
        std::lock_guard<std::mutex> lock(countersMutex_);
        ++(counters_.*counter);
    }
    Acknowledge(request);
    return true;
}

bool LinkHost::OnControl() {
    SimulatorIpcBlock* block = Block();
    SimulatorIpcArea* area = Area(kControlArea);
    ControlTransfer& t = *transfer_;
    if (!area) {
        if (!block->setupPending && !IsOwner()) return false;
        OwnerWord(*owner_).store(id_);
        t.active = false;
        return Stall(kControlRequest);
    }

    if (block->setupPending) {
        OwnerWord(*owner_).store(id_);
        t = ControlTransfer {};
        t.setup = UsbSetup {block->requestType, block->request, SIMLINK_LOAD(block, value), SIMLINK_LOAD(block, index),
                            SIMLINK_LOAD(block, length)};
        if (t.In()) {
            t.data.resize(t.setup.length);
            const int n = function_.ControlIn(t.setup, t.data.data());
            if (n < 0) return Stall(kControlRequest);
            t.data.resize(static_cast<size_t>(std::min<int>(n, t.setup.length)));
        }
        t.active = true;
        return Answer(kControlRequest, &LinkCounters::controlSteps);
    }
    if (!t.active || !IsOwner()) return false;

    const uint16_t capacity = layout_.controlCapacity;
    if (t.In()) {
        if (area->stage == SimulatorIpcArea::kStageDeviceToHost) {
            // Full pieces are whole packets, so only the last one can be short.
            const uint16_t packet = std::max<uint16_t>(layout_.controlPacketSize, 1);
            const size_t most = capacity >= packet ? capacity - capacity % packet : capacity;
            const size_t piece = std::min(most, t.data.size() - t.sent);
            std::memcpy(area->data, t.data.data() + t.sent, piece);
            SIMLINK_STORE(area, length, piece);
            t.sent += piece;
        } else {
            t.active = false;
            std::lock_guard<std::mutex> lock(countersMutex_);
            ++counters_.controlTransfers;
        }
        return Answer(kControlRequest, &LinkCounters::controlSteps);
    }

    if (area->stage == SimulatorIpcArea::kStageHostToDevice) {
        const uint16_t piece = std::min(SIMLINK_LOAD(area, length), capacity);
        // More data than the setup announced ends the transfer.
        if (t.data.size() + piece > t.setup.length) {
            t.active = false;
            return Stall(kControlRequest);
        }
        t.data.insert(t.data.end(), area->data, area->data + piece);
        t.pieces.push_back(piece);
        return Answer(kControlRequest, &LinkCounters::controlSteps);
    }
    // Status stage: the function takes the whole data stage, header included.
    t.active = false;
    const bool complete = t.data.size() == t.setup.length;
    if (!complete || !function_.ControlOut(t.setup, t.data.data())) return Stall(kControlRequest);
    {
        std::lock_guard<std::mutex> lock(countersMutex_);
        ++counters_.controlTransfers;
        counters_.lastOutPieces = t.pieces;
    }
    return Answer(kControlRequest, &LinkCounters::controlSteps);
}

bool LinkHost::OnBulkOut() {
    SimulatorIpcArea* area = Area(kBulkOutArea);
    if (!area) return IsOwner() && Stall(kBulkOutRequest);
    if (area->stage != 1 || !IsOwner()) return false;
    area->stage = 0;
    const uint16_t n = std::min(SIMLINK_LOAD(area, length), layout_.bulkOutCapacity);
    if (!function_.BulkOut(area->data, n)) return Stall(kBulkOutRequest);
    return Answer(kBulkOutRequest, &LinkCounters::bulkOutSteps);
}

bool LinkHost::OnBulkIn() {
    if (!IsOwner()) return false;
    SimulatorIpcArea* area = Area(kBulkInArea);
    if (!area) return Stall(kBulkInRequest);
    // The port leaves the length it asks for in the area; a piece beyond it would be cut.
    const size_t asked = std::min(SIMLINK_LOAD(area, length), layout_.bulkInCapacity);
    const int n = function_.BulkIn(area->data, asked);
    if (n < 0) return Stall(kBulkInRequest);
    SIMLINK_STORE(area, length, std::min<size_t>(static_cast<size_t>(n), asked));
    area->stage = 1;
    return Answer(kBulkInRequest, &LinkCounters::bulkInSteps);
}

bool LinkHost::OnOutputFile() {
    SimulatorIpcBlock* block = Block();
    const size_t capacity = layout_.pathCapacity;
    if (capacity == 0 || block->outputFilePath[0] == '\0') return false;
    const std::string path(block->outputFilePath, strnlen(block->outputFilePath, capacity));
    block->outputFilePath[0] = '\0';
    // The port may remove the file once acknowledged, so it is read whole first: opened
    // once without waiting and read only as a regular file within the print limit. The
    // name may stand for something else by now than what the port checked; a FIFO, a
    // device or a huge file is refused rather than waited on or read for ever.
    std::vector<uint8_t> bytes;
    if (!halvik::ReadOutsideFile(path, kMaxPrintFileBytes, bytes)) return Stall(kOutputFileRequest);
    if (onPrint_ && !onPrint_(path, std::move(bytes))) return Stall(kOutputFileRequest);
    return Answer(kOutputFileRequest, &LinkCounters::printJobs);
}

bool LinkHost::OnDisconnect() {
    // Any simulator may take it: the port only reports that it has let go of a link.
    events_[kDisconnect]->Reset();
    std::lock_guard<std::mutex> lock(countersMutex_);
    ++counters_.disconnects;
    return true;
}

}  // namespace devsim
