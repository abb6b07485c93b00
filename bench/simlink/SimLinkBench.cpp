// The simulator link's pace: status-query round trips and bulk throughput of a 1 MiB
// device-file read between this process and a simulator process over the shared block.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "devapi/frame/USBRemoteController.h"
#include "devsim/emulator/MachineEmulator.h"
#include "devsim/program/LinkHost.h"
#include "platform/NamedEvent.h"
#include "platform/NamedMutex.h"
#include "platform/SharedMemory.h"

namespace {

constexpr size_t kFileSize = 1 << 20;
const std::string kPrinter = "Halvik Bench " + std::to_string(getpid());
CUSBRemoteController* g_controller = nullptr;

// The simulator side, in a process of its own; it ends with SIGTERM or with us.
pid_t StartSimulator() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    const pid_t pid = fork();
    if (pid != 0) return pid;
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    devsim::MachineEmulator machine;
    std::vector<uint8_t> file(kFileSize);
    for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 7);
    machine.SetDeviceFile(0, std::move(file));
    devsim::LinkHost host(kPrinter, machine);
    if (!host.Start()) _exit(1);
    int signal = 0;
    sigwait(&stop, &signal);
    host.Stop();
    _exit(0);
}

bool WaitForSimulator() {
    for (int i = 0; i < 500; ++i) {
        if (halvik::SharedMemory::Open(SimulatorLink::MappingName(kPrinter))) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void BM_StatusQueryRoundTrip(benchmark::State& state) {
    for (auto _ : state) {
        const DeviceStatus status = g_controller->GetStatus();
        if (status.Unreadable()) state.SkipWithError("status unreadable");
        benchmark::DoNotOptimize(status);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StatusQueryRoundTrip)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

// The bulk phase of a parameter read: 4096-byte pieces over the bulk-in area. The
// command that starts it (with the engine's acceptance wait) is not timed.
void BM_DeviceFileBulkRead1MiB(benchmark::State& state) {
    std::vector<uint8_t> piece(CRemoteController::kFilePieceSize);
    IRemoteControlPort* port = g_controller->CurrentPort();
    for (auto _ : state) {
        state.PauseTiming();
        if (!g_controller->ExecuteCommand(0x2E1)) state.SkipWithError("read command refused");
        state.ResumeTiming();
        size_t remaining = kFileSize;
        while (remaining > 0) {
            const int n = port->BulkIn(piece.data(), static_cast<int>(std::min(remaining, piece.size())));
            if (n < 0) {
                state.SkipWithError("bulk read failed");
                break;
            }
            remaining -= static_cast<size_t>(n);
        }
        port->BulkIn(piece.data(), 1);  // the closing 1-byte read
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_DeviceFileBulkRead1MiB)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The whole engine operation: size query, read command, bulk phase. Its protocol waits
// (the first status poll after 5 ms) weigh more than the link here.
void BM_ReadDeviceFile1MiB(benchmark::State& state) {
    std::vector<uint8_t> memory;
    for (auto _ : state) {
        memory.clear();
        if (!g_controller->ReadDeviceFile(memory, CRemoteController::kParameterFile) || memory.size() != kFileSize)
            state.SkipWithError("device-file read failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_ReadDeviceFile1MiB)->UseRealTime()->Unit(benchmark::kMillisecond);

void RemoveLinkObjects() {
    for (const char* name : SimulatorLink::kEventNames) halvik::NamedEvent::Remove(name);
    halvik::SharedMemory::Remove("USB Simulator Owner");
    halvik::SharedMemory::Remove(SimulatorLink::MappingName(kPrinter));
    halvik::NamedMutex::Remove("Global\\RemoteController " + kPrinter);
}

}  // namespace

int main(int argc, char** argv) {
    // Link objects of our own, so a benchmark never meets a test's simulator.
    setenv("HALVIK_IPC_SESSION", ("bench" + std::to_string(getpid())).c_str(), 1);
    const pid_t simulator = StartSimulator();
    int rc = 1;
    if (simulator > 0 && WaitForSimulator()) {
        CUSBRemoteController controller(kPrinter.c_str());
        g_controller = &controller;
        if (controller.UseSimulator(0)) {
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
            rc = 0;
        } else {
            std::fprintf(stderr, "cannot connect to the simulator\n");
        }
        controller.Disconnect();
        g_controller = nullptr;
    }
    if (simulator > 0) {
        kill(simulator, SIGTERM);
        waitpid(simulator, nullptr, 0);
    }
    RemoveLinkObjects();
    return rc;
}
