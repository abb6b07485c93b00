// The cross-point detection on real photographs of a 9 x 6 chessboard (640 x 480, a
// monitor, a keyboard and a person around the board; boards tilted, turned upright and seen
// in strong perspective), checked against the image library's sector-based finder with its
// accuracy option. The left-camera set is the one the finder was tuned on; the right-camera
// set of the same sessions is held out.
#include "lumetra/core/CheckerCrossPoint.h"
#include "tests/support/calib/CheckerScene.h"

#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kNx = 9, kNy = 6;

std::vector<std::string> Photographs(const std::string& prefix)
{
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(HALVIK_SAMPLE_PHOTO_DIR, error)) {
        const std::string name = entry.path().filename().string();
        // left01.jpg .. left14.jpg; "left.jpg" is not a chessboard.
        if (name.rfind(prefix, 0) == 0 && name.size() == prefix.size() + 6 && name.ends_with(".jpg"))
            files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

struct SetResult {
    int photographs = 0, found = 0, ordered = 0;
    long points = 0, withinOnePixel = 0;
    double worst = 0;
};

// Every photograph of the set through both finders; the figures of ours against the
// reference's corners.
SetResult RunSet(const std::string& prefix)
{
    SetResult result;
    const std::vector<std::string> files = Photographs(prefix);
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const cv::Mat image = cv::imread(file, cv::IMREAD_GRAYSCALE);
        EXPECT_FALSE(image.empty());
        std::vector<cv::Point2f> corners;
        EXPECT_TRUE(cv::findChessboardCornersSB(image, {kNx, kNy}, corners, cv::CALIB_CB_ACCURACY));
        const std::vector<cv::Point2d> reference(corners.begin(), corners.end());
        ++result.photographs;

        std::vector<cv::Point2d> points;
        cv::Mat debug;
        testing::internal::CaptureStdout();
        const bool ok = FindCheckerCrossPoints(image, CCheckerCrossPointInfo(kNx, kNy, 25.0), 0, points, debug);
        testing::internal::GetCapturedStdout();
        if (!ok || points.size() != reference.size()) {
            std::printf("%s: not found\n", file.c_str());
            continue;
        }
        ++result.found;
        for (const cv::Point2d& p : points) {
            const double off = cv::norm(reference[std::size_t(crosspointtest::NearestIndex(reference, p))] - p);
            result.worst = std::max(result.worst, off);
            result.withinOnePixel += off <= 1.0;
            ++result.points;
        }
        result.ordered += crosspointtest::SameGridOrder(points, reference, kNx, kNy);
    }
    std::printf("%s: %d of %d photographs found, %d in grid order, %ld of %ld points within 1 px of the "
                "reference (worst %.2f px)\n",
                prefix.c_str(), result.found, result.photographs, result.ordered, result.withinOnePixel, result.points,
                result.worst);
    return result;
}

} // namespace

// Every photograph of the tuning set is found in grid order; a few points beside the board's
// margin, where the lens bends the squares most, lie up to 1.6 px from the reference.
TEST(RealPhotographs, TheTuningSetIsFoundInGridOrder)
{
    const SetResult r = RunSet("left");
    ASSERT_GE(r.photographs, 13) << "sample photographs missing under " << HALVIK_SAMPLE_PHOTO_DIR
                                 << " (scripts/install-deps.sh installs them)";
    EXPECT_EQ(r.found, r.photographs);
    EXPECT_EQ(r.ordered, r.found);
    EXPECT_GE(double(r.withinOnePixel), 0.97 * double(r.points));
    EXPECT_LE(r.worst, 1.6);
}

// The held-out set: every photograph, among them a board in strong perspective whose far
// rows cast fewer votes than the clutter's edges, and one with a row of candidates along the
// board's margin; the same figures as the tuning set.
TEST(RealPhotographs, TheHeldOutSetIsFoundInGridOrder)
{
    const SetResult r = RunSet("right");
    ASSERT_GE(r.photographs, 13);
    EXPECT_EQ(r.found, r.photographs);
    EXPECT_EQ(r.ordered, r.found);
    EXPECT_GE(double(r.withinOnePixel), 0.97 * double(r.points));
    EXPECT_LE(r.worst, 1.6);
}
