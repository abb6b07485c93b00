// A device simulator that does only what the port's contract asks of one: it fills the
// block's header, waits for the request events, resets each request it takes, acts on the
// header and areas, and sets the matching acknowledge. It never writes bytes 2 to 11 of the
// block (no step echo). Behind it sits a loopback machine:
//   - control OUT: keeps the payload (the bytes after the 4-byte header);
//   - control IN with value kEchoValue: answers the kept payload; with any other value v:
//     min(v, asked) bytes of Pattern(v); class IN (device ID): the 2-byte length, then kId;
//   - bulk out and printed files go into a queue that bulk in hands back.
//
//   simport_event_only_simulator <printer> [<milliseconds to take over each request>]
//
// Prints "serving" once the block is ready; ends on SIGTERM, removing its block.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devapi/include/SimulatorIpcBlock.h"
#include "platform/NamedEvent.h"
#include "platform/SharedMemory.h"
#include "tests/devapi/simport/EventOnlySimulator.h"

namespace {

using namespace SimulatorLink;
using namespace eventonly;

volatile sig_atomic_t g_stop = 0;

class Simulator {
public:
    Simulator(const std::string& printer, int delayMs) : printer_(printer), delayMs_(delayMs) {}

    bool Start() {
        const size_t size = kBulkInOffset + SimulatorIpcArea::kHeaderSize + kBulkCapacity;
        block_ = halvik::SharedMemory::Create(MappingName(printer_), size);
        if (!block_) return false;
        for (int i = 0; i < kEventCount; ++i) {
            events_[i] = halvik::NamedEvent::Open(kEventNames[i]);
            if (!events_[i]) {
                block_->RemoveName();
                return false;
            }
        }
        SimulatorIpcBlock* block = Block();
        PlaceAreas(block, {{kControlOffset, kControlPacket, kControlCapacity},
                           {kBulkOutOffset, kBulkPacket, kBulkCapacity},
                           {kBulkInOffset, kBulkPacket, kBulkCapacity}});
        block->presenceFlags = SimulatorIpcBlock::kPresent;
        return true;
    }

    void Run() {
        const Event requests[] = {kControlRequest, kBulkOutRequest, kBulkInRequest, kOutputFileRequest};
        while (!g_stop) {
            bool served = false;
            for (Event request : requests) {
                if (!events_[request]->IsSet()) continue;
                events_[request]->Reset();
                // A simulator that takes its time: whatever the port does meanwhile must
                // not count as this request's answer.
                if (delayMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_));
                Serve(request);
                events_[request + 1]->Set();
                served = true;
            }
            if (!served) events_[kControlRequest]->Wait(1);
        }
        block_->RemoveName();
    }

private:
    SimulatorIpcBlock* Block() const { return static_cast<SimulatorIpcBlock*>(block_->Data()); }
    SimulatorIpcArea* AreaAt(size_t offset) const {
        return reinterpret_cast<SimulatorIpcArea*>(static_cast<uint8_t*>(block_->Data()) + offset);
    }

    void Serve(Event request) {
        switch (request) {
        case kControlRequest: return OnControl();
        case kBulkOutRequest: {
            SimulatorIpcArea* area = AreaAt(kBulkOutOffset);
            const uint16_t n = std::min(SIMLINK_LOAD(area, length), kBulkCapacity);
            queue_.insert(queue_.end(), area->data, area->data + n);
            return;
        }
        case kBulkInRequest: {
            SimulatorIpcArea* area = AreaAt(kBulkInOffset);
            const size_t n = std::min<size_t>(kBulkCapacity, queue_.size());
            std::copy_n(queue_.begin(), n, area->data);
            queue_.erase(queue_.begin(), queue_.begin() + static_cast<long>(n));
            SIMLINK_STORE(area, length, n);
            return;
        }
        case kOutputFileRequest: {
            const char* path = Block()->outputFilePath;
            std::ifstream file(std::string(path, strnlen(path, kPathCapacity)), std::ios::binary);
            queue_.insert(queue_.end(), std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
            return;
        }
        default: return;
        }
    }

    void OnControl() {
        SimulatorIpcBlock* block = Block();
        SimulatorIpcArea* area = AreaAt(kControlOffset);
        if (block->setupPending) {
            type_ = block->requestType;
            length_ = SIMLINK_LOAD(block, length);
            data_.clear();
            sent_ = 0;
            if (type_ & 0x80) data_ = Reply(SIMLINK_LOAD(block, value));
            if (data_.size() > length_) data_.resize(length_);
            active_ = true;
            return;
        }
        if (!active_) return;
        if (type_ & 0x80) {
            if (area->stage == SimulatorIpcArea::kStageDeviceToHost) {
                const size_t piece = std::min<size_t>(kControlCapacity - kControlCapacity % kControlPacket, data_.size() - sent_);
                std::memcpy(area->data, data_.data() + sent_, piece);
                SIMLINK_STORE(area, length, piece);
                sent_ += piece;
            } else {
                active_ = false;  // status stage
            }
            return;
        }
        if (area->stage == SimulatorIpcArea::kStageHostToDevice) {
            const uint16_t piece = std::min(SIMLINK_LOAD(area, length), kControlCapacity);
            data_.insert(data_.end(), area->data, area->data + piece);
        } else {
            active_ = false;  // status stage: the payload follows the 4-byte header
            if (data_.size() >= 4) kept_.assign(data_.begin() + 4, data_.end());
        }
    }

    std::vector<uint8_t> Reply(uint16_t value) const {
        if (type_ == 0xA1) {
            std::vector<uint8_t> id {0, static_cast<uint8_t>(std::strlen(kId) + 2)};
            id.insert(id.end(), kId, kId + std::strlen(kId));
            return id;
        }
        if (value == kEchoValue) return kept_;
        return Pattern(value, static_cast<uint8_t>(value));
    }

    const std::string printer_;
    const int delayMs_;
    std::unique_ptr<halvik::SharedMemory> block_;
    std::unique_ptr<halvik::NamedEvent> events_[kEventCount];
    bool active_ = false;
    uint8_t type_ = 0;
    uint16_t length_ = 0;
    std::vector<uint8_t> data_;
    size_t sent_ = 0;
    std::vector<uint8_t> kept_;
    std::deque<uint8_t> queue_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    signal(SIGTERM, [](int) { g_stop = 1; });
    Simulator simulator(argv[1], argc > 2 ? std::atoi(argv[2]) : 0);
    if (!simulator.Start()) {
        std::printf("cannot start\n");
        return 1;
    }
    std::printf("serving\n");
    std::fflush(stdout);
    simulator.Run();
    return 0;
}
