// Boundary grid: run filter, debug tables, segment intersection and the cross-point table.
#include "lumetra/core/BoundaryGrid.h"
#include "lumetra/core/BoundaryGridDecode.h"
#include "lumetra/core/CapturedImage.h"
#include "lumetra/core/GrayCodeSequence.h"
#include "tests/support/tecuma/TempFolder.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <thread>
#include <tuple>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One U row of boundaries with the given codes, two cells apart.
CScBoundArray RowWithCodes(const std::vector<int>& codes) {
    CScBoundArray grid;
    grid.Create(GRAYCODE_U, 64, 1);
    for (size_t i = 0; i < codes.size(); ++i) {
        grid.SetAt(2.0 * double(i) + 0.5, int(2 * i), 0);
        grid.GetAt(int(2 * i), 0)->code = uint16_t(codes[i]);
    }
    return grid;
}

std::vector<int> CodesOf(const CScBoundArray& grid) {
    std::vector<int> codes;
    for (const auto& cell : grid.Line(0))
        codes.push_back(cell.bound.code);
    return codes;
}

TEST(BoundaryRunFilter, KeepsOnlyRisingRunsOfThreeOrMore) {
    struct Case {
        std::vector<int> in, out;
    } cases[] = {
        {{4, 5, 9, 10, 11}, {9, 10, 11}},
        {{7, 8}, {}},
        {{11, 10, 9, 8}, {}},
        {{1, 2, 3, 7, 8, 9, 10, 20}, {1, 2, 3, 7, 8, 9, 10}},
        {{5, 6, 6, 7, 8}, {6, 7, 8}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        CScBoundArray grid = RowWithCodes(c.in);
        FilterBoundaryRuns(grid);
        EXPECT_EQ(CodesOf(grid), c.out);
    }
}

TEST(BoundaryGridCells, SetGetAndCodesFromTheImage) {
    CScBoundArray v;
    v.Create(GRAYCODE_V, 4, 16);
    EXPECT_FALSE(v.SetAt(1.0, 4, 0));  // beyond the cells
    EXPECT_FALSE(v.SetAt(1.0, 0, 16));
    EXPECT_EQ(v.GetAt(-1, 0), nullptr);
    ASSERT_TRUE(v.SetAt(9.5, 2, 9));
    ASSERT_TRUE(v.SetAt(3.25, 2, 3));
    ASSERT_TRUE(v.SetAt(3.5, 2, 3));  // replaces
    EXPECT_EQ(v.Line(2).size(), 2u);
    EXPECT_DOUBLE_EQ(v.GetAt(2, 3)->position, 3.5);
    EXPECT_EQ(v.GetAt(2, 3)->code, 0xFFFF);
    cv::Mat codes(16, 4, CV_16UC1);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 4; ++x)
            codes.at<uint16_t>(y, x) = uint16_t(100 * x + y);
    v.BuildFromCodeImage(codes);
    EXPECT_EQ(v.GetAt(2, 3)->code, 203);
    EXPECT_EQ(v.GetAt(2, 9)->code, 209);
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A line's boundaries merged at once end as they would stored one by one: between and over
// the cells already there, repeated indexes (the last wins), out of order, beyond the line.
TEST(BoundaryGridCells, MergedLineEqualsCellsStoredOneByOne) {
    for (const int direction : {GRAYCODE_U, GRAYCODE_V}) {
        const bool u = direction == GRAYCODE_U;
        CScBoundArray merged, single;
        merged.Create(direction, u ? 40 : 3, u ? 3 : 40);
        single = merged;
        const int line = 1;
        auto set = [&](CScBoundArray& grid, double position, int index) {
            return u ? grid.SetAt(position, index, line) : grid.SetAt(position, line, index);
        };
        for (const int index : {2, 10, 20, 30}) {
            for (auto* grid : {&merged, &single}) {
                set(*grid, index + 0.5, index);
                (u ? grid->GetAt(index, line) : grid->GetAt(line, index))->code = uint16_t(index);
            }
        }
        // Rounds: one replacing stored cells, one only between them, one in order at the end.
        const std::vector<std::vector<std::pair<int, double>>> rounds{
            {{5, 5.1}, {10, 10.2}, {11, 11.3}, {11, 11.4}, {0, 0.5}, {39, 39.6}, {40, 40.7}, {-1, -0.8}, {25, 25.9},
             {5, 5.0}},
            {{12, 12.5}, {1, 1.5}, {35, 35.5}, {12, 12.25}},
            {{36, 36.5}, {37, 37.5}}};
        const size_t sizes[] = {9, 12, 14};  // 2, 10, 20, 30, then 0, 5, 11, 25, 39; 1, 12, 35; 36, 37
        for (size_t round = 0; round < rounds.size(); ++round) {
            std::vector<CScBoundArray::Cell> cells;
            for (const auto& [index, position] : rounds[round]) {
                cells.push_back({{position, 0}});
                set(single, position, index);
            }
            merged.MergeIntoLine(line, cells);
            std::vector<std::tuple<int, double, int>> a, b;
            for (const auto& c : merged.Line(line))
                a.emplace_back(merged.Index(c), c.bound.position, c.bound.code);
            for (const auto& c : single.Line(line))
                b.emplace_back(single.Index(c), c.bound.position, c.bound.code);
            EXPECT_EQ(a, b) << "direction " << direction << " round " << round;
            EXPECT_EQ(a.size(), sizes[round]);
        }
        EXPECT_TRUE(merged.Line(0).empty() && merged.Line(2).empty());
    }
}

TEST(BoundaryGridCells, DebugTablesListPositionLineAndCode) {
    const auto dir = std::filesystem::temp_directory_path() / ("lumetra_grid_text_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    CScBoundArray u;
    u.Create(GRAYCODE_U, 8, 2);
    u.SetAt(3.5, 3, 1);
    u.GetAt(3, 1)->code = 12;
    u.SetAt(1.25, 1, 0);
    u.GetAt(1, 0)->code = 11;
    CScBoundArray v;
    v.Create(GRAYCODE_V, 2, 8);
    v.SetAt(6.125, 1, 6);
    v.GetAt(1, 6)->code = 7;
    const bool okU = u.WriteText((dir / "bound_u.txt").string());
    const bool okV = v.WriteText((dir / "bound_v.txt").string());
    const std::string textU = ReadAll((dir / "bound_u.txt").string());
    const std::string textV = ReadAll((dir / "bound_v.txt").string());
    std::filesystem::remove_all(dir);
    EXPECT_TRUE(okU && okV);
    EXPECT_EQ(textU, "x\ty\tSpaceCode\n1.2500000000\t0\t11\n3.5000000000\t1\t12\n");
    EXPECT_EQ(textV, "x\ty\tSpaceCode\n1\t6.1250000000\t7\n");
    EXPECT_FALSE(u.WriteText((dir / "missing" / "x.txt").string()));
}

TEST(SegmentIntersection, CrossingsParallelsAndMisses) {
    cv::Point2d p;
    // A vertical segment at 100.5 meets a V segment from column 100 to 101.
    ASSERT_TRUE(IntersectSegments({100.5, 20}, {100.5, 21}, {100, 20.25}, {101, 20.75}, p));
    EXPECT_DOUBLE_EQ(p.x, 100.5);
    EXPECT_DOUBLE_EQ(p.y, 20.5);
    // ... but not one from column 101 to 102.
    EXPECT_FALSE(IntersectSegments({100.5, 20}, {100.5, 21}, {101, 20.5}, {102, 20.5}, p));
    // Vertical C-D against a slanted A-B.
    ASSERT_TRUE(IntersectSegments({0, 0}, {2, 2}, {1, -5}, {1, 5}, p));
    EXPECT_DOUBLE_EQ(p.y, 1.0);
    // General crossing.
    ASSERT_TRUE(IntersectSegments({0, 0}, {4, 2}, {0, 2}, {4, 0}, p));
    EXPECT_NEAR(p.x, 2.0, 1e-12);
    EXPECT_NEAR(p.y, 1.0, 1e-12);
    // Parallel and both vertical: none.
    EXPECT_FALSE(IntersectSegments({0, 0}, {1, 1}, {0, 1}, {1, 2}, p));
    EXPECT_FALSE(IntersectSegments({1, 0}, {1, 1}, {1, 0}, {1, 2}, p));
    // The lines cross beyond the end of A-B.
    EXPECT_FALSE(IntersectSegments({0, 0}, {1, 1}, {3, 0}, {4, -1}, p));
}

TEST(CrossPointTable, SizesAndIndexing) {
    CGrayCodeParam param;  // 1366 x 768
    param.CalcPhaseShift = false;
    CCrossPointTable table;
    table.Create(param);
    EXPECT_EQ(table.Size(), 65536u);
    table.Append(10, 3, {1, 2});
    EXPECT_EQ(table.Entry(778), table.At(10, 3));  // 3 * 256 + 10
    EXPECT_EQ(table.At(256, 0), nullptr);
    EXPECT_EQ(table.AtStripeEdges(10, 3), table.At(10, 3));

    param.CalcPhaseShift = true;
    table.Create(param);
    EXPECT_EQ(table.UCount(), 1536);  // 256 stripes of 6 pixels
    EXPECT_EQ(table.VCount(), 768);   // 256 stripes of 3 pixels
    // The edge after stripe 8 lies at projector pixel 54 / row 27: codes 53 and 26.
    table.Append(53, 26, {5, 6});
    ASSERT_NE(table.AtStripeEdges(8, 8), nullptr);
    EXPECT_EQ(table.AtStripeEdges(8, 8)->front(), cv::Point2d(5, 6));
}

// An entry holds one point: a second one filed waits until the entry is settled, and the
// settled point stays through copies and moves of the table and in its text file.
TEST(CrossPointTable, EntriesHoldOnePointThroughCopies) {
    CGrayCodeParam param;
    param.CalcPhaseShift = false;
    CCrossPointTable table;
    table.Create(param);
    const std::vector<cv::Point2d> three{{1, 2}, {1.2, 2}, {1.4, 2.1}};
    for (const auto& p : three)
        table.Append(7, 9, p);
    table.Append(8, 9, {7, 8});
    ASSERT_NE(table.At(7, 9), nullptr);
    EXPECT_EQ(table.At(7, 9)->size(), 1u);  // the first, until settled
    CCrossPointTable copy = table;
    table.Append(7, 9, {9, 10});  // the copy is its own: this one disagrees by far
    copy.KeepOnePointPerEntry();
    table.KeepOnePointPerEntry();
    const CCrossPointTable moved = std::move(table);
    ASSERT_NE(copy.At(7, 9), nullptr);
    const std::vector<cv::Point2d> settled(copy.At(7, 9)->begin(), copy.At(7, 9)->end());
    EXPECT_EQ(settled, std::vector<cv::Point2d>(1, cv::Point2d(1, 2)));
    EXPECT_EQ(moved.At(7, 9), nullptr);
    ASSERT_EQ(copy.At(8, 9)->size(), 1u);
    EXPECT_EQ(copy.At(8, 9)->front(), cv::Point2d(7, 8));
    EXPECT_EQ(copy.At(9, 9), nullptr);

    const auto file =
        std::filesystem::temp_directory_path() / ("lumetra_crosspoints_" + std::to_string(getpid()) + ".txt");
    const bool written = copy.WriteText(file.string());
    const std::string text = ReadAll(file.string());
    std::filesystem::remove(file);
    ASSERT_TRUE(written);
    EXPECT_EQ(text, "1.000000\t2.000000\n7.000000\t8.000000\n");
}

TEST(CrossPointTable, LinkedBoundariesCrossOnce) {
    CGrayCodeParam param;
    param.CalcPhaseShift = false;
    CScBoundArray u, v;
    u.Create(GRAYCODE_U, 200, 40);
    v.Create(GRAYCODE_V, 200, 40);
    // U code 10 from (100.25, 20) to (100.75, 21); V code 3 at y 20.5 in columns 100 and 101.
    u.SetAt(100.25, 100, 20);
    u.SetAt(100.75, 100, 21);
    v.SetAt(20.5, 100, 20);
    v.SetAt(20.5, 101, 20);
    for (auto* cell : {u.GetAt(100, 20), u.GetAt(100, 21)})
        cell->code = 10;
    for (auto* cell : {v.GetAt(100, 20), v.GetAt(101, 20)})
        cell->code = 3;
    CCrossPointTable table;
    ASSERT_TRUE(IntersectBoundaryLines(table, u, v, param));
    const auto points = table.At(10, 3);
    ASSERT_NE(points, nullptr);
    ASSERT_EQ(points->size(), 1u);
    EXPECT_NEAR(points->front().x, 100.5, 1e-12);
    EXPECT_NEAR(points->front().y, 20.5, 1e-12);

    // A partner of another code does not link.
    v.GetAt(101, 20)->code = 4;
    ASSERT_TRUE(IntersectBoundaryLines(table, u, v, param));
    EXPECT_EQ(table.At(10, 3), nullptr);
}

// Crossings exactly on a point that two consecutive segments share (sharp pictures put
// boundaries on whole pixels) belong to one segment only: segments are half-open.
TEST(CrossPointTable, ACrossingOnASharedVertexIsFiledOnce) {
    CGrayCodeParam param;
    param.CalcPhaseShift = false;
    struct Case {
        const char* name;
        double vRow;     // V boundary y in both columns
        double uMiddle;  // U boundary x in the middle row 21
    } cases[] = {
        {"on the U vertex", 21.0, 100.5},
        {"on the U vertex and the V vertex", 21.0, 101.0},
        {"between vertices", 20.5, 100.5},
    };
    for (const Case& c : cases) {
        CScBoundArray u, v;
        u.Create(GRAYCODE_U, 200, 40);
        v.Create(GRAYCODE_V, 200, 40);
        // U code 10 down rows 20 to 22; V code 3 along columns 100 to 102.
        u.SetAt(c.uMiddle - 0.25, 100, 20);
        u.SetAt(c.uMiddle, int(c.uMiddle), 21);
        u.SetAt(c.uMiddle + 0.25, int(c.uMiddle + 0.25), 22);
        for (int column : {100, 101, 102})
            v.SetAt(c.vRow, column, int(c.vRow));
        for (int row : {20, 21, 22})
            for (auto& cell : u.Line(row))
                cell.bound.code = 10;
        for (int column : {100, 101, 102})
            for (auto& cell : v.Line(column))
                cell.bound.code = 3;
        CCrossPointTable table;
        ASSERT_TRUE(IntersectBoundaryLines(table, u, v, param));
        const auto points = table.At(10, 3);
        ASSERT_NE(points, nullptr) << c.name;
        ASSERT_EQ(points->size(), 1u) << c.name;
        EXPECT_NEAR(points->front().y, c.vRow, 1e-9) << c.name;
    }
}

// The codes of a line's cells, in order.
std::vector<int> CodesOf(const CScBoundArray::Cells& line) {
    std::vector<int> codes;
    for (const auto& cell : line)
        codes.push_back(cell.bound.code);
    return codes;
}

// codes without those at the indexes dropped.
std::vector<int> Without(const std::vector<int>& codes, const std::vector<int>& dropped) {
    std::vector<int> kept;
    for (size_t i = 0; i < codes.size(); ++i)
        if (std::find(dropped.begin(), dropped.end(), int(i)) == dropped.end())
            kept.push_back(codes[i]);
    return kept;
}

// Codes that their line (and the lines beside it) put elsewhere, and boundaries next to the
// unlit area, are dropped; the rest stay as they were.
TEST(BoundaryCodeCheck, DropsCodesThatBelongElsewhere) {
    struct Case {
        const char* name;
        std::vector<int> codes;      // row 1, boundaries 1.25 px apart from x = 10
        std::vector<int> dropped;    // indexes into codes
        int unlitFrom = 200;         // mask columns from here on are unlit
    } cases[] = {
        {"clean", {20, 21, 22, 23, 24, 25, 26, 27, 28, 29}, {}},
        {"one off", {20, 21, 22, 23, 23, 25, 26, 27, 28, 29}, {4}},
        {"far", {20, 21, 22, 23, 150, 25, 26, 27, 28, 29}, {4}},
        {"next to the unlit area", {20, 21, 22, 23, 24, 25, 26, 27, 28, 29}, {8, 9}, 23},
    };
    for (const Case& c : cases) {
        CScBoundArray grid;
        grid.Create(GRAYCODE_U, 64 * 8, 3);
        ScaleBoundaryPositions(grid, 0.125);  // positions in pixels, cells of an eighth
        // Rows 0 and 2 carry the clean line, so only row 1's own faults count.
        for (int row = 0; row < 3; ++row)
            for (size_t i = 0; i < c.codes.size(); ++i) {
                const double x = 10 + 1.25 * double(i);
                grid.SetAt(x, int(x * 8), row);
                grid.GetAt(int(x * 8), row)->code = uint16_t(row == 1 ? c.codes[i] : 20 + int(i));
            }
        cv::Mat mask(3, 64, CV_8UC1, cv::Scalar(255));
        mask.colRange(std::min(c.unlitFrom, 64), 64).setTo(0);
        mask.colRange(0, 6).setTo(0);
        DropMisplacedCodes(grid, mask, 3.0);
        EXPECT_EQ(CodesOf(grid.Line(1)), Without(c.codes, c.dropped)) << c.name;
    }
}

// Where no neighbouring line can judge a boundary (a grid of one line, or an edge line
// whose neighbour ends before it), its own line alone drops a misread code, also at the
// line's ends.
TEST(BoundaryCodeCheck, AMisreadCodeAtALinesEndIsDroppedWithoutNeighbouringLines) {
    struct Case {
        const char* name;
        std::vector<int> codes;    // the judged line, boundaries 1.25 px apart from x = 10
        std::vector<int> dropped;  // indexes into codes
        int neighbourCount = 0;    // boundaries of a clean line beside it (0: a single line)
    } cases[] = {
        {"clean", {20, 21, 22, 23, 24, 25, 26, 27, 28, 29}, {}},
        {"last repeats the one before", {20, 21, 22, 23, 24, 25, 26, 27, 28, 28}, {9}},
        {"last far off", {20, 21, 22, 23, 24, 25, 26, 27, 28, 150}, {9}},
        {"last one short", {20, 21, 22, 23, 24, 25, 26, 27, 28, 27}, {9}},
        {"first far off", {150, 21, 22, 23, 24, 25, 26, 27, 28, 29}, {0}},
        {"edge line, its neighbour ends earlier", {20, 21, 22, 23, 24, 25, 26, 27, 28, 150}, {9}, 6},
    };
    for (const Case& c : cases) {
        CScBoundArray grid;
        grid.Create(GRAYCODE_U, 64 * 8, c.neighbourCount ? 2 : 1);
        ScaleBoundaryPositions(grid, 0.125);
        for (int line = 0; line < grid.LineCount(); ++line) {
            const size_t count = line == 0 ? c.codes.size() : size_t(c.neighbourCount);
            for (size_t i = 0; i < count; ++i) {
                const double x = 10 + 1.25 * double(i);
                grid.SetAt(x, int(x * 8), line);
                grid.GetAt(int(x * 8), line)->code = uint16_t(line == 0 ? c.codes[i] : 20 + int(i));
            }
        }
        DropMisplacedCodes(grid, cv::Mat(), 3.0);
        EXPECT_EQ(CodesOf(grid.Line(0)), Without(c.codes, c.dropped)) << c.name;
    }
}

// A stretch misread as a whole (a coarse plane wrong over a few boundaries) agrees with
// itself along the line; the lines beside it tell.
TEST(BoundaryCodeCheck, AStretchMisreadAsAWholeIsDroppedByTheLinesBeside) {
    CScBoundArray grid;
    grid.Create(GRAYCODE_U, 64 * 8, 3);
    ScaleBoundaryPositions(grid, 0.125);
    for (int row = 0; row < 3; ++row)
        for (int i = 0; i < 16; ++i) {
            const double x = 10 + 1.25 * i;
            grid.SetAt(x, int(x * 8), row);
            // Row 1 reads 128 too much over boundaries 5 to 10.
            grid.GetAt(int(x * 8), row)->code = uint16_t(20 + i + (row == 1 && i >= 5 && i <= 10 ? 128 : 0));
        }
    DropMisplacedCodes(grid, cv::Mat(), 3.0);
    for (const auto& cell : grid.Line(1))
        EXPECT_LT(cell.bound.code, 128) << "at " << cell.bound.position;
    EXPECT_GE(grid.Line(1).size(), 6u);
}

}  // namespace

// The reach of the lit area's blurred edge is read from the lit and dark pictures: it grows
// with the blur, lies beyond the blur's half-way point by a few sigmas, and is read apart
// along rows and along columns (a picture blurred more across than down).
TEST(EdgeReach, GrowsWithTheBlurOfTheLitAreasEdge) {
    struct Case {
        double sigmaX, sigmaY, noise;
    } cases[] = {{0.8, 0.8, 2}, {1.5, 1.5, 5}, {2.5, 2.5, 10}, {4.0, 4.0, 10}, {3.0, 1.0, 5}};
    for (const Case& c : cases) {
        // A lit rectangle (grey 220 on 20) set at a slant, blurred, noisy.
        cv::Mat lit(600, 800, CV_32F, cv::Scalar(20)), dark(600, 800, CV_32F, cv::Scalar(20));
        const std::vector<cv::Point> quad{{150, 90}, {660, 120}, {640, 520}, {170, 500}};
        cv::fillConvexPoly(lit, quad, cv::Scalar(220), cv::LINE_AA);
        cv::GaussianBlur(lit, lit, cv::Size(0, 0), c.sigmaX, c.sigmaY);
        cv::RNG rng(3);
        cv::Mat noise(lit.size(), CV_32F);
        rng.fill(noise, cv::RNG::NORMAL, 0, c.noise);
        lit += noise;
        rng.fill(noise, cv::RNG::NORMAL, 0, c.noise);
        dark += noise;
        cv::Mat lit8, dark8, mask;
        lit.convertTo(lit8, CV_8U);
        dark.convertTo(dark8, CV_8U);
        ASSERT_TRUE(CompareImages(lit8, mask, dark8, 16, nullptr));
        const EdgeReach reach = MeasureEdgeReach(lit8, dark8, mask);
        // From the first lit pixel: the threshold of 16 lies 1.4 sigma before half-way, the
        // surround's pull ends some 2 to 3 sigmas after it.
        for (const auto& [measured, sigma] : {std::pair{reach.alongRows, c.sigmaX}, std::pair{reach.alongColumns, c.sigmaY}}) {
            const double least = std::max(2.0, 1.4 * sigma + 2.0 * sigma - 0.5);
            EXPECT_GE(measured, least) << c.sigmaX << " " << c.sigmaY << " sigma " << sigma;
            EXPECT_LE(measured, 1.4 * sigma + 3.2 * sigma + 1.5) << c.sigmaX << " " << c.sigmaY << " sigma " << sigma;
        }
    }
    // Nothing to read (lit everywhere): a small clearance all the same.
    cv::Mat lit(100, 100, CV_8U, cv::Scalar(200)), dark(100, 100, CV_8U, cv::Scalar(20)), mask;
    ASSERT_TRUE(CompareImages(lit, mask, dark, 16, nullptr));
    const EdgeReach none = MeasureEdgeReach(lit, dark, mask);
    EXPECT_GE(none.alongRows, 2.0);
    EXPECT_GE(none.alongColumns, 2.0);
}

// A crossing found twice keeps one point: of two that agree within a pixel the one nearest
// where the neighbours along its lines put it; two that disagree leave the entry empty.
TEST(CrossPointTable, KeepsOnePointPerEntry) {
    CGrayCodeParam param;
    param.CalcPhaseShift = false;
    CCrossPointTable table;
    table.Create(param);
    // A regular grid of crossings 2 px apart around (u, v) = (10..14, 10..14).
    auto at = [](int u, int v) { return cv::Point2d(100 + 2.0 * u, 50 + 2.0 * v); };
    for (int v = 10; v <= 14; ++v)
        for (int u = 10; u <= 14; ++u)
            table.Append(u, v, at(u, v));
    table.Append(11, 11, at(11, 11) + cv::Point2d(0.4, 0.3));  // close second: the first is nearer
    table.Append(12, 12, at(12, 12) + cv::Point2d(0.5, 0));     // filed before the true one
    table.Append(13, 13, at(13, 13) + cv::Point2d(1.5, 0));     // disagree by more than a pixel
    table.Append(40, 40, {7.2, 8.1});
    table.Append(40, 40, {7, 8});  // no neighbours: the uppermost, whichever came first
    CCrossPointTable swapped;
    swapped.Create(param);
    swapped.Append(12, 12, at(12, 12) + cv::Point2d(0.5, 0));
    swapped.Append(12, 12, at(12, 12));
    for (int v = 10; v <= 14; ++v)
        for (int u = 10; u <= 14; ++u)
            if (u != 12 || v != 12)
                swapped.Append(u, v, at(u, v));
    table.KeepOnePointPerEntry();
    swapped.KeepOnePointPerEntry();
    for (int v = 10; v <= 14; ++v)
        for (int u = 10; u <= 14; ++u) {
            const auto entry = table.At(u, v);
            if (u == 13 && v == 13) {
                EXPECT_EQ(entry, nullptr);
                continue;
            }
            ASSERT_NE(entry, nullptr) << u << "," << v;
            ASSERT_EQ(entry->size(), 1u) << u << "," << v;
            EXPECT_EQ(entry->front(), at(u, v)) << u << "," << v;
        }
    ASSERT_NE(swapped.At(12, 12), nullptr);
    ASSERT_EQ(swapped.At(12, 12)->size(), 1u);
    EXPECT_EQ(swapped.At(12, 12)->front(), at(12, 12));
    ASSERT_NE(table.At(40, 40), nullptr);
    ASSERT_EQ(table.At(40, 40)->size(), 1u);
    EXPECT_EQ(table.At(40, 40)->front(), cv::Point2d(7, 8));
}

// A table filled as a search fills it (two threads at once, each its own V codes, in
// another order, lines grown from both ends) keeps only the entries found, yet reads as one
// filed crossing by crossing: entries, points settled, the text file, and a crossing filed
// afterwards.
TEST(CrossPointTable, FilledFromThreadsReadsAsFiledOneByOne) {
    CGrayCodeParam param;  // 1366 x 768 with phase shift: 1536 x 768 entries
    param.CalcPhaseShift = true;
    auto at = [](int u, int v) { return cv::Point2d(100 + 2.0 * u, 50 + 2.0 * v); };
    struct Crossing {
        int u, v;
        cv::Point2d point;
    };
    std::vector<Crossing> crossings;
    for (int v = 10; v <= 14; ++v)
        for (int u = 60; u <= 64; ++u)
            crossings.push_back({u, v, at(u, v)});
    for (const Crossing& c : std::initializer_list<Crossing>{
             {61, 11, at(61, 11) + cv::Point2d(0.4, 0.3)},  // agrees: settled by the neighbours
             {63, 13, at(63, 13) + cv::Point2d(1.5, 0)},    // disagrees: the entry empties
             {1535, 767, {7, 8}},                           // the last entry
             {0, 0, {1, 2}},                                // the first
             {130, 10, {5, 6}},                             // a word of its own after the others
             {200, 12, {5, 7}},                             // a word two beyond the others,
             {150, 12, {5, 8}},                             // then one between
             {1536, 0, {3, 4}},                             // beyond the table: dropped
             {-1, 5, {3, 4}}})
        crossings.push_back(c);
    CCrossPointTable byOne;
    byOne.Create(param);
    for (const auto& c : crossings)
        byOne.Append(c.u, c.v, c.point);
    CCrossPointTable atOnce;
    atOnce.Create(param);
    {
        auto fileOdd = [&](int odd) {
            for (size_t i = crossings.size(); i-- > 0;)
                if (std::abs(crossings[i].v % 2) == odd)
                    atOnce.Append(crossings[i].u, crossings[i].v, crossings[i].point);
        };
        std::thread other(fileOdd, 1);
        fileOdd(0);
        other.join();
    }
    for (CCrossPointTable* t : {&byOne, &atOnce})
        t->KeepOnePointPerEntry();
    ASSERT_EQ(atOnce.Size(), byOne.Size());
    size_t found = 0;
    for (size_t i = 0; i < byOne.Size(); ++i) {
        const auto a = atOnce.Entry(i);
        const auto b = byOne.Entry(i);
        ASSERT_EQ(a == nullptr, b == nullptr) << i;
        if (b) {
            ++found;
            EXPECT_EQ(std::vector<cv::Point2d>(a->begin(), a->end()), std::vector<cv::Point2d>(b->begin(), b->end()))
                << i;
        }
    }
    EXPECT_EQ(found, 5u * 5u - 1u + 5u);  // (63, 13) emptied; the first, the last entry and the words apart
    EXPECT_EQ(atOnce.At(63, 13), nullptr);
    ASSERT_NE(atOnce.At(61, 11), nullptr);
    EXPECT_EQ(atOnce.At(61, 11)->front(), at(61, 11));

    const auto file = std::filesystem::temp_directory_path() /
                      ("lumetra_crosspoints_filled_" + std::to_string(getpid()) + ".txt");
    ASSERT_TRUE(byOne.WriteText(file.string()));
    const std::string expected = ReadAll(file.string());
    const bool written = atOnce.WriteText(file.string());
    const std::string text = ReadAll(file.string());
    std::filesystem::remove(file);
    ASSERT_TRUE(written);
    EXPECT_EQ(text, expected);

    // A crossing filed afterwards where nothing was found, and one beside a found point.
    for (CCrossPointTable* t : {&byOne, &atOnce}) {
        t->Append(700, 300, {9, 10});
        t->Append(60, 10, {11, 12});
    }
    ASSERT_NE(atOnce.At(700, 300), nullptr);
    EXPECT_EQ(atOnce.At(700, 300)->front(), cv::Point2d(9, 10));
    EXPECT_EQ(atOnce.At(60, 10)->front(), at(60, 10));
    EXPECT_EQ(atOnce.At(0, 0)->front(), cv::Point2d(1, 2));
    EXPECT_EQ(atOnce.At(1535, 767)->front(), cv::Point2d(7, 8));
    EXPECT_EQ(atOnce.At(1, 0), nullptr);
}

// Points read back bit for bit whatever their coordinates: within the range held packed, at
// its edges and beyond them, filed at once or one by one, settled, and copied.
TEST(CrossPointTable, PointsReadBackBitForBit) {
    const std::vector<double> values{0.0,    1e-300, std::nextafter(0.25, 0.0), 0.25, 1.0,
                                     std::nextafter(2.0, 0.0), 1279.9999999999998,
                                     std::nextafter(4096.0, 0.0), 4096.0, std::nextafter(8192.0, 0.0),
                                     8192.0, 1e9,    -0.0,   -3.0};
    const size_t n = values.size();
    auto filed = [&](size_t i) { return cv::Point2d(values[i], values[n - 1 - i]); };
    CGrayCodeParam param;
    param.CalcPhaseShift = true;
    CCrossPointTable table;
    table.Create(param);
    // Line 5 at once; line 6 one by one, each point twice, so that settling writes it again.
    std::vector<std::pair<int, cv::Point2d>> line;
    for (size_t i = 0; i < n; ++i)
        line.emplace_back(int(7 * i), filed(i));
    table.AppendLine(5, line);
    for (size_t i = 0; i < n; ++i)
        for (int twice = 0; twice < 2; ++twice)
            table.Append(int(7 * i), 6, filed(i));
    table.KeepOnePointPerEntry();
    const CCrossPointTable copy = table;
    for (const CCrossPointTable* t : std::initializer_list<const CCrossPointTable*>{&table, &copy})
        for (int v : {5, 6})
            for (size_t i = 0; i < n; ++i) {
                const auto entry = t->At(int(7 * i), v);
                ASSERT_NE(entry, nullptr) << i << "," << v;
                const cv::Point2d read = entry->front(), expected = filed(i);
                EXPECT_EQ(std::memcmp(&read, &expected, sizeof read), 0)
                    << std::hexfloat << read << " for " << expected << " at " << i << "," << v;
                // Read straight from the table, the handle a temporary of the loop's range.
                size_t looped = 0;
                for (const cv::Point2d& p : *t->At(int(7 * i), v))
                    looped += std::memcmp(&p, &expected, sizeof p) == 0;
                EXPECT_EQ(looped, 1u) << i << "," << v;
            }
}

// Lines many blocks of room long, grown at the front, at the back and in between from
// several threads at once, hold each point at its entry and in U order.
TEST(CrossPointTable, LongLinesGrowAcrossBlocks) {
    CGrayCodeParam param;  // 1366 x 768 with phase shift: 1536 U codes
    param.CalcPhaseShift = true;
    auto at = [](int u, int v) { return cv::Point2d(0.5 + u, 100.0 + v + u / 2048.0); };
    constexpr int kLines = 8, kThreads = 4, kRun = 37;
    CCrossPointTable table;
    table.Create(param);
    // Every third U code, filed in runs of kRun in a scattered order of runs.
    auto fileLines = [&](int thread) {
        std::vector<std::pair<int, cv::Point2d>> run;
        const int runs = (1536 / 3 + kRun - 1) / kRun;
        for (int v = thread; v < kLines; v += kThreads)
            for (int k = 0; k < runs; ++k) {
                const int first = (k * 5 + v) % runs * kRun;
                run.clear();
                for (int e = first; e < std::min(first + kRun, 1536 / 3); ++e)
                    run.emplace_back(3 * e, at(3 * e, v));
                table.AppendLine(v, run);
            }
    };
    {
        std::vector<std::thread> threads;
        for (int t = 1; t < kThreads; ++t)
            threads.emplace_back(fileLines, t);
        fileLines(0);
        for (auto& t : threads)
            t.join();
    }
    std::ostringstream expected;
    expected << std::fixed << std::setprecision(6);
    for (int v = 0; v < kLines; ++v)
        for (int u = 0; u < 1536; ++u) {
            const auto entry = table.At(u, v);
            if (u % 3 != 0) {
                ASSERT_EQ(entry, nullptr) << u << "," << v;
                continue;
            }
            ASSERT_NE(entry, nullptr) << u << "," << v;
            ASSERT_EQ(entry->front(), at(u, v)) << u << "," << v;
            expected << at(u, v).x << '\t' << at(u, v).y << '\n';
        }
    const auto file = std::filesystem::temp_directory_path() /
                      ("lumetra_crosspoints_long_" + std::to_string(getpid()) + ".txt");
    const bool written = table.WriteText(file.string());
    const std::string text = ReadAll(file.string());
    std::filesystem::remove(file);
    ASSERT_TRUE(written);
    EXPECT_EQ(text, expected.str());
}

namespace {

// A pair's pictures as the decode meets them on the disk: what is not a picture file of
// ours is refused without waiting on it or reading it without end; a picture still loads.
TEST(PairProfiles, PicturesThatAreNoFilesAreRefusedWithoutWaiting) {
    TempFolder folder("pair-profiles");
    CGrayCodePair pair;
    int counter = 0;
    ASSERT_TRUE(pair.Init(GRAYCODE_U, counter));
    const std::string positive = CapturedImagePath(folder.Path(), "", pair.m_positive.GetAt(0)->GetFileName());
    const std::string inverted = CapturedImagePath(folder.Path(), "", pair.m_inverted.GetAt(0)->GetFileName());
    const cv::Mat picture(32, 48, CV_8UC1, cv::Scalar(128));
    ASSERT_TRUE(cv::imwrite(inverted, picture));

    enum class Kind { Fifo, Zero, Sparse, Picture };
    for (const Kind kind : {Kind::Fifo, Kind::Zero, Kind::Sparse, Kind::Picture}) {
        std::filesystem::remove(positive);
        switch (kind) {
        case Kind::Fifo: ASSERT_EQ(::mkfifo(positive.c_str(), 0600), 0); break;
        case Kind::Zero: std::filesystem::create_symlink("/dev/zero", positive); break;
        case Kind::Sparse: {
            std::ofstream(positive).close();
            ASSERT_EQ(::truncate(positive.c_str(), off_t(6) << 30), 0);
            break;
        }
        case Kind::Picture: ASSERT_TRUE(cv::imwrite(positive, picture)); break;
        }
        cv::Mat plus, minus;
        const bool loaded = LoadPairProfiles(pair, 0, folder.Path(), cv::Mat(), 0, nullptr, plus, minus);
        EXPECT_EQ(loaded, kind == Kind::Picture) << int(kind);
        if (loaded) {
            EXPECT_EQ(plus.size(), picture.size());
        }
    }
}

}  // namespace
