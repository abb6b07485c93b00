// A VSP-30T controller switched to the simulator, talking to the devsim program in a
// separate process over the shared block.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "devapi/models/vsp30t/ZenkRemoteController.h"
#include "tests/support/devsim/LinkTestSupport.h"
#include "tests/support/tecuma/TempFolder.h"

namespace {

const std::string kModel = "Halvik VSP-30T";
auto* const g_session = testing::AddGlobalTestEnvironment(new LinkTestSession({kModel}));

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 31 + i / 509);
    return bytes;
}

// A parameter block of several pieces, handed to devsim as its machine's content.
class ParameterFile {
public:
    explicit ParameterFile(const std::vector<uint8_t>& bytes)
        : path_(std::filesystem::temp_directory_path() / ("simport-param-" + std::to_string(getpid()) + ".dat")) {
        std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ~ParameterFile() { std::filesystem::remove(path_); }
    std::string Path() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

}  // namespace

TEST(SimulatorWithDevsim, RunsTheProtocolAcrossProcesses) {
    const std::vector<uint8_t> parameters = Pattern(10000, 3);
    ParameterFile file(parameters);
    DevsimProcess devsim({"--model", kModel, "--parameter-file", file.Path()});
    ASSERT_TRUE(devsim.WaitReady());

    CZenkRemoteController controller;
    ASSERT_TRUE(controller.UseSimulator(0)) << "open and protocol handshake";
    EXPECT_EQ(controller.CurrentPort(), &controller.SimulatorPort());

    const DeviceStatus status = controller.GetStatus();
    EXPECT_FALSE(status.Unreadable());
    EXPECT_EQ(status.MachineState(), 2u) << "ready";

    std::string text;
    ASSERT_TRUE(controller.QueryTextByIndex(0, text));
    EXPECT_EQ(text, "1.00");
    ASSERT_TRUE(controller.GetDeviceId(text));
    EXPECT_NE(text.find("MDL:VSP-30T;"), std::string::npos) << text;

    std::vector<uint8_t> report;
    ASSERT_TRUE(controller.ReadSystemReport(report));
    const std::string reportText(report.begin(), report.end());
    EXPECT_EQ(reportText.rfind("System report of Halvik VSP-30T", 0), 0u);
    EXPECT_GT(report.size(), 4096u) << "several bulk pieces";
    EXPECT_EQ(report.back(), 0);

    std::vector<uint8_t> read;
    ASSERT_TRUE(controller.ReadDeviceFile(read, CRemoteController::kParameterFile));
    EXPECT_EQ(read, parameters);
    const std::vector<uint8_t> changed = Pattern(parameters.size(), 99);
    ASSERT_TRUE(controller.WriteDeviceFile(changed, CRemoteController::kParameterFile));
    read.clear();
    ASSERT_TRUE(controller.ReadDeviceFile(read, CRemoteController::kParameterFile));
    EXPECT_EQ(read, changed) << "the written block comes back";

    // A raw job from memory reaches the simulator, which reports what it printed.
    const std::vector<uint8_t> job = Pattern(50000, 7);
    ASSERT_TRUE(controller.CurrentPort()->PrintStream(DeviceFile::InMemory(job), nullptr));
    EXPECT_TRUE(devsim.WaitForOutput("\": 50000 bytes"));

    EXPECT_TRUE(controller.Disconnect());
    EXPECT_EQ(controller.CurrentPort(), &controller.UsbPort());
    EXPECT_EQ(devsim.Signal(SIGTERM), 0);
}

TEST(SimulatorWithDevsim, ASimulatorKilledMidTransferFailsTheCallAndIsReplacedAtOnce) {
    ParameterFile file(Pattern(10000, 5));
    // Empty bulk reads keep the parameter read going long enough to be cut.
    DevsimProcess devsim({"--model", kModel, "--parameter-file", file.Path(), "--fault", "empty-bulk-reads=9000"});
    ASSERT_TRUE(devsim.WaitReady());
    CZenkRemoteController controller;
    ASSERT_TRUE(controller.UseSimulator(0));

    auto reading = std::async(std::launch::async, [&] {
        std::vector<uint8_t> block;
        return controller.ReadDeviceFile(block, CRemoteController::kParameterFile);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    devsim.Signal(SIGKILL);
    // A hang guard, not a pace: the acknowledge time-out ends the call well before this.
    ASSERT_EQ(reading.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the call must not hang";
    EXPECT_FALSE(reading.get());

    DevsimProcess next({"--model", kModel});
    ASSERT_TRUE(next.WaitReady()) << "the dead simulator's objects are reclaimed";
    ASSERT_TRUE(controller.UseSimulator(0));
    EXPECT_EQ(controller.GetStatus().MachineState(), 2u);
    std::string text;
    EXPECT_TRUE(controller.QueryTextByIndex(0, text));
    EXPECT_TRUE(controller.Disconnect());
    EXPECT_EQ(next.Signal(SIGTERM), 0);
}

// Files that are no print job: the port names none of them to the simulator, and the
// simulator, which reads the named file itself, refuses one that became something else
// after the port's check (a descriptor checked as a regular file, its name now a FIFO or a
// device). Neither side blocks or reads without end, and both go on serving.
TEST(SimulatorWithDevsim, FilesThatAreNoPrintJobAreRefusedOnBothSides) {
    DevsimProcess devsim({"--model", kModel});
    ASSERT_TRUE(devsim.WaitReady());
    CZenkRemoteController controller;
    ASSERT_TRUE(controller.UseSimulator(0));

    const TempFolder temp("simport-files");
    const std::filesystem::path folder = temp.Path();
    const std::string good = (folder / "job.prn").string();
    std::ofstream(good, std::ios::binary) << "raw job";
    const std::string fifo = (folder / "job.fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // As large as the limit allows and one byte more, without using the disk.
    const std::string huge = (folder / "huge.prn").string();
    std::ofstream(huge).close();
    ASSERT_EQ(truncate(huge.c_str(), static_cast<off_t>(kMaxPrintFileBytes) + 1), 0);

    for (const std::string& path : {fifo, std::string("/dev/zero"), huge}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(controller.CurrentPort()->PrintStream(DeviceFile::OnDisk(path), nullptr)) << "refused by the port";
        // Swapped after the check: the descriptor is a regular file, the name is not.
        const int fd = open(good.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_FALSE(controller.CurrentPort()->PrintStream(DeviceFile::Opened(fd, path), nullptr))
            << "refused by the simulator";
        close(fd);
        EXPECT_EQ(controller.GetStatus().MachineState(), 2u) << "the link still answers";
    }

    ASSERT_TRUE(controller.CurrentPort()->PrintStream(DeviceFile::OnDisk(good), nullptr));
    ASSERT_TRUE(devsim.WaitForOutput("devsim: print job \""));
    EXPECT_EQ(devsim.Output().rfind(good + "\": 7 bytes", 0), 0u) << "the first job printed is the good one: "
                                                                  << devsim.Output();
    EXPECT_TRUE(controller.Disconnect());
    EXPECT_EQ(devsim.Signal(SIGTERM), 0);
}
