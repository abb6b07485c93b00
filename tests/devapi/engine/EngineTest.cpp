// The protocol engine against an emulated machine, in process and on a fake clock: the
// real USB port logic carries every exchange, so seconds of time-out pass in microseconds.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "devapi/frame/ByteOrder.h"
#include "devapi/frame/RemoteConnectAPI.h"
#include "devsim/emulator/MachineEmulator.h"
#include "platform/Clock.h"
#include "platform/DeviceLock.h"
#include "platform/NamedMutex.h"
#include "tests/support/devapi/FunctionDevice.h"
#include "tests/support/devapi/StagedClock.h"

using devsim::Faults;
using devsim::MachineEmulator;
using devsim::MachineOptions;

namespace {

// Builds the options from their defaults and lets the caller's lambda change only the fields it
// needs. For example, `Options([](MachineOptions& o) { o.byteSwapped = true; })` gives a default
// machine that is byte-swapped.
MachineOptions Options(std::function<void(MachineOptions&)> set) {
    MachineOptions options;
    set(options);
    return options;
}

// Setter and getter form a round trip: the setter row's value field names kGetValue, and
// HandshakeStatusAndReplies expects a value sent with kSetValue to come back from
// QueryInt32(kGetValue).
constexpr uint16_t kSetValue = 0x250;   // a setter row added for these tests
constexpr uint16_t kGetValue = 0x251;   // a 4-byte reply row

// Holds one emulated machine and a controller over it on a fake clock. Members are built in
// declaration order (clock, machine, controller, printer), so the controller is always handed a
// constructed emulator, and the clock exists before SetClock is called.
class EngineFixture {
public:
    explicit EngineFixture(MachineOptions options = {}) : machine(options), controller(machine) {
        controller.SetClock(&clock);
        devsim::CommandRow set;
        set.code = kSetValue;
        // Any payload length is accepted, so array sends of several ints land on this same row.
        set.payloadBytes = devsim::kAnyLength;
        set.payload = devsim::Form::Int32s();
        set.value = kGetValue;
        machine.AddCommand(set);
        devsim::CommandRow get;
        get.code = kGetValue;
        get.reply = devsim::Form::Int32s();
        // The reply is fixed at one 4-byte int. ShortReplyGivesTheShorterCount asks 12 bytes of it
        // and is told 4 came.
        get.replyBytes = 4;
        machine.AddCommand(get);
        // The stored starting value is 1. Tests read it before any set, and GetValue in the
        // failure table tells success from the -1 failure value by it.
        machine.SetStoredInt32s(kGetValue, {1});
        printer = UniquePrinterName("Halvik Engine");
    }
    // Disconnect runs before RemovePrinterMutex, so the controller is done with the printer's
    // named mutex when it is removed.
    ~EngineFixture() {
        controller.Disconnect();
        RemovePrinterMutex(printer);
    }
    bool Connect() { return controller.Connect(printer.c_str()); }

    halvik::FakeClock clock;
    MachineEmulator machine;
    FunctionController controller;
    std::string printer;
};

}  // namespace

TEST(Engine, HandshakeStatusAndReplies) {
    EngineFixture f;
    ASSERT_TRUE(f.Connect());
    // A machine built with default options is in host order and must not be taken as swapped.
    EXPECT_FALSE(f.controller.ByteSwapped());
    const DeviceStatus status = f.controller.GetStatus();
    // The default emulator's state word reads as 2. The byte-swapped test and the connect
    // interface check the same value.
    EXPECT_EQ(status.MachineState(), 2u);

    EXPECT_EQ(f.controller.QueryInt32(kGetValue), 1);
    EXPECT_TRUE(f.controller.SendInt32(kSetValue, 0x01020304, true));
    EXPECT_EQ(f.controller.QueryInt32(kGetValue), 0x01020304);

    // Index 0 of QueryTextByIndex reads code 0x101, as the text stored there shows.
    f.machine.SetStoredText(0x101, "0123");
    std::string text;
    EXPECT_TRUE(f.controller.QueryTextByIndex(0, text));
    EXPECT_EQ(text, "0123");
    // The log is cleared so the final check sees only what the two out-of-range indexes, 255 and
    // -1, sent.
    f.machine.ClearCommands();
    EXPECT_FALSE(f.controller.QueryTextByIndex(255, text));
    EXPECT_FALSE(f.controller.QueryTextByIndex(-1, text));
    EXPECT_TRUE(f.machine.Commands().empty()) << "an index out of range sends nothing";
}

// A reply that fills all 255 bytes with no terminating NUL must still come back whole, not one
// byte shorter.
TEST(Engine, TextReplyOf255BytesWithoutNul) {
    EngineFixture f;
    ASSERT_TRUE(f.Connect());
    f.machine.SetStored(0x101, std::vector<uint8_t>(255, 'A'));
    std::string text;
    ASSERT_TRUE(f.controller.QueryTextByIndex(0, text));
    EXPECT_EQ(text, std::string(255, 'A'));
}

TEST(Engine, ByteSwappedMachine) {
    EngineFixture f(Options([](MachineOptions& o) { o.byteSwapped = true; }));
    ASSERT_TRUE(f.Connect());
    EXPECT_TRUE(f.controller.ByteSwapped());
    EXPECT_EQ(f.controller.QueryInt32(kGetValue), 1) << "a reply of 00 00 00 01 reads as 1";
    f.machine.ClearCommands();
    // The query's traffic is cleared first, so the log holds only this send.
    ASSERT_TRUE(f.controller.SendInt32(kSetValue, 0x01020304));
    const auto commands = f.machine.Commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].payload, (std::vector<uint8_t>{1, 2, 3, 4})) << "sent in the machine's order";
    EXPECT_EQ(f.controller.GetStatus().MachineState(), 2u);
}

TEST(Engine, DeviceFilesByPieces) {
    EngineFixture f;
    ASSERT_TRUE(f.Connect());
    // The size is two 4096-byte multiples plus one byte (8193 bytes), so the transfer cannot end
    // on a round boundary.
    std::vector<uint8_t> block(2 * 4096 + 1);
    // i * 7 taken as a byte repeats only every 256 bytes (7 shares no factor with 256), so a shift
    // or a reversal shows in the compare.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7);
    f.machine.SetDeviceFile(0, block);

    std::vector<uint8_t> read;
    ASSERT_TRUE(f.controller.ReadDeviceFile(read, CRemoteController::kParameterFile));
    EXPECT_EQ(read, block);
    EXPECT_EQ(f.machine.PendingBulkIn(), 0u) << "the closing 1-byte read was made";

    // The same length, reversed, so a write that changed nothing or landed at the wrong offset
    // fails the compare.
    std::vector<uint8_t> changed(block.rbegin(), block.rend());
    ASSERT_TRUE(f.controller.WriteDeviceFile(changed, CRemoteController::kParameterFile));
    EXPECT_EQ(f.machine.DeviceFileContents(0), changed);

    // An empty second file checks that a zero-length read counts as success and yields no bytes.
    f.machine.SetDeviceFile(1, {});
    read.clear();
    EXPECT_TRUE(f.controller.ReadDeviceFile(read, CRemoteController::kSecondFile));
    EXPECT_TRUE(read.empty());
}

TEST(Engine, SystemReportAndDeviceIdText) {
    EngineFixture f;
    ASSERT_TRUE(f.Connect());
    std::string report(5000, 'r');
    f.machine.SetStoredText(0x2C0, report);
    std::vector<uint8_t> memory;
    ASSERT_TRUE(f.controller.ReadSystemReport(memory));
    // The memory holds the report plus one terminating zero: 5000 text bytes give 5001.
    ASSERT_EQ(memory.size(), report.size() + 1);
    EXPECT_EQ(memory.back(), 0);
    EXPECT_EQ(std::string(memory.begin(), memory.end() - 1), report);
}

// Every failure point of an exchange, each ending within its own time limit.
struct FailureCase {
    // The case name, also used as the generated test's name suffix.
    const char* name;
    std::function<void(EngineFixture&)> arrange;
    // True when the operation reported success.
    std::function<bool(EngineFixture&)> act;  // true when the operation reported success
    // Elapsed time on the fake clock is bounded by the min and max fields. A case with 0 and 0
    // fails before any wait.
    uint32_t minElapsedMs;
    uint32_t maxElapsedMs;
    // Whether the emulator must have logged any command after the runner's ClearCommands.
    bool commandSent;
};

class EngineFailure : public testing::TestWithParam<FailureCase> {};

// Runs one table row against its own fixture.
TEST_P(EngineFailure, FailsWithinItsLimit) {
    const FailureCase& c = GetParam();
    EngineFixture f;
    ASSERT_TRUE(f.Connect());
    // Cleared after Connect, so handshake traffic never counts toward commandSent.
    f.machine.ClearCommands();
    c.arrange(f);
    const uint32_t start = f.clock.TickCount();
    EXPECT_FALSE(c.act(f));
    // Unsigned subtraction gives the right span even if the tick count wraps between the two
    // reads.
    const uint32_t elapsed = f.clock.TickCount() - start;
    EXPECT_GE(elapsed, c.minElapsedMs);
    EXPECT_LE(elapsed, c.maxElapsedMs);
    EXPECT_EQ(!f.machine.Commands().empty(), c.commandSent);
}

namespace {

// The same pattern as Options, for faults: starting from a default Faults leaves every fault unset
// but the one the lambda sets.
Faults Only(std::function<void(Faults&)> set) {
    Faults faults;
    set(faults);
    return faults;
}

// The true third argument is passed the same way in every row that uses SetValue.
bool SetValue(EngineFixture& f) { return f.controller.SendInt32(kSetValue, 5, true); }
// -1 is read as failure, which is why the fixture stores 1.
bool GetValue(EngineFixture& f) { return f.controller.QueryInt32(kGetValue) != -1; }

// Cases with bounds 0 and 0 fail without spending clock time: either the lock is blocked, so
// nothing is logged, or the command is refused. The time-out cases fail only after their full
// limit plus at least one tick: AcceptanceTimeOut after 10001 to 10015 ms, CompletionTimeOut and
// ReplyLengthTimeOut after at least 3001 ms.
const FailureCase kFailures[] = {
    {"LockTimeOut", [](EngineFixture& f) { f.controller.Port().SetLockBlocked(true); }, SetValue, 0, 0, false},
    {"LockTimeOutStatus", [](EngineFixture& f) { f.controller.Port().SetLockBlocked(true); },
     [](EngineFixture& f) { return !f.controller.GetStatus().Unreadable(); }, 0, 0, false},
    {"RefusedSend", [](EngineFixture& f) { f.machine.SetFaults(Only([](Faults& x) { x.refuseCommand = true; })); },
     SetValue, 0, 0, false},
    {"ErrorFlag", [](EngineFixture& f) { f.machine.SetFaults(Only([](Faults& x) { x.failAfterAcceptance = true; })); },
     SetValue, 5, 100, true},
    {"UnreadableStatus", [](EngineFixture& f) { f.machine.SetFaults(Only([](Faults& x) { x.shortStatus = true; })); },
     SetValue, 5, 5, true},
    {"AcceptanceTimeOut", [](EngineFixture& f) { f.machine.SetFaults(Only([](Faults& x) { x.neverAccepted = true; })); },
     SetValue, 10001, 10015, true},
    {"CompletionTimeOut", [](EngineFixture& f) { f.machine.SetFaults(Only([](Faults& x) { x.neverCompleted = true; })); },
     SetValue, 3001, 3100, true},
    {"ReplyLengthTimeOut",
     [](EngineFixture& f) { f.machine.SetFaults(Only([](Faults& x) { x.replyNeverAnnounced = true; })); }, GetValue,
     3001, 3015, true},
    {"ShortReply", [](EngineFixture& f) { f.machine.SetFaults(Only([](Faults& x) { x.replyShortBy = 2; })); },
     GetValue, 5, 100, true},
    {"DeviceFileSizeMismatch", [](EngineFixture& f) { f.machine.SetDeviceFile(0, std::vector<uint8_t>(100)); },
     [](EngineFixture& f) {
         // A 99-byte write against a 100-byte device file. The size query goes out but the write
         // does not; WriteOfTheWrongSizeSendsNoWriteCommand checks this directly.
         return f.controller.WriteDeviceFile(std::vector<uint8_t>(99), CRemoteController::kParameterFile);
     },
     5, 100, true /* only the size query */},
    {"SilentBulkDeviceFile",
     [](EngineFixture& f) {
         f.machine.SetDeviceFile(0, std::vector<uint8_t>(10));
         // Bulk reads never become ready. The device-file read must give up within 200 ms rather
         // than wait for the bulk idle limit.
         f.machine.SetFaults(Only([](Faults& x) { x.bulkNeverReady = true; }));
     },
     [](EngineFixture& f) {
         std::vector<uint8_t> read;
         return f.controller.ReadDeviceFile(read, CRemoteController::kParameterFile);
     },
     5, 200, true},
    {"SilentBulkReport",
     [](EngineFixture& f) {
         f.machine.SetStoredText(0x2C0, "report");
         f.machine.SetFaults(Only([](Faults& x) { x.bulkNeverReady = true; }));
     },
     [](EngineFixture& f) {
         std::vector<uint8_t> memory;
         // The report read, by contrast, is bounded by the full kBulkIdleTimeoutMs, plus at most
         // 200 ms.
         return f.controller.ReadSystemReport(memory);
     },
     CRemoteController::kBulkIdleTimeoutMs, CRemoteController::kBulkIdleTimeoutMs + 200, true},
};

}  // namespace

// Each instance is named by its case's name field, so a failure names the row. The names in the
// table are plain identifiers, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Table, EngineFailure, testing::ValuesIn(kFailures),
                         [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST(Engine, WriteOfTheWrongSizeSendsNoWriteCommand) {
    EngineFixture f;
    ASSERT_TRUE(f.Connect());
    f.machine.SetDeviceFile(0, std::vector<uint8_t>(100));
    f.machine.ClearCommands();
    EXPECT_FALSE(f.controller.WriteDeviceFile(std::vector<uint8_t>(99), CRemoteController::kParameterFile));
    // The test's name calls 0x2E2 the write command. Only the size query may appear in the log.
    for (const auto& command : f.machine.Commands()) EXPECT_NE(command.code, 0x2E2);
    // The device file keeps its original 100 zero bytes.
    EXPECT_EQ(f.machine.DeviceFileContents(0), std::vector<uint8_t>(100));
}

TEST(Engine, ShortReplyGivesTheShorterCount) {
    EngineFixture f;
    ASSERT_TRUE(f.Connect());
    uint8_t buffer[12];
    // QueryReply needs every byte it asked for, so 4 of 12 is a failure. QueryReplyBytes instead
    // returns the count received.
    EXPECT_FALSE(f.controller.QueryReply(kGetValue, buffer, 12)) << "asking 12 bytes of a 4-byte reply";
    EXPECT_EQ(f.controller.QueryReplyBytes(kGetValue, buffer, 12), 4);
}

TEST(Engine, HandshakeRejectsOtherVersions) {
    // Protocol version 2 is the one the handshake must turn away.
    EngineFixture f(Options([](MachineOptions& o) { o.protocolVersion = 2; }));
    EXPECT_FALSE(f.Connect());
    EXPECT_EQ(f.controller.Port().DeviceHandle(), CUSBRemoteControlPort::kClosed) << "the port was closed";
    EXPECT_EQ(f.controller.GetPrinterName(), f.printer) << "the name stays, for Reconnect";
}

TEST(Engine, OlderStatusForm) {
    EngineFixture f(Options([](MachineOptions& o) { o.statusForm = devsim::StatusForm::Older; }));
    halvik::FakeClock clock;
    // A second controller with its own clock is built over the fixture's emulator, with
    // kShortStatusProtocol. The fixture's own controller is never connected here.
    FunctionController older(f.machine, kShortStatusProtocol);
    older.SetClock(&clock);
    clock.SetTickStep(1);  // polls without pause: let time pass on reading the clock
    const std::string printer = UniquePrinterName("Halvik Older");
    ASSERT_TRUE(older.Connect(printer.c_str()));
    EXPECT_TRUE(older.SendInt32(kSetValue, 9, true));
    EXPECT_EQ(older.QueryInt32(kGetValue), 9);
    // The acceptance time-out still applies under the older status form. The tick step of 1 is
    // what lets time advance during that wait.
    f.machine.SetFaults(Only([](Faults& x) { x.neverAccepted = true; }));
    EXPECT_FALSE(older.SendInt32(kSetValue, 1));
    // Cleaned up by hand, since the fixture's destructor removes only its own printer's mutex.
    older.Disconnect();
    RemovePrinterMutex(printer);
}

TEST(Engine, CountsThatCannotBeSentSendNothing) {
    EngineFixture f;
    ASSERT_TRUE(f.Connect());
    f.machine.ClearCommands();
    int32_t values[2] = {1, 2};
    EXPECT_FALSE(f.controller.SendInt32Array(kSetValue, values, 0));
    EXPECT_FALSE(f.controller.SendInt32Array(kSetValue, values, -1));
    // 0x7FFFFFFF 16-bit values would need 0xFFFFFFFE bytes, more than a signed 32-bit byte count
    // holds, so this is refused alongside 0 and -1 before anything is sent.
    EXPECT_FALSE(f.controller.SendInt16Array(kSetValue, reinterpret_cast<int16_t*>(values), 0x7FFFFFFF));
    EXPECT_TRUE(f.machine.Commands().empty());
}

TEST(Engine, ScratchBufferGrowsInSteps) {
    EngineFixture f;
    struct {
        size_t needed, capacity;
    } steps[] = {{0, 1024}, {1023, 1024}, {1024, 2048}, {2047, 2048}, {5000, 5120}};
    for (const auto& s : steps) {
        ASSERT_TRUE(f.controller.EnsureBuffer(s.needed));
        EXPECT_EQ(f.controller.ScratchCapacity(), s.capacity) << "needed " << s.needed;
    }
}

TEST(ConnectInterface, ConnectionRoad) {
    EngineFixture f;
    CRemoteConnectAPI api(&f.controller);
    ASSERT_TRUE(api.Connect(f.printer.c_str()));
    EXPECT_TRUE(api.IsConnected());

    // A null buffer of size 0 asks for the length: the name plus its NUL.
    const int n = api.GetPrinterName(nullptr, 0);
    EXPECT_EQ(n, static_cast<int>(f.printer.size()) + 1);
    std::string name(static_cast<size_t>(n), '\0');
    // One byte short of the needed size returns -1.
    EXPECT_EQ(api.GetPrinterName(name.data(), n - 1), -1);
    EXPECT_EQ(api.GetPrinterName(name.data(), n), n);
    EXPECT_STREQ(name.c_str(), f.printer.c_str());

    uint32_t state = 0, flags = 0;
    EXPECT_TRUE(api.GetStatus(&state, &flags));
    // Only the low four bits of the state word are compared.
    EXPECT_EQ(state & 0xF, 2u);
    f.machine.SetFaults(Only([](Faults& x) { x.shortStatus = true; }));
    EXPECT_FALSE(api.GetStatus(&state, &flags));
    // A failed GetStatus sets both words to all ones rather than leaving the previous values.
    EXPECT_EQ(state, 0xFFFFFFFFu);
    EXPECT_EQ(flags, 0xFFFFFFFFu);
    f.machine.SetFaults({});

    // A device that stops answering is closed, and Reconnect reopens the same printer.
    f.machine.SetPresent(false);
    EXPECT_FALSE(api.IsConnected());
    EXPECT_EQ(f.controller.Port().DeviceHandle(), CUSBRemoteControlPort::kClosed);
    f.machine.SetPresent(true);
    // OpenCount shows that Reconnect really opened the port again rather than reusing a handle.
    const int opens = f.controller.Port().OpenCount();
    EXPECT_TRUE(api.Reconnect());
    EXPECT_EQ(f.controller.Port().OpenCount(), opens + 1);

    EXPECT_TRUE(api.Disconnect());
    // After Disconnect the name is empty, so the length query returns 1, for the NUL alone.
    EXPECT_EQ(api.GetPrinterName(nullptr, 0), 1);
    EXPECT_FALSE(api.Reconnect()) << "after Disconnect there is no name to reconnect to";
}

// One thread connects the library to one printer and then to another, again and again,
// while another reads the printer's name as callers do (the connect interface's copy-out,
// and the controller's name that Reconnect takes): every name read is one of the two,
// whole, never a mix of both or a name freed meanwhile.
TEST(ConnectInterface, ANameReadWhileAnotherThreadConnectsIsOneOfTheNamesWhole) {
    EngineFixture f;
    CRemoteConnectAPI api(&f.controller);
    // Long names of one length, so a copy taken during a rename keeps its length and tears.
    const std::string names[2] = {UniquePrinterName(std::string(100, 'a')), UniquePrinterName(std::string(100, 'b'))};
    ASSERT_EQ(names[0].size(), names[1].size());
    ASSERT_TRUE(f.controller.Connect(names[0].c_str()));
    constexpr int kConnects = 4000;
    std::atomic<bool> done {false};
    // Only the connecting thread writes this, and it is read after join, which orders the two, so
    // it needs no atomic.
    int failedConnects = 0;
    std::thread connecting([&] {
        for (int i = 1; i <= kConnects; ++i)
            if (!f.controller.Connect(names[i % 2].c_str())) ++failedConnects;
        done = true;
    });
    long reads = 0;
    std::vector<std::string> torn;
    // reads and torn are touched only by this thread. At most three bad names are kept, so the
    // failure message stays short.
    const auto check = [&](const std::string& name) {
        ++reads;
        if (name != names[0] && name != names[1] && torn.size() < 3) torn.push_back(name);
    };
    char buffer[256];
    while (!done) {
        // A copy-out that returns 0 or -1 is recorded as "(none)". That is neither name, so a
        // missing name fails the check just as a torn one does.
        check(api.GetPrinterName(buffer, sizeof buffer) > 0 ? std::string(buffer) : std::string("(none)"));
        check(f.controller.GetPrinterName());
    }
    connecting.join();
    EXPECT_EQ(failedConnects, 0);
    EXPECT_EQ(torn, std::vector<std::string>{}) << "of " << reads << " names read";
    f.controller.Disconnect();
    for (const std::string& name : names) RemovePrinterMutex(name);
}

TEST(Port, ReopenCarriesTheMutexHoldsOver) {
    EngineFixture f;
    ASSERT_TRUE(f.Connect());
    FunctionPort& port = f.controller.Port();
    // Two nested Lock calls raise the hold count to 2, and Open must carry that count over the
    // lost handle.
    ASSERT_TRUE(port.Lock(100));
    ASSERT_TRUE(port.Lock(100));
    f.machine.SetPresent(false);
    EXPECT_FALSE(port.CheckDeviceId());  // the handle goes, name and path stay
    f.machine.SetPresent(true);
    ASSERT_TRUE(port.Open());
    EXPECT_EQ(port.HoldCount(), 2);
    EXPECT_TRUE(port.Unlock());
    EXPECT_TRUE(port.Unlock());
    // Two Unlocks, matching the two Locks, bring the count back to zero.
    EXPECT_EQ(port.HoldCount(), 0);
}

namespace {

// A port that notes every touch of the device made without the printer's mutex held.
class LockCheckingPort : public FunctionPort {
public:
    using FunctionPort::FunctionPort;
    // The touch kinds made while HoldCount was zero or less, in order. The test expects the list
    // to be empty.
    std::vector<std::string> unlocked;

    // Each override notes the touch, then forwards unchanged to FunctionPort, so behaviour stays
    // that of the normal port.
    bool LookupDevicePath(const std::string& printer, std::string& path) override {
        Note("lookup");
        return FunctionPort::LookupDevicePath(printer, path);
    }
    int OpenDevice(const std::string& printer, const std::string& path) override {
        Note("open");
        return FunctionPort::OpenDevice(printer, path);
    }
    bool QueryDeviceId(int handle, char* buffer, int length) override {
        Note("device ID");
        return FunctionPort::QueryDeviceId(handle, buffer, length);
    }
    int VendorIn(int handle, uint8_t request, uint16_t value, uint16_t index, void* buffer, uint16_t length) override {
        Note("vendor in");
        return FunctionPort::VendorIn(handle, request, value, index, buffer, length);
    }
    bool VendorOut(int handle, uint8_t request, uint16_t value, uint16_t index, const void* payload,
                   uint16_t length) override {
        Note("vendor out");
        return FunctionPort::VendorOut(handle, request, value, index, payload, length);
    }

private:
    // Notes the touch only when no hold is counted. Nested holds give counts above 1 and are fine.
    void Note(const char* what) {
        if (HoldCount() <= 0) unlocked.push_back(what);
    }
};

class LockCheckingController : public CUSBRemoteController {
public:
    // The port is built over the emulator's USB function. SwitchPort then makes the controller use
    // this checking port in place of its own.
    explicit LockCheckingController(devsim::UsbFunction& function) : CUSBRemoteController("Halvik Test"), port_(&function) {
        SwitchPort(&port_);
    }
    LockCheckingPort& Port() { return port_; }

private:
    LockCheckingPort port_;
};

}  // namespace

// Another program's exchange with the same printer must never be cut into: the lookup,
// the open, the device-ID read behind IsConnected and GetDeviceId, and every request run
// with the printer's mutex held.
TEST(Port, EveryTouchOfTheDeviceHoldsThePrintersMutex) {
    MachineEmulator machine;
    halvik::FakeClock clock;
    LockCheckingController controller(machine);
    controller.SetClock(&clock);
    const std::string printer = UniquePrinterName("Halvik Locks");
    CRemoteConnectAPI api(&controller);
    ASSERT_TRUE(api.Connect(printer.c_str()));
    EXPECT_TRUE(api.IsConnected());
    std::string id;
    EXPECT_TRUE(controller.GetDeviceId(id));
    // The steps exercise each kind of touch: connecting, the ID read behind IsConnected and
    // GetDeviceId, a status request, the failed check on an absent device, and the reopen by
    // Reconnect.
    EXPECT_FALSE(controller.GetStatus().Unreadable());
    machine.SetPresent(false);
    EXPECT_FALSE(api.IsConnected());
    machine.SetPresent(true);
    EXPECT_TRUE(api.Reconnect());
    EXPECT_TRUE(api.Disconnect());
    EXPECT_EQ(controller.Port().unlocked, std::vector<std::string>{});
    RemovePrinterMutex(printer);
}

namespace {

// Another program of this user in the middle of an exchange: a thread holding the
// printer's mutex until it is told to let go.
class MutexHolder {
public:
    // The thread opens the printer's named mutex, waits up to 1000 ms for it, and reports the
    // outcome through held_. It then blocks until letGo_ is set, and only then releases the mutex.
    explicit MutexHolder(const std::string& printer)
        : thread_([this, printer] {
              auto mutex = halvik::NamedMutex::Open("Global\\RemoteController " + printer);
              held_.set_value(mutex && mutex->Wait(1000) == halvik::NamedMutex::WaitResult::Acquired);
              letGo_.get_future().wait();
              if (mutex) mutex->Release();
          }) {}
    // Letting go in the destructor keeps a failed assertion from leaving a joinable std::thread,
    // whose destruction would call std::terminate.
    ~MutexHolder() { LetGo(); }
    // Only one call is allowed: a second get_future on the same promise throws std::future_error.
    bool Held() { return held_.get_future().get(); }
    void LetGo() {
        // The joinable check makes a second LetGo a no-op. The staged clock, the test body and the
        // destructor may each call it, and set_value twice would throw.
        if (!thread_.joinable()) return;
        letGo_.set_value();
        thread_.join();
    }

private:
    std::promise<bool> held_;
    std::promise<void> letGo_;
    // Declared after both promises, so they already exist when the thread starts and still exist
    // when the destructor joins it.
    std::thread thread_;
};

}  // namespace

// The lock's time-out bounds the whole wait: the time spent waiting for this user's other
// programs is gone for the wait on the machine's node, and a wait that runs out says
// which of the two it was.
TEST(Port, OneBoundForTheWholeWaitAndTheWaitThatRanOutIsNamed) {
    char node[] = "/tmp/halvik-node-XXXXXX";
    const int fd = mkstemp(node);
    ASSERT_GE(fd, 0);
    close(fd);
    // The single bound passed to Lock. Both cases expect to spend between kBound and kBound + 5 ms
    // in total.
    constexpr uint32_t kBound = CUSBRemoteControlPort::kLockTimeoutMs;
    // In the node case the holder is let go after 6000 ms. The rest of the bound must then be all
    // the wait on the node gets, not a fresh full bound.
    constexpr uint32_t kMutexHeld = 6000;
    struct Case {
        const char* name;
        bool nodeHeld;
        const char* said;
    };
    const Case cases[] = {
        {"this user's other program holds on", false, "another program of this user kept"},
        {"then another program holds the node", true, "was not free within 10000 ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineFixture f;
        f.controller.Port().SetNodePath(node);
        ASSERT_TRUE(f.Connect());
        std::unique_ptr<halvik::DeviceLock> otherUser;
        if (c.nodeHeld) {
            otherUser = halvik::DeviceLock::Take(node, nullptr, 0);
            ASSERT_TRUE(otherUser);
        }
        MutexHolder holder(f.printer);
        ASSERT_TRUE(holder.Held());
        // With UINT64_MAX the holder is never let go during the wait, so the whole bound is spent
        // on the mutex.
        StagedClock clock(c.nodeHeld ? kMutexHeld : UINT64_MAX, [&] { holder.LetGo(); });
        f.controller.Port().SetClock(&clock);

        // stderr is captured so the message can be searched for which wait ran out and for the
        // printer's name.
        testing::internal::CaptureStderr();
        const uint32_t start = clock.TickCount();
        EXPECT_FALSE(f.controller.Port().Lock(kBound));
        const uint32_t waited = clock.TickCount() - start;
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_GE(waited, kBound);
        EXPECT_LE(waited, kBound + 5) << "the node's wait began anew after the mutex's";
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_NE(said.find(f.printer), std::string::npos) << said;
        holder.LetGo();
        otherUser.reset();
        // With both holders gone, Lock now succeeds, which shows the failure came from them.
        EXPECT_TRUE(f.controller.Port().Lock(kBound));
        EXPECT_TRUE(f.controller.Port().Unlock());
        // Drops the port's pointer to the StagedClock, which is destroyed before f at the end of
        // the iteration while f's destructor still disconnects.
        f.controller.Port().SetClock(nullptr);
    }
    // Removes the temporary node file made by mkstemp.
    unlink(node);
}
