// The devsim program as tests and demonstrations run it: a real child process that owns
// the shared block of one simulated printer.
#include <gtest/gtest.h>

#include "LinkTestSupport.h"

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
