// The KTR-6 service interface and the modeling layer under it, against an emulated KTR-6
// of either byte order: the bytes the machine receives, what the caller gets back, the
// waits and the job data.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "devapi/models/ktr6/KTR6RemoteController.h"
#include "devapi/models/ktr6/KTR6ServiceAPI.h"
#include "devapi/models/modeling/ModelingServiceAPI.h"
#include "devsim/emulator/MachineEmulator.h"
#include "devsim/emulator/models/InterfaceCommands.h"
#include "platform/Clock.h"
#include "tests/support/devapi/FunctionDevice.h"
#include "tests/support/devapi/InterfaceHarness.h"
#include "tests/support/devapi/SlotIndex.h"

using devsim::MachineEmulator;

namespace {

// The machine's port with the spooler road replaced by a record of the jobs handed to it
// (the road itself is the USB port's own and is tested with it).
class JobRecordingPort : public FunctionPort {
public:
    using FunctionPort::FunctionPort;
    // Records the job instead of spooling it, with the name and the file's bytes, and always
    // reports success. The raw-job test expects "Untitled Document" for a null name, so "(null)"
    // here would show that a null name was passed down to the port.
    bool PrintStream(const DeviceFile& file, const char* documentName) override {
        jobs.push_back({documentName ? documentName : "(null)", file.Bytes()});
        return true;
    }
    // Jobs in the order PrintStream received them; the SendJobData tests read them back.
    std::vector<devsim::PrintJob> jobs;
};

class Ktr6FunctionController : public CKTR6RemoteController {
public:
    // The base is constructed before port_, so the recording port is switched in only in the body.
    // The fixture passes the emulator itself as the USB function.
    explicit Ktr6FunctionController(devsim::UsbFunction& function) : port_(&function) { SwitchPort(&port_); }
    JobRecordingPort& Port() { return port_; }

private:
    JobRecordingPort port_;
};

// A connected KTR-6; the handshake is not recorded.
struct Ktr6Fixture {
    // Members are built in declaration order, so the clock and emulator exist before the
    // controller takes them. The interface commands are added before Connect, and the clock is set
    // before Connect, so the handshake's waits run on the fake clock. A failed Connect is stored
    // in connected rather than asserted, and every test checks it first.
    explicit Ktr6Fixture(bool byteSwapped)
        : machine(MachineOrder(byteSwapped)), controller(machine), printer(UniquePrinterName("Halvik KTR-6 Test")) {
        devsim::AddInterfaceCommands(machine, "KTR-6");
        controller.SetClock(&clock);
        connected = controller.Connect(printer.c_str());
        machine.ClearCommands();
    }
    // Members are destroyed in reverse order, so the controller is disconnected and destroyed
    // before the emulator it refers to. The mutex removed is the one named by the same printer
    // string that Connect received.
    ~Ktr6Fixture() {
        controller.Disconnect();
        RemovePrinterMutex(printer);
    }
    // Copying is refused because the controller holds references into this object: to its own
    // port_ and to machine.
    Ktr6Fixture(const Ktr6Fixture&) = delete;
    Ktr6Fixture& operator=(const Ktr6Fixture&) = delete;

    // Each call starts from a default-constructed Faults, and only the fields the given function
    // sets differ from their defaults. The parameter is a plain function pointer, so only
    // captureless lambdas fit.
    void SetFaults(void (*set)(devsim::Faults&)) {
        devsim::Faults faults;
        set(faults);
        machine.SetFaults(faults);
    }

    halvik::FakeClock clock;
    MachineEmulator machine;
    Ktr6FunctionController controller;
    std::string printer;
    bool connected = false;
};

// One table row. It holds the trace name, a hook that prepares the emulator before the interface
// object exists, the calls to make, and the commands the machine is expected to receive, in order.
// The hooks are plain function pointers, so rows use captureless lambdas or Nothing.
template <typename Api>
struct Case {
    const char* name;
    void (*arrange)(MachineEmulator&);
    void (*act)(Api& api);
    std::vector<Sent> sent;
};

// Runs every row twice, host order first and then byte-swapped, each time on a fresh fixture.
// Stored values and faults from one row therefore never reach another. The controller's
// ByteSwapped must match the emulator's order before any row acts, and ExpectReceived is told that
// order.
template <typename Api>
void RunTable(const std::vector<Case<Api>>& cases) {
    for (const bool swapped : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (swapped ? " (byte-swapped machine)" : " (host-order machine)"));
            Ktr6Fixture f(swapped);
            ASSERT_TRUE(f.connected);
            ASSERT_EQ(f.controller.ByteSwapped(), swapped);
            c.arrange(f.machine);
            Api api(&f.controller);
            c.act(api);
            ExpectReceived(f.machine, c.sent, swapped);
        }
    }
}

const std::vector<Case<CKTR6ServiceAPI>> kServiceCases = {
    {"GetVersion", Nothing, [](CKTR6ServiceAPI& api) { EXPECT_STREQ(api.GetVersion(), "V110"); }, {}},
    {"PanelLeds", Nothing,
     [](CKTR6ServiceAPI& api) {
         // Each LED call sends command 0x231 with a mode byte first and the mask second: 0xFF
         // turns LEDs on, 0x00 turns them off, and 0xFE is the third mode.
         EXPECT_TRUE(api.PanelLedOn(0x05));
         EXPECT_TRUE(api.PanelLedOff(0x80));
         EXPECT_TRUE(api.SetPanelLedFE(0x03));
     },
     {{0x231, {U8(0xFF), U8(0x05)}}, {0x231, {U8(0x00), U8(0x80)}}, {0x231, {U8(0xFE), U8(0x03)}}}},
    // Tens of milliseconds, divided as an unsigned number, low byte only.
    {"BlinkTime", Nothing,
     [](CKTR6ServiceAPI& api) {
         // The blink time is the time divided by 10, with only the low byte sent. Worked values:
         // 500 gives 50 (0x32); 9 gives 0; 2550 gives 255; 2560 gives 256, sent as 0; 2570 gives
         // 257, sent as 1. For -10, 0xFFFFFFF6 divided by 10 is 0x19999998, so 0x98 is sent.
         EXPECT_TRUE(api.PanelLedBlink(0x03, 500));
         EXPECT_TRUE(api.PanelLedBlink(0x20, 9));
         EXPECT_TRUE(api.PanelLedBlink(0x01, 2550));
         EXPECT_TRUE(api.PanelLedBlink(0x01, 2560));
         EXPECT_TRUE(api.PanelLedBlink(0x01, 2570));
         EXPECT_TRUE(api.PanelLedBlink(0x01, -10));
     },
     {{0x231, {U8(0x32), U8(0x03)}},
      {0x231, {U8(0), U8(0x20)}},
      {0x231, {U8(0xFF), U8(0x01)}},
      {0x231, {U8(0), U8(0x01)}},
      {0x231, {U8(1), U8(0x01)}},
      {0x231, {U8(0xFFFFFFF6u / 10 & 0xFF), U8(0x01)}}}},
    {"PanelTestAndBeep", Nothing,
     [](CKTR6ServiceAPI& api) {
         // The panel test and the beep are the same command, 0x232, with different 32-bit
         // arguments: 0xFB for the test and 0xFC for the beep.
         EXPECT_TRUE(api.RunPanelTestFB());
         EXPECT_TRUE(api.Beep());
     },
     {{0x232, {I32(0xFB)}}, {0x232, {I32(0xFC)}}}},
    {"LeafSpringAndAxes", Nothing,
     [](CKTR6ServiceAPI& api) {
         // Any nonzero argument is sent as the single byte 1, so 7 and 2 arrive as 1, just as true
         // does.
         EXPECT_TRUE(api.MoveLeafSpring(7));
         EXPECT_TRUE(api.MoveLeafSpring(false));
         EXPECT_TRUE(api.PrepareAxes(2));
         EXPECT_TRUE(api.PrepareAxes(false));
     },
     {{0x3FFD, {U8(1)}}, {0x3FFD, {U8(0)}}, {0x2FFF, {U8(1)}}, {0x2FFF, {U8(0)}}}},
    {"Value3FFEAnd3FFF", [](MachineEmulator& m) { m.SetStoredInt32s(0x3FFE, {-0x01020304}); },
     [](CKTR6ServiceAPI& api) {
         // A negative value with four distinct bytes is used, so a swapped or sign-losing
         // conversion on either machine order would show. The read sends 0x3FFE with no arguments.
         int32_t v = 0;
         ASSERT_TRUE(api.GetValue3FFE(&v));
         EXPECT_EQ(v, -0x01020304);
         EXPECT_TRUE(api.SetValue3FFF(0x01020304));
     },
     {{0x3FFE, {}}, {0x3FFF, {I32(0x01020304)}}}},
    {"JobControl", Nothing,
     [](CKTR6ServiceAPI& api) {
         // Both are bare commands with no arguments: 4 and 0x273.
         EXPECT_TRUE(api.SendCommand4());
         EXPECT_TRUE(api.CancelJob());
     },
     {{4, {}}, {0x273, {}}}},
};

}  // namespace

TEST(Ktr6ServiceInterface, EveryOperation) { RunTable(kServiceCases); }

// The modeling layer of this library converts the status record like any other field,
// and the KTR-6 machine answers the modeling commands.
TEST(Ktr6ServiceInterface, ModelingInterfaceOnTheKtr6) {
    RunTable<CModelingServiceAPI>({
        {"StatusRecordWords", [](MachineEmulator& m) { m.SetStatusRecord(std::vector<uint8_t>(8, 0), devsim::Form::Int32s()); },
         [](CModelingServiceAPI& api) {
             // The fill 0x5A makes any field left untouched by the read visible. The machine holds
             // only zeros, yet stateFlags must come back as 0xFFFFFFFF, not as 0 and not as the
             // fill 0x5A5A5A5A.
             StatusRecord r;
             std::memset(&r, 0x5A, sizeof r);
             ASSERT_TRUE(api.GetStatusRecord(&r));
             EXPECT_EQ(r.stateFlags, 0xFFFFFFFFu);
         },
         {}},
        {"WholeStatusRecord",
         [](MachineEmulator& m) {
             // Every checked value has distinct bytes in each position. The record is stored with
             // per-field widths (nine 4-byte fields, one 2-byte field, then eighteen 1-byte
             // fields), so each field keeps its own width when the two byte orders are compared.
             StatusRecord r{};
             r.stateFlags = 0x00010002;
             r.flags = 0x01000020;
             r.position.x = -0x01020304;
             r.spindleSpeed = 12000;
             m.SetStatusRecord(Bytes(&r, sizeof r), devsim::Form::Record({4, 4, 4, 4, 4, 4, 4, 4, 4, 2, 1, 1, 1, 1, 1, 1,
                                                                             1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
         },
         [](CModelingServiceAPI& api) {
             StatusRecord r{};
             ASSERT_TRUE(api.GetStatusRecord(&r));
             EXPECT_EQ(r.stateFlags, 0x00010002u);
             EXPECT_EQ(r.flags, 0x01000020u);
             EXPECT_EQ(r.position.x, -0x01020304);
             EXPECT_EQ(r.spindleSpeed, 12000);
         },
         {}},
        {"CurrentPosition", [](MachineEmulator& m) { m.SetStoredInt32s(0x253, {1, -2, 3, -4, 5, 0x01020304}); },
         [](CModelingServiceAPI& api) {
             // Six stored values are read by one 0x253 command with no arguments. y must come from
             // the second value and c from the sixth.
             AxisPosition p{};
             ASSERT_TRUE(api.GetCurrentPosition(&p));
             EXPECT_EQ(p.y, -2);
             EXPECT_EQ(p.c, 0x01020304);
         },
         {{0x253, {}}}},
    });
}

// These checks fix the position of each operation in the interfaces. SendJobData must stay last in
// the service interface, and GetVersion last in both control interfaces.
TEST(Ktr6ServiceInterface, SlotOrder) {
    EXPECT_EQ(SlotIndex(&IKTR6ServiceAPI::GetVersion), 0);
    EXPECT_EQ(SlotIndex(&IKTR6ServiceAPI::UseSimulator), 1);
    EXPECT_EQ(SlotIndex(&IKTR6ServiceAPI::PanelLedBlink), 4);
    EXPECT_EQ(SlotIndex(&IKTR6ServiceAPI::SetPanelLedFE), 5);
    EXPECT_EQ(SlotIndex(&IKTR6ServiceAPI::RunPanelTestFB), 6);
    EXPECT_EQ(SlotIndex(&IKTR6ServiceAPI::MoveLeafSpring), 8);
    EXPECT_EQ(SlotIndex(&IKTR6ServiceAPI::GetValue3FFE), 9);
    EXPECT_EQ(SlotIndex(&IKTR6ServiceAPI::SetValue3FFF), 10);
    EXPECT_EQ(SlotIndex(&IKTR6ServiceAPI::SendCommand4), 11);
    EXPECT_EQ(SlotIndex(&IKTR6ServiceAPI::PrepareAxes), 13);
    EXPECT_EQ(SlotIndex(&IKTR6ServiceAPI::SendJobData), IKTR6ServiceAPI::kOperationCount - 1);
    EXPECT_EQ(SlotIndex(&IKTR6ControlAPI::GetVersion), IKTR6ControlAPI::kOperationCount - 1);
    EXPECT_EQ(SlotIndex(&IModelingControlAPI::GetVersion), IModelingControlAPI::kOperationCount - 1);
    // The control objects are built without a controller, and GetVersion still answers.
    CKTR6ControlAPI control;
    CModelingControlAPI modelingControl;
    EXPECT_STREQ(control.GetVersion(), "V003");
    EXPECT_STREQ(modelingControl.GetVersion(), "V002");
}

// Only SetValue3FFF waits until the machine has finished; command 4 waits for nothing
// and is sent only under the port lock.
TEST(Ktr6ServiceInterface, WhatWaitsForTheMachine) {
    // When the machine never completes a command, each of the first six calls still succeeds. None
    // of them waits for completion.
    Ktr6Fixture f(false);
    ASSERT_TRUE(f.connected);
    CKTR6ServiceAPI api(&f.controller);
    f.SetFaults([](devsim::Faults& faults) { faults.neverCompleted = true; });
    EXPECT_TRUE(api.PanelLedOn(1));
    EXPECT_TRUE(api.PanelLedBlink(1, 100));
    EXPECT_TRUE(api.Beep());
    EXPECT_TRUE(api.MoveLeafSpring(true));
    EXPECT_TRUE(api.CancelJob());
    EXPECT_TRUE(api.PrepareAxes(true));
    // SetValue3FFF gives up after a fake-clock wait of at least 3000 ticks and under 3100 ticks.
    const uint32_t start = f.clock.TickCount();
    EXPECT_FALSE(api.SetValue3FFF(5)) << "accepted but never finished";
    EXPECT_GE(f.clock.TickCount() - start, 3000u);
    EXPECT_LT(f.clock.TickCount() - start, 3100u);

    // When the machine never accepts a command, CancelJob and MoveLeafSpring fail, so both wait
    // for acceptance; SendCommand4 still succeeds.
    f.SetFaults([](devsim::Faults& faults) { faults.neverAccepted = true; });
    EXPECT_FALSE(api.CancelJob());
    EXPECT_FALSE(api.MoveLeafSpring(false));
    const uint64_t sleeps = f.clock.SleepCount();
    EXPECT_TRUE(api.SendCommand4());
    EXPECT_EQ(f.clock.SleepCount(), sleeps) << "no status poll after command 4";

    // The command record is cleared after the lock is blocked, so an empty record proves that
    // nothing was sent.
    f.controller.Port().SetLockBlocked(true);
    f.machine.ClearCommands();
    EXPECT_FALSE(api.SendCommand4()) << "sent only under the port lock";
    EXPECT_TRUE(f.machine.Commands().empty());
}

// The machine is byte-swapped, and the reply is never announced. The read fails without writing
// the caller's value, and a null destination is also refused.
TEST(Ktr6ServiceInterface, FailedReadLeavesTheCallersValue) {
    Ktr6Fixture f(true);
    ASSERT_TRUE(f.connected);
    CKTR6ServiceAPI api(&f.controller);
    f.SetFaults([](devsim::Faults& faults) { faults.replyNeverAnnounced = true; });
    int32_t value = 1234;
    EXPECT_FALSE(api.GetValue3FFE(&value));
    EXPECT_EQ(value, 1234);
    EXPECT_FALSE(api.GetValue3FFE(nullptr));
}

TEST(Ktr6ServiceInterface, SendJobDataAsARawJob) {
    Ktr6Fixture f(false);
    ASSERT_TRUE(f.connected);
    CKTR6ServiceAPI api(&f.controller);
    // The data is 0x8000 + 123 = 32891 bytes, with the pattern i*7 kept to its low byte, so a job
    // cut at 0x8000 bytes or reordered would fail the comparison.
    std::vector<uint8_t> data(0x8000 + 123);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    // The job takes no port lock: a lock held elsewhere does not hold it up.
    f.controller.Port().SetLockBlocked(true);
    // A null name becomes "Untitled Document", and null data with length 0 is accepted as an empty
    // job. No interface command reaches the machine for any of the three jobs.
    EXPECT_TRUE(api.SendJobData(data.data(), static_cast<int>(data.size()), nullptr));
    EXPECT_TRUE(api.SendJobData("G0 X0", 5, "part.nc"));
    EXPECT_TRUE(api.SendJobData(nullptr, 0, "empty"));
    const auto& jobs = f.controller.Port().jobs;
    ASSERT_EQ(jobs.size(), 3u);
    EXPECT_EQ(jobs[0].documentName, "Untitled Document");
    EXPECT_EQ(jobs[0].data, data);
    EXPECT_EQ(jobs[1].documentName, "part.nc");
    EXPECT_EQ(jobs[1].data, std::vector<uint8_t>({'G', '0', ' ', 'X', '0'}));
    EXPECT_TRUE(jobs[2].data.empty());
    EXPECT_TRUE(f.machine.Commands().empty());
}

// A block that is not there is refused before a job is started.
TEST(Ktr6ServiceInterface, SendJobDataRefusesAMissingBlock) {
    // Null data with a nonzero length, and a negative length, are both refused without a job being
    // recorded.
    Ktr6Fixture f(false);
    ASSERT_TRUE(f.connected);
    CKTR6ServiceAPI api(&f.controller);
    EXPECT_FALSE(api.SendJobData(nullptr, 10, "job"));
    EXPECT_FALSE(api.SendJobData("abc", -1, nullptr));
    EXPECT_TRUE(f.controller.Port().jobs.empty());
}
