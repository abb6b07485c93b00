// An emulated VSP-30T for trying the service tool without a machine. Preloaded into the
// service tool's process with umockdev's preload (see scripts/demo.sh), it starts a private
// spooler with one queue for the machine and plugs the machine in as a USB printer as the
// program's application object is made (once the emulation's own start-up has run, and
// before the program looks for machines); both go away with the application object.
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "InterfaceCommands.h"
#include "MachineEmulator.h"
#include "PrivateCupsd.h"
#include "UmockdevPrinter.h"

namespace {

constexpr char kActivation[] = "HALVIK_DEMO_MACHINE";
constexpr char kQueue[] = "Halvik_VSP-30T";
constexpr char kModel[] = "VSP-30T";
constexpr char kSerial[] = "DEMO0001";
constexpr uint16_t kVendorId = 0x1A2B;
constexpr uint16_t kProductId = 0x0030;

class DemoMachine {
public:
    DemoMachine() {
        devsim::MachineOptions options;
        options.product = kModel;
        options.serialNumber = kSerial;
        machine_ = std::make_unique<devsim::MachineEmulator>(options);
        // The printer's own commands, so its pages have answers: firmware 1.00, the resin
        // vat set and the cover closed, Z at the bottom.
        devsim::AddInterfaceCommands(*machine_, kModel);
        machine_->SetStoredText(devsim::code::kTextByIndex, "0100");
        machine_->SetStoredInt32s(0x23A, {0x18});
        machine_->SetStoredInt32s(0x253, {0, 0, 0});
        usb_ = std::make_unique<devsim::UmockdevPrinter>(*machine_, kVendorId, kProductId);
        const std::string uri = std::string("usb://Halvik/") + kModel + "?serial=" + kSerial;
        if (!spooler_.Running() || !spooler_.AddQueue(kQueue, std::string("Halvik ") + kModel, uri))
            std::fprintf(stderr, "demo machine: the private spooler did not start:\n%s\n", spooler_.Log().c_str());
        else
            std::fprintf(stderr, "demo machine: emulated %s on queue %s (%s)\n", kModel, kQueue, usb_->DevicePath().c_str());
    }

private:
    halvik::test::PrivateCupsd spooler_;
    std::unique_ptr<devsim::MachineEmulator> machine_;
    std::unique_ptr<devsim::UmockdevPrinter> usb_;
};

std::unique_ptr<DemoMachine> g_demo;

void StopDemo() { g_demo.reset(); }

// Only the process started for the demo hosts the machine; the processes it starts
// inherit the preload but not the request.
void StartDemo() {
    if (!std::getenv(kActivation))
        return;
    ::unsetenv(kActivation);
    g_demo = std::make_unique<DemoMachine>();
    qAddPostRoutine(StopDemo);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(StartDemo)
