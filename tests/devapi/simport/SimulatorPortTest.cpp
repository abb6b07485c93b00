// The simulator port against the simulator's link side hosted in this process, with a
// scripted USB function behind it: real shared memory and events, threads in place of
// the second process.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <future>
#include <fstream>
#include <mutex>
#include <thread>

#include "devapi/frame/USBRemoteController.h"
#include "devapi/frame/USBRemotePortSimulator.h"
#include "devsim/emulator/MachineEmulator.h"
#include "devsim/program/LinkHost.h"
#include "platform/NamedEvent.h"
#include "platform/NamedMutex.h"
#include "tests/support/devapi/HeldClock.h"
#include "tests/support/devsim/LinkTestSupport.h"

namespace {

const std::string kPrinter = "Halvik Port Test " + std::to_string(getpid());

class PortTestSession : public LinkTestSession {
public:
    PortTestSession() : LinkTestSession({kPrinter}) {}
    void TearDown() override {
        LinkTestSession::TearDown();
        halvik::NamedMutex::Remove("Global\\RemoteController " + kPrinter);
    }
};
auto* const g_session = testing::AddGlobalTestEnvironment(new PortTestSession);

// Answers control IN with `reply`, keeps what comes out, and serves bulk IN from `bulkIn`.
class ScriptedFunction : public devsim::UsbFunction {
public:
    std::vector<uint8_t> reply;
    std::atomic<bool> stallIn {false};  // written by the test, read on the host's thread
    std::vector<devsim::UsbSetup> setups;
    std::vector<std::vector<uint8_t>> outs;
    std::vector<uint8_t> bulkIn;
    size_t bulkInSent = 0;
    std::vector<uint8_t> bulkOut;
    std::atomic<bool> present {true};
    // Run while the simulator takes a control IN setup or a bulk IN step, before it
    // acknowledges.
    std::function<void()> duringControlIn;
    std::function<void()> duringBulkIn;

    int ControlIn(const devsim::UsbSetup& setup, uint8_t* data) override {
        setups.push_back(setup);
        if (duringControlIn) duringControlIn();
        if (stallIn) return -1;
        const size_t n = std::min<size_t>(reply.size(), setup.length);
        std::copy_n(reply.begin(), n, data);
        return static_cast<int>(n);
    }
    bool ControlOut(const devsim::UsbSetup& setup, const uint8_t* data) override {
        setups.push_back(setup);
        outs.emplace_back(data, data + setup.length);
        return true;
    }
    int BulkIn(uint8_t* data, size_t length) override {
        if (duringBulkIn) duringBulkIn();
        const size_t n = std::min(length, bulkIn.size() - bulkInSent);
        std::copy_n(bulkIn.begin() + static_cast<long>(bulkInSent), n, data);
        bulkInSent += n;
        return static_cast<int>(n);
    }
    bool BulkOut(const uint8_t* data, size_t length) override {
        bulkOut.insert(bulkOut.end(), data, data + length);
        return true;
    }
    bool Present() const override { return present; }
    std::string DeviceIdText() const override { return "MFG:Halvik;MDL:Test;"; }
    std::string Manufacturer() const override { return "Halvik"; }
    std::string Product() const override { return "Test"; }
    std::string SerialNumber() const override { return "1"; }
};

std::vector<uint8_t> Pattern(size_t n, uint8_t seed = 1) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 13 + i / 251);
    return bytes;
}

// For the late-acknowledge tests: the first answer waits until released; every later one
// takes a while, so a port that took the late acknowledge for a later request reads that
// request's areas before they are filled instead of racing the simulator for them.
void HoldFirstSlowRest(std::atomic<bool>& held, const std::shared_future<void>& released) {
    if (held.exchange(false))
        released.wait();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

struct Notice {
    uint32_t window, wParam, lParam;
};

// A port and the simulator side it talks to.
class Link {
public:
    explicit Link(devsim::LinkLayout layout = {})
        : host_(kPrinter, function, [this](const std::string& path, std::vector<uint8_t> bytes) {
              std::lock_guard<std::mutex> lock(mutex_);
              printedPath = path;
              printed = std::move(bytes);
              return true;
          }, layout) {
        port.SetDeviceChangeCallback([this](uint32_t w, uint32_t wp, uint32_t lp) { notices.push_back({w, wp, lp}); });
    }
    bool Start() { return host_.Start(); }
    bool Connect() {
        port.SetPrinterName(kPrinter);
        return port.Open();
    }
    devsim::LinkCounters Counters() const { return host_.Counters(); }
    // The block as the simulator sees it.
    SimulatorIpcBlock& Block() {
        if (!view_) view_ = halvik::SharedMemory::Open(SimulatorLink::MappingName(kPrinter));
        return *static_cast<SimulatorIpcBlock*>(view_->Data());
    }
    // Host threads count asynchronously; wait until `done` holds (a guard, not a pace).
    template <typename Done>
    bool Eventually(Done done, std::chrono::milliseconds within = std::chrono::seconds(5)) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    ScriptedFunction function;
    CUSBRemotePortSimulator port;
    std::vector<Notice> notices;
    std::string printedPath;
    std::vector<uint8_t> printed;

private:
    std::mutex mutex_;
    devsim::LinkHost host_;
    std::unique_ptr<halvik::SharedMemory> view_;
};

}  // namespace

struct TransferCase {
    const char* name;
    uint16_t packetSize;
    uint16_t capacity;
    enum Kind { kControlIn, kControlOut, kBulkIn } kind;
    int length;     // asked for (IN) or payload (OUT)
    int available;  // what the function has to give
    int result;     // bytes returned; 1 for a successful OUT
    uint64_t controlSteps;
    std::vector<uint16_t> outPieces;
};

class SimulatorTransfer : public testing::TestWithParam<TransferCase> {};

TEST_P(SimulatorTransfer, MovesTheBytesInTheRightPieces) {
    const TransferCase& c = GetParam();
    devsim::LinkLayout layout;
    layout.controlPacketSize = c.packetSize;
    layout.controlCapacity = c.capacity;
    layout.bulkInCapacity = c.capacity;
    Link link(layout);
    ASSERT_TRUE(link.Start());
    ASSERT_TRUE(link.Connect());
    const std::vector<uint8_t> data = Pattern(static_cast<size_t>(std::max(c.available, c.length)));

    switch (c.kind) {
    case TransferCase::kControlIn: {
        link.function.reply.assign(data.begin(), data.begin() + c.available);
        std::vector<uint8_t> got(static_cast<size_t>(c.length) + 16, 0xEE);
        EXPECT_EQ(link.port.QueryData(1, got.data(), c.length), c.result);
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + c.result, data.begin()));
        EXPECT_EQ(got[static_cast<size_t>(c.result)], 0xEE) << "nothing written past the reply";
        ASSERT_EQ(link.function.setups.size(), 1u);
        EXPECT_EQ(link.function.setups[0].requestType, 0xC1);
        EXPECT_EQ(link.function.setups[0].length, c.length);
        break;
    }
    case TransferCase::kControlOut: {
        EXPECT_TRUE(link.port.SendCommand(0x2E2, data.data(), c.length));
        ASSERT_EQ(link.function.outs.size(), 1u);
        std::vector<uint8_t> expected(4 + static_cast<size_t>(c.length));
        expected[0] = 1;  // request, code high and low byte, 0
        expected[1] = 0x02;
        expected[2] = 0xE2;
        std::copy_n(data.begin(), c.length, expected.begin() + 4);
        EXPECT_EQ(link.function.outs[0], expected) << "header and payload as on USB";
        EXPECT_EQ(link.function.setups[0].requestType, 0x41);
        EXPECT_EQ(link.Counters().lastOutPieces, c.outPieces);
        break;
    }
    case TransferCase::kBulkIn: {
        link.function.bulkIn.assign(data.begin(), data.begin() + c.available);
        std::vector<uint8_t> got;
        std::vector<uint8_t> piece(static_cast<size_t>(c.length));
        EXPECT_EQ(link.port.BulkIn(piece.data(), c.length), c.result);
        got.insert(got.end(), piece.begin(), piece.begin() + c.result);
        // What did not fit the first read comes with the next: no byte is dropped.
        for (int n; got.size() < static_cast<size_t>(c.available) && (n = link.port.BulkIn(piece.data(), c.length)) > 0;)
            got.insert(got.end(), piece.begin(), piece.begin() + n);
        EXPECT_EQ(got, std::vector<uint8_t>(data.begin(), data.begin() + c.available));
        break;
    }
    }
    EXPECT_EQ(link.Counters().controlSteps, c.controlSteps) << "setup, data pieces and status stage";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimulatorTransfer,
    testing::Values(
        // A full packet that fills the request ends the data stage without another step.
        TransferCase {"InExactlyOnePacket", 8, 8, TransferCase::kControlIn, 8, 8, 8, 3, {}},
        TransferCase {"InShortPacketEnds", 8, 8, TransferCase::kControlIn, 8, 3, 3, 3, {}},
        // Full packets go on until a zero-length piece says there is no more.
        TransferCase {"InFullPacketsThenEmptyPiece", 8, 8, TransferCase::kControlIn, 20, 16, 16, 5, {}},
        TransferCase {"InLongerThanTheArea", 8, 16, TransferCase::kControlIn, 40, 40, 40, 5, {}},
        TransferCase {"InReplyLongerThanAsked", 64, 4096, TransferCase::kControlIn, 8, 100, 8, 3, {}},
        TransferCase {"OutOverCapacity", 8, 8, TransferCase::kControlOut, 10, 0, 1, 4, {8, 6}},
        TransferCase {"OutInOnePiece", 64, 4096, TransferCase::kControlOut, 100, 0, 1, 3, {104}},
        TransferCase {"OutHeaderOnly", 64, 4096, TransferCase::kControlOut, 0, 0, 1, 3, {4}},
        TransferCase {"BulkInAtMostTheAreaLength", 64, 4096, TransferCase::kBulkIn, 100, 5, 5, 0, {}},
        TransferCase {"BulkInAtMostTheAskedLength", 64, 4096, TransferCase::kBulkIn, 3, 10, 3, 0, {}},
        TransferCase {"BulkInNothingWaiting", 64, 4096, TransferCase::kBulkIn, 64, 0, 0, 0, {}}),
    [](const testing::TestParamInfo<TransferCase>& info) { return std::string(info.param.name); });

TEST(SimulatorPort, OpenAndCloseAnnounceTheDeviceChange) {
    Link link;
    link.port.SetNotifyWindow(0x5150);
    ASSERT_TRUE(link.Start());
    ASSERT_TRUE(link.Connect());
    EXPECT_EQ(SIMLINK_LOAD(&link.Block(), notifyWindow), 0x5150u);
    EXPECT_EQ(SIMLINK_LOAD(&link.Block(), clientWindow), 0u);
    ASSERT_EQ(link.notices.size(), 1u);
    EXPECT_EQ(link.notices[0].window, 0x5150u);
    EXPECT_EQ(link.notices[0].wParam, CUSBRemotePortSimulator::kDeviceNodesChanged);
    EXPECT_EQ(link.notices[0].lParam, 0u);

    // The client window is filled in before the next transfer once the program has one.
    link.port.SetClientWindow(0x77);
    uint8_t status[8];
    link.function.reply = Pattern(8);
    EXPECT_EQ(link.port.QueryData(1, status, 8), 8);
    EXPECT_EQ(SIMLINK_LOAD(&link.Block(), clientWindow), 0x77u);

    EXPECT_TRUE(link.port.Close());
    EXPECT_EQ(link.notices.size(), 2u) << "one more notice at close";
    EXPECT_TRUE(link.Eventually([&] { return link.Counters().disconnects == 1; })) << "Disconnect signalled";
    EXPECT_EQ(link.port.QueryData(1, status, 8), -1) << "no transfer without a link";
}

TEST(SimulatorPort, CannotOpenWithoutAPresentSimulator) {
    {
        Link link;  // no simulator at all
        EXPECT_FALSE(link.Connect());
        EXPECT_TRUE(link.notices.empty());
    }
    Link link;  // a simulator whose machine is unplugged
    link.function.present = false;
    ASSERT_TRUE(link.Start());
    EXPECT_FALSE(link.Connect());
    EXPECT_TRUE(link.notices.empty());
    EXPECT_EQ(link.Counters().disconnects, 0u) << "no Disconnect for a simulator that is not there";
}

TEST(SimulatorPort, FailsEveryTransferOnceTheSimulatorLeaves) {
    Link link;
    ASSERT_TRUE(link.Start());
    ASSERT_TRUE(link.Connect());
    link.function.present = false;
    ASSERT_TRUE(link.Eventually([&] { return !(link.Block().presenceFlags & SimulatorIpcBlock::kPresent); }));
    const auto before = link.Counters().controlSteps;
    uint8_t buffer[8];
    EXPECT_EQ(link.port.QueryData(1, buffer, 8), -1);
    EXPECT_FALSE(link.port.SendCommand(1, nullptr, 0));
    EXPECT_EQ(link.port.BulkIn(buffer, 8), -1);
    EXPECT_FALSE(link.port.BulkOut(buffer, 8));
    EXPECT_EQ(link.Counters().controlSteps, before) << "nothing was offered";
}

TEST(SimulatorPort, MissingAcknowledgeFailsAndWithdrawsTheSetup) {
    Link link;
    ASSERT_TRUE(link.Start());
    ASSERT_TRUE(link.Connect());
    link.function.stallIn = true;  // the simulator takes the setup and never acknowledges
    uint8_t buffer[8];
    EXPECT_EQ(link.port.QueryData(1, buffer, 8), -1);
    EXPECT_EQ(link.Block().setupPending, 0);
    // The link still works for the next transfer.
    link.function.stallIn = false;
    link.function.reply = Pattern(8);
    EXPECT_EQ(link.port.QueryData(1, buffer, 8), 8);
}

// The block is writable by the other side at every step: a packet size that changes to 0
// in the middle of a transfer must not bring the library down.
TEST(SimulatorPort, PacketSizeRewrittenDuringATransferIsNotUsed) {
    Link link;
    ASSERT_TRUE(link.Start());
    ASSERT_TRUE(link.Connect());
    link.function.reply = Pattern(8);
    auto* area = reinterpret_cast<SimulatorIpcArea*>(reinterpret_cast<uint8_t*>(&link.Block()) +
                                                     SIMLINK_LOAD(&link.Block(), controlAreaOffset));
    link.function.duringControlIn = [area] { SIMLINK_STORE(area, packetSize, 0); };
    std::vector<uint8_t> buffer(8);
    EXPECT_EQ(link.port.QueryData(1, buffer.data(), 8), 8);
    EXPECT_EQ(buffer, Pattern(8));
}

TEST(SimulatorPort, ReadsTheDeviceIdAfterItsLength) {
    Link link;
    ASSERT_TRUE(link.Start());
    ASSERT_TRUE(link.Connect());
    const std::string id = "MFG:Halvik;MDL:Test;";
    link.function.reply = {0, static_cast<uint8_t>(id.size() + 2)};
    link.function.reply.insert(link.function.reply.end(), id.begin(), id.end());
    std::string text;
    ASSERT_TRUE(link.port.ReadDeviceId(text));
    EXPECT_EQ(text, id);
    EXPECT_EQ(link.function.setups.back().requestType, 0xA1);
    EXPECT_EQ(link.function.setups.back().length, 4092);

    // A reply that fills the whole request is cut to 4091 bytes: 4089 bytes of text.
    link.function.reply.assign(5000, 'x');
    ASSERT_TRUE(link.port.ReadDeviceId(text));
    EXPECT_EQ(text.size(), 4089u);
}

TEST(SimulatorPort, BulkOutGoesInPiecesAndGivesUpOnABusySimulator) {
    Link link;
    ASSERT_TRUE(link.Start());
    ASSERT_TRUE(link.Connect());
    const std::vector<uint8_t> data = Pattern(10000);
    EXPECT_TRUE(link.port.BulkOut(data.data(), static_cast<int>(data.size())));
    EXPECT_EQ(link.function.bulkOut, data);
    EXPECT_EQ(link.Counters().bulkOutSteps, 3u);

    // A simulator that stays busy (one that died with the bit set) must not hold the
    // caller for ever.
    link.Block().busyFlags |= SimulatorIpcBlock::kBulkOutBusy;
    std::atomic<bool> done {false};
    std::thread writer([&] {
        EXPECT_FALSE(link.port.BulkOut(data.data(), 100));
        done = true;
    });
    const bool ended = link.Eventually([&] { return done.load(); });
    if (!ended) link.Block().busyFlags = 0;  // let the writer go so the test can end
    writer.join();
    EXPECT_TRUE(ended);
}

TEST(SimulatorPort, PrintsFilesByPathAndMemoryFilesThroughATemporaryFile) {
    Link link;
    ASSERT_TRUE(link.Start());
    ASSERT_TRUE(link.Connect());

    const std::vector<uint8_t> job = Pattern(70000);
    ASSERT_TRUE(link.port.PrintStream(DeviceFile::InMemory(job), nullptr));
    EXPECT_EQ(link.printed, job) << "a memory file is not lost";
    EXPECT_FALSE(link.printedPath.empty());
    EXPECT_FALSE(std::filesystem::exists(link.printedPath)) << "the temporary file is removed after the acknowledge";

    // A relative path is handed over in full: the simulator does not share our folder.
    const auto folder = std::filesystem::temp_directory_path() / ("simport-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    std::ofstream("job.prn", std::ios::binary) << "raw job";
    const bool printed = link.port.PrintStream(DeviceFile::OnDisk("job.prn"), "ignored");
    std::filesystem::current_path(previous);
    EXPECT_TRUE(printed);
    EXPECT_EQ(link.printedPath, (folder / "job.prn").string());
    EXPECT_EQ(std::string(link.printed.begin(), link.printed.end()), "raw job");

    // A path that does not fit the block's field is refused rather than cut.
    EXPECT_FALSE(link.port.PrintStream(DeviceFile::OnDisk("/" + std::string(5000, 'p')), nullptr));
    std::filesystem::remove_all(folder);
}

struct UseSimulatorCase {
    const char* name;
    bool simulatorRunning;
    uint32_t window;
    bool result;
    bool simulatorCurrent;
};

class UseSimulator : public testing::TestWithParam<UseSimulatorCase> {};

TEST_P(UseSimulator, SwitchesPortsAsTheWindowSays) {
    const UseSimulatorCase& c = GetParam();
    devsim::MachineEmulator machine;
    devsim::LinkHost host(kPrinter, machine);
    if (c.simulatorRunning) {
        ASSERT_TRUE(host.Start());
    }
    CUSBRemoteController controller(kPrinter.c_str());
    std::vector<Notice> notices;
    controller.SimulatorPort().SetDeviceChangeCallback([&](uint32_t w, uint32_t wp, uint32_t lp) { notices.push_back({w, wp, lp}); });

    EXPECT_EQ(controller.UseSimulator(c.window), c.result);
    EXPECT_EQ(controller.CurrentPort() == &controller.SimulatorPort(), c.simulatorCurrent);
    EXPECT_EQ(controller.CurrentPort() == &controller.UsbPort(), !c.simulatorCurrent);
    if (c.result) {
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].window, c.window);
        EXPECT_NE(controller.GetStatus().state, 0xFFFFFFFFu) << "the handshake and status run over the link";
        EXPECT_TRUE(controller.Disconnect());
        EXPECT_EQ(controller.CurrentPort(), &controller.UsbPort());
        EXPECT_EQ(notices.size(), 2u);
    } else {
        EXPECT_TRUE(notices.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, UseSimulator,
                         testing::Values(UseSimulatorCase {"NoSimulatorNoWindow", false, 0, false, false},
                                         UseSimulatorCase {"NoSimulatorWithWindow", false, 0x1234, false, true},
                                         UseSimulatorCase {"SimulatorNoWindow", true, 0, true, true},
                                         UseSimulatorCase {"SimulatorWithWindow", true, 0x1234, true, true}),
                         [](const testing::TestParamInfo<UseSimulatorCase>& info) { return std::string(info.param.name); });

// One thread waits for a reply over the link when another disconnects the library: the
// link's block is not unmapped under that exchange. The close says why it waits, the
// exchange ends with its answer, and then the link is closed and the USB port is current.
TEST(SimulatorPort, ADisconnectFromAnotherThreadWaitsForTheExchangeOverTheLink) {
    devsim::MachineEmulator machine;
    machine.SetStoredText(0x101, "0123");
    devsim::LinkHost host(kPrinter, machine);
    ASSERT_TRUE(host.Start());
    CUSBRemoteController controller(kPrinter.c_str());
    ASSERT_TRUE(controller.UseSimulator(0));
    SharedFakeClock turns;  // the close's wait for its turn
    controller.SimulatorPort().SetClock(&turns);
    HeldClock exchange;
    controller.SetClock(&exchange);

    testing::internal::CaptureStderr();
    std::string text;
    bool answered = false;
    std::thread inExchange([&] { answered = controller.QueryTextByIndex(0, text); });
    ASSERT_TRUE(exchange.WaitAsleep());
    std::atomic<bool> closed {false};
    std::thread closing([&] {
        controller.Disconnect();
        closed = true;
    });
    EXPECT_TRUE(WithinAMinute([&] { return closed || turns.SleptTotal() >= CUSBRemoteControlPort::kLockTimeoutMs; }));
    EXPECT_FALSE(closed) << "the link was closed under the other thread's exchange";
    exchange.Wake();
    inExchange.join();
    closing.join();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(answered);
    EXPECT_EQ(text, "0123");
    EXPECT_NE(said.find("it is closed when that thread's exchange ends"), std::string::npos) << said;
    EXPECT_EQ(controller.CurrentPort(), &controller.UsbPort());
    EXPECT_EQ(controller.SimulatorPort().DeviceHandle(), CUSBRemoteControlPort::kClosed);
    controller.SetClock(&halvik::SystemClock());
    controller.SimulatorPort().SetClock(nullptr);
}

// The simulator answers a step only after the port has given up on it, and that late
// acknowledge arrives while the port waits for its next request's own: it is refused, and
// the next call gets its own answer, never the previous one's.
TEST(SimulatorPort, ALateAcknowledgeNeverAnswersTheNextRequest) {
    Link link;
    ASSERT_TRUE(link.Start());
    ASSERT_TRUE(link.Connect());
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> held {true};
    // Each setup is answered by what it asks for; the first is held until released, the
    // next takes a while.
    link.function.duringControlIn = [&] {
        link.function.reply = Pattern(8, static_cast<uint8_t>(link.function.setups.back().value));
        HoldFirstSlowRest(held, released);
    };
    uint8_t first[8] = {};
    EXPECT_EQ(link.port.QueryData(1, first, 8), -1) << "no acknowledge within the time-out";
    const uint32_t timedOutStep = SimulatorLink::StepWord(&link.Block()).load();

    auto next = std::async(std::launch::async, [&] {
        std::vector<uint8_t> buffer(8);
        const int n = link.port.QueryData(2, buffer.data(), 8);
        return std::make_pair(n, buffer);
    });
    // Once the port asks for its next step, the simulator answers the old one.
    ASSERT_TRUE(link.Eventually([&] { return SimulatorLink::StepWord(&link.Block()).load() != timedOutStep; }));
    release.set_value();
    const auto [n, bytes] = next.get();
    ASSERT_EQ(n, 8) << "the next request is served on its own";
    EXPECT_EQ(bytes, Pattern(8, 2)) << "the answer to the second setup, not the first's";
    EXPECT_EQ(link.function.setups.size(), 2u);
}

// The simulator's acknowledge names the step it took, not the one the block holds when
// it answers: the first bulk read (4 bytes) is answered only after the port gave up on it
// and asked for the next (up to 8 bytes). Named by the block's step, that late answer
// would pass for the second read's and hand it the first read's bytes.
TEST(SimulatorPort, AnAcknowledgeNamesTheStepTheSimulatorTook) {
    Link link;
    ASSERT_TRUE(link.Start());
    ASSERT_TRUE(link.Connect());
    const std::vector<uint8_t> stream = Pattern(12);
    link.function.bulkIn = stream;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> held {true};
    link.function.duringBulkIn = [&] { HoldFirstSlowRest(held, released); };
    uint8_t first[4] = {};
    EXPECT_EQ(link.port.BulkIn(first, 4), -1) << "no acknowledge within the time-out";
    const uint32_t timedOutStep = SimulatorLink::StepWord(&link.Block()).load();

    auto next = std::async(std::launch::async, [&] {
        std::vector<uint8_t> buffer(8);
        const int n = link.port.BulkIn(buffer.data(), 8);
        buffer.resize(static_cast<size_t>(std::max(n, 0)));
        return buffer;
    });
    ASSERT_TRUE(link.Eventually([&] { return SimulatorLink::StepWord(&link.Block()).load() != timedOutStep; }));
    release.set_value();
    // The late answer took the stream's first 4 bytes with it; the second read gets what
    // follows them (the late answer's length may have cut what it asked for).
    const std::vector<uint8_t> second = next.get();
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(second, std::vector<uint8_t>(stream.begin() + 4, stream.begin() + 4 + static_cast<long>(second.size())))
        << "the second read's own bytes, not the first read's";
}

// The link's events are every simulated printer's: a request raised for another printer
// while this printer's port is still filling the block (setup pending, fields written, the
// step not yet published) is not this simulator's to act on. Once the port publishes its
// step, the transfer is served from the whole setup.
TEST(SimulatorPort, ARequestForAnotherPrinterIsNotTakenFromAHalfFilledBlock) {
    Link link;
    link.function.reply = Pattern(8, 7);
    ASSERT_TRUE(link.Start());
    ASSERT_TRUE(link.Connect());
    uint8_t first[8] = {};
    ASSERT_EQ(link.port.QueryData(1, first, 8), 8);
    const size_t setups = link.function.setups.size();

    // The port's half of a setup, before its step: pending, with a value of its own.
    SimulatorIpcBlock& block = link.Block();
    block.setupPending = 1;
    block.requestType = CUSBRemotePortSimulator::kRequestVendorIn;
    block.request = 1;
    SIMLINK_STORE(&block, value, 0x77);
    SIMLINK_STORE(&block, length, 8);
    auto request = halvik::NamedEvent::Open(SimulatorLink::kEventNames[SimulatorLink::kControlRequest]);
    ASSERT_TRUE(request);
    request->Set();  // as the other printer's port does
    // A guard, not a pace: the simulator would take it within microseconds.
    EXPECT_FALSE(link.Eventually([&] { return !request->IsSet(); }, std::chrono::milliseconds(300)))
        << "taken from the half-filled block";
    request->Reset();
    block.setupPending = 0;
    EXPECT_EQ(link.function.setups.size(), setups) << "acted on the half-written setup";

    uint8_t next[8] = {};
    EXPECT_EQ(link.port.QueryData(2, next, 8), 8);
    ASSERT_EQ(link.function.setups.size(), setups + 1);
    EXPECT_EQ(link.function.setups.back().value, 2);
}

// Two simulated printers used at once from two threads: every transfer reaches its own
// machine and gets its answer, whether the caller holds the lock around its exchange (as
// the engine does) or sends without it (raw print jobs, commands sent without waiting):
// the link's events are shared by both printers, so the port keeps its steps apart itself.
struct TwoPrintersCase {
    const char* name;
    bool callerLocks;
};

class TwoSimulatedPrinters : public testing::TestWithParam<TwoPrintersCase> {};

TEST_P(TwoSimulatedPrinters, AtOnceEveryTransferRight) {
    const TwoPrintersCase& c = GetParam();
    const std::string other = kPrinter + " B";
    ScriptedFunction secondFunction;
    secondFunction.reply = Pattern(8, 100);
    devsim::LinkHost secondHost(other, secondFunction, [](const std::string&, std::vector<uint8_t>) { return true; });
    Link link;
    link.function.reply = Pattern(8, 1);
    ASSERT_TRUE(link.Start());
    ASSERT_TRUE(secondHost.Start());
    ASSERT_TRUE(link.Connect());
    CUSBRemotePortSimulator secondPort;
    secondPort.SetPrinterName(other);
    ASSERT_TRUE(secondPort.Open());

    constexpr int kRounds = 300;
    const auto run = [&c](CUSBRemoteControlPort& port, uint8_t seed) {
        int wrong = 0;
        for (int i = 0; i < kRounds; ++i) {
            if (c.callerLocks && !port.Lock(CUSBRemoteControlPort::kLockTimeoutMs)) {
                ++wrong;
                continue;
            }
            if (c.callerLocks) {
                std::vector<uint8_t> buffer(8);
                if (port.QueryData(1, buffer.data(), 8) != 8 || buffer != Pattern(8, seed)) ++wrong;
            } else if (!port.PrintStream(DeviceFile::InMemory(Pattern(16, seed)), nullptr)) {
                ++wrong;
            }
            if (!port.SendCommand(0x100, &i, sizeof i)) ++wrong;
            if (c.callerLocks) port.Unlock();
        }
        return wrong;
    };
    auto first = std::async(std::launch::async, run, std::ref(link.port), 1);
    auto second = std::async(std::launch::async, run, std::ref(secondPort), 100);
    EXPECT_EQ(first.get(), 0) << "of " << 2 * kRounds << " transfers";
    EXPECT_EQ(second.get(), 0) << "of " << 2 * kRounds << " transfers";
    EXPECT_EQ(link.function.outs.size(), static_cast<size_t>(kRounds));
    EXPECT_EQ(secondFunction.outs.size(), static_cast<size_t>(kRounds));
    secondPort.Close();
    secondHost.Stop();
}

INSTANTIATE_TEST_SUITE_P(Cases, TwoSimulatedPrinters,
                         testing::Values(TwoPrintersCase {"ExchangesUnderTheCallersLock", true},
                                         TwoPrintersCase {"PrintsAndCommandsWithoutTheCallersLock", false}),
                         [](const testing::TestParamInfo<TwoPrintersCase>& info) { return std::string(info.param.name); });
