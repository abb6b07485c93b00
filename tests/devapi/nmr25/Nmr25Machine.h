#pragma once
// An emulated NMR-25 behind the real USB port logic, on a fake clock, connected through
// the library's own controller class.
#include <string>

#include "devapi/models/nmr25/QuinxRemoteController.h"
#include "devsim/emulator/MachineEmulator.h"
#include "devsim/emulator/models/InterfaceCommands.h"
#include "platform/Clock.h"
#include "tests/support/devapi/FunctionDevice.h"

class QuinxFunctionController : public CQuinxRemoteController {
public:
    explicit QuinxFunctionController(devsim::UsbFunction& function) : port_(&function) { SwitchPort(&port_); }
    FunctionPort& Port() { return port_; }

private:
    FunctionPort port_;
};

inline devsim::MachineOptions Nmr25Options(bool byteSwapped) {
    devsim::MachineOptions options;
    options.product = "NMR-25";
    options.byteSwapped = byteSwapped;
    return options;
}

// Connected, with the generic and the NMR-25 rows; the handshake is not recorded.
struct Nmr25Machine {
    explicit Nmr25Machine(bool byteSwapped = false)
        : machine(Nmr25Options(byteSwapped)), controller(machine), printer(UniquePrinterName("Halvik NMR Test")) {
        devsim::AddInterfaceCommands(machine, "NMR-25");
        controller.SetClock(&clock);
        connected = controller.Connect(printer.c_str());
        machine.ClearCommands();
    }
    ~Nmr25Machine() {
        controller.Disconnect();
        RemovePrinterMutex(printer);
    }
    Nmr25Machine(const Nmr25Machine&) = delete;
    Nmr25Machine& operator=(const Nmr25Machine&) = delete;

    void SetFaults(void (*set)(devsim::Faults&)) {
        devsim::Faults faults;
        set(faults);
        machine.SetFaults(faults);
    }

    halvik::FakeClock clock;
    devsim::MachineEmulator machine;
    QuinxFunctionController controller;
    std::string printer;
    bool connected = false;
};
