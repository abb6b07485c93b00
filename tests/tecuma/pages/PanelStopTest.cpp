// The main dialog with each model's pages over the recording adapter, and the device
// manager it opens over a private spooler: whatever stops a panel first stops the move the
// panel started, and a page whose machine went away shows it and says so.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

#include "tecuma/app/DeviceManager.h"
#include "tecuma/app/TecumaDlg.h"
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

// A machine at rest inside its travel that takes every move.
void MachineMoves(Script& s) {
    tecumatest::Answers& on = s.machine.on;
    on.getSensorBits = tecumatest::Returns(0);
    const auto at = [](AxisPosition* p) {
        *p = {1000, 1000, -1000, 0, 0, 0};
        return true;
    };
    on.getCurrentPosition_AxisForm = at;
    on.getPosition251_AxisForm = at;
    on.getWorkspace = [](AxisPosition* min, AxisPosition* max) {
        *min = {0, 0, -50000, -100000, -100000, 0};
        *max = {100000, 100000, 0, 100000, 100000, 0};
        return true;
    };
    on.getCurrentPosition_VSP30TForm = [](int32_t* z) {
        *z = 1000;
        return true;
    };
    on.moveTo_ModelingForm = tecumatest::Returns(true);
    on.moveTo260_NMR25Form = tecumatest::Returns(true);
    on.moveTo_VSP30TForm = tecumatest::Returns(true);
}

class PanelStopTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(rig.Ready()) << rig.Log(); }
    void TearDown() override { setController(nullptr); }

    // The dialog as the connect road leaves it with `model` connected, over the fake machine.
    void Connect(CTecumaDlg& dialog, const std::string& model) {
        script->model = model;
        script->printer = "QUEUE_" + model.substr(7);
        setController(FakeMachine(script));
        MachineMoves(*script);
        dialog.SetConnection(true, QString::fromStdString(model));
        dialog.SetupModelTabs();
        ASSERT_NE(dialog.CurrentPanel(), nullptr);
        dialog.CurrentPanel()->StartStatusTimer();
    }

    bool appReady = (App(), true);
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

TEST_F(PanelStopTest, TheMachineGetsItsStopBeforeTheDeviceManagerOpens) {
    for (const HoldCase& c : kHoldCases) {
        SCOPED_TRACE(c.model);
        CTecumaDlg dialog;
        dialog.show();
        Connect(dialog, c.model);
        CPanelDlg& panel = *dialog.CurrentPanel();
        HoldAndLetGo(panel, c, *script);

        std::vector<std::string> beforeTheScan = {"<not opened>"};
        WhenDeviceManagerOpens([&] { beforeTheScan = script->Actions(); });
        QTest::mouseClick(dialog.findChild<QPushButton*>("deviceManagerButton"), Qt::LeftButton);
        EXPECT_EQ(beforeTheScan, (std::vector<std::string>{"cancelJob", "unloadController"}))
            << "the stop goes out while the adapter is still there";
    }
}

TEST_F(PanelStopTest, ClosingTheWindowOrStoppingThePanelStopsTheMoveFirst) {
    for (const HoldCase& c : kHoldCases) {
        SCOPED_TRACE(c.model);
        {
            SCOPED_TRACE("window closed");
            auto dialog = std::make_unique<CTecumaDlg>();
            dialog->show();
            Connect(*dialog, c.model);
            HoldAndLetGo(*dialog->CurrentPanel(), c, *script);
            dialog.reset();
            const auto actions = script->Actions();
            ASSERT_FALSE(actions.empty());
            EXPECT_EQ(actions.front(), "cancelJob") << "before the adapter is let go";
        }
        {
            SCOPED_TRACE("panel timers stopped (parameter put)");
            CTecumaDlg dialog;
            dialog.show();
            Connect(dialog, c.model);
            HoldAndLetGo(*dialog.CurrentPanel(), c, *script);
            StopPanelTimers();
            EXPECT_EQ(script->Actions(), std::vector<std::string>{"cancelJob"});
            script->Clear();
            StopPanelTimers();
            EXPECT_TRUE(script->Actions().empty()) << "a move is stopped once";
        }
    }
}

// The mills' panels stop a held move when the button is let go, also when the focus has
// gone elsewhere before the tick; the printer keeps its own rule (only the button that
// is still hot and focused stops the move), so its tick sends nothing here.
TEST_F(PanelStopTest, ALetGoButtonStopsTheMillsMoveAtTheNextTickWhereverTheFocusWent) {
    for (const HoldCase& c : kHoldCases) {
        SCOPED_TRACE(c.model);
        CTecumaDlg dialog;
        dialog.show();
        Connect(dialog, c.model);
        CPanelDlg& panel = *dialog.CurrentPanel();
        HoldAndLetGo(panel, c, *script);
        dialog.findChild<QPushButton*>("deviceManagerButton")->setFocus();
        Tick(panel);
        const auto actions = script->Actions();
        const bool printer = std::string(c.model) == "Halvik VSP-30T";
        EXPECT_EQ(actions, printer ? std::vector<std::string>{} : std::vector<std::string>{"cancelJob"});
        script->Clear();
        Tick(panel);
        EXPECT_TRUE(script->Actions().empty()) << "stopped once";
    }
}
