// The KTR-6 pages, panel and boxes against a fake mill, driven offscreen.
#include <QAbstractEventDispatcher>
#include <QCheckBox>
#include <QKeyEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "tecuma/app/ProgressBox.h"
#include "tecuma/pages/common/FileOps.h"
#include "tecuma/pages/ktr/KtrFamily.h"
#include "tecuma/pages/ktr6/KTR6Pages.h"
#include "tecuma/pages/ktr6h/KTR6HPages.h"
#include "tecuma/pages/ktr72c/KTR72CPages.h"
#include "tests/support/tecuma/PagesTestSupport.h"
#include "tests/support/tecuma/Transcript.h"
#include "tests/tecuma/pages/MillScript.h"

using namespace pagetest;
using tecuma::Prompt;

namespace {

// Fixture for every TEST_F below: each test gets its own PageWorld (log, prompt stub, clock,
// files) and MillScript, and the constructor passes FakeMill(mill) to setController before any
// page exists, so every page and box built in a test issues its machine calls against `mill`.
class Ktr6Pages : public ::testing::Test {
protected:
    Ktr6Pages() { setController(FakeMill(mill)); }

    // Marks a page as connected without any handshake with the mill; a page that skips this stays
    // unconnected, which PagesDoNothingWhileNotConnected depends on.
    template <class Page>
    void Connect(Page& page) {
        page.SetConnected(true);
    }
    // Returns the newest log entry, trimmed, or an empty string when the log has no entries.
    QString NewestLog() const {
        // SkipEmptyParts drops blank lines, so a trailing newline never makes an empty entry the
        // newest one.
        const QStringList lines = world.log.Text().split('\n', Qt::SkipEmptyParts);
        return lines.isEmpty() ? QString() : lines.first().trimmed();  // newest first
    }
    // Matches anywhere in the whole log, not just the newest entry, so earlier lines of a sequence
    // can be checked after later ones are written.
    bool Logged(const QString& text) const { return world.log.Text().contains(text); }
    // Keeps only the mill calls that start with `prefix`, in call order; for example "moveTo"
    // keeps "moveTo 0 0 0 0 0 0 100" and drops "cancelJob".
    std::vector<std::string> Calls(const std::string& prefix) const {
        std::vector<std::string> out;
        // rfind(prefix, 0) only tries a match at position 0, so it returns 0 exactly when the call
        // starts with the prefix.
        for (const auto& c : mill.Calls())
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        return out;
    }
    // Presses Cancel in the visible progress box.
    static void PressCancel() {
        // Checks every top-level widget for a visible dialog that is also a CProgressBox and
        // clicks the first push button found inside it. The aging tests call this from the mill's
        // onCall hook while the box is open, so the cancel lands in the middle of a running job.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QDialog*>(w); box && box->isVisible() && dynamic_cast<CProgressBox*>(w))
                if (auto* cancel = box->findChild<QPushButton*>()) cancel->click();
    }

    // Log, prompt recorder, fake clock and file area that the pages write to and the tests read
    // back.
    PageWorld world;
    // Scripted machine: the tests set its position, sensor word, states and refusals, and read
    // back the calls it received as strings.
    MillScript mill;
};

// ---------------------------------------------------------------- shared rows

TEST(KtrFamily, PositionTextCutsToTwoDecimals) {
    // Positions are whole thousandths and get cut to two decimals, not rounded: 12345 gives
    // "12.34", not "12.35". -5 keeps its sign and gives "-0.00".
    const struct {
        int32_t value;
        const char* text;
    } cases[] = {{12345, "12.34"}, {-5, "-0.00"}, {61500, "61.50"}, {-47500, "-47.50"}, {0, "0.00"}};
    for (const auto& c : cases) EXPECT_EQ(tecuma::PositionText(c.value), c.text) << c.value;
}

// Uses entries 8 and 9 of the panel's sensor table; the last argument is the machine's system
// mode.
TEST(KtrFamily, SensorTextFollowsBitAndAirFlowMode) {
    const auto& cover = tecuma::kKtr6PanelSensors[8];
    const auto& air = tecuma::kKtr6PanelSensors[9];
    // Bit 0x1 set on the cover entry reads "OPEN"; cleared reads "CLOSE", and mode 1 does not
    // change the cover's text.
    EXPECT_EQ(tecuma::SensorText(cover, 0x1, 0), "OPEN");
    EXPECT_EQ(tecuma::SensorText(cover, 0x0, 1), "CLOSE");
    EXPECT_EQ(tecuma::SensorText(air, 0x8, 0), "AIR");
    EXPECT_EQ(tecuma::SensorText(air, 0x0, 0), "NO AIR");
    // With mode 1 the air entry reads "SENS OFF" even though its bit 0x8 is set, so the mode wins
    // over the bit for this entry only.
    EXPECT_EQ(tecuma::SensorText(air, 0x8, 1), "SENS OFF");
}

TEST(KtrFamily, TooltipsNameTheChordOfTheirButton) {
    EXPECT_EQ(tecuma::KtrTooltip(1045), "A+L");  // "-A"
    EXPECT_EQ(tecuma::KtrTooltip(1038), "X+L");  // "+Y"
    EXPECT_EQ(tecuma::KtrTooltip(1047), "B+L");  // "+B"
    // An id with no chord gives an empty tooltip rather than a fallback text.
    EXPECT_EQ(tecuma::KtrTooltip(1049), "");
}

// ---------------------------------------------------------------- panel

TEST_F(Ktr6Pages, PanelJogMovesOneAxisClampedToTravel) {
    // Each row picks a speed radio, a jog button and a start position, and expects one moveTo
    // whose six axis values are the stepped position cut to the travel, followed by the speed.
    const struct {
        const char* radio;
        const char* button;
        AxisPosition from;
        const char* move;
    } cases[] = {
        {"radio1129", "jogXPlus", {100000, 100, -200, 300, 0, 0}, "moveTo 122000 100 -200 300 0 0 10000"},
        {"radio1125", "jogZMinus", {5, 6, -47495, 7, 0, 0}, "moveTo 5 6 -47500 7 0 0 100"},
        {"radio1125", "jogAPlus", {0, 0, 0, 1000, 0, 0}, "moveTo 0 0 0 1050 0 0 100"},
        {"radio1127", "jogYMinus", {0, 500, 0, 0, 0, 0}, "moveTo 0 0 0 0 0 0 1000"},
    };
    // A fresh panel for each row, so the radio chosen in one row does not carry into the next.
    for (const auto& c : cases) {
        CKTR6PanelDlg panel(&world.log);
        Connect(panel);
        panel.findChild<QRadioButton*>(c.radio)->setChecked(true);
        mill.position = c.from;
        // Drops calls made while the panel was set up, so only the jog's own moveTo is counted.
        mill.Clear();
        // The speed radios move only from the hold scan; a click is the step road.
        QPushButton* button = panel.findChild<QPushButton*>(c.button);
        // In hold mode the move comes from the timer scan seeing the button held down; the other
        // radios move on a click. Row 1: X 100000 plus the step would pass the travel and is cut
        // to 122000 at speed 10000.
        if (std::string(c.radio) == "radio1129") {
            button->setDown(true);
            panel.OnTimer();
        } else {
            button->click();
        }
        // Row 2: Z -47495 minus the step is cut to -47500; row 4: Y 500 minus the step is cut to
        // 0, speed 1000.
        EXPECT_EQ(Calls("moveTo"), std::vector<std::string>{c.move}) << c.button;
    }
}

// Runs every step mode against every jog button and checks each resulting moveTo.
TEST_F(Ktr6Pages, PanelJogStepOfEveryModeAndButton) {
    CKTR6PanelDlg panel(&world.log);
    Connect(panel);
    // Starts from X 60000, Y 30000, Z -20000, A 1000; the last two six-axis vectors are the lower
    // and upper travel the moves are cut to, the same X 122000 and Z -47500 limits as in the
    // clamping rows above.
    ExpectJogTable(panel, kKtrSteps, kKtrJogButtons, mill.position, {60000, 30000, -20000, 1000, 0, 0},
                   {0, 0, -47500, -180000, 0, 0}, {122000, 61500, 0, 180000, 0, 0}, *mill.machine);
}

// Covers the order in which a jog is refused, first with no speed radio chosen and then with one.
TEST_F(Ktr6Pages, PanelJogRefusalsNeitherMoveNorLog) {
    CKTR6PanelDlg panel(&world.log);
    Connect(panel);
    // The state and the position come before the radios: a busy machine refuses
    // silently, an unreadable position says so, with no radio chosen either way.
    mill.steady = {3, 0};
    // State 3 is refused without any prompt.
    panel.findChild<QPushButton*>("jogXPlus")->click();
    EXPECT_EQ(world.prompt.messages, QStringList{});
    mill.steady = {2, 0};
    mill.positionFails = true;
    panel.findChild<QPushButton*>("jogXPlus")->click();
    EXPECT_EQ(world.prompt.messages, QStringList{"Failed to get current pos"});
    mill.positionFails = false;
    world.prompt.messages.clear();
    panel.findChild<QPushButton*>("jogXPlus")->click();
    EXPECT_EQ(world.prompt.messages, QStringList{"Select Cursor Steps"});
    // With no radio chosen the panel still reports step mode, so the click went down the step path
    // and asked for a step size.
    EXPECT_TRUE(panel.StepMode());

    panel.findChild<QRadioButton*>("radio1125")->setChecked(true);
    mill.steady = {3, 0};  // busy
    panel.findChild<QPushButton*>("jogXPlus")->click();
    // State 0x802 is refused too, again without a move or a MoveTools log line.
    mill.steady = {0x802, 0};
    panel.findChild<QPushButton*>("jogXPlus")->click();
    mill.steady = {2, 0};
    mill.positionFails = true;
    panel.findChild<QPushButton*>("jogXPlus")->click();
    EXPECT_EQ(mill.Count("moveTo"), 0u);
    EXPECT_EQ(world.prompt.messages.last(), "Failed to get current pos");
    EXPECT_FALSE(Logged("MoveTools"));

    mill.positionFails = false;
    panel.findChild<QPushButton*>("jogXPlus")->click();
    // "MoveTools X+" is exactly twelve characters, so right(12) compares the entry's text without
    // its leading part.
    EXPECT_EQ(NewestLog().right(12), "MoveTools X+");
}

// Hold mode: the move starts on a tick while the button is held down, and the tick after its
// release cancels the job.
TEST_F(Ktr6Pages, PanelHeldButtonMovesAndReleaseCancels) {
    CKTR6PanelDlg panel(&world.log);
    // Shown so the panel can become the active window and its button can take focus below.
    panel.show();
    Connect(panel);
    panel.findChild<QRadioButton*>("radio1128")->setChecked(true);
    QPushButton* plus = panel.findChild<QPushButton*>("jogXPlus");
    // A first tick with nothing held, so the later tick is the one that sees the press.
    panel.OnTimer();
    plus->click();  // hold mode: a click alone does not move
    EXPECT_EQ(mill.Count("moveTo"), 0u);
    plus->setDown(true);
    panel.OnTimer();
    // X runs from 0 straight to the end of its travel, 122000, at speed 1000, rather than by one
    // step.
    EXPECT_EQ(Calls("moveTo"), std::vector<std::string>{"moveTo 122000 0 0 0 0 0 1000"});
    plus->setDown(false);
    // Makes the panel active and the button focused before the release tick, and asserts the focus
    // took, so a focus problem fails here and not as a missing cancelJob.
    QApplication::setActiveWindow(&panel);
    plus->setFocus();
    ASSERT_TRUE(plus->hasFocus());
    panel.OnTimer();
    EXPECT_EQ(mill.Count("cancelJob"), 1u);
}

// One tick fills the fields from the mill; later ticks check what each field shows when its
// reading fails, and what the panel does when the machine goes offline.
TEST_F(Ktr6Pages, PanelTimerShowsMachineAndFallsBackWhenOffline) {
    CKTR6PanelDlg panel(&world.log);
    Connect(panel);
    // 0x100 sets sensor 0 to "ON", 0x1 the cover to "OPEN", 0x8 the air sensor to "AIR"; sensor 1
    // has no bit set and shows "---".
    mill.sensors = 0x100 | 0x1 | 0x8;
    mill.position = {61500, -5, -47500, 90000, 0, 0};
    mill.record.stateFlags = 0x10000;
    mill.record.spindleSpeed = 15000;
    // The spindle current shows 100 times this value: 12 reads as "1200".
    mill.spindleInfo[3] = 12;
    panel.OnTimer();
    const auto text = [&](const char* name) { return panel.findChild<QLineEdit*>(name)->text(); };
    const auto sensor = [&](int i) { return panel.findChild<QLabel*>(QStringLiteral("sensor%1").arg(i))->text(); };
    EXPECT_EQ(text("posX"), "61.50");
    // -5 thousandths is shown as "-0.00", the same cut as PositionText.
    EXPECT_EQ(text("posY"), "-0.00");
    EXPECT_EQ(text("posA"), "90.00");
    EXPECT_EQ(text("firmware"), "2.05");
    EXPECT_EQ(text("spindleSpeed"), "15000");
    EXPECT_EQ(text("spindleCurrent"), "1200");
    EXPECT_EQ(sensor(0), "ON");
    EXPECT_EQ(sensor(1), "---");
    EXPECT_EQ(sensor(8), "OPEN");
    EXPECT_EQ(sensor(9), "AIR");
    // Mode 1 turns the air field to "SENS OFF"; with stateFlags cleared the speed field shows "0"
    // even though the record still holds 15000, and the current shows "---".
    mill.systemMode = 1;
    mill.record.stateFlags = 0;
    mill.positionFails = true;
    panel.OnTimer();
    EXPECT_EQ(sensor(9), "SENS OFF");
    EXPECT_EQ(text("spindleSpeed"), "0");
    EXPECT_EQ(text("spindleCurrent"), "---");
    EXPECT_EQ(text("posX"), "---");
    // A failed position read blanks the position fields but leaves the jog buttons usable.
    EXPECT_TRUE(panel.findChild<QPushButton*>("jogXPlus")->isEnabled());
    mill.sensors = -1;  // unreadable: no sensor is shown as on
    panel.OnTimer();
    for (int i = 0; i < tecuma::kKtr6PanelSensorCount; ++i) EXPECT_EQ(sensor(i), "---") << i;

    // State 5 makes the panel drop its connection on this tick; the tick after that clears the
    // fields and disables the controls.
    mill.steady = {5, 0};
    panel.OnTimer();
    EXPECT_FALSE(panel.Connected());
    panel.OnTimer();
    EXPECT_EQ(text("posZ"), "---");
    EXPECT_EQ(text("serial"), "");
    EXPECT_FALSE(panel.findChild<QPushButton*>("jogXPlus")->isEnabled());
    EXPECT_FALSE(panel.findChild<QCheckBox*>("spindle")->isEnabled());
}

// Each row gives a direction, the speed read from the mill, the expected calls and the expected
// log text. Steps are 1000 and stay between 6000 and 30000: 29500 plus a step is cut to 30000,
// 6500 minus a step to 6000. A down step from 0 cancels the job rather than setting a speed.
TEST_F(Ktr6Pages, PanelSpindleStepsStayBetween6000And30000) {
    ExpectSpindleSteps<CKTR6PanelDlg>(
        {
            {+1, 29500, {"setSpindleSpeed 30000"}, ""},
            {+1, 6000, {"setSpindleSpeed 7000"}, "RotateSpindle +"},
            {-1, 6500, {"setSpindleSpeed 6000"}, "RotateSpindle -"},
            {-1, 20000, {"setSpindleSpeed 19000"}, "RotateSpindle -"},
            {-1, 0, {"cancelJob"}, "Cancelled Job"},
            {+1, -1, {}, ""},  // an unreadable speed is no base for a step
            {-1, -1, {}, ""},
        },
        mill.spindleSpeed, *mill.machine);
}

// The switch reads the sensor word before it starts the spindle; cover bit 0x1 set refuses with a
// prompt and leaves the box unchecked.
TEST_F(Ktr6Pages, PanelSpindleSwitchRefusesOpenCoverAndStopStopsAll) {
    CKTR6PanelDlg panel(&world.log);
    Connect(panel);
    auto* spindle = panel.findChild<QCheckBox*>("spindle");
    auto* state = panel.findChild<QLabel*>("spindleState");
    // Cover open: no speed is sent and the switch stays off.
    mill.sensors = 0x1;
    spindle->click();
    EXPECT_FALSE(spindle->isChecked());
    EXPECT_EQ(world.prompt.messages.last(), "Cover is open. Close the cover and try it again.");
    EXPECT_EQ(mill.Count("setSpindleSpeed"), 0u);
    mill.sensors = 0;
    spindle->click();
    EXPECT_EQ(state->text(), "ON");
    EXPECT_EQ(mill.Last(), "setSpindleSpeed 6000");
    // Stop sends cancelJob and then sets the speed to 0, in that order, and turns the switch off.
    panel.findChild<QPushButton*>("stop")->click();
    EXPECT_EQ(mill.Calls(), (std::vector<std::string>{"setSpindleSpeed 6000", "cancelJob", "setSpindleSpeed 0"}));
    EXPECT_FALSE(spindle->isChecked());
    EXPECT_EQ(state->text(), "OFF");
    // "Stopped Moving" is fourteen characters long, matching right(14).
    EXPECT_EQ(NewestLog().right(14), "Stopped Moving");
}

// Key presses go to the panel as events; the chord A+L clicks the A- button, which with radio1126
// moves A by one 100 step from 1000 to 900.
TEST_F(Ktr6Pages, KeyChordsClickTheirJogButtonInStepMode) {
    CKTR6PanelDlg panel(&world.log);
    Connect(panel);
    panel.show();
    QApplication::setActiveWindow(&panel);
    panel.findChild<QRadioButton*>("radio1126")->setChecked(true);
    mill.position = {1000, 1000, -1000, 1000, 0, 0};
    // Sends the key event straight to the panel with no modifiers, as a keyboard would deliver it
    // to the focused window.
    const auto key = [&](QEvent::Type type, int k) {
        QKeyEvent event(type, k, Qt::NoModifier);
        QCoreApplication::sendEvent(&panel, &event);
    };
    key(QEvent::KeyPress, Qt::Key_A);
    key(QEvent::KeyPress, Qt::Key_L);
    // The chord is acted on at the tick, not at the key press.
    panel.OnTimer();
    EXPECT_EQ(Calls("moveTo"), std::vector<std::string>{"moveTo 1000 1000 -1000 900 0 0 100"});
    EXPECT_TRUE(NewestLog().endsWith("MoveTools A-"));
    // Releasing one key of the chord ends it, so the next tick adds no second move.
    key(QEvent::KeyRelease, Qt::Key_L);
    panel.OnTimer();
    EXPECT_EQ(mill.Count("moveTo"), 1u);
    // Releases A too, so no key stays down when the panel is destroyed.
    key(QEvent::KeyRelease, Qt::Key_A);
}

// With radio1126 each chord gives one 100 step on its own axis; X+L and X+J drive Y, and A+L
// lowers A while A+J raises it.
TEST_F(Ktr6Pages, EveryChordClicksItsOwnButtonAndOnlyInStepMode) {
    CKTR6PanelDlg panel(&world.log);
    Connect(panel);
    panel.findChild<QRadioButton*>("radio1126")->setChecked(true);
    // Makes the panel active with the stop button focused, the state the chords need.
    Activate(panel, panel.findChild<QPushButton*>("stop"));
    const std::vector<ChordCase> cases = {
        {Qt::Key_X, Qt::Key_I, "moveTo 1100 1000 -1000 1000 0 0 100", "MoveTools X+"},
        {Qt::Key_X, Qt::Key_K, "moveTo 900 1000 -1000 1000 0 0 100", "MoveTools X-"},
        {Qt::Key_X, Qt::Key_L, "moveTo 1000 1100 -1000 1000 0 0 100", "MoveTools Y+"},
        {Qt::Key_X, Qt::Key_J, "moveTo 1000 900 -1000 1000 0 0 100", "MoveTools Y-"},
        {Qt::Key_Z, Qt::Key_I, "moveTo 1000 1000 -900 1000 0 0 100", "MoveTools Z+"},
        {Qt::Key_Z, Qt::Key_K, "moveTo 1000 1000 -1100 1000 0 0 100", "MoveTools Z-"},
        {Qt::Key_A, Qt::Key_L, "moveTo 1000 1000 -1000 900 0 0 100", "MoveTools A-"},
        {Qt::Key_A, Qt::Key_J, "moveTo 1000 1000 -1000 1100 0 0 100", "MoveTools A+"},
    };
    // The lambda puts every axis back to 1000 (Z -1000) before each chord, so each expected move
    // starts from the same place.
    ExpectChordsClick(
        panel, cases, [&] { mill.position = {1000, 1000, -1000, 1000, 0, 0}; }, *mill.machine, world.log);
    // Hold mode: a chord is a click, and clicks do not move there.
    panel.findChild<QRadioButton*>("radio1128")->setChecked(true);
    // A tick after the radio change, so the hold scan sees hold mode before the chord arrives.
    Tick(panel);
    mill.Clear();
    HoldChordForATick(panel, Qt::Key_X, Qt::Key_I);
    EXPECT_EQ(mill.Count("moveTo"), 0u);
}

// Keys count only while the user works this window: never typed into a field, never after
// the window or the program lost the keyboard or a modal box took it.
TEST_F(Ktr6Pages, ChordsJogOnlyWhileTheKeyboardIsThePanels) {
    // Each step names a key press or release, a tick, or a change of focus, window or modal box;
    // `moves` is the number of moveTo calls expected after all the steps.
    const struct {
        const char* what;
        std::vector<const char*> steps;  // +K/-K press/release K; focus, window and box changes
        size_t moves;
    } cases[] = {
        {"held on a button", {"button", "+X", "+I", "tick", "tick"}, 2},
        {"held in a line edit", {"edit", "+X", "+I", "tick", "tick"}, 0},
        {"held, then into a line edit", {"button", "+X", "+I", "edit", "tick"}, 0},
        {"held, then into a line edit and back", {"button", "+X", "+I", "edit", "button", "tick"}, 0},
        {"held, then the window deactivated", {"button", "+X", "+I", "away", "tick", "tick"}, 0},
        {"held, away, released elsewhere, back", {"button", "+X", "+I", "away", "back", "tick", "tick"}, 0},
        {"held, then a modal box opens", {"button", "+X", "+I", "box", "tick", "unbox", "tick"}, 0},
        {"held, then a long job disables the window", {"button", "+X", "+I", "busy", "tick", "idle", "tick"}, 0},
        {"pressed again after reactivation", {"button", "+X", "+I", "away", "back", "+X", "+I", "tick"}, 1},
        {"pressed again after the box", {"button", "+X", "+I", "box", "unbox", "+I", "+X", "tick"}, 1},
        {"one key pressed again is no chord", {"button", "+X", "+I", "away", "back", "+I", "tick"}, 0},
        {"let go of one key", {"button", "+X", "+I", "tick", "-I", "tick"}, 1},
    };
    // A chord held across two ticks moves twice, so a held chord moves on every tick; any focus
    // loss in between means the same keys, still held, do not move again until both are pressed
    // anew.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Stands for the main dialog: the panel beside a text field, so focus can move off the
        // panel without leaving its window.
        QWidget window;  // the panel beside a page with a text field, as in the main dialog
        // The layout reparents the panel and the edit is created with the window as parent, so
        // both are deleted with the window at the end of each case.
        auto* panel = new CKTR6PanelDlg(&world.log);
        auto* edit = new QLineEdit(&window);
        auto* layout = new QHBoxLayout(&window);
        layout->addWidget(panel);
        layout->addWidget(edit);
        Connect(*panel);
        panel->findChild<QRadioButton*>("radio1126")->setChecked(true);
        QPushButton* button = panel->findChild<QPushButton*>("stop");
        Activate(*panel, button);
        // A modal child of the same window; showing it takes the keyboard from the panel.
        QDialog box(&window);
        box.setModal(true);
        mill.Clear();
        // Each const char* step is copied into a std::string so it can be compared with ==.
        for (const std::string step : c.steps) {
            // "+X" becomes a press of Qt::Key_X because Qt's letter key codes equal the upper-case
            // character codes.
            if (step == "tick") Tick(*panel);
            else if (step == "button") button->setFocus();
            else if (step == "edit") edit->setFocus();
            else if (step == "away") QApplication::setActiveWindow(nullptr);
            else if (step == "back") QApplication::setActiveWindow(&window);
            else if (step == "box") box.show();
            else if (step == "busy") window.setEnabled(false);
            else if (step == "idle") {
                window.setEnabled(true);
                button->setFocus();
            }
            else if (step == "unbox") {
                box.hide();
                QApplication::setActiveWindow(&window);
                button->setFocus();
            } else Key(step[0] == '+' ? QEvent::KeyPress : QEvent::KeyRelease, step[1]);
        }
        EXPECT_EQ(mill.Count("moveTo"), c.moves);
        // Releases both keys after every case so no key stays held into the next case.
        Key(QEvent::KeyRelease, Qt::Key_X);
        Key(QEvent::KeyRelease, Qt::Key_I);
    }
}

// ---------------------------------------------------------------- info

TEST_F(Ktr6Pages, SerialMustHaveSevenLetters) {
    // The serial is written only when it is exactly seven characters: 6, 8 and 0 characters are
    // each refused with the same prompt and no call.
    CKTR6InfoDlg page(&world.log);
    Connect(page);
    auto* serial = page.findChild<QLineEdit*>("serial");
    // Empty text is refused like any other wrong length.
    for (const char* refused : {"ABC123", "ABC12345", ""}) {
        serial->setText(refused);
        page.OnBnClickedWriteSerial();
    }
    EXPECT_TRUE(mill.Calls().empty());
    EXPECT_EQ(world.prompt.messages.count("Serial Number should be 7 letters"), 3);
    serial->setText("ABC1234");
    page.OnBnClickedWriteSerial();
    // A refused write still sends the call; the panel tells the two results apart only in the log.
    mill.accept = false;
    page.OnBnClickedWriteSerial();
    EXPECT_EQ(mill.Calls(), (std::vector<std::string>{"setSerialNumber ABC1234", "setSerialNumber ABC1234"}));
    EXPECT_TRUE(Logged("Write the serial"));
    EXPECT_TRUE(NewestLog().endsWith("Failed to write the serial"));
}

// None of these pages has had Connect called, so each handler must return before any machine call,
// prompt or wait.
TEST_F(Ktr6Pages, PagesDoNothingWhileNotConnected) {
    CKTR6InfoDlg info(&world.log);
    CKTR6SpAtcDlg spAtc(&world.log);
    CKTR6SubDlg sub(&world.log);
    CKTR6PanelDlg panel(&world.log);
    info.findChild<QLineEdit*>("serial")->setText("ABC1234");
    info.OnBnClickedWriteSerial();
    spAtc.OnBnClickedReleaseTool();
    spAtc.OnBnClickedClearChuckCount();
    sub.OnBnClickedLedBeep();
    panel.findChild<QRadioButton*>("radio1125")->setChecked(true);
    // Jogs button 0 directly, bypassing the click, with a speed radio already chosen.
    panel.OnBnClickedJog(0);
    EXPECT_TRUE(mill.Calls().empty());
    EXPECT_TRUE(world.prompt.messages.isEmpty());
    // The fake clock records no sleep, so no handler waited before giving up.
    EXPECT_EQ(world.clock.SleptTotal(), 0u);
}

// ---------------------------------------------------------------- axis

TEST_F(Ktr6Pages, CurrentListFollowsAxis) {
    // The current list depends on the axis: A offers 60% to 100%, Y 70% to 100%.
    CKTR6AxisDlg page(&world.log);
    auto* axis = page.findChild<QComboBox*>("axis");
    auto* current = page.findChild<QComboBox*>("current");
    // With no axis chosen, filling the list only prompts.
    page.OnDropdownCurrent();
    EXPECT_EQ(world.prompt.messages, QStringList{"Select Axis from the list."});
    const auto items = [&] {
        QStringList out;
        for (int i = 0; i < current->count(); ++i) out << current->itemText(i);
        return out;
    };
    axis->setCurrentText("A");
    page.OnDropdownCurrent();
    EXPECT_EQ(items(), (QStringList{"60%", "70%", "80%", "90%", "100%"}));
    axis->setCurrentText("Y");
    page.OnDropdownCurrent();
    EXPECT_EQ(items(), (QStringList{"70%", "80%", "90%", "100%"}));
    // Changing the axis empties the current list, so a percentage from one axis cannot be used
    // with another.
    page.OnDropdownAxis();
    EXPECT_EQ(current->count(), 0);
}

// The lists are filled when the user opens them, not only when a test calls the handler.
template <class Page>
void ExpectCurrentListFillsWhenOpened(CLogDlg* log) {
    // Builds the page unconnected: filling the lists needs no machine.
    Page page(log);
    // `template` is required because findChild is a member template called on a dependent type.
    auto* axis = page.template findChild<QComboBox*>("axis");
    auto* current = page.template findChild<QComboBox*>("current");
    ASSERT_TRUE(axis && current);
    axis->setCurrentText("X");
    // Opening the popup fills the list, and opening the axis popup empties it again.
    current->showPopup();
    current->hidePopup();
    EXPECT_GT(current->count(), 0) << page.objectName().toStdString();
    axis->showPopup();
    axis->hidePopup();
    EXPECT_EQ(current->count(), 0) << page.objectName().toStdString();
}

// The KTR-6H and KTR-72C axis pages must fill their lists on opening too.
TEST_F(Ktr6Pages, EveryKtrAxisPageFillsItsCurrentListWhenItOpens) {
    ExpectCurrentListFillsWhenOpened<CKTR6AxisDlg>(&world.log);
    ExpectCurrentListFillsWhenOpened<CKTR6HAxisDlg>(&world.log);
    ExpectCurrentListFillsWhenOpened<CKTR72CAxisDlg>(&world.log);
}

// Each row gives an axis, a current and the axis's own calls, placed between the shared approach
// and the closing initializeAxes -1.
TEST_F(Ktr6Pages, LoadCheckRunsApproachThenTheAxisSequence) {
    const struct {
        const char* axis;
        const char* current;
        std::vector<std::string> sequence;
    } cases[] = {
        {"Z",
         "80%",
         {"moveTo 61000 61500 0 0 0 0 1000", "startLoadCheckZ -47500 1000 80", "startLoadCheckZ 0 1000 80"}},
        {"X", "100%", {"startLoadCheckX 0 1000 100", "startLoadCheckX 122000 1000 100"}},
        {"A", "60%", {"startLoadCheckA 360000 1000 60", "startLoadCheckA 0 1000 60"}},
    };
    // A fresh page per row, so the previous row's selection does not carry over.
    for (const auto& c : cases) {
        CKTR6AxisDlg page(&world.log);
        Connect(page);
        page.findChild<QComboBox*>("axis")->setCurrentText(c.axis);
        page.OnDropdownCurrent();
        page.findChild<QComboBox*>("current")->setCurrentText(c.current);
        // The approach starts from this position: Z to 0 first with X, Y and A kept, then Y to
        // 61500, then X to 122000 with A to 0.
        mill.position = {1000, 2000, -3000, 4000, 0, 0};
        // Clear after the dropdown so only the load check's own calls are compared.
        mill.Clear();
        world.prompt.messages.clear();
        page.OnBnClickedStartLoadCheck();
        std::vector<std::string> expected{"moveTo 1000 2000 0 4000 0 0 1000", "moveTo 1000 61500 0 4000 0 0 1000",
                                          "moveTo 122000 61500 0 0 0 0 1000"};
        expected.insert(expected.end(), c.sequence.begin(), c.sequence.end());
        // The axes are initialised after the axis sequence; the sequence ends with the two checks
        // toward both ends of the axis's travel.
        expected.push_back("initializeAxes -1");
        EXPECT_EQ(mill.Calls(), expected) << c.axis;
        EXPECT_EQ(world.prompt.messages.last(), "Success to load.");
        EXPECT_TRUE(Logged(QStringLiteral("LoadChecked %1").arg(c.axis)));
    }
}

// The load check of each axis as the machine meets it, through the page's own button:
// the question, the approach (Z to 0, Y to 61500, X to 122000 with A to 0), the axis's
// checks toward both ends of its travel, each followed by its wait, and the closing
// waits around the axes' initialisation.
TEST_F(Ktr6Pages, LoadCheckOfEveryAxisAsTheMachineMeetsIt) {
    // Calls and prompts in the order the transcript records them: the question box, the status
    // read, the position read, then each approach move followed by its wait.
    const std::vector<std::string> start = {
        "box Remove the following parts.\n1) tool installed in spindle\n2) Cramp installed in Mouting part\n"
        "3) Tools set on Stocker\n*If those parts are not removed, spindle may hit the parts*",
        "status",
        "getCurrentPosition out",
        "moveTo 1000 2000 0 4000 0 0 1000", "wait",
        "moveTo 1000 61500 0 4000 0 0 1000", "wait",
        "moveTo 122000 61500 0 0 0 0 1000", "wait"};
    // What follows the axis's own checks when they pass: a wait, the success box, and the axes'
    // initialisation between waits.
    const std::vector<std::string> passed = {"wait", "box Success to load. (info)", "wait", "initializeAxes -1", "wait"};
    const struct {
        const char* axis;
        const char* current;
        std::vector<std::string> sequence;
    } rows[] = {
        {"X", "70%", {"startLoadCheckX 0 1000 70", "wait", "startLoadCheckX 122000 1000 70", "wait"}},
        {"Y", "90%", {"startLoadCheckY 0 1000 90", "wait", "startLoadCheckY 61500 1000 90", "wait"}},
        {"Z", "80%", {"moveTo 61000 61500 0 0 0 0 1000", "wait", "startLoadCheckZ -47500 1000 80", "wait",
                      "startLoadCheckZ 0 1000 80", "wait"}},
        {"A", "60%", {"startLoadCheckA 360000 1000 60", "wait", "startLoadCheckA 0 1000 60", "wait"}},
    };
    // One page for every row; each row records with its own Transcript, which covers only the
    // click made while it exists.
    CKTR6AxisDlg page(&world.log);
    Connect(page);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.axis);
        page.findChild<QComboBox*>("axis")->setCurrentText(row.axis);
        page.OnDropdownCurrent();
        page.findChild<QComboBox*>("current")->setCurrentText(row.current);
        mill.position = {1000, 2000, -3000, 4000, 0, 0};
        // Recording starts after the dropdown and current selection, so those calls do not appear
        // in the lines.
        tecumatest::Transcript transcript(*mill.machine, world.prompt);
        Click(page, "startLoadCheck");
        std::vector<std::string> want = start;
        want.insert(want.end(), row.sequence.begin(), row.sequence.end());
        want.insert(want.end(), passed.begin(), passed.end());
        EXPECT_EQ(transcript.Lines(), want);
        EXPECT_TRUE(Logged(QStringLiteral("LoadChecked %1").arg(row.axis)));
    }
}

// Refusals that must come before any machine call, then a refusal from the machine partway
// through.
TEST_F(Ktr6Pages, LoadCheckFailuresAndRefusals) {
    CKTR6AxisDlg page(&world.log);
    Connect(page);
    // Neither axis nor current chosen: a prompt, no calls.
    page.OnBnClickedStartLoadCheck();
    EXPECT_EQ(world.prompt.messages.last(), "Select current and axis from the lists.");
    page.findChild<QComboBox*>("axis")->setCurrentText("X");
    page.OnDropdownCurrent();
    page.findChild<QComboBox*>("current")->setCurrentText("90%");

    // No to the question stops before any call.
    world.prompt.answers = {Prompt::Answer::No};
    page.OnBnClickedStartLoadCheck();
    // State 4 also stops before any call, and without a prompt.
    mill.steady = {4, 0};  // in error: silent
    page.OnBnClickedStartLoadCheck();
    EXPECT_TRUE(mill.Calls().empty());

    mill.steady = {2, 0};
    // The three approach moves and the first load check are accepted; the fifth call, the second
    // load check toward X 122000, is refused, and it is the last call made.
    mill.acceptOnce = {true, true, true, true, false};  // the second load check refused
    page.OnBnClickedStartLoadCheck();
    EXPECT_EQ(mill.Last(), "startLoadCheckX 122000 1000 90");
    EXPECT_EQ(world.prompt.messages.last(), "Failed to load.\r\nPush the operation button to restore.");

    // Without the real position the approach would drive X, Y and A to zero.
    mill.Clear();
    // With the position unreadable the check stops before the first move and reports the same
    // failure as a refused move.
    mill.positionFails = true;
    page.OnBnClickedStartLoadCheck();
    EXPECT_TRUE(mill.Calls().empty());
    EXPECT_EQ(world.prompt.messages.last(), "Failed to load.\r\nPush the operation button to restore.");
}

// Aging with the spindle: the hook cancels on the second move to P2, after which the page still
// stops the job and the spindle and parks.
TEST_F(Ktr6Pages, AgingCancelledOnTheWayToP2StillStopsAndParks) {
    CKTR6AxisDlg page(&world.log);
    Connect(page);
    page.findChild<QCheckBox*>("withSpindle")->setChecked(true);
    mill.position = {10, 20, -30, 40, 0, 0};
    // p2Moves counts moves to P2 only, moves counts all moves; both are captured by reference in
    // the hook below.
    int p2Moves = 0, moves = 0;
    // Runs on each call the mill receives, before the page gets the answer, so the status and the
    // Cancel press take effect during the running move.
    mill.machine->onCall = [&](const tecumatest::Call& call) {
        if (call == "moveTo 0 0 -47500 360000 0 0 3000" && ++p2Moves == 2) {
            mill.statuses = {{3, 0}};
            PressCancel();
        }
        if (call.name == "moveTo" && ++moves > 100) mill.accept = false;  // never P2: end, do not run on
    };
    page.OnBnClickedStartAging();
    // Approach, spindle to 30000, P1, P2, P1, P2; then two cancelJob calls, the spindle stopped,
    // and the park from the start position with A at 25000 instead of 0.
    const std::vector<std::string> expected{
        "moveTo 10 20 0 40 0 0 3000", "moveTo 10 61500 0 40 0 0 3000", "moveTo 122000 61500 0 0 0 0 3000",
        "setSpindleSpeed 30000",  "moveTo 122000 61500 0 0 0 0 3000", "moveTo 0 0 -47500 360000 0 0 3000",
        "moveTo 122000 61500 0 0 0 0 3000", "moveTo 0 0 -47500 360000 0 0 3000",
        "cancelJob",  // Cancel in the box
        "cancelJob",              "setSpindleSpeed 0",         "moveTo 10 20 0 40 0 0 3000",
        "moveTo 10 61500 0 40 0 0 3000", "moveTo 122000 61500 0 25000 0 0 3000"};
    EXPECT_EQ(mill.Calls(), expected);
    // The log text is matched as the page writes it.
    EXPECT_TRUE(Logged("Aiging"));
}

// The axis aging from the Axis page's button, as the machine meets it: the question, the
// approach at 3000 (Z to 0; Y to 61500; X to 122000 with A to 0), the spindle at 30000
// when asked for, P1 (122000, 61500, 0, 0) and P2 (0, 0, -47500, 360000) in turn until
// Cancel on the second move to P2; then the stop, and the park with A at 25000.
TEST_F(Ktr6Pages, AgingAsTheMachineMeetsIt) {
    // P1 and P2 are the two ends the aging moves between at speed 3000.
    const std::string p1 = "moveTo 122000 61500 0 0 0 0 3000", p2 = "moveTo 0 0 -47500 360000 0 0 3000";
    // The approach's third move is P1 itself, so P1 appears once in the approach and again as the
    // first aging move.
    const std::vector<std::string> approach = {"getCurrentPosition out", "moveTo 10 20 0 40 0 0 3000", "wait",
                                               "moveTo 10 61500 0 40 0 0 3000", "wait", p1, "wait"};
    // The park reads the position again and repeats the approach, but ends with A at 25000.
    const std::vector<std::string> park = {"getCurrentPosition out", "moveTo 10 20 0 40 0 0 3000", "wait",
                                           "moveTo 10 61500 0 40 0 0 3000", "wait",
                                           "moveTo 122000 61500 0 25000 0 0 3000", "wait"};
    CKTR6AxisDlg page(&world.log);
    Connect(page);
    // The same page runs both ways; only the spindle checkbox changes, and the 30000 speed call
    // appears only when it is checked.
    for (const bool spindle : {true, false}) {
        SCOPED_TRACE(spindle ? "with the spindle" : "without the spindle");
        page.findChild<QCheckBox*>("withSpindle")->setChecked(spindle);
        mill.position = {10, 20, -30, 40, 0, 0};
        // Cancel on the seventh move (the approach's three, P1, P2, P1, P2), counted rather
        // than matched, so a wrong target fails the case instead of running on.
        int moves = 0;
        // Cancel is pressed on the seventh move; state 3 from then on makes the page see the move
        // as not finished.
        mill.machine->onCall = [&](const tecumatest::Call& call) {
            if (call.name == "moveTo" && ++moves == 7) {
                mill.statuses = {{3, 0}};
                PressCancel();
            }
        };
        // Yes to the opening question, so the aging goes ahead.
        world.prompt.answers = {Prompt::Answer::Yes};
        std::vector<std::string> want = {
            "box Remve the following parts.\n1) tool installed in spindle\n2) Cramp installed in Mouting part\n"
            "3) Tools set on Stocker\n*If those parts are not removed, spindle may hit the parts*",
            "status"};
        want.insert(want.end(), approach.begin(), approach.end());
        if (spindle) want.push_back("setSpindleSpeed 30000");
        // After the cancel: cancelJob, the info box, another cancelJob and the spindle set to 0,
        // each followed by a wait, and then the park.
        want.insert(want.end(), {p1, "wait", p2, "wait", p1, "wait", p2, "wait", "cancelJob",
                                 "box Cancelled the job (info)", "wait", "cancelJob", "wait", "setSpindleSpeed 0",
                                 "wait"});
        want.insert(want.end(), park.begin(), park.end());
        {
            // Recording ends with this block, before the hook is removed.
            tecumatest::Transcript transcript(*mill.machine, world.prompt);
            Click(page, "startAging");
            EXPECT_EQ(transcript.Lines(), want);
        }
        // The hook captures `moves`, which ends with this iteration, so it is removed before the
        // variable goes out of scope.
        mill.machine->onCall = nullptr;
    }
}

// A failed position read ends the aging before any move or log line.
TEST_F(Ktr6Pages, AgingNeedsTheRealPosition) {
    CKTR6AxisDlg page(&world.log);
    Connect(page);
    mill.positionFails = true;
    page.OnBnClickedStartAging();
    EXPECT_TRUE(mill.Calls().empty());
    EXPECT_FALSE(Logged("Aiging"));
}

// The sensor check starts only in state 2; in state 4 the page logs nothing.
TEST_F(Ktr6Pages, SubPageRunsTheSensorCheckWhenReadyForAJob) {
    CKTR6SubDlg page(&world.log);
    Connect(page);
    mill.steady = {4, 0};
    page.OnBnClickedSensorCheck();
    EXPECT_FALSE(Logged("Sensor Check Starts"));
    mill.steady = {2, 0};
    // A zero-delay timer fires only from an event loop; here that is the check box's modal loop,
    // so it closes the box as soon as it opens.
    QTimer::singleShot(0, [] {
        if (QWidget* box = QApplication::activeModalWidget()) static_cast<QDialog*>(box)->reject();
    });
    // Returns once the box is rejected; the page still logs "Checked Sensor" after a rejected box.
    page.OnBnClickedSensorCheck();
    EXPECT_TRUE(Logged("Sensor Check Starts"));
    EXPECT_TRUE(NewestLog().endsWith("Checked Sensor"));
}

// The three approach moves and P1 are accepted, the first move to P2 is refused; the page ends the
// aging and parks.
TEST_F(Ktr6Pages, AgingEndsWhenTheMachineRefusesAMove) {
    CKTR6AxisDlg page(&world.log);
    Connect(page);
    mill.acceptOnce = {true, true, true, true, false};  // P2 refused
    page.OnBnClickedStartAging();
    // Exactly one move toward P2, so a refusal ends the loop instead of retrying.
    EXPECT_EQ(mill.Count("moveTo 0 0 -47500"), 1u);
    // The park still runs after the refusal, ending at A 25000.
    EXPECT_EQ(mill.Last(), "moveTo 122000 61500 0 25000 0 0 3000");
}

// The first press is answered No, the second Yes, so exactly one setLimitOffset is sent, with zero
// for all six axes.
TEST_F(Ktr6Pages, LimitOffsetClearsAllSixAxes) {
    CKTR6AxisDlg page(&world.log);
    Connect(page);
    world.prompt.answers = {Prompt::Answer::No, Prompt::Answer::Yes};
    page.OnBnClickedClearLimitOffset();
    page.OnBnClickedClearLimitOffset();
    EXPECT_EQ(mill.Calls(), std::vector<std::string>{"setLimitOffset 0 0 0 0 0 0"});
    EXPECT_TRUE(NewestLog().endsWith("Cleared limit offset"));
}

// ---------------------------------------------------------------- SP/ATC

TEST_F(Ktr6Pages, AtcRowsCheckReadinessAndSensorsFirst) {
    // Each row gives a button, the state, the sensor word, the expected prompt (empty for none),
    // the expected calls and the ending of the log.
    const struct {
        const char* button;
        DeviceStatus status;
        int sensors;
        const char* box;  // empty: none
        std::vector<std::string> calls;
        const char* log;
    } cases[] = {
        {"down", {2, 0}, 0, "Leaf Spring is already lower position", {}, ""},
        {"down", {2, 0}, 0x8000, "", {"setValue3FFF 700", "moveLeafSpring 1"}, "Leaf Spring moves to lower position"},
        {"down", {0, 0}, 0x8000, "Failed to move Leaf Spring.", {}, ""},
        {"up", {10, 0}, 0x4000, "Motor/leaf Spring position is already upper position", {}, ""},
        {"close", {2, 0}, 0, "", {"moveAtcMotor 1"}, "Atc Motor/Spring Leaf is Upper position"},
        // Without the end switches the motor is not driven.
        {"close", {2, 0}, -1, "The sensors cannot be read. The machine does not move.", {}, ""},
        {"down", {2, 0}, -1, "The sensors cannot be read. The machine does not move.", {}, ""},
        {"open", {2, 0}, 0x8000, "Motor position is already lower position", {}, ""},
        {"open", {2, 0}, 0x4000, "", {"moveAtcMotor 0"}, "Atc Motor moves to lower position"},
        {"open", {3, 0}, 0, "Failed to move Atc Motor.", {}, ""},
        {"releaseTool", {2, 0}, 0, "", {"changeTool 0"}, "release the tool"},
        {"releaseTool", {8, 0}, 0, "Failed to release tool", {}, ""},
        {"getTool", {2, 0}, 0, "Select Tool number from the list.", {}, ""},
    };
    // Each row uses its own CLogDlg, so the log check sees only that row's entries.
    for (const auto& c : cases) {
        CLogDlg log;
        CKTR6SpAtcDlg page(&log);
        Connect(page);
        mill.steady = c.status;
        mill.sensors = c.sensors;
        mill.Clear();
        world.prompt.messages.clear();
        page.findChild<QPushButton*>(c.button)->click();
        // `*c.box` is false for an empty text, in which case no prompt at all is expected.
        EXPECT_EQ(world.prompt.messages, *c.box ? QStringList{c.box} : QStringList{}) << c.button;
        EXPECT_EQ(mill.Calls(), c.calls) << c.button;
        // Rows with an empty log text check only the prompt and calls.
        EXPECT_TRUE(log.Text().trimmed().endsWith(c.log)) << c.button;
    }
}

// Tool 3 from the list gives changeTool 3.
TEST_F(Ktr6Pages, GetToolTakesTheChosenNumberAndLeafSpringFailureIsTheValueWrite) {
    CKTR6SpAtcDlg page(&world.log);
    Connect(page);
    page.findChild<QComboBox*>("tool")->setCurrentText("3");
    page.OnBnClickedGetTool();
    EXPECT_EQ(mill.Calls(), std::vector<std::string>{"changeTool 3"});
    EXPECT_TRUE(NewestLog().endsWith("get the tool"));
    mill.Clear();
    mill.sensors = 0x4000;
    // The first call, the value write, is refused, so moveLeafSpring is never sent and the failure
    // is logged.
    mill.acceptOnce = {false};
    page.OnBnClickedDown();
    EXPECT_EQ(mill.Calls(), std::vector<std::string>{"setValue3FFF 700"});
    EXPECT_TRUE(NewestLog().endsWith("Failed to move Leaf Spring"));
}

// Answers in order: No and Yes for the chuck count, No and Yes for the motor time, so each counter
// gets exactly one call.
TEST_F(Ktr6Pages, CountersClearOnlyAfterYes) {
    CKTR6SpAtcDlg page(&world.log);
    Connect(page);
    world.prompt.answers = {Prompt::Answer::No, Prompt::Answer::Yes, Prompt::Answer::No, Prompt::Answer::Yes};
    page.OnBnClickedClearChuckCount();
    page.OnBnClickedClearChuckCount();
    page.OnBnClickedClearMotorTime();
    mill.accept = false;
    // The call is sent after Yes but refused, which logs the failure instead of the success.
    page.OnBnClickedClearMotorTime();
    EXPECT_EQ(mill.Calls(), (std::vector<std::string>{"setChuckCount 0", "clearSpindleMotorTime"}));
    EXPECT_TRUE(Logged("chuck count is cleared"));
    EXPECT_TRUE(NewestLog().endsWith("Failed to clear spindle motor time"));
}

// The modal aging box is rejected at once by the zero-delay timer: the spindle starts at 6000 and
// stops at 0, and the stop is reported by prompt and log.
TEST_F(Ktr6Pages, SpindleAgingStoppedByCancelIsReported) {
    CKTR6SpAtcDlg page(&world.log);
    Connect(page);
    QTimer::singleShot(0, [] {
        if (QWidget* box = QApplication::activeModalWidget()) static_cast<QDialog*>(box)->reject();
    });
    page.OnBnClickedStartAging();
    EXPECT_EQ(world.prompt.messages, QStringList{"Aging has been stopped"});
    EXPECT_TRUE(NewestLog().endsWith("Spindle Aging stopped"));
    EXPECT_EQ(mill.Calls(), (std::vector<std::string>{"setSpindleSpeed 6000", "setSpindleSpeed 0"}));
}

// ---------------------------------------------------------------- spindle aging box

TEST_F(Ktr6Pages, SpindleAgingCountsDownEachStage) {
    // Builds the box alone, with no page; its speed calls reach the mill through the fixture's
    // controller.
    CKTR6RepSpAgingDlg box;
    box.Start();
    // Start leaves 19:59 on stage 0's clock, one second gone from its 20 minutes.
    EXPECT_EQ(box.Minutes(0) + ":" + box.Seconds(0), "19:59");
    while (box.Elapsed() < 60) box.Tick();
    // Seconds are not zero-padded: 19 minutes and 0 seconds read "19:0".
    EXPECT_EQ(box.Minutes(0) + ":" + box.Seconds(0), "19:0");
    box.Tick();
    EXPECT_EQ(box.Minutes(0) + ":" + box.Seconds(0), "18:59");
    while (box.Elapsed() < 1200) box.Tick();
    EXPECT_EQ(box.Minutes(1), "20");
    // At 1200 seconds stage 0 is done but the speed is still 6000; the next tick moves to stage 1
    // at 15000 with its clock at 19:59.
    EXPECT_EQ(mill.Last(), "setSpindleSpeed 6000");
    box.Tick();
    EXPECT_EQ(box.Minutes(1) + ":" + box.Seconds(1), "19:59");
    EXPECT_EQ(mill.Last(), "setSpindleSpeed 15000");
    while (box.Elapsed() < 1500) box.Tick();
    // Rejecting the box stops the spindle.
    box.reject();
    EXPECT_EQ(mill.Last(), "setSpindleSpeed 0");
    EXPECT_EQ(box.result(), QDialog::Rejected);
}

// 7200 seconds: 20 minutes at 6000, 20 at 15000, then 80 at 30000, one speed write per second of
// each stage.
TEST_F(Ktr6Pages, SpindleAgingEndsAfterTwoHoursWithSpindleStopped) {
    CKTR6RepSpAgingDlg box;
    box.Start();
    while (box.Elapsed() < 7200) box.Tick();
    EXPECT_EQ(mill.Last(), "setSpindleSpeed 30000");
    // Stage 2's clock has reached 0:0, but the box stays open for one more tick.
    EXPECT_EQ(box.Minutes(2) + ":" + box.Seconds(2), "0:0");
    // This tick ends the aging: the box is accepted and the spindle is stopped.
    box.Tick();
    EXPECT_EQ(box.result(), QDialog::Accepted);
    EXPECT_EQ(mill.Last(), "setSpindleSpeed 0");
    // 1200 + 1200 + 4800 = 7200 writes, one per second of the two hours.
    EXPECT_EQ(mill.Count("setSpindleSpeed 6000"), 1200u);
    EXPECT_EQ(mill.Count("setSpindleSpeed 15000"), 1200u);
    EXPECT_EQ(mill.Count("setSpindleSpeed 30000"), 4800u);
}

// ---------------------------------------------------------------- sensor check

// The spindle replacement aging from the SP/ATC page's button, the box driven by its own
// one-second timer: 20 minutes at 6000, 20 at 15000, 80 at 30000, the spindle stopped,
// then the info box; for the KTR-6 and, with its own box, the KTR-72C.
TEST_F(Ktr6Pages, SpindleAgingFromItsButtonAsTheMachineMeetsIt) {
    // Drives the page's aging box with its own timer instead of waiting two real hours.
    const auto run = [&](QWidget& page) {
        std::vector<int> intervals;
        // Runs inside the box's modal loop once the box is open; `intervals` is captured by
        // reference and read after the click returns.
        QTimer::singleShot(0, [&] {
            QDialog* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!box) return;
            // Asks the event dispatcher which timers the box has registered; exactly one, at 1000
            // ms, is expected.
            const auto timers = QAbstractEventDispatcher::instance()->registeredTimers(box);
            for (const auto& t : timers) intervals.push_back(t.interval);
            // Three hours of ticks at most; the box ends itself after two.
            for (int i = 0; i < 10800 && box->isVisible() && timers.size() == 1; ++i) {
                // Sends the timer's own event straight to the box, one second of aging per event.
                QTimerEvent tick(timers.front().timerId);
                QApplication::sendEvent(box, &tick);
            }
            // Rejects a box still open after the loop, so a box that never ends itself cannot hang
            // the test.
            if (box->isVisible()) box->reject();
        });
        tecumatest::Transcript transcript(*mill.machine, world.prompt);
        Click(page, "startSpindleAging");
        EXPECT_EQ(intervals, std::vector<int>{1000});
        // Runs merges consecutive equal lines into one line with a repeat count, so 1200 writes of
        // 6000 compare as one line.
        EXPECT_EQ(tecumatest::Runs(transcript.Lines()), (std::vector<std::string>{"setSpindleSpeed 6000 x1200", "setSpindleSpeed 15000 x1200",
                                                  "setSpindleSpeed 30000 x4800", "setSpindleSpeed 0",
                                                  "box Aging has been completed (info)"}));
        EXPECT_TRUE(Logged("Spindle Aging completed"));
    };
    CKTR6SpAtcDlg ktr6(&world.log);
    Connect(ktr6);
    run(ktr6);
    CKTR72CSpAtcDlg ktr72c(&world.log);
    Connect(ktr72c);
    run(ktr72c);
}

// The sensor check from the Sub page's button, the box started by its user and then
// driven by its own timer, polling every 300 ms: the instructions, the air-flow sensor put
// in use, the detection pin taken from stocker 1 and put back, the axes prepared, one step
// a tick, then nothing more.
TEST_F(Ktr6Pages, SensorCheckFromItsButtonAsTheMachineMeetsIt) {
    // The Sub page's sensor check, with the box run by its own timer through six steps.
    CKTR6SubDlg page(&world.log);
    Connect(page);
    tecumatest::Transcript transcript(*mill.machine, world.prompt);
    // The helper clicks the page's button, presses the box's start button and ticks it six times,
    // returning the box's timer intervals.
    const std::vector<int> intervals =
        tecumatest::RunBoxOnItsTimer([&] { Click(page, "sensorCheck"); }, "start", 6);
    // One timer at 300 ms.
    EXPECT_EQ(intervals, std::vector<int>{300});
    // WithoutReads drops the reads, so only the instructions box and the machine commands are
    // compared.
    EXPECT_EQ(tecumatest::WithoutReads(transcript.Lines()),
              (std::vector<std::string>{"box 1.Turn Off Dust Collector and wait for a minuts.\n2.Install the deteciton "
                                        "pin to #1 stocker.\n3.Close the cover.",
                                        "setSystemMode 0", "changeTool 1", "changeTool 0", "prepareAxes 0"}));
    EXPECT_TRUE(NewestLog().endsWith("Checked Sensor"));
}

// A step the machine refuses is tried again on the next tick rather than skipped.
TEST_F(Ktr6Pages, SensorCheckStepsRepeatUntilTheMachineTakesThem) {
    CKTR6SensorCheckDlg box;
    mill.systemMode = 1;
    // setSystemMode is accepted, the first two changeTool 1 calls are refused and the third is
    // accepted.
    mill.acceptOnce = {true, false, false, true};  // setSystemMode, changeTool 1 twice refused
    box.OnBnClickedStart();
    EXPECT_EQ(world.prompt.messages.size(), 1);
    // Six ticks: three tries of changeTool 1, changeTool 0, prepareAxes 0, then a tick with
    // nothing left to send.
    for (int i = 0; i < 6; ++i) box.Tick();
    EXPECT_EQ(mill.Calls(), (std::vector<std::string>{"setSystemMode 0", "changeTool 1", "changeTool 1", "changeTool 1",
                                                    "changeTool 0", "prepareAxes 0"}));
    // Step 5 is reached and stays put; the text tells the user what to do next.
    EXPECT_EQ(box.Step(), 5);
    EXPECT_EQ(box.CheckText(), "Open and close the cover\r\n"
                               "Send Air to the dust collector after opening and closing the cover.\r\n");
    box.reject();
}

// A sensor is reported the first time it changes enough, and only once however often it changes
// after.
TEST_F(Ktr6Pages, SensorCheckReportsEachSensorOnceAfterItsChanges) {
    CKTR6SensorCheckDlg box;
    mill.accept = false;  // the steps stay at 0: only the sensors matter here
    mill.sensors = 0x100;  // X limit on at the start
    mill.systemMode = 0;
    // Refused steps keep the check at step 0, so only sensor changes are looked at.
    box.OnBnClickedStart();
    mill.accept = true;
    // Eight refusals in a row keep every step call refused during the ticks below.
    mill.acceptOnce = {false, false, false, false, false, false, false, false};
    EXPECT_FALSE(box.Reported(0));
    mill.sensors = 0x1;  // X limit off: its second change; cover opened: its first
    box.Tick();
    EXPECT_TRUE(box.Reported(0));
    EXPECT_TRUE(box.Reported(9));
    // The check box's own list has cover at index 9 and air at index 8, the reverse of the panel's
    // table.
    EXPECT_EQ(box.CheckText(), "X limit sensor was checked\r\nCover sensor was checked\r\n");
    EXPECT_EQ(box.Shown(9), "OPEN");
    // X limit back on; the text must still hold only one X limit line.
    mill.sensors = 0x100;
    box.Tick();
    EXPECT_EQ(box.CheckText().count("X limit"), 1);
}

// While mode 1 is read the air sensor's changes are not counted; starting with air on is refused
// before any step.
TEST_F(Ktr6Pages, SensorCheckIgnoresAirFlowWhileSwitchedOffAndRefusesAirOn) {
    {
        CKTR6SensorCheckDlg box;
        mill.accept = false;
        box.OnBnClickedStart();  // the mode stays 1: the machine refused it
        mill.systemMode = 1;
        // Air goes on, off and on again during mode 1, and none of it is reported.
        for (const int sensors : {0x8, 0x0, 0x8}) {
            mill.sensors = sensors;
            box.Tick();
        }
        EXPECT_FALSE(box.Reported(8));
        EXPECT_EQ(box.Shown(8), "SENS OFF");
        box.reject();
    }
    // The second box must raise the air-on prompt by itself, so earlier prompts are cleared.
    world.prompt.messages.clear();
    mill.sensors = 0x8;
    mill.systemMode = 0;
    mill.accept = true;
    CKTR6SensorCheckDlg box;
    // Air bit 0x8 is set and mode is 0, so the box refuses to start.
    box.OnBnClickedStart();
    EXPECT_EQ(world.prompt.messages.last(),
              "Air Sensor is on.\nTurn off Dust Collector and wait for a while until the sensor is off.");
    // The box ends rejected and never leaves step 0.
    EXPECT_EQ(box.result(), QDialog::Rejected);
    EXPECT_EQ(box.Step(), 0);
}

// A failed sensor read of -1 counts as no reading, so the change to 0 on the next tick is not a
// change for any sensor.
TEST_F(Ktr6Pages, SensorCheckCountsNoChangeFromAnUnreadableWord) {
    CKTR6SensorCheckDlg box;
    box.OnBnClickedStart();
    ASSERT_EQ(box.result(), 0);
    mill.sensors = -1;
    box.Tick();
    mill.sensors = 0;
    box.Tick();
    for (int i = 0; i < tecuma::kKtr6CheckSensorCount; ++i) EXPECT_FALSE(box.Reported(i)) << i;
    box.reject();
}

// ---------------------------------------------------------------- sub and output

TEST_F(Ktr6Pages, LedAndBeepCheckRunsItsSequence) {
    // The LED test goes through its fixed list of panel LED codes and ends with a beep.
    CKTR6SubDlg page(&world.log);
    Connect(page);
    page.OnBnClickedLedBeep();
    // The first call turns the LEDs off as one value before each LED is lit alone.
    std::vector<std::string> expected{"panelLedOff 247"};
    // Each LED is turned on and then off before the next.
    for (const int led : {1, 2, 4, 32, 64, 128}) {
        expected.push_back("panelLedOn " + std::to_string(led));
        expected.push_back("panelLedOff " + std::to_string(led));
    }
    expected.push_back("panelLedOn 20");
    expected.push_back("beep");
    EXPECT_EQ(mill.Calls(), expected);
    // The waits go to the fake clock and total 2100 ms, so the test does not sleep for real.
    EXPECT_EQ(world.clock.SleptTotal(), 2100u);
    EXPECT_TRUE(NewestLog().endsWith("Checked LED & Beep"));
}

// Mode 6 read at creation leaves the switch off; clicks write mode 0 for on and mode 1 for off.
TEST_F(Ktr6Pages, AirFlowSwitchFollowsMachineMode) {
    CKTR6SubDlg page(&world.log);
    mill.systemMode = 6;
    // Creates the page while not connected, yet the switch still follows the mode read from the
    // mill.
    page.Create(nullptr);
    auto* box = page.findChild<QCheckBox*>("airFlow");
    auto* state = page.findChild<QLabel*>("airFlowState");
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(state->text(), "OFF");
    Connect(page);
    box->click();
    EXPECT_EQ(mill.Last(), "setSystemMode 0");
    EXPECT_EQ(state->text(), "ON");
    // Turning the sensor off prompts the user to turn it back on after the repair.
    box->click();
    EXPECT_EQ(mill.Last(), "setSystemMode 1");
    EXPECT_EQ(state->text(), "OFF");
    EXPECT_EQ(world.prompt.messages.last(), "Set the sensor ON after repair");
    EXPECT_TRUE(NewestLog().endsWith("Air Flow Sensor OFF"));
    // A refused write prompts "Failed" and leaves the switch off.
    mill.accept = false;
    box->click();
    EXPECT_EQ(world.prompt.messages.last(), "Failed");
    EXPECT_EQ(state->text(), "OFF");
}

// State 3 stops the block test with no prompt; in state 2 the first press is answered No and sends
// nothing, the second answered Yes.
TEST_F(Ktr6Pages, BlockTestSendsTheCarriedDataAfterYes) {
    CKTR6OutputDlg page(&world.log);
    Connect(page);
    mill.steady = {3, 0};
    page.OnBnClickedSendTestData();
    EXPECT_TRUE(world.prompt.messages.isEmpty());
    mill.steady = {2, 0};
    world.prompt.answers = {Prompt::Answer::No, Prompt::Answer::Yes};
    page.OnBnClickedSendTestData();
    page.OnBnClickedSendTestData();
    // One prompt per press in state 2.
    EXPECT_EQ(world.prompt.messages.size(), 2);
    // The data sent is CutData(139), with its length in bytes in the call.
    EXPECT_EQ(mill.Calls(),
              std::vector<std::string>{"sendJobData data " + std::to_string(tecuma::CutData(139).size()) + " output"});
    EXPECT_TRUE(NewestLog().endsWith("Output BlockTest"));
}

// A file chosen by browsing is what the next send uses; the browse works while the page is
// unconnected.
TEST_F(Ktr6Pages, BrowsedDataFileIsWhatSendUses) {
    CKTR6OutputDlg page(&world.log);
    // The file lives in the world's file area, so each test gets its own copy.
    const QString path = world.File("cut.nc");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // "G0 X0;\n" is 7 bytes, the length the send call reports.
    file.write("G0 X0;\n");
    file.close();
    world.prompt.fileNames = {path};
    // The prompt stub answers the file dialog with the path just written.
    page.findChild<QPushButton*>("browseData")->click();  // also while not connected
    EXPECT_EQ(page.findChild<QLineEdit*>("dataPath")->text(), path);
    Connect(page);
    page.OnBnClickedSend();
    // Only the browsed file is sent, with its 7 bytes.
    EXPECT_EQ(mill.Calls(), std::vector<std::string>{"sendJobData data 7 output"});
}

}  // namespace
