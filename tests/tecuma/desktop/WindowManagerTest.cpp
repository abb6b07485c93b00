// A firmware installation that fails, on a real X server under a window manager: the
// failure box must be the topmost window, over the installing box, where the user sees it.
// The screen is saved beside the build as tecuma-firmware-failure.png.
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "tecuma/app/ProgressBox.h"
#include "tecuma/pages/vsp30t/VSP30TPages.h"
#include "tests/support/tecuma/PagesTestSupport.h"
#include "tests/tecuma/desktop/XStacking.h"

using namespace pagetest;

namespace {

std::optional<size_t> IndexOf(const std::vector<unsigned long>& stacking, WId window) {
    const auto at = std::find(stacking.begin(), stacking.end(), static_cast<unsigned long>(window));
    if (at == stacking.end()) return std::nullopt;
    return static_cast<size_t>(at - stacking.begin());
}

}  // namespace

TEST(WindowManager, FirmwareFailureBoxIsTheTopmostWindow) {
    if (qEnvironmentVariable("QT_QPA_PLATFORM") != "xcb" || !std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X server (the test's wrapper starts Xvfb with openbox)";
    const xstack::Connection x;
    if (!x.Open()) GTEST_SKIP() << "the X server cannot be reached";
    QElapsedTimer started;
    started.start();
    while (!x.WindowManagerRuns() && started.elapsed() < 10000) usleep(50000);
    if (!x.WindowManagerRuns()) GTEST_SKIP() << "no window manager came up";

    PageWorld world;
    auto script = std::make_shared<Script>();
    script->model = script->printer = "Halvik VSP-30T";
    script->statuses = {{2, 0}, {Phase(4), 0}};
    script->steady = {Phase(9), 0};  // the machine finds the file is no firmware: data error
    setController(FakeMachine(script));
    tecuma::ControllerMakerScope maker([&](const std::string&) { return FakeMachine(script); });
    BoxesOnScreen boxes;
    tecuma::PromptScope promptScope(boxes);
    const QString notFirmware = world.File("notes.rfw");
    {
        QFile f(notFirmware);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("meeting notes, not firmware\n");
    }

    QWidget main;
    main.setWindowTitle("Halvik Tecuma");
    main.resize(900, 600);
    tecuma::SetMainWindow(&main);
    auto* sub = new CVSP30TSubDlg(&world.log);
    sub->setParent(&main);
    sub->setGeometry(280, 35, 600, 400);
    main.show();

    std::optional<size_t> failureAt, installingAt;
    bool transientForInstalling = false;
    size_t windows = 0;
    QString text;
    bool saved = false;
    // How long the window manager may take to map and stack the box once the box is up: on
    // a machine busy with other builds and tests that takes seconds, not milliseconds, so
    // the bound counts from the box's own showing and leaves room to spare below the
    // test's time-out.
    constexpr qint64 kMapBoundMs = 150000;
    QElapsedTimer boxUp;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        if (!boxUp.isValid()) boxUp.start();
        QWidget* installing = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "upFirmDlg" && w->isVisible()) installing = w;
        // The window manager maps and stacks the box on its own time.
        const std::vector<unsigned long> stacking = x.Stacking();
        failureAt = IndexOf(stacking, box->winId());
        installingAt = installing ? IndexOf(stacking, installing->winId()) : std::nullopt;
        if ((!failureAt || !installingAt) && boxUp.elapsed() < kMapBoundMs) return;
        poll.stop();
        windows = stacking.size();
        transientForInstalling = installing && x.TransientFor(box->winId()) == installing->winId();
        text = box->text();
        QApplication::processEvents();
        saved = QGuiApplication::primaryScreen()->grabWindow(0).save(HALVIK_BINARY_DIR "/tecuma-firmware-failure.png");
        box->button(QMessageBox::Ok)->click();
    });
    poll.start(50);

    Child<QLineEdit>(*sub, "firmwarePath")->setText(notFirmware);
    Click(*sub, "upgrade");
    tecuma::SetMainWindow(nullptr);
    setController(nullptr);

    EXPECT_EQ(text, "Failed to update.\nPlease restart the machine.");
    ASSERT_TRUE(failureAt.has_value()) << "the failure box was not mapped within " << kMapBoundMs << " ms";
    ASSERT_TRUE(installingAt.has_value()) << "the installing box was not up under it";
    EXPECT_EQ(*failureAt, windows - 1) << "the failure box is the topmost window";
    EXPECT_GT(*failureAt, *installingAt);
    EXPECT_TRUE(transientForInstalling) << "the window manager is told to keep it over the installing box";
    EXPECT_TRUE(saved);
    EXPECT_TRUE(main.isEnabled()) << "the main dialog takes input again";
}
