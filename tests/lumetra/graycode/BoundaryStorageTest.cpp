// Boundary grids as the decode keeps them: lines in the grid's own room, grids packed while
// they wait, and the crossing search over grids it lets go of as it goes down the rows.
#include "lumetra/core/BoundaryGrid.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <random>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

namespace {

using Line = std::vector<std::tuple<int, double, int>>;  // index, position, code

Line LineOf(const CScBoundArray& grid, std::span<const CScBoundArray::Cell> cells) {
    Line line;
    for (const auto& cell : cells)
        line.emplace_back(grid.Index(cell), cell.bound.position, cell.bound.code);
    return line;
}

std::vector<Line> CellsOf(const CScBoundArray& grid) {
    std::vector<Line> lines(size_t(grid.LineCount()));
    std::vector<CScBoundArray::Cell> cells;
    for (int l = 0; l < grid.LineCount(); ++l) {
        grid.UnpackLine(l, cells);
        lines[size_t(l)] = LineOf(grid, cells);
    }
    return lines;
}

bool Set(CScBoundArray& grid, int line, double position) {
    const int index = grid.IndexOf(position);
    return grid.Direction() == GRAYCODE_U ? grid.SetAt(position, index, line) : grid.SetAt(position, line, index);
}

TEST(BoundaryStorage, ACellTakesOnlyABoundaryThatLiesInIt) {
    struct Case {
        double scale;  // positions per cell
        double position;
        int index;
        bool taken;
    } cases[] = {
        {1, 3.0, 3, true},      {1, 3.999, 3, true},   {1, 4.0, 3, false},
        {1, 2.999, 3, false},   {1, -0.5, 0, false},   {0.125, 1.25, 10, true},
        {0.125, 1.25, 1, false}, {0.125, 1.3749, 10, true}, {0.125, 1.375, 10, false},
    };
    for (const Case& c : cases) {
        CScBoundArray grid;
        grid.Create(GRAYCODE_U, 64, 1);
        ScaleBoundaryPositions(grid, c.scale);
        EXPECT_EQ(grid.SetAt(c.position, c.index, 0), c.taken) << c.position << " in cell " << c.index;
        EXPECT_EQ(grid.GetAt(c.index, 0) != nullptr, c.taken) << c.position;
    }
    // Any other scale would move cells out of their indexes (and packed positions off
    // their bits): refused, the grid left as it was.
    CScBoundArray grid;
    grid.Create(GRAYCODE_U, 64, 1);
    ASSERT_TRUE(grid.SetAt(3.5, 3, 0));
    for (const double scale : {0.1, 3.0, 0.0, -0.125, std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN()})
        EXPECT_THROW(ScaleBoundaryPositions(grid, scale), std::invalid_argument) << scale;
    ASSERT_NE(grid.GetAt(3, 0), nullptr);
    EXPECT_EQ(grid.GetAt(3, 0)->position, 3.5);
}

// Lines merged a pattern's boundaries at a time hold what lines stored one by one hold,
// through stores between the others, the run filter and shrinking; a copy is its own, and
// a moved grid keeps its cells once the grid it came from is gone.
TEST(BoundaryStorage, MergedLinesHoldWhatLinesStoredOneByOneHold) {
    for (const int direction : {GRAYCODE_U, GRAYCODE_V}) {
        const bool u = direction == GRAYCODE_U;
        CScBoundArray byOne, merged;
        byOne.Create(direction, u ? 900 : 6, u ? 6 : 900);
        merged = byOne;
        std::mt19937 random(direction + 7);
        std::uniform_real_distribution<double> at(-5, 905);
        for (int round = 0; round < 6; ++round) {
            for (int line = 0; line < 6; ++line) {
                std::vector<CScBoundArray::Cell> found;
                for (int k = 0; k < 150; ++k)
                    found.push_back({{at(random), 0xFFFF}});
                if (round % 2)
                    std::sort(found.begin(), found.end(),
                              [](const auto& a, const auto& b) { return a.bound.position < b.bound.position; });
                for (const auto& cell : found)
                    Set(byOne, line, cell.bound.position);
                merged.MergeIntoLine(line, found);
                for (auto* grid : {&byOne, &merged})
                    Set(*grid, line, 450.5 + round);  // one by one, between the others
            }
        }
        for (auto* grid : {&byOne, &merged})
            for (int line = 0; line < 6; ++line) {
                int code = 0;
                for (auto& cell : grid->Line(line))
                    cell.bound.code = uint16_t(code++ % 7 == 3 ? 1000 : code);  // runs, broken now and then
            }
        for (auto* grid : {&byOne, &merged}) {
            FilterBoundaryRuns(*grid);
            grid->ShrinkLines();
        }
        const auto expected = CellsOf(byOne);
        EXPECT_EQ(CellsOf(merged), expected) << direction;
        EXPECT_GT(merged.Count(), 1000u);

        CScBoundArray moved;
        {
            CScBoundArray copy = merged;
            merged.Line(2).release();
            EXPECT_EQ(CellsOf(copy), expected) << "the copy is its own";
            moved = std::move(copy);
        }
        EXPECT_EQ(CellsOf(moved), expected) << "the grid moved from is gone";
        moved.Line(1).resize(10);
        moved.Line(1).shrink_to_fit();
        EXPECT_EQ(CellsOf(moved)[1], Line(expected[1].begin(), expected[1].begin() + 10));
        EXPECT_EQ(CellsOf(moved)[0], expected[0]);
        EXPECT_TRUE(CellsOf(merged)[2].empty());
    }
    // A line lives in its grid alone: one taken out would outlive the room it points into.
    static_assert(!std::is_copy_constructible_v<CScBoundArray::Cells>);
    static_assert(!std::is_move_constructible_v<CScBoundArray::Cells>);
    static_assert(!std::is_move_assignable_v<CScBoundArray::Cells>);
}

// A grid whose lines cannot all be listed leaves no room behind.
TEST(BoundaryStorage, AGridThatCannotBeMadeLeavesNoRoomBehind) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer stops at an allocation this large instead of failing it";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the sanitizer stops at an allocation this large instead of failing it";
#endif
#endif
    auto mappedBytes = [] {
        std::ifstream maps("/proc/self/maps");
        std::string line;
        unsigned long long total = 0;
        while (std::getline(maps, line)) {
            unsigned long long from = 0, to = 0;
            if (std::sscanf(line.c_str(), "%llx-%llx", &from, &to) == 2)
                total += to - from;
        }
        return total;
    };
    CScBoundArray grid;
    const unsigned long long before = mappedBytes();
    // A page of room for each of two billion lines, whose list alone would take 64 GB.
    EXPECT_THROW(grid.Create(GRAYCODE_V, std::numeric_limits<int>::max(), 1), std::bad_alloc);
    EXPECT_LT(mappedBytes(), before + (1ull << 30));
    EXPECT_TRUE(grid.IsEmpty());
}

// Packed with whole lines or in pieces of indexes (the first piece of every line first, as
// the crossing search keeps its V grid), a grid reads back the cells it held: whole lines,
// and the cells of a stretch of indexes that may span pieces.
TEST(BoundaryStorage, APackedGridUnpacksToTheSameCells) {
    CScBoundArray grid;
    grid.Create(GRAYCODE_U, 64 * 8, 4);
    ScaleBoundaryPositions(grid, 0.125);  // positions in pixels, cells of an eighth
    // Codes that rise by one, jump far, fall and sit at the unset value; positions anywhere
    // in their cells, some on a cell's edge.
    const std::vector<int> codes[] = {{5, 6, 7, 8, 9}, {3, 400, 401, 2, 0xFFFF, 0}, {}, {0, 254, 255, 600}};
    for (int line = 0; line < 4; ++line)
        for (size_t i = 0; i < codes[line].size(); ++i) {
            const double x = 1.0 + 7.3 * double(i) + 0.1 * line + (i == 2 ? 0.0 : 1.0 / 3.0);
            ASSERT_TRUE(Set(grid, line, x));
            grid.GetAt(grid.IndexOf(x), line)->code = uint16_t(codes[line][i]);
        }
    ASSERT_TRUE(Set(grid, 0, 64 - 1.0 / 16));  // in the line's last cell
    grid.GetAt(64 * 8 - 1, 0)->code = 10;
    const auto expected = CellsOf(grid);
    const size_t count = grid.Count();
    struct Layout {
        int piece, start;
    } layouts[] = {{64, 0}, {64, -34}, {100, 30}, {56, 13}, {0, 0}};  // 56 from 13: cut beside cells 69 and 124
    // Indexes lo to hi: within a piece, across pieces, a cell beside either end, below the
    // line, none.
    const std::pair<int, int> stretches[] = {{0, 511}, {-40, 20},  {60, 130},  {110, 190}, {70, 123},
                                             {20, 100}, {63, 64}, {150, 149}, {290, 900}};
    CScBoundArray packed = grid;
    for (const Layout& layout : layouts) {
        packed.Pack(layout.piece, layout.start);  // packed anew over the layout before
        ASSERT_TRUE(packed.IsPacked());
        EXPECT_EQ(packed.Count(), count) << layout.piece;
        EXPECT_EQ(CellsOf(packed), expected) << layout.piece;
        for (int line = 0; line < 4; ++line)
            for (const auto& [lo, hi] : stretches) {
                Line wanted;
                for (const auto& cell : expected[size_t(line)])
                    if (std::get<0>(cell) >= lo && std::get<0>(cell) <= hi)
                        wanted.push_back(cell);
                for (const CScBoundArray* from : {&grid, &packed}) {
                    std::vector<CScBoundArray::Cell> cells{{{-1.0, 7}}};  // appended to
                    from->AppendLine(line, lo, hi, cells);
                    EXPECT_EQ(cells.front().bound.code, 7);
                    EXPECT_EQ(LineOf(packed, std::span(cells).subspan(1)), wanted)
                        << (from->IsPacked() ? "packed in pieces of " : "as stored, not ") << layout.piece
                        << " from " << layout.start << ", line " << line << ": " << lo << " to " << hi;
                }
            }
    }
    grid.Pack();
    ASSERT_TRUE(grid.IsPacked());
    EXPECT_EQ(grid.Count(), count);
    EXPECT_EQ(CellsOf(grid), expected);
    const CScBoundArray copy = grid;
    EXPECT_FALSE(copy.IsPacked());
    EXPECT_EQ(CellsOf(copy), expected);
    grid.ReleasePackedBefore(2);
    const auto after = CellsOf(grid);
    EXPECT_EQ(after[3], expected[3]);
}

// Packed cells keep each position to the bit wherever it lies: at index 0 (-0.0 too), on a
// cell's edge, beside the indexes where the stored part of a position gets a byte shorter,
// at the line's end, after gaps longer than a rise byte holds, with codes that jump and fall.
TEST(BoundaryStorage, PackedPositionsReadBackBitForBit) {
    constexpr int kPixels = 1400;
    CScBoundArray grid;
    grid.Create(GRAYCODE_U, kPixels * 8, 5);
    ScaleBoundaryPositions(grid, 0.125);  // positions in pixels, cells of an eighth
    const double up = std::numeric_limits<double>::infinity();
    const std::vector<double> edges = {0.0,
                                       0.125,
                                       std::nextafter(0.25, up),
                                       std::nextafter(2.0, 0.0),
                                       2.0,
                                       std::nextafter(512.0, 0.0),
                                       512.0,
                                       std::nextafter(512.125, up),
                                       1000.3,
                                       std::nextafter(double(kPixels), 0.0)};
    std::mt19937 random(43);
    std::vector<double> scattered;
    for (double x = std::uniform_real_distribution<double>(0, 1)(random); x < kPixels;
         x += std::uniform_real_distribution<double>(0.13, 70)(random))
        scattered.push_back(x);
    const std::vector<double> lines[] = {edges, scattered, {-0.0}, {}, {1e-300, 3.0 / 7}};
    for (int line = 0; line < 5; ++line)
        for (const double x : lines[line]) {
            ASSERT_TRUE(Set(grid, line, x)) << x;
            grid.GetAt(grid.IndexOf(x), line)->code = uint16_t(random() % 7 == 0 ? random() : 3 * random() % 5);
        }
    using Bits = std::vector<std::tuple<int, uint64_t, int>>;  // index, position's bits, code
    auto bitsOf = [&grid](const std::vector<CScBoundArray::Cell>& cells, int lo, int hi) {
        Bits bits;
        for (const auto& cell : cells)
            if (grid.Index(cell) >= lo && grid.Index(cell) <= hi)
                bits.emplace_back(grid.Index(cell), std::bit_cast<uint64_t>(cell.bound.position), cell.bound.code);
        return bits;
    };
    std::vector<Bits> expected;
    std::vector<CScBoundArray::Cell> cells;
    for (int line = 0; line < 5; ++line) {
        grid.UnpackLine(line, cells);
        expected.push_back(bitsOf(cells, 0, kPixels * 8));
    }
    ASSERT_EQ(expected[0].size(), edges.size());
    ASSERT_EQ(std::get<1>(expected[2].front()), std::bit_cast<uint64_t>(-0.0));
    const std::pair<int, int> layouts[] = {{0, 0}, {512, -300}, {700, 13}, {64, 0}};
    const std::pair<int, int> stretches[] = {{0, kPixels * 8 - 1}, {1, 16}, {15, 4096}, {4097, 8003}, {5000, 5000}};
    for (const auto& [piece, start] : layouts) {
        CScBoundArray packed = grid;
        packed.Pack(piece, start);
        ASSERT_TRUE(packed.IsPacked());
        EXPECT_EQ(packed.Count(), grid.Count());
        for (int line = 0; line < 5; ++line)
            for (const auto& [lo, hi] : stretches) {
                cells.clear();
                packed.AppendLine(line, lo, hi, cells);
                EXPECT_EQ(bitsOf(cells, lo, hi), bitsOf(cells, -1, kPixels * 8)) << "beyond the stretch";
                Bits wanted;
                for (const auto& cell : expected[size_t(line)])
                    if (std::get<0>(cell) >= lo && std::get<0>(cell) <= hi)
                        wanted.push_back(cell);
                EXPECT_EQ(bitsOf(cells, lo, hi), wanted)
                    << "in pieces of " << piece << " from " << start << ", line " << line << ": " << lo << " to " << hi;
            }
    }
}

// Boundary lines of a projector seen at a slant: U lines run down the rows, V lines across
// the columns, with phase shift (positions in pixels, cells of an eighth), and a few
// boundaries of codes that no neighbouring line carries.
void Scene(CScBoundArray& u, CScBoundArray& v) {
    constexpr int kWidth = 150, kHeight = 140;
    u.Create(GRAYCODE_U, kWidth * 8, kHeight);
    v.Create(GRAYCODE_V, kWidth, kHeight * 8);
    ScaleBoundaryPositions(u, 0.125);
    ScaleBoundaryPositions(v, 0.125);
    for (int r = 0; r < kHeight; ++r)
        for (int k = 0; k < 110; ++k) {
            const double x = 4.0 + 1.31 * k + 0.07 * r + 0.2 * std::sin(0.7 * k + 0.3 * r);
            if (Set(u, r, x))
                u.GetAt(u.IndexOf(x), r)->code = uint16_t(k + 40);
        }
    for (int c = 0; c < kWidth; ++c)
        for (int m = 0; m < 105; ++m) {
            const double y = 3.0 + 1.27 * m - 0.05 * c + 0.2 * std::cos(0.5 * m + 0.2 * c);
            if (Set(v, c, y))
                v.GetAt(c, v.IndexOf(y))->code = uint16_t(m + 30);
        }
    for (const auto& [line, at] : {std::pair{10, 77.77}, {90, 31.03}}) {
        if (Set(u, line, at))
            u.GetAt(u.IndexOf(at), line)->code = 1200;
        if (Set(v, line, at))
            v.GetAt(line, v.IndexOf(at))->code = 700;
    }
}

std::vector<std::pair<size_t, cv::Point2d>> Entries(const CCrossPointTable& table) {
    std::vector<std::pair<size_t, cv::Point2d>> entries;
    for (size_t i = 0; i < table.Size(); ++i)
        if (const auto points = table.Entry(i))
            entries.emplace_back(i, points->front());
    return entries;
}

// "" when alike, else the first entry where they part.
std::string FirstDifference(const std::vector<std::pair<size_t, cv::Point2d>>& a,
                            const std::vector<std::pair<size_t, cv::Point2d>>& b) {
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        if (i < a.size() && i < b.size() && a[i] == b[i])
            continue;
        std::ostringstream at;
        at << "entry " << i << ": ";
        if (i < a.size())
            at << a[i].first << " " << a[i].second;
        at << " against ";
        if (i < b.size())
            at << b[i].first << " " << b[i].second;
        return at.str();
    }
    return "";
}

// The search over grids it may let go of (a step of rows at a time, the V cells above what
// is still to come dropped as it goes) and over a packed U grid files the very crossings it
// files over grids it only reads.
TEST(BoundaryStorage, GridsLetGoOfOrPackedCrossAlike) {
    CGrayCodeParam param;
    param.CalcPhaseShift = true;
    CScBoundArray u, v;
    Scene(u, v);
    CCrossPointTable expected;
    ASSERT_TRUE(IntersectBoundaryLines(expected, u, v, param));
    const auto entries = Entries(expected);
    ASSERT_GT(entries.size(), 10000u);
    struct Case {
        const char* name;
        bool pack;
    } cases[] = {{"let go of", false}, {"U packed", true}};
    for (const Case& c : cases) {
        CScBoundArray uc = u, vc = v;
        if (c.pack)
            uc.Pack();
        CCrossPointTable table;
        ASSERT_TRUE(IntersectBoundaryLines(table, std::move(uc), std::move(vc), param)) << c.name;
        EXPECT_EQ(FirstDifference(Entries(table), entries), "") << c.name;
        EXPECT_EQ(uc.Count() + vc.Count(), 0u) << c.name;
    }
}

}  // namespace
