// Every device library loaded, used and unloaded again and again by a client of its own
// (a child process that links neither the spooler client nor libusb), behind a private
// spooler, with the machines plugged in under umockdev and without them: on the main
// thread and on worker threads that end after each round, the client survives, and what
// it holds (descriptors, thread keys, threads, memory) stays as it was after the first
// round.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/devapi/LibraryRoundsRig.h"

namespace {

// Enough rounds for a leak of one descriptor, key or thread per load to stand out, and for
// the ~140 kB a libusb context took to pass the memory bound several times over.
constexpr int kRounds = 60;
// What the allocator may still settle after the first round. Under AddressSanitizer freed
// memory waits in a quarantine, so resident memory grows with any churn there.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kMoreRssKb = 1L << 30;
#else
constexpr long kMoreRssKb = 2048;
#endif

struct Case {
    const char* name;
    bool attached;  // each library's machine is plugged in behind its queue
    bool worker;    // each round on a worker thread that then ends
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class LibraryUnload : public testing::TestWithParam<Case> {
protected:
    void SetUp() override { ASSERT_TRUE(rig_.Ready()) << rig_.Log(); }

    LibraryRoundsRig rig_ {GetParam().attached};
};

}  // namespace

// One round each: loaded, used (the spooler asked, the machine reached when there is
// one), unloaded, and on a worker the thread ends after it.
TEST_P(LibraryUnload, OneRoundLeavesTheClientAlive) {
    std::string output;
    EXPECT_EQ(rig_.Run(1, GetParam().worker, output), 0) << output;
    const auto figures = ParseRoundsReport(output);
    ASSERT_EQ(figures.size(), std::size(kRoundsLibraries)) << output;
    for (const RoundsFigures& f : figures) {
        SCOPED_TRACE(f.library);
        EXPECT_EQ(f.loaded, 1);
        EXPECT_EQ(f.connected, GetParam().attached ? 1 : 0);
        EXPECT_EQ(f.statusRead, GetParam().attached ? 1 : 0);
    }
}

TEST_P(LibraryUnload, RoundsLeaveNothingBehind) {
    std::string output;
    ASSERT_EQ(rig_.Run(kRounds, GetParam().worker, output), 0) << output;
    std::printf("%s", output.c_str());
    const auto figures = ParseRoundsReport(output);
    ASSERT_EQ(figures.size(), std::size(kRoundsLibraries)) << output;
    for (const RoundsFigures& f : figures) {
        SCOPED_TRACE(f.library);
        EXPECT_EQ(f.loaded, kRounds);
        EXPECT_EQ(f.connected, GetParam().attached ? kRounds : 0);
        EXPECT_EQ(f.statusRead, GetParam().attached ? kRounds : 0);
        EXPECT_EQ(f.descriptors, 0);
        EXPECT_EQ(f.threadKeys, 0);
        EXPECT_EQ(f.threads, 0);
        EXPECT_LE(f.rssKb, kMoreRssKb);
        EXPECT_EQ(f.threadsAtEnd, f.threadsAtStart) << "a thread a library started outlived its unload";
    }
}

INSTANTIATE_TEST_SUITE_P(Clients, LibraryUnload,
                         testing::Values(Case {"NoMachineMainThread", false, false},
                                         Case {"NoMachineWorkerThreads", false, true},
                                         Case {"MachineMainThread", true, false},
                                         Case {"MachineWorkerThreads", true, true}),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });
