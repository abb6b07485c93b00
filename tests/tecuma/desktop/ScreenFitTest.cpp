// The main dialog on a real X server under a window manager, on a screen of the size the
// wrapper was given (HALVIK_SCREEN_SIZE): the NMR-25 firmware page with a long path in each
// field keeps the window within the screen with every button on it, each field shows the
// end of its path with the whole path as its tip, and the pages opened next are no wider.
// The screens are saved beside the build as tecuma-fit-<size>-<step>.png.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTest>

#include <unistd.h>

#include "tecuma/DataFolder.h"
#include "tests/support/tecuma/ConnectedDialog.h"
#include "tests/support/tecuma/TempFolder.h"
#include "tests/tecuma/desktop/XStacking.h"

using namespace pagetest;
using namespace tecuma;

namespace {

constexpr int kPathLength = 95;

// The visible buttons of `window` that are not wholly on `screen`, by name.
QStringList ButtonsOffScreen(QWidget& window, const QRect& screen) {
    QStringList off;
    for (QPushButton* b : window.findChildren<QPushButton*>()) {
        if (!b->isVisibleTo(&window)) continue;
        const QRect global(b->mapToGlobal(QPoint(0, 0)), b->size());
        if (!screen.contains(global)) off << b->objectName();
    }
    return off;
}

class ScreenFitTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariable("QT_QPA_PLATFORM") != "xcb" || !std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs an X server (the test's wrapper starts Xvfb with openbox)";
        if (!x.Open()) GTEST_SKIP() << "the X server cannot be reached";
        QElapsedTimer started;
        started.start();
        while (!x.WindowManagerRuns() && started.elapsed() < 10000) usleep(50000);
        if (!x.WindowManagerRuns()) GTEST_SKIP() << "no window manager came up";
        ASSERT_TRUE(folder.isValid());
    }
    void TearDown() override { setController(nullptr); }

    // Lets the layouts and the window manager settle: the window's frame stays the same
    // over several rounds (a busy machine may take seconds to map and place it).
    static void Settle(QWidget& window) {
        QRect last;
        int steady = 0;
        QElapsedTimer waited;
        waited.start();
        while (steady < 5 && waited.elapsed() < 10000) {
            QTest::qWait(30);
            QApplication::processEvents();
            const QRect now = window.frameGeometry();
            steady = now == last ? steady + 1 : 0;
            last = now;
        }
    }
    void Save(QWidget& window, const char* step) {
        Settle(window);
        const QString name = QStringLiteral(HALVIK_BINARY_DIR "/tecuma-fit-%1-%2.png")
                                 .arg(qEnvironmentVariable("HALVIK_SCREEN_SIZE", "default"), step);
        EXPECT_TRUE(window.screen()->grabWindow(0).save(name)) << name.toStdString();
    }
    // A firmware file's path for `unit`, exactly kPathLength characters long.
    QString LongPath(const char* unit) {
        QString dir = folder.filePath("NMR-25 firmware for the bench");
        const QString file = QStringLiteral("/NMR25_%1_V0123.rfw").arg(unit);
        const int pad = kPathLength - static_cast<int>(dir.size() + file.size());
        EXPECT_GT(pad, 0);
        dir += QString(std::max(pad, 1), 'x');
        QDir().mkpath(dir);
        EXPECT_EQ(dir.size() + file.size(), kPathLength);
        return dir + file;
    }

    bool appReady = (App(), true);
    xstack::Connection x;
    QTemporaryDir folder;
    // The log the pages write goes to this test's folder, never the machine's shared one.
    ScopedEnv data{tecuma::kCommonDataEnv, folder.path().toStdString()};
    ScriptedPrompt prompt;
    PromptScope promptScope{prompt};
    halvik::FakeClock clock;
    PageClockScope clockScope{clock};
    std::shared_ptr<Script> script = std::make_shared<Script>();
};

}  // namespace

TEST_F(ScreenFitTest, LongFirmwarePathsKeepTheWindowOnItsScreen) {
    CTecumaDlg dialog;
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    dialog.move(screen.topLeft());
    // A window mapped while the window manager is still taking over the screen may never
    // be shown: it is shown again then. A busy machine may take seconds each time.
    bool shown = false;
    for (int attempt = 0; attempt < 6 && !shown; ++attempt) {
        if (attempt > 0) {
            dialog.hide();
            QApplication::processEvents();
        }
        dialog.show();
        shown = QTest::qWaitForWindowExposed(&dialog, 10000);
    }
    ASSERT_TRUE(shown) << "the window was not shown within a minute";
    ConnectFake(dialog, script, "Halvik NMR-25");
    Settle(dialog);
    // Where the window manager put it is its own choice: the window starts at the corner.
    dialog.move(screen.topLeft());
    Settle(dialog);
    ASSERT_TRUE(screen.contains(dialog.frameGeometry())) << "the window starts on its screen";
    const int widthBefore = dialog.width();
    const int minimumBefore = dialog.minimumSizeHint().width();

    dialog.Tabs()->setCurrentIndex(4);
    CPageDlg& output = *dialog.CurrentPages().at(4);
    QStringList paths;
    for (const Nmr25FirmwareUnit& u : kNmr25FirmwareUnits) paths << LongPath(u.caption);
    ChooseNmr25Firmware(output, prompt, paths);
    Save(dialog, "nmr25-firmware");

    EXPECT_LE(dialog.minimumSizeHint().width(), screen.width());
    EXPECT_LE(dialog.minimumWidth(), screen.width());
    EXPECT_LE(dialog.minimumHeight(), screen.height());
    EXPECT_TRUE(screen.contains(dialog.frameGeometry())) << "window " << dialog.geometry().width() << " wide";
    EXPECT_TRUE(ButtonsOffScreen(dialog, screen).isEmpty()) << ButtonsOffScreen(dialog, screen).join(", ").toStdString();
    ExpectPathFieldsShowTheirFile(output, paths);

    // Leaving the page gives its width back; the next model's pages are no wider.
    dialog.Tabs()->setCurrentIndex(0);
    Settle(dialog);
    EXPECT_LE(dialog.minimumSizeHint().width(), minimumBefore);
    EXPECT_LE(dialog.width(), widthBefore);
    ConnectFake(dialog, script, "Halvik VSP-30T");
    Save(dialog, "vsp30t-next");
    EXPECT_LE(dialog.width(), widthBefore);
    EXPECT_TRUE(screen.contains(dialog.frameGeometry()));

    // A page that needs more than the window has makes it grow, on its screen; leaving the
    // page gives the width back.
    ConnectFake(dialog, script, "Halvik NMR-25");
    dialog.resize(dialog.minimumSizeHint());
    Settle(dialog);
    const int narrow = dialog.width();
    dialog.Tabs()->setCurrentIndex(3);  // Adjust, wider than Info
    Settle(dialog);
    EXPECT_GT(dialog.width(), narrow);
    EXPECT_TRUE(screen.contains(dialog.frameGeometry()));
    Save(dialog, "nmr25-adjust-grown");
    dialog.Tabs()->setCurrentIndex(0);
    Settle(dialog);
    EXPECT_EQ(dialog.width(), narrow);

    // No page of any model asks for more than the screen.
    for (const char* model : {"Halvik VSP-30T", "Halvik KTR-6", "Halvik KTR-6H", "Halvik KTR-72C", "Halvik ZPM-17",
                              "Halvik NMR-25"}) {
        ConnectFake(dialog, script, model);
        for (int tab = 0; tab < dialog.Tabs()->count(); ++tab) {
            SCOPED_TRACE(std::string(model) + " tab " + std::to_string(tab));
            dialog.Tabs()->setCurrentIndex(tab);
            Settle(dialog);
            if (std::string(model) == "Halvik KTR-6H" && tab == 1) Save(dialog, "ktr6h-axis");
            EXPECT_LE(dialog.minimumSizeHint().width(), screen.width());
            EXPECT_LE(dialog.minimumSizeHint().height(), screen.height());
            EXPECT_TRUE(screen.contains(dialog.frameGeometry())) << dialog.width() << "x" << dialog.height();
            EXPECT_TRUE(ButtonsOffScreen(dialog, screen).isEmpty())
                << ButtonsOffScreen(dialog, screen).join(", ").toStdString();
        }
    }
}
