// The cross-point detection on real photographs of a 9 x 6 chessboard (640 x 480, a
// monitor, a keyboard and a person around the board; boards tilted, turned upright and seen
// in strong perspective), checked against the image library's sector-based finder with its
// accuracy option. The left-camera set is the one the finder was tuned on; the right-camera
// set of the same sessions is held out. A board is asked for at the size that fits the way
// it stands: 9 x 6 when its rows of nine points are flatter than 45 degrees, else 6 x 9.
#include "lumetra/core/CheckerCrossPoint.h"
#include "tests/support/calib/CheckerScene.h"

#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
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

struct Photograph {
    std::string file;
    cv::Mat image;
    std::vector<cv::Point2d> reference;  // the sector-based finder's corners, as it numbers them
};

std::vector<Photograph> LoadSet(const std::string& prefix)
{
    std::vector<Photograph> set;
    for (const std::string& file : Photographs(prefix)) {
        Photograph p{file, cv::imread(file, cv::IMREAD_GRAYSCALE), {}};
        EXPECT_FALSE(p.image.empty()) << file;
        std::vector<cv::Point2f> corners;
        EXPECT_TRUE(cv::findChessboardCornersSB(p.image, {kNx, kNy}, corners, cv::CALIB_CB_ACCURACY)) << file;
        p.reference.assign(corners.begin(), corners.end());
        set.push_back(std::move(p));
    }
    return set;
}

bool Find(const cv::Mat& image, int nx, int ny, std::vector<cv::Point2d>& points)
{
    cv::Mat debug;
    testing::internal::CaptureStdout();
    const bool ok = FindCheckerCrossPoints(image, CCheckerCrossPointInfo(nx, ny, 25.0), 0, points, debug);
    testing::internal::GetCapturedStdout();
    return ok;
}

struct SetResult {
    int photographs = 0, found = 0, ordered = 0, turnedFound = 0, wrong = 0;
    long points = 0, withinOnePixel = 0;
    double worst = 0;
};

// One photograph (or a changed copy of it, whose corners are reference) at the size that
// fits its board and at the turned size. A reading counts as wrong when it is out of order
// or a point lies more than wrongBeyond from the reference's corner of the same entry.
void RunOne(const std::string& name, const cv::Mat& image, const std::vector<cv::Point2d>& reference,
            double wrongBeyond, bool tryTurned, SetResult& result)
{
    int nx = 0, ny = 0;
    const std::vector<cv::Point2d> read = crosspointtest::ReadingOrder(reference, kNx, kNy, nx, ny);
    ++result.photographs;
    std::vector<cv::Point2d> turned;
    if (tryTurned && Find(image, ny, nx, turned)) {
        ++result.turnedFound;
        std::printf("%s: found turned at %d x %d\n", name.c_str(), ny, nx);
    }
    std::vector<cv::Point2d> points;
    if (!Find(image, nx, ny, points)) {
        std::printf("%s: not found at %d x %d\n", name.c_str(), nx, ny);
        return;
    }
    ++result.found;
    const bool ordered = crosspointtest::SameGridOrder(points, reference, kNx, kNy);
    result.ordered += ordered;
    double worst = 0;
    for (std::size_t i = 0; i < points.size() && i < read.size(); ++i) {
        const double off = cv::norm(read[i] - points[i]);
        worst = std::max(worst, off);
        result.withinOnePixel += off <= 1.0;
        ++result.points;
    }
    result.worst = std::max(result.worst, worst);
    if (!ordered || worst > wrongBeyond) {
        ++result.wrong;
        std::printf("%s: WRONG at %d x %d (in order %d, worst %.2f px)\n", name.c_str(), nx, ny, int(ordered), worst);
    }
}

SetResult RunSet(const std::string& prefix)
{
    SetResult result;
    for (const Photograph& p : LoadSet(prefix)) {
        SCOPED_TRACE(p.file);
        RunOne(p.file, p.image, p.reference, 1.6, true, result);
    }
    std::printf("%s: %d of %d photographs found, %d in reading order, %d found turned, %ld of %ld points within "
                "1 px of the reference (worst %.2f px)\n",
                prefix.c_str(), result.found, result.photographs, result.ordered, result.turnedFound,
                result.withinOnePixel, result.points, result.worst);
    return result;
}

void ExpectAllFoundInOrder(const SetResult& r)
{
    EXPECT_EQ(r.found, r.photographs);
    EXPECT_EQ(r.ordered, r.found);
    EXPECT_EQ(r.turnedFound, 0);
    EXPECT_GE(double(r.withinOnePixel), 0.97 * double(r.points));
    EXPECT_LE(r.worst, 1.6);
}

} // namespace

// The reading order itself, on a grid whose numbering is known: a 3 x 2 grid numbered from
// each of its corners, lying and standing, always reads rows top to bottom, left to right.
TEST(RealPhotographs, TheReadingOrderOfAGridNumberedFromAnyCorner)
{
    // 3 x 2 lying: rows y = 0 and y = 10, columns x = 0, 10, 20.
    const std::vector<cv::Point2d> lying{{0, 0}, {10, 0}, {20, 0}, {0, 10}, {10, 10}, {20, 10}};
    for (int flipRows = 0; flipRows < 2; ++flipRows)
        for (int flipColumns = 0; flipColumns < 2; ++flipColumns)
            for (int stand = 0; stand < 2; ++stand) {
                // The same board numbered from another corner; standing: x and y swapped.
                std::vector<cv::Point2d> truth;
                for (int i = 0; i < 2; ++i)
                    for (int j = 0; j < 3; ++j) {
                        const int row = flipRows ? 1 - i : i, column = flipColumns ? 2 - j : j;
                        const cv::Point2d p = lying[std::size_t(row * 3 + column)];
                        truth.push_back(stand ? cv::Point2d(p.y, p.x) : p);
                    }
                int nx = 0, ny = 0;
                const std::vector<cv::Point2d> read = crosspointtest::ReadingOrder(truth, 3, 2, nx, ny);
                SCOPED_TRACE(testing::Message() << flipRows << flipColumns << stand);
                EXPECT_EQ(nx, stand ? 2 : 3);
                EXPECT_EQ(ny, stand ? 3 : 2);
                for (std::size_t k = 1; k < read.size(); ++k) {
                    const bool sameRow = int(k) % nx != 0;
                    if (sameRow)
                        EXPECT_GT(read[k].x, read[k - 1].x) << k;
                    else
                        EXPECT_GT(read[k].y, read[k - 1].y) << k;
                }
                // The reading itself is in order; read from another corner or turned it is not.
                EXPECT_TRUE(crosspointtest::SameGridOrder(read, truth, 3, 2));
                std::vector<cv::Point2d> reversed(read.rbegin(), read.rend()), turned;
                for (int j = 0; j < nx; ++j)
                    for (int i = ny - 1; i >= 0; --i)
                        turned.push_back(read[std::size_t(i * nx + j)]);
                EXPECT_FALSE(crosspointtest::SameGridOrder(reversed, truth, 3, 2));
                EXPECT_FALSE(crosspointtest::SameGridOrder(turned, truth, 3, 2));
                if (!stand) {
                    EXPECT_EQ(crosspointtest::SameGridOrder(truth, truth, 3, 2), !flipRows && !flipColumns);
                }
            }
}

// Every photograph of the tuning set is found at the size that fits its board, in reading
// order, and none at the turned size; a few points beside the board's margin, where the lens
// bends the squares most, lie up to 1.6 px from the reference.
TEST(RealPhotographs, TheTuningSetIsFoundInReadingOrder)
{
    const SetResult r = RunSet("left");
    ASSERT_GE(r.photographs, 13) << "sample photographs missing under " << HALVIK_SAMPLE_PHOTO_DIR
                                 << " (scripts/install-deps.sh installs them)";
    ExpectAllFoundInOrder(r);
}

// The held-out set: every photograph, among them a board in strong perspective whose far
// rows cast fewer votes than the clutter's edges, and one with a row of candidates along the
// board's margin; the same figures as the tuning set.
TEST(RealPhotographs, TheHeldOutSetIsFoundInReadingOrder)
{
    const SetResult r = RunSet("right");
    ASSERT_GE(r.photographs, 13);
    ExpectAllFoundInOrder(r);
}

// Both sets changed in gamma, sharpness, size and compression: a photograph may be lost, but
// whatever is found is the board in reading order with every point near the reference's
// corner (the reference found on the unchanged photograph, scaled with it).
TEST(RealPhotographs, ChangedPhotographsAreFoundRightOrNotAtAll)
{
    int found = 0, tried = 0, wrong = 0;
    for (const char* prefix : {"left", "right"})
        for (const Photograph& p : LoadSet(prefix))
            for (std::size_t k = 0; k < crosspointtest::PhotoChanges().size(); ++k) {
                const crosspointtest::PhotoChange& change = crosspointtest::PhotoChanges()[k];
                SetResult r;
                // Blur and a coarser pixel move a corner by a little; a wrong point lies a
                // square's side (25 px and more) away.
                RunOne(p.file + " " + change.name, crosspointtest::ChangePhotograph(p.image, k),
                       crosspointtest::ScalePoints(p.reference, change.scale), 3.0 * change.scale, false, r);
                ++tried;
                found += r.found;
                wrong += r.wrong + r.turnedFound;
            }
    std::printf("changed photographs: %d of %d found, %d wrong\n", found, tried, wrong);
    EXPECT_EQ(wrong, 0);
    // Most changed photographs are still found.
    EXPECT_GE(found, tried * 3 / 4);
}
