// The device library's road to a machine as it runs in the field: a spooler queue (a
// private cupsd) whose device URI names a USB printer, reached with libusb through usbfs
// (umockdev), answered by the machine emulator.
#include <gtest/gtest.h>

#include "platform/Clock.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "devapi/frame/FrameCommandCodes.h"
#include "devapi/frame/RemoteConnectAPI.h"
#include "devapi/frame/RemoteServiceAPI.h"
#include "devapi/include/SimulatorIpcBlock.h"
#include "devapi/models/modeling/VeskRemoteController.h"
#include "devapi/models/vsp30t/ZenkRemoteController.h"
#include "devsim/emulator/MachineEmulator.h"
#include "devsim/emulator/models/InterfaceCommands.h"
#include "devsim/spooler/PrivateCupsd.h"
#include "devsim/usbfs/UmockdevPrinter.h"
#include "platform/DeviceLock.h"
#include "platform/NamedMutex.h"
#include "platform/UsbPrinter.h"
#include "tests/support/devapi/FunctionDevice.h"
#include "tests/support/devapi/HeldClock.h"
#include "tests/support/devapi/StagedClock.h"
#include "tests/support/process/HoldingUser.h"

namespace {

devsim::MachineOptions Machine(const std::string& product, const std::string& serial) {
    devsim::MachineOptions options;
    options.product = product;
    options.serialNumber = serial;
    return options;
}

// Queue names are shared by every process on the machine (the port's mutex is named after
// them), so each test run gets its own.
std::string QueueName(const std::string& base) { return base + "_" + std::to_string(getpid()); }

}  // namespace

class UsbPort : public testing::Test {
protected:
    void TearDown() override {
        for (const auto& queue : queues_) RemovePrinterMutex(queue);
    }
    std::string AddQueue(const std::string& base, const std::string& makeAndModel, const std::string& uri) {
        const std::string name = QueueName(base);
        EXPECT_TRUE(cupsd_.AddQueue(name, makeAndModel, uri)) << cupsd_.Log();
        queues_.push_back(name);
        return name;
    }

    // An emulated VSP-30T with `serial`, plugged in under umockdev behind a queue of its
    // own, and a controller of this process connected to it.
    struct ConnectedVsp30T {
        ConnectedVsp30T(UsbPort& test, const std::string& base, const std::string& serial)
            : machine(Machine("VSP-30T", serial)),
              usb(machine, 0x1A2B, 0x0030),
              queue(test.AddQueue(base, "Halvik VSP-30T", "usb://Halvik/VSP-30T?serial=" + serial)),
              api(&controller) {
            connected = api.Connect(queue.c_str());
        }
        devsim::MachineEmulator machine;
        devsim::UmockdevPrinter usb;
        std::string queue;
        CZenkRemoteController controller;
        CRemoteConnectAPI api;
        bool connected = false;
        CUSBRemoteControlPort& Port() { return controller.UsbPort(); }
    };

    devsim::PrivateCupsd cupsd_;
    std::vector<std::string> queues_;
};

TEST_F(UsbPort, ConnectsByTheQueueDeviceUriAndExchanges) {
    ASSERT_TRUE(cupsd_.Running()) << cupsd_.Log();
    devsim::MachineEmulator machine(Machine("VSP-30T", "V0001"));
    devsim::UmockdevPrinter usb(machine, 0x1A2B, 0x0030);
    machine.SetStoredText(0x101, "0123");
    std::vector<uint8_t> parameters(2 * 4096 + 1);
    for (size_t i = 0; i < parameters.size(); ++i) parameters[i] = static_cast<uint8_t>(i * 13 + 1);
    machine.SetDeviceFile(0, parameters);

    const std::string queue = AddQueue("VSP30T", "Halvik VSP-30T", "usb://Halvik/VSP-30T?serial=V0001");
    AddQueue("Other", "Generic Printer", "usb://Other/Thing?serial=1");

    CZenkRemoteController controller;
    halvik::FakeClock clock;  // the claim waits' clock
    controller.UsbPort().SetClock(&clock);
    CRemoteConnectAPI api(&controller);
    ASSERT_EQ(api.EnumPrinters(), 1);
    ASSERT_STREQ(api.GetPrinterNameAt(0), queue.c_str());
    ASSERT_TRUE(api.Connect(queue.c_str()));
    // The queue's URI stands for the device: it leads to the machine wherever it is plugged.
    EXPECT_EQ(controller.UsbPort().DevicePath(), "usb://Halvik/VSP-30T?serial=V0001");
    EXPECT_TRUE(api.IsConnected());

    uint32_t state = 0, flags = 0;
    ASSERT_TRUE(api.GetStatus(&state, &flags));
    EXPECT_EQ(state & 0xF, 2u);

    std::string text;
    ASSERT_TRUE(controller.QueryTextByIndex(0, text));
    EXPECT_EQ(text, "0123");

    std::vector<uint8_t> read;
    ASSERT_TRUE(controller.ReadDeviceFile(read, CRemoteController::kParameterFile));
    EXPECT_EQ(read, parameters);

    std::vector<uint8_t> written(parameters.rbegin(), parameters.rend());
    ASSERT_TRUE(controller.WriteDeviceFile(written, CRemoteController::kParameterFile));
    EXPECT_EQ(machine.DeviceFileContents(0), written);

    std::string deviceId;
    ASSERT_TRUE(controller.GetDeviceId(deviceId));
    EXPECT_NE(deviceId.find("MDL:VSP-30T"), std::string::npos) << deviceId;

    // A spooler backend holding the interface for longer than the lock's time-out makes an
    // exchange fail; the wait runs on the port's clock.
    usb.SetBusy(true);
    EXPECT_FALSE(api.GetStatus(&state, &flags));
    EXPECT_GE(clock.SleptTotal(), CUSBRemoteControlPort::kLockTimeoutMs);
    usb.SetBusy(false);
    EXPECT_TRUE(api.GetStatus(&state, &flags));
    EXPECT_TRUE(api.Disconnect());
}

// Programs of every user on one machine are serialised by a lock on its device node:
// while another program holds it, an exchange waits for it within the lock's time-out on
// the port's clock and then fails; once it is let go, exchanges go on. The node is
// readable by everyone: a program that may only read it, holding a read lock on all of
// it, keeps no exchange waiting, and the port says once why it goes on.
TEST_F(UsbPort, AnotherProgramHoldingTheMachinesNodeIsWaitedForWithinTheBoundAReaderNot) {
    ASSERT_TRUE(cupsd_.Running()) << cupsd_.Log();
    ConnectedVsp30T rig(*this, "VSP30T_NODE", "V0007");
    ASSERT_TRUE(rig.connected);
    halvik::FakeClock clock;
    rig.Port().SetClock(&clock);
    uint32_t state = 0, flags = 0;
    ASSERT_TRUE(rig.api.GetStatus(&state, &flags));

    auto held = halvik::DeviceLock::Take(rig.usb.DevicePath(), nullptr, 0);
    ASSERT_TRUE(held) << "the port lets go of the node between exchanges";
    const uint64_t before = clock.SleptTotal();
    EXPECT_FALSE(rig.api.GetStatus(&state, &flags));
    EXPECT_GE(clock.SleptTotal() - before, CUSBRemoteControlPort::kLockTimeoutMs);
    EXPECT_LT(clock.SleptTotal() - before, 2 * CUSBRemoteControlPort::kLockTimeoutMs) << "waited beyond the bound";
    held.reset();
    EXPECT_TRUE(rig.api.GetStatus(&state, &flags));

    const int reader = ReadLockRange(rig.usb.DevicePath());
    ASSERT_GE(reader, 0);
    testing::internal::CaptureStderr();
    const uint64_t beforeReader = clock.SleptTotal();
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(rig.api.GetStatus(&state, &flags));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(clock.SleptTotal(), beforeReader) << "no exchange waited";
    EXPECT_NE(said.find("may only read"), std::string::npos) << said;
    EXPECT_EQ(said.find("may only read"), said.rfind("may only read")) << "said once: " << said;
    close(reader);
    EXPECT_TRUE(rig.api.Disconnect());
}

// What keeps exchanges of different programs apart is the interface claim, which the
// kernel grants one open file at a time and never through a node opened only for reading:
// the port holds it from an exchange's command to its reply, so another program's
// transfer cannot come between them, and lets it go after the exchange, so the spooler's
// backend can print between exchanges.
TEST_F(UsbPort, TheInterfaceIsClaimedForAWholeExchangeAndLetGoAfterIt) {
    ASSERT_TRUE(cupsd_.Running()) << cupsd_.Log();
    ConnectedVsp30T rig(*this, "VSP30T_CLAIM", "V0008");
    ASSERT_TRUE(rig.connected);

    halvik::FakeClock clock;
    auto other = halvik::UsbPrinterDevice::Open(rig.usb.DevicePath(), {&clock, 0});  // another program's open
    ASSERT_TRUE(other);
    uint8_t status[8];
    ASSERT_EQ(other->ControlIn(0xC1, 1, 1, 0, status, sizeof status), 8) << "free between exchanges";

    ASSERT_TRUE(rig.Port().Lock(CUSBRemoteControlPort::kLockTimeoutMs));
    ASSERT_TRUE(rig.Port().SendCommand(0x101, nullptr, 0));
    EXPECT_EQ(other->ControlIn(0xC1, 1, 1, 0, status, sizeof status), -1) << "between a command and its reply";
    char text[256] = {};
    EXPECT_GT(rig.Port().QueryData(1, text, 8), 0) << "the exchange goes on";
    EXPECT_EQ(other->ControlIn(0xC1, 1, 1, 0, status, sizeof status), -1);
    ASSERT_TRUE(rig.Port().Unlock());
    EXPECT_EQ(other->ControlIn(0xC1, 1, 1, 0, status, sizeof status), 8) << "let go after the exchange";
    EXPECT_EQ(clock.SleptTotal(), 0u);
    EXPECT_TRUE(rig.api.Disconnect());
}

// Another program keeps the interface claimed without taking any lock of ours (the
// spooler's backend printing): the call gives up when its one bound has run out, however
// much of it other waits took before, and says which wait ran out.
TEST_F(UsbPort, AnInterfaceClaimedByAnotherProgramEndsTheCallWithinItsOneBoundAndIsNamed) {
    ASSERT_TRUE(cupsd_.Running()) << cupsd_.Log();
    devsim::MachineEmulator machine(Machine("VSP-30T", "V0009"));
    devsim::UmockdevPrinter usb(machine, 0x1A2B, 0x0030);
    const std::string queue = AddQueue("VSP30T_BUSY", "Halvik VSP-30T", "usb://Halvik/VSP-30T?serial=V0009");
    constexpr uint32_t kBound = CUSBRemoteControlPort::kLockTimeoutMs;
    uint32_t state = 0, flags = 0;
    struct Case {
        const char* name;
        bool connectFirst;
        uint64_t nodeHeldMs;  // another user holds the machine's node this long first (0: not at all)
        std::function<bool(CRemoteConnectAPI&)> call;
    };
    const Case cases[] = {
        {"a status read", true, 0, [&](CRemoteConnectAPI& api) { return api.GetStatus(&state, &flags); }},
        {"a status read after another user held the node for 6 s", true, 6000,
         [&](CRemoteConnectAPI& api) { return api.GetStatus(&state, &flags); }},
        {"connecting", false, 0, [&](CRemoteConnectAPI& api) { return api.Connect(queue.c_str()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CZenkRemoteController controller;
        CRemoteConnectAPI api(&controller);
        if (c.connectFirst) {
            ASSERT_TRUE(api.Connect(queue.c_str()));
        }
        std::unique_ptr<halvik::DeviceLock> nodeHolder;
        if (c.nodeHeldMs) {
            nodeHolder = halvik::DeviceLock::Take(usb.DevicePath(), nullptr, 0);
            ASSERT_TRUE(nodeHolder);
        }
        StagedClock clock(c.nodeHeldMs ? c.nodeHeldMs : UINT64_MAX, [&] { nodeHolder.reset(); });
        controller.UsbPort().SetClock(&clock);
        usb.SetBusy(true);

        testing::internal::CaptureStderr();
        const uint32_t start = clock.TickCount();
        EXPECT_FALSE(c.call(api));
        const uint32_t waited = clock.TickCount() - start;
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_GE(waited, kBound);
        EXPECT_LE(waited, kBound + 5) << "a wait began anew after another";
        EXPECT_NE(said.find("stayed claimed by another program"), std::string::npos) << said;
        EXPECT_NE(said.find(queue), std::string::npos) << said;

        usb.SetBusy(false);
        nodeHolder.reset();
        EXPECT_TRUE(c.call(api));
        api.Disconnect();
    }
}

// While a program that may only read the node keeps the takers from queueing on it, the
// turns are the interface claim's alone. A program that met another's exchange leaves a
// gap before its next take, so a waiter that tries the claim meanwhile gets it; a program
// that meets no one is not held up.
TEST_F(UsbPort, WithoutTheNodesQueueAProgramThatMetAnotherLetsAWaitersTryInBeforeItsNextTake) {
    ASSERT_TRUE(cupsd_.Running()) << cupsd_.Log();
    ConnectedVsp30T rig(*this, "VSP30T_GAP", "V0010");
    ASSERT_TRUE(rig.connected);
    const int reader = ReadLockRange(rig.usb.DevicePath());
    ASSERT_GE(reader, 0);
    uint32_t state = 0, flags = 0;
    testing::internal::CaptureStderr();

    // Another program's exchange holds the interface for 20 ms when this one asks.
    rig.usb.SetBusy(true);
    StagedClock met(20, [&] { rig.usb.SetBusy(false); });
    rig.Port().SetClock(&met);
    ASSERT_TRUE(rig.api.GetStatus(&state, &flags));

    // Its next take: another program's try in between gets the interface.
    auto other = halvik::UsbPrinterDevice::Open(rig.usb.DevicePath(), {nullptr, 0});
    ASSERT_TRUE(other);
    bool otherGotIn = false;
    StagedClock next(1, [&] {
        uint8_t status[8];
        otherGotIn = other->ControlIn(0xC1, 1, 1, 0, status, sizeof status) == 8;
    });
    next.Advance(met.TickCount() - next.TickCount());  // one time line
    rig.Port().SetClock(&next);
    ASSERT_TRUE(rig.api.GetStatus(&state, &flags));
    EXPECT_TRUE(otherGotIn);

    // Long after it last met anyone, it takes at once.
    halvik::FakeClock alone;
    alone.Advance(next.TickCount() - alone.TickCount() + 2000);
    rig.Port().SetClock(&alone);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(rig.api.GetStatus(&state, &flags));
    EXPECT_EQ(alone.SleptTotal(), 0u);
    testing::internal::GetCapturedStderr();
    close(reader);
    EXPECT_TRUE(rig.api.Disconnect());
}

TEST_F(UsbPort, EnumeratesMatchingQueuesWithoutRegardToCase) {
    ASSERT_TRUE(cupsd_.Running()) << cupsd_.Log();
    const std::string a = AddQueue("KTR_A", "HALVIK ktr-6h", "usb://Halvik/KTR-6H?serial=K0001");
    AddQueue("VSP", "Halvik VSP-30T", "usb://Halvik/VSP-30T?serial=V0002");
    const std::string b = AddQueue("KTR_B", "Halvik KTR-6H", "usb://Halvik/KTR-6H?serial=K0002");
    AddQueue("KTR_72C", "Halvik KTR-72C", "usb://Halvik/KTR-72C?serial=C0001");

    CVeskRemoteController controller;
    ASSERT_EQ(controller.EnumPrinters(), 2);
    std::vector<std::string> names = {controller.GetPrinterNameAt(0), controller.GetPrinterNameAt(1)};
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{a, b}));
    EXPECT_EQ(controller.GetPrinterNameAt(2), nullptr);
    EXPECT_FALSE(controller.Connect(a.c_str())) << "no such USB device is attached";
}

TEST_F(UsbPort, RawJobArrivesByteForByteWithItsDocumentName) {
    ASSERT_TRUE(cupsd_.Running()) << cupsd_.Log();
    const std::string queue = AddQueue("VSP30T_PRINT", "Halvik VSP-30T", "usb://Halvik/VSP-30T?serial=V0003");
    CZenkRemoteController controller;
    controller.UsbPort().SetPrinterName(queue);

    std::vector<uint8_t> job(3 * 0x8000 + 17);
    for (size_t i = 0; i < job.size(); ++i) job[i] = static_cast<uint8_t>(i % 251);
    ASSERT_TRUE(controller.UsbPort().PrintStream(DeviceFile::InMemory(job), "cut data"));
    ASSERT_TRUE(controller.UsbPort().PrintStream(DeviceFile::InMemory({'x'}), nullptr));

    const auto jobs = cupsd_.Jobs(queue);
    ASSERT_EQ(jobs.size(), 2u) << cupsd_.Log();
    EXPECT_EQ(jobs[0].title, "cut data");
    EXPECT_EQ(std::vector<uint8_t>(jobs[0].data.begin(), jobs[0].data.end()), job);
    EXPECT_EQ(jobs[1].title, "RemoteController");
    EXPECT_EQ(jobs[1].data, "x");
}

TEST_F(UsbPort, FileThatCannotBeReadIsNotPrinted) {
    ASSERT_TRUE(cupsd_.Running()) << cupsd_.Log();
    const std::string queue = AddQueue("VSP30T_UNREADABLE", "Halvik VSP-30T", "usb://Halvik/VSP-30T?serial=V0005");
    CZenkRemoteController controller;
    controller.UsbPort().SetPrinterName(queue);

    // A folder opens like a file but every read of it fails.
    char folder[] = "/tmp/halvik-usbport-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const bool printed = controller.UsbPort().PrintStream(DeviceFile::OnDisk(folder), "cut data");
    rmdir(folder);
    EXPECT_FALSE(printed);
    for (const auto& job : cupsd_.Jobs(queue)) EXPECT_EQ(job.state, 7) << "a job that was begun is cancelled";
}

TEST_F(UsbPort, SpoolerWithoutQueuesOrWithoutServerCannotBeEnumerated) {
    ASSERT_TRUE(cupsd_.Running()) << cupsd_.Log();
    CZenkRemoteController controller;
    EXPECT_EQ(controller.EnumPrinters(), -1) << "a spooler without a single queue";
    AddQueue("VSP30T_GONE", "Halvik VSP-30T", "usb://Halvik/VSP-30T?serial=V0004");
    EXPECT_EQ(controller.EnumPrinters(), 1);
    cupsd_.Stop();
    EXPECT_EQ(controller.EnumPrinters(), -1) << "no spooler to ask";
    EXPECT_EQ(controller.GetPrinterNameAt(0), nullptr) << "the list was emptied";
}

// One thread is in an exchange with the machine (its reply not yet read) when another
// disconnects the library or switches it to the simulator. The close cannot have its turn
// within its bound; it says so and waits for the exchange, which ends with its answer on
// the open device, and only then closes the device and forgets the printer.
TEST_F(UsbPort, ACloseFromAnotherThreadWaitsForTheExchangeItWouldCut) {
    ASSERT_TRUE(cupsd_.Running()) << cupsd_.Log();
    struct Case {
        const char* name;
        std::function<bool(ConnectedVsp30T&)> close;
        bool result;
    };
    const Case cases[] = {
        {"Disconnect", [](ConnectedVsp30T& rig) { return rig.api.Disconnect(); }, true},
        // No simulator runs: the switch closes the USB port, fails and falls back to it.
        {"UseSimulator", [](ConnectedVsp30T& rig) { return rig.controller.UseSimulator(0); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectedVsp30T rig(*this, std::string("VSP30T_CLOSE_") + c.name, "V0011");
        ASSERT_TRUE(rig.connected);
        rig.machine.SetStoredText(0x101, "0123");
        SharedFakeClock turns;  // the close's wait for its turn
        rig.Port().SetClock(&turns);
        HeldClock exchange;
        rig.controller.SetClock(&exchange);

        testing::internal::CaptureStderr();
        std::string text;
        bool answered = false;
        std::thread inExchange([&] { answered = rig.controller.QueryTextByIndex(0, text); });
        ASSERT_TRUE(exchange.WaitAsleep());
        std::atomic<bool> closeReturned {false};
        bool closeResult = !c.result;
        std::thread closing([&] {
            closeResult = c.close(rig);
            closeReturned = true;
        });
        const bool boundRanOut =
            WithinAMinute([&] { return closeReturned || turns.SleptTotal() >= CUSBRemoteControlPort::kLockTimeoutMs; });
        EXPECT_TRUE(boundRanOut);
        EXPECT_FALSE(closeReturned) << "closed under the other thread's exchange";
        if (!closeReturned) {
            EXPECT_NE(rig.Port().DeviceHandle(), CUSBRemoteControlPort::kClosed);
        }

        exchange.Wake();
        inExchange.join();
        closing.join();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(answered) << "the exchange ended on the device it began with";
        EXPECT_EQ(text, "0123");
        EXPECT_EQ(closeResult, c.result);
        EXPECT_NE(said.find("\"" + rig.queue + "\" busy for 10000 ms; it is closed when that thread's exchange ends"),
                  std::string::npos)
            << said;
        EXPECT_EQ(rig.controller.CurrentPort(), &rig.Port());
        EXPECT_EQ(rig.Port().DeviceHandle(), CUSBRemoteControlPort::kClosed);
        EXPECT_EQ(rig.controller.GetPrinterName(), "");
        rig.controller.SetClock(&halvik::SystemClock());
        rig.Port().SetClock(nullptr);
    }
    halvik::NamedMutex::Remove(SimulatorLink::kLockName);
}

namespace {

// Another program on the same machine: an open of its own, and another user's lock on the
// machine's node. What gets in while this program's exchange holds the machine.
struct OtherProgram {
    explicit OtherProgram(const std::string& node)
        : node(node), device(halvik::UsbPrinterDevice::Open(node, {&clock, 0})) {}
    // Tries once: a status read and the node's lock, neither waiting.
    std::string GetsIn() {
        uint8_t status[8];
        std::string in;
        if (device->ControlIn(0xC1, 1, 1, 0, status, sizeof status) == 8) in += "a transfer ";
        if (halvik::DeviceLock::Take(node, nullptr, 0)) in += "the node's lock";
        return in;
    }
    halvik::FakeClock clock;
    std::string node;
    std::unique_ptr<halvik::UsbPrinterDevice> device;
};

// A fake clock that runs `probe` at every sleep: what holds at each wait of an exchange.
class ProbingClock : public halvik::FakeClock {
public:
    explicit ProbingClock(std::function<void()> probe) : probe_(std::move(probe)) {}
    void Sleep(uint32_t ms) override {
        halvik::FakeClock::Sleep(ms);
        probe_();
    }

private:
    std::function<void()> probe_;
};

}  // namespace

// Holds nest: the claim and the node's lock are taken with the outermost hold and let go
// with the outermost Unlock, not with an inner one, so another program's transfer never
// comes between the parts of one exchange. Two holds taken by hand, then the library's
// own roads: a word-array read (announced, then read) and a system report (its command
// accepted under a hold of its own, then the text's pieces read).
TEST_F(UsbPort, AnotherProgramIsKeptOutUntilTheOutermostHoldIsLetGo) {
    ASSERT_TRUE(cupsd_.Running()) << cupsd_.Log();
    ConnectedVsp30T rig(*this, "VSP30T_NESTED", "V0012");
    ASSERT_TRUE(rig.connected);
    OtherProgram other(rig.usb.DevicePath());
    ASSERT_TRUE(other.device);
    ASSERT_EQ(other.GetsIn(), "a transfer the node's lock") << "free between exchanges";

    CUSBRemoteControlPort& port = rig.Port();
    ASSERT_TRUE(port.Lock(CUSBRemoteControlPort::kLockTimeoutMs));
    ASSERT_TRUE(port.Lock(CUSBRemoteControlPort::kLockTimeoutMs));
    ASSERT_TRUE(port.SendCommand(0x101, nullptr, 0));
    ASSERT_TRUE(port.Unlock());
    EXPECT_EQ(other.GetsIn(), "") << "after the inner Unlock";
    char reply[8] = {};
    EXPECT_GT(port.QueryData(1, reply, sizeof reply), 0) << "the exchange goes on";
    ASSERT_TRUE(port.Unlock());
    EXPECT_EQ(other.GetsIn(), "a transfer the node's lock") << "after the outermost Unlock";

    devsim::AddInterfaceCommands(rig.machine, "VSP-30T");
    const std::vector<int16_t> words = {11, -22, 33, -44};
    std::vector<uint8_t> stored(words.size() * 2);
    std::memcpy(stored.data(), words.data(), stored.size());
    rig.machine.SetStored(framecmd::kWordArray, stored);
    rig.machine.SetStoredText(framecmd::kSystemReport, "system report");
    struct Case {
        const char* name;
        std::function<bool()> call;
    };
    const Case cases[] = {
        {"a word-array read",
         [&] {
             int16_t read[4] = {};
             return ReadWordArray(&rig.controller, read, 4) && std::equal(words.begin(), words.end(), read);
         }},
        {"a system report",
         [&] {
             std::vector<uint8_t> report;
             return rig.controller.ReadSystemReport(report) &&
                    std::string(report.begin(), report.end()) == std::string("system report", 14);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empty reads between the command and the text: waits after the inner hold ended.
        devsim::Faults faults;
        faults.emptyBulkReads = 2;
        rig.machine.SetFaults(faults);
        std::vector<std::string> gotIn;
        int probes = 0;
        ProbingClock clock([&] {
            ++probes;
            const std::string in = other.GetsIn();
            if (!in.empty()) gotIn.push_back(in);
        });
        rig.controller.SetClock(&clock);
        EXPECT_TRUE(c.call());
        rig.controller.SetClock(&halvik::SystemClock());
        EXPECT_GT(probes, 1);
        EXPECT_EQ(gotIn, std::vector<std::string>{}) << "during the exchange";
        EXPECT_EQ(other.GetsIn(), "a transfer the node's lock") << "after it";
    }
    rig.machine.SetFaults({});
    EXPECT_TRUE(rig.api.Disconnect());
}
