// The projector outputs on a real X server (Xvfb with RandR) under a scale factor of 2: a
// mode change the server takes, one it refuses, and a pattern read back from the screen.
// Xvfb's monitor has no EDID; the display system here adds one, so the projector set-up
// finds it by its monitor key, and can list a mode the server will not take.
#include "lumetra/app/LumetraApp.h"
#include "lumetra/core/PjCtrlDisplay.h"
#include "tests/support/calib/AppTestSupport.h"
#include "tests/support/calib/XvfbForQt.h"

#include <QScreen>
#include <QTest>

#include <optional>

#include "tests/support/calib/XvfbModes.h"
#include <X11/Xutil.h>

namespace {

constexpr int kMonitorKey = 1234;
constexpr uint32_t kEdidSerial = 0x1234;  // printed "%06X" it reads as the key

// Started before main, so the test program's QApplication connects to it with the scale
// factor set; without Xvfb the tests skip on the offscreen platform.
XvfbForQt g_xserver("2");

// A connection of the test's own, for what an administrator would do with the server and
// for reading the screen back.
class XClient {
public:
    XClient() : m_display(XOpenDisplay(g_xserver.server.Display().c_str())) {}
    ~XClient() {
        if (m_display)
            XCloseDisplay(m_display);
    }
    Display* Get() const { return m_display; }

    unsigned long MakeMode(int width, int height, bool offered) {
        return MakeXvfbMode(m_display, width, height, offered);
    }

    // The screen's pixels in a rectangle of device pixels, as 8-bit grey (the red byte).
    cv::Mat ReadScreen(const cv::Rect& area) const {
        XImage* image = XGetImage(m_display, DefaultRootWindow(m_display), area.x, area.y, unsigned(area.width),
                                  unsigned(area.height), AllPlanes, ZPixmap);
        cv::Mat grey(area.size(), CV_8UC1);
        for (int y = 0; y < area.height; ++y)
            for (int x = 0; x < area.width; ++x)
                grey.at<uint8_t>(y, x) = uint8_t((XGetPixel(image, x, y) >> 16) & 0xFF);
        XDestroyImage(image);
        return grey;
    }

private:
    Display* m_display;
};

// The server's display system, with an EDID on its output and modes that are listed but
// not the server's own.
class XvfbProjectorDisplays : public IDisplaySystem {
public:
    bool Available() override { return m_real->Available(); }
    std::vector<DisplayOutputInfo> Outputs() override {
        std::vector<DisplayOutputInfo> outputs = m_real->Outputs();
        for (DisplayOutputInfo& out : outputs) {
            out.edid = MakeEdid(kEdidSerial);
            out.modes.insert(out.modes.end(), listedOnly.begin(), listedOnly.end());
        }
        return outputs;
    }
    bool SetMode(const std::string& output, const DisplayModeInfo& mode) override {
        return m_real->SetMode(output, mode);
    }
    std::vector<DisplayModeInfo> listedOnly;

private:
    std::unique_ptr<IDisplaySystem> m_real = CreateRandrDisplaySystem();
};

class ProjectorOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (g_xserver.server.Display().empty() || !x_.Get())
            GTEST_SKIP() << "Xvfb could not be started";
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    }
    void TearDown() override { g_bProductionMode = false; }

    // The application of an LQB-40 whose projector's USB function carries the monitor key.
    std::unique_ptr<CLumetraApp> MakeApp(int preset) {
        LumetraEnvironment env;
        env.profilePath = QString::fromStdString(folder_ / "Lumetra.ini");
        env.prompt = &prompt_;
        env.clock = &clock_;
        env.displays = displays_;
        env.usb = HubTree("PRN0042", {kPrinterPort, kMonitorKey});
        env.printerPorts = [](const std::string&) -> std::optional<std::string> {
            return std::string("usb://Halvik/printer?serial=PRN0042");
        };
        auto app = std::make_unique<CLumetraApp>(env);
        CPjInfo& mode = app->m_Preference.CaptParam.ProjectionParam.PjInfo;
        EXPECT_TRUE(GetPjInfoPreset(preset, mode));
        return app;
    }
    // Size of the server's output now, as RandR reports it.
    cv::Size OutputSize() {
        const auto outputs = CreateRandrDisplaySystem()->Outputs();
        return outputs.empty() ? cv::Size() : cv::Size(outputs.front().width, outputs.front().height);
    }

    XClient x_;
    TestFolder folder_;
    lumetra::ScriptedPrompt prompt_;
    halvik::FakeClock clock_;
    std::shared_ptr<XvfbProjectorDisplays> displays_ = std::make_shared<XvfbProjectorDisplays>();
};

TEST_F(ProjectorOnXvfb, AModeTheServerTakesIsSetAndTheWindowCoversItsDevicePixels) {
    ASSERT_NE(x_.MakeMode(1366, 768, true), 0u);
    auto app = MakeApp(2);  // "FWXGA (1366 x 768)"
    ASSERT_EQ(app->SetupProjectors("Halvik LQB-40"), 1);
    EXPECT_TRUE(prompt_.messages.empty());
    EXPECT_EQ(OutputSize(), cv::Size(1366, 768));

    auto* output = dynamic_cast<CEnabledDispPjCtrl*>(app->m_PjCtrls[0].get());
    ASSERT_NE(output, nullptr);
    CSecondDlg* window = output->Window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_DOUBLE_EQ(window->devicePixelRatioF(), 2.0);
    EXPECT_EQ(window->geometry(), QRect(0, 0, 683, 384));  // logical: half the device pixels
    EXPECT_EQ(QSize(window->width(), window->height()) * 2, QSize(1366, 768));
}

TEST_F(ProjectorOnXvfb, AModeTheServerRefusesLeavesTheProgramRunningAndSaysSo) {
    // Listed, but larger than the server's screen can ever be.
    const unsigned long refused = x_.MakeMode(1600, 1200, false);
    ASSERT_NE(refused, 0u);
    displays_->listedOnly = {{1600, 1200, 32, refused}};
    const cv::Size before = OutputSize();

    auto app = MakeApp(1);  // "UXGA (1600 x 1200)"
    EXPECT_EQ(app->SetupProjectors("Halvik LQB-40"), 0);
    ASSERT_EQ(prompt_.messages.size(), 1u);
    EXPECT_EQ(prompt_.messages[0].first, kProjectorInitFailed);
    EXPECT_EQ(OutputSize(), before);

    // The same program goes on: a mode the server takes works afterwards.
    ASSERT_NE(x_.MakeMode(1280, 720, true), 0u);
    auto again = MakeApp(5);  // "FWXGA (1280 x 720)"
    EXPECT_EQ(again->SetupProjectors("Halvik LQB-40"), 1);
    EXPECT_EQ(OutputSize(), cv::Size(1280, 720));
}

TEST_F(ProjectorOnXvfb, AtScaleFactorTwoEveryPatternPixelIsOneScreenPixel) {
    ASSERT_NE(x_.MakeMode(1024, 768, true), 0u);
    auto app = MakeApp(6);  // "XGA (1024 x 768)"
    ASSERT_EQ(app->SetupProjectors("Halvik LQB-40"), 1);
    auto* output = dynamic_cast<CEnabledDispPjCtrl*>(app->m_PjCtrls[0].get());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(output->Window()));

    // Stripes six pixels wide, as the Gray-code's finest, and single-pixel dots of many grey
    // levels: resampling would blur both.
    cv::Mat pattern(768, 1024, CV_8UC1);
    for (int y = 0; y < pattern.rows; ++y)
        for (int x = 0; x < pattern.cols; ++x)
            pattern.at<uint8_t>(y, x) = y < 300 ? ((x / 6) % 2 ? 255 : 0) : uint8_t((x * 7 + y * 13) % 256);
    CProjectionParam param = app->m_Preference.CaptParam.ProjectionParam;
    param.WaitTime = 0;
    output->Show(pattern, param);

    // The server shows it some time after the window painted: read until it is there.
    cv::Mat screen;
    for (int attempt = 0; attempt < 100; ++attempt) {
        QCoreApplication::processEvents();
        screen = x_.ReadScreen(cv::Rect(0, 0, 1024, 768));
        if (cv::countNonZero(screen != pattern) == 0)
            break;
        QTest::qWait(20);
    }
    EXPECT_EQ(cv::countNonZero(screen != pattern), 0) << "the screen differs from the pattern";
    // A blank window is black to its last device pixel.
    output->ShowBlank();
    for (int attempt = 0; attempt < 100; ++attempt) {
        QCoreApplication::processEvents();
        screen = x_.ReadScreen(cv::Rect(0, 0, 1024, 768));
        if (cv::countNonZero(screen) == 0)
            break;
        QTest::qWait(20);
    }
    EXPECT_EQ(cv::countNonZero(screen), 0);
}

}  // namespace
