// The devsim program as tests and demonstrations run it: a real child process that owns
// the shared block of one simulated printer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ObjectName.h"
#include "tests/support/devsim/LinkTestSupport.h"

namespace {

const std::string kVsp = "Halvik VSP-30T";
const std::string kKtr = "Halvik KTR-6H";

auto* const g_session = testing::AddGlobalTestEnvironment(new LinkTestSession({kVsp, kKtr}));

const SimulatorIpcBlock& Header(const halvik::SharedMemory& block) { return *static_cast<const SimulatorIpcBlock*>(block.Data()); }

}  // namespace

TEST(DevsimProgram, HelpSaysItIsATestPeer) {
    DevsimProcess devsim({"--help"});
    EXPECT_TRUE(devsim.WaitForOutput("not part of the shipped system"));
    EXPECT_EQ(devsim.Wait(), 0);
}

TEST(DevsimProgram, RefusesBadCommandLines) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--model"},
        {"--model", kVsp, "--fault", "melted"},
        {"--model", kVsp, "--fault", "reply-short-by=x"},
        {"--model", kVsp, "--byte-order", "middle"},
        {"--model", kVsp, "--parameter-file", "/nonexistent/param.dat"},
        {"--colour", "red"},
    };
    for (const auto& args : cases) {
        DevsimProcess devsim(args);
        EXPECT_EQ(devsim.Wait(), 2) << testing::PrintToString(args);
    }
}

TEST(DevsimProgram, ServesOnePrinterUntilTerminatedThenWithdraws) {
    DevsimProcess devsim({"--model", kVsp});
    ASSERT_TRUE(devsim.WaitReady());
    auto block = halvik::SharedMemory::Open(SimulatorLink::MappingName(kVsp));
    ASSERT_TRUE(block);
    const SimulatorIpcBlock& header = Header(*block);
    EXPECT_TRUE(header.presenceFlags & SimulatorIpcBlock::kPresent);
    // Every area lies inside the block, after the path field and without overlapping.
    const uint16_t offsets[] = {SIMLINK_LOAD(&header, controlAreaOffset), SIMLINK_LOAD(&header, bulkOutAreaOffset),
                                SIMLINK_LOAD(&header, bulkInAreaOffset)};
    size_t end = SimulatorIpcBlock::kHeaderSize + 1;
    for (uint16_t offset : offsets) {
        ASSERT_GE(offset, end);
        const auto* area = reinterpret_cast<const SimulatorIpcArea*>(static_cast<const uint8_t*>(block->Data()) + offset);
        EXPECT_GT(SIMLINK_LOAD(area, packetSize), 0);
        EXPECT_GE(SIMLINK_LOAD(area, capacity), 4096);
        end = offset + SimulatorIpcArea::kHeaderSize + SIMLINK_LOAD(area, capacity);
    }
    EXPECT_LE(end, block->Size());

    // A second simulator for the same printer is refused; one for another model runs beside it.
    DevsimProcess twin({"--model", kVsp});
    EXPECT_EQ(twin.Wait(), 2);
    DevsimProcess other({"--model", kKtr});
    EXPECT_TRUE(other.WaitReady());

    EXPECT_EQ(devsim.Signal(SIGTERM), 0);
    EXPECT_FALSE(header.presenceFlags & SimulatorIpcBlock::kPresent) << "a view still held sees the simulator gone";
    EXPECT_FALSE(halvik::SharedMemory::Open(SimulatorLink::MappingName(kVsp))) << "the block is removed";
    EXPECT_EQ(other.Signal(SIGINT), 0);
}

TEST(DevsimProgram, ReplacesTheBlockOfASimulatorThatWasKilled) {
    {
        DevsimProcess devsim({"--model", kVsp});
        ASSERT_TRUE(devsim.WaitReady());
        devsim.Signal(SIGKILL);
    }
    ASSERT_TRUE(halvik::SharedMemory::Open(SimulatorLink::MappingName(kVsp))) << "the killed simulator's block is left";
    DevsimProcess next({"--model", kVsp});
    ASSERT_TRUE(next.WaitReady());
    auto block = halvik::SharedMemory::Open(SimulatorLink::MappingName(kVsp));
    ASSERT_TRUE(block);
    EXPECT_TRUE(Header(*block).presenceFlags & SimulatorIpcBlock::kPresent);
    EXPECT_EQ(next.Signal(SIGTERM), 0);
}

// Anything that can open the block can write it: area offsets pointing past the mapping,
// into the header or between areas must not bring the simulator down. It refuses those
// requests and serves again once the offsets are its own.
TEST(DevsimProgram, SurvivesAreaOffsetsRewrittenToPointAnywhere) {
    DevsimProcess devsim({"--model", kVsp});
    ASSERT_TRUE(devsim.WaitReady());
    auto block = halvik::SharedMemory::Open(SimulatorLink::MappingName(kVsp));
    ASSERT_TRUE(block);
    auto* header = static_cast<SimulatorIpcBlock*>(block->Data());
    const uint16_t placed[] = {SIMLINK_LOAD(header, controlAreaOffset), SIMLINK_LOAD(header, bulkOutAreaOffset),
                               SIMLINK_LOAD(header, bulkInAreaOffset)};
    std::vector<std::unique_ptr<halvik::NamedEvent>> events;
    for (const char* name : SimulatorLink::kEventNames) events.push_back(halvik::NamedEvent::Open(name));

    // Asks each of the simulator's services once and waits until it took the request,
    // answered or refused.
    const auto askAll = [&] {
        header->setupPending = 1;
        header->requestType = 0xC1;
        SIMLINK_STORE(header, length, 8);
        for (SimulatorLink::Event request :
             {SimulatorLink::kControlRequest, SimulatorLink::kBulkOutRequest, SimulatorLink::kBulkInRequest}) {
            events[request]->Set();
            for (int i = 0; i < 200 && events[request]->IsSet(); ++i) usleep(5000);
            events[request]->Reset();
        }
        header->setupPending = 0;
    };
    const uint16_t hostile[][3] = {
        {0xFFFF, 0xFFF0, 0xFF00},                                      // past the mapping
        {0, 1, 2},                                                    // into the header
        {static_cast<uint16_t>(block->Size() - 1), placed[2], placed[1]},  // the last byte; areas swapped
    };
    for (const auto& offsets : hostile) {
        SIMLINK_STORE(header, controlAreaOffset, offsets[0]);
        SIMLINK_STORE(header, bulkOutAreaOffset, offsets[1]);
        SIMLINK_STORE(header, bulkInAreaOffset, offsets[2]);
        askAll();
        EXPECT_FALSE(events[SimulatorLink::kControlAcknowledge]->IsSet()) << "a request on a foreign area is refused";
    }
    SIMLINK_STORE(header, controlAreaOffset, placed[0]);
    SIMLINK_STORE(header, bulkOutAreaOffset, placed[1]);
    SIMLINK_STORE(header, bulkInAreaOffset, placed[2]);
    // The status query: vendor IN, request 1, value 1, eight bytes.
    header->setupPending = 1;
    header->requestType = 0xC1;
    header->request = 1;
    SIMLINK_STORE(header, value, 1);
    SIMLINK_STORE(header, length, 8);
    events[SimulatorLink::kControlRequest]->Set();
    EXPECT_EQ(events[SimulatorLink::kControlAcknowledge]->Wait(5000), halvik::NamedEvent::WaitResult::Signalled)
        << "served again";
    header->setupPending = 0;
    EXPECT_EQ(devsim.Signal(SIGTERM), 0) << "still running, and ends as asked";
}

// A simulator that cannot start (here the last of its events is an object others may
// write, planted before it starts) fails and leaves neither its block nor the owner word
// it made.
TEST(DevsimProgram, AFailedStartLeavesNoBlockNorOwnerWord) {
    const char* planted = SimulatorLink::kEventNames[SimulatorLink::kEventCount - 1];
    halvik::NamedEvent::Remove(planted);
    halvik::SharedMemory::Remove("USB Simulator Owner");
    {
        // Planted as a raw object open to everyone, so it stays after this scope.
        const halvik::CFolder folder = halvik::OpenObjectFolder();
        const std::string name = halvik::SharedObjectName("event", planted);
        const int fd = ::openat(folder.Fd(), name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::ftruncate(fd, 64), 0);
        EXPECT_EQ(::fchmod(fd, 0666), 0);
        ::close(fd);
    }
    DevsimProcess devsim({"--model", kVsp});
    EXPECT_EQ(devsim.Wait(), 2);
    EXPECT_FALSE(halvik::SharedMemory::Open(SimulatorLink::MappingName(kVsp))) << "the block is removed";
    EXPECT_FALSE(halvik::SharedMemory::Open("USB Simulator Owner")) << "the owner word it made is removed";
    halvik::NamedEvent::Remove(planted);

    // The one failure out of the way, it starts.
    DevsimProcess next({"--model", kVsp});
    ASSERT_TRUE(next.WaitReady());
    EXPECT_EQ(next.Signal(SIGTERM), 0);
}
