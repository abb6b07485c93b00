// Threads of one program: four threads sharing one load of a device library (one set of
// interface objects) on one machine, and two libraries, each on its own simulated printer,
// used at the same time. The machines are real peers: devsim programs over the simulator
// link, or an emulated machine under umockdev behind a private spooler queue.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "devapi/include/IKTR72CServiceAPI.h"
#include "devapi/include/IRemoteConnectAPI.h"
#include "devapi/include/IRemoteControlAPI.h"
#include "devapi/include/IVSP30TServiceAPI.h"
#include "devsim/emulator/MachineEmulator.h"
#include "devsim/emulator/models/InterfaceCommands.h"
#include "devsim/spooler/PrivateCupsd.h"
#include "devsim/usbfs/UmockdevPrinter.h"
#include "platform/NamedMutex.h"
#include "tests/support/devapi/LoadedLibrary.h"
#include "tests/support/devsim/LinkTestSupport.h"

namespace {

const std::string kVsp = "Halvik VSP-30T";
const std::string kKtr = "Halvik KTR-72C";

class SimulatorSession : public LinkTestSession {
public:
    SimulatorSession() : LinkTestSession({kVsp, kKtr}) {}
};
// Before any library is loaded: its simulator port names its link objects at load.
auto* const g_session = testing::AddGlobalTestEnvironment(new SimulatorSession);

// What the threads saw: calls that failed and answers that were wrong.
struct Tally {
    std::atomic<int> calls {0}, failed {0}, wrong {0};
    std::string Say() const {
        return std::to_string(failed) + " failed and " + std::to_string(wrong) + " wrong of " + std::to_string(calls) +
               " calls";
    }
};

// One round of ordinary exchanges through a library's control interface: a status read,
// `value` set (its payload is built in the library), a value read through the reply
// protocol, and a text by index that must read `firmware`.
void ExchangeRound(IRemoteControlAPI* control, int32_t value, const char* firmware, Tally& tally) {
    const auto count = [&](bool ok) {
        ++tally.calls;
        if (!ok) ++tally.failed;
        return ok;
    };
    uint32_t state = 0, flags = 0;
    count(control->GetStatus(&state, &flags));
    count(control->SetValue23F(value));
    count(control->GetValue207() != -1);
    char text[64] = {};
    if (count(control->GetFirmwareVersion(text, sizeof text) > 0) && std::strcmp(text, firmware) != 0) ++tally.wrong;
}

// Runs `rounds` of `round` on each of `threads` threads at once.
void OnThreads(int threads, int rounds, const std::function<void(int thread, int round)>& round) {
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t)
        running.emplace_back([&, t] {
            for (int i = 0; i < rounds; ++i) round(t, i);
        });
    for (auto& thread : running) thread.join();
}

// Two emulated VSP-30T plugged in under umockdev, each behind a queue of a private spooler.
struct TwoUsbVsp30T {
    TwoUsbVsp30T() {
        for (int m = 0; m < 2; ++m) {
            devsim::MachineOptions options;
            options.serialNumber = "T004" + std::to_string(m);
            machines[m] = std::make_unique<devsim::MachineEmulator>(options);
            devsim::AddInterfaceCommands(*machines[m], "VSP-30T");
            machines[m]->SetStoredText(0x101, "2.10");
            usb[m].emplace(*machines[m], 0x1A2B, 0x0030);
            queues[m] = "Threads_VSP30T_" + std::to_string(m) + "_" + std::to_string(getpid());
            queued = cupsd.Running() &&
                     cupsd.AddQueue(queues[m], kVsp, "usb://Halvik/VSP-30T?serial=" + options.serialNumber) &&
                     (m == 0 || queued);
        }
    }
    ~TwoUsbVsp30T() {
        for (const std::string& queue : queues) halvik::NamedMutex::Remove("Global\\RemoteController " + queue);
    }
    devsim::PrivateCupsd cupsd;
    std::unique_ptr<devsim::MachineEmulator> machines[2];
    std::optional<devsim::UmockdevPrinter> usb[2];
    std::string queues[2];
    bool queued = false;
};

}  // namespace

// Four threads share one load of the VSP-30T production library, each connecting for
// itself every few rounds and exchanging in between, load after load: the library keeps
// their connects and exchanges apart, and not one call fails, answers wrong or crashes.
// `connect` connects thread t; `checkReceived`, when given, checks the values the
// machines received against those sent.
struct FourThreadsCase {
    std::function<bool(const LoadedLibrary&, int thread)> connect;
    const char* firmware;
    std::function<void(const std::vector<int32_t>& sent)> checkReceived;
};

void RunFourThreadsOnOneLoad(const FourThreadsCase& c) {
    constexpr int kLoads = 4, kThreads = 4, kRounds = 25, kConnectEvery = 5;
    Tally tally;
    for (int load = 0; load < kLoads; ++load) {
        LoadedLibrary library("VSP30TProductionAPI");
        ASSERT_TRUE(library.Loaded());
        auto* control = library.Interface<IRemoteControlAPI>("GetRemoteControlAPI");
        ASSERT_TRUE(control);
        OnThreads(kThreads, kRounds, [&](int t, int i) {
            if (i % kConnectEvery == 0 && !c.connect(library, t)) ++tally.failed;
            ExchangeRound(control, t * 1000 + i, c.firmware, tally);
        });
        library.Interface<IRemoteConnectAPI>("GetRemoteConnectAPI")->Disconnect();
        std::vector<int32_t> sent;
        for (int t = 0; t < kThreads; ++t)
            for (int i = 0; i < kRounds; ++i) sent.push_back(t * 1000 + i);
        if (c.checkReceived) c.checkReceived(sent);
    }
    EXPECT_EQ(tally.failed + tally.wrong, 0) << tally.Say();
    std::printf("four threads on one load: %s\n", tally.Say().c_str());
}

// Over the simulator link: every thread switches the library to the one devsim program.
TEST(ThreadsOfOneProgram, FourThreadsShareOneLibraryLoadOverTheSimulatorLink) {
    DevsimProcess devsim({"--model", kVsp});
    ASSERT_TRUE(devsim.WaitReady());
    RunFourThreadsOnOneLoad({[](const LoadedLibrary& library, int) {
                                 return library.Interface<IVSP30TServiceAPI>("GetVSP30TServiceAPI")->UseSimulator(0);
                             },
                             "1.00", {}});
}

// Through libusb to two machines: the threads connect the library to one machine or the
// other, so it switches printers, devices and mutexes while other threads exchange.
TEST(ThreadsOfOneProgram, FourThreadsShareOneLibraryLoadOnTwoUsbMachines) {
    TwoUsbVsp30T usb;
    ASSERT_TRUE(usb.queued) << usb.cupsd.Log();
    for (auto& machine : usb.machines) machine->ClearCommands();
    RunFourThreadsOnOneLoad({[&](const LoadedLibrary& library, int t) {
                                 return library.Interface<IRemoteConnectAPI>("GetRemoteConnectAPI")
                                     ->Connect(usb.queues[t % 2].c_str());
                             },
                             "2.10",
                             [&](const std::vector<int32_t>& sent) {
                                 // Each thread's own values reach a machine, each once: none was
                                 // sent in another's place.
                                 std::vector<int32_t> received;
                                 for (auto& machine : usb.machines) {
                                     for (const devsim::ReceivedCommand& command : machine->Commands()) {
                                         int32_t value = 0;
                                         if (command.code != 0x23F || command.payload.size() != sizeof value) continue;
                                         std::memcpy(&value, command.payload.data(), sizeof value);
                                         received.push_back(value);
                                     }
                                     machine->ClearCommands();
                                 }
                                 std::sort(received.begin(), received.end());
                                 EXPECT_EQ(received, sent);
                             }});
}

// Two libraries of one program, each switched to its own simulated printer (a devsim
// program each), exchanging and printing at the same time from two threads: every call of
// both succeeds with its own machine's answer.
TEST(ThreadsOfOneProgram, TwoSimulatedPrintersUsedAtOnce) {
    DevsimProcess vspSimulator({"--model", kVsp});
    DevsimProcess ktrSimulator({"--model", kKtr});
    ASSERT_TRUE(vspSimulator.WaitReady());
    ASSERT_TRUE(ktrSimulator.WaitReady());
    LoadedLibrary vsp("VSP30TProductionAPI");
    LoadedLibrary ktr("KTR72CCTR");
    ASSERT_TRUE(vsp.Loaded() && ktr.Loaded());
    IRemoteControlAPI* const controls[] = {vsp.Interface<IRemoteControlAPI>("GetRemoteControlAPI"),
                                           ktr.Interface<IRemoteControlAPI>("GetRemoteControlAPI")};
    auto* vspService = vsp.Interface<IVSP30TServiceAPI>("GetVSP30TServiceAPI");
    auto* ktrService = ktr.Interface<IKTR72CServiceAPI>("GetKTR72CServiceAPI");
    ASSERT_TRUE(controls[0] && controls[1] && vspService && ktrService);
    ASSERT_TRUE(vspService->UseSimulator(0));
    ASSERT_TRUE(ktrService->UseSimulator(0));
    // Each round also hands a print job over the link, which the libraries send without
    // taking the exchanges' lock.
    const std::filesystem::path job = std::filesystem::temp_directory_path() / ("threads-job-" + std::to_string(getpid()));
    std::ofstream(job) << "JOB";
    Tally tallies[2];
    OnThreads(2, 150, [&](int t, int i) {
        ExchangeRound(controls[t], i, "1.00", tallies[t]);
        ++tallies[t].calls;
        if (!(t == 0 ? vspService->OutputFile(job.string(), nullptr) : ktrService->SendJobData("M30", 3, nullptr)))
            ++tallies[t].failed;
    });
    std::filesystem::remove(job);
    for (const Tally& tally : tallies) {
        EXPECT_EQ(tally.failed + tally.wrong, 0) << tally.Say();
        std::printf("two simulated printers: %s\n", tally.Say().c_str());
    }
    vsp.Interface<IRemoteConnectAPI>("GetRemoteConnectAPI")->Disconnect();
    ktr.Interface<IRemoteConnectAPI>("GetRemoteConnectAPI")->Disconnect();
}
