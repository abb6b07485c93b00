// The KTR-6H pages against a fake wet mill, driven offscreen.
#include <QAbstractEventDispatcher>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "tecuma/pages/common/FileOps.h"
#include "tecuma/pages/ktr6h/KTR6HPages.h"
#include "tests/support/tecuma/PagesTestSupport.h"
#include "tests/support/tecuma/Transcript.h"
#include "tests/tecuma/pages/MillScript.h"

using namespace pagetest;
using tecuma::Prompt;

namespace {

// The fixture is built fresh for every test, and its constructor installs a controller built from
// the script before any page exists, so pages created in a test talk to it.
class Ktr6hPages : public ::testing::Test {
protected:
    Ktr6hPages() { setController(FakeWetMill(mill)); }

    // Returns the first non-empty log line, trimmed. An empty log gives an empty QString, so
    // endsWith checks fail instead of indexing lines that do not exist.
    QString NewestLog() const {
        const QStringList lines = world.log.Text().split('\n', Qt::SkipEmptyParts);
        return lines.isEmpty() ? QString() : lines.first().trimmed();  // newest first
    }

    PageWorld world;
    MillScript mill;
};

// ---------------------------------------------------------------- Panel

TEST_F(Ktr6hPages, PanelStartsInHoldModeAndChordsJogInsideTheWorkspace) {
    QWidget parent;
    CKTR6HPanelDlg panel(&world.log);
    ASSERT_TRUE(panel.Create(&parent, true));
    EXPECT_TRUE(panel.findChild<QRadioButton*>("radio1128")->isChecked());
    panel.findChild<QRadioButton*>("radio1126")->setChecked(true);
    Activate(panel, panel.findChild<QPushButton*>("stop"));
    // The bounds are chosen so that some single steps of 100 are clipped. From X 1000, X- would
    // reach 900 but stops at min 950, and Y+ would reach 1100 but stops at max 1050. Z- stops at
    // -1050 and A+ at 1020, while X+, Y-, Z+ and A- land on the full step.
    mill.workspaceMin = {950, 0, -1050, 0, 0, 0};
    mill.workspaceMax = {2000, 1050, 0, 1020, 0, 0};
    // Each case holds two keys, the expected move and the log text. For A, the L key moves A down
    // and the J key moves it up, which is the reverse of Y.
    const std::vector<ChordCase> cases = {
        {Qt::Key_X, Qt::Key_I, "moveTo 1100 1000 -1000 1000 0 0 100", "MoveTools X+"},
        {Qt::Key_X, Qt::Key_K, "moveTo 950 1000 -1000 1000 0 0 100", "MoveTools X-"},
        {Qt::Key_X, Qt::Key_L, "moveTo 1000 1050 -1000 1000 0 0 100", "MoveTools Y+"},
        {Qt::Key_X, Qt::Key_J, "moveTo 1000 900 -1000 1000 0 0 100", "MoveTools Y-"},
        {Qt::Key_Z, Qt::Key_I, "moveTo 1000 1000 -900 1000 0 0 100", "MoveTools Z+"},
        {Qt::Key_Z, Qt::Key_K, "moveTo 1000 1000 -1050 1000 0 0 100", "MoveTools Z-"},
        {Qt::Key_A, Qt::Key_L, "moveTo 1000 1000 -1000 900 0 0 100", "MoveTools A-"},
        {Qt::Key_A, Qt::Key_J, "moveTo 1000 1000 -1000 1020 0 0 100", "MoveTools A+"},
    };
    // The lambda supplies the start {1000, 1000, -1000, 1000} that every expected target in the
    // table is one step away from.
    ExpectChordsClick(
        panel, cases, [&] { mill.position = {1000, 1000, -1000, 1000, 0, 0}; }, *mill.machine, world.log);
    // A jog needs the workspace to bound its target, so when the read fails the click must send no
    // move at all and only prompt.
    mill.workspaceFails = true;
    mill.Clear();
    panel.findChild<QPushButton*>("jogXPlus")->click();
    EXPECT_TRUE(mill.Calls().empty());
    EXPECT_EQ(world.prompt.messages.last(), "Failed to get current workspace.");
}

// Each of the thirteen sensors alone, read on the panel's own timer: only its field
// changes, "ON" while its bit is set, and the two inverted ones "ON" while it is clear.
// The family's step table on the wet mill, each move bounded by the workspace it reads.
TEST_F(Ktr6hPages, PanelJogStepOfEveryModeAndButton) {
    CKTR6HPanelDlg panel(&world.log);
    panel.SetConnected(true);
    // The bounds are uneven on every axis, with negative minima and positive maxima.
    mill.workspaceMin = {-5000, -6000, -70000, -200000, 0, 0};
    mill.workspaceMax = {150000, 90000, 3000, 200000, 0, 0};
    // The start position {60000, 30000, -20000, 1000} lies well inside these bounds on every axis.
    ExpectJogTable(panel, kKtrSteps, kKtrJogButtons, mill.position, {60000, 30000, -20000, 1000, 0, 0},
                   mill.workspaceMin, mill.workspaceMax, *mill.machine);
}

TEST_F(Ktr6hPages, PanelShowsEachSensorBesideItsLabel) {
    const struct {
        const char* label;
        int bit;
        bool inverted;
    } sensors[] = {
        {"X Limit:", 0x100, false}, {"Y Limit:", 0x200, false},  {"Z Limit:", 0x400, false},
        {"A Limit:", 0x800, false}, {"Conduction:", 0x2, false}, {"Tool:", 0x4, false},
        {"Air Press:", 0x20, false}, {"Flow:", 0x8, false},     {"SP Brake:", 0x1, true},
        {"Front Cover:", 0x1000, true}, {"Tank:", 0x10, false}, {"Leak @Right Side:", 0x40, false},
        {"Leak @Back Side:", 0x80, false},
    };
    QWidget parent;
    CKTR6HPanelDlg panel(&world.log);
    ASSERT_TRUE(panel.Create(&parent, true));
    panel.StartStatusTimer();
    for (const auto& lit : sensors) {
        SCOPED_TRACE(lit.label);
        // Only one bit is set at a time, so a field tied to the wrong bit would show up as a
        // second changed field.
        mill.sensors = lit.bit;
        Tick(panel);
        for (const auto& s : sensors) {
            // A field reads ON when it is the lit one and not inverted, or when it is not lit and
            // is inverted. With bit 0x1 set, SP Brake shows "---" and Front Cover shows ON.
            const bool on = (s.bit == lit.bit) != s.inverted;
            EXPECT_EQ(FieldBeside(panel, s.label), on ? "ON" : "---") << s.label;
        }
    }
}

TEST_F(Ktr6hPages, PanelSpindleStepsStayBetween15000And60000) {
    // Each row gives the direction, the starting speed, the expected calls and the log text. From
    // 60500, a plus step is capped at 60000 with no log line. From 15000, plus gives 16000, so a
    // step is 1000. From 15500, minus is held at the 15000 floor. From 0, minus cancels the job
    // instead of setting a speed.
    ExpectSpindleSteps<CKTR6HPanelDlg>(
        {
            {+1, 60500, {"setSpindleSpeed 60000"}, ""},
            {+1, 15000, {"setSpindleSpeed 16000"}, "RotateSpindle +"},
            {-1, 15500, {"setSpindleSpeed 15000"}, "RotateSpindle -"},
            {-1, 40000, {"setSpindleSpeed 39000"}, "RotateSpindle -"},
            {-1, 0, {"cancelJob"}, "Cancelled Job"},
        },
        mill.spindleSpeed, *mill.machine);
}

TEST_F(Ktr6hPages, PanelSpindleSwitchReportsARefusalAndPutsTheBoxBack) {
    CKTR6HPanelDlg panel(&world.log);
    panel.SetConnected(true);
    auto* spindle = panel.findChild<QCheckBox*>("spindle");
    auto* state = panel.findChild<QLabel*>("spindleState");
    // A refused switch-on must leave the box unchecked and the label OFF, so the widget never
    // claims a state the machine rejected.
    mill.accept = false;
    spindle->click();
    EXPECT_EQ(world.prompt.messages.last(), "Failed to turn on the spindle.\r\nTry it again after a few seconds.");
    EXPECT_FALSE(spindle->isChecked());
    EXPECT_EQ(state->text(), "OFF");
    mill.accept = true;
    spindle->click();
    // Switching on asks for 15000 rpm, the floor that the step test keeps to.
    EXPECT_EQ(mill.Last(), "setSpindleSpeed 15000");
    EXPECT_EQ(state->text(), "ON");
    mill.accept = false;
    // A refused switch-off keeps the box checked and the label ON.
    spindle->click();
    EXPECT_EQ(world.prompt.messages.last(), "Failed to tun off the spindle.\r\nTry it again after a few seconds.");
    EXPECT_TRUE(spindle->isChecked());
    EXPECT_EQ(state->text(), "ON");
    // An unreadable tool number is no tool.
    mill.accept = true;
    // This click turns the spindle off, so the next click is a switch-on again, and it must find a
    // tool before it sends anything.
    spindle->click();
    mill.currentTool = -1;
    mill.Clear();
    spindle->click();
    EXPECT_EQ(world.prompt.messages.last(), "Install a cutting tool.");
    EXPECT_TRUE(mill.Calls().empty());
}

// ---------------------------------------------------------------- Axis

TEST_F(Ktr6hPages, CurrentListIsTheSameForEveryAxis) {
    CKTR6HAxisDlg page(&world.log);
    page.SetConnected(true);
    auto* current = page.findChild<QComboBox*>("current");
    // With no axis chosen, the handler only prompts and leaves the list empty.
    page.OnDropdownCurrent();
    EXPECT_EQ(world.prompt.messages, QStringList{"Select Axis from the list."});
    EXPECT_EQ(current->count(), 0);
    auto* axis = page.findChild<QComboBox*>("axis");
    // Every entry of the axis list, up to the last, must produce the same three percentages.
    for (int i = 0; i < axis->count(); ++i) {
        axis->setCurrentIndex(i);
        page.OnDropdownCurrent();
        QStringList items;
        for (int j = 0; j < current->count(); ++j) items << current->itemText(j);
        EXPECT_EQ(items, (QStringList{"60%", "80%", "100%"})) << axis->itemText(i).toStdString();
    }
}

TEST_F(Ktr6hPages, LoadCheckRunsToTheWorkspaceEndsAndTestsTheLimit) {
    mill.workspaceMin = {-1000, -2000, -50000, -3000, 0, 0};
    mill.workspaceMax = {120000, 60000, 0, 90000, 0, 0};
    mill.position = {5, 6, -7, 8, 0, 0};
    // The approach comes from position {5, 6, -7, 8}. Z goes up to max.z 0 first, then Y goes to
    // max.y 60000, then X goes to min.x -1000 and A to min.a -3000 together, all at speed 1000.
    const std::vector<std::string> approach = {"moveTo 5 6 0 8 0 0 1000", "moveTo 5 60000 0 8 0 0 1000",
                                               "moveTo -1000 60000 0 -3000 0 0 1000"};
    // The plus run aims 2500 past the maximum (X 120000 + 2500 = 122500, Y 62500, Z 0 + 2500 =
    // 2500), so the limit must trip. The minus run stops at the minimum exactly. The 80 matches
    // the 80% picked from the current list. A pass needs the limit on, then off, then on again.
    const struct {
        int axis;
        std::deque<int> sensors;  // after each load-check move
        std::vector<std::string> checks;
        bool passes;
    } cases[] = {
        {0, {0x100, 0, 0x100}, {"startLoadCheckX 122500 1000 80", "startLoadCheckX -1000 1000 80",
                                "startLoadCheckX 122500 1000 80"}, true},
        {1, {0x200, 0, 0x200}, {"startLoadCheckY 62500 1000 80", "startLoadCheckY -2000 1000 80",
                                "startLoadCheckY 62500 1000 80"}, true},
        {2, {0x400, 0, 0x400}, {"startLoadCheckZ 2500 1000 80", "startLoadCheckZ -50000 1000 80",
                                "startLoadCheckZ 2500 1000 80"}, true},
        // A runs to 100000 whatever the workspace's maximum.
        {3, {0x800, 0, 0x800}, {"startLoadCheckA 100000 1000 80", "startLoadCheckA -3000 1000 80",
                                "startLoadCheckA 100000 1000 80"}, true},
        {0, {0}, {"startLoadCheckX 122500 1000 80"}, false},                            // limit never on
        {1, {0x200, 0x200}, {"startLoadCheckY 62500 1000 80", "startLoadCheckY -2000 1000 80"}, false},  // stuck on
        {3, {0x800, 0, 0}, {"startLoadCheckA 100000 1000 80", "startLoadCheckA -3000 1000 80",
                            "startLoadCheckA 100000 1000 80"}, false},
        {0, {-1}, {"startLoadCheckX 122500 1000 80"}, false},  // unreadable sensors
    };
    // A fresh page for each case, so no axis or current choice carries over.
    for (const auto& c : cases) {
        CKTR6HAxisDlg page(&world.log);
        page.SetConnected(true);
        page.findChild<QComboBox*>("axis")->setCurrentIndex(c.axis);
        page.OnDropdownCurrent();
        page.findChild<QComboBox*>("current")->setCurrentIndex(1);
        mill.Clear();
        mill.sensorReads = c.sensors;
        world.prompt.messages.clear();
        world.prompt.answers = {Prompt::Answer::Yes, Prompt::Answer::Ok};
        page.OnBnClickedStartLoadCheck();
        std::vector<std::string> expected = approach;
        expected.insert(expected.end(), c.checks.begin(), c.checks.end());
        // Only a pass ends with initializeAxes -1. A failure stops after the check that went wrong
        // and asks for the operation button.
        if (c.passes) expected.push_back("initializeAxes -1");
        EXPECT_EQ(mill.Calls(), expected) << c.axis;
        EXPECT_EQ(world.prompt.messages.last(),
                  c.passes ? "Success to load." : "Failed to load.\r\nPush the operation button to restore.")
            << c.axis;
    }
}

TEST_F(Ktr6hPages, LoadCheckRefusalsMoveNothing) {
    CKTR6HAxisDlg page(&world.log);
    page.SetConnected(true);
    // Neither click has an axis or current chosen, so neither may move anything, whether it is
    // answered No or Yes.
    world.prompt.answers = {Prompt::Answer::No, Prompt::Answer::Yes};
    page.OnBnClickedStartLoadCheck();
    page.OnBnClickedStartLoadCheck();
    EXPECT_EQ(world.prompt.messages.last(), "Select current and axis from the lists.");
    page.findChild<QComboBox*>("axis")->setCurrentIndex(0);
    page.OnDropdownCurrent();
    page.findChild<QComboBox*>("current")->setCurrentIndex(0);
    // With both lists chosen, only the workspace read is left to fail, and its failure must stop
    // the check before any approach move.
    mill.workspaceFails = true;
    world.prompt.answers = {Prompt::Answer::Yes};
    page.OnBnClickedStartLoadCheck();
    EXPECT_EQ(world.prompt.messages.last(), "Failed to get current workspace.");
    EXPECT_TRUE(mill.Calls().empty());
}

// Uses the same workspace as the load-check test, with the page connected once for all runs in a
// test.
class Ktr6hAging : public Ktr6hPages {
protected:
    Ktr6hAging() {
        mill.workspaceMin = {-1000, -2000, -50000, -3000, 0, 0};
        mill.workspaceMax = {120000, 60000, 0, 90000, 0, 0};
        page.SetConnected(true);
    }
    // Replaces any answers left by an earlier case with Yes then Ok. An axis index of -1 leaves
    // the axis unselected.
    void Choose(int axis, int period, bool withSpindle = false) {
        page.findChild<QComboBox*>("agingAxis")->setCurrentIndex(axis);
        page.findChild<QComboBox*>("period")->setCurrentIndex(period);
        page.findChild<QCheckBox*>("withSpindle")->setChecked(withSpindle);
        world.prompt.answers = {Prompt::Answer::Yes, Prompt::Answer::Ok};
    }
    // Base-class members are built before this one, so world.log already exists when the page
    // takes its address.
    CKTR6HAxisDlg page{&world.log};
};

TEST_F(Ktr6hAging, TenMinutesCountFromTheImmediateTickAndParkRestoresMode) {
    Choose(4, 0);  // ALL, 10 minutes
    // For the ALL choice, P3 is max x, y, z and a together at speed 3000, the last move of a
    // round, so the hook counts it as a minute passing.
    const std::string p3 = "moveTo 120000 60000 0 90000 0 0 3000";
    size_t rounds = 0, moves = 0;
    // Calling the tick inside the move stands in for the minute timer firing while the run waits
    // on the machine.
    mill.machine->onCall = [&](const tecumatest::Call& call) {
        if (call == p3) {
            ++rounds;
            page.OnMinuteTick();
        }
        // A run that never meets its P3 would never count a minute: refusing a move ends
        // it, so the case fails instead of running on.
        if (call.name == "moveTo" && ++moves > 100) mill.accept = false;
    };
    page.OnBnClickedStartAging();
    // The first tick ran at once, so nine rounds fill the ten minutes.
    EXPECT_EQ(rounds, 9u);
    EXPECT_EQ(page.Minutes(), 10);
    // Reaching the tenth minute stops the minute timer without any other call.
    EXPECT_FALSE(page.MinuteTimerRunning());
    EXPECT_EQ(mill.Count("moveTo -1000 -2000 0 -3000 0 0 3000"), 18u);  // P1 twice a round
    // P2 comes once a round: min x, max y, min z, max a.
    EXPECT_EQ(mill.Count("moveTo -1000 60000 -50000 90000 0 0 3000"), 9u);
    const std::vector<std::string> calls = mill.Calls();
    // The last six calls are the stop and the park: cancel, spindle speed 0, then the approach
    // computed from the zero position (Z to 0, Y to 60000, X to -1000 with A at 0), then mode 0.
    const std::vector<std::string> closing(calls.end() - 6, calls.end());
    EXPECT_EQ(closing, (std::vector<std::string>{"cancelJob", "setSpindleSpeed 0", "moveTo 0 0 0 0 0 0 3000",
                                                 "moveTo 0 60000 0 0 0 0 3000", "moveTo -1000 60000 0 0 0 0 3000",
                                                 "setSystemMode 0"}));
    EXPECT_TRUE(world.log.Text().contains("Aiging"));
}

// The aging of each axis choice for ten minutes, from the page's button, its minute timer
// fired through the page's own timer handling at the end of every round: the question,
// the approach (Z to max.z; Y to max.y; X to min.x with A to 0), the coolant control and
// the spindle at 60000 when asked for, nine rounds of P1, P2, P1, P3 after the immediate
// minute (each round's text naming the minutes left), the stop and the park with the
// coolant control back to 0.
TEST_F(Ktr6hAging, AgingOfEveryAxisChoiceAsTheMachineMeetsIt) {
    // Workspace X -1000..120000, Y -2000..60000, Z -50000..0, A -3000..90000.
    const struct {
        // For X, Y, Z and A, P2 and P3 are the same move; only ALL has a separate P3.
        const char* axis;
        int index;
        bool spindle;
        const char* p1;
        const char* p2;
        const char* p3;
    } rows[] = {
        {"X", 0, true, "moveTo -1000 60000 0 0 0 0 3000", "moveTo 120000 60000 0 0 0 0 3000",
         "moveTo 120000 60000 0 0 0 0 3000"},
        {"Y", 1, false, "moveTo -1000 -2000 0 0 0 0 3000", "moveTo -1000 60000 0 0 0 0 3000",
         "moveTo -1000 60000 0 0 0 0 3000"},
        {"Z", 2, false, "moveTo -1000 60000 0 0 0 0 3000", "moveTo -1000 60000 -50000 0 0 0 3000",
         "moveTo -1000 60000 -50000 0 0 0 3000"},
        {"A", 3, false, "moveTo 120000 60000 0 -3000 0 0 3000", "moveTo 120000 60000 0 90000 0 0 3000",
         "moveTo 120000 60000 0 90000 0 0 3000"},
        {"ALL", 4, false, "moveTo -1000 -2000 0 -3000 0 0 3000", "moveTo -1000 60000 -50000 90000 0 0 3000",
         "moveTo 120000 60000 0 90000 0 0 3000"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.axis);
        Choose(row.index, 0, row.spindle);  // ten minutes
        mill.position = {5, 6, -7, 8, 0, 0};
        std::vector<int> intervals;
        // The fourth move of a round is P3: a minute has passed when it is waited for.
        int roundMoves = -3;  // the approach's three moves come first
        mill.machine->onCall = [&](const tecumatest::Call& call) {
            // Reads and the approach are skipped. roundMoves starts at -3, so the first round's P3
            // makes it 4, and every fourth move after that fires the timer.
            if (call.name != "moveTo" || ++roundMoves <= 0 || roundMoves % 4 != 0) return;
            // Looking up the page's registered timers shows whether a real timer exists at that
            // moment. Its interval is recorded, and if there is exactly one, its id is sent as a
            // QTimerEvent so the page's own timer handling runs.
            const auto timers = QAbstractEventDispatcher::instance()->registeredTimers(&page);
            for (const auto& t : timers) intervals.push_back(t.interval);
            if (timers.size() != 1) return;
            QTimerEvent minute(timers.front().timerId);
            QApplication::sendEvent(&page, &minute);
        };
        // In the transcript, reads and waits appear as entries of their own: the question box, a
        // status read, the workspace and position reads, then the approach from {5, 6, -7, 8} at
        // speed 3000.
        std::vector<std::string> want = {
            "box Remove the workpiece/automatic correction jig\r\n*If those parts are not removed, spindle may hit "
            "the parts*",
            "status", "getWorkspace out out", "getCurrentPosition out",
            "moveTo 5 6 0 8 0 0 3000", "wait", "moveTo 5 60000 0 8 0 0 3000", "wait",
            "moveTo -1000 60000 0 0 0 0 3000", "wait"};
        // Only the spindle row does this, and mode 6 comes before the tool read and the spindle
        // start.
        if (row.spindle) want.insert(want.end(), {"setSystemMode 6", "getCurrentTool", "setSpindleSpeed 60000"});
        // A wait comes before every move and one more ends the round, so two waits appear in a row
        // between rounds.
        for (int round = 0; round < 9; ++round)
            want.insert(want.end(), {"wait", row.p1, "wait", row.p2, "wait", row.p1, "wait", row.p3, "wait"});
        // Every row ends the same way, even without a spindle: cancel, spindle speed 0, a fresh
        // position read, the approach moves again as the park, then mode 0.
        want.insert(want.end(), {"wait", "cancelJob", "wait", "setSpindleSpeed 0", "wait", "getCurrentPosition out",
                                 "moveTo 5 6 0 8 0 0 3000", "wait", "moveTo 5 60000 0 8 0 0 3000", "wait",
                                 "moveTo -1000 60000 0 0 0 0 3000", "wait", "setSystemMode 0"});
        {
            // The transcript lives only in this block, so it holds exactly the click's run; the
            // hook is cleared before the next row.
            tecumatest::Transcript transcript(*mill.machine, world.prompt);
            // Only one question is asked in the run, so a single Yes replaces the pair Choose
            // queued.
            world.prompt.answers = {Prompt::Answer::Yes};
            Click(page, "startAging");
            EXPECT_EQ(transcript.Lines(), want);
        }
        mill.machine->onCall = nullptr;
        // Nine intervals of 60000 ms mean that a single timer, the minute timer, was registered at
        // each round's P3.
        EXPECT_EQ(intervals, std::vector<int>(9, 60000)) << "a minute timer, fired once a round";
        EXPECT_FALSE(page.MinuteTimerRunning());
    }
}

TEST_F(Ktr6hAging, InfiniteRunsUntilAMoveFailsAndAFailedParkKeepsTheMode) {
    Choose(0, 3, true);  // X, Infinite, with spindle
    size_t p2 = 0;
    mill.machine->onCall = [&](const tecumatest::Call& call) {
        // Counting P2 bounds the endless run, and the third one is the cut-off.
        if (call == "moveTo 120000 60000 0 0 0 0 3000" && ++p2 == 3) {
            page.OnMinuteTick();  // the first tick of an endless run stops the timer
            EXPECT_FALSE(page.MinuteTimerRunning());
            mill.acceptOnce = {false};  // the next move is refused
        }
    };
    mill.position = {1, 2, 3, 4, 0, 0};
    page.OnBnClickedStartAging();
    // Exactly three P2 moves show that the refused move ended the endless run at once.
    EXPECT_EQ(p2, 3u);
    EXPECT_EQ(mill.Count("setSystemMode 6"), 1u);
    EXPECT_EQ(mill.Count("setSpindleSpeed 60000"), 1u);
    // A run ended by a refused move still parks, and mode 0 is its last call.
    EXPECT_EQ(mill.Last(), "setSystemMode 0");

    // A park refused leaves the coolant control off.
    mill.Clear();
    p2 = 0;
    Choose(0, 3);
    mill.machine->onCall = [&](const tecumatest::Call& call) {
        // accept stays false from the first P2 on, so the park's moves are refused too and no mode
        // is ever written.
        if (call == "moveTo 120000 60000 0 0 0 0 3000") mill.accept = false;
    };
    page.OnBnClickedStartAging();
    EXPECT_EQ(mill.Count("setSystemMode"), 0u);
}

TEST_F(Ktr6hAging, RefusalsStopBeforeTheSpindleTurns) {
    const struct {
        const char* name;
        int axis;
        bool workspaceFails;
        bool modeFails;
        int tool;
        const char* message;
    } cases[] = {
        {"no axis", -1, false, false, 1, "Select current and axis from the lists."},
        {"no workspace", 0, true, false, 1, "Failed to get current workspace."},
        {"mode refused", 0, false, true, 1, "Failed to set SystemMode."},
        {"no tool", 0, false, false, 0, "Install a cutting tool."},
    };
    for (const auto& c : cases) {
        mill.Clear();
        mill.workspaceFails = c.workspaceFails;
        mill.currentTool = c.tool;
        // Every case asks for the spindle, so each refusal must come before it starts.
        Choose(c.axis, 1, true);
        mill.machine->onCall = [&](const tecumatest::Call& call) {
            // In the mode-fail case, the one-shot queue is emptied once mode 6 is seen, so nothing
            // queued answers a later command.
            if (call == "setSystemMode 6" && c.modeFails) mill.acceptOnce = {};
        };
        // Cleared first, so a previous case's leftover answers cannot reach this case's commands.
        mill.acceptOnce.clear();
        if (c.modeFails) mill.acceptOnce = {true, true, true, false};  // approach, then mode 6
        page.OnBnClickedStartAging();
        EXPECT_EQ(world.prompt.messages.last(), c.message) << c.name;
        // No case may reach the spindle, and the minute count stays 0 because no run began.
        EXPECT_EQ(mill.Count("setSpindleSpeed"), 0u) << c.name;
        EXPECT_EQ(page.Minutes(), 0) << c.name;
    }
}

TEST_F(Ktr6hPages, LimitOffsetClearClearsOnlyAAndKeepsTheOthers) {
    CKTR6HAxisDlg page(&world.log);
    page.SetConnected(true);
    mill.limitOffset = {11, -22, 33, 44, 0, 0};
    // The No leaves the offsets untouched. The Yes writes x, y and z back as read, with a set to
    // 0.
    world.prompt.answers = {Prompt::Answer::No, Prompt::Answer::Yes};
    page.OnBnClickedClearLimitOffset();
    EXPECT_TRUE(mill.Calls().empty());
    page.OnBnClickedClearLimitOffset();
    EXPECT_EQ(world.prompt.messages.last(), "Do you want to clear A Axis Limit Offset?");
    // {11, -22, 33, 44} read becomes "11 -22 33 0" written.
    EXPECT_EQ(mill.Calls(), std::vector<std::string>{"setLimitOffset 11 -22 33 0 0 0"});
    EXPECT_TRUE(NewestLog().endsWith("Cleared limit offset"));

    // Offsets that cannot be read are never written back as zeros.
    mill.Clear();
    mill.limitOffsetFails = true;
    world.prompt.answers = {Prompt::Answer::Yes};
    page.OnBnClickedClearLimitOffset();
    EXPECT_TRUE(mill.Calls().empty());
    EXPECT_TRUE(NewestLog().endsWith("Failed limit offset"));
}

// ---------------------------------------------------------------- SP/ATC

TEST_F(Ktr6hPages, SpAtcButtonsCallAndLog) {
    // getTool sends the list index plus one, so index 4 gives changeTool 5 and index 0 gives
    // changeTool 1; releaseTool always sends 0.
    const struct {
        const char* button;
        int tool;  // index of the tool list, -1 none
        bool accept;
        const char* call;
        const char* log;
    } cases[] = {
        {"clearUnitTime", -1, true, "clearSpindleUnitTime", "Spindle unit timer is cleared"},
        {"clearUnitTime", -1, false, "clearSpindleUnitTime", "Failed to clear spindle unit time"},
        {"openCollet", -1, true, "moveAtcMotor 0", "Collet opened"},
        {"openCollet", -1, false, "moveAtcMotor 0", "Failed to open Collet"},
        {"closeCollet", -1, true, "moveAtcMotor 1", "Collet closed"},
        {"closeCollet", -1, false, "moveAtcMotor 1", "Failed to close Collet"},
        {"getTool", 4, true, "changeTool 5", "get the tool"},  // "D"
        {"getTool", 0, true, "changeTool 1", "get the tool"},
        {"releaseTool", -1, true, "changeTool 0", "release the tool"},
        {"clearChuckCount", -1, true, "setChuckCount 0", "chuck count is cleared"},
    };
    // A fresh page for each case. accept decides whether the success or the failure log line is
    // expected.
    for (const auto& c : cases) {
        CKTR6HSpAtcDlg page(&world.log);
        page.SetConnected(true);
        page.findChild<QComboBox*>("tool")->setCurrentIndex(c.tool);
        mill.Clear();
        mill.accept = c.accept;
        world.prompt.answers = {Prompt::Answer::Yes};
        page.findChild<QPushButton*>(c.button)->click();
        // Exactly one command per button, with no retry after a refusal.
        EXPECT_EQ(mill.Calls(), std::vector<std::string>{c.call}) << c.button;
        EXPECT_TRUE(NewestLog().endsWith(c.log)) << c.button << " " << NewestLog().toStdString();
    }

    // Not connected: the buttons stay silent.
    CKTR6HSpAtcDlg page(&world.log);
    mill.Clear();
    for (const char* button : {"clearUnitTime", "openCollet", "closeCollet"})
        page.findChild<QPushButton*>(button)->click();
    EXPECT_TRUE(mill.Calls().empty());
}

TEST_F(Ktr6hPages, AirPurgeSwitchesWithoutTheConnectedFlag) {
    CKTR6HSpAtcDlg page(&world.log);  // not connected
    auto* box = page.findChild<QCheckBox*>("airPurge");
    auto* state = page.findChild<QLabel*>("airPurgeState");
    EXPECT_EQ(state->text(), "OFF");
    box->click();
    EXPECT_EQ(state->text(), "ON");
    EXPECT_TRUE(NewestLog().endsWith("Air Pres On"));
    // A refused switch-off still turns the label to OFF and logs the failure; the label follows
    // the box here, unlike the spindle switch.
    mill.accept = false;
    box->click();
    EXPECT_EQ(state->text(), "OFF");
    EXPECT_TRUE(NewestLog().endsWith("Failed Air Pres Off"));
    EXPECT_EQ(mill.Calls(), (std::vector<std::string>{"airPressureOn", "airPressureOff"}));

    // With no controller, the click must add no log line, so the newest entry is still the earlier
    // failure.
    setController(nullptr);
    box->click();  // no adapter: nothing happens and nothing crashes
    EXPECT_TRUE(NewestLog().endsWith("Failed Air Pres Off"));
}

// ---------------------------------------------------------------- Sub

TEST_F(Ktr6hPages, CoolantControlSwitchesSystemMode) {
    CKTR6HSubDlg page(&world.log);
    page.SetConnected(true);
    auto* box = page.findChild<QCheckBox*>("coolantControl");
    auto* state = page.findChild<QLabel*>("coolantControlState");
    // Coolant control starts ON. Switching it off sets mode 6 and warns once that water will not
    // flow; switching it on sets mode 0.
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(state->text(), "ON");
    box->click();
    EXPECT_EQ(state->text(), "OFF");
    EXPECT_EQ(mill.systemMode, 6);
    EXPECT_TRUE(NewestLog().endsWith("Coolant Control Off"));
    EXPECT_EQ(world.prompt.messages,
              QStringList{"Coolant function is disabled. \n\rWater does not flow in this setting."});
    // A refused switch back on still shows ON and logs the failure; the next click then turns it
    // off again with mode 6.
    mill.accept = false;
    box->click();
    EXPECT_EQ(state->text(), "ON");
    EXPECT_TRUE(NewestLog().endsWith("Failed Coolant Control ON"));
    mill.accept = true;
    box->click();
    box->click();
    EXPECT_EQ(mill.systemMode, 0);
    // The refused call is recorded along with the accepted ones.
    EXPECT_EQ(mill.Calls(), (std::vector<std::string>{"setSystemMode 6", "setSystemMode 0", "setSystemMode 6",
                                                    "setSystemMode 0"}));
}

TEST_F(Ktr6hPages, PumpMotorWarnsOnlyWhenItStarted) {
    CKTR6HSubDlg page(&world.log);
    auto* box = page.findChild<QCheckBox*>("pumpMotor");
    auto* state = page.findChild<QLabel*>("pumpMotorState");
    // Unconnected clicks toggle the box but send nothing, so the box is unchecked by hand before
    // connecting.
    box->click();  // not connected
    EXPECT_TRUE(mill.Calls().empty());
    box->setChecked(false);
    page.SetConnected(true);
    // A refused start shows ON and logs the failure but gives no warning.
    mill.accept = false;
    box->click();
    EXPECT_EQ(state->text(), "ON");
    EXPECT_TRUE(NewestLog().endsWith("Failed Coolant Motor On"));
    EXPECT_TRUE(world.prompt.messages.isEmpty());
    mill.accept = true;
    box->click();
    EXPECT_EQ(state->text(), "OFF");
    EXPECT_TRUE(NewestLog().endsWith("Coolant Motor Off"));
    box->click();
    EXPECT_TRUE(NewestLog().endsWith("Coolant Motor On"));
    // Of the two starts, only the accepted one warned.
    EXPECT_EQ(world.prompt.messages.size(), 1);
    EXPECT_TRUE(world.prompt.messages.first().startsWith("Coolant Water will start to ciculate"));
    EXPECT_EQ(mill.Calls(), (std::vector<std::string>{"coolantMotorOn", "coolantMotorOff", "coolantMotorOn"}));
}

// ---------------------------------------------------------------- Output

TEST_F(Ktr6hPages, BlockTestCutsWithCoolantControlOffAndRestoresIt) {
    // The size comes from tecuma::CutData(157), so the expected line matches without a fixed byte
    // count.
    const std::string send = "sendJobData data " + std::to_string(tecuma::CutData(157).size()) + " output";
    const struct {
        const char* name;
        std::deque<bool> accepts;  // mode 6, transfer, mode 0
        std::vector<std::string> calls;
        const char* message;  // after the question, empty when none
    } cases[] = {
        {"all well", {true, true, true}, {"setSystemMode 6", send, "setSystemMode 0"}, ""},
        {"transfer refused", {true, false, true}, {"setSystemMode 6", send, "setSystemMode 0"}, "Failed to send data"},
        {"mode 6 refused", {false}, {"setSystemMode 6"}, "Failed to disable coolant control. Please try it again."},
        {"mode 0 refused",
         {true, true, false},
         {"setSystemMode 6", send, "setSystemMode 0"},
         "Coolant function is still disabled. \n\rPlease enable \"Coolant Sensor in sub dialog\" on after finishing "
         "the cut."},
    };
    for (const auto& c : cases) {
        CKTR6HOutputDlg page(&world.log);
        page.SetConnected(true);
        mill.Clear();
        // One-shot answers for each case, in call order. When mode 6 is refused, neither the
        // transfer nor mode 0 is sent, while a refused transfer still restores mode 0.
        mill.acceptOnce = c.accepts;
        world.prompt.messages.clear();
        world.prompt.answers = {Prompt::Answer::Yes};
        // Sleeping is measured on the fake clock, so the check costs no real time.
        const uint64_t slept = world.clock.SleptTotal();
        page.OnBnClickedSendTestData();
        EXPECT_EQ(mill.Calls(), c.calls) << c.name;
        ASSERT_GE(world.prompt.messages.size(), 1) << c.name;
        EXPECT_EQ(world.prompt.messages.first(),
                  "Prepare for the following tool.\r\n2.8mm Square End Mill in #1 stocker.");
        EXPECT_EQ(world.prompt.messages.size() > 1 ? world.prompt.messages.last() : QString(), c.message) << c.name;
        // In every case that went on past mode 6, at least 5000 ms was slept during the run.
        if (c.accepts.size() > 1) {
            EXPECT_GE(world.clock.SleptTotal() - slept, 5000u) << c.name;
        }
    }

    // No: nothing is switched.
    CKTR6HOutputDlg page(&world.log);
    page.SetConnected(true);
    mill.Clear();
    world.prompt.answers = {Prompt::Answer::No};
    page.OnBnClickedSendTestData();
    EXPECT_TRUE(mill.Calls().empty());
}

// ---------------------------------------------------------------- Sensor check box

// The sensor check from the Sub page's button, driven by the box's own 200 ms timer: the
// system mode 32 and back to 0, then one step a tick: the axes prepared, the pin to the
// tool position and back twice, the axes prepared, the coolant pump on and off twice with
// 5000 ms after each, the axes prepared again; mode 0 once more when the box is gone.
TEST_F(Ktr6hPages, SensorCheckFromItsButtonAsTheMachineMeetsIt) {
    CKTR6HSubDlg page(&world.log);
    page.SetConnected(true);
    tecumatest::Transcript transcript(*mill.machine, world.prompt);
    const std::vector<int> intervals =
        tecumatest::RunBoxOnItsTimer([&] { Click(page, "sensorCheck"); }, "start", 18);
    EXPECT_EQ(intervals, std::vector<int>{200});
    EXPECT_EQ(tecumatest::WithoutReads(transcript.Lines()),
              (std::vector<std::string>{"setSystemMode 32", "setSystemMode 0", "prepareAxes 0", "changeTool 0",
                                        "changeTool 5", "changeTool 0", "changeTool 5", "prepareAxes 0", "coolantMotorOn",
                                        "sleep 5000", "coolantMotorOff", "sleep 5000", "coolantMotorOn",
                                        "sleep 5000", "coolantMotorOff", "sleep 5000", "prepareAxes 0",
                                        "setSystemMode 0"}));
    EXPECT_TRUE(NewestLog().endsWith("Checked Sensor"));
}

TEST_F(Ktr6hPages, SensorCheckRunsItsStepsAndWaitsForEveryAwaitedSensor) {
    mill.Clear();
    {
        CKTR6HSensorCheckDlg box;
        // Start sends mode 32 and then mode 0, runs prepareAxes at once and leaves the 200 ms
        // timer running.
        box.OnBnClickedStart();
        EXPECT_TRUE(box.TimerRunning());
        EXPECT_EQ(mill.Calls(), (std::vector<std::string>{"setSystemMode 32", "setSystemMode 0", "prepareAxes 0"}));
        // A busy machine (status bit 0x800) holds the steps.
        mill.steady = {0x800, 0};
        box.Tick();
        EXPECT_EQ(box.Step(), 1);
        mill.steady = {2, 0};
        const uint64_t slept = world.clock.SleptTotal();
        for (int i = 0; i < 13; ++i) box.Tick();
        EXPECT_EQ(box.Step(), 14);
        // The four pump switches slept 5000 ms each: 4 × 5000 = 20000.
        EXPECT_EQ(world.clock.SleptTotal() - slept, 4 * 5000u);
        const std::vector<std::string> calls = mill.Calls();
        // Leaves out the start's mode 32 and mode 0.
        const std::vector<std::string> steps(calls.begin() + 2, calls.end());
        EXPECT_EQ(steps, (std::vector<std::string>{"prepareAxes 0", "changeTool 0", "changeTool 5", "changeTool 0",
                                                   "changeTool 5", "prepareAxes 0", "coolantMotorOn",
                                                   "coolantMotorOff", "coolantMotorOn", "coolantMotorOff",
                                                   "prepareAxes 0"}));
        // While all sensors read 0, the text lists the pending checks as NOT checked and leaves
        // out both leak sensors.
        const QString text = box.CheckText();
        EXPECT_TRUE(text.contains("Open and close the cover."));
        EXPECT_TRUE(text.contains("\r\nX Limit is NOT checked"));
        EXPECT_TRUE(text.endsWith("\r\nCoolant Tank Sensor is NOT checked\r\n"));
        EXPECT_FALSE(text.contains("Leak"));

        // Every awaited sensor switched on and off: each reported once, then the closing line.
        mill.sensors = 0x1FFF;
        box.Tick();
        EXPECT_FALSE(box.Done(0));
        EXPECT_EQ(box.Shown(8), "ON");  // cover open shows ON here
        mill.sensors = 0;
        box.Tick();
        for (int i = 0; i < CKTR6HSensorCheckDlg::kSensorCount; ++i) EXPECT_TRUE(box.Done(i)) << i;
        // The step work runs before this tick's counting, so the closing line comes a tick later.
        EXPECT_EQ(box.Step(), 14);
        box.Tick();
        EXPECT_EQ(box.Step(), 15);
        // Each sensor is reported once, even though its bit both rose and fell.
        EXPECT_EQ(box.CheckText().count("\r\nX Limit is checked"), 1);
        EXPECT_EQ(box.CheckText().count("All sensor checks have been completed"), 1);
        // The report order is set by the box, with air pressure before conduction.
        EXPECT_LT(box.CheckText().indexOf("Air Pressure sensor is checked"),
                  box.CheckText().indexOf("Conduction sensor is checked"));
        // Rejecting the box stops its timer. Leaving the block destroys it and sends mode 0 once
        // more, the only call after Clear.
        box.reject();
        EXPECT_FALSE(box.TimerRunning());
        mill.Clear();
    }
    EXPECT_EQ(mill.Calls(), std::vector<std::string>{"setSystemMode 0"});
}

TEST_F(Ktr6hPages, SensorCheckRepeatsAFailingStepAndIgnoresUnreadableSensors) {
    CKTR6HSensorCheckDlg box;
    mill.accept = false;
    box.OnBnClickedStart();
    // The refused mode change is reported when start runs.
    EXPECT_EQ(world.prompt.messages, QStringList{"Failed to set system mode"});
    for (int i = 0; i < 3; ++i) box.Tick();
    EXPECT_EQ(box.Step(), 0);
    // Four prepareAxes over start and three ticks: the refused step never advances and is sent
    // again.
    EXPECT_EQ(mill.Count("prepareAxes 0"), 4u);
    mill.sensorReads = {0x100, -1, 0x100};
    for (int i = 0; i < 3; ++i) box.Tick();
    EXPECT_FALSE(box.Done(0));  // on, unreadable, on: one change only
}

}  // namespace
