#pragma once
// Every device library loaded, used and unloaded round after round by a client of its own
// (devapi_library_rounds, a child process that links neither the spooler client nor
// libusb), behind a private spooler with one queue per library, each library's machine
// plugged in under umockdev or not (the process runs under umockdev-wrapper).
#include <memory>
#include <string>
#include <vector>

#include "devsim/emulator/MachineEmulator.h"
#include "devsim/spooler/PrivateCupsd.h"
#include "devsim/usbfs/UmockdevPrinter.h"

struct RoundsLibrary {
    const char* name;
    const char* product;
};

inline constexpr RoundsLibrary kRoundsLibraries[] = {
    {"VSP30TProductionAPI", "VSP-30T"}, {"VSP30TCTR", "VSP-30T"}, {"KTR6HCTR", "KTR-6H"},
    {"KTR72CCTR", "KTR-72C"},           {"ZPM17CTR", "ZPM-17"},   {"NMR25CTR", "NMR-25"},
    {"LQB40ProductionAPI", "LQB-40"},   {"KTR6CTR", "KTR-6"},
};

// One library's rounds as the client reports them; growth is from after the first round
// to after the last.
struct RoundsFigures {
    std::string library;
    int loaded = -1, connected = -1, statusRead = -1;
    int descriptors = 0, threadKeys = 0, threads = 0;
    long rssKb = 0;
    // The client's threads before its first round and after its last.
    int threadsAtStart = -1, threadsAtEnd = -1;
};

class LibraryRoundsRig {
public:
    // attached: each library's machine is plugged in behind its queue.
    explicit LibraryRoundsRig(bool attached);
    // Removes the printers' cross-process mutexes the client made.
    ~LibraryRoundsRig();
    LibraryRoundsRig(const LibraryRoundsRig&) = delete;
    LibraryRoundsRig& operator=(const LibraryRoundsRig&) = delete;

    // The spooler runs and every queue was made; Log() says why not.
    bool Ready() const { return ready_; }
    std::string Log() const { return cupsd_.Log(); }

    // Runs the client over every library, `rounds` each, on the main thread or each round
    // on a worker thread that then ends; its exit status (128 + signal when it was killed)
    // and, in `output`, its report.
    int Run(int rounds, bool worker, std::string& output) const;

private:
    devsim::PrivateCupsd cupsd_;
    std::vector<std::unique_ptr<devsim::MachineEmulator>> machines_;
    std::vector<std::unique_ptr<devsim::UmockdevPrinter>> usb_;
    std::vector<std::string> queues_;
    bool ready_ = false;
};

// The client's report, one entry per library whose rounds began.
std::vector<RoundsFigures> ParseRoundsReport(const std::string& output);
