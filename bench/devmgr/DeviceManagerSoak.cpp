// Device-manager rounds with the real adapters and libraries, as a technician's day runs
// them: each round opens the device manager (a scan of every model), connects to the
// marked machine when there is one and releases it. Prints the descriptors, thread keys
// and resident memory before and after, and the time per round.
//
//   bench_device_manager_soak [ROUNDS] [--attached|--no-machine]
//
// Run it under umockdev-wrapper with a Qt platform (bench/devmgr/soak.sh does).
#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/devmgr/SoakArguments.h"
#include "tecuma/Prompt.h"
#include "tecuma/app/LogDlg.h"
#include "tests/support/process/ProcessResources.h"
#include "tests/support/tecuma/DeviceManagerRound.h"
#include "tests/support/tecuma/MachineRig.h"

int main(int argc, char** argv) {
    const auto arguments = ParseSoakArguments(argc, argv);
    if (!arguments) return 2;
    const int rounds = arguments->rounds;
    const bool attached = arguments->attached;
    QApplication application(argc, argv);
    MachineRig rig;
    if (!rig.Ready()) return std::fprintf(stderr, "the private spooler did not start:\n%s\n", rig.Log().c_str()), 1;
    const bool queued = attached ? rig.Attach("Halvik_VSP-30T", "VSP-30T", "S0001")
                                 : rig.AddUnpluggedQueue("Halvik_VSP-30T", "VSP-30T", "S0001");
    if (!queued) return std::fprintf(stderr, "no queue:\n%s\n", rig.Log().c_str()), 1;
    tecuma::ScriptedPrompt prompt;
    tecuma::PromptScope scope(prompt);
    CLogDlg log;

    int connected = 0;
    auto round = [&] { connected += DeviceManagerRound(log, attached); };
    const ProcessResources start = MeasureProcessResources();
    round();
    const ProcessResources before = MeasureProcessResources();
    const auto began = std::chrono::steady_clock::now();
    for (int i = 1; i < rounds; ++i) round();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const ProcessResources after = MeasureProcessResources();

    std::printf("device-manager rounds: %d, %s\n", rounds, attached ? "machine attached" : "no machine");
    std::printf("at start:          %s\n", start.Text().c_str());
    std::printf("after 1 round:     %s\n", before.Text().c_str());
    std::printf("after %-4d rounds: %s\n", rounds, after.Text().c_str());
    std::printf("growth after the first round: %s\n", after.GrowthSince(before).c_str());
    std::printf("%.2f ms per round; connected %d times; %lld messages shown\n",
                rounds > 1 ? 1000.0 * seconds / (rounds - 1) : 0.0, connected,
                static_cast<long long>(prompt.messages.size()));
    return 0;
}
