#pragma once
// The simulator's side of the shared-block link: owns the mapping "IPC Memory for
// <printer>", answers the port's requests on the named events and drives a UsbFunction
// with them. Test and demonstration peer, not part of the shipped system.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devapi/include/SimulatorIpcBlock.h"
#include "devsim/emulator/UsbFunction.h"

namespace halvik {
class NamedEvent;
class SharedMemory;
}

namespace devsim {

// Where the areas lie and how big they are; tests choose small ones to force pieces.
struct LinkLayout {
    uint16_t controlPacketSize = 64;
    uint16_t controlCapacity = 4096;
    uint16_t bulkOutPacketSize = 512;
    uint16_t bulkOutCapacity = 4096;
    uint16_t bulkInPacketSize = 512;
    uint16_t bulkInCapacity = 4096;
    uint16_t pathCapacity = 4096;
};

// What the host has seen, for tests and the program's log.
struct LinkCounters {
    uint64_t controlTransfers = 0;
    uint64_t controlSteps = 0;  // every acknowledged control step, setup and status included
    uint64_t bulkOutSteps = 0;
    uint64_t bulkInSteps = 0;
    uint64_t printJobs = 0;
    uint64_t disconnects = 0;
    std::vector<uint16_t> lastOutPieces;  // data lengths of the last control OUT transfer
};

class LinkHost {
public:
    // Receives the bytes of a file the port asked to print, and the path it named.
    using PrintHandler = std::function<bool(const std::string& path, std::vector<uint8_t> bytes)>;

    LinkHost(std::string printerName, UsbFunction& function, PrintHandler onPrint = {}, LinkLayout layout = {});
    ~LinkHost();
    LinkHost(const LinkHost&) = delete;
    LinkHost& operator=(const LinkHost&) = delete;

    // Creates the mapping (replacing a dead simulator's leftover), opens the events,
    // fills the header with the presence bit and starts answering. False with a reason
    // when another living simulator serves the same printer or an object cannot be made.
    bool Start(std::string* error = nullptr);
    // Clears the presence bit, stops answering and removes the mapping. The events stay
    // while anyone has them open: a library keeps using them with the next simulator.
    void Stop();

    LinkCounters Counters() const;
    const std::string& PrinterName() const { return printerName_; }

private:
    struct ControlTransfer;
    using Handler = bool (LinkHost::*)();  // true when the request was this host's

    enum AreaKind { kControlArea, kBulkOutArea, kBulkInArea, kAreaCount };

    SimulatorIpcBlock* Block() const;
    // The area as this host placed it, or null when the block's offset field no longer
    // names that place (anything may write the block).
    SimulatorIpcArea* Area(AreaKind kind) const;
    void Serve(SimulatorLink::Event request, Handler handler);
    // Takes the request off its event, leaving a newer request of the port raised.
    void TakeRequest(SimulatorLink::Event request);
    // Acknowledges the taken step by its number.
    void Acknowledge(SimulatorLink::Event request);
    // Takes a request off the event without acknowledging it: the port sees a stall as
    // a missing acknowledge. True: the request was this host's.
    bool Stall(SimulatorLink::Event request);
    // Counts the step and acknowledges it.
    bool Answer(SimulatorLink::Event request, uint64_t LinkCounters::*counter);
    bool IsOwner() const;
    void UpdatePresence();

    bool OnControl();
    bool OnBulkOut();
    bool OnBulkIn();
    bool OnOutputFile();
    bool OnDisconnect();

    const std::string printerName_;
    UsbFunction& function_;
    const PrintHandler onPrint_;
    const LinkLayout layout_;
    const uint64_t id_;

    std::unique_ptr<halvik::SharedMemory> block_;
    uint16_t areaOffsets_[kAreaCount] = {};
    std::unique_ptr<halvik::SharedMemory> owner_;  // which host served the last setup
    std::vector<std::unique_ptr<halvik::NamedEvent>> events_;
    std::unique_ptr<ControlTransfer> transfer_;
    std::vector<std::thread> threads_;
    std::atomic<bool> stop_ {false};
    std::mutex functionMutex_;  // the function is driven by one request at a time
    uint32_t takenStep_ = 0;    // the port's step number when the request being served was taken
    uint32_t servedStep_ = 0;   // the last step answered or refused: its block holds nothing new
    mutable std::mutex countersMutex_;
    LinkCounters counters_;
};

}  // namespace devsim
