/*
 * Checks the spooler functions against a private CUPS daemon started for each test. Queues are
 * added through the daemon, then listed or looked up with EnumeratePrinterQueues and
 * FindPrinterQueue. Raw jobs go through RawPrintJob::Start, Write and Finish in that order, and
 * the daemon's recorded jobs are then compared with what was sent. A job dropped before Finish
 * must end cancelled, and a daemon stopped mid-job must surface as a failed Write or Finish. A
 * last test points the process at a missing socket and expects every call to give nothing.
 */
#include "platform/Spooler.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "devsim/spooler/PrivateCupsd.h"

using halvik::EnumeratePrinterQueues;
using halvik::FindPrinterQueue;
using halvik::PrinterQueue;
using halvik::RawPrintJob;
using devsim::PrivateCupsd;

namespace halvik {
// Equality over all three fields lets EXPECT_EQ compare whole queue lists element by element and
// in order.
bool operator==(const PrinterQueue& a, const PrinterQueue& b) {
    return a.name == b.name && a.driverName == b.driverName && a.port == b.port;
}
// Lets gtest print a mismatching queue as {name, driver, port} instead of its raw bytes.
void PrintTo(const PrinterQueue& q, std::ostream* os) { *os << "{" << q.name << ", " << q.driverName << ", " << q.port << "}"; }
}  // namespace halvik

namespace {

class SpoolerTest : public ::testing::Test {
protected:
    // A daemon that failed to start ends the test here, with the daemon's log as the message.
    void SetUp() override { ASSERT_TRUE(cupsd_.Running()) << cupsd_.Log(); }

    // An ASSERT inside a helper returns only from the helper, so a failed add is recorded but the
    // calling test goes on.
    void AddQueue(const std::string& name, const std::string& makeAndModel, const std::string& uri) {
        ASSERT_TRUE(cupsd_.AddQueue(name, makeAndModel, uri)) << cupsd_.Log();
    }

    // Every byte value, NULs and line ends included, over several 0x8000-byte pieces.
    static std::string Payload(size_t size) {
        std::string bytes(size, '\0');
        // Adding i / 256 shifts the pattern after every 256 bytes, so it does not repeat with the
        // byte period: byte 1 is 7, and byte 256 is (1792 + 1) & 0xFF = 1.
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
        return bytes;
    }

    // A new daemon is constructed for each test, so each test starts with no queues, as the
    // empty-list test requires.
    PrivateCupsd cupsd_;
};

TEST_F(SpoolerTest, QueuesCarryDriverNameAndPortInSpoolerOrder) {
    const std::vector<PrinterQueue> expected {
        {"Halvik_KTR-6H", "Halvik KTR-6H", "usb://Halvik/KTR-6H?serial=K0001"},
        {"Halvik_VSP-30T", "Halvik VSP-30T", "usb://Halvik/VSP-30T?serial=V0001"},
        {"Halvik_VSP-30T_2", "Halvik VSP-30T", "usb://Halvik/VSP-30T?serial=V0002"},
        {"Office", "Acme Laser 9", "file:///dev/null"},
    };
    // Queues are added in reverse, so matching the expected order shows the result follows the
    // spooler's order and not the order of adding.
    for (auto it = expected.rbegin(); it != expected.rend(); ++it) AddQueue(it->name, it->driverName, it->port);

    const auto queues = EnumeratePrinterQueues();
    ASSERT_TRUE(queues.has_value());
    EXPECT_EQ(*queues, expected);
}

TEST_F(SpoolerTest, FindsOneQueueByNameWithoutRegardToCase) {
    AddQueue("Halvik_VSP-30T", "Halvik VSP-30T", "usb://Halvik/VSP-30T?serial=V0001");
    AddQueue("Halvik_KTR-6H", "Halvik KTR-6H", "usb://Halvik/KTR-6H?serial=K0001");

    const auto queue = FindPrinterQueue("halvik_ktr-6h");
    ASSERT_TRUE(queue.has_value());
    EXPECT_EQ(*queue, (PrinterQueue {"Halvik_KTR-6H", "Halvik KTR-6H", "usb://Halvik/KTR-6H?serial=K0001"}));
    EXPECT_FALSE(FindPrinterQueue("Halvik_ZPM-17").has_value());
}

// The service tool opens the ZPM-17 as "Halvik ZPM-17"; a queue name cannot hold a space.
TEST_F(SpoolerTest, PrinterNameWithSpacesReachesItsQueue) {
    AddQueue("Halvik_ZPM-17", "Halvik ZPM-17", "usb://Halvik/ZPM-17?serial=P0001");

    const auto queue = FindPrinterQueue("Halvik ZPM-17");
    ASSERT_TRUE(queue.has_value());
    EXPECT_EQ(queue->name, "Halvik_ZPM-17");
    // A longer name that merely starts with the queue's name must not match.
    EXPECT_FALSE(FindPrinterQueue("Halvik ZPM-170").has_value());

    auto job = RawPrintJob::Start("Halvik ZPM-17", "RemoteController");
    ASSERT_TRUE(job);
    ASSERT_TRUE(job->Write("print", 5));
    EXPECT_TRUE(job->Finish());
    const auto jobs = cupsd_.Jobs("Halvik_ZPM-17");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].data, "print");
}

TEST_F(SpoolerTest, ServerWithoutQueuesGivesAnEmptyList) {
    const auto queues = EnumeratePrinterQueues();
    ASSERT_TRUE(queues.has_value());
    EXPECT_TRUE(queues->empty());
}

TEST_F(SpoolerTest, RawJobArrivesByteForByteWithItsDocumentName) {
    AddQueue("Halvik_VSP-30T", "Halvik VSP-30T", "usb://Halvik/VSP-30T?serial=V0001");
    // 3 * 0x8000 + 123 bytes make the loop below write three full 0x8000 pieces and a last piece
    // of 123.
    const std::string payload = Payload(3 * 0x8000 + 123);

    auto job = RawPrintJob::Start("Halvik_VSP-30T", "Cut data 01");
    ASSERT_TRUE(job);
    for (size_t at = 0; at < payload.size(); at += 0x8000)
        ASSERT_TRUE(job->Write(payload.data() + at, std::min<size_t>(0x8000, payload.size() - at)));
    // A zero-length write after the data must succeed and add nothing to the job.
    EXPECT_TRUE(job->Write(payload.data(), 0));
    EXPECT_TRUE(job->Finish());

    const auto jobs = cupsd_.Jobs("Halvik_VSP-30T");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].title, "Cut data 01");
    // Comparing with EXPECT_TRUE reports only the two sizes on failure, rather than both
    // 98427-byte strings.
    EXPECT_TRUE(jobs[0].data == payload) << "delivered " << jobs[0].data.size() << " of " << payload.size() << " bytes";
}

TEST_F(SpoolerTest, JobOnUnknownQueueIsRefused) {
    AddQueue("Halvik_VSP-30T", "Halvik VSP-30T", "usb://Halvik/VSP-30T?serial=V0001");
    // Start gives an empty result for a queue that does not exist, even though the server has
    // another queue.
    EXPECT_FALSE(RawPrintJob::Start("Halvik_LQB-40", "RemoteController"));
}

TEST_F(SpoolerTest, UnfinishedJobIsCancelledNotPrinted) {
    AddQueue("Halvik_VSP-30T", "Halvik VSP-30T", "usb://Halvik/VSP-30T?serial=V0001");
    {
        auto job = RawPrintJob::Start("Halvik_VSP-30T", "RemoteController");
        ASSERT_TRUE(job);
        // The job goes out of scope at the closing brace without Finish being called.
        ASSERT_TRUE(job->Write("half a job", 10));
    }
    const auto jobs = cupsd_.Jobs("Halvik_VSP-30T");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].state, 7) << "job should be cancelled";  // IPP_JSTATE_CANCELED
}

TEST_F(SpoolerTest, SpoolerGoneMidJobIsReportedAsFailure) {
    AddQueue("Halvik_VSP-30T", "Halvik VSP-30T", "usb://Halvik/VSP-30T?serial=V0001");
    auto job = RawPrintJob::Start("Halvik_VSP-30T", "RemoteController");
    ASSERT_TRUE(job);
    ASSERT_TRUE(job->Write("first piece", 11));
    cupsd_.Stop();

    // Output may be buffered past the stop, so up to eight more writes of 4 * 0x8000 bytes each
    // are tried; the loop ends at the first write that fails.
    const std::string rest = Payload(4 * 0x8000);
    bool written = true;
    for (int i = 0; i < 8 && written; ++i) written = job->Write(rest.data(), rest.size());
    // Finish runs only if every write succeeded, so the test passes when either a write or Finish
    // reports the failure.
    EXPECT_FALSE(written && job->Finish());
}

TEST(SpoolerUnreachableTest, ServerThatCannotBeAskedGivesNothing) {
    // The pid keeps the path apart from other processes running this test; the directory is never
    // created, so no server can answer there.
    const std::string missing = "/tmp/halvik-no-cupsd-" + std::to_string(getpid()) + "/cups.sock";
    // The server setting is static, so it is set again at the end; the checks in between use
    // EXPECT, so that reset is always reached.
    PrivateCupsd::UseServer(missing);
    EXPECT_FALSE(EnumeratePrinterQueues().has_value());
    EXPECT_FALSE(FindPrinterQueue("Halvik_VSP-30T").has_value());
    EXPECT_FALSE(RawPrintJob::Start("Halvik_VSP-30T", "RemoteController"));
    PrivateCupsd::UseServer("");
}

}  // namespace
