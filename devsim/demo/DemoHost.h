#pragma once
// What the demo host holds while its program runs: a private folder (the programs' TMPDIR,
// holding the testbed and the spooler), one emulated machine per model on the testbed, and
// one spooler queue per machine. The constructor sets the environment the program is to
// inherit: the preload and testbed folder of umockdev, the spooler's socket, a shared-object
// session of the host's own and the private TMPDIR; and, when the host is given a home for
// its programs, their settings, data and cache folders in that home, which it keeps.
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

#include "devsim/emulator/MachineEmulator.h"
#include "devsim/spooler/PrivateCupsd.h"
#include "devsim/usbfs/UmockdevPrinter.h"

namespace devsim {

struct DemoQueue {
    std::string name;        // "Halvik_VSP-30T"
    std::string driver;      // "Halvik VSP-30T", the name the libraries look for
    std::string devicePath;  // "/dev/bus/usb/001/NNN" under the testbed
};

class DemoHost {
public:
    // Throws std::runtime_error, saying what failed, when a part cannot start. programsHome,
    // when given, is where the programs keep their settings ("config"), data ("data"),
    // caches ("cache") and state ("state") instead of the user's own folders; it is made
    // owner-only when missing and kept when the host ends.
    explicit DemoHost(const std::string& programsHome = {});
    // Unplugs the machines and removes the folder and the session's shared objects.
    ~DemoHost();
    DemoHost(const DemoHost&) = delete;
    DemoHost& operator=(const DemoHost&) = delete;

    const std::vector<DemoQueue>& Queues() const { return queues_; }
    const std::string& Folder() const { return folder_; }
    MachineEmulator* Machine(const std::string& product) const;

    // Stops the spooler and ends every process the program left behind (the host is their
    // subreaper): a polite request first, then a kill.
    void EndLeftovers();

private:
    struct Plugged {
        std::string product;
        std::unique_ptr<MachineEmulator> machine;
        std::unique_ptr<UmockdevPrinter> usb;
    };

    void Start(const std::string& programsHome);
    void Clean();

    std::string folder_;
    std::string session_;
    std::vector<Plugged> machines_;
    std::unique_ptr<PrivateCupsd> spooler_;
    std::vector<DemoQueue> queues_;
};

// Processes whose parent is `parent`, from /proc.
std::vector<pid_t> ChildrenOf(pid_t parent);

// Ends every child of this process (a subreaper's orphans among them): a polite request
// first, then a kill; reaps them.
void EndChildren();

// The start time of a process as /proc gives it (clock ticks since boot), which tells a
// process from a later one under the same pid; empty when there is none.
std::string ProcessStartTime(pid_t pid);

// Removes, in `parent`, the folders of demo hosts of this user that are no longer running
// (killed before they could clean up), with their session's shared objects. The folder
// of a running host is kept.
void RemoveDeadHostFolders(const std::string& parent);

}  // namespace devsim
