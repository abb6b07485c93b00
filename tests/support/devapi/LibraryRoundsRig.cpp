/*
 * For each entry of kRoundsLibraries, in table order, the rig makes a spooler queue and, when
 * attached, an emulated machine plugged in under umockdev. Run hands the queues to the client as
 * LIBRARY=QUEUE words, and ParseRoundsReport reads the client's printed report back into figures.
 * A failed step leaves the rig not ready, keeping the queues made so far, which the destructor
 * still cleans up.
 */
#include "tests/support/devapi/LibraryRoundsRig.h"

#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "devsim/emulator/live/LiveMachine.h"
#include "tests/support/devapi/FunctionDevice.h"
#include "tests/support/devapi/LiveUsbIds.h"
#include "tests/support/devsim/ChildProcess.h"

LibraryRoundsRig::LibraryRoundsRig(bool attached) {
    if (!cupsd_.Running()) return;
    int index = 0;
    for (const RoundsLibrary& library : kRoundsLibraries) {
        // Serials R1, R2, ... keep two libraries of one product apart: VSP30TProductionAPI and
        // VSP30TCTR both plug in a VSP-30T, as R1 and R2.
        const std::string serial = "R" + std::to_string(++index);
        const std::string queue = std::string(library.name) + "_" + std::to_string(getpid());
        if (attached) {
            auto machine = devsim::MakeLiveMachine(library.product, serial);
            if (!machine) return;
            machines_.push_back(std::move(machine));
            // The printer refers to the machine just stored; usb_ is declared after machines_, so
            // each printer is destroyed before its machine.
            usb_.push_back(std::make_unique<devsim::UmockdevPrinter>(*machines_.back(), kLiveVendorId,
                                                                     LiveProductId(library.product)));
        }
        if (!cupsd_.AddQueue(queue, std::string("Halvik ") + library.product,
                             std::string("usb://Halvik/") + library.product + "?serial=" + serial))
            return;
        queues_.push_back(queue);
    }
    ready_ = true;
}

LibraryRoundsRig::~LibraryRoundsRig() {
    for (const std::string& queue : queues_) RemovePrinterMutex(queue);
}

int LibraryRoundsRig::Run(int rounds, bool worker, std::string& output) const {
    std::vector<std::string> args {std::to_string(rounds), worker ? "worker" : "main"};
    // queues_[i] belongs to kRoundsLibraries[i] because queues are appended in table order, e.g.
    // KTR6HCTR=KTR6HCTR_4711.
    for (size_t i = 0; i < queues_.size(); ++i) args.push_back(std::string(kRoundsLibraries[i].name) + "=" + queues_[i]);
    ChildProcess client(LIBRARY_ROUNDS_PATH, args);
    const int status = client.Wait();
    output = client.Output();
    return status;
}

std::vector<RoundsFigures> ParseRoundsReport(const std::string& output) {
    std::vector<RoundsFigures> all;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        char name[64];
        // A header like "KTR6HCTR on the worker thread: 5 rounds" opens a new entry; lines before
        // the first header are skipped.
        if (std::sscanf(line.c_str(), "%63s on the", name) == 1 && line.find(" thread: ") != std::string::npos) {
            all.push_back({name});
            continue;
        }
        if (all.empty()) continue;
        RoundsFigures& f = all.back();
        int descriptors = 0, keys = 0, threads = 0, rounds = 0;
        if (std::sscanf(line.c_str(), "  at start: %d descriptors, %d thread keys, %d threads", &descriptors, &keys,
                        &threads) == 3)
            f.threadsAtStart = threads;
        // Only the last-round line matches: "after 1 round:" fails at the colon, while the padding
        // in "after 5    rounds:" is absorbed by the space in the pattern.
        if (std::sscanf(line.c_str(), "  after %d rounds: %d descriptors, %d thread keys, %d threads", &rounds,
                        &descriptors, &keys, &threads) == 4)
            f.threadsAtEnd = threads;
        // loaded, connected and statusRead stay -1 when their line never came.
        std::sscanf(line.c_str(), "  loaded %d, connected %d, status read %d", &f.loaded, &f.connected, &f.statusRead);
        std::sscanf(line.c_str(), "  growth after the first round: %d descriptors, %d thread keys, %d threads, %ld kB",
                    &f.descriptors, &f.threadKeys, &f.threads, &f.rssKb);
    }
    return all;
}
