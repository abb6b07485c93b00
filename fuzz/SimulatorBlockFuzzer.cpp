// The shared block of the simulator link as the device library's simulator port reads
// it: the input is the block (header, area offsets and area headers) a hostile or broken
// simulator left, then rewrites of the header that it makes before each acknowledge. The
// port's own bounds checks must keep every transfer inside the mapping.
#include "devapi/frame/USBRemotePortSimulator.h"
#include "devapi/include/SimulatorIpcBlock.h"
#include "fuzz/FuzzInput.h"
#include "platform/NamedEvent.h"
#include "platform/SharedMemory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace SimulatorLink;

constexpr size_t kMappingSize = 8192;
constexpr size_t kRewriteSize = 16;  // bytes of header rewritten per acknowledge

// A stand-in simulator: holds the mapping and events and acknowledges every request,
// rewriting the block's start from the input's tail first.
class Responder {
public:
    Responder() {
        fuzz::UseOwnSession();
        memory_ = halvik::SharedMemory::Create(MappingName(kPrinter), kMappingSize);
        for (int i = 0; i < kEventCount; ++i)
            events_[i] = halvik::NamedEvent::Open(kEventNames[i]);
        for (Event request : {kControlRequest, kBulkOutRequest, kBulkInRequest, kOutputFileRequest})
            threads_.emplace_back([this, request] { Serve(request); });
    }
    ~Responder() {
        stop_ = true;
        for (auto& t : threads_)
            t.join();
        halvik::SharedMemory::Remove(MappingName(kPrinter));
        for (const char* name : kEventNames)
            halvik::NamedEvent::Remove(name);
    }

    void Load(const uint8_t* data, size_t size) {
        std::lock_guard lock(mutex_);
        auto* block = static_cast<uint8_t*>(memory_->Data());
        std::memset(block, 0, kMappingSize);
        const size_t head = std::min(size, kMappingSize);
        std::memcpy(block, data, head);
        // Present, and never busy for long: the port would only wait out its limit.
        block[1] |= SimulatorIpcBlock::kPresent;
        block[0] &= static_cast<uint8_t>(~SimulatorIpcBlock::kBulkOutBusy);
        // The input's low bit picks the handshake: a simulator that echoes steps or one
        // that only sets the events (later rewrites may switch it).
        block[offsetof(SimulatorIpcBlock, stepEcho)] = (block[offsetof(SimulatorIpcBlock, stepEcho)] & 1)
                                                           ? SimulatorIpcBlock::kEchoesSteps
                                                           : 0;
        rewrites_.assign(data + head, data + size);
        next_ = 0;
    }

    static constexpr const char* kPrinter = "Halvik Fuzz";

private:
    void Serve(Event request) {
        while (!stop_) {
            if (events_[request]->Wait(20) != halvik::NamedEvent::WaitResult::Signalled)
                continue;
            events_[request]->Reset();
            {
                std::lock_guard lock(mutex_);
                auto* block = static_cast<SimulatorIpcBlock*>(memory_->Data());
                const uint32_t step = StepWord(block).load();
                if (next_ + kRewriteSize <= rewrites_.size()) {
                    std::memcpy(memory_->Data(), rewrites_.data() + next_, kRewriteSize);
                    next_ += kRewriteSize;
                }
                // The acknowledge names the step it took, as a simulator that echoes
                // steps does (the port reads it only when the block says so).
                AnsweredStepWord(block).store(step);
            }
            events_[request + 1]->Set();
        }
    }

    std::unique_ptr<halvik::SharedMemory> memory_;
    std::unique_ptr<halvik::NamedEvent> events_[kEventCount];
    std::vector<std::thread> threads_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<uint8_t> rewrites_;
    size_t next_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Responder responder;
    responder.Load(data, size);
    CUSBRemotePortSimulator port;
    // Opened as a controller opens it: with the link's lock, which every transfer holds.
    port.SetPrinterName(Responder::kPrinter);
    if (!port.Open())
        return 0;
    const int handle = port.DeviceHandle();
    std::vector<uint8_t> buffer(4096);
    char id[256];
    port.QueryDeviceId(handle, id, sizeof id);
    port.VendorIn(handle, 1, 1, 0, buffer.data(), 8);
    port.VendorIn(handle, 1, 3, 0, buffer.data(), static_cast<uint16_t>(buffer.size()));
    const uint8_t payload[300] = {1, 2, 3};
    port.VendorOut(handle, 1, 0x100, 0, payload, sizeof payload);
    port.BulkOut(payload, sizeof payload);
    port.BulkIn(buffer.data(), static_cast<int>(buffer.size()));
    port.Close();
    return 0;
}
