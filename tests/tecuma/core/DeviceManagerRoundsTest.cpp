// A week at the bench: the device manager opened a thousand times with the real adapters
// and libraries, each opening scanning every model, connecting to the machine and
// releasing it again, leaves the service tool with the descriptors, thread keys and
// memory it had, and the machine can still be reached at the end.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "tecuma/C3DAllController.h"
#include "tecuma/Prompt.h"
#include "tecuma/app/DeviceManager.h"
#include "tecuma/app/LogDlg.h"
#include "tests/support/process/ProcessResources.h"
#include "tests/support/process/Sanitizer.h"
#include "tests/support/tecuma/DeviceManagerRound.h"
#include "tests/support/tecuma/MachineRig.h"
#include "tests/support/tecuma/QtTestApp.h"

namespace {

constexpr int kRounds = 1000;
// Rounds before the first reading: the libraries load, the spooler client and the
// allocator settle.
constexpr int kWarmUpRounds = 10;
// Readings in between, so a leak fails the test before it exhausts the process.
constexpr int kCheckEvery = 25;
// What a thousand rounds may add at most; one round used to add ten descriptors, ten
// thread keys and most of a megabyte.
constexpr int kMoreDescriptors = 2;
constexpr int kMoreThreadKeys = 0;
// Under AddressSanitizer freed memory waits in a quarantine, so resident memory grows
// with any churn; leaks are that build's own check there.
constexpr bool kRssMeaningful = !kUnderAddressSanitizer;
constexpr long kMoreRssKb = 4096;

struct RoundsCase {
    const char* name;
    bool attached;  // a machine under the queue: every round connects to it
};

void PrintTo(const RoundsCase& c, std::ostream* out) { *out << c.name; }

class DeviceManagerRoundsTest : public ::testing::TestWithParam<RoundsCase> {
protected:
    void SetUp() override { ASSERT_TRUE(rig_.Ready()) << rig_.Log(); }
    void TearDown() override { setController(nullptr); }

    // Connects in every round when a machine is attached.
    void Round(bool connect) { ASSERT_EQ(DeviceManagerRound(log_, connect), connect); }

    MachineRig rig_;
    tecuma::ScriptedPrompt prompt_;
    tecuma::PromptScope scope_{prompt_};
    CLogDlg log_;
};

TEST_P(DeviceManagerRoundsTest, AThousandOpeningsLeaveNothingBehindAndConnectStillWorks) {
    const RoundsCase& c = GetParam();
    const bool queued = c.attached ? rig_.Attach("Halvik_VSP-30T", "VSP-30T", "V0001")
                                   : rig_.AddUnpluggedQueue("Halvik_VSP-30T", "VSP-30T", "V0001");
    ASSERT_TRUE(queued) << rig_.Log();

    for (int round = 0; round < kWarmUpRounds; ++round)
        ASSERT_NO_FATAL_FAILURE(Round(c.attached));
    const ProcessResources before = MeasureProcessResources();
    ASSERT_GT(before.descriptors, 0);
    ASSERT_GT(before.threadKeys, 0);
    ASSERT_GT(before.rssKb, 0);
    for (int round = 1; round <= kRounds; ++round) {
        ASSERT_NO_FATAL_FAILURE(Round(c.attached)) << "round " << round;
        if (round % kCheckEvery != 0)
            continue;
        const ProcessResources now = MeasureProcessResources();
        ASSERT_LE(now.descriptors, before.descriptors + kMoreDescriptors)
            << "after " << round << " rounds: " << now.Text() << "; before: " << before.Text();
        ASSERT_LE(now.threadKeys, before.threadKeys + kMoreThreadKeys)
            << "after " << round << " rounds: " << now.Text() << "; before: " << before.Text();
        if (kRssMeaningful) {
            ASSERT_LE(now.rssKb, before.rssKb + kMoreRssKb)
                << "after " << round << " rounds: " << now.Text() << "; before: " << before.Text();
        }
    }
    EXPECT_TRUE(prompt_.messages.isEmpty()) << prompt_.messages.join(" | ").toStdString();

    // The machine is reached after all of it; one plugged in now is found and connected.
    if (!c.attached) {
        ASSERT_TRUE(rig_.Attach("Halvik_VSP-30T_new", "VSP-30T", "V0002")) << rig_.Log();
    }
    CDeviceManager manager(&log_);
    ASSERT_NE(manager.List()->topLevelItemCount(), 0);
    for (int i = 0; i < manager.List()->topLevelItemCount(); ++i) {
        if (manager.List()->topLevelItem(i)->text(1) == "ready")
            manager.List()->setCurrentItem(manager.List()->topLevelItem(i));
    }
    QTest::mouseClick(manager.findChild<QPushButton*>("connect"), Qt::LeftButton);
    ASSERT_TRUE(manager.Connected());
    ASSERT_NE(g_pController, nullptr);
    EXPECT_TRUE(g_pController->isConnected());
    uint32_t state = 0, flags = 0;
    EXPECT_TRUE(g_pController->getStatus(&state, &flags));
}

INSTANTIATE_TEST_SUITE_P(Machines, DeviceManagerRoundsTest,
                         ::testing::Values(RoundsCase{"no_machine", false}, RoundsCase{"machine_attached", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
