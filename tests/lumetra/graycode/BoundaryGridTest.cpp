// Boundary grid: run filter, debug tables, segment intersection and the cross-point table.
#include "BoundaryGrid.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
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
    const auto* points = table.At(10, 3);
    ASSERT_NE(points, nullptr);
    ASSERT_EQ(points->size(), 1u);
    EXPECT_NEAR(points->front().x, 100.5, 1e-12);
    EXPECT_NEAR(points->front().y, 20.5, 1e-12);

    // A partner of another code does not link.
    v.GetAt(101, 20)->code = 4;
    ASSERT_TRUE(IntersectBoundaryLines(table, u, v, param));
    EXPECT_EQ(table.At(10, 3), nullptr);
}

}  // namespace
