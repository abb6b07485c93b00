// The virtual camera: rendered checker edges pass through the ground-truth corners, and the
// camera interface behaves like a camera (open rules, seeded noise, exposure, faults).
#include "lumetra/core/CameraCtrl.h"
#include "lumetra/core/ImgUtils.h"
#include "tests/support/calib/VirtualCamera.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace calibtest;

namespace {

// Crossing of a straight-ish edge with one pixel row (or column when alongRows is false):
// with exact area coverage, the values of a run across the edge add up to the length on
// the near side. Returns the crossing in index coordinates.
cv::Point2d EdgeCrossing(const cv::Mat& img, cv::Point2d guess, bool alongRows, int halfWidth) {
    const int line = static_cast<int>(std::round(alongRows ? guess.y : guess.x));
    const int start = static_cast<int>(std::round(alongRows ? guess.x : guess.y)) - halfWidth;
    const int end = start + 2 * halfWidth;  // inclusive
    auto at = [&](int k) { return double(alongRows ? img.at<uchar>(line, k) : img.at<uchar>(k, line)); };
    const double nearValue = at(start), farValue = at(end);
    double nearLength = 0.0;
    for (int k = start; k <= end; ++k) {
        nearLength += (at(k) - farValue) / (nearValue - farValue);
    }
    const double crossing = start + nearLength - 0.5;  // continuous start is index start - 0.5 + 0.5
    return alongRows ? cv::Point2d(crossing, line) : cv::Point2d(line, crossing);
}

// Least-squares a + b t + c t² through (t, s).
cv::Vec3d FitQuadratic(const std::vector<double>& t, const std::vector<double>& s) {
    cv::Mat A(static_cast<int>(t.size()), 3, CV_64F), b(static_cast<int>(t.size()), 1, CV_64F);
    for (size_t i = 0; i < t.size(); ++i) {
        A.at<double>(int(i), 0) = 1.0;
        A.at<double>(int(i), 1) = t[i];
        A.at<double>(int(i), 2) = t[i] * t[i];
        b.at<double>(int(i)) = s[i];
    }
    cv::Mat x;
    cv::solve(A, b, x, cv::DECOMP_SVD);
    return {x.at<double>(0), x.at<double>(1), x.at<double>(2)};
}

// The corner as the meeting point of the two edges measured in the picture near `guess`
// (edges close to the image axes, as in the views below).
cv::Point2d MeasureCorner(const cv::Mat& img, cv::Point2d guess) {
    std::vector<double> ty, vx, tx, hy;
    for (int d = 4; d <= 14; ++d) {
        for (int sign : {-1, 1}) {
            // The near-vertical edge crosses rows above and below the corner.
            const cv::Point2d pv = EdgeCrossing(img, guess + cv::Point2d(0, sign * d), true, 5);
            ty.push_back(pv.y - guess.y);
            vx.push_back(pv.x);
            const cv::Point2d ph = EdgeCrossing(img, guess + cv::Point2d(sign * d, 0), false, 5);
            tx.push_back(ph.x - guess.x);
            hy.push_back(ph.y);
        }
    }
    const cv::Vec3d v = FitQuadratic(ty, vx), h = FitQuadratic(tx, hy);
    cv::Point2d c = guess;
    for (int i = 0; i < 20; ++i) {
        const double t = c.y - guess.y;
        const double x = v[0] + v[1] * t + v[2] * t * t;
        const double u = x - guess.x;
        c = {x, h[0] + h[1] * u + h[2] * u * u};
    }
    return c;
}

CameraModel TiltedModel(bool distorted) {
    CameraModel model;
    model.frameSize = {640, 480};
    model.sheetToCamera = HomographyFromQuad(CheckerBoard().SheetSize(),
                                             {{90.3, 60.7}, {560.2, 80.1}, {590.9, 430.4}, {70.6, 410.2}});
    if (distorted) {
        model.lens = CameraModel::Lens(700.0, 321.3, 242.8, -0.12, 0.03);
    }
    return model;
}

}  // namespace

TEST(VirtualCamera, CheckerEdgesMeetAtGroundTruthCorners) {
    CheckerBoard board;
    board.dark = 20.0;
    board.light = 235.0;
    for (const bool distorted : {false, true}) {
        const RenderedChecker r = RenderChecker(board, TiltedModel(distorted));
        ASSERT_EQ(r.image.type(), CV_8UC1);
        ASSERT_EQ(r.corners.size(), static_cast<size_t>((board.squaresX - 1) * (board.squaresY - 1)));
        double worst = 0.0;
        for (const cv::Point2d& truth : r.corners) {
            worst = std::max(worst, cv::norm(MeasureCorner(r.image, truth) - truth));
        }
        EXPECT_LT(worst, 0.01) << (distorted ? "with" : "without") << " lens distortion";
    }
}

TEST(VirtualCamera, SupersampledFunctionsApproachTheExactCoverage) {
    CheckerBoard board;
    CameraModel model = TiltedModel(true);
    model.supersample = 16;
    const cv::Mat exact = RenderScene(board.Cells(), model);
    const cv::Mat sampled = RenderScene(board.Function(), model);
    cv::Mat diff;
    cv::absdiff(exact, sampled, diff);
    double worst = 0.0;
    cv::minMaxLoc(diff, nullptr, &worst);
    // 16 x 16 samples place an edge within 1/32 pixel: a few percent of the contrast.
    EXPECT_LT(worst, (board.light - board.dark) * 0.07);
    EXPECT_LT(cv::mean(diff)[0], 0.1);
}

TEST(VirtualCamera, UndistortingTheCaptureGivesTheUndistortedView) {
    // The lens model of the renderer is the one the undistortion removes.
    CheckerBoard board;
    CameraModel bent = TiltedModel(true);
    CameraModel straight = TiltedModel(false);
    const cv::Mat captured = RenderChecker(board, bent).image;
    cv::Mat undistorted;
    bent.lens.UndistortImage(captured, undistorted);
    const cv::Mat expected = RenderChecker(board, straight).image;
    cv::Mat diff;
    cv::absdiff(undistorted, expected, diff);
    // Bilinear resampling smooths the edges a little; away from them the views agree.
    const cv::Rect inner(120, 100, 400, 280);
    EXPECT_LT(cv::mean(diff(inner))[0], 2.0);
}

TEST(VirtualCamera, NoiseIsSeededAndGainScales) {
    CameraModel model;
    model.frameSize = {64, 48};
    model.noiseSigma = 3.0;
    model.seed = 7;
    const cv::Mat flat(16, 16, CV_8UC1, cv::Scalar(100));
    model.sheetToCamera = cv::Matx33d(4, 0, 0, 0, 3, 0, 0, 0, 1);
    const cv::Mat a = RenderCamera(flat, model), b = RenderCamera(flat, model);
    EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0.0);
    cv::Scalar mean, stddev;
    cv::meanStdDev(a, mean, stddev);
    EXPECT_NEAR(mean[0], 100.0, 1.0);
    EXPECT_NEAR(stddev[0], 3.0, 0.5);
    model.seed = 8;
    EXPECT_GT(cv::norm(a, RenderCamera(flat, model), cv::NORM_L1), 0.0);

    model.noiseSigma = 0.0;
    model.gain = 2.0;
    model.offset = 5.0;
    model.blurSigma = 1.5;  // blur of a uniform sheet changes nothing
    EXPECT_EQ(cv::norm(RenderCamera(flat, model), cv::Mat(48, 64, CV_8UC1, cv::Scalar(205)), cv::NORM_INF), 0.0);
}

TEST(VirtualCamera, CapturesLikeACameraOfTheSet) {
    CameraModel model;
    model.frameSize = {32, 24};
    model.sheetToCamera = cv::Matx33d(2, 0, 0, 0, 2, 0, 0, 0, 1);
    VirtualCameraArray cameras(model);
    ASSERT_TRUE(cameras.Init(2, {32, 24}));
    VirtualCamera* cam = cameras.Camera(0);
    ASSERT_NE(cam, nullptr);
    int frame = 0;
    cam->SetSheetSource([&frame] { return cv::Mat(12, 16, CV_8UC1, cv::Scalar(10 * ++frame)); });
    cam->SetNominalExposure(10.0);

    cv::Mat img;
    EXPECT_FALSE(cameras.Capture(0, img)) << "a closed camera captures nothing";
    ASSERT_TRUE(cameras.BeginCapture(-1));
    cameras.SetExposureTime(0, 20.0);
    ASSERT_TRUE(cameras.Capture(0, img));
    EXPECT_EQ(img.type(), CV_8UC3);
    EXPECT_EQ(img.size(), cv::Size(32, 24));
    EXPECT_EQ(img.at<cv::Vec3b>(5, 5), cv::Vec3b(20, 20, 20));  // scene 10, exposure doubled
    ASSERT_TRUE(cameras.Capture(0, img));
    EXPECT_EQ(img.at<cv::Vec3b>(5, 5), cv::Vec3b(40, 40, 40));  // the source is asked anew
    cam->SetFailCapture(true);
    EXPECT_FALSE(cameras.Capture(0, img));
    EXPECT_TRUE(cameras.EndCapture(-1));
    EXPECT_FALSE(cam->IsOpen());
    EXPECT_EQ(cam->CaptureCount(), 2);
}
