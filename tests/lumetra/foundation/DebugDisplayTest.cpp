// Drawing and debug display on Qt 6 (offscreen): PaintMat's palettes, the image window's
// key waits, the debug pane's log lines and scope guard.
#include "lumetra/core/ImageWindow.h"
#include "lumetra/core/ImgUtils.h"
#include "lumetra/core/MyPane.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

QImage Paint(const cv::Mat& image, uint32_t off, uint32_t on, QSize size) {
    QImage canvas(size, QImage::Format_RGB32);
    canvas.fill(Qt::green);
    QPainter painter(&canvas);
    PaintMat(painter, 0, 0, size.width(), size.height(), image, off, on);
    return canvas;
}

class DebugDisplay : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "debug_display_test";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
    }
    // The application goes before static destruction, which it does not survive.
    static void TearDownTestSuite() {
        delete app;
        app = nullptr;
    }
    void TearDown() override { imagewindow::SetEnabled(false); }
    static QApplication* app;
};

QApplication* DebugDisplay::app = nullptr;

}  // namespace

TEST_F(DebugDisplay, PaintMatPalettesAndStretch) {
    const cv::Mat gray = (cv::Mat_<uchar>(1, 3) << 0, 1, 255);
    QImage ramp = Paint(gray, 0, 0xFFFFFF, {3, 1});
    EXPECT_EQ(ramp.pixel(1, 0), qRgb(1, 1, 1));
    EXPECT_EQ(ramp.pixel(2, 0), qRgb(255, 255, 255));
    QImage red = Paint(gray, 0, 0x0000FF, {3, 1});  // red in the low byte
    EXPECT_EQ(red.pixel(2, 0), qRgb(255, 0, 0));
    EXPECT_EQ(red.pixel(1, 0), qRgb(0, 0, 0));
    QImage blueOff = Paint(gray, 0xFF0000, 0xFFFFFF, {3, 1});
    EXPECT_EQ(blueOff.pixel(0, 0), qRgb(0, 0, 255));

    const cv::Mat bgr(1, 2, CV_8UC3, cv::Scalar(10, 20, 30));  // odd row lengths need no padding here
    QImage stretched = Paint(bgr, 0, 0xFFFFFF, {6, 4});
    EXPECT_EQ(stretched.pixel(5, 3), qRgb(30, 20, 10));
    QImage untouched = Paint(cv::Mat(2, 2, CV_8UC4, cv::Scalar::all(9)), 0, 0xFFFFFF, {2, 2});
    EXPECT_EQ(untouched.pixel(0, 0), QColor(Qt::green).rgb());
}

TEST_F(DebugDisplay, WindowsAreOffByDefault) {
    EXPECT_FALSE(imagewindow::IsEnabled());
    imagewindow::Show("Image", cv::Mat(4, 4, CV_8UC1, cv::Scalar(1)));
    EXPECT_EQ(imagewindow::Window("Image"), nullptr);
    EXPECT_EQ(imagewindow::WaitKey(0), -1);  // returns at once instead of waiting forever
}

TEST_F(DebugDisplay, KeyWaitsSeeKeysPressedInTheWindow) {
    imagewindow::SetEnabled(true);
    imagewindow::Show("CrossPoints", cv::Mat(20, 30, CV_8UC3, cv::Scalar::all(80)));
    QWidget* window = imagewindow::Window("CrossPoints");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->size(), QSize(30, 20));
    EXPECT_EQ(imagewindow::WaitKey(1), -1);

    QTest::keyClick(window, Qt::Key_Q);
    EXPECT_EQ(imagewindow::WaitKey(1), 'q');
    QTest::keyPress(window, Qt::Key_Escape);
    EXPECT_TRUE(imagewindow::IsKeyHeld(27));
    EXPECT_EQ(imagewindow::WaitKey(1), 27);
    QTest::keyRelease(window, Qt::Key_Escape);
    EXPECT_FALSE(imagewindow::IsKeyHeld(27));

    // A key that arrives during the wait ends it.
    QTimer::singleShot(0, window, [window] { QTest::keyClick(window, Qt::Key_Return); });
    EXPECT_EQ(imagewindow::WaitKey(0), 13);
    imagewindow::Destroy("CrossPoints");
    EXPECT_EQ(imagewindow::Window("CrossPoints"), nullptr);
}

// A key typed before the windows closed (a second Escape that aborted a search) must not
// abort the next search that opens them again.
TEST_F(DebugDisplay, KeysDoNotOutliveTheWindows) {
    imagewindow::SetEnabled(true);
    const cv::Mat image(8, 8, CV_8UC1, cv::Scalar(0));
    imagewindow::Show("CrossPoints", image);
    imagewindow::Show("Image", image);
    QTest::keyClick(imagewindow::Window("CrossPoints"), Qt::Key_Escape);
    QTest::keyClick(imagewindow::Window("Image"), Qt::Key_Q);
    imagewindow::Destroy("Image");
    EXPECT_EQ(imagewindow::WaitKey(1), 27);  // still waiting while a window is open
    imagewindow::Destroy("CrossPoints");

    imagewindow::Show("CrossPoints", image);
    EXPECT_EQ(imagewindow::WaitKey(1), -1);
    QTest::keyClick(imagewindow::Window("CrossPoints"), Qt::Key_Escape);
    EXPECT_EQ(imagewindow::WaitKey(1), 27);
}

TEST_F(DebugDisplay, PaneLogsWithPrefixAndGuardClosesItsWindow) {
    imagewindow::SetEnabled(true);
    CMyPane& pane = CMyPane::Instance();
    EXPECT_EQ(&pane, &CMyPane::Instance());
    {
        CPaneCtrl guard;
        pane.SetPrefix("vs1-");
        testing::internal::CaptureStdout();
        pane.Log("02.bmp");
        pane.SetPrefix("");
        pane.Log("done.");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "vs1-02.bmp\ndone.\n");
        pane.SetPrefix("x");
        pane.Show(cv::Mat(5, 5, CV_8UC1, cv::Scalar(200)));
        EXPECT_NE(imagewindow::Window("Image"), nullptr);
    }
    EXPECT_EQ(imagewindow::Window("Image"), nullptr);
    EXPECT_EQ(pane.GetPrefix(), "");
}
