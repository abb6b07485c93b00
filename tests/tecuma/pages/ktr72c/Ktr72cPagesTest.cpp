// The KTR-72C pages against a fake five-axis mill, driven offscreen.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QPushButton>
#include <QTimer>

#include "tecuma/app/ProgressBox.h"
#include "tecuma/pages/ktr72c/KTR72CPages.h"
#include "tests/support/tecuma/PagesTestSupport.h"
#include "tests/support/tecuma/Transcript.h"
#include "tests/tecuma/pages/MillScript.h"

using namespace pagetest;
using tecuma::Prompt;

namespace {

// Runs the KTR-72C pages against a scripted five-axis mill that keeps per-axis workspace ends and
// distinct limit offsets, installed as the controller before any page is built. Tests call page
// slots or click buttons, then compare the mill's recorded call strings, the message boxes
// recorded in world.prompt and the log text. Queued prompt answers stand in for the user's Yes or
// No. onCall hooks change sensors or status, or press Cancel, while an operation is running. One
// mill and one world are shared by all cases of a test, so loops clear the calls and messages and
// reset any hook before the next case.
class Ktr72cPages : public ::testing::Test {
protected:
    Ktr72cPages() {
        mill.workspaceMin = {-1000, -2000, -90000, -100000, -30000, 0};
        mill.workspaceMax = {200000, 150000, 0, 100000, 30000, 0};
        mill.limitOffset = {1, 2, 3, 4, 5, 6};
        setController(FiveAxisMill(mill));
    }

    // Skips empty lines, so a trailing newline does not make the newest entry read as "". Returns
    // an empty string when nothing was logged.
    QString NewestLog() const {
        const QStringList lines = world.log.Text().split('\n', Qt::SkipEmptyParts);
        return lines.isEmpty() ? QString() : lines.first().trimmed();  // newest first
    }
    // Matches anywhere in the whole log, so a line from an earlier step also counts.
    bool Logged(const QString& text) const { return world.log.Text().contains(text); }
    // The newest message box's text; "" (a failure, not a crash) when none was shown.
    QString LastMessage() const {
        // A missing message is recorded as a test failure, and the test still goes on with the
        // empty string returned below.
        EXPECT_FALSE(world.prompt.messages.isEmpty()) << "no message was shown";
        return world.prompt.messages.isEmpty() ? QString() : world.prompt.messages.last();
    }
    // Scans the top-level widgets for a visible CProgressBox and clicks its first push button.
    // Called from an onCall hook, this delivers Cancel while the page's loop is still running.
    // With no visible box it does nothing.
    static void PressCancel() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QDialog*>(w); box && box->isVisible() && dynamic_cast<CProgressBox*>(w))
                if (auto* cancel = box->findChild<QPushButton*>()) cancel->click();
    }
    // The axis is set and the current list rebuilt before the current is chosen. Otherwise a text
    // such as "60%" may not be in the list yet, and a non-editable combo would then keep its old
    // selection.
    void Choose(CKTR72CAxisDlg& page, const char* axis, const char* current) {
        page.findChild<QComboBox*>("axis")->setCurrentText(axis);
        page.OnDropdownCurrent();
        page.findChild<QComboBox*>("current")->setCurrentText(current);
    }

    PageWorld world;
    MillScript mill;
};

// ---------------------------------------------------------------- Axis

TEST_F(Ktr72cPages, CurrentListsTreatBLikeA) {
    CKTR72CAxisDlg page(&world.log);
    page.SetConnected(true);
    auto* current = page.findChild<QComboBox*>("current");
    const struct {
        const char* axis;
        QStringList items;
    } cases[] = {{"X", {"70%", "80%", "90%", "100%"}},
                 {"Z", {"70%", "80%", "90%", "100%"}},
                 {"A", {"60%", "70%", "80%", "90%", "100%"}},
                 {"B", {"60%", "70%", "80%", "90%", "100%"}}};
    // A and B get the extra "60%" entry, while X and Z start at "70%".
    for (const auto& c : cases) {
        page.findChild<QComboBox*>("axis")->setCurrentText(c.axis);
        page.OnDropdownCurrent();
        QStringList items;
        for (int i = 0; i < current->count(); ++i) items << current->itemText(i);
        EXPECT_EQ(items, c.items) << c.axis;
    }
}

// For X, Y and Z, the first and third load-check targets lie 2500 beyond one workspace end and the
// second is the other end. For example, X goes to -1000 - 2500 = -3500, then to 200000, then back.
// The trailing 80 is the chosen "80%".
TEST_F(Ktr72cPages, LoadCheckDrivesIntoTheLimitAndBackWithinTheWorkspace) {
    const struct {
        const char* axis;
        int limit;
        std::vector<std::string> sequence;
    } cases[] = {
        {"X", 0x100, {"startLoadCheckX -3500 1000 80", "startLoadCheckX 200000 1000 80", "startLoadCheckX -3500 1000 80"}},
        {"Y", 0x200, {"startLoadCheckY 152500 1000 80", "startLoadCheckY -2000 1000 80", "startLoadCheckY 152500 1000 80"}},
        {"Z", 0x400, {"startLoadCheckZ 2500 1000 80", "startLoadCheckZ -90000 1000 80", "startLoadCheckZ 2500 1000 80"}},
        {"A", 0x800, {"startLoadCheckA -270000 1000 80", "startLoadCheckA 270000 1000 80", "startLoadCheckA -270000 1000 80"}},
        {"B", 0x1000, {"startLoadCheckB 28000 1000 80", "startLoadCheckB -30000 1000 80", "startLoadCheckB 28000 1000 80"}},
    };
    for (const auto& c : cases) {
        CKTR72CAxisDlg page(&world.log);
        page.SetConnected(true);
        Choose(page, c.axis, "80%");
        mill.position = {1000, 2000, -3000, 4000, 5000, 0};
        mill.Clear();
        world.prompt.messages.clear();
        // The limit switch follows the end each load check drives to.
        mill.sensors = 0;
        // The limit bit reads closed after the first and third load checks and open after the
        // second. This matches the end each check drives to, so all three pass.
        mill.machine->onCall = [&](const tecumatest::Call& call) {
            if (call.name.starts_with("startLoadCheck"))
                mill.sensors = call == c.sequence[1] ? 0 : c.limit;
        };
        page.OnBnClickedStartLoadCheck();
        // Before any load check the page lifts Z to max.z 0, then moves Y to max.y 150000, then X
        // and A to their minimums, at speed 1000.
        std::vector<std::string> expected{"moveTo 1000 2000 0 4000 5000 0 1000", "moveTo 1000 150000 0 4000 5000 0 1000",
                                          "moveTo -1000 150000 0 -100000 5000 0 1000"};
        expected.insert(expected.end(), c.sequence.begin(), c.sequence.end());
        expected.push_back("initializeAxes -1");
        EXPECT_EQ(mill.Calls(), expected) << c.axis;
        EXPECT_EQ(world.prompt.messages, QStringList{"Success to load."}) << c.axis;
        EXPECT_TRUE(Logged(QStringLiteral("LoadChecked %1").arg(c.axis)));
    }
}

TEST_F(Ktr72cPages, LoadCheckFailsWhenTheLimitSwitchDisagrees) {
    CKTR72CAxisDlg page(&world.log);
    page.SetConnected(true);
    page.OnBnClickedStartLoadCheck();
    EXPECT_EQ(LastMessage(), "Select current and axis from the lists.");
    Choose(page, "B", "100%");

    // A failed workspace read is refused before any machine call.
    mill.workspaceFails = true;
    page.OnBnClickedStartLoadCheck();
    EXPECT_EQ(LastMessage(), "Failed to get current workspace.");
    EXPECT_TRUE(mill.Calls().empty());
    mill.workspaceFails = false;

    mill.sensors = 0;  // the switch never closes
    page.OnBnClickedStartLoadCheck();
    // The run stops after the first load check, here B at 100 for "100%", because the switch never
    // reports the limit.
    EXPECT_EQ(mill.Last(), "startLoadCheckB 28000 1000 100");
    EXPECT_EQ(LastMessage(), "Failed to load.\r\nPush the operation button to restore.");
    EXPECT_FALSE(Logged("LoadChecked"));
}

TEST_F(Ktr72cPages, AgingRunsBetweenTheWorkspaceEndsUntilCancelledThenParks) {
    const struct {
        const char* axis;
        std::string p1;
        std::string p2;
    } cases[] = {
        {"XY", "moveTo -1000 -2000 0 0 28000 0 3000", "moveTo 200000 150000 0 0 28000 0 3000"},
        // B stays one unit inside both of its limits.
        {"ZAB", "moveTo -1000 150000 0 -100000 -29999 0 3000", "moveTo -1000 150000 -90000 100000 29999 0 3000"},
    };
    for (const auto& c : cases) {
        CKTR72CAxisDlg page(&world.log);
        page.SetConnected(true);
        page.findChild<QComboBox*>("agingAxis")->setCurrentText(c.axis);
        page.findChild<QCheckBox*>("withSpindle")->setChecked(true);
        mill.position = {10, 20, -30, 40, 50, 0};
        mill.Clear();
        int p2Moves = 0, moves = 0;
        // Cancel is pressed during the second move to P2, with the status set first so the page
        // sees the stop. This gives exactly P2, P1 and P2 between the approach and the cancel.
        mill.machine->onCall = [&](const tecumatest::Call& call) {
            if (call == c.p2 && ++p2Moves == 2) {
                mill.statuses = {{3, 0}};
                PressCancel();
            }
            if (call.name == "moveTo" && ++moves > 100) mill.accept = false;  // never P2: end, do not run on
        };
        page.OnBnClickedStartAging();
        // Starting from {10, 20, -30, 40, 50}, the park lifts Z to 0, then B goes to 28000, Y to
        // 150000, X to -1000 and A to 0, all at 3000. The same moves open the run and close it
        // after the stop.
        const std::vector<std::string> park{"moveTo 10 20 0 40 50 0 3000",    "moveTo 10 20 0 40 28000 0 3000",
                                            "moveTo 10 150000 0 40 28000 0 3000", "moveTo -1000 150000 0 40 28000 0 3000",
                                            "moveTo -1000 150000 0 0 28000 0 3000"};
        std::vector<std::string> expected = park;
        expected.insert(expected.end(), {"setSpindleSpeed 30000", c.p2, c.p1, c.p2, "cancelJob", "cancelJob",
                                         "setSpindleSpeed 0"});
        expected.insert(expected.end(), park.begin(), park.end());
        EXPECT_EQ(mill.Calls(), expected) << c.axis;
        EXPECT_TRUE(Logged("Aiging"));
    }
}

// The aging of each axis choice from the page's button, as the machine meets it: the gate,
// the workspace, the approach at 3000 (Z to max.z; B to 28000; Y to max.y; X to min.x; A to
// 0, each waited), the spindle at 30000, P2 and P1 in turn until Cancel on the second
// move to P2, the stop, and the park as the approach.
TEST_F(Ktr72cPages, AgingOfEachAxisChoiceAsTheMachineMeetsIt) {
    const struct {
        const char* axis;
        const char* p1;
        const char* p2;
    } rows[] = {
        {"XY", "moveTo -1000 -2000 0 0 28000 0 3000", "moveTo 200000 150000 0 0 28000 0 3000"},
        {"ZAB", "moveTo -1000 150000 0 -100000 -29999 0 3000", "moveTo -1000 150000 -90000 100000 29999 0 3000"},
    };
    const std::vector<std::string> approach = {
        "getCurrentPosition out", "moveTo 10 20 0 40 50 0 3000", "wait", "moveTo 10 20 0 40 28000 0 3000", "wait",
        "moveTo 10 150000 0 40 28000 0 3000", "wait", "moveTo -1000 150000 0 40 28000 0 3000", "wait",
        "moveTo -1000 150000 0 0 28000 0 3000", "wait"};
    // One page serves both rows, so the second row also checks that the page can start aging again
    // after a cancelled run.
    CKTR72CAxisDlg page(&world.log);
    page.SetConnected(true);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.axis);
        page.findChild<QComboBox*>("agingAxis")->setCurrentText(row.axis);
        page.findChild<QCheckBox*>("withSpindle")->setChecked(true);
        mill.position = {10, 20, -30, 40, 50, 0};
        // Cancel on the eighth move (the approach's five, P2, P1, P2), counted rather than
        // matched, so a wrong target fails the case instead of running on.
        int moves = 0;
        mill.machine->onCall = [&](const tecumatest::Call& call) {
            if (call.name == "moveTo" && ++moves == 8) {
                mill.statuses = {{3, 0}};
                PressCancel();
            }
        };
        // The run reads the status and the workspace before the first move, and each move is
        // followed by a wait.
        std::vector<std::string> want = {"status", "getWorkspace out out"};
        want.insert(want.end(), approach.begin(), approach.end());
        want.insert(want.end(), {"setSpindleSpeed 30000", row.p2, "wait", row.p1, "wait", row.p2, "wait",
                                 "cancelJob", "box Cancelled the job (info)", "wait", "cancelJob", "wait",
                                 "setSpindleSpeed 0", "wait"});
        want.insert(want.end(), approach.begin(), approach.end());
        {
            // The transcript records only this row's click, and its lines are compared inside the
            // block.
            tecumatest::Transcript transcript(*mill.machine, world.prompt);
            Click(page, "startAging");
            EXPECT_EQ(transcript.Lines(), want);
        }
        // The hook captures this row's moves counter by reference, so it is removed before that
        // variable goes out of scope.
        mill.machine->onCall = nullptr;
    }
}

TEST_F(Ktr72cPages, AgingEndsWhenTheMachineRefusesAMove) {
    CKTR72CAxisDlg page(&world.log);
    page.SetConnected(true);
    page.findChild<QComboBox*>("agingAxis")->setCurrentText("XY");
    // The five approach moves are accepted and the sixth call, the first move to P2, is refused.
    mill.acceptOnce = {true, true, true, true, true, false};  // P2 refused
    page.OnBnClickedStartAging();
    // P2 is attempted once and not retried. The last call recorded is the position the approach
    // ends at.
    EXPECT_EQ(mill.Count("moveTo 200000 150000"), 1u);
    EXPECT_EQ(mill.Last(), "moveTo -1000 150000 0 0 28000 0 3000");
}

TEST_F(Ktr72cPages, AgingRefusals) {
    CKTR72CAxisDlg page(&world.log);
    page.SetConnected(true);
    page.OnBnClickedStartAging();
    EXPECT_EQ(LastMessage(), "Select current and axis from the lists.");
    page.findChild<QComboBox*>("agingAxis")->setCurrentText("XY");
    mill.workspaceFails = true;
    page.OnBnClickedStartAging();
    EXPECT_EQ(LastMessage(), "Failed to get current workspace.");
    // Both refusals happen before any machine call, and no aging line is logged.
    EXPECT_TRUE(mill.Calls().empty());
    EXPECT_FALSE(Logged("Aiging"));
}

TEST_F(Ktr72cPages, LimitOffsetClearsOnlyAAndB) {
    CKTR72CAxisDlg page(&world.log);
    page.SetConnected(true);
    // The first answer, No, leaves the offsets untouched. The two Yes answers serve the second and
    // third clicks.
    world.prompt.answers = {Prompt::Answer::No, Prompt::Answer::Yes, Prompt::Answer::Yes};
    page.OnBnClickedClearLimitOffset();
    EXPECT_TRUE(mill.Calls().empty());
    page.OnBnClickedClearLimitOffset();
    // The offsets read as 1 2 3 4 5 6 and are written back with only A and B zeroed.
    EXPECT_EQ(mill.Calls(), std::vector<std::string>{"setLimitOffset 1 2 3 0 0 6"});
    EXPECT_TRUE(NewestLog().endsWith("Cleared limit offset"));
    // An unread offset is never written back as zeros.
    mill.limitOffsetFails = true;
    page.OnBnClickedClearLimitOffset();
    // The failed read adds no setLimitOffset call, so the count stays at the single earlier write.
    EXPECT_EQ(mill.Calls().size(), 1u);
    EXPECT_TRUE(NewestLog().endsWith("Failed limit offset"));
}

// ---------------------------------------------------------------- SP/ATC

TEST_F(Ktr72cPages, AtcMotorRowsCheckReadinessAndTheEndSwitch) {
    CKTR72CSpAtcDlg page(&world.log);
    page.SetConnected(true);
    const struct {
        const char* button;
        DeviceStatus status;
        int sensors;
        bool accept;
        const char* message;  // null: no box
        const char* call;     // null: no move
        const char* log;
    } cases[] = {
        {"close", {4, 0}, 0, true, "Failed to move Atc Motor/Leaf Spring.", nullptr, nullptr},
        {"up", {2, 0}, 0x20, true, "Done", nullptr, nullptr},
        {"close", {2, 0}, 0x40, true, nullptr, "moveAtcMotor 1", "Atc Motor/Spring Leaf is Upper position"},
        {"up", {2, 0}, 0, false, nullptr, "moveAtcMotor 1", "Failed to move Atc Motor/Spring Leaf"},
        {"open", {10, 0}, 0x40, true, "Done", nullptr, nullptr},
        {"down", {2, 0}, 0x20, true, nullptr, "moveAtcMotor 0", "Atc Motor/Leaf Spring moves to lower position"},
        {"open", {2, 0}, 0, false, nullptr, "moveAtcMotor 0", "Failed to move Atc Motor/Leaf Spring"},
        {"down", {8, 0}, 0, true, "Failed to move Atc Motor/Leaf Spring.", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        mill.steady = c.status;
        mill.sensors = c.sensors;
        mill.accept = c.accept;
        mill.Clear();
        world.prompt.messages.clear();
        // A snapshot of the log, so the cases with no log line can prove nothing was appended.
        const QString before = world.log.Text();
        Click(page, c.button);
        EXPECT_EQ(world.prompt.messages, c.message ? QStringList{c.message} : QStringList{}) << c.button;
        EXPECT_EQ(mill.Calls(), c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{}) << c.button;
        if (c.log) EXPECT_TRUE(NewestLog().endsWith(c.log)) << c.button;
        else EXPECT_EQ(world.log.Text(), before) << c.button;
    }
}

TEST_F(Ktr72cPages, ToolListOffersTenStockers) {
    CKTR72CSpAtcDlg page(&world.log);
    page.SetConnected(true);
    auto* tool = page.findChild<QComboBox*>("tool");
    ASSERT_EQ(tool->count(), 10);
    // The tenth stocker is chosen by its text, and getTool sends that number unchanged.
    tool->setCurrentText("10");
    Click(page, "getTool");
    EXPECT_EQ(mill.Calls(), std::vector<std::string>{"changeTool 10"});
}

}  // namespace

namespace {

// ---------------------------------------------------------------- Output and Sub

TEST_F(Ktr72cPages, TestDataAsksForBothToolsAndSendsTheFiveAxisBlock) {
    CKTR72COutputDlg page(&world.log);
    page.SetConnected(true);
    // No cancels before anything is sent. Yes shows the tool list and sends one job.
    world.prompt.answers = {Prompt::Answer::No, Prompt::Answer::Yes};
    Click(page, "sendTestData");
    EXPECT_TRUE(mill.Calls().empty());
    Click(page, "sendTestData");
    EXPECT_EQ(world.prompt.messages.first(),
              "Prepare for the following tool.\r\n4mm Square End Mill in #1 stocker\r\nR1 Ball End Mill in #2 stocker.");
    ASSERT_EQ(mill.Count("sendJobData"), 1u);
    EXPECT_TRUE(Logged("Output BlockTest"));
}

// The block test sends the five-axis mill's own cut data, whole, as one job.
TEST_F(Ktr72cPages, BlockTestSendsTheFiveAxisCutDataWhole) {
    // HALVIK_SOURCE_DIR is pasted before the literal, so the file is read from the source tree and
    // not from the build directory.
    QFile file(HALVIK_SOURCE_DIR "/resources/cut_data/block_test_72c.txt");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray blockTest = file.readAll();
    std::vector<std::pair<QByteArray, std::string>> sent;
    // Records each job's bytes and name and reports success. A null name is stored as "" so the
    // comparison below stays defined.
    mill.machine->on.sendJobData = [&sent](const void* data, int size, const char* name) {
        sent.emplace_back(QByteArray(static_cast<const char*>(data), size), name ? name : "");
        return true;
    };
    CKTR72COutputDlg page(&world.log);
    page.SetConnected(true);
    world.prompt.answers = {Prompt::Answer::Yes};
    Click(page, "sendTestData");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, blockTest);
    EXPECT_EQ(sent[0].second, "output");
    // Removed because the hook captures the local vector sent by reference.
    mill.machine->on.sendJobData = nullptr;
}

TEST_F(Ktr72cPages, SubPageRunsTheSensorCheckWhenReadyForAJob) {
    CKTR72CSubDlg page(&world.log);
    page.SetConnected(true);
    // With this status the sensor check does not start, so nothing is logged.
    mill.steady = {4, 0};
    page.OnBnClickedSensorCheck();
    EXPECT_FALSE(Logged("Sensor Check Starts"));
    mill.steady = {2, 0};
    // The zero-delay timer fires only once the sensor-check box is running its modal loop. It
    // rejects the box so OnBnClickedSensorCheck returns.
    QTimer::singleShot(0, [] {
        if (QWidget* box = QApplication::activeModalWidget()) static_cast<QDialog*>(box)->reject();
    });
    page.OnBnClickedSensorCheck();
    EXPECT_TRUE(Logged("Sensor Check Starts"));
    EXPECT_TRUE(NewestLog().endsWith("Checked Sensor"));
}

// ---------------------------------------------------------------- Sensor check box

enum Sensor { XLimit, YLimit, ZLimit, ALimit, Conduction, Tool, AtcBottom, AtcTop, Cover, AirFlow, BLimit };

// The sensor check from the Sub page's button, driven by the box's own 300 ms timer: the
// instructions, the air-flow sensor put in use, the axes prepared, the detection pin taken
// from stocker 10 and put back, the axes prepared again, one step a tick.
TEST_F(Ktr72cPages, SensorCheckFromItsButtonAsTheMachineMeetsIt) {
    CKTR72CSubDlg page(&world.log);
    page.SetConnected(true);
    tecumatest::Transcript transcript(*mill.machine, world.prompt);
    const std::vector<int> intervals =
        tecumatest::RunBoxOnItsTimer([&] { Click(page, "sensorCheck"); }, "start", 8);
    // One interval is seen, the box's 300 ms, so every step runs on that one timer.
    EXPECT_EQ(intervals, std::vector<int>{300});
    // Reads are dropped so that only the steps the box takes are compared.
    EXPECT_EQ(tecumatest::WithoutReads(transcript.Lines()),
              (std::vector<std::string>{"box Install the deteciton pin to #10 stocker and close the cover.",
                                        "setSystemMode 0", "prepareAxes 0", "changeTool 10", "changeTool 0",
                                        "prepareAxes 0"}));
    EXPECT_TRUE(NewestLog().endsWith("Checked Sensor"));
}

TEST_F(Ktr72cPages, SensorCheckStepsMoveThePinThenAskForTheCover) {
    CKTR72CSensorCheckDlg box;
    mill.steady = {0x802, 0};  // busy: no step is taken
    box.OnBnClickedStart();
    EXPECT_EQ(world.prompt.messages.first(), "Install the deteciton pin to #10 stocker and close the cover.");
    box.Tick();
    mill.steady = {2, 0};
    mill.acceptOnce = {false};  // a refused step is repeated
    // Each of the six ticks issues one call. The refused first prepareAxes is sent again on the
    // next tick, so the six calls end at step 5 with the cover request.
    for (int i = 0; i < 6; ++i) box.Tick();
    EXPECT_EQ(mill.Calls(), (std::vector<std::string>{"setSystemMode 0", "prepareAxes 0", "prepareAxes 0",
                                                    "changeTool 10", "changeTool 0", "prepareAxes 0"}));
    EXPECT_EQ(box.Step(), 5);
    EXPECT_EQ(box.CheckText(), "Open and close the cover\r\n");
    box.reject();
}

TEST_F(Ktr72cPages, SensorCheckCountsChangesPerSensor) {
    CKTR72CSensorCheckDlg box;
    box.OnBnClickedStart();
    // Each tick reads the new sensor word, so one call to tickWith is one sample.
    const auto tickWith = [&](int sensors) {
        mill.sensors = sensors;
        box.Tick();
    };
    // A limit switch on and off once is two changes: not yet done; the third completes it.
    tickWith(0x1000);
    tickWith(0);
    EXPECT_FALSE(box.Done(BLimit));
    // The third change of bit 0x1000 marks B done and ticks its check box.
    tickWith(0x1000);
    EXPECT_TRUE(box.Done(BLimit));
    EXPECT_TRUE(box.findChild<QCheckBox*>("check1141")->isChecked());
    // The cover is done after its first change and shows as a switch here.
    EXPECT_EQ(box.Shown(Cover), "---");
    tickWith(0x1);
    EXPECT_EQ(box.Shown(Cover), "ON");
    EXPECT_TRUE(box.Done(Cover));
    // The boxes beside "Conduction:" and "Tool:" follow their own sensors.
    for (int i = 0; i < 3; ++i) tickWith(i % 2 ? 0 : 0x2);
    EXPECT_TRUE(box.findChild<QCheckBox*>("check1137")->isChecked());
    EXPECT_FALSE(box.findChild<QCheckBox*>("check1138")->isChecked());
    // While the air-flow sensor is switched off it reads as off and does not count.
    mill.systemMode = 1;
    tickWith(0x8);
    EXPECT_EQ(box.Shown(AirFlow), "SENS OFF");
    EXPECT_FALSE(box.Done(AirFlow));
    box.reject();
    // Rejecting the box clears the check boxes it had ticked.
    EXPECT_FALSE(box.findChild<QCheckBox*>("check1141")->isChecked());
}

TEST_F(Ktr72cPages, SensorCheckCompletesWhenEverySensorIsDone) {
    CKTR72CSensorCheckDlg box;
    box.OnBnClickedStart();
    for (int i = 0; i < 8; ++i) {
        // Eight alternating samples give each set bit eight changes while the air-flow bit stays
        // off.
        mill.sensors = i % 2 ? 0 : 0x1f77 & ~0x8;
        box.Tick();
    }
    EXPECT_FALSE(box.Done(AirFlow));
    mill.sensors = 0x8;
    // The first tick with only 0x8 set changes the air-flow sensor, and the next tick reaches step
    // 6 with the completion text.
    box.Tick();
    box.Tick();
    EXPECT_EQ(box.Step(), 6);
    EXPECT_TRUE(box.CheckText().endsWith("\r\nAll sensor checks have been completed\r\n"));
    box.reject();
}

TEST_F(Ktr72cPages, SensorCheckWithTheAirOnClosesAtOnce) {
    CKTR72CSensorCheckDlg box;
    mill.sensors = 0x8;
    box.OnBnClickedStart();
    EXPECT_EQ(LastMessage(),
              "Air Sensor is on.\nTurn off Dust Collector and wait for a while until the sensor is off.");
    // With the air sensor on at start, the box rejects itself at once and never leaves step 0.
    EXPECT_EQ(box.result(), QDialog::Rejected);
    EXPECT_EQ(box.Step(), 0);
}

}  // namespace

namespace {

// ---------------------------------------------------------------- panel

TEST_F(Ktr72cPages, PanelJogStaysInsideTheWorkspace) {
    CKTR72CPanelDlg panel(&world.log);
    panel.SetConnected(true);
    panel.findChild<QRadioButton*>("radio1127")->setChecked(true);  // 100 steps
    const struct {
        const char* button;
        AxisPosition from;
        const char* move;
        const char* log;
    } cases[] = {
        {"jogBPlus", {0, 0, 0, 0, 29990, 0}, "moveTo 0 0 0 0 30000 0 1000", "MoveTools B+"},
        {"jogBMinus", {0, 0, 0, 0, -29990, 0}, "moveTo 0 0 0 0 -30000 0 1000", "MoveTools B-"},
        {"jogXMinus", {-990, 5, 0, 0, 7, 0}, "moveTo -1000 5 0 0 7 0 1000", "MoveTools X-"},
        {"jogZPlus", {0, 0, -10, 0, 0, 0}, "moveTo 0 0 0 0 0 0 1000", "MoveTools Z+"},
    };
    for (const auto& c : cases) {
        mill.position = c.from;
        mill.Clear();
        Click(panel, c.button);
        ASSERT_EQ(mill.Calls().size(), 1u) << c.button;
        // Speed varies by axis kind; the target is what matters.
        const std::string call = mill.Calls()[0];
        const std::string want = c.move;
        // The rfind calls cut the text at the space before its last two numbers. For "moveTo 0 0 0
        // 0 30000 0 1000" this compares "moveTo 0 0 0 0 30000", which is the target through B.
        EXPECT_EQ(call.substr(0, call.rfind(' ', call.rfind(' ') - 1)), want.substr(0, want.rfind(' ', want.rfind(' ') - 1)))
            << c.button;
        // Compares the final number, including its leading space, on its own.
        EXPECT_EQ(call.substr(call.rfind(' ')), want.substr(want.rfind(' '))) << c.button;
        EXPECT_TRUE(NewestLog().endsWith(c.log)) << c.button;
    }
}

// The family's step table on the five-axis mill, B turning as A does, each move bounded
// by the workspace.
TEST_F(Ktr72cPages, PanelJogStepOfEveryModeAndButton) {
    CKTR72CPanelDlg panel(&world.log);
    panel.SetConnected(true);
    std::vector<JogButton> buttons = kKtrJogButtons;
    // B is added to the shared button list at position index 4, so the step table covers the fifth
    // coordinate too.
    buttons.push_back({"jogBPlus", 4, +1, true});
    buttons.push_back({"jogBMinus", 4, -1, true});
    ExpectJogTable(panel, kKtrSteps, buttons, mill.position, {60000, 30000, -20000, 1000, -2000, 0},
                   mill.workspaceMin, mill.workspaceMax, *mill.machine);
}

TEST_F(Ktr72cPages, PanelJogRefusesWithTheCoverOpenOrWithoutAWorkspace) {
    CKTR72CPanelDlg panel(&world.log);
    panel.SetConnected(true);
    panel.findChild<QRadioButton*>("radio1125")->setChecked(true);
    // Bit 0x1 is the cover here, and an open cover refuses the jog with a message.
    mill.sensors = 0x1;
    Click(panel, "jogBPlus");
    EXPECT_EQ(LastMessage(), "Cover is open. Close the cover and try it again.");
    mill.sensors = 0;
    mill.workspaceFails = true;
    Click(panel, "jogAPlus");
    EXPECT_EQ(LastMessage(), "Failed to get current workspace.");
    EXPECT_TRUE(mill.Calls().empty());
    // An unreadable sensor word may hide an open cover.
    mill.workspaceFails = false;
    // The value -1 makes the sensor word unreadable, and the jog is refused with its own message.
    mill.sensors = -1;
    Click(panel, "jogXPlus");
    EXPECT_EQ(LastMessage(), "The sensors cannot be read. The machine does not move.");
    EXPECT_TRUE(mill.Calls().empty());
}

// Each jog button's tooltip names the chord that moves that button's axis its way: the
// chord held for a tick logs the button's own line.
TEST_F(Ktr72cPages, EveryJogTooltipNamesTheChordThatMovesIt) {
    CKTR72CPanelDlg panel(&world.log);
    panel.SetConnected(true);
    panel.findChild<QRadioButton*>("radio1126")->setChecked(true);
    Activate(panel, panel.findChild<QPushButton*>("stop"));
    const struct {
        const char* button;
        const char* log;
    } buttons[] = {{"jogXPlus", "MoveTools X+"}, {"jogXMinus", "MoveTools X-"}, {"jogYPlus", "MoveTools Y+"},
                   {"jogYMinus", "MoveTools Y-"}, {"jogZPlus", "MoveTools Z+"}, {"jogZMinus", "MoveTools Z-"},
                   {"jogAPlus", "MoveTools A+"}, {"jogAMinus", "MoveTools A-"}, {"jogBPlus", "MoveTools B+"},
                   {"jogBMinus", "MoveTools B-"}};
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.button);
        // The tooltip must read as two parts around '+'. The first character of each part is used
        // as the key code, so "X+I" holds X and I.
        const QStringList keys = Child<QPushButton>(panel, b.button)->toolTip().split('+');
        ASSERT_EQ(keys.size(), 2);
        mill.position = {1000, 1000, -1000, 1000, 1000, 0};
        mill.Clear();
        HoldChordForATick(panel, keys[0].at(0).unicode(), keys[1].at(0).unicode());
        EXPECT_EQ(mill.Calls().size(), 1u);
        // section(' ', -2) keeps the last two words of the newest line, such as "MoveTools X+".
        EXPECT_EQ(NewestLog().section(' ', -2), b.log);
    }
}

TEST_F(Ktr72cPages, EveryChordClicksItsOwnButtonIncludingB) {
    CKTR72CPanelDlg panel(&world.log);
    panel.SetConnected(true);
    panel.findChild<QRadioButton*>("radio1126")->setChecked(true);
    Activate(panel, panel.findChild<QPushButton*>("stop"));
    // B+L is "+B" (1047) and B+J "-B" (1048), although the hold scan reads -B first.
    const std::vector<ChordCase> cases = {
        {Qt::Key_X, Qt::Key_I, "moveTo 1100 1000 -1000 1000 1000 0 100", "MoveTools X+"},
        {Qt::Key_X, Qt::Key_K, "moveTo 900 1000 -1000 1000 1000 0 100", "MoveTools X-"},
        {Qt::Key_X, Qt::Key_L, "moveTo 1000 1100 -1000 1000 1000 0 100", "MoveTools Y+"},
        {Qt::Key_X, Qt::Key_J, "moveTo 1000 900 -1000 1000 1000 0 100", "MoveTools Y-"},
        {Qt::Key_Z, Qt::Key_I, "moveTo 1000 1000 -900 1000 1000 0 100", "MoveTools Z+"},
        {Qt::Key_Z, Qt::Key_K, "moveTo 1000 1000 -1100 1000 1000 0 100", "MoveTools Z-"},
        {Qt::Key_A, Qt::Key_L, "moveTo 1000 1000 -1000 900 1000 0 100", "MoveTools A-"},
        {Qt::Key_A, Qt::Key_J, "moveTo 1000 1000 -1000 1100 1000 0 100", "MoveTools A+"},
        {Qt::Key_B, Qt::Key_L, "moveTo 1000 1000 -1000 1000 1100 0 100", "MoveTools B+"},
        {Qt::Key_B, Qt::Key_J, "moveTo 1000 1000 -1000 1000 900 0 100", "MoveTools B-"},
    };
    // On A the chord with L lowers the value to 900 and logs A-, while J raises it, the reverse of
    // B. The reset runs before each chord, so every target is 100 from 1000.
    ExpectChordsClick(
        panel, cases, [&] { mill.position = {1000, 1000, -1000, 1000, 1000, 0}; }, *mill.machine, world.log);
}

TEST_F(Ktr72cPages, PanelStartsInHoldMode) {
    QWidget parent;
    CKTR72CPanelDlg panel(&world.log);
    // After Create with true, the panel reports itself connected and radio1128 is the selected
    // mode.
    ASSERT_TRUE(panel.Create(&parent, true));
    EXPECT_TRUE(panel.Connected());
    EXPECT_TRUE(panel.findChild<QRadioButton*>("radio1128")->isChecked());
}

TEST_F(Ktr72cPages, PanelShowsFiveAxesAndElevenSensors) {
    CKTR72CPanelDlg panel(&world.log);
    panel.SetConnected(true);
    mill.position = {1000, 2000, -3000, 4000, -5500, 0};
    mill.sensors = 0x1000 | 0x1;
    panel.OnTimer();
    // -5500 shows as "-5.50", the same division by 1000 as the other axes.
    EXPECT_EQ(panel.findChild<QLineEdit*>("posB")->text(), "-5.50");
    EXPECT_EQ(panel.findChild<QLabel*>("sensor10")->text(), "ON");
    EXPECT_EQ(panel.findChild<QLabel*>("sensor8")->text(), "OPEN");
    panel.SetConnected(false);
    panel.OnTimer();
    // Once disconnected, a tick blanks the position to "---" and the jog buttons are disabled.
    EXPECT_EQ(panel.findChild<QLineEdit*>("posB")->text(), "---");
    EXPECT_FALSE(panel.findChild<QPushButton*>("jogBPlus")->isEnabled());
}

}  // namespace
