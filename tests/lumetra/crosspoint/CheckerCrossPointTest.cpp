// Cross-point detection on rendered checkers with known corners, its building blocks and
// the ways it must fail.
#include "lumetra/core/CheckerCrossPoint.h"
#include "lumetra/core/CheckerCrossPointSearch.h"
#include "lumetra/core/CrossPointOrder.h"
#include "tests/support/calib/CheckerScene.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <random>
#include <set>
#include <string>

using namespace crosspointtest;

namespace {

struct Detection {
    bool ok = false;
    std::vector<cv::Point2d> points;
    cv::Mat debug;
    std::string log;
};

Detection Detect(const cv::Mat& image, int nx, int ny)
{
    Detection d;
    testing::internal::CaptureStdout();
    d.ok = FindCheckerCrossPoints(image, CCheckerCrossPointInfo(nx, ny, 29.988), 0, d.points, d.debug);
    d.log = testing::internal::GetCapturedStdout();
    return d;
}

// Solves the normal equations of the residuals gx (xs - x) + gy (ys - y) directly.
cv::Point2d ClosedForm(const CGradientPoints& samples)
{
    double a = 0, b = 0, c = 0, u = 0, v = 0;
    for (const tagGRADIENT& s : samples) {
        const double k = s.gx * s.x + s.gy * s.y;
        a += s.gx * s.gx;
        b += s.gx * s.gy;
        c += s.gy * s.gy;
        u += s.gx * k;
        v += s.gy * k;
    }
    const double det = a * c - b * b;
    return {(c * u - b * v) / det, (a * v - b * u) / det};
}

CGradientPoints DiscSamples(const cv::Mat& image, cv::Point centre, int radius)
{
    cv::Mat gx, gy;
    cv::Sobel(image, gx, CV_16S, 1, 0, 3);
    cv::Sobel(image, gy, CV_16S, 0, 1, 3);
    CGradientPoints samples;
    for (int y = centre.y - radius; y <= centre.y + radius; ++y)
        for (int x = centre.x - radius; x <= centre.x + radius; ++x)
            if ((x - centre.x) * (x - centre.x) + (y - centre.y) * (y - centre.y) <= radius * radius)
                samples.push_back({x, y, double(gx.at<short>(y, x)), double(gy.at<short>(y, x)), 0.0});
    return samples;
}

// Scene n of a varied series: boards 11 x 7 and 9 x 6 in turn, the first `small` scenes
// at 1280 x 960 and the rest at 1920 x 1080, each in a random pose.
CheckerScene VariedScene(int n, int small, std::mt19937& rng)
{
    CheckerScene scene;
    scene.nx = n % 2 ? 9 : 11;
    scene.ny = n % 2 ? 6 : 7;
    scene.frame = n < small ? cv::Size(1280, 960) : cv::Size(1920, 1080);
    scene.pose = RandomPose(rng);
    return scene;
}

CheckerScene SmallScene()
{
    CheckerScene scene;
    scene.nx = 5;
    scene.ny = 4;
    scene.frame = {640, 480};
    scene.noise = 2.0;
    return scene;
}

} // namespace

TEST(CrossPointRadii, FollowTheImageWidth)
{
    struct Case {
        int width, radius;
        double lineRadius;
    };
    for (const Case& c : {Case{1920, 24, 7.0}, Case{1280, 16, 7.0}, Case{640, 8, 7.0}, Case{4000, 50, 12.5},
                          Case{79, 0, 7.0}}) {
        EXPECT_EQ(CrossPointSearchRadius(c.width), c.radius) << c.width;
        EXPECT_DOUBLE_EQ(CrossPointLineRadius(c.radius), c.lineRadius) << c.width;
    }
}

TEST(CirclePoints, RadiusOneIsTheFourNeighbours)
{
    EXPECT_EQ(GetCirclePoints({10, 10}, 1), (CPointArray{{10, 11}, {11, 10}, {10, 9}, {9, 10}}));
}

TEST(CirclePoints, FormOneClosedLoopThroughTheFourExtremes)
{
    for (int r : {2, 3, 7, 16, 24, 31}) {
        const cv::Point c(100, 80);
        const CPointArray loop = GetCirclePoints(c, r);
        ASSERT_FALSE(loop.empty());
        EXPECT_EQ(loop.front(), cv::Point(c.x, c.y + r)) << r;
        std::set<std::pair<int, int>> seen;
        std::vector<std::size_t> extremes;
        for (std::size_t i = 0; i < loop.size(); ++i) {
            const cv::Point& p = loop[i];
            const cv::Point& next = loop[(i + 1) % loop.size()];
            EXPECT_TRUE(seen.insert({p.x, p.y}).second) << "repeated point, r " << r;
            EXPECT_LE(std::max(std::abs(next.x - p.x), std::abs(next.y - p.y)), 1) << "gap, r " << r;
            EXPECT_NEAR(cv::norm(p - c), r, 0.75) << r;
            for (const cv::Point& e : {cv::Point(c.x + r, c.y), cv::Point(c.x, c.y - r), cv::Point(c.x - r, c.y)})
                if (p == e)
                    extremes.push_back(i);
        }
        ASSERT_EQ(extremes.size(), 3u) << r;
        EXPECT_TRUE(extremes[0] < extremes[1] && extremes[1] < extremes[2]) << "runs anticlockwise on screen, r " << r;
    }
}

TEST(CrossPointGeometry, LinesAnglesAndOctagon)
{
    cv::Vec3d x;
    ASSERT_TRUE(IntersectLines({0, 0, 0}, {10, 10, 0}, {0, 10, 0}, {10, 0, 0}, x));
    EXPECT_NEAR(x[0], 5.0, 1e-12);
    EXPECT_NEAR(x[1], 5.0, 1e-12);
    EXPECT_FALSE(IntersectLines({0, 0, 0}, {10, 0, 0}, {0, 1, 0}, {-5, 1, 0}, x)) << "parallel";
    EXPECT_FALSE(IntersectLines({0, 0, 0}, {0, 0, 0}, {0, 1, 0}, {5, 1, 0}, x)) << "no direction";
    EXPECT_FALSE(IntersectLines({0, 0, 0}, {1, 0, 0}, {0, 1, 1}, {0, 2, 1}, x)) << "skew";

    struct AngleCase {
        cv::Vec3d a, b;
        double degrees;
    };
    for (const AngleCase& c : {AngleCase{{1, 0, 0}, {3, 0, 0}, 0}, AngleCase{{1, 0, 0}, {0, 2, 0}, 90},
                               AngleCase{{1, 0, 0}, {-1, 0, 0}, 180}, AngleCase{{1, 0, 0}, {1, 1, 0}, 45},
                               AngleCase{{0, 0, 0}, {1, 1, 0}, 0}})
        EXPECT_NEAR(GetAngleDeg(c.a, c.b), c.degrees, 1e-9);

    const cv::Point octagon[8] = {{0, 4}, {3, 3}, {4, 0}, {3, -3}, {0, -4}, {-3, -3}, {-4, 0}, {-3, 3}};
    EXPECT_TRUE(IsPointInOctagon({0.0, 0.0}, octagon));
    EXPECT_TRUE(IsPointInOctagon({1.5, 3.5}, octagon)) << "on an edge";
    EXPECT_TRUE(IsPointInOctagon({4.0, 0.0}, octagon)) << "on a vertex";
    EXPECT_FALSE(IsPointInOctagon({3.6, 3.0}, octagon));
    EXPECT_FALSE(IsPointInOctagon({0.0, -4.01}, octagon));
}

TEST(RefineCrossPoint, AgreesWithTheClosedFormSolution)
{
    CheckerScene scene = SmallScene();
    for (double noise : {0.0, 5.0}) {
        scene.noise = noise;
        scene.pose.angleDeg = 13.0;
        const calibtest::RenderedChecker r = Render(scene);
        for (std::size_t i : {0u, 7u, 19u}) {
            const cv::Point start(cvRound(r.corners[i].x) + 2, cvRound(r.corners[i].y) - 1);
            const CGradientPoints samples = DiscSamples(r.image, start, 12);
            const cv::Point2d refined = RefineCrossPoint(samples, start);
            const cv::Point2d exact = ClosedForm(samples);
            EXPECT_NEAR(refined.x, exact.x, 1e-6) << "corner " << i << " noise " << noise;
            EXPECT_NEAR(refined.y, exact.y, 1e-6) << "corner " << i << " noise " << noise;
            EXPECT_LT(cv::norm(refined - r.corners[i]), 0.2);
        }
    }
    CGradientPoints one;
    one.push_back({3, 4, 10.0, 0.0, 0.0});
    EXPECT_EQ(RefineCrossPoint(one, {3, 4}), cv::Point2d(3, 4)) << "too few samples keep the start";
}

TEST(CrossPointCosts, EveryFormGivesTheExactSums)
{
    // Extreme gradients and offsets of a large disc, so a 32-bit overflow would show.
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> gradient(-1020, 1020), offset(-60, 60);
    const int n = 3001, padded = 3008;
    std::vector<std::int32_t> c(padded, 0), g(padded, 0), q(n);
    for (int t = 0; t < n; ++t) {
        const int gx = t % 7 ? gradient(rng) : 1020, gy = t % 5 ? gradient(rng) : -1020;
        const int x = t % 3 ? offset(rng) : 60, y = offset(rng);
        c[std::size_t(t)] = gx * x + gy * y;
        g[std::size_t(t)] = std::int32_t(std::uint32_t(std::uint16_t(gx)) | std::uint32_t(std::uint16_t(gy)) << 16);
        q[std::size_t(t)] = std::int32_t(std::uint32_t(std::uint16_t(x)) | std::uint32_t(std::uint16_t(y)) << 16);
    }
    std::vector<std::int64_t> scalar(n), fastest(n);
    crosspointcost::SumAbsResidualsScalar(c.data(), g.data(), q.data(), n, scalar.data());
    crosspointcost::SumAbsResiduals(c.data(), g.data(), q.data(), n, padded, fastest.data());
    EXPECT_EQ(scalar, fastest);
    // Spot check of the scalar form against the definition.
    std::int64_t first = 0;
    const int X = std::int16_t(q[0] & 0xFFFF), Y = std::int16_t(q[0] >> 16);
    for (int t = 0; t < n; ++t)
        first += std::abs(std::int64_t(c[std::size_t(t)]) - std::int64_t(std::int16_t(g[std::size_t(t)] & 0xFFFF)) * X -
                          std::int64_t(std::int16_t(g[std::size_t(t)] >> 16)) * Y);
    EXPECT_EQ(scalar[0], first);
}

TEST(DetectCrossPointAt, FindsACrossingOnceAndOnlyACrossing)
{
    const CheckerScene scene = SmallScene();
    const calibtest::RenderedChecker r = Render(scene);
    cv::Mat binary, debug;
    PreprocessCheckerImage(r.image, binary);
    const int radius = CrossPointSearchRadius(r.image.cols);
    const cv::Point2d corner = r.corners[6];
    const cv::Point seed(cvRound(corner.x) + 2, cvRound(corner.y) + 1);

    CrossPointList found;
    CrossPointPtr point = DetectCrossPointAt(r.image, binary, found, seed, radius, true, debug);
    ASSERT_TRUE(point);
    EXPECT_LT(std::hypot(point->x - corner.x, point->y - corner.y), 0.15);
    EXPECT_FALSE(point->pRowLine || point->pColumnLine);

    found.push_back(point);
    EXPECT_FALSE(DetectCrossPointAt(r.image, binary, found, {seed.x - 3, seed.y + 2}, radius, true, debug))
        << "a second seed on the same crossing";

    // Without the arm test the walk settles on a cost minimum anywhere; only crossings count.
    const cv::Point2d edgeMiddle = (r.corners[6] + r.corners[7]) * 0.5;
    const cv::Point2d squareMiddle = (r.corners[6] + r.corners[12]) * 0.5;
    for (const cv::Point2d& p : {edgeMiddle, squareMiddle, cv::Point2d(25, 25)})
        EXPECT_FALSE(DetectCrossPointAt(r.image, binary, {}, {cvRound(p.x), cvRound(p.y)}, radius, false, debug))
            << p;
    EXPECT_TRUE(DetectCrossPointAt(r.image, binary, {}, {cvRound(corner.x), cvRound(corner.y)}, radius, false, debug));
    EXPECT_FALSE(DetectCrossPointAt(r.image, binary, {}, seed, 0, true, debug)) << "radius 0";

    // A debug picture that is not the colour copy of this one is left alone.
    cv::Mat small(4, 4, CV_8UC1, cv::Scalar(9));
    EXPECT_TRUE(DetectCrossPointAt(r.image, binary, {}, seed, radius, true, small));
    EXPECT_EQ(cv::countNonZero(small != 9), 0);
}

TEST(CrossPointSearch, AWalkMadeAsideStandsExactlyWhenNoLaterPointBlocksIt)
{
    // Walks made side by side see none of the points found meanwhile; taking them is right
    // only if "made against no points, then not blocked by the points found" gives what
    // walking against those points gives. A start just beyond the octagon of the crossing
    // walks into it on its second move: only a walk that keeps every position tells.
    const CheckerScene scene = SmallScene();
    const calibtest::RenderedChecker r = Render(scene);
    cv::Mat binary, debug;
    PreprocessCheckerImage(r.image, binary);
    const int radius = CrossPointSearchRadius(r.image.cols);
    const cv::Point corner(cvRound(r.corners[6].x), cvRound(r.corners[6].y));
    CCrossPointSearch search(r.image, binary);
    search.PrepareRadius(radius);

    const auto at = [](cv::Point2d p) {
        auto q = std::make_shared<tagCROSS_POINT>();
        q->x = p.x;
        q->y = p.y;
        return q;
    };
    const int beyond = cvRound(0.95 * radius);
    const cv::Point starts[] = {corner, corner + cv::Point(2, 1), corner + cv::Point(beyond, 0),
                                corner + cv::Point(0, -beyond), corner + cv::Point(-beyond, 1)};
    const CrossPointList lists[] = {{}, {at(r.corners[6])}, {at(r.corners[7])}, {at(r.corners[0]), at(r.corners[6])}};
    int blockedLater = 0;
    CCrossPointSearch::Scratch scratch;
    for (const cv::Point& start : starts)
        for (std::size_t l = 0; l < std::size(lists); ++l) {
            const CrossPointList& found = lists[l];
            const CrossPointPtr walked = search.Detect(found, start, radius, false, debug);
            CCrossPointSearch::Walk aside;
            search.WalkFrom({}, start, radius, false, false, scratch, aside);
            const bool blocked = search.Blocked(aside, found, 0);
            const CrossPointPtr taken = blocked ? nullptr : aside.point;
            ASSERT_EQ(bool(walked), bool(taken)) << "start " << start << " list " << l;
            if (walked) {
                EXPECT_EQ(walked->x, taken->x);
                EXPECT_EQ(walked->y, taken->y);
            }
            blockedLater += blocked && !search.Covered(found, start, radius);
            // Points found before the walk was made do not block it again.
            EXPECT_FALSE(search.Blocked(aside, found, found.size()));
        }
    EXPECT_GT(blockedLater, 0) << "no walk was blocked beyond its start: the case under test did not occur";
}

TEST(DetectCrossPointAt, AWalkThatCirclesEnds)
{
    // On this blurred noise the walk from (24, 33) with radius 4 runs round the square
    // (24, 32) (25, 33) (25, 34) (24, 33) with steps of 2, 1, 2, 1: no move repeats the one
    // before, so only a bound on the moves ends it.
    cv::RNG rng(113);
    cv::Mat noise(48, 48, CV_8UC1), image, debug;
    rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(noise, image, cv::Size(0, 0), 2.0);
    const cv::Mat noEdges = cv::Mat::zeros(image.size(), CV_8UC1);
    EXPECT_FALSE(DetectCrossPointAt(image, noEdges, {}, {24, 33}, 4, false, debug));
}

// The scenes of the acceptance figures: both board sizes, poses up to +-20 degrees and a
// keystone, blur 0.7 to 1.5, noise 2 to 5. Entry i must be corner i: grid order, entry 0
// top-left.
TEST(FindCheckerCrossPoints, ReturnsEveryCornerInGridOrder)
{
    std::mt19937 rng(20261212);
    std::uniform_real_distribution<double> blur(0.7, 1.5), noise(2.0, 5.0);
    for (int n = 0; n < 6; ++n) {
        CheckerScene scene = VariedScene(n, 4, rng);
        scene.blur = blur(rng);
        scene.noise = noise(rng);
        scene.seed = std::uint64_t(n + 1);
        const calibtest::RenderedChecker r = Render(scene);
        const Detection d = Detect(r.image, scene.nx, scene.ny);
        ASSERT_TRUE(d.ok) << "scene " << n;
        ASSERT_EQ(d.points.size(), r.corners.size()) << "scene " << n;
        for (std::size_t i = 0; i < r.corners.size(); ++i)
            ASSERT_LT(cv::norm(d.points[i] - r.corners[i]), 0.5) << "scene " << n << " entry " << i;
        EXPECT_LT(RmsError(d.points, r.corners), 0.1) << "scene " << n;
        EXPECT_NE(d.log.find("done."), std::string::npos);
        EXPECT_EQ(d.debug.type(), CV_8UC3);
        EXPECT_EQ(d.debug.size(), r.image.size());
    }
}

TEST(FindCheckerCrossPoints, MeetsTheAccuracyFigures)
{
    struct Case {
        double noise, limit;
    };
    std::mt19937 rng(7);
    for (const Case& c : {Case{2.0, 0.05}, Case{5.0, 0.08}}) {
        double sum = 0;
        int count = 0;
        for (int n = 0; n < 4; ++n) {
            CheckerScene scene = VariedScene(n, 2, rng);
            scene.blur = 1.5;
            scene.noise = c.noise;
            scene.seed = std::uint64_t(100 + n);
            const calibtest::RenderedChecker r = Render(scene);
            const Detection d = Detect(r.image, scene.nx, scene.ny);
            ASSERT_TRUE(d.ok);
            const double rms = RmsError(d.points, r.corners);
            sum += rms * rms * double(d.points.size());
            count += int(d.points.size());
        }
        EXPECT_LE(std::sqrt(sum / count), c.limit) << "noise " << c.noise;
    }
}

TEST(FindCheckerCrossPoints, FalseCrossingsOffTheBoardAddNoPoint)
{
    CheckerScene scene;
    scene.pose.fill = 0.6;
    scene.pose.angleDeg = 8.0;
    const calibtest::RenderedChecker r = Render(scene);
    // Small four-square crossings in the margins: each passes the arm test on its own.
    cv::Mat image = r.image.clone();
    for (const cv::Point& c : {cv::Point(60, 60), cv::Point(1200, 80), cv::Point(90, 880), cv::Point(1180, 900),
                               cv::Point(640, 50)}) {
        cv::rectangle(image, cv::Rect(c.x - 18, c.y - 18, 18, 18), cv::Scalar(20), cv::FILLED);
        cv::rectangle(image, cv::Rect(c.x, c.y, 18, 18), cv::Scalar(20), cv::FILLED);
        cv::rectangle(image, cv::Rect(c.x, c.y - 18, 18, 18), cv::Scalar(230), cv::FILLED);
        cv::rectangle(image, cv::Rect(c.x - 18, c.y, 18, 18), cv::Scalar(230), cv::FILLED);
    }
    cv::GaussianBlur(image, image, cv::Size(0, 0), 0.8);
    const Detection d = Detect(image, scene.nx, scene.ny);
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.points.size(), r.corners.size());
    EXPECT_LT(RmsError(d.points, r.corners), 0.1);
}

// Each of these must fail cleanly, report why and leave the output alone.
TEST(FindCheckerCrossPoints, FailsCleanly)
{
    const CheckerScene scene = SmallScene();
    const calibtest::RenderedChecker r = Render(scene);
    cv::Mat occluded = r.image.clone();
    // An inner corner hidden by a blot: its row and column still exist, the crossing not.
    cv::circle(occluded, {cvRound(r.corners[8].x), cvRound(r.corners[8].y)}, 26, cv::Scalar(125), cv::FILLED);
    cv::Mat narrow;
    cv::resize(r.image, narrow, {78, 58}, 0, 0, cv::INTER_AREA);

    struct Case {
        const char* name;
        cv::Mat image;
        int nx, ny;
        const char* message;
    };
    for (const Case& c : {Case{"blank", cv::Mat(480, 640, CV_8UC1, cv::Scalar(128)), 5, 4, "No cross point was found."},
                          Case{"narrower than 80 pixels", narrow, 5, 4, "No cross point was found."},
                          Case{"three pixels", cv::Mat(3, 3, CV_8UC1, cv::Scalar(7)), 5, 4, "No cross point was found."},
                          Case{"one column", r.image, 1, 4, "Failed to order cross points."},
                          Case{"more rows than the board", r.image, 5, 9, "Failed to order cross points."},
                          Case{"corner hidden", occluded, 5, 4, "Failed to order cross points."}}) {
        std::vector<cv::Point2d> points{{1.0, 2.0}};
        cv::Mat debug;
        testing::internal::CaptureStdout();
        const bool ok = FindCheckerCrossPoints(c.image, CCheckerCrossPointInfo(c.nx, c.ny, 29.988), 0, points, debug);
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(ok) << c.name;
        EXPECT_EQ(points.size(), 1u) << c.name;
        EXPECT_NE(log.find(c.message), std::string::npos) << c.name << ": " << log.substr(0, 200);
    }
}

TEST(HoughSpace, VotesAndTakesBackALine)
{
    CHoughSpace hough;
    EXPECT_EQ(hough.m_nBestAngle, -1);
    EXPECT_EQ(hough.m_nBestDistance, -1);
    hough.Init(200, 100);
    EXPECT_EQ(hough.m_nD, cvRound(std::sqrt(2.0) * 300));
    EXPECT_EQ(hough.m_accumulator.rows, 2 * hough.m_nD + 1);
    // A row line y = 40 at angle 90.
    for (int x = 0; x < 200; ++x)
        hough.Vote(x, 40);
    EXPECT_EQ(hough.m_nBestAngle, 90);
    EXPECT_EQ(hough.m_nBestDistance, 40);
    EXPECT_EQ(hough.m_nBestVotes, 200);
    EXPECT_EQ(hough.Votes(0, 0), 0) << "angle 0 never votes";

    EXPECT_TRUE(hough.RemoveLineVotes(90, 40));
    EXPECT_EQ(cv::countNonZero(hough.m_accumulator), 0) << "every vote of the line taken back";
    EXPECT_EQ(hough.m_nBestVotes, 0);
}

TEST(HoughSpace, VotingAllAtOnceEqualsVotingPixelByPixel)
{
    // Few pixels on a small area, so many cells tie for the most votes and the best cell
    // depends on which reached it last.
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> x(0, 39), y(0, 29);
    for (int round = 0; round < 20; ++round) {
        std::vector<cv::Point> pixels;
        for (int i = 0; i < 3 + round; ++i)
            pixels.emplace_back(x(rng), y(rng));
        CHoughSpace one, all;
        one.Init(40, 30);
        all.Init(40, 30);
        for (const cv::Point& p : pixels)
            one.Vote(p.x, p.y);
        all.VoteAll(pixels);
        EXPECT_EQ(cv::countNonZero(one.m_accumulator != all.m_accumulator), 0) << round;
        EXPECT_EQ(all.m_nBestVotes, one.m_nBestVotes) << round;
        EXPECT_EQ(all.m_nBestAngle, one.m_nBestAngle) << round;
        EXPECT_EQ(all.m_nBestDistance, one.m_nBestDistance) << round;
    }
}

TEST(HoughSpace, ALineOutsideTheAreaIsRetiredNotPickedForEver)
{
    // A pixel on the left edge votes for a line that, once rounded, passes just outside the
    // area, so RemoveLineVotes finds no pixel of it; the cell must still go, or the
    // extraction would pick the same best cell for ever.
    CHoughSpace hough;
    hough.Init(50, 50);
    hough.Vote(0, 30);
    int rounds = 0, unreachable = 0;
    while (hough.m_nBestVotes > 0 && rounds++ < 1000) {
        const int a = hough.m_nBestAngle, rho = hough.m_nBestDistance;
        if (!hough.RemoveLineVotes(a, rho))
            ++unreachable;
        EXPECT_EQ(hough.Votes(a, rho), 0) << "angle " << a << " distance " << rho;
    }
    EXPECT_EQ(hough.m_nBestVotes, 0);
    EXPECT_LT(rounds, 180);
    EXPECT_GT(unreachable, 0) << "the case under test did not occur";
}

// Taking back a line's votes point by point, each cell only while above 0, and the best
// then the first cell of greatest count scanning rows from -D and angles 1..179: what a
// sequence of removals must leave, however the removal and the rescan are done.
TEST(HoughSpace, TakingBackLinesLeavesThePointByPointCountsAndBest)
{
    constexpr int W = 90, H = 60;
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<cv::Point> pixels;
    for (int line = 0; line < 6; ++line) {  // segments of several slopes, and scattered pixels
        const double x0 = unit(rng) * W, y0 = unit(rng) * H, angle = unit(rng) * CV_PI;
        for (int t = -40; t <= 40; ++t) {
            const cv::Point p(cvRound(x0 + t * std::cos(angle)), cvRound(y0 + t * std::sin(angle)));
            if (p.x >= 0 && p.x < W && p.y >= 0 && p.y < H)
                pixels.push_back(p);
        }
    }
    for (int i = 0; i < 150; ++i)
        pixels.emplace_back(int(unit(rng) * W), int(unit(rng) * H));
    CHoughSpace hough;
    hough.Init(W, H);
    hough.VoteAll(pixels);
    cv::Mat expected = hough.m_accumulator.clone();
    const auto degrees = [](int a) { return a * 0.017453292519943295; };
    for (int round = 0; round < 40 && hough.m_nBestVotes > 0; ++round) {
        const int a = hough.m_nBestAngle, rho = hough.m_nBestDistance;
        const double k = std::cos(degrees(a)) / std::sin(degrees(a)), b = rho / std::sin(degrees(a));
        bool any = false;
        const auto takeBack = [&](double x, double y) {
            for (int j = 1; j < 180; ++j) {
                const int row = cvRound(std::cos(degrees(j)) * x + std::sin(degrees(j)) * y) + hough.m_nD;
                int& cell = expected.at<int>(row, j);
                if (cell > 0) {
                    --cell;
                    any = true;
                }
            }
        };
        if (std::abs(k) < 1) {
            for (int x = 0; x < W; ++x)
                if (const double y = -k * x + b; y >= 0 && y < H)
                    takeBack(x, y);
        } else {
            for (int y = 0; y < H; ++y)
                if (const double x = (y - b) / (-k); x >= 0 && x < W)
                    takeBack(x, y);
        }
        if (!any)
            expected.at<int>(rho + hough.m_nD, a) = 0;
        EXPECT_EQ(hough.RemoveLineVotes(a, rho), any) << round;
        ASSERT_EQ(cv::countNonZero(hough.m_accumulator != expected), 0) << "round " << round;
        int most = 0, bestAngle = -1, bestDistance = -1;
        for (int row = 0; row < expected.rows; ++row)
            for (int j = 1; j < 180; ++j)
                if (expected.at<int>(row, j) > most) {
                    most = expected.at<int>(row, j);
                    bestAngle = j;
                    bestDistance = row - hough.m_nD;
                }
        EXPECT_EQ(hough.m_nBestVotes, most) << round;
        if (most > 0) {
            EXPECT_EQ(hough.m_nBestAngle, bestAngle) << round;
            EXPECT_EQ(hough.m_nBestDistance, bestDistance) << round;
        }
    }
}

TEST(ExtractRowLine, KeepsOnlyFlatLinesThroughUnclaimedCandidates)
{
    const cv::Point origin(1, 1);
    const auto candidate = [](double x, double y) {
        auto p = std::make_shared<tagCROSS_POINT>();
        p->x = x;
        p->y = y;
        return p;
    };
    CrossPointList found{candidate(30, 41), candidate(90, 42), candidate(60, 80)};

    CHoughSpace hough;
    hough.Init(120, 100);
    for (int x = 0; x < 120; ++x)
        hough.Vote(x, 40);
    CrossLinePtr line = ExtractRowLine(hough, found, origin, 5);
    ASSERT_TRUE(line);
    EXPECT_NEAR(line->slope, 0.0, 1e-12);
    EXPECT_NEAR(line->intercept, 40.0, 1e-9);
    EXPECT_EQ(line->m_nVotes, 120);
    EXPECT_EQ(line->m_members.size(), 2u);
    EXPECT_EQ(found[0]->pRowLine, line.get());
    EXPECT_EQ(found[2]->pRowLine, nullptr);

    // A second line over a claimed candidate is dropped, and so are its votes.
    for (int x = 0; x < 120; ++x)
        hough.Vote(x, 41);
    EXPECT_FALSE(ExtractRowLine(hough, found, origin, 5));
    EXPECT_EQ(hough.Votes(90, 41), 0);

    // A steep line is never a row.
    for (int y = 0; y < 100; ++y)
        hough.Vote(59, y);
    const int steepAngle = hough.m_nBestAngle, steepRho = hough.m_nBestDistance;
    const int steepVotes = hough.m_nBestVotes;
    EXPECT_TRUE(steepAngle < 45 || steepAngle > 135);
    EXPECT_FALSE(ExtractRowLine(hough, found, origin, 5));
    EXPECT_LT(hough.Votes(steepAngle, steepRho), steepVotes);

    line.reset();
    EXPECT_EQ(found[0]->pRowLine, nullptr) << "a line that goes clears its members";
}

// Rows are the lines flatter than 45 degrees, top to bottom, each read left to right. A
// board whose rows of nx points stand steep in the picture (a camera mounted turned) is not
// found at nx x ny, so it is never paired turned with the projector's grid; asked for at
// ny x nx it is found in that reading order. Sizes, angles either side of upright and
// lighting the finder was not tuned on.
TEST(FindCheckerCrossPoints, AnUprightBoardIsFoundOnlyAtTheCountsThatFitIt)
{
    struct Case {
        int nx, ny;
        double angle, blur, noise;
        cv::Size frame;
    };
    for (const Case& c : {Case{9, 6, 90.0, 1.0, 2.0, {1280, 960}}, Case{9, 6, -78.0, 1.5, 4.0, {1920, 1080}},
                          Case{11, 7, 104.0, 0.8, 3.0, {1280, 960}}, Case{7, 5, 70.0, 1.2, 2.0, {1280, 960}}}) {
        CheckerScene scene;
        scene.nx = c.nx;
        scene.ny = c.ny;
        scene.frame = c.frame;
        scene.pose.angleDeg = c.angle;
        scene.pose.keystoneX = 0.04;
        scene.blur = c.blur;
        scene.noise = c.noise;
        const calibtest::RenderedChecker r = Render(scene);
        SCOPED_TRACE(testing::Message() << c.nx << " x " << c.ny << " at " << c.angle << " degrees");
        int readNx = 0, readNy = 0;
        const std::vector<cv::Point2d> read = ReadingOrder(r.corners, c.nx, c.ny, readNx, readNy);
        ASSERT_EQ(readNx, c.ny) << "the board stands upright";

        const Detection turned = Detect(r.image, c.nx, c.ny);
        EXPECT_FALSE(turned.ok);
        EXPECT_TRUE(turned.points.empty());
        EXPECT_NE(turned.log.find("Failed to order cross points."), std::string::npos);

        const Detection upright = Detect(r.image, c.ny, c.nx);
        ASSERT_TRUE(upright.ok);
        ASSERT_EQ(upright.points.size(), read.size());
        for (std::size_t i = 0; i < read.size(); ++i)
            ASSERT_LT(cv::norm(upright.points[i] - read[i]), 0.5) << "entry " << i;
        EXPECT_TRUE(SameGridOrder(upright.points, r.corners, c.nx, c.ny));
        // Entry 0 is the top-left point, entry nx - 1 the top-right one.
        EXPECT_LT(upright.points[0].x, upright.points[std::size_t(c.ny - 1)].x);
        EXPECT_LT(upright.points[0].y, upright.points.back().y);
    }
}

namespace {

// A cross point hidden under a blot of the board's mean gray. With a fake, a small crossing
// of its own is drawn under the blot a quarter of a square's side beside the hidden point.
cv::Mat HideCorner(const calibtest::RenderedChecker& r, std::size_t corner, const cv::Point2d* fake)
{
    cv::Mat image = r.image.clone();
    const cv::Point c(cvRound(r.corners[corner].x), cvRound(r.corners[corner].y));
    cv::circle(image, c, 40, cv::Scalar(125), cv::FILLED);
    if (fake) {
        const cv::Point f(cvRound(fake->x + 0.5), cvRound(fake->y + 0.5));
        cv::rectangle(image, cv::Rect(f.x - 7, f.y - 7, 7, 7), cv::Scalar(30), cv::FILLED);
        cv::rectangle(image, cv::Rect(f.x, f.y, 7, 7), cv::Scalar(30), cv::FILLED);
        cv::rectangle(image, cv::Rect(f.x, f.y - 7, 7, 7), cv::Scalar(220), cv::FILLED);
        cv::rectangle(image, cv::Rect(f.x - 7, f.y, 7, 7), cv::Scalar(220), cv::FILLED);
    }
    cv::GaussianBlur(image, image, cv::Size(0, 0), 0.8);
    return image;
}

} // namespace

// A grid position where the second search finds no crossing of the board is a failure: no
// other point stands in for it, neither a candidate of the first search nearby nor a small
// crossing beside the position.
TEST(OrderCrossPoints, APositionWithoutACrossingFailsAndNoPointStandsIn)
{
    const CheckerScene scene = SmallScene();
    const calibtest::RenderedChecker r = Render(scene);
    for (std::size_t hidden : {std::size_t(8), std::size_t(0), std::size_t(19)}) {
        SCOPED_TRACE(testing::Message() << "corner " << hidden);
        const cv::Point2d candidate = r.corners[hidden] + cv::Point2d(9, 6);

        // The ordering on its own, handed every visible corner, and a candidate a few pixels
        // from the hidden one, as the first search's candidates.
        const cv::Mat blotted = HideCorner(r, hidden, nullptr);
        cv::Mat binary, debug;
        PreprocessCheckerImage(blotted, binary);
        cv::cvtColor(blotted, debug, cv::COLOR_GRAY2BGR);
        CrossPointList found;
        for (std::size_t i = 0; i < r.corners.size(); ++i) {
            auto p = std::make_shared<tagCROSS_POINT>();
            p->x = i == hidden ? candidate.x : r.corners[i].x;
            p->y = i == hidden ? candidate.y : r.corners[i].y;
            found.push_back(p);
        }
        CrossPointList ordered;
        testing::internal::CaptureStdout();
        const bool ok = OrderCrossPoints(blotted, binary, found, 0, {1, 1}, {blotted.cols - 1, blotted.rows - 1},
                                         CrossPointSearchRadius(blotted.cols),
                                         CCheckerCrossPointInfo(scene.nx, scene.ny, 29.988), debug, ordered);
        testing::internal::GetCapturedStdout();
        EXPECT_FALSE(ok);
        EXPECT_TRUE(ordered.empty());

        // The whole detection on a picture with a small crossing under the blot, a quarter
        // of a square's side from the hidden one: false, the reason logged, no output.
        const cv::Point2d fake = r.corners[hidden] + cv::Point2d(20, 14);
        const Detection d = Detect(HideCorner(r, hidden, &fake), scene.nx, scene.ny);
        EXPECT_FALSE(d.ok);
        EXPECT_TRUE(d.points.empty());
        EXPECT_NE(d.log.find("Failed to order cross points."), std::string::npos);
    }
}
// Boards in poses, sizes and lighting the finder was not tuned on (dim, bright, low
// contrast, heavy blur, strong keystone, standing upright): each is found at the counts that
// fit the way it stands with every entry at its corner in reading order, or not found;
// never found with a point elsewhere.
TEST(FindCheckerCrossPoints, UnseenBoardsAreFoundRightOrNotAtAll)
{
    std::mt19937 rng(4242);
    int found = 0, tried = 0;
    for (int n = 0; n < 10; ++n) {
        CheckerScene scene;
        const calibtest::RenderedChecker r = UnseenScene(n, rng, scene);
        // The largest frames take long to search; the benchmark runs them.
        if (r.image.cols > 2000)
            continue;
        int nx = 0, ny = 0;
        const std::vector<cv::Point2d> read = ReadingOrder(r.corners, scene.nx, scene.ny, nx, ny);
        const Detection d = Detect(r.image, nx, ny);
        ++tried;
        if (!d.ok)
            continue;
        ++found;
        ASSERT_EQ(d.points.size(), read.size()) << "scene " << n;
        for (std::size_t i = 0; i < read.size(); ++i)
            EXPECT_LT(cv::norm(d.points[i] - read[i]), 1.0) << "scene " << n << " entry " << i;
    }
    std::printf("unseen boards: %d of %d found\n", found, tried);
    EXPECT_GE(found, tried / 2);
}
