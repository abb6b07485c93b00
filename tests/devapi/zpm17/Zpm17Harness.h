#pragma once
// An emulated impact printer (older protocol form) behind the real USB port logic, on a
// fake clock whose readings let time pass, as the printer's waits never sleep.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devapi/models/zpm17/DrexRemoteController.h"
#include "devsim/emulator/MachineEmulator.h"
#include "devsim/emulator/models/Zpm17Commands.h"
#include "platform/Clock.h"
#include "tests/support/devapi/FunctionDevice.h"
#include "tests/support/devapi/InterfaceHarness.h"

class DrexFunctionController : public CDrexRemoteController {
public:
    explicit DrexFunctionController(devsim::UsbFunction& function) : port_(&function) { SwitchPort(&port_); }
    FunctionPort& Port() { return port_; }

private:
    FunctionPort port_;
};

inline devsim::MachineOptions Zpm17Machine(bool byteSwapped, uint16_t version = 0) {
    devsim::MachineOptions options;
    options.product = "ZPM-17";
    options.statusForm = devsim::StatusForm::Older;
    options.protocolVersion = version;
    options.byteSwapped = byteSwapped;
    return options;
}

// A connected printer with its command rows; the handshake is not recorded.
struct Zpm17Fixture {
    explicit Zpm17Fixture(bool byteSwapped = false, uint16_t version = 0)
        : machine(Zpm17Machine(byteSwapped, version)), controller(machine), printer(UniquePrinterName("Halvik ZPM Test")) {
        devsim::AddZpm17Commands(machine);
        clock.SetTickStep(1);
        controller.SetClock(&clock);
        connected = controller.Connect(printer.c_str());
        machine.ClearCommands();
    }
    ~Zpm17Fixture() {
        controller.Disconnect();
        RemovePrinterMutex(printer);
    }
    Zpm17Fixture(const Zpm17Fixture&) = delete;
    Zpm17Fixture& operator=(const Zpm17Fixture&) = delete;

    void SetFaults(void (*set)(devsim::Faults&)) {
        devsim::Faults faults;
        set(faults);
        machine.SetFaults(faults);
    }

    halvik::FakeClock clock;
    devsim::MachineEmulator machine;
    DrexFunctionController controller;
    std::string printer;
    bool connected = false;
};

// A text payload with its NUL, as the printer receives it.
inline std::vector<Field> TextFields(const std::string& text) {
    std::vector<Field> fields;
    for (char c : text) fields.push_back(U8(static_cast<uint8_t>(c)));
    fields.push_back(U8(0));
    return fields;
}

// One operation: what the printer holds before, the call with its checks, and the
// commands the printer must receive.
template <typename Api>
struct Zpm17Case {
    const char* name;
    void (*arrange)(devsim::MachineEmulator&);
    void (*act)(Api& api, Zpm17Fixture& f);
    std::vector<Sent> sent;
};

// Runs every case on a fresh printer of each byte order; no wait may sleep.
template <typename Api, typename MakeApi>
void RunZpm17Table(const std::vector<Zpm17Case<Api>>& cases, MakeApi makeApi) {
    for (const bool swapped : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (swapped ? " on a byte-swapped printer" : " on a host-order printer"));
            Zpm17Fixture f(swapped);
            ASSERT_TRUE(f.connected);
            ASSERT_EQ(f.controller.ByteSwapped(), swapped);
            c.arrange(f.machine);
            auto api = makeApi(f.controller);
            c.act(api, f);
            ExpectReceived(f.machine, c.sent, swapped);
            EXPECT_EQ(f.clock.SleepCount(), 0u) << "the printer's waits poll without pause";
        }
    }
}
