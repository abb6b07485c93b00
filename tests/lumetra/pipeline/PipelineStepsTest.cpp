// The pure steps of a calibration run against values worked out by hand.
#include "lumetra/app/Pipeline.h"

#include "tests/support/tecuma/TempFolder.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <limits>

namespace {

// Maps a point through a 3×3 homography in homogeneous coordinates: it multiplies (x, y, 1) and
// divides by the third component, so the matrix's overall scale cancels out. For example, the
// identity maps (2, 3) to (2, 3).
cv::Point2f Apply(const cv::Matx33f& h, cv::Point2f p) {
    const cv::Vec3f v = h * cv::Vec3f(p.x, p.y, 1.f);
    return {v[0] / v[2], v[1] / v[2]};
}

// Builds exact correspondences from a known perspective, then checks that the estimate reproduces
// that mapping. It compares mapped probe points rather than matrix entries, because a homography
// is only defined up to scale.
TEST(EstimateHomographyDLT, RecoversAKnownPerspectiveFromItsPoints) {
    const cv::Matx33f truth(0.9f, 0.05f, 40.f, -0.03f, 1.1f, 25.f, 1e-5f, -2e-5f, 1.f);
    // Four points is the fewest that fix a homography, so that case is exactly determined; sixty
    // points make it overdetermined.
    for (int count : {4, 60}) {
        std::vector<cv::Point2f> source, target;
        for (int i = 0; i < count; ++i) {
            // Spreads points over the 1366×768 screen using modular multipliers. For example, i =
            // 5 gives (37·5 % 1366, (53·5 + 11) % 768) = (185, 276).
            const cv::Point2f p(float(37 * i % 1366), float((53 * i + 11) % 768));
            // The first four sources are the screen's corners: i % 2 picks x and i / 2 picks y, so
            // i = 3 gives (1366, 768). This keeps the four-point case free of three collinear
            // points.
            source.push_back(i < 4 ? cv::Point2f(float(i % 2) * 1366, float(i / 2) * 768) : p);
            target.push_back(Apply(truth, source.back()));
        }
        const cv::Matx33f h = EstimateHomographyDLT(source, target);
        // Apply divides out any scale, so this norm check is the only one that pins the scale of
        // the returned matrix.
        EXPECT_NEAR(cv::norm(cv::Mat(h)), 1.0, 1e-4) << count;  // a unit vector's scale
        for (const cv::Point2f& p : {cv::Point2f(0, 0), cv::Point2f(700, 300), cv::Point2f(1300, 760)}) {
            const cv::Point2f expected = Apply(truth, p), got = Apply(h, p);
            EXPECT_NEAR(got.x, expected.x, 0.05) << count;
            EXPECT_NEAR(got.y, expected.y, 0.05) << count;
        }
    }
    // Empty input gives an all-zero matrix instead of a failure.
    EXPECT_EQ(cv::norm(cv::Mat(EstimateHomographyDLT({}, {}))), 0.0);
}

// The expected pixels imply 128-pixel squares: 6 rows of 128 fill the 768-pixel height, and 10
// columns end at x = 1280. The squares alternate from the first colour at the top left, so (1279,
// 767) is column 9, row 5, with an even sum, and is white.
TEST(DrawCheckerPattern, SquaresFromTheTopLeftAndBlackBeyondThem) {
    cv::Mat image;
    DrawCheckerPattern(image, {1366, 768}, {10, 6}, cv::Scalar(255, 255, 255), cv::Scalar(0, 0, 0));
    // The image starts empty, so the call must allocate it at the given size as 8-bit,
    // three-channel.
    ASSERT_EQ(image.type(), CV_8UC3);
    ASSERT_EQ(image.size(), cv::Size(1366, 768));
    struct Case { int x, y; uchar value; } cases[] = {
        {0, 0, 255},    {127, 127, 255}, {128, 0, 0},     {0, 128, 0},    {128, 128, 255},
        {1279, 767, 255}, {1279, 639, 0}, {1280, 0, 0},   {1365, 767, 0},
    };
    // Only channel 0 is compared, which is enough while both colours are grey.
    for (const Case& c : cases)
        EXPECT_EQ(image.at<cv::Vec3b>(c.y, c.x)[0], c.value) << c.x << "," << c.y;
    // reshape(1) views the three channels as one, because countNonZero needs a single-channel
    // matrix. This also means all three channels of the strip past the last column must be zero.
    EXPECT_EQ(cv::countNonZero(image.colRange(1280, 1366).reshape(1)), 0);

    // A coloured second colour covers exactly the squares' area.
    DrawCheckerPattern(image, {300, 100}, {3, 2}, cv::Scalar(255, 255, 255), cv::Scalar(0, 0, 200));
    // at(row, col), so this is x = 50. Here the squares are 50 pixels, and x = 50 lies in the
    // second square of the top row, which takes the second colour.
    EXPECT_EQ(image.at<cv::Vec3b>(0, 50), cv::Vec3b(0, 0, 200));
    EXPECT_EQ(image.at<cv::Vec3b>(0, 149), cv::Vec3b(255, 255, 255));
    // x = 150 lies past the three 50-pixel columns, so the area beyond the squares is black rather
    // than either square colour.
    EXPECT_EQ(image.at<cv::Vec3b>(0, 150), cv::Vec3b(0, 0, 0));
}

// A single lit pixel of value 1 in one channel must count as lit. The expected row is one above
// the lit row, held at 0: lit at 40 gives 39, and lit at 0 or 1 gives 0.
TEST(BorderAndFirstLitRow, FindWhereAWarpedImageIsLit) {
    struct Case { const char* name; cv::Point lit; bool borderBlack; int row; } cases[] = {
        {"interior", {50, 40}, true, 39},
        {"top row", {50, 0}, false, 0},
        {"row 1 stays at 0", {50, 1}, true, 0},
        {"last column", {99, 30}, false, 29},
        {"bottom row", {3, 59}, false, 58},
    };
    for (const Case& c : cases) {
        cv::Mat image(60, 100, CV_8UC3, cv::Scalar::all(0));
        // at(cv::Point) takes (x, y), the reverse order of at(row, col).
        image.at<cv::Vec3b>(c.lit) = cv::Vec3b(0, 1, 0);
        EXPECT_EQ(IsBorderBlack(image), c.borderBlack) << c.name;
        // Starts at -5 so the test can tell whether the call wrote the row. An all-black image
        // must return false and leave the value untouched.
        int row = -5;
        EXPECT_TRUE(FindFirstLitRow(image, row)) << c.name;
        EXPECT_EQ(row, c.row) << c.name;
    }
    const cv::Mat black(60, 100, CV_8UC3, cv::Scalar::all(0));
    int row = -5;
    EXPECT_TRUE(IsBorderBlack(black));
    EXPECT_FALSE(FindFirstLitRow(black, row));
    EXPECT_EQ(row, -5);
}

// Points of a bx x rows grid at pitch 128, each moved by offset(index).
template <class Offset>
std::vector<cv::Point2d> Grid(int bx, int rows, Offset offset) {
    std::vector<cv::Point2d> points;
    for (int t = 0; t < rows; ++t)
        for (int j = 0; j < bx; ++j)
            points.push_back(cv::Point2d((j + 1) * 128.0, (t + 1) * 128.0) + offset(t, j));
    return points;
}

// Expected points sit at multiples of 128 from 128. All nine points of row 0 are off by (0, 4),
// and one point is off by (3, 0). The distances are therefore nine 4s, one 3 and thirty-five 0s:
// the max is 4 and the mean is 39/45.
TEST(MeasureEvaluation, OneProjectorUsesItsNineByFivePoints) {
    ProjectorEvaluation result[2];
    const auto points = Grid(9, 5, [](int t, int j) { return cv::Point2d(t == 2 && j == 4 ? 3 : 0, 4 * (t == 0)); });
    ASSERT_TRUE(MeasureEvaluation(1, {1366, 768}, 9, 5, points, result));
    ASSERT_EQ(result[0].errDist.size(), 45u);
    EXPECT_EQ(result[0].crossPoints, points);
    // Index 22 = t·9 + j with t = 2 and j = 4, following the row-major order Grid builds.
    EXPECT_EQ(result[0].errVect[22], cv::Point2d(3, 0));
    EXPECT_DOUBLE_EQ(result[0].max, 4);
    EXPECT_NEAR(result[0].mean, (9 * 4 + 3) / 45.0, 1e-12);
    const double mean = (9 * 4 + 3) / 45.0;
    // Population variance as E[d²] − mean², with squares 9·16 + 9 = 153 divided by n = 45, not by
    // n − 1.
    const double variance = (9 * 16 + 9) / 45.0 - mean * mean;  // population
    EXPECT_NEAR(result[0].stddev, std::sqrt(variance), 1e-12);
    EXPECT_EQ(result[0].meanVx, 0);
    // With one projector, the second slot stays empty.
    EXPECT_TRUE(result[1].errDist.empty());
}

// The W x 2H target of two projectors at 1366 x 768 with 11 x 7 cross points: 9 points a
// row, rows 0-4 the first projector's, row 5 shared, rows 6-10 the second's, every point
// expected at ((j + 1)·128, (t + 1)·128) with t its row on the whole target.
TEST(MeasureEvaluation, TwoProjectorsAreMeasuredOnTheWholeTarget) {
    const cv::Point2d none(0, 0);
    struct Case {
        const char* name;
        cv::Point2d shift0, shift1, shared;  // whole-checker shifts, and the shared row's
        cv::Point2d lastRowPoint;            // added to one point of the second's last row
        double max0, max1;
        cv::Point2d vector0, vector1;
    } cases[] = {
        {"perfect grid", none, none, none, none, 0, 0, none, none},
        {"shared row far off", none, none, {40, 40}, none, 0, 0, none, none},
        {"first projector shifted", {1, -0.5}, none, none, none, std::hypot(1, 0.5), 0, {1, -0.5}, none},
        {"second projector shifted", none, {-0.75, 2}, none, none, 0, std::hypot(0.75, 2), none, {-0.75, 2}},
        {"both shifted apart", {0.3, 0.4}, {-0.3, -0.4}, none, none, 0.5, 0.5, {0.3, 0.4}, {-0.3, -0.4}},
        {"one point of the second's edge row", none, none, none, {0, 1.8}, 0, 1.8, none, {0, 0.2}},
    };
    for (const Case& c : cases) {
        std::vector<cv::Point2d> points;
        for (int t = 0; t < 11; ++t)
            for (int j = 0; j < 9; ++j) {
                // Picks each row's shift: rows 0-4 take the first projector's, row 5 takes the
                // shared one, and rows 6-10 take the second's. The "shared row far off" case
                // expects both maxima to stay 0, so row 5 counts toward neither projector.
                const cv::Point2d shift = t < 5 ? c.shift0 : t == 5 ? c.shared : c.shift1;
                const cv::Point2d extra = t == 10 && j == 4 ? c.lastRowPoint : none;
                points.push_back(cv::Point2d((j + 1) * 128.0, (t + 1) * 128.0) + shift + extra);
            }
        ProjectorEvaluation result[2];
        ASSERT_TRUE(MeasureEvaluation(2, {1366, 768}, 9, 5, points, result)) << c.name;
        const double max[2] = {c.max0, c.max1};
        const cv::Point2d vector[2] = {c.vector0, c.vector1};
        for (int p = 0; p < 2; ++p) {
            const ProjectorEvaluation& e = result[p];
            ASSERT_EQ(e.errDist.size(), 45u) << c.name;
            // The second projector's points start at row 6, which is index 6·9 = 54.
            EXPECT_EQ(e.crossPoints.front(), points[p == 0 ? 0 : 54]) << c.name;
            EXPECT_NEAR(e.max, max[p], 1e-9) << c.name << " projector " << p;
            // In the edge-row case, the 1.8 on one of the nine last-row points averages to a mean
            // Y of 1.8 / 9 = 0.2.
            EXPECT_NEAR(e.meanVx, vector[p].x, 1e-9) << c.name << " projector " << p;
            EXPECT_NEAR(e.meanVy, vector[p].y, 1e-9) << c.name << " projector " << p;
        }
    }
}

// Row 0's X errors are 1 at odd j (1, 3, 5, 7), giving a mean of 4/9. Row 10 has Y = 0.9 only at j
// = 8, giving 0.9 / 9 = 0.1.
TEST(MeasureEvaluation, TheMeanVectorsComeFromTheFirstRowOfTheFirstAndTheLastRowOfTheSecond) {
    // Rows other than those two move the maxima but not the vectors.
    std::vector<cv::Point2d> points;
    for (int t = 0; t < 11; ++t)
        for (int j = 0; j < 9; ++j) {
            cv::Point2d error(0, 0);
            if (t == 0)
                error = {j % 2 ? 1.0 : 0.0, -0.5};
            else if (t == 4 || t == 6)
                error = {3, 3};  // the rows beside the shared one
            else if (t == 10)
                error = {-0.2, j == 8 ? 0.9 : 0.0};
            points.push_back(cv::Point2d((j + 1) * 128.0, (t + 1) * 128.0) + error);
        }
    ProjectorEvaluation result[2];
    ASSERT_TRUE(MeasureEvaluation(2, {1366, 768}, 9, 5, points, result));
    EXPECT_NEAR(result[0].meanVx, 4.0 / 9, 1e-12);
    EXPECT_NEAR(result[0].meanVy, -0.5, 1e-12);
    EXPECT_NEAR(result[1].meanVx, -0.2, 1e-12);
    EXPECT_NEAR(result[1].meanVy, 0.1, 1e-12);
    // Row 4 belongs to the first projector and row 6 to the second, so each projector's maximum
    // comes from one of them.
    EXPECT_NEAR(result[0].max, std::hypot(3, 3), 1e-12);
    EXPECT_NEAR(result[1].max, std::hypot(3, 3), 1e-12);

    // A list that stops short is no measurement, and leaves nothing of the last one behind.
    points.pop_back();
    // 98 points instead of the 11·9 = 99 expected. The results from the run above must be cleared,
    // not kept.
    EXPECT_FALSE(MeasureEvaluation(2, {1366, 768}, 9, 5, points, result));
    EXPECT_TRUE(result[0].errDist.empty());
    EXPECT_EQ(result[0].max, 0);
}

// Fills only the summary fields; the per-point vectors stay empty.
ProjectorEvaluation Stats(double max, double vx = 0, double vy = 0, double mean = 0, double stddev = 0) {
    ProjectorEvaluation e;
    e.max = max;
    e.meanVx = vx;
    e.meanVy = vy;
    e.mean = mean;
    e.stddev = stddev;
    return e;
}

// One projector passes only below 6, and 5.99 passes. NaN fails, since no comparison with it
// holds. Two projectors fail if either max is over 5 or the total is over 10; for 6 and 5, only
// the total is reported. Differing vector signs fail at a total of 6 but not at 4.9. A zero
// against a nonzero value counts as a different sign.
TEST(JudgeEvaluation, FixedPixelLimitsAndTheirTexts) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The projector #0 block shared by the cases with max 3, X 0.40 and Y -0.20.
    const std::string vsp0 = "\n\n[Projector #0]\nmean vector X = 0.40\nmean vector Y = -0.20\nmax = 3.00";
    struct Case {
        const char* name;
        int projectors;
        ProjectorEvaluation p0, p1;
        bool success;
        std::string text;
    } cases[] = {
        {"one under 6", 1, Stats(5.99, 0, 0, 1.234, 0.5), {}, true,
         "Success!\n\nmean = 1.23\nstddev = 0.50\nmax = 5.99"},
        {"one at 6", 1, Stats(6), {}, false,
         "Failure!\n\nmax = 6.000000\n\nThe maximum error is over 6 pixels.\nPlease capture again."},
        {"one not a number", 1, Stats(nan), {}, false, ""},
        {"total 4.9, signs differ", 2, Stats(2.4, 1, 1), Stats(2.5, -1, -1), true,
         "Success!\n\n[Projector #0]\nmean vector X = 1.00\nmean vector Y = 1.00\nmax = 2.40"
         "\n\n[Projector #1]\nmean vector X = -1.00\nmean vector Y = -1.00\nmax = 2.50"},
        {"total 6, same signs", 2, Stats(3, 0.4, -0.2), Stats(3, 0.1, -0.3), true,
         "Success!" + vsp0 + "\n\n[Projector #1]\nmean vector X = 0.10\nmean vector Y = -0.30\nmax = 3.00"},
        {"total 6, X signs differ", 2, Stats(3, 0.4, -0.2), Stats(3, -0.1, -0.3), false,
         "Failure!" + vsp0 + "\n\n[Projector #1]\nmean vector X = -0.10\nmean vector Y = -0.30\nmax = 3.00"
                             "\n\nDifferent vector sign in the projector #0, #1.\nPlease capture again."},
        {"zero against positive", 2, Stats(3, 0.4, -0.2), Stats(3, 0.4, 0), false, ""},
        {"one projector over 5", 2, Stats(5.5), Stats(1), false,
         "Failure!\n\n[Projector #0]\nmax = 5.50\n\n[Projector #1]\nmax = 1.00"
         "\n\nThe maximum error is over 5 pixels.\nPlease capture again."},
        {"total 11", 2, Stats(6), Stats(5), false,
         "Failure!\n\n[Projector #0, #1]\ntotal error = 11.00\n\nThe total error is over 10 pixels.\n"
         "Please capture again."},
        {"total not a number", 2, Stats(nan), Stats(1), false, ""},
    };
    for (const Case& c : cases) {
        // The judge always receives two slots; for one projector the second is left default.
        const ProjectorEvaluation result[2] = {c.p0, c.p1};
        const EvaluationVerdict verdict = JudgeEvaluation(c.projectors, result);
        EXPECT_EQ(verdict.success, c.success) << c.name;
        // An empty expected text means only the verdict is checked.
        if (!c.text.empty()) {
            EXPECT_EQ(verdict.text, c.text) << c.name;
        }
    }
}

class ResultFiles : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return folder_.Path() + "/" + name; }
    TempFolder folder_{"lumetra-results"};
};

// Writes each model's file, then reads it back through cv::FileStorage. The fourth field of the
// info decides whether projectable_max_pixel is written.
TEST_F(ResultFiles, ProjectionParameterFileHoldsTheMatrixAndPerModelKeys) {
    const cv::Matx33f projection(1.5f, 0.25f, -3, 0, 1, 2, 1e-4f, 0, 1);
    for (bool two : {false, true}) {
        const std::string path = Path(two ? "two.xml" : "one.xml");
        ASSERT_TRUE(WriteProjectionParamFile(path, {"1.0.0", two ? "Halvik VSP-30T" : "Halvik LQB-40", 1, two},
                                             projection, 321));
        cv::FileStorage fs(path, cv::FileStorage::READ);
        ASSERT_TRUE(fs.isOpened());
        EXPECT_EQ(std::string(fs["LumetraApp_Version"]), "1.0.0");
        EXPECT_EQ(std::string(fs["Printer"]), two ? "Halvik VSP-30T" : "Halvik LQB-40");
        EXPECT_EQ(int(fs["success_flag"]), 1);
        cv::Mat read;
        fs["projection"] >> read;
        ASSERT_EQ(read.type(), CV_32F);
        // A NORM_INF distance of zero means every float entry came back exactly, stored as CV_32F.
        EXPECT_EQ(cv::norm(read, cv::Mat(projection), cv::NORM_INF), 0);
        EXPECT_EQ(fs["projectable_max_pixel"].empty(), !two);
        if (two) {
            EXPECT_EQ(int(fs["projectable_max_pixel"]), 321);
        }
        // The keys in the order readers of these files expect.
        std::vector<std::string> keys;
        for (const cv::FileNode& node : fs.root())
            keys.push_back(node.name());
        EXPECT_EQ(keys.front(), "LumetraApp_Version");
        EXPECT_EQ(keys[3], "projection");
    }
    // A path under a folder that does not exist must fail; the writer does not create parent
    // folders.
    EXPECT_FALSE(WriteProjectionParamFile(Path("missing/one.xml"), {"1.0.0", "Halvik LQB-40", 0, false},
                                          projection, 0));
}

// The report flattens point lists into x, y pairs. The mean vectors are written only in the
// two-projector case.
TEST_F(ResultFiles, ReportHoldsStatisticsAndEveryPoint) {
    ProjectorEvaluation e = Stats(2.5, 0.25, -0.5, 1.25, 0.75);
    e.crossPoints = {{128.5, 127}, {256, 129}};
    e.errVect = {{0.5, -1}, {0, 1}};
    e.errDist = {std::hypot(0.5, 1.0), 1};
    for (bool two : {false, true}) {
        const std::string path = Path(two ? "two_report.xml" : "one_report.xml");
        ASSERT_TRUE(WriteEvaluationReportFile(path, {"0.0", "Halvik VSP-30T", 0, two}, e));
        cv::FileStorage fs(path, cv::FileStorage::READ);
        ASSERT_TRUE(fs.isOpened());
        EXPECT_EQ(int(fs["success_flag"]), 0);
        EXPECT_DOUBLE_EQ(double(fs["err_mean"]), 1.25);
        EXPECT_DOUBLE_EQ(double(fs["err_stddev"]), 0.75);
        EXPECT_DOUBLE_EQ(double(fs["err_max"]), 2.5);
        EXPECT_EQ(fs["err_mean_vx"].empty(), !two);
        if (two) {
            EXPECT_DOUBLE_EQ(double(fs["err_mean_vx"]), 0.25);
            EXPECT_DOUBLE_EQ(double(fs["err_mean_vy"]), -0.5);
        }
        std::vector<double> dist, vect, points;
        fs["err_dist"] >> dist;
        fs["err_vect"] >> vect;
        fs["cross_points"] >> points;
        EXPECT_EQ(dist, e.errDist);
        // Each point becomes two consecutive doubles, so {0.5, -1}, {0, 1} reads back as four
        // numbers.
        EXPECT_EQ(vect, (std::vector<double>{0.5, -1, 0, 1}));
        EXPECT_EQ(points, (std::vector<double>{128.5, 127, 256, 129}));
    }
}

TEST(ResultTimeStamp, FourteenDigits) {
    const std::string stamp = ResultTimeStamp();
    ASSERT_EQ(stamp.size(), 14u);
    EXPECT_EQ(stamp.find_first_not_of("0123456789"), std::string::npos);
    // The version matches the one written into the projection files above.
    EXPECT_EQ(GetModuleVersionString(), "1.0.0");
}

}  // namespace
