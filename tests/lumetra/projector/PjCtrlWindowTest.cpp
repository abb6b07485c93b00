// The projector window on the offscreen platform: placement, pictures, flips, blanking and waits.
#include "lumetra/core/PjCtrlDisplay.h"
#include "lumetra/core/PjCtrlWindow.h"
#include "tests/support/calib/FakeDisplays.h"

#include <QApplication>
#include <QScreen>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

namespace {

QApplication& App() {
    // QApplication keeps references to argc and argv, so they are static and outlive the
    // application object.
    static int argc = 1;
    static char name[] = "pjctrl_window_test";
    static char* argv[] = {name, nullptr};
    // Lives to the end of the process: Qt must not be torn down among static destructors.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

class ProjectorWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // The application must exist before primaryScreen can return a screen.
        App();
        screen = QGuiApplication::primaryScreen();
        ASSERT_NE(screen, nullptr);
        // The one offscreen screen plays the projector's display.
        displays->outputs = {MakeOutput(screen->name().toStdString(), 0x1234, {kMode1366}, 0, 0)};
        // Each wait the tests check is this 500, read from the fake clock's SleptTotal.
        param.WaitTime = 500;
    }

    QScreen* screen = nullptr;
    std::shared_ptr<FakeDisplaySystem> displays = std::make_shared<FakeDisplaySystem>();
    halvik::FakeClock clock;
    CProjectionParam param;
};

TEST(ProjectorWindowRect, CoversTheDisplaysDevicePixelsFromTheScreensCorner) {
    struct Case {
        QPoint origin;
        qreal ratio;
        QSize display;
        QRect expected;
    } cases[] = {
        {{1920, 0}, 1, {1366, 768}, QRect(1920, 0, 1366, 768)},
        {{960, 0}, 2, {1366, 768}, QRect(960, 0, 683, 384)},     // two device pixels a logical one
        {{1536, 0}, 1.25, {1366, 768}, QRect(1536, 0, 1093, 615)}, // rounded up, never short
        {{0, 0}, 0, {800, 600}, QRect(0, 0, 800, 600)},           // no ratio known: one
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProjectorWindowRect(c.origin, c.ratio, c.display), c.expected) << c.ratio;
}

TEST_F(ProjectorWindow, OpensBlankOverTheDisplayAndWaitsOnce) {
    CFlippableEnabledDispPjCtrl pj(displays, clock);
    ASSERT_EQ(pj.SetDisplayMode(param, 1234), PJ_OK);
    ASSERT_EQ(pj.OpenWindow(param), PJ_OK);
    ASSERT_NE(pj.Window(), nullptr);
    EXPECT_TRUE(pj.Window()->isVisible());
    EXPECT_TRUE(pj.Window()->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(pj.Window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(pj.IsBlank());
    // Opening the window waits exactly once, 500 in total.
    EXPECT_EQ(clock.SleptTotal(), 500u);
    const QImage shown = pj.Window()->Rendered();
    EXPECT_EQ(shown.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(shown.pixel(shown.width() - 1, shown.height() - 1), qRgb(0, 0, 0));
}

TEST_F(ProjectorWindow, OpenPlacesTheWindowAtTheDisplayWithTheModeSize) {
    CEnabledDispPjCtrl pj(displays, clock);
    ASSERT_EQ(pj.Open(param, 1234), PJ_OK);
    // The window's top-left comes from the Qt screen that has the output's name, and its size
    // comes from the mode that was set.
    EXPECT_EQ(pj.WindowRect(), QRect(screen->geometry().topLeft(), QSize(1366, 768)));
    EXPECT_TRUE(pj.DeviceName().empty());  // Open does not keep the name
}

TEST_F(ProjectorWindow, WithoutAScreenOfThatNameTheWindowCoversTheOutputsArea) {
    // No Qt screen is named HDMI-9. Its key 0x4321 reads as 4321, and the window falls back to the
    // output's own position (3000, 40).
    displays->outputs.push_back(MakeOutput("HDMI-9", 0x4321, {kMode1366}, 3000, 40));
    CEnabledDispPjCtrl pj(displays, clock);
    ASSERT_EQ(pj.SetDisplayMode(param, 4321), PJ_OK);
    ASSERT_EQ(pj.OpenWindow(param), PJ_OK);
    EXPECT_EQ(pj.WindowRect(), QRect(3000, 40, 1366, 768));
}

TEST_F(ProjectorWindow, ShowsFlippedPicturesInTheProjectionColoursThenBlanks) {
    CFlippableEnabledDispPjCtrl pj(displays, clock);
    ASSERT_EQ(pj.SetDisplayMode(param, 1234), PJ_OK);
    ASSERT_EQ(pj.OpenWindow(param), PJ_OK);
    // Lit top-left pixel, dark (1) elsewhere in a 4 x 3 corner.
    cv::Mat image(3, 4, CV_8UC1, cv::Scalar(1));
    image.at<uint8_t>(0, 0) = 255;
    // ColorOn 0x0000FF shows as qRgb(255, 0, 0), so the low byte holds red. The dark level 1 shows
    // as black.
    param.ColorOn = 0x0000FF;  // red
    param.ColorOff = 0;

    struct Case {
        bool rows, columns;
        QPoint lit;
    } cases[] = {{false, false, {0, 0}}, {true, false, {0, 2}}, {false, true, {3, 0}}, {true, true, {3, 2}}};
    for (const auto& c : cases) {
        pj.m_bReverseRows = c.rows;
        pj.m_bReverseColumns = c.columns;
        // Each Show waits WaitTime, so the slept time is measured from just before the call.
        const uint64_t slept = clock.SleptTotal();
        pj.Show(image, param);
        EXPECT_FALSE(pj.IsBlank());
        EXPECT_EQ(clock.SleptTotal() - slept, 500u);
        const QImage shown = pj.Window()->Rendered();
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(shown.pixel(x, y), QPoint(x, y) == c.lit ? qRgb(255, 0, 0) : qRgb(0, 0, 0))
                    << c.rows << c.columns << " at " << x << "," << y;
    }
    // The plain colours keep grey levels.
    param.ColorOn = 0xFFFFFF;
    pj.m_bReverseRows = pj.m_bReverseColumns = false;
    image.at<uint8_t>(1, 1) = 100;
    pj.Show(image, param);
    // With white as ColorOn, the level 100 shows as grey (100, 100, 100) instead of being dropped
    // to black.
    EXPECT_EQ(pj.Window()->Rendered().pixel(1, 1), qRgb(100, 100, 100));

    const uint64_t slept = clock.SleptTotal();
    pj.ShowBlank();
    EXPECT_TRUE(pj.IsBlank());
    EXPECT_EQ(clock.SleptTotal(), slept);  // no parameters, no wait
    EXPECT_EQ(pj.Window()->Rendered().pixel(0, 0), qRgb(0, 0, 0));
    // Passing the parameters makes the blank screen wait WaitTime as well.
    pj.ShowBlank(&param);
    EXPECT_EQ(clock.SleptTotal() - slept, 500u);
}

TEST_F(ProjectorWindow, TheWindowSharesThePictureItShows) {
    CEnabledDispPjCtrl pj(displays, clock);
    ASSERT_EQ(pj.SetDisplayMode(param, 1234), PJ_OK);
    ASSERT_EQ(pj.OpenWindow(param), PJ_OK);
    {
        cv::Mat image(2, 2, CV_8UC1, cv::Scalar(255));
        pj.Show(image, param);
        // cv::Mat copies share a reference-counted buffer, so the window keeps the pixels alive
        // after the caller's Mat goes out of scope.
        EXPECT_EQ(pj.Window()->Image().data, image.data);
    }
    // The caller's copy is gone; the window still paints it.
    EXPECT_EQ(pj.Window()->Rendered().pixel(1, 1), qRgb(255, 255, 255));
}

TEST(ProjectorWithoutApplication, ShowsNothingButStillWaits) {
    // No window was opened: showing must not fail, only wait.
    halvik::FakeClock clock;
    CEnabledDispPjCtrl pj(std::make_shared<FakeDisplaySystem>(), clock);
    CProjectionParam param;
    pj.Show(cv::Mat(2, 2, CV_8UC1, cv::Scalar(255)), param);
    EXPECT_FALSE(pj.IsBlank());
    // A default CProjectionParam makes Show wait 500 here, even with no window to draw in.
    EXPECT_EQ(clock.SleptTotal(), 500u);
}

}  // namespace
