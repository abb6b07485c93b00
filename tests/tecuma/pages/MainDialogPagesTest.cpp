// The main dialog with each model's pages over the recording adapter, and the device
// manager it opens over a private spooler: whatever stops a panel first stops the move the
// panel started, a page whose machine went away shows it and says so, and the pages show
// what their fields hold. With TECUMA_SCREENSHOT_DIR set, the window is saved there as shown.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <optional>

#include "tecuma/app/DeviceManager.h"
#include "tecuma/app/TecumaDlg.h"
#include "tests/support/tecuma/ConnectedDialog.h"
#include "tests/support/tecuma/FieldGeometry.h"
#include "tests/support/tecuma/MachineRig.h"
#include "tests/support/tecuma/PagesTestSupport.h"

using namespace tecuma;
using namespace pagetest;

namespace {

// Runs `seen` once the device manager the connect road opens is up, then closes it with
// nothing chosen. A device manager that never opens leaves `seen` unrun.
void WhenDeviceManagerOpens(std::function<void()> seen) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, seen] {
        auto* manager = dynamic_cast<CDeviceManager*>(QApplication::activeModalWidget());
        if (!manager) return;
        timer->stop();
        timer->deleteLater();
        seen();
        manager->List()->setCurrentItem(nullptr);
        manager->OnBnClickedClose();
    });
    timer->start(0);
}

// Saves the window as `name`.png where TECUMA_SCREENSHOT_DIR asks for it.
void Screenshot(QWidget& window, const char* name) {
    if (const char* shots = std::getenv("TECUMA_SCREENSHOT_DIR")) {
        QApplication::processEvents();
        window.grab().save(QStringLiteral("%1/%2.png").arg(shots, name));
    }
}

class MainDialogPagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(rig.Ready()) << rig.Log();
        // The pages' log lines go to this test's own folder, never the machine's shared one.
        ASSERT_TRUE(data.isValid());
        setenv("HALVIK_COMMON_DATA_DIR", data.path().toUtf8().constData(), 1);
    }
    void TearDown() override {
        setController(nullptr);
        unsetenv("HALVIK_COMMON_DATA_DIR");
    }

    // The dialog as the connect road leaves it with `model` connected, over the fake machine.
    void Connect(CTecumaDlg& dialog, const std::string& model) { ConnectFake(dialog, script, model); }

    bool appReady = (App(), true);
    QTemporaryDir data;
    MachineRig rig;
    ScriptedPrompt prompt;
    PromptScope promptScope{prompt};
    halvik::FakeClock clock;
    PageClockScope clockScope{clock};
    std::shared_ptr<Script> script = std::make_shared<Script>();
};

// A panel in a hold mode, the button held over one tick, and the move it sends.
struct HoldCase {
    const char* model;
    const char* holdRadio;  // checked before the hold
    const char* button;
    const char* move;
};
const HoldCase kHoldCases[] = {
    {"Halvik KTR-6", "radio1128", "jogXPlus", "moveTo"},
    {"Halvik KTR-6H", "radio1128", "jogXPlus", "moveTo"},
    {"Halvik KTR-72C", "radio1128", "jogXPlus", "moveTo"},
    {"Halvik NMR-25", "radio1128", "MoveTools X+", "moveTo260"},
    {"Halvik VSP-30T", "low", "jogUp", "moveTo"},
};

// Holds the case's button over one tick and lets it go, as a user who then at once clicks
// elsewhere: the move went out and no tick has seen the button let go.
void HoldAndLetGo(CPanelDlg& panel, const HoldCase& c, Script& script) {
    Child<QRadioButton>(panel, c.holdRadio)->setChecked(true);
    Tick(panel);  // the panel takes its mode from the radios
    auto* button = Child<QPushButton>(panel, c.button);
    button->setDown(true);
    Tick(panel);
    button->setDown(false);
    bool moved = false;
    for (const std::string& call : script.Actions()) moved = moved || call.starts_with(c.move);
    EXPECT_TRUE(moved) << "the hold sent its move";
    script.Clear();
}

}  // namespace

// Whatever stops a panel stops the move it started first: the device manager opening (a
// model switch goes the same road), the window closing, the panel timers stopped by a
// parameter put. Every panel also stops a held move when the button is let go with the
// focus gone elsewhere before the tick.
TEST_F(MainDialogPagesTest, WhateverStopsAPanelStopsTheMoveItStartedFirst) {
    for (const HoldCase& c : kHoldCases) {
        SCOPED_TRACE(c.model);
        const auto held = [&] {
            auto dialog = std::make_unique<CTecumaDlg>();
            dialog->show();
            Connect(*dialog, c.model);
            HoldAndLetGo(*dialog->CurrentPanel(), c, *script);
            return dialog;
        };
        {
            SCOPED_TRACE("device manager opened");
            auto dialog = held();
            std::vector<std::string> beforeTheScan = {"<not opened>"};
            WhenDeviceManagerOpens([&] { beforeTheScan = script->Actions(); });
            QTest::mouseClick(dialog->findChild<QPushButton*>("deviceManagerButton"), Qt::LeftButton);
            EXPECT_EQ(beforeTheScan, (std::vector<std::string>{"cancelJob", "unloadController"}))
                << "the stop goes out while the adapter is still there";
        }
        {
            SCOPED_TRACE("window closed");
            auto dialog = held();
            dialog.reset();
            const auto actions = script->Actions();
            ASSERT_FALSE(actions.empty());
            EXPECT_EQ(actions.front(), "cancelJob") << "before the adapter is let go";
        }
        {
            SCOPED_TRACE("panel timers stopped (parameter put)");
            auto dialog = held();
            StopPanelTimers();
            EXPECT_EQ(script->Actions(), std::vector<std::string>{"cancelJob"});
            script->Clear();
            StopPanelTimers();
            EXPECT_TRUE(script->Actions().empty()) << "a move is stopped once";
        }
        {
            SCOPED_TRACE("next tick, the focus elsewhere");
            auto dialog = held();
            dialog->findChild<QPushButton*>("deviceManagerButton")->setFocus();
            Tick(*dialog->CurrentPanel());
            EXPECT_EQ(script->Actions(), std::vector<std::string>{"cancelJob"});
            script->Clear();
            Tick(*dialog->CurrentPanel());
            EXPECT_TRUE(script->Actions().empty()) << "stopped once";
        }
    }
}

namespace {

// Answers from the scripted prompt and notes what the machine was asked when a file
// dialog opened.
class FileDialogWitness final : public tecuma::Prompt {
public:
    FileDialogWitness(tecuma::ScriptedPrompt& answers, const Script& script) : answers_(answers), script_(script) {}
    Answer message(const QString& text, Buttons buttons, Icon icon, Default preset) override {
        return answers_.message(text, buttons, icon, preset);
    }
    QString openFileName(const QString& caption, const QString& filter) override {
        atFileDialog = script_.Actions();
        return answers_.openFileName(caption, filter);
    }
    QString saveFileName(const QString& caption, const QString& name, const QString& filter) override {
        return answers_.saveFileName(caption, name, filter);
    }
    std::optional<std::vector<std::string>> atFileDialog;

private:
    tecuma::ScriptedPrompt& answers_;
    const Script& script_;
};

// The mouse as the window system delivers it to the window, so the widgets see it enter
// and leave: `at` in `widget`, by default its centre.
enum class Mouse { Move, Press, Release, Click };
void MouseOn(Mouse what, QWidget* widget, QPoint at = {-1, -1}) {
    ASSERT_NE(widget, nullptr);
    QWindow* window = widget->window()->windowHandle();
    const QPoint pos = widget->mapTo(widget->window(), at.x() < 0 ? widget->rect().center() : at);
    switch (what) {
        case Mouse::Move: QTest::mouseMove(window, pos); break;
        case Mouse::Press: QTest::mousePress(window, Qt::LeftButton, {}, pos); break;
        case Mouse::Release: QTest::mouseRelease(window, Qt::LeftButton, {}, pos); break;
        case Mouse::Click: QTest::mouseClick(window, Qt::LeftButton, {}, pos); break;
    }
    QApplication::processEvents();
}

bool HasMove(const std::vector<std::string>& actions) {
    return std::ranges::any_of(actions, [](const std::string& a) { return a.starts_with("moveTo"); });
}

}  // namespace

// The printer's Z runs toward the end of its travel until the panel stops it. Whatever the
// mouse, the focus, the tabs or a dialog do once +Z is let go (held over a tick, or only
// clicked), the stop goes out at the next tick, and only once; Parameter Put stops the move
// before its file dialog opens. Driven with real mouse events on the shown main dialog.
TEST_F(MainDialogPagesTest, Vsp30tZStopsAtTheNextTickOnceLetGo) {
    struct Case {
        const char* what;
        bool held;  // held over a tick before the release; else a single click
        std::function<void(CTecumaDlg&)> after;  // what the user does once the button is up
        bool putStopsFirst = false;
        bool staysHot = false;  // the button keeps the mouse and the focus: each tick stops
    };
    constexpr DeviceStatus kMoving{3 | 0x800, 0x20};  // busy, executing
    const auto mouseOff = [](CTecumaDlg& d) {
        MouseOn(Mouse::Move, &d.Log());
        EXPECT_FALSE(d.CurrentPanel()->findChild<QPushButton*>("jogUp")->underMouse());
    };
    const auto tab = [](int index) {
        return [index](CTecumaDlg& d) {
            MouseOn(Mouse::Click, d.Tabs(), d.Tabs()->tabRect(index).center());
            EXPECT_EQ(d.Tabs()->currentIndex(), index);
        };
    };
    const Case cases[] = {
        {"held, mouse moved off", true, mouseOff},
        {"held, Sub tab clicked", true, tab(2)},
        {"held, Parameter Put pressed", true,
         [](CTecumaDlg& d) {
             MouseOn(Mouse::Click, d.CurrentPages().at(0)->findChild<QPushButton*>("putParameter"));
         },
         true},
        {"held, Upgrade pressed and refused", true,
         [&](CTecumaDlg& d) {
             tab(2)(d);
             d.CurrentPages().at(2)->findChild<QLineEdit*>("firmwarePath")->setText("/nonexistent/vsp.rfw");
             MouseOn(Mouse::Click, d.CurrentPages().at(2)->findChild<QPushButton*>("upgrade"));
             EXPECT_EQ(prompt.messages.value(0), "Status is not READY.\nSet Resin Vat to set the machine as READY status.");
         }},
        {"clicked, mouse moved off", false, mouseOff},
        {"clicked, mouse kept on the button", false, [](CTecumaDlg&) {}, false, true},
    };
    // One window for every case, as the user keeps it; each case a fresh machine.
    CTecumaDlg dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    Connect(dialog, "Halvik VSP-30T");
    CPanelDlg& panel = *dialog.CurrentPanel();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        script = std::make_shared<Script>();
        script->model = "Halvik VSP-30T";
        script->printer = "QUEUE_VSP-30T";
        setController(FakeMachine(script));
        MachineMoves(*script);
        FileDialogWitness witness(prompt, *script);
        PromptScope witnessScope(witness);
        prompt.messages.clear();
        MouseOn(Mouse::Click, dialog.Tabs(), dialog.Tabs()->tabRect(0).center());
        auto* up = Child<QPushButton>(panel, "jogUp");
        Tick(panel);
        script->Clear();
        MouseOn(Mouse::Move, &dialog.Log());  // the mouse comes in over the window
        MouseOn(Mouse::Move, up);
        ASSERT_TRUE(up->underMouse());
        if (c.held) {
            MouseOn(Mouse::Press, up);
            Tick(panel);
            script->steady = kMoving;
            MouseOn(Mouse::Release, up);
        } else {
            MouseOn(Mouse::Click, up);
            script->steady = kMoving;
        }
        ASSERT_TRUE(up->hasFocus() || !QApplication::activeWindow());
        ASSERT_TRUE(HasMove(script->Actions())) << "Z set off";
        script->Clear();
        c.after(dialog);
        if (c.putStopsFirst) {
            ASSERT_TRUE(witness.atFileDialog.has_value()) << "the file dialog opened";
            EXPECT_EQ(*witness.atFileDialog, std::vector<std::string>{"cancelJob"}) << "stopped before the dialog";
            script->Clear();
        } else {
            EXPECT_FALSE(script->Has("cancelJob")) << "no stop before the tick";
            Tick(panel);
            EXPECT_EQ(script->Actions(), std::vector<std::string>{"cancelJob"}) << "the stop at the next tick";
            script->Clear();
        }
        Tick(panel);
        EXPECT_FALSE(HasMove(script->Actions()));
        if (!c.staysHot) {
            EXPECT_EQ(std::ranges::count(script->Actions(), std::string("cancelJob")), 0) << "stopped once";
        }
    }
}

namespace {

constexpr DeviceStatus kMoving{3 | 0x800, 0x20};  // busy, executing
constexpr DeviceStatus kReady{2, 0};

// A key pressed or let go as the window system delivers it: to the window's focus.
void KeyOn(QWidget& window, QEvent::Type type, Qt::Key key) {
    if (type == QEvent::KeyPress)
        QTest::keyPress(window.windowHandle(), key);
    else
        QTest::keyRelease(window.windowHandle(), key);
    QApplication::processEvents();
}

// Only the test's own ticks reach the panel while it lives: a tick of the running timer
// could fall between two steps of a case on a loaded machine.
class OwnTicksOnly final : public QObject {
public:
    explicit OwnTicksOnly(CPanelDlg& panel) : panel_(panel) { panel_.installEventFilter(this); }
    ~OwnTicksOnly() override { panel_.removeEventFilter(this); }
    void Tick() {
        ticking_ = true;
        pagetest::Tick(panel_);
        ticking_ = false;
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::Timer && !ticking_; }

private:
    CPanelDlg& panel_;
    bool ticking_ = false;
};

// What the machine is asked in one tick while it says `status`.
std::vector<std::string> TickWith(OwnTicksOnly& ticks, Script& script, DeviceStatus status) {
    script.steady = status;
    script.Clear();
    ticks.Tick();
    return script.Actions();
}
using Calls = std::vector<std::string>;

// The main dialog shown, active and connected to `model` over the fake machine.
void ShowConnected(CTecumaDlg& dialog, const std::shared_ptr<Script>& script, const std::string& model) {
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    ConnectFake(dialog, script, model);
}

}  // namespace

// Every panel's hold move runs only while its own button is held: held with the mouse,
// the focus tabbed to the next jog button, Space held there and the mouse let go, the
// first move stops at the next tick although another button is held. The second button's
// move goes out once the machine allows it, and stops in turn when Space is let go.
TEST_F(MainDialogPagesTest, AHoldMoveStopsOnceItsOwnButtonIsUpWhateverElseIsHeld) {
    struct Case {
        const char* model;
        const char* holdRadio;
        const char* first;       // held with the mouse
        const char* second;      // the next in the tab order, held with Space
        const char* firstMove;   // the moves they send
        const char* secondMove;
    };
    const Case cases[] = {
        {"Halvik KTR-6", "radio1128", "jogXPlus", "jogXMinus", "moveTo 122000 1000 -1000 0 0 0 1000",
         "moveTo 0 1000 -1000 0 0 0 1000"},
        {"Halvik KTR-6H", "radio1129", "jogZPlus", "jogZMinus", "moveTo 1000 1000 0 0 0 0 10000",
         "moveTo 1000 1000 -50000 0 0 0 10000"},
        {"Halvik KTR-72C", "radio1128", "jogBMinus", "jogBPlus", "moveTo 1000 1000 -1000 0 -100000 0 1000",
         "moveTo 1000 1000 -1000 0 100000 0 1000"},
        {"Halvik NMR-25", "radio1128", "MoveTools X+", "MoveTools X-", "moveTo260 100000 1000 -1000 0 0 0 1000",
         "moveTo260 0 1000 -1000 0 0 0 1000"},
        {"Halvik VSP-30T", "low", "jogUp", "jogDown", "moveTo 8800 100", "moveTo 0 100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        script = std::make_shared<Script>();
        CTecumaDlg dialog;
        ShowConnected(dialog, script, c.model);
        CPanelDlg& panel = *dialog.CurrentPanel();
        OwnTicksOnly ticks(panel);
        auto* first = Child<QPushButton>(panel, c.first);
        auto* second = Child<QPushButton>(panel, c.second);
        MouseOn(Mouse::Click, Child<QRadioButton>(panel, c.holdRadio));
        ticks.Tick();  // the panel takes its mode from the radios

        MouseOn(Mouse::Move, &dialog.Log());
        MouseOn(Mouse::Press, first);
        EXPECT_EQ(TickWith(ticks, *script, kReady), Calls{c.firstMove});
        script->steady = kMoving;
        KeyOn(dialog, QEvent::KeyPress, Qt::Key_Tab);
        KeyOn(dialog, QEvent::KeyRelease, Qt::Key_Tab);
        ASSERT_TRUE(second->hasFocus()) << "the next jog button has the focus";
        KeyOn(dialog, QEvent::KeyPress, Qt::Key_Space);
        ASSERT_TRUE(second->isDown());
        MouseOn(Mouse::Release, first);
        ASSERT_FALSE(first->isDown());

        EXPECT_EQ(TickWith(ticks, *script, kMoving), Calls{"cancelJob"})
            << "the first move stops; the second waits while the machine is busy";
        EXPECT_EQ(TickWith(ticks, *script, kReady), Calls{c.secondMove}) << "the second goes once it may";
        script->steady = kMoving;
        KeyOn(dialog, QEvent::KeyRelease, Qt::Key_Space);
        EXPECT_EQ(TickWith(ticks, *script, kMoving), Calls{"cancelJob"}) << "the second stops once Space is up";
    }
}

// The mills' key chords move only in a step mode, but a speed chosen since the last tick
// turns a held chord's click into a move toward the end of travel. Such a move runs only
// while its own chord is held: it stops at the next tick once that chord is let go,
// whatever other chord or button is held; a button's move goes out after it as the
// machine allows. A chord held does not keep a move its button started going.
TEST_F(MainDialogPagesTest, AChordMoveStopsOnceItsOwnChordIsLetGo) {
    struct Case {
        const char* model;
        Qt::Key shared;   // the key both chords share
        Qt::Key own;      // with `shared`, the chord whose move runs
        Qt::Key other;    // with `shared`, another chord
        const char* ownButton;    // the button of the own chord
        const char* otherButton;  // a button of another move
        const char* ownMove;
        const char* otherMove;
    };
    const Case cases[] = {
        {"Halvik KTR-6", Qt::Key_X, Qt::Key_I, Qt::Key_K, "jogXPlus", "jogXMinus",
         "moveTo 122000 1000 -1000 0 0 0 1000", "moveTo 0 1000 -1000 0 0 0 1000"},
        {"Halvik KTR-6H", Qt::Key_Z, Qt::Key_K, Qt::Key_I, "jogZMinus", "jogYPlus",
         "moveTo 1000 1000 -50000 0 0 0 1000", "moveTo 1000 100000 -1000 0 0 0 1000"},
        {"Halvik KTR-72C", Qt::Key_B, Qt::Key_L, Qt::Key_J, "jogBPlus", "jogBMinus",
         "moveTo 1000 1000 -1000 0 100000 0 1000", "moveTo 1000 1000 -1000 0 -100000 0 1000"},
        {"Halvik NMR-25", Qt::Key_X, Qt::Key_J, Qt::Key_L, "MoveTools Y-", "MoveTools X+",
         "moveTo260 1000 0 -1000 0 0 0 1000", "moveTo260 100000 1000 -1000 0 0 0 1000"},
    };
    enum class Then { OtherChord, OtherButton, ButtonMoveUnderChord };
    for (const Case& c : cases) {
        for (const Then then : {Then::OtherChord, Then::OtherButton, Then::ButtonMoveUnderChord}) {
            SCOPED_TRACE(std::string(c.model) + ", case " + std::to_string(static_cast<int>(then)));
            script = std::make_shared<Script>();
            CTecumaDlg dialog;
            ShowConnected(dialog, script, c.model);
            CPanelDlg& panel = *dialog.CurrentPanel();
            OwnTicksOnly ticks(panel);
            const auto press = [&](Qt::Key key) { KeyOn(dialog, QEvent::KeyPress, key); };
            const auto release = [&](Qt::Key key) { KeyOn(dialog, QEvent::KeyRelease, key); };
            MouseOn(Mouse::Move, &dialog.Log());

            if (then == Then::ButtonMoveUnderChord) {
                // The own chord held over a move its button started; the focus tabbed back
                // past every jog button, where a focused one would stop any move by its look.
                MouseOn(Mouse::Click, Child<QRadioButton>(panel, "radio1128"));
                ticks.Tick();
                MouseOn(Mouse::Press, Child<QPushButton>(panel, c.ownButton));
                EXPECT_EQ(TickWith(ticks, *script, kReady), Calls{c.ownMove});
                press(c.shared);
                press(c.own);
                for (int i = 0; i < 10 && QApplication::focusWidget()->objectName().contains(
                                                 QRegularExpression("^jog|^MoveTools"));
                     ++i) {
                    KeyOn(dialog, QEvent::KeyPress, Qt::Key_Backtab);
                    KeyOn(dialog, QEvent::KeyRelease, Qt::Key_Backtab);
                }
                ASSERT_FALSE(QApplication::focusWidget()->objectName().contains(QRegularExpression("^jog|^MoveTools")));
                MouseOn(Mouse::Release, Child<QPushButton>(panel, c.ownButton));
                EXPECT_EQ(TickWith(ticks, *script, kMoving), Calls{"cancelJob"}) << "the chord keeps no button's move";
                release(c.own);
                release(c.shared);
                continue;
            }

            MouseOn(Mouse::Click, Child<QRadioButton>(panel, "radio1126"));
            ticks.Tick();  // a step mode
            MouseOn(Mouse::Click, Child<QRadioButton>(panel, "radio1128"));
            press(c.shared);
            press(c.own);
            EXPECT_EQ(TickWith(ticks, *script, kReady), Calls{c.ownMove}) << "the chord's click ran to the end";
            EXPECT_EQ(TickWith(ticks, *script, kMoving), Calls{}) << "held, the chord's move runs on";

            if (then == Then::OtherChord) {
                press(c.other);
                release(c.own);
                EXPECT_EQ(TickWith(ticks, *script, kMoving), Calls{"cancelJob"});
                EXPECT_EQ(TickWith(ticks, *script, kReady), Calls{}) << "a chord does not move in a hold mode";
                release(c.other);
                release(c.shared);
            } else {
                auto* button = Child<QPushButton>(panel, c.otherButton);
                MouseOn(Mouse::Press, button);
                release(c.own);
                EXPECT_EQ(TickWith(ticks, *script, kMoving), Calls{"cancelJob"})
                    << "the chord's move stops; the button's waits while the machine is busy";
                EXPECT_EQ(TickWith(ticks, *script, kReady), Calls{c.otherMove});
                release(c.shared);
                EXPECT_EQ(TickWith(ticks, *script, kMoving), Calls{}) << "the held button's move runs on";
                MouseOn(Mouse::Release, button);
            }
        }
    }
}

namespace {

constexpr char kNoMachine[] = "No machine is connected.\nConnect one in the Device Manager.";

// A firmware road that ends without the machine, and how the model's pages show that.
struct LostCase {
    const char* what;
    const char* model;
    int firmwarePage;  // tab index of the page with "Upgrade"
    std::vector<const char*> browse;  // browse buttons, each answered with the next file
    std::vector<const char*> files;   // first bytes of the files
    bool connectOk;                   // the reconnection after update mode
    const char* failureBox;           // the road's own last box, kept
    const char* panelStatus;          // the panel's status once it has seen the loss
    const char* jogButton;
};

// Writes a firmware file in `folder` for each first byte of `firstBytes`, each the answer of
// the next file dialog.
void QueueFirmwareFiles(const QTemporaryDir& folder, const std::vector<const char*>& firstBytes,
                        ScriptedPrompt& prompt) {
    for (size_t i = 0; i < firstBytes.size(); ++i) {
        const QString path = folder.filePath(QStringLiteral("unit%1.rfw").arg(i));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(firstBytes[i]) + "firmware");
        prompt.fileNames.push_back(path);
    }
}

const LostCase kLostCases[] = {
    {"KTR-72C update fails", "Halvik KTR-72C", 3, {"browseFirmware"}, {"K"}, true,
     "Failed to update.\nPlease restart KTR-72C.", "Offline", "jogXPlus"},
    {"KTR-6H update fails", "Halvik KTR-6H", 3, {"browseFirmware"}, {"K"}, true,
     "Failed to update.\nPlease restart KTR-6H.", "Offline", "jogXPlus"},
    {"VSP-30T update fails", "Halvik VSP-30T", 2, {"browseFirmware"}, {"V"}, true,
     "Failed to update.\nPlease restart the machine.", "OFFLINE", "jogUp"},
    {"NMR-25 main unit fails", "Halvik NMR-25", 4, {"browseMain", "browseCarriage", "browsePanel"}, {"M", "C", "P"},
     true, "Failed to update.", "OFFLINE", "MoveTools X+"},
    {"KTR-72C does not come back", "Halvik KTR-72C", 3, {"browseFirmware"}, {"K"}, false,
     "Failed to open printer controller", "Offline", "jogXPlus"},
    {"ZPM-17 does not come back", "Halvik ZPM-17", 2, {"browseFirmware"}, {"Z"}, false,
     "Failed to open printer controller", "OFFLINE", nullptr},
};

}  // namespace

TEST_F(MainDialogPagesTest, APageWhoseFirmwareRoadLostTheMachineShowsItAndSaysSo) {
    QTemporaryDir files;
    const ControllerMakerScope maker([this](const std::string&) { return FakeMachine(script); });
    for (const LostCase& c : kLostCases) {
        SCOPED_TRACE(c.what);
        script = std::make_shared<Script>();
        CTecumaDlg dialog;
        dialog.show();
        Connect(dialog, c.model);
        QueueFirmwareFiles(files, c.files, prompt);
        // Readings the panel shows before the road: every sensor set, a USB ID.
        script->machine.on.getSensorBits = tecumatest::Returns(0xFFFF);
        script->machine.on.getSensorBytes = [](uint8_t* bytes, int count) {
            std::fill(bytes, bytes + count, 0xFF);
            return true;
        };
        script->machine.on.getUsbId = tecumatest::AnswersText("07");
        Tick(*dialog.CurrentPanel());
        CPageDlg& page = *dialog.CurrentPages().at(c.firmwarePage);
        for (const char* browse : c.browse) Click(page, browse);
        script->connectOk = c.connectOk;
        script->silentAfterSend = true;  // the machine stops answering once it has the file
        prompt.messages.clear();
        Click(page, "upgrade");
        ASSERT_FALSE(prompt.messages.isEmpty());
        EXPECT_EQ(prompt.messages.last().toStdString(), c.failureBox);

        EXPECT_FALSE(dialog.Connected());
        EXPECT_EQ(dialog.findChild<QLabel*>("status")->text().toStdString(), std::string(c.model) + " OFFLINE-MODE");
        CPanelDlg& panel = *dialog.CurrentPanel();
        EXPECT_FALSE(panel.Connected());
        Tick(panel);
        EXPECT_EQ(Child<QLineEdit>(panel, "status")->text().toStdString(), c.panelStatus);
        // Nothing read from the machine before it went stays on show beside "Offline".
        for (QLineEdit* reading : panel.findChildren<QLineEdit*>()) {
            if (reading->objectName() == "status") continue;
            EXPECT_TRUE(reading->text().isEmpty() || reading->text() == "---")
                << reading->objectName().toStdString() << " still shows " << reading->text().toStdString();
        }
        for (QLabel* sensor : panel.findChildren<QLabel*>(QRegularExpression("^sensor|^resinVat$|^cover$|^zLimit$")))
            EXPECT_EQ(sensor->text(), "---") << sensor->objectName().toStdString();
        Screenshot(dialog, (std::string("lost-") + c.model).c_str());
        if (c.jogButton) {
            EXPECT_FALSE(Child<QPushButton>(panel, c.jogButton)->isEnabled());
        }

        // Every page's machine actions say why they do nothing.
        for (CPageDlg* each : {dialog.CurrentPages().front(), &page}) {
            prompt.messages.clear();
            Click(*each, each == &page ? "upgrade" : "getReport");
            EXPECT_EQ(prompt.messages.join("|").toStdString(), kNoMachine);
        }

        // A new connection through the device manager clears it.
        WhenDeviceManagerOpens([] {});
        QTest::mouseClick(dialog.findChild<QPushButton*>("deviceManagerButton"), Qt::LeftButton);
        for (CPageDlg* each : dialog.Panels()) EXPECT_FALSE(each->MachineLost());
    }
}

// The ZPM-17 road drops the link while the printer restarts; the panel finds itself
// offline meanwhile and stops its refresh. Once the printer is back, the refresh runs
// again and shows the printer, not "OFFLINE" for good.
TEST_F(MainDialogPagesTest, AfterAZpm17UpgradeThePanelShowsThePrinterAgain) {
    QTemporaryDir files;
    CTecumaDlg dialog;
    dialog.show();
    Connect(dialog, "Halvik ZPM-17");
    CPanelDlg& panel = *dialog.CurrentPanel();
    Tick(panel);
    ASSERT_EQ(Child<QLineEdit>(panel, "status")->text(), "Ready");
    bool tickedOffline = false;
    const ControllerMakerScope maker([&](const std::string&) {
        Tick(panel);  // a refresh while the link is down
        tickedOffline = Child<QLineEdit>(panel, "status")->text() == "OFFLINE";
        return FakeMachine(script);
    });
    const QString path = files.filePath("zpm.rfw");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("firmware");
    file.close();
    prompt.fileNames.push_back(path);
    CPageDlg& output = *dialog.CurrentPages().at(2);
    Click(output, "browseFirmware");
    Click(output, "upgrade");
    EXPECT_TRUE(tickedOffline);
    EXPECT_EQ(prompt.messages.last(), "Please restart ZPM-17 after Power button changes from blinking to lighting on.");
    EXPECT_TRUE(dialog.Connected());
    EXPECT_TRUE(panel.StatusTimerRunning());
    Tick(panel);
    EXPECT_EQ(Child<QLineEdit>(panel, "status")->text(), "Ready");
    EXPECT_EQ(Child<QLineEdit>(panel, "serial")->text(), "ABC1234");
}

// The NMR-25 firmware page names the unit of each path field, and each field shows the
// file chosen for it (the end of its path, the whole path as its tip), in a window that
// still fits a laptop screen.
TEST_F(MainDialogPagesTest, Nmr25FirmwarePathsAreNamedAndShowTheirFile) {
    QTemporaryDir files;
    CTecumaDlg dialog;
    dialog.show();
    Connect(dialog, "Halvik NMR-25");
    const QString folder = files.filePath("NMR-25 firmware 2026-12");
    ASSERT_TRUE(QDir().mkpath(folder));
    dialog.Tabs()->setCurrentIndex(4);
    CPageDlg& page = *dialog.CurrentPages().at(4);
    QStringList paths;
    for (const Nmr25FirmwareUnit& u : kNmr25FirmwareUnits)
        paths << QDir(folder).filePath(QStringLiteral("NMR25_%1_V0123.rfw").arg(u.caption));
    ChooseNmr25Firmware(page, prompt, paths);
    QApplication::processEvents();
    ExpectPathFieldsShowTheirFile(page, paths);
    const QStringList cut =
        CutFields(page).filter(QRegularExpression("^(?!(main|carriage|panel)FirmwarePath )"));
    EXPECT_TRUE(cut.isEmpty()) << cut.join(", ").toStdString();
    EXPECT_LE(dialog.width(), kLaptopRoom.width());
    EXPECT_LE(dialog.height(), kLaptopRoom.height());
    Screenshot(dialog, "nmr25-firmware");
}

// A jog refuses at the first of its checks that fails, in this order: the machine's state,
// the model's own refusal (the cover), the position, the workspace, then the step chosen.
// Each row breaks its check and every later one, so a check made out of its turn shows.
TEST_F(MainDialogPagesTest, AJogRefusesAtItsFirstFailingCheck) {
    struct Row {
        const char* broken;
        std::function<void(tecumatest::Answers&)> breakIt;
        const char* ktr72c;  // the message, "" for none
        const char* nmr25;
    };
    const std::vector<Row> rows = {
        {"state", [this](tecumatest::Answers&) { script->steady = {3, 0}; }, "", ""},
        {"cover", [](tecumatest::Answers& on) { on.getSensorBits = tecumatest::Returns(1); }, kCoverOpenText,
         kCoverOpenText},
        {"position",
         [](tecumatest::Answers& on) {
             on.getCurrentPosition_AxisForm = tecumatest::Returns(false);
             on.getPosition251_AxisForm = tecumatest::Returns(false);
         },
         "Failed to get current pos", "Failed to get current pos"},
        {"workspace", [](tecumatest::Answers& on) { on.getWorkspace = tecumatest::Returns(false); },
         "Failed to get current workspace.", ""},
        {"step", [](tecumatest::Answers&) {}, "Select Cursor Steps", "Select Cursor Steps"},
    };
    for (const char* model : {"Halvik KTR-72C", "Halvik NMR-25"}) {
        const bool nmr25 = std::string(model) == "Halvik NMR-25";
        for (size_t broken = 0; broken < rows.size(); ++broken) {
            SCOPED_TRACE(std::string(model) + ", broken from " + rows[broken].broken);
            script = std::make_shared<Script>();
            CTecumaDlg dialog;
            dialog.show();
            Connect(dialog, model);
            CPanelDlg& panel = *dialog.CurrentPanel();
            for (QRadioButton* radio : panel.findChildren<QRadioButton*>()) {
                radio->setAutoExclusive(false);
                radio->setChecked(false);
                radio->setAutoExclusive(true);
            }
            Tick(panel);  // no speed chosen: a click jogs
            for (size_t i = broken; i < rows.size(); ++i) rows[i].breakIt(script->machine.on);
            prompt.messages.clear();
            script->Clear();
            Click(panel, nmr25 ? "MoveTools X+" : "jogXPlus");
            const std::string want = nmr25 ? rows[broken].nmr25 : rows[broken].ktr72c;
            EXPECT_EQ(prompt.messages.join("|").toStdString(), want);
            EXPECT_TRUE(script->Actions().empty()) << "nothing moves";
        }
    }
}

// Closing the window while a page waits for an endless machine job (a KTR-6H aging run of
// no set length): the job is cancelled through its box and ends with its own closing
// steps, and the window closes once it has ended; nothing runs on without a window.
TEST_F(MainDialogPagesTest, ClosingTheWindowDuringAJobEndsTheJobFirst) {
    CTecumaDlg dialog;
    dialog.show();
    Connect(dialog, "Halvik KTR-6H");
    dialog.Tabs()->setCurrentIndex(1);
    CPageDlg& axis = *dialog.CurrentPages().at(1);
    Child<QComboBox>(axis, "agingAxis")->setCurrentIndex(0);
    Child<QComboBox>(axis, "period")->setCurrentIndex(3);  // Infinite
    ASSERT_EQ(Child<QComboBox>(axis, "period")->currentText(), "Infinite");
    prompt.answers = {Prompt::Answer::Yes, Prompt::Answer::Ok};
    size_t moves = 0, movesAfterClose = 0;
    bool closed = false, boxUpAtClose = false;
    // A run that goes on after the close is ended by a refused move, so the case fails
    // instead of hanging.
    script->machine.on.moveTo_ModelingForm = [&](auto&&...) { return movesAfterClose <= 50; };
    script->machine.onCall = [&](const tecumatest::Call& call) {
        if (call.name != "moveTo") return;
        if (closed) {
            ++movesAfterClose;
            return;
        }
        if (++moves == 4) {
            closed = true;
            boxUpAtClose = NewestWaitBox() != nullptr;
            dialog.close();
        }
    };
    script->Clear();
    Click(axis, "startAging");
    script->machine.onCall = nullptr;
    script->machine.on.moveTo_ModelingForm = tecumatest::Returns(true);
    ASSERT_TRUE(closed) << prompt.messages.join("; ").toStdString();
    EXPECT_TRUE(boxUpAtClose) << "the close came while the job's box was up";
    EXPECT_TRUE(script->Has("cancelJob")) << "the job was stopped";
    EXPECT_LE(movesAfterClose, 4u) << "only the run's closing steps came after the close";
    EXPECT_EQ(NewestWaitBox(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 5000)) << "the window closes once the job ended";
}

// Closing the window during a firmware installation, which cannot be cancelled: the
// installation runs to its end and says how it went, then the window closes. The device
// manager the installation opens afterwards stays shut, so no dialog outlives the window;
// without a close it opens as before and the window stays.
TEST_F(MainDialogPagesTest, AWindowClosedDuringAFirmwareInstallationClosesOnceItEnds) {
    struct Case {
        const char* what;
        const char* model;
        int firmwarePage;
        std::vector<const char*> browse;  // browse buttons, each answered with the next file
        std::vector<const char*> files;   // first bytes of the files
        DeviceStatus afterSend;           // what the machine says once it has a file
        bool close;
        const char* lastBox;
    };
    constexpr DeviceStatus kWritten{Phase(6) | Percent(100), 0};
    const Case cases[] = {
        {"KTR-72C installs", "Halvik KTR-72C", 3, {"browseFirmware"}, {"K"}, kWritten, true,
         "Success to update.\nPlease restart KTR-72C."},
        {"NMR-25 installs", "Halvik NMR-25", 4, {"browseMain", "browseCarriage", "browsePanel"}, {"M", "C", "P"},
         kWritten, true, "Success to update.\nPlease restart the machine."},
        {"KTR-6H fails", "Halvik KTR-6H", 3, {"browseFirmware"}, {"K"}, {Phase(11) | Percent(40), 0}, true,
         "Failed to update.\nPlease restart KTR-6H."},
        {"KTR-72C installs, no close", "Halvik KTR-72C", 3, {"browseFirmware"}, {"K"}, kWritten, false,
         "Success to update.\nPlease restart KTR-72C."},
    };
    QTemporaryDir files;
    const ControllerMakerScope maker([this](const std::string&) { return FakeMachine(script); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        script = std::make_shared<Script>();
        auto dialog = std::make_unique<CTecumaDlg>();
        dialog->show();
        Connect(*dialog, c.model);
        QueueFirmwareFiles(files, c.files, prompt);
        CPageDlg& page = *dialog->CurrentPages().at(c.firmwarePage);
        for (const char* browse : c.browse) Click(page, browse);
        bool closeAsked = false, boxUpAtClose = false;
        script->machine.onCall = [&](const tecumatest::Call&) {
            if (script->sentHistory.empty()) return;
            script->steady = c.afterSend;
            if (!c.close || closeAsked) return;
            closeAsked = true;
            boxUpAtClose = NewestWaitBox() != nullptr;
            dialog->close();
        };
        // A device manager that opens is noted and left with nothing chosen.
        bool managerOpened = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (auto* manager = dynamic_cast<CDeviceManager*>(QApplication::activeModalWidget())) {
                managerOpened = true;
                manager->List()->setCurrentItem(nullptr);
                manager->OnBnClickedClose();
            }
        });
        watch.start(0);
        prompt.messages.clear();
        dialog->Tabs()->setCurrentIndex(c.firmwarePage);
        MouseOn(Mouse::Click, Child<QPushButton>(page, "upgrade"));
        script->machine.onCall = nullptr;
        ASSERT_FALSE(prompt.messages.isEmpty());
        EXPECT_EQ(prompt.messages.last().toStdString(), c.lastBox) << "the installation said how it went";
        if (!c.close) {
            EXPECT_TRUE(managerOpened) << "without a close the device manager opens as before";
            EXPECT_TRUE(dialog->isVisible());
            continue;
        }
        EXPECT_TRUE(closeAsked && boxUpAtClose) << "the close came during the installation";
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog->isVisible(); }, 5000)) << "the window closes once it ended";
        EXPECT_FALSE(managerOpened) << "no device manager opens for a window that goes";
        for (QWidget* window : QApplication::topLevelWidgets())
            EXPECT_FALSE(window->isVisible()) << "outlives the window: " << window->objectName().toStdString();
        QApplication::processEvents();
        EXPECT_FALSE(managerOpened);
        dialog.reset();
    }
}
