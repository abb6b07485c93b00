// The main dialog's connect road and exit against emulated machines behind the real
// adapters and libraries: the device manager it opens is driven as a user would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "tecuma/C3DAllController.h"
#include "tecuma/Prompt.h"
#include "tecuma/app/DeviceManager.h"
#include "tecuma/app/TecumaDlg.h"
#include "tests/support/tecuma/FieldGeometry.h"
#include "tests/support/tecuma/MachineRig.h"
#include "tests/support/tecuma/QtTestApp.h"
#include "tests/support/tecuma/RecordingAdapter.h"

namespace {

constexpr uint16_t kSetSystemMode = 0x209;

// Runs `choose` on the device manager once the connect road has opened it. A device
// manager still open afterwards is a failure and is closed, so the road never hangs.
void WhenDeviceManagerOpens(std::function<void(CDeviceManager&)> choose) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, choose] {
        auto* manager = dynamic_cast<CDeviceManager*>(QApplication::activeModalWidget());
        if (!manager)
            return;
        timer->stop();
        timer->deleteLater();
        choose(*manager);
        if (manager->isVisible()) {
            ADD_FAILURE() << "the device manager stayed open";
            manager->done(QDialog::Rejected);
        }
    });
    timer->start(0);
}

void Choose(CDeviceManager& manager, const QString& printer, const char* button) {
    QTreeWidget* list = manager.List();
    const auto found = list->findItems(printer, Qt::MatchExactly, 0);
    list->setCurrentItem(found.isEmpty() ? nullptr : found.front());
    QTest::mouseClick(manager.findChild<QPushButton*>(button), Qt::LeftButton);
}

QStringList TabLabels(const CTecumaDlg& dialog) {
    QStringList labels;
    for (int i = 0; i < dialog.Tabs()->count(); ++i)
        labels << dialog.Tabs()->tabText(i);
    return labels;
}

QString StatusText(const CTecumaDlg& dialog) { return dialog.findChild<QLabel*>("status")->text(); }

std::vector<bool> Visible(const std::vector<CPageDlg*>& pages) {
    std::vector<bool> shown;
    for (const CPageDlg* page : pages)
        shown.push_back(page->isVisible());
    return shown;
}

bool AllConnected(const std::vector<CPageDlg*>& pages, bool connected) {
    return std::all_of(pages.begin(), pages.end(), [&](const CPageDlg* p) { return p->Connected() == connected; });
}

bool SentSystemModeZero(devsim::MachineEmulator& machine) {
    for (const auto& command : machine.Commands())
        if (command.code == kSetSystemMode && command.payload == std::vector<uint8_t>(4, 0))
            return true;
    return false;
}

class MainDialogTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(rig_.Ready()) << rig_.Log(); }
    void TearDown() override { setController(nullptr); }

    MachineRig rig_;
    tecuma::ScriptedPrompt prompt_;
    tecuma::PromptScope scope_{prompt_};
};

}  // namespace

TEST_F(MainDialogTest, ConnectRoadShowsTheChosenModelAndLogsIt) {
    ASSERT_TRUE(rig_.Attach("A_VSP30T", "VSP-30T", "V0001")) << rig_.Log();
    ASSERT_TRUE(rig_.Attach("B_KTR6H", "KTR-6H", "K0001")) << rig_.Log();
    CTecumaDlg dialog;
    dialog.show();
    EXPECT_EQ(g_pMainDlg, &dialog);
    EXPECT_EQ(tecuma::mainDialogLink(), &dialog);

    WhenDeviceManagerOpens([](CDeviceManager& m) { Choose(m, "B_KTR6H", "connect"); });
    dialog.OnInitDialog();
    EXPECT_TRUE(dialog.Connected());
    EXPECT_EQ(dialog.ModelName(), "Halvik KTR-6H");
    EXPECT_EQ(dialog.windowTitle(), TecumaCaption(1, 0, 0));
    EXPECT_EQ(TabLabels(dialog), QStringList({"Info", "Axis", "SP/ATC", "Output", "Sub"}));
    EXPECT_EQ(Visible(dialog.CurrentPages()), (std::vector<bool>{true, false, false, false, false}));
    EXPECT_TRUE(AllConnected(dialog.CurrentPages(), true));
    ASSERT_NE(dialog.CurrentPanel(), nullptr);
    EXPECT_TRUE(dialog.CurrentPanel()->isVisible());
    EXPECT_TRUE(dialog.CurrentPanel()->Connected());
    EXPECT_TRUE(dialog.CurrentPanel()->StatusTimerRunning());
    EXPECT_EQ(StatusText(dialog), "B_KTR6H");
    EXPECT_EQ(dialog.Log().ModelName(), "Halvik KTR-6H");
    const std::string ktrLog = rig_.LogFile("Halvik KTR-6H");
    EXPECT_NE(ktrLog.find(" Connected\n"), std::string::npos) << ktrLog;
    EXPECT_TRUE(ktrLog.ends_with(" Open  KTR-6H Tecuma")) << ktrLog;

    dialog.Tabs()->setCurrentIndex(2);
    EXPECT_EQ(Visible(dialog.CurrentPages()), (std::vector<bool>{false, false, true, false, false}));

    StopPanelTimers();
    EXPECT_FALSE(dialog.CurrentPanel()->StatusTimerRunning());
    CPanelDlg* ktrPanel = dialog.CurrentPanel();
    const std::vector<CPageDlg*> ktrPages = dialog.CurrentPages();

    // The road again, from the button: the old machine is let go, the new one shown.
    WhenDeviceManagerOpens([](CDeviceManager& m) { Choose(m, "A_VSP30T", "connect"); });
    QTest::mouseClick(dialog.findChild<QPushButton*>("deviceManagerButton"), Qt::LeftButton);
    EXPECT_EQ(dialog.ModelName(), "Halvik VSP-30T");
    EXPECT_EQ(TabLabels(dialog), QStringList({"Info", "Projector", "Sub"}));
    EXPECT_EQ(Visible(dialog.CurrentPages()), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(Visible(ktrPages), std::vector<bool>(5, false));
    EXPECT_FALSE(ktrPanel->isVisible());
    EXPECT_FALSE(ktrPanel->Connected());
    EXPECT_TRUE(dialog.CurrentPanel()->StatusTimerRunning());
    EXPECT_EQ(StatusText(dialog), "A_VSP30T");
    EXPECT_NE(rig_.LogFile("Halvik VSP-30T").find(" Connected"), std::string::npos);
    EXPECT_TRUE(prompt_.messages.isEmpty()) << prompt_.messages.join("; ").toStdString();
}

// What a page asks of the main dialog (after a parameter put or a firmware installation)
// goes through the link the pages own, and reaches the real dialog.
TEST_F(MainDialogTest, APagesRequestsReachTheMainDialogThroughItsLink) {
    ASSERT_TRUE(rig_.Attach("A_VSP30T", "VSP-30T", "V0001")) << rig_.Log();
    CTecumaDlg dialog;
    dialog.show();
    WhenDeviceManagerOpens([](CDeviceManager& m) { Choose(m, "A_VSP30T", "connect"); });
    dialog.OnInitDialog();
    ASSERT_TRUE(dialog.Connected());
    tecuma::MainDialogLink* link = tecuma::mainDialogLink();
    ASSERT_EQ(link, &dialog);

    link->StopPanelTimers();
    EXPECT_FALSE(dialog.CurrentPanel()->StatusTimerRunning());

    link->SetConnection(false, {});
    EXPECT_FALSE(dialog.Connected());
    EXPECT_TRUE(AllConnected(dialog.CurrentPages(), false));
    EXPECT_FALSE(dialog.CurrentPanel()->Connected());

    WhenDeviceManagerOpens([](CDeviceManager& m) { Choose(m, "A_VSP30T", "connect"); });
    link->RunDeviceManager();
    EXPECT_TRUE(dialog.Connected());
    EXPECT_EQ(dialog.ModelName(), "Halvik VSP-30T");
    EXPECT_TRUE(AllConnected(dialog.CurrentPages(), true));
    EXPECT_TRUE(dialog.CurrentPanel()->StatusTimerRunning());
}

TEST_F(MainDialogTest, OfflineModelOrNoModel) {
    ASSERT_TRUE(rig_.AddUnpluggedQueue("C_NMR25", "NMR-25", "N0001")) << rig_.Log();
    ASSERT_TRUE(rig_.Attach("D_VSP30T", "VSP-30T", "V0002")) << rig_.Log();
    struct Case {
        const char* what;
        const char* row;
        const char* button;
        bool unplugAfterScan;
        QString model;
        QStringList tabs;
    };
    const Case cases[] = {
        {"offline NMR-25", "C_NMR25", "offline", false, "Halvik NMR-25",
         {"Info", "Axis", "SP/ATC", "Adjust", "Output", "Sub"}},
        {"offline on a ready row", "D_VSP30T", "offline", false, "", {}},
        {"connect to a machine unplugged since the scan", "D_VSP30T", "connect", true, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(rig_.LogFolder());
        CTecumaDlg dialog;
        dialog.show();
        WhenDeviceManagerOpens([&](CDeviceManager& m) {
            rig_.Machine(0).SetPresent(!c.unplugAfterScan);
            Choose(m, c.row, c.button);
        });
        dialog.OnInitDialog();
        rig_.Machine(0).SetPresent(true);
        EXPECT_FALSE(dialog.Connected());
        EXPECT_EQ(dialog.ModelName(), c.model);
        EXPECT_EQ(TabLabels(dialog), c.tabs);
        EXPECT_TRUE(AllConnected(dialog.CurrentPages(), false));
        if (CPanelDlg* panel = dialog.CurrentPanel()) {
            EXPECT_FALSE(panel->StatusTimerRunning());
        }
        EXPECT_EQ(StatusText(dialog), c.model + " OFFLINE-MODE");
        // No connection yet: the line goes to the series of the empty prefix.
        const std::string log = rig_.LogFile("");
        EXPECT_TRUE(log.starts_with("\n") && log.ends_with(" DisConnected")) << log;
    }
}

TEST_F(MainDialogTest, WithNoMachineTheDeviceManagerClosesAndOpensAgain) {
    CTecumaDlg dialog;
    dialog.show();
    bool closed = false;
    WhenDeviceManagerOpens([&](CDeviceManager& m) {
        QTest::keyClick(&m, Qt::Key_Escape);
        closed = !m.isVisible();
    });
    dialog.OnInitDialog();
    EXPECT_TRUE(closed);
    EXPECT_FALSE(dialog.Connected());
    EXPECT_TRUE(dialog.ModelName().isEmpty());
    EXPECT_TRUE(TabLabels(dialog).isEmpty());
    EXPECT_EQ(StatusText(dialog), " OFFLINE-MODE");

    // "Device Manager" opens it again; its Close ends it the same way.
    bool reopened = false;
    WhenDeviceManagerOpens([&](CDeviceManager& m) {
        reopened = true;
        QTest::mouseClick(m.findChild<QPushButton*>("close"), Qt::LeftButton);
    });
    QTest::mouseClick(dialog.findChild<QPushButton*>("deviceManagerButton"), Qt::LeftButton);
    EXPECT_TRUE(reopened);
    EXPECT_TRUE(dialog.ModelName().isEmpty());
    EXPECT_TRUE(prompt_.messages.isEmpty()) << prompt_.messages.join("; ").toStdString();
}

TEST_F(MainDialogTest, ExitPutsKtr6hBackIntoNormalModeOnly) {
    ASSERT_TRUE(rig_.Attach("A_VSP30T", "VSP-30T", "V0001")) << rig_.Log();
    ASSERT_TRUE(rig_.Attach("B_KTR6H", "KTR-6H", "K0001")) << rig_.Log();
    struct Case {
        const char* printer;
        size_t machine;
        bool reset;
    };
    for (const Case& c : {Case{"B_KTR6H", 1, true}, Case{"A_VSP30T", 0, false}}) {
        SCOPED_TRACE(c.printer);
        {
            CTecumaDlg dialog;
            const QString row = c.printer;
            WhenDeviceManagerOpens([row](CDeviceManager& m) { Choose(m, row, "connect"); });
            dialog.OnInitDialog();
            ASSERT_TRUE(dialog.Connected());
            rig_.Machine(c.machine).ClearCommands();
        }
        EXPECT_EQ(SentSystemModeZero(rig_.Machine(c.machine)), c.reset);
        EXPECT_EQ(g_pController, nullptr);
        EXPECT_EQ(g_pMainDlg, nullptr);
        EXPECT_EQ(tecuma::mainDialogLink(), nullptr);
    }
}

namespace {

// Every visible control of `panel` inside the panel and at least as large as its
// minimumSizeHint; the names of those that are not.
QStringList Squeezed(const QWidget& panel) {
    QStringList bad;
    for (const QWidget* w : panel.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&panel))
            continue;
        const QRect box(w->mapTo(&panel, QPoint(0, 0)), w->size());
        const QSize least = w->minimumSizeHint();
        const QString name = w->metaObject()->className() + QString(" ") + w->objectName();
        if (!panel.rect().contains(box))
            bad << name + " outside";
        if (least.isValid() && (w->width() < least.width() || w->height() < least.height()))
            bad << name + QString(" %1x%2 < %3x%4").arg(w->width()).arg(w->height()).arg(least.width()).arg(least.height());
    }
    return bad;
}

}  // namespace

TEST_F(MainDialogTest, EveryModelsPanelGetsTheRoomItsControlsNeed) {
    // The device manager lists no KTR-6 (its library is not scanned): that model's set is
    // taken as a page's own reconnect would hand it over. The ZPM-17 library lists its
    // machine under the model name, not the queue's.
    const struct {
        const char* queue;
        const char* row;
        const char* model;
        const char* jog;  // a mill's +X button, disabled without a machine
    } models[] = {
        {nullptr, nullptr, "KTR-6", "jogXPlus"},
        {"Q_KTR6H", "Q_KTR6H", "KTR-6H", "jogXPlus"},
        {"Q_KTR72C", "Q_KTR72C", "KTR-72C", "jogXPlus"},
        {"Q_NMR25", "Q_NMR25", "NMR-25", "MoveTools X+"},
        {"Q_ZPM17", "Halvik ZPM-17", "ZPM-17", nullptr},
        {"Q_VSP30T", "Q_VSP30T", "VSP-30T", nullptr},
    };
    for (const auto& m : models) {
        if (m.queue) {
            ASSERT_TRUE(rig_.AddUnpluggedQueue(m.queue, m.model, "S0001")) << rig_.Log();
        }
    }
    for (const auto& m : models) {
        SCOPED_TRACE(m.model);
        CTecumaDlg dialog;
        dialog.show();
        if (m.queue) {
            const QString row = m.row;
            WhenDeviceManagerOpens([row](CDeviceManager& manager) { Choose(manager, row, "offline"); });
            dialog.OnInitDialog();
        } else {
            dialog.SetConnection(false, QString("Halvik ") + m.model);
            dialog.SetupModelTabs();
        }
        QApplication::processEvents();
        ASSERT_EQ(dialog.ModelName(), QString("Halvik ") + m.model);
        CPanelDlg* panel = dialog.CurrentPanel();
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(panel->isVisible());

        const QRect panelBox(panel->mapTo(&dialog, QPoint(0, 0)), panel->size());
        EXPECT_TRUE(dialog.rect().contains(panelBox));
        EXPECT_GE(panel->height(), panel->minimumSizeHint().height());
        EXPECT_TRUE(Squeezed(*panel).isEmpty()) << Squeezed(*panel).join(", ").toStdString();
        if (m.jog) {
            auto* stop = panel->findChild<QPushButton*>("stop");
            ASSERT_NE(stop, nullptr);
            EXPECT_TRUE(stop->isVisibleTo(panel));
            EXPECT_TRUE(stop->isEnabled());
            auto* jog = panel->findChild<QPushButton*>(m.jog);
            ASSERT_NE(jog, nullptr);
            EXPECT_FALSE(jog->isEnabled());
        }
        // The whole offline text is in view.
        auto* status = dialog.findChild<QLabel*>("status");
        EXPECT_EQ(status->text(), QString("Halvik ") + m.model + " OFFLINE-MODE");
        EXPECT_GE(status->width(), status->fontMetrics().horizontalAdvance(status->text()));
        // The window fits a laptop screen, and every page shows its fields' whole values.
        EXPECT_LE(dialog.width(), kLaptopRoom.width());
        EXPECT_LE(dialog.height(), kLaptopRoom.height());
        for (int tab = 0; tab < dialog.Tabs()->count(); ++tab) {
            dialog.Tabs()->setCurrentIndex(tab);
            QApplication::processEvents();
            CPageDlg* page = dialog.CurrentPages()[tab];
            SCOPED_TRACE(dialog.Tabs()->tabText(tab).toStdString());
            EXPECT_TRUE(CutFields(*page).isEmpty()) << CutFields(*page).join(", ").toStdString();
            EXPECT_TRUE(Squeezed(*page).isEmpty()) << Squeezed(*page).join(", ").toStdString();
            EXPECT_LE(dialog.width(), kLaptopRoom.width());
            EXPECT_LE(dialog.height(), kLaptopRoom.height());
            if (const char* shots = std::getenv("TECUMA_SCREENSHOT_DIR"))
                dialog.grab().save(QString("%1/%2-%3.png").arg(shots, m.model).arg(tab));
        }
        dialog.Tabs()->setCurrentIndex(0);
        QApplication::processEvents();
        // The first page and the log are usable too; the log takes what the window gives.
        CPageDlg* first = dialog.CurrentPages().front();
        EXPECT_TRUE(first->isVisible());
        EXPECT_TRUE(Squeezed(*first).isEmpty()) << Squeezed(*first).join(", ").toStdString();
        const QSize logBefore = dialog.Log().size();
        EXPECT_GE(logBefore.height(), dialog.Log().minimumSizeHint().height());
        dialog.resize(dialog.size() + QSize(300, 200));
        QApplication::processEvents();
        EXPECT_GT(dialog.Log().width(), logBefore.width()) << dialog.width() << "x" << dialog.height();
        EXPECT_GT(dialog.Log().height(), logBefore.height());
        EXPECT_TRUE(Squeezed(*panel).isEmpty()) << Squeezed(*panel).join(", ").toStdString();
    }
}

namespace {

// One tick of a panel's status timer as its kept timer id delivers it.
void Tick(CPanelDlg& panel) {
    QTimerEvent event(panel.StatusTimerId());
    QApplication::sendEvent(&panel, &event);
}

// A key as the keyboard delivers it: to the widget with the focus.
void Key(QEvent::Type type, int key) {
    QKeyEvent event(type, key, Qt::NoModifier, QString(QChar(key).toLower()));
    QApplication::sendEvent(QApplication::focusWidget(), &event);
}

}  // namespace

// After an NMR-25 session the device manager connects a KTR-6H: the hidden NMR-25 panel
// must neither poll that machine nor jog it from the hot keys; only the KTR-6H panel
// acts, and a chord held on it moves the machine once.
TEST_F(MainDialogTest, OnlyTheConnectedModelsPanelReachesTheMachine) {
    ASSERT_TRUE(rig_.Attach("C_NMR25", "NMR-25", "N0001")) << rig_.Log();
    ASSERT_TRUE(rig_.Attach("B_KTR6H", "KTR-6H", "K0001")) << rig_.Log();
    CTecumaDlg dialog;
    dialog.show();
    WhenDeviceManagerOpens([](CDeviceManager& m) { Choose(m, "C_NMR25", "connect"); });
    dialog.OnInitDialog();
    ASSERT_EQ(dialog.ModelName(), "Halvik NMR-25");
    CPanelDlg* nmr25 = dialog.CurrentPanel();
    ASSERT_TRUE(nmr25->StatusTimerRunning());

    WhenDeviceManagerOpens([](CDeviceManager& m) { Choose(m, "B_KTR6H", "connect"); });
    QTest::mouseClick(dialog.findChild<QPushButton*>("deviceManagerButton"), Qt::LeftButton);
    ASSERT_EQ(dialog.ModelName(), "Halvik KTR-6H");
    CPanelDlg* ktr6h = dialog.CurrentPanel();
    ASSERT_TRUE(ktr6h->StatusTimerRunning());
    for (CPanelDlg* panel : dialog.Panels()) {
        SCOPED_TRACE(panel->objectName().toStdString());
        EXPECT_EQ(panel->StatusTimerRunning(), panel == ktr6h);
        EXPECT_EQ(panel->Connected(), panel == ktr6h);
    }

    // From here the machine records every call: a ready KTR-6H with X at 1.000 mm.
    auto machine = std::make_shared<tecumatest::Recording>();
    machine->on.getStatus = [](uint32_t* state, uint32_t* flags) {
        *state = 2;
        *flags = 0;
        return true;
    };
    machine->on.getSensorBits = tecumatest::Returns(0);
    machine->on.getCurrentPosition_AxisForm = [](AxisPosition* p) {
        *p = {};
        p->x = 1000;
        return true;
    };
    machine->on.getWorkspace = [](AxisPosition* min, AxisPosition* max) {
        *min = {};
        *max = {100000, 100000, 0, 0, 0, 0};
        return true;
    };
    machine->anyBool = [](const tecumatest::Call&) { return true; };
    setController(new tecumatest::RecordingAdapter(machine));

    // Every tick of a hidden panel is ignored.
    for (CPanelDlg* panel : dialog.Panels()) {
        if (panel == ktr6h) continue;
        SCOPED_TRACE(panel->objectName().toStdString());
        machine->Clear();
        Tick(*panel);
        EXPECT_EQ(machine->Texts(), std::vector<std::string>{});
    }

    // X with I held over a KTR-6H jog button, in "1 Step": every panel's timer fires once.
    QApplication::setActiveWindow(&dialog);
    Tick(*ktr6h);  // the controls are enabled on the first tick with a machine
    ktr6h->findChild<QRadioButton*>("radio1125")->click();
    Tick(*ktr6h);  // and the step mode taken on the next
    auto* plusX = ktr6h->findChild<QPushButton*>("jogXPlus");
    ASSERT_NE(plusX, nullptr);
    QApplication::processEvents();
    plusX->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), plusX) << QApplication::focusWidget()->objectName().toStdString();
    machine->Clear();
    Key(QEvent::KeyPress, Qt::Key_X);
    Key(QEvent::KeyPress, Qt::Key_I);
    for (CPanelDlg* panel : dialog.Panels()) Tick(*panel);
    Key(QEvent::KeyRelease, Qt::Key_I);
    Key(QEvent::KeyRelease, Qt::Key_X);
    EXPECT_EQ(machine->Actions(), std::vector<std::string>{"moveTo 1010 0 0 0 0 0 100"}) << testing::PrintToString(machine->Texts());
    EXPECT_FALSE(machine->Has("getPosition251"));
    EXPECT_FALSE(machine->Has("getUnitFirmwareVersion"));
    machine->Forget();
    setController(nullptr);
}
