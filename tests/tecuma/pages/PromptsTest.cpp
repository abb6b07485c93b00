// What the user sees of the pages' boxes: every confirmation with its icon and default
// button, Enter on a question whose default is No, and a firmware installation whose
// waits keep its box painting and whose failure box stands over it.
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <memory>

#include "tecuma/app/ProgressBox.h"
#include "tecuma/pages/ktr6/KTR6Pages.h"
#include "tecuma/pages/ktr6h/KTR6HPages.h"
#include "tecuma/pages/ktr72c/KTR72CPages.h"
#include "tecuma/pages/nmr25/NMR25Pages.h"
#include "tecuma/pages/vsp30t/VSP30TPages.h"
#include "tecuma/pages/zpm17/ZPM17Pages.h"
#include "tests/support/tecuma/PagesTestSupport.h"
#include "tests/tecuma/pages/ScriptedWaitMachine.h"

using namespace pagetest;
using tecuma::Prompt;

namespace {

// Every test here gets its own PageWorld; the fixture then puts its own clock over the world's,
// and the same clock is handed to each ScriptedWaitMachine, so the pages and the fake machine
// share one timeline.
class Prompts : public ::testing::Test {
protected:
    PageWorld world;
    PollClock clock;
    // Members are built in the order they are declared, so this scope is installed after the
    // world's own clock scope and removed before it; while the test runs, the pages sleep on
    // `clock`.
    tecuma::PageClockScope clockScope{clock};
};

// Each row's button is clicked twice, answered No and then Yes; the first box it raises must match
// the row's text, Yes/No buttons, icon and default, and the row's action must reach the machine
// only after Yes.
TEST_F(Prompts, ConfirmationsCarryTheirIconAndDefaultButton) {
    using I = Prompt::Icon;
    using D = Prompt::Default;
    struct Row {
        const char* page;
        PageMaker make;
        const char* button;
        const char* question;
        I icon;
        D preset;
        // Null for a row where only the box is checked, as with the KTR-6 load check.
        const char* action;  // what Yes lets through
    };
    // The question is compared character for character by EXPECT_EQ, so it must stay exactly as
    // the page writes it.
    const char* const removeParts =
        "Remove the following parts.\n1) tool installed in spindle\n2) Cramp installed in Mouting part\n3) Tools "
        "set on Stocker\n*If those parts are not removed, spindle may hit the parts*";
    const Row rows[] = {
        {"VSP-30T Info", Make<CVSP30TInfoDlg>(), "clearParameters", "Do you really want to clear all parameter?",
         I::Question, D::First, "clearAllParameters"},
        {"VSP-30T Projector", Make<CVSP30TProjectorDlg>(), "clearLightingTime",
         "Do you want to clear projector lighting time?", I::None, D::Second, "clearProjectorLightingTime"},
        {"VSP-30T Sub", Make<CVSP30TSubDlg>(), "clearHeadDistance", "Do you want to clear Head Distance?", I::None,
         D::Second, "clearHeadDistance"},
        {"NMR-25 SP/ATC", Make<CNMR25SpAtcDlg>(), "clearChuckCount", "Do you want to clear the chuck count?", I::None,
         D::First, "setChuckCount"},
        {"NMR-25 SP/ATC", Make<CNMR25SpAtcDlg>(), "clearSpindleMotorTime",
         "Do you want to clear the spindle motor time?", I::None, D::First, "clearSpindleMotorTime"},
        {"NMR-25 Axis", Make<CNMR25AxisDlg>(), "startAging", "Did you remove any cutting blocks?", I::None,
         D::Second, "changeTool"},
        {"ZPM-17 Info", Make<CZPM17InfoDlg>(), "clearHeadExchange",
         "Do you really want to reset Head Exchange Count?", I::None, D::Second, "setHeadExchangeCount"},
        {"ZPM-17 Sub", Make<CZPM17SubDlg>(), "clearLaserTime", "Do you want to clear Laser Pointer time?",
         I::Question, D::First, "clearLaserPointerTime"},
        {"KTR-6 Axis", Make<CKTR6AxisDlg>(), "clearLimitOffset", "Do you want to clear Limit Offset?", I::Question,
         D::First, "setLimitOffset"},
        {"KTR-6 Axis", Make<CKTR6AxisDlg>(), "startLoadCheck", removeParts, I::None, D::First, nullptr},
        {"KTR-6 SP/ATC", Make<CKTR6SpAtcDlg>(), "clearChuckCount", "Do you want to clear the chuck count?", I::None,
         D::First, "setChuckCount"},
        {"KTR-6 SP/ATC", Make<CKTR6SpAtcDlg>(), "clearMotorTime", "Do you want to clear the spindle motor time?",
         I::None, D::First, "clearSpindleMotorTime"},
        {"KTR-6 Output", Make<CKTR6OutputDlg>(), "sendTestData",
         "Prepare for the following tool.\r\n4mm Square End Mill in #1 stocker.", I::Information, D::Second,
         "sendJobData"},
        {"KTR-6H Axis", Make<CKTR6HAxisDlg>(), "clearLimitOffset", "Do you want to clear A Axis Limit Offset?",
         I::Question, D::First, "setLimitOffset"},
        {"KTR-6H SP/ATC", Make<CKTR6HSpAtcDlg>(), "clearUnitTime", "Do you want to clear the spindle unit time?",
         I::None, D::First, "clearSpindleUnitTime"},
        {"KTR-6H SP/ATC", Make<CKTR6HSpAtcDlg>(), "clearChuckCount", "Do you want to clear the chuck count?",
         I::None, D::First, "setChuckCount"},
        {"KTR-6H Output", Make<CKTR6HOutputDlg>(), "sendTestData",
         "Prepare for the following tool.\r\n2.8mm Square End Mill in #1 stocker.", I::Information, D::Second,
         "setSystemMode"},
        {"KTR-72C Axis", Make<CKTR72CAxisDlg>(), "clearLimitOffset",
         "Do you want to clear Limit Offset of A and B Axis?", I::Question, D::First, "setLimitOffset"},
        {"KTR-72C SP/ATC", Make<CKTR72CSpAtcDlg>(), "clearChuckCount", "Do you want to clear the chuck count?",
         I::None, D::First, "setChuckCount"},
        {"KTR-72C SP/ATC", Make<CKTR72CSpAtcDlg>(), "clearMotorTime", "Do you want to clear the spindle motor time?",
         I::None, D::First, "clearSpindleMotorTime"},
        {"KTR-72C Output", Make<CKTR72COutputDlg>(), "sendTestData",
         "Prepare for the following tool.\r\n4mm Square End Mill in #1 stocker\r\nR1 Ball End Mill in #2 stocker.",
         I::Information, D::Second, "sendJobData"},
    };
    for (const Row& row : rows)
        for (const Prompt::Answer answer : {Prompt::Answer::No, Prompt::Answer::Yes}) {
            // Names the row and the answer in every failure message, since a single loop covers
            // every row.
            const std::string where = std::string(row.page) + " " + row.button +
                                      (answer == Prompt::Answer::Yes ? " yes" : " no");
            // A fresh script and machine for each click, so Count sees only what this one answer
            // let through.
            WaitScript script;
            setController(new ScriptedWaitMachine(script, clock));
            std::unique_ptr<CPageDlg> page = row.make(&world.log);
            page->SetConnected(true);
            // Only pages that have a projector combo are touched; the other pages skip this line.
            if (auto* projector = page->findChild<QComboBox*>("projector")) projector->setCurrentIndex(0);
            // Clearing `shown` makes front() below the first box of this click; one scripted
            // answer serves that box.
            world.prompt.shown.clear();
            world.prompt.answers = {answer};
            Click(*page, row.button);
            // The controller is set back to none before the checks, so a failing ASSERT that ends
            // the test early does not leave this pass's machine installed.
            setController(nullptr);
            ASSERT_FALSE(world.prompt.shown.empty()) << where;
            // Only the first box is checked; any box the page shows after the answer is ignored.
            const auto& asked = world.prompt.shown.front();
            EXPECT_EQ(asked.text, row.question) << where;
            EXPECT_EQ(asked.buttons, Prompt::Buttons::YesNo) << where;
            EXPECT_EQ(asked.icon, row.icon) << where;
            EXPECT_EQ(asked.preset, row.preset) << where;
            if (row.action) {
                // For example, "VSP-30T Info" answered No must leave clearAllParameters at zero,
                // and answered Yes must call it at least once.
                EXPECT_EQ(script.Count(row.action) > 0, answer == Prompt::Answer::Yes) << where;
            }
        }
}

// Runs `act` on the first message box that opens; the box must have opened.
class OnMessageBox {
public:
    // A zero-interval timer fires once the event loop runs, which is inside the box's own modal
    // loop. It polls until a visible QMessageBox is the active modal widget, then stops so `act`
    // runs only once. If no box ever opens, `seen` stays false.
    explicit OnMessageBox(std::function<void(QMessageBox&)> act) {
        QObject::connect(&timer_, &QTimer::timeout, [this, act] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // Skips ticks that come before the box is shown, or while a different modal widget is
            // active.
            if (!box || !box->isVisible()) return;
            timer_.stop();
            seen = true;
            act(*box);
        });
        timer_.start(0);
    }
    bool seen = false;

private:
    QTimer timer_;
};

// Uses real boxes: one pass presses Enter and one clicks Yes. The projector page asks with No as
// its default, so Enter must leave the lighting time alone, while Yes clears it once.
TEST_F(Prompts, EnterOnAQuestionWhoseDefaultIsNoAnswersNo) {
    BoxesOnScreen boxes;
    // Declared after the world, so while this test runs this scope puts real boxes in place of the
    // world's scripted answers.
    tecuma::PromptScope scope(boxes);
    for (const bool enter : {true, false}) {
        WaitScript script;
        setController(new ScriptedWaitMachine(script, clock));
        CVSP30TProjectorDlg page(&world.log);
        page.show();
        Child<QComboBox>(page, "projector")->setCurrentIndex(1);
        QString caption;
        // Starts at Critical, so a box that never opened also fails the NoIcon check.
        QMessageBox::Icon icon = QMessageBox::Critical;
        OnMessageBox onBox([&](QMessageBox& box) {
            caption = box.windowTitle();
            icon = box.icon();
            if (enter)
                QTest::keyClick(&box, Qt::Key_Return);
            else
                box.button(QMessageBox::Yes)->click();
        });
        Click(page, "clearLightingTime");
        EXPECT_TRUE(onBox.seen);
        EXPECT_EQ(caption, "Tecuma");
        EXPECT_EQ(icon, QMessageBox::NoIcon);
        EXPECT_EQ(script.Count("clearProjectorLightingTime"), enter ? 0u : 1u) << (enter ? "Enter" : "Yes");
        setController(nullptr);
    }
}

// A clock that notes, at every sleep of a firmware road, how far the box's bar is and how
// often the box has painted.
class PaintWatch final : public halvik::FakeClock, public QObject {
public:
    // `progress` is -1 when no firmware box with a bar is visible.
    struct Moment {
        int progress;
        int paints;
    };
    // Lets fake time pass first, then finds the firmware box by its object name. A filter is
    // installed once on each new box, because `box_` becomes null when its box is destroyed. Every
    // sleep then records the bar and the paint count.
    void Sleep(uint32_t ms) override {
        FakeClock::Sleep(ms);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "upFirmDlg" && w != box_) {
                box_ = w;
                w->installEventFilter(this);
            }
        moments.push_back({VisibleProgress(), paints});
    }
    // Counts paint events and returns false, so the box still paints normally.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
    std::vector<Moment> moments;
    int paints = 0;

private:
    QPointer<QWidget> box_;
};

// Sets up a VSP-30T over the fake machine, with an image file in the world's folder. The maker
// scope builds each later adapter over the same shared script, so adapters that are rebuilt during
// the firmware road keep reading and recording the one script.
class FirmwareOnScreen : public ::testing::Test {
protected:
    FirmwareOnScreen() {
        script->model = script->printer = "Halvik VSP-30T";
        setController(FakeMachine(script));
        WriteFile(world.File("vsp30t.rfw"));
    }
    // The ASSERT here only returns from this helper, not from the test.
    static void WriteFile(const QString& path) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("RFW firmware image");
    }
    // Click returns only after the whole installation has run, boxes included.
    void Install(CVSP30TSubDlg& sub) {
        Child<QLineEdit>(sub, "firmwarePath")->setText(world.File("vsp30t.rfw"));
        Click(sub, "upgrade");
    }

    PageWorld world;
    std::shared_ptr<Script> script = std::make_shared<Script>();
    tecuma::ControllerMakerScope maker{[this](const std::string&) { return FakeMachine(script); }};
};

TEST_F(FirmwareOnScreen, WaitsKeepTheBoxPaintingAndTheBarMoving) {
    const DeviceStatus ready{2, 0};
    // The statuses are read in turn: first ready, then three phase-4 polls; after them every read
    // gets the phase-5 `steady` status.
    script->statuses = {ready, {Phase(4) | Percent(10), 0}, {Phase(4) | Percent(40), 0},
                        {Phase(4) | Percent(70), 0}};
    script->steady = {Phase(5) | Percent(90), 0};
    PaintWatch clock;
    tecuma::PageClockScope clockScope(clock);
    CVSP30TSubDlg sub(&world.log);
    sub.show();
    Install(sub);
    ASSERT_EQ(world.prompt.messages.last(), "Success to update.\nPlease restart the machine.");

    // The machine restarts its link for 5 s before anything is sent: the box paints
    // meanwhile instead of standing empty.
    int paintsBeforeSend = -1;
    // Keeps the paint count from the last sleep at which the bar still showed 0, which is before
    // anything was sent.
    for (const auto& m : clock.moments)
        if (m.progress == 0) paintsBeforeSend = m.paints;
    EXPECT_GT(paintsBeforeSend, 0) << "the box painted while the link came back";
    EXPECT_GT(clock.moments.size(), 5000u / tecuma::kServeStepMs) << "long sleeps go in short steps";
    std::vector<int> bar;
    // Collapses runs of equal values, so `bar` lists each value the bar showed once, in order.
    for (const auto& m : clock.moments)
        if (bar.empty() || bar.back() != m.progress) bar.push_back(m.progress);
    EXPECT_EQ(bar, (std::vector<int>{0, 25, 55, 85, 100})) << "the bar follows every poll";
    EXPECT_GT(clock.moments.back().paints, paintsBeforeSend) << "and is painted as it moves";
}

TEST_F(FirmwareOnScreen, FailureBoxStandsOverTheInstallingBox) {
    // One phase-4 poll at 20, then every read returns the write-error status.
    script->statuses = {{2, 0}, {Phase(4) | Percent(20), 0}};
    script->steady = {Phase(11) | Percent(20), 0};  // write error
    halvik::FakeClock clock;
    tecuma::PageClockScope clockScope(clock);
    BoxesOnScreen boxes;
    tecuma::PromptScope scope(boxes);
    QWidget main;
    main.resize(400, 300);
    main.show();
    // Gives the pages a main window for the installing box to hold; it is unset again once Install
    // returns.
    tecuma::SetMainWindow(&main);
    CVSP30TSubDlg sub(&world.log);
    sub.setParent(&main);
    sub.show();

    QString text;
    // Each flag starts at the value that fails its check, so a failure box that never opened
    // cannot pass.
    bool installingUp = false, ownedByIt = false, transientForIt = false, mainEnabled = true;
    QMessageBox::Icon icon = QMessageBox::Critical;
    OnMessageBox onBox([&](QMessageBox& box) {
        text = box.text();
        // Looks for the installing box while the failure box is still open, to check that it is
        // still visible and to compare ownership.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "upFirmDlg" && w->isVisible()) {
                installingUp = true;
                ownedByIt = box.parentWidget() == w;
                transientForIt = box.windowHandle() && box.windowHandle()->transientParent() == w->windowHandle();
            }
        mainEnabled = main.isEnabled();
        icon = box.icon();
        EXPECT_TRUE(box.isEnabled()) << "the user can answer it";
        // Clicking Ok ends the failure box's modal loop, so Install can go on and return.
        box.button(QMessageBox::Ok)->click();
    });
    Install(sub);
    tecuma::SetMainWindow(nullptr);

    ASSERT_TRUE(onBox.seen);
    EXPECT_EQ(text, "Failed to update.\nPlease restart the machine.");
    EXPECT_TRUE(installingUp) << "the installing box is still up under the failure box";
    EXPECT_TRUE(ownedByIt);
    EXPECT_TRUE(transientForIt) << "the window manager keeps it over the installing box";
    EXPECT_FALSE(mainEnabled) << "the installing box holds the main dialog";
    EXPECT_EQ(icon, QMessageBox::NoIcon);
    EXPECT_TRUE(main.isEnabled()) << "given back after the failure";
    // After the failed installation, no controller is installed.
    EXPECT_EQ(g_pController, nullptr);
}

}  // namespace
