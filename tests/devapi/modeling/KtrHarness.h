#pragma once
// An emulated KTR-6H or KTR-72C behind the real USB port logic, on a fake clock: the
// modeling and KTR controller layers driven through their interface objects, with the
// bytes the machine receives checked in either byte order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devapi/models/modeling/KTRRemoteController.h"
#include "devsim/emulator/MachineEmulator.h"
#include "devsim/emulator/models/InterfaceCommands.h"
#include "platform/Clock.h"
#include "tests/support/devapi/FunctionDevice.h"
#include "tests/support/devapi/InterfaceHarness.h"

class KtrFunctionController : public CKTRRemoteController {
public:
    KtrFunctionController(devsim::UsbFunction& function, const char* modelName)
        : CKTRRemoteController(modelName), port_(&function) {
        SwitchPort(&port_);
    }
    FunctionPort& Port() { return port_; }

private:
    FunctionPort port_;
};

// A connected machine of `product` ("KTR-6H" or "KTR-72C"); the handshake is not recorded.
template <typename Machine = devsim::MachineEmulator>
struct KtrFixture {
    KtrFixture(const std::string& product, bool byteSwapped)
        : machine(MachineOrder(byteSwapped)),
          modelName("Halvik " + product),
          controller(machine, modelName.c_str()),
          printer(UniquePrinterName("Halvik KTR Test")) {
        devsim::AddInterfaceCommands(machine, product);
        controller.SetClock(&clock);
        connected = controller.Connect(printer.c_str());
        machine.ClearCommands();
    }
    ~KtrFixture() {
        controller.Disconnect();
        RemovePrinterMutex(printer);
    }
    KtrFixture(const KtrFixture&) = delete;
    KtrFixture& operator=(const KtrFixture&) = delete;

    void SetFaults(void (*set)(devsim::Faults&)) {
        devsim::Faults faults;
        set(faults);
        machine.SetFaults(faults);
    }

    halvik::FakeClock clock;
    Machine machine;
    std::string modelName;
    KtrFunctionController controller;
    std::string printer;
    bool connected = false;
};

// One operation: what the machine holds before, the call with its checks, and the
// commands the machine must receive.
template <typename Api>
struct KtrCase {
    const char* name;
    void (*arrange)(devsim::MachineEmulator&);
    void (*act)(Api& api, KtrFixture<>& f);
    std::vector<Sent> sent;
};

// Every case of the table on a fresh machine of each byte order.
template <typename Api>
void RunKtrTable(const std::string& product, const std::vector<KtrCase<Api>>& cases) {
    for (const bool swapped : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(product + ": " + c.name + (swapped ? " (byte-swapped machine)" : " (host-order machine)"));
            KtrFixture<> f(product, swapped);
            ASSERT_TRUE(f.connected);
            ASSERT_EQ(f.controller.ByteSwapped(), swapped);
            c.arrange(f.machine);
            Api api(&f.controller);
            c.act(api, f);
            ExpectReceived(f.machine, c.sent, swapped);
        }
    }
}
