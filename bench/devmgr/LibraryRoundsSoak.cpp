// Raw rounds of every device library as any client runs them: load, connect, status,
// release, unload, ROUNDS times per library in one client process, on the main thread
// and then each round on a worker thread that ends after it. Prints, per library, the
// client's descriptors, thread keys, threads and resident memory at the start, after the
// first round and after the last.
//
//   bench_library_rounds [ROUNDS] [--attached|--no-machine]
//
// Run it under umockdev-wrapper (bench/devmgr/soak.sh does).
#include <chrono>
#include <cstdio>
#include <string>

#include "bench/devmgr/SoakArguments.h"
#include "tests/support/devapi/LibraryRoundsRig.h"

int main(int argc, char** argv) {
    const auto arguments = ParseSoakArguments(argc, argv);
    if (!arguments) return 2;
    const int rounds = arguments->rounds;
    const bool attached = arguments->attached;
    LibraryRoundsRig rig(attached);
    if (!rig.Ready()) return std::fprintf(stderr, "the private spooler or its queues did not start:\n%s\n", rig.Log().c_str()), 1;

    int failed = 0;
    for (const bool worker : {false, true}) {
        std::printf("library rounds: %d per library, %s, %s\n", rounds, attached ? "machines attached" : "no machine",
                    worker ? "each round on a worker thread that then ends" : "on the main thread");
        const auto began = std::chrono::steady_clock::now();
        std::string output;
        const int status = rig.Run(rounds, worker, output);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        std::printf("%s", output.c_str());
        std::printf("client exit status %d; %.2f ms per round\n\n", status,
                    1000.0 * seconds / (rounds * static_cast<double>(std::size(kRoundsLibraries))));
        failed += status != 0;
    }
    return failed == 0 ? 0 : 1;
}
