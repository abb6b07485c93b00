// A client of the device libraries that loads one from its file, connects to a queue,
// reads the status, releases the machine and unloads the library again, round after
// round, either on the main thread or each round on a worker thread that then ends. It
// links neither the spooler client nor libusb, so what a library brings in comes and goes
// with it, as in any program that does not use them itself. Prints, per library, what the
// process holds at the start, after the first round and after the last.
//
//   devapi_library_rounds ROUNDS main|worker LIBRARY=QUEUE...
//
// Exits 0 when every library loaded in every round; a library that takes the process
// down shows as the signal in the exit status, after the line naming it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "devapi/include/IRemoteConnectAPI.h"
#include "tests/support/devapi/LoadedLibrary.h"
#include "tests/support/process/ProcessResources.h"

namespace {

struct Tally {
    int loaded = 0;
    int connected = 0;
    int statusRead = 0;
};

void Round(const std::string& library, const std::string& queue, Tally& tally) {
    LoadedLibrary loaded(library);
    auto* connect = loaded.Interface<IRemoteConnectAPI>("GetRemoteConnectAPI");
    if (!connect) return;
    ++tally.loaded;
    tally.connected += connect->Connect(queue.c_str());
    uint32_t state = 0, flags = 0;
    tally.statusRead += connect->GetStatus(&state, &flags);
    connect->Disconnect();
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 3 ? std::atoi(argv[1]) : 0;
    const bool worker = argc > 3 && std::strcmp(argv[2], "worker") == 0;
    if (rounds <= 0 || (!worker && std::strcmp(argv[2], "main") != 0)) {
        std::fprintf(stderr, "usage: %s ROUNDS main|worker LIBRARY=QUEUE...\n", argv[0]);
        return 2;
    }
    bool allLoaded = true;
    for (int i = 3; i < argc; ++i) {
        const char* separator = std::strchr(argv[i], '=');
        const std::string library = separator ? std::string(argv[i], static_cast<size_t>(separator - argv[i])) : std::string(argv[i]);
        const std::string queue = separator ? separator + 1 : "";
        std::printf("%s on the %s thread: %d rounds\n", library.c_str(), worker ? "worker" : "main", rounds);
        std::fflush(stdout);

        Tally tally;
        auto round = [&] {
            if (!worker) return Round(library, queue, tally);
            std::thread thread(Round, library, queue, std::ref(tally));
            thread.join();
        };
        const ProcessResources start = MeasureProcessResources();
        round();
        const ProcessResources first = MeasureProcessResources();
        for (int n = 1; n < rounds; ++n) round();
        const ProcessResources last = MeasureProcessResources();

        std::printf("  loaded %d, connected %d, status read %d\n", tally.loaded, tally.connected, tally.statusRead);
        std::printf("  at start:          %s\n", start.Text().c_str());
        std::printf("  after 1 round:     %s\n", first.Text().c_str());
        std::printf("  after %-4d rounds: %s\n", rounds, last.Text().c_str());
        std::printf("  growth after the first round: %s\n", last.GrowthSince(first).c_str());
        std::fflush(stdout);
        allLoaded = allLoaded && tally.loaded == rounds;
    }
    return allLoaded ? 0 : 1;
}
