// Every device library loaded, used and unloaded again and again by a client of its own
// (a child process that links neither the spooler client nor libusb), behind a private
// spooler, with the machines plugged in under umockdev and without them: on the main
// thread and on worker threads that end after each round, the client survives, and what
// it holds (descriptors, thread keys, threads, memory) stays as it was after the first
// round.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "devsim/emulator/live/LiveMachine.h"
#include "devsim/spooler/PrivateCupsd.h"
#include "devsim/usbfs/UmockdevPrinter.h"
#include "tests/support/devapi/FunctionDevice.h"
#include "tests/support/devsim/ChildProcess.h"

namespace {

constexpr uint16_t kVendorId = 0x1A2B;

struct Library {
    const char* name;
    const char* product;
};

const Library kLibraries[] = {
    {"VSP30TProductionAPI", "VSP-30T"}, {"VSP30TCTR", "VSP-30T"}, {"KTR6HCTR", "KTR-6H"},
    {"KTR72CCTR", "KTR-72C"},           {"ZPM17CTR", "ZPM-17"},   {"NMR25CTR", "NMR-25"},
    {"LQB40ProductionAPI", "LQB-40"},   {"KTR6CTR", "KTR-6"},
};

// Enough rounds for a leak of one descriptor, key or thread per load to stand out, and for
// one of the ~140 kB a libusb context takes to pass the memory bound several times.
constexpr int kRounds = 60;
// What the allocator may still settle after the first round. Under AddressSanitizer freed
// memory waits in a quarantine, so resident memory grows with any churn there.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kMoreRssKb = 1L << 30;
#else
constexpr long kMoreRssKb = 2048;
#endif

uint16_t ProductId(const std::string& product) {
    for (const auto& model : devsim::LiveModels()) {
        if (product == model.product) return model.productId;
    }
    return 0;
}

struct Figures {
    std::string library;
    int loaded = -1, connected = -1, statusRead = -1;
    int descriptors = 0, threadKeys = 0, threads = 0;
    long rssKb = 0;
};

// The client's report, one entry per library that finished its rounds.
std::vector<Figures> Parse(const std::string& output) {
    std::vector<Figures> all;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        char name[64];
        if (std::sscanf(line.c_str(), "%63s on the", name) == 1 && line.find(" thread: ") != std::string::npos) {
            all.push_back({name});
            continue;
        }
        if (all.empty()) continue;
        Figures& f = all.back();
        std::sscanf(line.c_str(), "  loaded %d, connected %d, status read %d", &f.loaded, &f.connected, &f.statusRead);
        std::sscanf(line.c_str(), "  growth after the first round: %d descriptors, %d thread keys, %d threads, %ld kB",
                    &f.descriptors, &f.threadKeys, &f.threads, &f.rssKb);
    }
    return all;
}

struct Case {
    const char* name;
    bool attached;  // each library's machine is plugged in behind its queue
    bool worker;    // each round on a worker thread that then ends
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class LibraryUnload : public testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        ASSERT_TRUE(cupsd_.Running()) << cupsd_.Log();
        int index = 0;
        for (const Library& library : kLibraries) {
            const std::string serial = "U" + std::to_string(++index);
            const std::string queue = std::string(library.name) + "_" + std::to_string(getpid());
            if (GetParam().attached) {
                machines_.push_back(devsim::MakeLiveMachine(library.product, serial));
                ASSERT_TRUE(machines_.back()) << library.product;
                usb_.push_back(std::make_unique<devsim::UmockdevPrinter>(*machines_.back(), kVendorId,
                                                                         ProductId(library.product)));
            }
            ASSERT_TRUE(cupsd_.AddQueue(queue, std::string("Halvik ") + library.product,
                                        std::string("usb://Halvik/") + library.product + "?serial=" + serial))
                << cupsd_.Log();
            queues_.push_back(queue);
        }
    }
    void TearDown() override {
        for (const std::string& queue : queues_) RemovePrinterMutex(queue);
    }

    // Runs the client over every library; its exit status.
    int RunClient(int rounds, std::string& output) {
        std::vector<std::string> args {std::to_string(rounds), GetParam().worker ? "worker" : "main"};
        for (size_t i = 0; i < queues_.size(); ++i) args.push_back(std::string(kLibraries[i].name) + "=" + queues_[i]);
        ChildProcess client(LIBRARY_ROUNDS_PATH, args);
        const int status = client.Wait();
        output = client.Output();
        return status;
    }

    devsim::PrivateCupsd cupsd_;
    std::vector<std::unique_ptr<devsim::MachineEmulator>> machines_;
    std::vector<std::unique_ptr<devsim::UmockdevPrinter>> usb_;
    std::vector<std::string> queues_;
};

}  // namespace

// One round each: loaded, used (the spooler asked, the machine reached when there is
// one), unloaded, and on a worker the thread ends after it.
TEST_P(LibraryUnload, OneRoundLeavesTheClientAlive) {
    std::string output;
    EXPECT_EQ(RunClient(1, output), 0) << output;
    const auto figures = Parse(output);
    ASSERT_EQ(figures.size(), std::size(kLibraries)) << output;
    for (const Figures& f : figures) {
        SCOPED_TRACE(f.library);
        EXPECT_EQ(f.loaded, 1);
        EXPECT_EQ(f.connected, GetParam().attached ? 1 : 0);
        EXPECT_EQ(f.statusRead, GetParam().attached ? 1 : 0);
    }
}

TEST_P(LibraryUnload, RoundsLeaveNothingBehind) {
    std::string output;
    ASSERT_EQ(RunClient(kRounds, output), 0) << output;
    std::printf("%s", output.c_str());
    const auto figures = Parse(output);
    ASSERT_EQ(figures.size(), std::size(kLibraries)) << output;
    for (const Figures& f : figures) {
        SCOPED_TRACE(f.library);
        EXPECT_EQ(f.loaded, kRounds);
        EXPECT_EQ(f.connected, GetParam().attached ? kRounds : 0);
        EXPECT_EQ(f.statusRead, GetParam().attached ? kRounds : 0);
        EXPECT_EQ(f.descriptors, 0);
        EXPECT_EQ(f.threadKeys, 0);
        EXPECT_EQ(f.threads, 0);
        EXPECT_LE(f.rssKb, kMoreRssKb);
    }
}

INSTANTIATE_TEST_SUITE_P(Clients, LibraryUnload,
                         testing::Values(Case {"NoMachineMainThread", false, false},
                                         Case {"NoMachineWorkerThreads", false, true},
                                         Case {"MachineMainThread", true, false},
                                         Case {"MachineWorkerThreads", true, true}),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });
