// The simulator port against a simulator in another process that only sets and resets
// the events and never writes bytes 2 to 11 of the block (no step echo): every kind of
// transfer goes through, and an acknowledge raised before a request is not its answer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "devapi/frame/USBRemotePortSimulator.h"
#include "tests/devapi/simport/EventOnlySimulator.h"
#include "tests/support/devsim/LinkTestSupport.h"

namespace {

using namespace eventonly;

const std::string kPrinter = "Halvik Event Only " + std::to_string(getpid());
auto* const g_session = testing::AddGlobalTestEnvironment(new LinkTestSession({kPrinter}));

// The stand-in simulator as a child process, and the port connected to it.
class EventOnlySimulatorTest : public testing::Test {
protected:
    void Start(int delayMs = 0) {
        simulator_ = std::make_unique<ChildProcess>(EVENT_ONLY_SIMULATOR_PATH,
                                                    std::vector<std::string> {kPrinter, std::to_string(delayMs)});
        ASSERT_TRUE(simulator_->WaitForOutput("serving")) << simulator_->Output();
        port.SetPrinterName(kPrinter);
        ASSERT_TRUE(port.Open());
        view_ = halvik::SharedMemory::Open(SimulatorLink::MappingName(kPrinter));
        ASSERT_TRUE(view_);
    }
    void TearDown() override {
        port.Close();
        if (simulator_) {
            EXPECT_EQ(simulator_->Signal(SIGTERM), 0) << "the simulator ran to the end";
        }
    }
    std::vector<uint8_t> ReservedBytes() const {
        const auto* bytes = static_cast<const uint8_t*>(view_->Data());
        return {bytes + 2, bytes + 12};
    }
    // Bulk in until `count` bytes came or a read gives none.
    std::vector<uint8_t> ReadBack(size_t count) {
        std::vector<uint8_t> got, piece(kBulkCapacity);
        for (int n; got.size() < count && (n = port.BulkIn(piece.data(), kBulkCapacity)) > 0;)
            got.insert(got.end(), piece.begin(), piece.begin() + n);
        return got;
    }

    CUSBRemotePortSimulator port;
    std::unique_ptr<ChildProcess> simulator_;
    std::unique_ptr<halvik::SharedMemory> view_;
};

}  // namespace

TEST_F(EventOnlySimulatorTest, ControlBulkAndPrintJobsGoThroughAndTheReservedBytesStayUntouched) {
    ASSERT_NO_FATAL_FAILURE(Start());
    std::string id;
    ASSERT_TRUE(port.ReadDeviceId(id));
    EXPECT_EQ(id, kId);

    // Control IN: a reply over several pieces ending short, one of whole packets ending
    // with an empty piece, and one longer than asked.
    for (const auto& [value, asked] : {std::pair<uint16_t, int> {45, 64}, {16, 64}, {100, 20}}) {
        std::vector<uint8_t> got(static_cast<size_t>(asked), 0xEE);
        const int expected = std::min<int>(value, asked);
        ASSERT_EQ(port.QueryData(value, got.data(), asked), expected) << "value " << value;
        got.resize(static_cast<size_t>(expected));
        EXPECT_EQ(got, Pattern(static_cast<size_t>(expected), static_cast<uint8_t>(value))) << "value " << value;
    }

    // Control OUT over several pieces, read back.
    const std::vector<uint8_t> payload = Pattern(100, 7);
    ASSERT_TRUE(port.SendCommand(0x2E2, payload.data(), static_cast<int>(payload.size())));
    std::vector<uint8_t> echoed(payload.size());
    ASSERT_EQ(port.QueryData(kEchoValue, echoed.data(), static_cast<int>(echoed.size())), 100);
    EXPECT_EQ(echoed, payload);

    // Bulk out in pieces, read back by bulk in.
    const std::vector<uint8_t> bulk = Pattern(10000, 3);
    ASSERT_TRUE(port.BulkOut(bulk.data(), static_cast<int>(bulk.size())));
    EXPECT_EQ(ReadBack(bulk.size()), bulk);

    // A print job: the simulator reads the named file, which comes back by bulk in.
    const std::vector<uint8_t> job = Pattern(5000, 9);
    ASSERT_TRUE(port.PrintStream(DeviceFile::InMemory(job), nullptr));
    EXPECT_EQ(ReadBack(job.size()), job);

    EXPECT_EQ(ReservedBytes(), std::vector<uint8_t>(10, 0)) << "neither side used bytes 2 to 11";
}

// A late acknowledge, raised by the simulator after the port gave up on a step, is still
// set when the next transfer starts. It must not answer that transfer's first step: the
// port would read the areas before this slow simulator has filled them.
TEST_F(EventOnlySimulatorTest, AnAcknowledgeRaisedBeforeTheRequestIsNotItsAnswer) {
    ASSERT_NO_FATAL_FAILURE(Start(20));
    auto controlAcknowledge = halvik::NamedEvent::Open(SimulatorLink::kEventNames[SimulatorLink::kControlAcknowledge]);
    auto bulkInAcknowledge = halvik::NamedEvent::Open(SimulatorLink::kEventNames[SimulatorLink::kBulkInAcknowledge]);
    ASSERT_TRUE(controlAcknowledge && bulkInAcknowledge);

    controlAcknowledge->Set();
    std::vector<uint8_t> got(64);
    ASSERT_EQ(port.QueryData(40, got.data(), 64), 40);
    got.resize(40);
    EXPECT_EQ(got, Pattern(40, 40));

    const std::vector<uint8_t> bulk = Pattern(300, 5);
    ASSERT_TRUE(port.BulkOut(bulk.data(), static_cast<int>(bulk.size())));
    bulkInAcknowledge->Set();
    EXPECT_EQ(ReadBack(bulk.size()), bulk);
}
