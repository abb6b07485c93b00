// Sub-pixel stripe boundaries along rows (U) and columns (V) on small profile fixtures.
#include "lumetra/core/GrayCodeDecode.h"

#include "tests/support/process/AddressSpace.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <mutex>
#include <cstdio>
#include <string>

namespace {

CGrayCodeParam Param(bool phaseShift) {
    CGrayCodeParam p;
    p.CalcPhaseShift = phaseShift;
    return p;
}

// rows x cols profiles with P - N = diff(x) on every row, both lit (around 100).
void MakeRows(int rows, int cols, const std::function<double(int)>& diff, cv::Mat& p, cv::Mat& n) {
    p.create(rows, cols, CV_64FC1);
    n.create(rows, cols, CV_64FC1);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            p.at<double>(y, x) = 100 + diff(x) / 2;
            n.at<double>(y, x) = 100 - diff(x) / 2;
        }
}

// The grid the row search fills; its boundaries lie in row 1.
CScBoundArray RowSearch(const cv::Mat& p, const cv::Mat& n, bool phaseShift, cv::Mat* bits = nullptr) {
    CScBoundArray grid;
    cv::Mat b = FindBoundariesInRowU(Param(phaseShift), p, n, &grid, false);
    if (bits)
        *bits = b;
    return grid;
}

TEST(BoundarySearch, SubPixelPositionsOfTypicalEdges) {
    struct Case {
        const char* name;
        std::function<double(int)> diff;
        bool phaseShift;
        double position;
        int cell;
    } cases[] = {
        // 30, 10, -10, -30: exactly half-way between the middle two.
        {"symmetric", [](int x) { return x <= 5 ? 30.0 : x == 6 ? 10.0 : x == 7 ? -10.0 : -30.0; }, false, 6.5, 6},
        // 8 then two equal lit columns then -8: linear across the run, 8 / 16 * 3.
        {"run", [](int x) { return x <= 5 ? 8.0 : x <= 7 ? 0.0 : -8.0; }, false, 6.5, 6},
        // A straight edge through 100.4 kept in eighths.
        {"eighths", [](int x) { return std::clamp(10.0 * (100.4 - x), -60.0, 60.0); }, true, 803.2, 803},
        {"pixels", [](int x) { return std::clamp(10.0 * (100.4 - x), -60.0, 60.0); }, false, 100.4, 100},
    };
    for (const auto& c : cases) {
        cv::Mat p, n, bits;
        MakeRows(4, 140, c.diff, p, n);
        const CScBoundArray grid = RowSearch(p, n, c.phaseShift, &bits);
        const auto& cells = grid.Line(1);
        ASSERT_EQ(cells.size(), 1u) << c.name;
        EXPECT_NEAR(cells[0].bound.position, c.position, 1e-9) << c.name;
        EXPECT_EQ(grid.Index(cells[0]), c.cell) << c.name;
        EXPECT_EQ(cells[0].bound.code, 0xFFFF) << c.name;
        // The positive side is lit up to the boundary's cell, dark after it.
        EXPECT_EQ(bits.at<uint8_t>(1, c.cell), 255) << c.name;
        EXPECT_EQ(bits.at<uint8_t>(1, c.cell + 1), 0) << c.name;
    }
}

TEST(BoundarySearch, RowSearchStaysInsideTheRowAtTheRightEdge) {
    // Row 1 changes sign between the last two searched columns, with a vertex right of the
    // middle sample; the picture's next row begins right after the row's last column.
    const int cols = 10;
    auto diff = [](int x) { return x <= 7 ? 30.0 : x == 8 ? -5.0 : -20.0; };
    double first = 0;
    for (double nextRow : {0.0, 250.0}) {
        cv::Mat p, n;
        MakeRows(3, cols, diff, p, n);
        p.at<double>(2, 0) = nextRow;
        n.at<double>(2, 0) = 0;
        const CScBoundArray grid = RowSearch(p, n, false);
        const auto& cells = grid.Line(1);
        ASSERT_EQ(cells.size(), 1u);
        if (nextRow == 0)
            first = cells[0].bound.position;
        else
            EXPECT_DOUBLE_EQ(cells[0].bound.position, first) << "the next row leaked into the refinement";
    }
    EXPECT_NEAR(first, 8.2, 1e-9);  // the vertex of 900, 25, 400 alone
}

TEST(BoundarySearch, SearchRangesAndUnlitGaps) {
    // Edges everywhere: sign flips every 4 columns.
    auto diff = [](int x) { return (x / 4) % 2 ? -20.0 : 20.0; };
    cv::Mat p, n;
    MakeRows(6, 40, diff, p, n);
    CScBoundArray grid;
    FindBoundariesInRowU(Param(false), p, n, &grid, false);
    EXPECT_TRUE(grid.Line(0).empty());
    EXPECT_TRUE(grid.Line(5).empty());
    EXPECT_EQ(grid.Line(1).size(), 9u);  // edges at 3.5, 7.5, ..., 35.5; 39.5 lies beyond the search

    // An unlit column between two opposite sides places no boundary across it.
    p.col(20).setTo(0);
    n.col(20).setTo(0);
    CScBoundArray gapped;
    FindBoundariesInRowU(Param(false), p, n, &gapped, false);
    for (const auto& cell : gapped.Line(1))
        EXPECT_TRUE(cell.bound.position < 19 || cell.bound.position > 21) << cell.bound.position;

    // Columns: rows 3 to rows - 4 start a search, in every column.
    cv::Mat pt, nt;
    cv::transpose(p, pt);
    cv::transpose(n, nt);
    CScBoundArray v;
    const cv::Mat bits = FindBoundariesInColumnV(Param(false), pt, nt, &v, false);
    EXPECT_EQ(bits.rows, 40);
    EXPECT_EQ(bits.cols, 6);
    EXPECT_EQ(v.Width(), 6);
    EXPECT_EQ(v.Height(), 40);
    for (int x = 0; x < 6; ++x)
        for (const auto& cell : v.Line(x))
            EXPECT_GE(cell.bound.position, 3.0);
}

TEST(BoundarySearch, ColumnsAgreeWithRowsOnTransposedProfiles) {
    auto diff = [](int x) { return std::clamp(7.0 * (50.3 - x), -80.0, 80.0); };
    for (bool phaseShift : {false, true}) {
        cv::Mat p, n, pt, nt;
        MakeRows(5, 100, diff, p, n);
        cv::transpose(p, pt);
        cv::transpose(n, nt);
        CScBoundArray u, v;
        FindBoundariesInRowU(Param(phaseShift), p, n, &u, false);
        FindBoundariesInColumnV(Param(phaseShift), pt, nt, &v, false);
        ASSERT_EQ(u.Line(2).size(), 1u);
        ASSERT_EQ(v.Line(2).size(), 1u);
        EXPECT_NEAR(v.Line(2)[0].bound.position, u.Line(2)[0].bound.position, 1e-9);
        EXPECT_EQ(v.Index(v.Line(2)[0]), u.Index(u.Line(2)[0]));
    }
}

TEST(BoundarySearch, SnapTakesTheNearbyBoundaryAlreadyInTheGrid) {
    auto edgeAt = [](double at) {
        return [at](int x) { return std::clamp(10.0 * (at - x), -60.0, 60.0); };
    };
    cv::Mat p, n;
    MakeRows(4, 140, edgeAt(100.4), p, n);
    CScBoundArray grid;
    FindBoundariesInRowU(Param(true), p, n, &grid, false);
    ASSERT_EQ(grid.Line(1).size(), 1u);

    MakeRows(4, 140, edgeAt(100.6), p, n);  // would be cell 804
    CScBoundArray snapped = grid;
    const cv::Mat bits = FindBoundariesInRowU(Param(true), p, n, &snapped, true);
    ASSERT_EQ(snapped.Line(1).size(), 1u);
    EXPECT_DOUBLE_EQ(snapped.Line(1)[0].bound.position, 803.2);
    EXPECT_EQ(bits.at<uint8_t>(1, 803), 255);
    EXPECT_EQ(bits.at<uint8_t>(1, 804), 0);

    CScBoundArray unsnapped = grid;
    FindBoundariesInRowU(Param(true), p, n, &unsnapped, false);
    ASSERT_EQ(unsnapped.Line(1).size(), 2u);
    EXPECT_EQ(unsnapped.Index(unsnapped.Line(1)[1]), 804);
}

// Along columns, differences of one sign whose product lies below the tolerance count as a
// change of sign. Across a lit stretch between two equal ones the linear offset has no
// finite value: that places no boundary, and the bits of the edge before it stay.
TEST(BoundarySearch, ColumnStretchBetweenEqualTinyDifferencesLeavesEarlierBits) {
    const int rows = 40, cols = 3;
    const double u = std::ldexp(1.0, -27);  // exact sums: the smoothing leaves true zeros
    auto diff = [u](int j) {
        if (j <= 12)
            return 40.0;
        if (j == 20 || j == 22)
            return u;
        return j == 21 ? -u : 0.0;
    };
    cv::Mat p(rows, cols, CV_64FC1), n(rows, cols, CV_64FC1);
    for (int j = 0; j < rows; ++j) {
        p.row(j).setTo(100 + diff(j) / 2);
        n.row(j).setTo(100 - diff(j) / 2);
    }
    CScBoundArray grid;
    const cv::Mat bits = FindBoundariesInColumnV(Param(false), p, n, &grid, false);
    ASSERT_EQ(bits.rows, rows);
    for (int x = 0; x < cols; ++x) {
        for (int j = 3; j <= 17; ++j)
            EXPECT_EQ(bits.at<uint8_t>(j, x), 255) << x << " " << j;
        for (const auto& cell : grid.Line(x))
            EXPECT_TRUE(cell.bound.position >= 0 && cell.bound.position < rows) << cell.bound.position;
    }
}

// A grid holds one line per row (U) or column (V) of the profiles it was sized for; other
// profiles would be searched along lines it does not have.
TEST(BoundarySearch, GridOfOtherProfilesIsRefused) {
    auto diff = [](int x) { return std::clamp(10.0 * (100.4 - x), -60.0, 60.0); };
    cv::Mat p, n, taller, tallerN, pt, nt;
    MakeRows(4, 140, diff, p, n);
    MakeRows(40, 140, diff, taller, tallerN);
    cv::transpose(taller, pt);
    cv::transpose(tallerN, nt);
    for (bool snap : {false, true}) {
        CScBoundArray u;
        FindBoundariesInRowU(Param(true), p, n, &u, false);
        ASSERT_EQ(u.Height(), 4);
        const size_t before = u.Count();
        EXPECT_TRUE(FindBoundariesInRowU(Param(true), taller, tallerN, &u, snap).empty()) << snap;
        EXPECT_TRUE(FindBoundariesInRowU(Param(false), p, n, &u, snap).empty()) << snap;  // pixels, not eighths
        EXPECT_TRUE(FindBoundariesInColumnV(Param(true), pt, nt, &u, snap).empty()) << snap;
        EXPECT_EQ(u.Count(), before) << snap;
        EXPECT_FALSE(FindBoundariesInRowU(Param(true), p, n, &u, snap).empty()) << snap;
    }
}

// Camera = projector, one pixel each: every decoded code is the stripe (or the projector
// column with phase shift) of its pixel.
TEST(SpaceCode, SharpPatternsDecodeToTheirStripesAndPixels) {
    const int width = 512, rows = 4;  // stripes 2 wide, 3 shifted copies
    CGrayCodeParam param;
    param.ImageSize.width = width;
    CProjectionParam projection;
    projection.PjInfo.width = width;
    projection.PjInfo.height = param.ImageSize.height;
    const int sw = GrayCodeStripeWidth(width);
    const int m = GrayCodePhaseShiftCount(width);
    auto source = [&](int index, cv::Mat& pos, cv::Mat& inv) {
        const int bit = index < 8 ? index : 7;
        const int phase = index < 8 ? 0 : index - 8 + 1;
        CGrayCodePattern a, b;
        a.Create(projection, {&param, GRAYCODE_U, false, bit, phase});
        b.Create(projection, {&param, GRAYCODE_U, true, bit, phase});
        a.GetImage().rowRange(0, rows).convertTo(pos, CV_64F);
        b.GetImage().rowRange(0, rows).convertTo(inv, CV_64F);
        return true;
    };
    for (bool phaseShift : {false, true}) {
        param.CalcPhaseShift = phaseShift;
        const int s = phaseShift ? 8 : 1;
        CScBoundArray grid;
        cv::Mat codes;
        std::vector<std::string> debugNames;
        ASSERT_TRUE(DecodeSpaceCode(GRAYCODE_U, param, m, source, grid, codes,
                                    [&](const std::string& name, const cv::Mat&) { debugNames.push_back(name); }));
        ASSERT_EQ(codes.type(), CV_16UC1);
        ASSERT_EQ(codes.cols, width * s);
        // Without debug pictures the planes are folded as they are searched: same result.
        CScBoundArray quietGrid;
        cv::Mat quietCodes;
        ASSERT_TRUE(DecodeSpaceCode(GRAYCODE_U, param, m, source, quietGrid, quietCodes));
        EXPECT_EQ(cv::countNonZero(quietCodes != codes), 0) << phaseShift;
        EXPECT_EQ(quietGrid.Count(), grid.Count()) << phaseShift;
        // Coding only the boundaries, without the images, gives every boundary the same code.
        auto expectSameCells = [&](int direction, const PairProfileSource& pictures, const CScBoundArray& imaged) {
            CScBoundArray cellGrid;
            cv::Mat noCodes;
            ASSERT_TRUE(DecodeSpaceCode(direction, param, m, pictures, cellGrid, noCodes, nullptr, false));
            EXPECT_TRUE(noCodes.empty());
            ASSERT_EQ(cellGrid.LineCount(), imaged.LineCount());
            for (int l = 0; l < imaged.LineCount(); ++l) {
                ASSERT_EQ(cellGrid.Line(l).size(), imaged.Line(l).size()) << l;
                for (size_t i = 0; i < imaged.Line(l).size(); ++i) {
                    EXPECT_EQ(cellGrid.Index(cellGrid.Line(l)[i]), imaged.Index(imaged.Line(l)[i]));
                    EXPECT_EQ(cellGrid.Line(l)[i].bound.code, imaged.Line(l)[i].bound.code)
                        << phaseShift << " direction " << direction << " line " << l;
                }
            }
        };
        expectSameCells(GRAYCODE_U, source, grid);
        // Columns are searched in blocks and their planes kept in parts of rows: the same
        // stripes turned a quarter, 13 columns wide (less than a block, not whole bytes).
        auto turned = [&](int index, cv::Mat& pos, cv::Mat& inv) {
            cv::Mat a, b;
            if (!source(index, a, b))
                return false;
            cv::repeat(a.row(1).t(), 1, 13, pos);
            cv::repeat(b.row(1).t(), 1, 13, inv);
            return true;
        };
        CScBoundArray columnGrid;
        cv::Mat columnCodes;
        ASSERT_TRUE(DecodeSpaceCode(GRAYCODE_V, param, m, turned, columnGrid, columnCodes));
        EXPECT_GT(columnGrid.Count(), size_t(13 * 100)) << phaseShift;
        expectSameCells(GRAYCODE_V, turned, columnGrid);
        int wrong = 0;
        // Columns the search reaches from both sides. In eighths, pixel x's edges lie in
        // cells 8x - 4 and 8x + 4 (pixel centres at whole pixels).
        for (int c = 3 * s; c < (width - 3) * s; ++c) {
            const int x = phaseShift ? (c + 3) / 8 : c;
            wrong += codes.at<uint16_t>(1, c) != (phaseShift ? x : x / sw);
        }
        EXPECT_EQ(wrong, 0) << phaseShift;
        // Every boundary carries the code of the pixel before it.
        for (const auto& cell : grid.Line(1)) {
            const int left = int(std::floor(cell.bound.position / s));
            EXPECT_EQ(cell.bound.code, phaseShift ? left : left / sw) << cell.bound.position;
        }
        EXPECT_EQ(debugNames.front(), phaseShift ? "UBin0.png" : "UBin0.png");
        EXPECT_EQ(debugNames.back(), phaseShift ? "PSUcode.png" : "Ucode.png");
        EXPECT_EQ(debugNames.size(), phaseShift ? size_t(9 + m + 2) : size_t(9));
    }
    param.CalcPhaseShift = true;
    CScBoundArray grid;
    cv::Mat codes;
    EXPECT_FALSE(DecodeSpaceCode(GRAYCODE_U, param, 0, source, grid, codes));  // no shifted pairs

    // The next pair is read on another thread while one is searched: every pair exactly once,
    // in the order searched, one read at a time, and none still running once the decode has
    // returned, also when a read fails half-way.
    std::vector<int> searched{8 + m / 2};
    for (int i = 0; i < 8 + m; ++i)
        if (i != 8 + m / 2)
            searched.push_back(i);
    for (int failAt : {-1, 3}) {
        std::mutex lock;
        std::vector<int> reads;
        std::atomic<int> inFlight{0}, overlaps{0};
        auto recorded = [&](int index, cv::Mat& pos, cv::Mat& inv) {
            overlaps += inFlight++ > 0;
            {
                std::lock_guard<std::mutex> hold(lock);
                reads.push_back(index);
            }
            const bool ok = index != failAt && source(index, pos, inv);
            --inFlight;
            return ok;
        };
        EXPECT_EQ(DecodeSpaceCode(GRAYCODE_U, param, m, recorded, grid, codes), failAt < 0);
        EXPECT_EQ(inFlight, 0) << failAt;
        EXPECT_EQ(overlaps, 0) << failAt;
        const auto last = failAt < 0 ? searched.end() : std::find(searched.begin(), searched.end(), failAt) + 1;
        EXPECT_EQ(reads, std::vector<int>(searched.begin(), last)) << failAt;
    }
    EXPECT_FALSE(DecodeSpaceCode(GRAYCODE_U, param, m, [](int, cv::Mat&, cv::Mat&) { return false; }, grid, codes));

    // Every picture of a direction must have the first one's size: a plane of another size
    // cannot be folded into the others.
    for (bool phaseShift : {false, true}) {
        param.CalcPhaseShift = phaseShift;
        for (int odd : {0, 3, 7, 8 + m / 2, 8 + m - 1}) {
            for (int extraRows : {-2, 40}) {
                auto mixed = [&](int index, cv::Mat& pos, cv::Mat& inv) {
                    if (!source(index, pos, inv))
                        return false;
                    if (index == odd) {
                        cv::repeat(pos.row(0), rows + extraRows, 1, pos);
                        cv::repeat(inv.row(0), rows + extraRows, 1, inv);
                    }
                    return true;
                };
                const bool used = odd < 8 || phaseShift;
                // Also when only the boundaries are coded from planes kept packed.
                for (bool images : {true, false}) {
                    EXPECT_NE(DecodeSpaceCode(GRAYCODE_U, param, m, mixed, grid, codes, nullptr, images), used)
                        << phaseShift << " " << odd << " " << extraRows << " " << images;
                    if (used) {
                        EXPECT_TRUE(codes.empty());
                    }
                }
            }
        }
    }
}

TEST(SpaceCode, ComposedFromCodeAndPhase) {
    cv::Mat code(1, 1, CV_8UC1, cv::Scalar(17)), phase(1, 1, CV_8UC1, cv::Scalar(5));
    EXPECT_EQ(CombineSpaceCode(code, phase, 6).at<uint16_t>(0, 0), 107);
    EXPECT_EQ(CombineSpaceCode(code, cv::Mat(), 6).at<uint16_t>(0, 0), 17);
    EXPECT_TRUE(ComposeCodeImage(std::vector<cv::Mat>(7, code)).empty());
}

}  // namespace

namespace {

// Pictures read as they were taken (8-bit) and as doubles give the same bits and boundaries,
// along rows and along columns, with and without phase shift.
TEST(BoundarySearch, EightBitPicturesReadLikeTheirDoubles) {
    cv::RNG rng(3);
    cv::Mat stripes(64, 96, CV_8UC1), blurred, p8, n8, p64, n64;
    for (int y = 0; y < stripes.rows; ++y)
        for (int x = 0; x < stripes.cols; ++x)
            stripes.at<uint8_t>(y, x) = ((x + y / 3) / 7) % 2 ? 220 : 20;
    cv::GaussianBlur(stripes, blurred, cv::Size(0, 0), 1.2);
    cv::Mat noise(stripes.size(), CV_8UC1);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 6);
    p8 = blurred + noise;
    n8 = (255 - blurred) + noise;
    p8.colRange(80, 96).setTo(0);  // an unlit stretch
    n8.colRange(80, 96).setTo(0);
    p8.convertTo(p64, CV_64F);
    n8.convertTo(n64, CV_64F);
    for (bool phaseShift : {false, true})
        for (bool rows : {true, false}) {
            auto search = rows ? FindBoundariesInRowU : FindBoundariesInColumnV;
            CScBoundArray fromBytes, fromDoubles;
            const cv::Mat a = search(Param(phaseShift), p8, n8, &fromBytes, false);
            const cv::Mat b = search(Param(phaseShift), p64, n64, &fromDoubles, false);
            ASSERT_FALSE(a.empty());
            EXPECT_EQ(cv::countNonZero(a != b), 0) << phaseShift << rows;
            ASSERT_EQ(fromBytes.LineCount(), fromDoubles.LineCount());
            size_t boundaries = 0;
            for (int l = 0; l < fromBytes.LineCount(); ++l) {
                const auto& x = fromBytes.Line(l);
                const auto& y = fromDoubles.Line(l);
                ASSERT_EQ(x.size(), y.size()) << l;
                for (size_t i = 0; i < x.size(); ++i) {
                    EXPECT_EQ(fromBytes.Index(x[i]), fromDoubles.Index(y[i]));
                    EXPECT_EQ(x[i].bound.position, y[i].bound.position);
                }
                boundaries += x.size();
            }
            EXPECT_GT(boundaries, 200u) << phaseShift << rows;
        }
}

}  // namespace

namespace {

// The column search turns blocks of columns around and back; every column's bits must be
// the ones that column gives searched on its own, whatever the block and tile edges (an odd
// size leaves partial blocks and tiles in both directions).
TEST(BoundarySearch, ColumnBitsAreTheColumnsOwnAtEveryBlockEdge) {
    cv::RNG rng(5);
    cv::Mat stripes(45, 83, CV_8UC1), blurred, noise(45, 83, CV_8UC1);
    for (int y = 0; y < stripes.rows; ++y)
        for (int x = 0; x < stripes.cols; ++x)
            stripes.at<uint8_t>(y, x) = ((y + x / 4) / 5) % 2 ? 210 : 30;
    cv::GaussianBlur(stripes, blurred, cv::Size(0, 0), 1.0);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 6);
    const cv::Mat p = blurred + noise, n = (255 - blurred) + noise;
    for (bool phaseShift : {false, true}) {
        const cv::Mat whole = FindBoundariesInColumnV(Param(phaseShift), p, n, nullptr, false);
        ASSERT_EQ(whole.cols, p.cols);
        EXPECT_GT(cv::countNonZero(whole), whole.total() / 4) << phaseShift;
        for (int x = 0; x < p.cols; ++x) {
            const cv::Mat alone =
                FindBoundariesInColumnV(Param(phaseShift), p.col(x).clone(), n.col(x).clone(), nullptr, false);
            ASSERT_EQ(alone.rows, whole.rows);
            EXPECT_EQ(cv::countNonZero(alone != whole.col(x)), 0) << phaseShift << " column " << x;
        }
    }
}

}  // namespace

namespace {

// The decode of sharp stripes with the address space limited to 4 MB more than is mapped,
// less than a thread's stack: 0 when it decodes to the same codes as without the limit.
int DecodeWithoutThreadsToStart(const CGrayCodeParam& param, int pairs, const PairProfileSource& source,
                                const cv::Mat& expected) {
    if (!LimitAddressSpaceTo(size_t(4) << 20))
        return 2;
    try {
        CScBoundArray grid;
        cv::Mat codes;
        if (!DecodeSpaceCode(GRAYCODE_U, param, pairs, source, grid, codes))
            return 1;
        return cv::countNonZero(codes != expected) == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

}  // namespace

// The next pair is read on a thread of its own while one is searched; when no thread can
// be started for it (the address space used up), the pair is read when it is wanted and
// the decode comes out the same.
TEST(SpaceCode, ADecodeWithoutThreadsToReadAheadReadsEachPairWhenWanted) {
    if (!kAddressSpaceLimitsHold)
        GTEST_SKIP() << "the sanitizer's allocator needs more address space than the limit leaves";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int width = 256, rows = 4;
    CGrayCodeParam param;
    param.ImageSize.width = width;
    param.CalcPhaseShift = true;
    CProjectionParam projection;
    projection.PjInfo.width = width;
    projection.PjInfo.height = param.ImageSize.height;
    const int pairs = GrayCodePhaseShiftCount(width);
    auto source = [&](int index, cv::Mat& pos, cv::Mat& inv) {
        CGrayCodePattern a, b;
        a.Create(projection, {&param, GRAYCODE_U, false, index < 8 ? index : 7, index < 8 ? 0 : index - 7});
        b.Create(projection, {&param, GRAYCODE_U, true, index < 8 ? index : 7, index < 8 ? 0 : index - 7});
        a.GetImage().rowRange(0, rows).convertTo(pos, CV_64F);
        b.GetImage().rowRange(0, rows).convertTo(inv, CV_64F);
        return true;
    };
    // Read without a thread of its own, so that no finished thread leaves a stack behind
    // for the next one to take.
    CScBoundArray grid;
    cv::Mat codes;
    ASSERT_TRUE(DecodeSpaceCode(GRAYCODE_U, param, pairs, source, grid, codes, nullptr, true, false));
    EXPECT_EXIT(std::_Exit(DecodeWithoutThreadsToStart(param, pairs, source, codes)), ::testing::ExitedWithCode(0), "");
}
