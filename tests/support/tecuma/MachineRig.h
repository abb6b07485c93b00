#pragma once
// Emulated machines as the service tool finds them in the field: a private spooler with
// one queue per machine whose driver is the model name and whose device URI names an
// emulated USB printer (umockdev; the test runs under umockdev-wrapper). Data, library and
// lock folders are private to the rig.
#include <memory>
#include <string>
#include <vector>

#include "devsim/emulator/MachineEmulator.h"
#include "devsim/spooler/PrivateCupsd.h"
#include "devsim/usbfs/UmockdevPrinter.h"
#include "tests/support/tecuma/TempFolder.h"

class MachineRig {
public:
    MachineRig();
    ~MachineRig();

    bool Ready() const { return cupsd_.Running(); }
    std::string Log() const { return cupsd_.Log(); }

    // A queue for an attached machine of `model` ("VSP-30T"); false when the queue could
    // not be made.
    bool Attach(const std::string& queue, const std::string& model, const std::string& serial);
    // The same for a machine made elsewhere (a demo machine); its product names the model.
    bool Attach(const std::string& queue, std::unique_ptr<devsim::MachineEmulator> machine);
    // From now on the queues print: a job's data reaches the machine behind the queue.
    void DeliverPrintJobs();
    // A queue whose machine is not plugged in.
    bool AddUnpluggedQueue(const std::string& queue, const std::string& model, const std::string& serial);

    devsim::MachineEmulator& Machine(size_t index) { return *machines_.at(index); }
    // The log folder below the private data folder.
    std::string LogFolder() const;
    // The text of one log file of generation 00; empty when it does not exist.
    std::string LogFile(const std::string& prefix) const;
    const std::string& Root() const { return folder_.Path(); }

private:
    TempFolder folder_;
    ScopedEnv data_;
    ScopedEnv libraries_;
    devsim::PrivateCupsd cupsd_;
    std::vector<std::unique_ptr<devsim::MachineEmulator>> machines_;
    std::vector<std::unique_ptr<devsim::UmockdevPrinter>> usb_;
};
