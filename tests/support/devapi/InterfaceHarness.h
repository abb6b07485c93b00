#pragma once
// An emulated VSP-30T behind the real USB port logic, on a fake clock, for tests that
// drive interface objects and check the bytes the machine receives.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "devapi/models/vsp30t/ZenkRemoteController.h"
#include "devsim/emulator/MachineEmulator.h"
#include "devsim/emulator/models/InterfaceCommands.h"
#include "platform/Clock.h"
#include "tests/support/devapi/FunctionDevice.h"

// The VSP-30T controller over an in-process port to an emulated machine.
class ZenkFunctionController : public CZenkRemoteController {
public:
    explicit ZenkFunctionController(devsim::UsbFunction& function) : port_(&function) { SwitchPort(&port_); }
    FunctionPort& Port() { return port_; }

private:
    FunctionPort port_;
};

inline devsim::MachineOptions MachineOrder(bool byteSwapped) {
    devsim::MachineOptions options;
    options.byteSwapped = byteSwapped;
    return options;
}

// A connected machine with the interface command rows; the handshake is not recorded.
struct MachineFixture {
    explicit MachineFixture(bool byteSwapped = false)
        : machine(MachineOrder(byteSwapped)), controller(machine), printer(UniquePrinterName("Halvik VSP Test")) {
        devsim::AddInterfaceCommands(machine, "VSP-30T");
        controller.SetClock(&clock);
        connected = controller.Connect(printer.c_str());
        machine.ClearCommands();
    }
    ~MachineFixture() {
        controller.Disconnect();
        RemovePrinterMutex(printer);
    }
    MachineFixture(const MachineFixture&) = delete;
    MachineFixture& operator=(const MachineFixture&) = delete;

    // Every command's transfer stalls, as a machine that refuses it.
    void RefuseEveryCommand() {
        devsim::Faults faults;
        faults.refuseCommand = true;
        machine.SetFaults(faults);
    }
    void Fault(void (*set)(devsim::Faults&), uint16_t onlyCode) {
        devsim::Faults faults;
        faults.onlyCode = onlyCode;
        set(faults);
        machine.SetFaults(faults);
    }

    halvik::FakeClock clock;
    devsim::MachineEmulator machine;
    ZenkFunctionController controller;
    std::string printer;
    bool connected = false;
};

// One field of a payload as the machine receives it: numbers in the machine's byte order
// unless raw, which pass as they lie in the host's memory.
struct Field {
    int width;
    int64_t value;
    bool raw = false;
};
inline Field I32(int64_t v) { return {4, v}; }
inline Field I16(int64_t v) { return {2, v}; }
inline Field U8(int64_t v) { return {1, v}; }
inline Field RawI32(int64_t v) { return {4, v, true}; }

// Expected wire bytes. The host is little-endian; the swapped machine is big-endian.
inline std::vector<uint8_t> Wire(const std::vector<Field>& fields, bool byteSwapped) {
    std::vector<uint8_t> bytes;
    for (const Field& f : fields) {
        const bool bigEndian = byteSwapped && !f.raw;
        for (int i = 0; i < f.width; ++i) {
            const int shift = 8 * (bigEndian ? f.width - 1 - i : i);
            bytes.push_back(static_cast<uint8_t>(static_cast<uint64_t>(f.value) >> shift));
        }
    }
    return bytes;
}

// Stores 16-bit values in the host's order, as the machine's other stored values.
inline void SetStoredInt16s(devsim::MachineEmulator& m, uint16_t code, const std::vector<int16_t>& values) {
    std::vector<uint8_t> bytes;
    for (int16_t v : values) {
        const auto host = devsim::HostBytes(v);
        bytes.insert(bytes.end(), host.begin(), host.end());
    }
    m.SetStored(code, bytes);
}

inline std::vector<uint8_t> Bytes(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(p, p + n);
}

struct Sent {
    uint16_t code;
    std::vector<Field> payload;
};

// The commands the machine received, in order, against the expected ones.
inline void ExpectReceived(const devsim::MachineEmulator& machine, const std::vector<Sent>& expected, bool byteSwapped) {
    const auto commands = machine.Commands();
    ASSERT_EQ(commands.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(commands[i].code, expected[i].code) << "command " << i;
        EXPECT_EQ(commands[i].payload, Wire(expected[i].payload, byteSwapped))
            << "payload of command 0x" << std::hex << expected[i].code;
    }
}

// One operation of an interface: what the machine holds before, the call with its
// checks of what the caller gets back, and the commands the machine must receive.
template <typename Api>
struct OperationCase {
    const char* name;
    void (*arrange)(devsim::MachineEmulator&);
    void (*act)(Api& api, MachineFixture& f);
    std::vector<Sent> sent;
};

inline void Nothing(devsim::MachineEmulator&) {}

// Runs every case of a table on a fresh machine of each byte order.
template <typename Api, typename MakeApi>
void RunOperationTable(const std::vector<OperationCase<Api>>& cases, MakeApi makeApi) {
    for (const bool swapped : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (swapped ? " on a byte-swapped machine" : " on a host-order machine"));
            MachineFixture f(swapped);
            ASSERT_TRUE(f.connected);
            ASSERT_EQ(f.controller.ByteSwapped(), swapped);
            c.arrange(f.machine);
            auto api = makeApi(f.controller);
            c.act(api, f);
            ExpectReceived(f.machine, c.sent, swapped);
        }
    }
}

// A command the caller either sees accepted or waits for until the machine has finished it.
struct CompletionCase {
    const char* name;
    std::function<bool()> call;
    bool waitsForCompletion;
};

// On a machine that accepts every command but never finishes one, the operations that
// wait for completion fail and the others succeed.
inline void ExpectCompletionWaits(MachineFixture& f, const std::vector<CompletionCase>& cases) {
    devsim::Faults faults;
    faults.neverCompleted = true;
    f.machine.SetFaults(faults);
    for (const CompletionCase& c : cases) EXPECT_EQ(c.call(), !c.waitsForCompletion) << c.name;
}
