// The keys of the debug window abort the search: Escape while candidates are found, q once
// the grid lines are shown.
#include "lumetra/core/CheckerCrossPoint.h"
#include "lumetra/core/CrossPointOrder.h"
#include "lumetra/core/ImageWindow.h"
#include "tests/support/calib/CheckerScene.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

using namespace crosspointtest;

namespace {

// SetUp switches the image windows on before each test and TearDown switches them off afterwards,
// so that PressInWindow has a window to type into and later tests start with the windows disabled.
class CrossPointKeys : public testing::Test {
protected:
    void SetUp() override { imagewindow::SetEnabled(true); }
    void TearDown() override { imagewindow::SetEnabled(false); }

    // Leaves the key waiting in the window "CrossPoints", as if typed while it was shown.
    static void PressInWindow(Qt::Key key)
    {
        // The window is created with a small black image only so that it exists under the name the
        // search uses. The picture in it plays no part.
        imagewindow::Show("CrossPoints", cv::Mat(8, 8, CV_8UC1, cv::Scalar(0)));
        QWidget* window = imagewindow::Window("CrossPoints");
        // Because this helper returns void, a failing ASSERT here leaves only the helper, and the
        // test goes on to its own checks.
        ASSERT_NE(window, nullptr);
        QTest::keyClick(window, key);
    }

    // The picture has 5 x 4 inner corners in a 640 x 480 frame, so a full result holds 5 * 4 = 20
    // points. Render also returns the true corners in the rendering's numbering.
    static calibtest::RenderedChecker Picture()
    {
        CheckerScene scene;
        scene.nx = 5;
        scene.ny = 4;
        scene.frame = {640, 480};
        return Render(scene);
    }
};

} // namespace

TEST_F(CrossPointKeys, EscapeDuringTheSeedScanAbortsWithNothingAppended)
{
    const calibtest::RenderedChecker r = Picture();
    // The key is pressed before the call, so it is already pending when the search first looks at
    // the window.
    PressInWindow(Qt::Key_Escape);
    std::vector<cv::Point2d> points;
    cv::Mat debug;
    // Standard output is captured so that the search's printed progress stays out of the test log,
    // and the captured text is then thrown away.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(FindCheckerCrossPoints(r.image, CCheckerCrossPointInfo(5, 4, 29.988), 0, points, debug));
    testing::internal::GetCapturedStdout();
    // The vector was empty before the call, so staying empty shows that the abort appended
    // nothing.
    EXPECT_TRUE(points.empty());
    EXPECT_EQ(imagewindow::Window("CrossPoints"), nullptr) << "window closed on the way out";

    // Without a key the same picture succeeds: the abort came from the key alone.
    testing::internal::CaptureStdout();
    // The same, still empty vector is reused, so 20 points afterwards means exactly one full grid
    // was appended.
    EXPECT_TRUE(FindCheckerCrossPoints(r.image, CCheckerCrossPointInfo(5, 4, 29.988), 0, points, debug));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(points.size(), 20u);
}

TEST_F(CrossPointKeys, QAfterTheLineSearchAbortsTheOrdering)
{
    const calibtest::RenderedChecker r = Picture();
    cv::Mat binary, debug;
    // OrderCrossPoints takes this binarised image as well as the gray one, so it is built the same
    // way the finder would build it.
    PreprocessCheckerImage(r.image, binary);
    CrossPointList found;
    // The candidates are taken straight from the rendered corners, so only the ordering step is
    // tested and the seed scan plays no part.
    for (const cv::Point2d& c : r.corners) {
        auto p = std::make_shared<tagCROSS_POINT>();
        p->x = c.x;
        p->y = c.y;
        found.push_back(p);
    }
    const int radius = CrossPointSearchRadius(r.image.cols);
    const cv::Point end(r.image.cols - 1, r.image.rows - 1);
    CrossPointList ordered;
    PressInWindow(Qt::Key_Q);
    EXPECT_FALSE(OrderCrossPoints(r.image, binary, found, 0, {1, 1}, end, radius, CCheckerCrossPointInfo(5, 4, 0),
                                  debug, ordered));
    EXPECT_TRUE(ordered.empty());
    // The same found list is passed again below, so any row or column links left over from the
    // aborted line search would reach the second call.
    for (const CrossPointPtr& p : found)
        EXPECT_FALSE(p->pRowLine || p->pColumnLine) << "no reference outlives the lines";

    // With no key pending, the rerun on the same candidates succeeds, which shows the abort left
    // them reusable.
    ASSERT_TRUE(OrderCrossPoints(r.image, binary, found, 0, {1, 1}, end, radius, CCheckerCrossPointInfo(5, 4, 0),
                                 debug, ordered));
    ASSERT_EQ(ordered.size(), 20u);
    // Each ordered point must lie within 0.3 px of the rendered corner of the same index, so both
    // position and numbering are checked.
    for (std::size_t i = 0; i < ordered.size(); ++i)
        EXPECT_LT(std::hypot(ordered[i]->x - r.corners[i].x, ordered[i]->y - r.corners[i].y), 0.3) << i;
}

int main(int argc, char** argv)
{
    // The image windows are Qt widgets and QTest sends keys to them, which needs a QApplication to
    // exist before any test runs.
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
