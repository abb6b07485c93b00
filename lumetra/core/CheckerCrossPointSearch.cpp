#include "lumetra/core/CheckerCrossPointSearch.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// A walk that has not settled after this many moves is circling: there is no stable
// crossing under it.
constexpr int kMaxMoves = 64;

// Sample offsets and gradients are packed into 16 bits and cost blocks summed in 32 bits;
// both hold far beyond any radius a camera picture calls for.
constexpr int kMaxRadius = 4096;

// Costs are exact integer sums. A term is at most |g| * 2R (|g| < 1443 for 8-bit Sobel),
// so a lane sums this many 8-term vectors in 32 bits without overflow for any radius below
// several thousand pixels before it is added to the 64-bit total.
constexpr int kCostBlock = 64;

// Cost sums below this many terms run on the calling thread; above it, in tasks of about
// this many samples.
constexpr std::int64_t kParallelWork = 1 << 20;
constexpr int kSamplesPerTask = 256;

// Squares of a crossing differ by at least this many gray levels, and the darker of the two
// light squares stands above the lighter of the two dark ones by this share of that.
constexpr double kMinSquareContrast = 16.0;
constexpr double kSquareSeparation = 0.3;
// A crossing's ring: the second harmonic at least this many times the first.
constexpr double kCrossingHarmonicRatio = 1.5;

// Two 16-bit values in one 32-bit word, first in the low half (the order of a
// multiply-add's operand pairs).
std::int32_t Pack16(int low, int high)
{
    return std::int32_t(std::uint32_t(std::uint16_t(low)) | (std::uint32_t(std::uint16_t(high)) << 16));
}

cv::Vec3d ToVec(cv::Point p) { return {double(p.x), double(p.y), 0.0}; }

} // namespace

namespace crosspointcost {

// cost[s] = sum over t of |c[t] - gx[t] * X[s] - gy[t] * Y[s]|: how far sample t's
// gradient line misses sample s. Quadratic in the disc size: the hot loop of the search.
// g holds (gx, gy) of each sample as a pair of 16-bit values, q the (X, Y) pair of each
// sample likewise, so one multiply-add gives gx X + gy Y; both arrays are padded to a
// multiple of 8 with zero entries, which add nothing.
__attribute__((target("avx2"))) void SumAbsResidualsAvx2(const std::int32_t* c, const std::int32_t* g,
                                                         const std::int32_t* q, int n, int padded,
                                                         std::int64_t* cost)
{
    // Four samples at a time share each load of the terms.
    int s = 0;
    for (; s + 4 <= n; s += 4) {
        const __m256i xy0 = _mm256_set1_epi32(q[s]), xy1 = _mm256_set1_epi32(q[s + 1]);
        const __m256i xy2 = _mm256_set1_epi32(q[s + 2]), xy3 = _mm256_set1_epi32(q[s + 3]);
        std::int64_t total[4] = {0, 0, 0, 0};
        for (int t0 = 0; t0 < padded; t0 += 8 * kCostBlock) {
            const int t1 = std::min(padded, t0 + 8 * kCostBlock);
            __m256i b0 = _mm256_setzero_si256(), b1 = b0, b2 = b0, b3 = b0;
            for (int t = t0; t < t1; t += 8) {
                const __m256i gt = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g + t));
                const __m256i ct = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + t));
                b0 = _mm256_add_epi32(b0, _mm256_abs_epi32(_mm256_sub_epi32(ct, _mm256_madd_epi16(gt, xy0))));
                b1 = _mm256_add_epi32(b1, _mm256_abs_epi32(_mm256_sub_epi32(ct, _mm256_madd_epi16(gt, xy1))));
                b2 = _mm256_add_epi32(b2, _mm256_abs_epi32(_mm256_sub_epi32(ct, _mm256_madd_epi16(gt, xy2))));
                b3 = _mm256_add_epi32(b3, _mm256_abs_epi32(_mm256_sub_epi32(ct, _mm256_madd_epi16(gt, xy3))));
            }
            const __m256i blocks[4] = {b0, b1, b2, b3};
            for (int k = 0; k < 4; ++k) {
                alignas(32) std::int32_t lanes[8];
                _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), blocks[k]);
                for (int lane : lanes)
                    total[k] += lane;
            }
        }
        for (int k = 0; k < 4; ++k)
            cost[s + k] = total[k];
    }
    for (; s < n; ++s) {
        const __m256i xy = _mm256_set1_epi32(q[s]);
        std::int64_t total = 0;
        for (int t0 = 0; t0 < padded; t0 += 8 * kCostBlock) {
            const int t1 = std::min(padded, t0 + 8 * kCostBlock);
            __m256i block = _mm256_setzero_si256();
            for (int t = t0; t < t1; t += 8) {
                const __m256i dot = _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(g + t)), xy);
                const __m256i r = _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + t)), dot);
                block = _mm256_add_epi32(block, _mm256_abs_epi32(r));
            }
            alignas(32) std::int32_t lanes[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), block);
            for (int lane : lanes)
                total += lane;
        }
        cost[s] = total;
    }
}

// The same sums one term at a time, for processors without AVX2.
void SumAbsResidualsScalarOne(const std::int32_t* c, const std::int32_t* g, std::int32_t q, int n,
                              std::int64_t& cost)
{
    const auto low = [](std::int32_t v) { return std::int64_t(std::int16_t(v & 0xFFFF)); };
    const auto high = [](std::int32_t v) { return std::int64_t(std::int16_t((v >> 16) & 0xFFFF)); };
    std::int64_t total = 0;
    for (int t = 0; t < n; ++t)
        total += std::abs(c[t] - low(g[t]) * low(q) - high(g[t]) * high(q));
    cost = total;
}

void SumAbsResidualsScalar(const std::int32_t* c, const std::int32_t* g, const std::int32_t* q, int n,
                           std::int64_t* cost)
{
    for (int s = 0; s < n; ++s)
        SumAbsResidualsScalarOne(c, g, q[s], n, cost[s]);
}

void SumAbsResiduals(const std::int32_t* c, const std::int32_t* g, const std::int32_t* q, int n,
                     int padded, std::int64_t* cost)
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    // Each sample's sum is its own: large discs (the second search's, a third of the grid
    // spacing) are shared out across the cores.
    const auto part = [&](const cv::Range& range) {
        if (avx2)
            SumAbsResidualsAvx2(c, g, q + range.start, range.end - range.start, padded, cost + range.start);
        else
            for (int s = range.start; s < range.end; ++s)
                SumAbsResidualsScalarOne(c, g, q[s], n, cost[s]);
    };
    if (std::int64_t(n) * padded < kParallelWork)
        part(cv::Range(0, n));
    else
        cv::parallel_for_(cv::Range(0, n), part, double(n) / kSamplesPerTask);
}

} // namespace crosspointcost

CCrossPointSearch::CCrossPointSearch(const cv::Mat& source, const cv::Mat& binary)
    : m_source(source), m_binary(binary), m_width(source.cols), m_height(source.rows)
{
    CV_Assert(source.type() == CV_8UC1 && binary.type() == CV_8UC1 && source.size() == binary.size());
    // Same 3x3 kernels as the single-pixel gradient; only interior pixels are ever read.
    cv::Sobel(source, m_gx, CV_16S, 1, 0, 3);
    cv::Sobel(source, m_gy, CV_16S, 0, 1, 3);
    BuildArmMap();
}

const CPointArray& CCrossPointSearch::CircleOffsets(int radius)
{
    auto it = m_circles.find(radius);
    if (it == m_circles.end())
        it = m_circles.emplace(radius, GetCirclePoints({0, 0}, radius)).first;
    return it->second;
}

void CCrossPointSearch::BuildArmMap()
{
    // Whether each interior pixel can carry an arm, worked out once: the seed scan asks for
    // every circle point of every edge pixel.
    m_arm = cv::Mat::zeros(m_binary.size(), CV_8UC1);
    for (int y = 1; y <= m_height - 2; ++y) {
        const std::uint8_t* up = m_binary.ptr<std::uint8_t>(y - 1);
        const std::uint8_t* row = m_binary.ptr<std::uint8_t>(y);
        const std::uint8_t* down = m_binary.ptr<std::uint8_t>(y + 1);
        std::uint8_t* arm = m_arm.ptr<std::uint8_t>(y);
        for (int x = 1; x <= m_width - 2; ++x) {
            const int l = row[x - 1] & 1, r = row[x + 1] & 1, u = up[x] & 1, d = down[x] & 1;
            if (row[x] != 0) {
                const int count = l + r + u + d + (up[x - 1] & 1) + (up[x + 1] & 1) + (down[x - 1] & 1) +
                                  (down[x + 1] & 1);
                arm[x] = count >= 2;
            } else {
                // A gap pixel between two diagonal edge pixels: a one-pixel diagonal edge
                // would otherwise slip between neighbouring circle points.
                arm[x] = (l & u) | (r & u) | (r & d) | (l & d);
            }
        }
    }
}

bool CCrossPointSearch::PassesArmTest(cv::Point p, int radius)
{
    return PassesArmTest(p, CircleOffsets(radius), radius, m_scratch.arm);
}

cv::Mat CCrossPointSearch::ArmTestMap(int radius)
{
    // The arm test of a seed depends on the picture alone, so all edge pixels are tested at
    // once across the cores; the scan then walks only from those that pass.
    const CPointArray& circle = CircleOffsets(radius);
    cv::Mat passes = cv::Mat::zeros(m_binary.size(), CV_8UC1);
    cv::parallel_for_(cv::Range(1, std::max(1, m_height - 1)), [&](const cv::Range& range) {
        ArmScratch scratch;
        for (int y = range.start; y < range.end; ++y) {
            const std::uint8_t* above = m_binary.ptr<std::uint8_t>(y - 1);
            const std::uint8_t* row = m_binary.ptr<std::uint8_t>(y);
            const std::uint8_t* below = m_binary.ptr<std::uint8_t>(y + 1);
            std::uint8_t* out = passes.ptr<std::uint8_t>(y);
            for (int x = 1; x <= m_width - 2; ++x) {
                if (row[x] == 0)
                    continue;
                const int neighbours = above[x - 1] | above[x] | above[x + 1] | row[x - 1] | row[x + 1] |
                                       below[x - 1] | below[x] | below[x + 1];
                if ((neighbours & 1) != 0 && PassesArmTest({x, y}, circle, radius, scratch))
                    out[x] = 255;
            }
        }
    });
    return passes;
}

bool CCrossPointSearch::PassesArmTest(cv::Point p, const CPointArray& circle, int radius, ArmScratch& scratch) const
{
    CPointArray& m_kept = scratch.kept;
    std::vector<CPointArray>& m_runs = scratch.runs;
    m_kept.clear();
    for (const cv::Point& o : circle) {
        const cv::Point q = p + o;
        if (Inside(q.x, q.y) && m_arm.at<std::uint8_t>(q.y, q.x))
            m_kept.push_back(q);
    }
    if (m_kept.size() < 4)
        return false;

    std::size_t runCount = 0;
    for (std::size_t k = 0; k < m_kept.size(); ++k) {
        const cv::Point& q = m_kept[k];
        if (k == 0 || std::abs(q.x - m_kept[k - 1].x) > 2 || std::abs(q.y - m_kept[k - 1].y) > 2) {
            if (m_runs.size() <= runCount)
                m_runs.emplace_back();
            m_runs[runCount++].clear();
        }
        CPointArray& run = m_runs[runCount - 1];
        if (std::find(run.begin(), run.end(), q) == run.end())
            run.push_back(q);
    }
    // The circle is a loop: a run cut by the start point continues at the end.
    if (runCount >= 2) {
        const cv::Point& last = m_runs[runCount - 1].back();
        const cv::Point& first = m_runs[0].front();
        if (std::abs(last.x - first.x) <= 1 && std::abs(last.y - first.y) <= 1) {
            CPointArray& tail = m_runs[runCount - 1];
            tail.insert(tail.end(), m_runs[0].begin(), m_runs[0].end());
            std::swap(m_runs[0], tail);
            --runCount;
        }
    }
    if (runCount != 4)
        return false;

    cv::Point peaks[4];
    for (int r = 0; r < 4; ++r) {
        int best = -1;
        peaks[r] = {0, 0};
        for (const cv::Point& q : m_runs[r]) {
            if (!Inside(q.x, q.y))
                continue;
            const cv::Point2i g = Gradient(q.x, q.y);
            const int strength = g.x * g.x + g.y * g.y;
            if (strength > best) {
                best = strength;
                peaks[r] = q;
            }
        }
    }

    cv::Vec3d crossing;
    if (!IntersectLines(ToVec(peaks[0]), ToVec(peaks[2]), ToVec(peaks[1]), ToVec(peaks[3]), crossing))
        return false;
    const double r = CrossPointLineRadius(radius);
    const double ex = crossing[0] - p.x, ey = crossing[1] - p.y;
    if (ex * ex + ey * ey > r * r)
        return false;
    const double angle = GetAngleDeg(ToVec(peaks[0] - peaks[2]), ToVec(peaks[1] - peaks[3]));
    return angle >= 60.0 && angle <= 120.0 && SquaresAlternate(p, radius, peaks);
}

bool CCrossPointSearch::SquaresAlternate(cv::Point p, int radius, const cv::Point (&peaks)[4]) const
{
    // Four arms also meet where a square's edge runs into the board's margin, a frame or
    // clutter; only at a crossing do the four squares between the arms go light, dark,
    // light, dark. Each square is read half-way between its two arms, inside the circle.
    double level[4];
    for (int k = 0; k < 4; ++k) {
        const cv::Point a = peaks[k] - p, b = peaks[(k + 1) % 4] - p;
        const double from = std::atan2(double(a.y), double(a.x));
        const double turn = std::remainder(std::atan2(double(b.y), double(b.x)) - from, 2 * CV_PI);
        double sum = 0;
        int count = 0;
        for (double share : {0.35, 0.5, 0.65}) {
            const double t = from + turn * share;
            const int x = cvRound(p.x + 0.7 * radius * std::cos(t)), y = cvRound(p.y + 0.7 * radius * std::sin(t));
            if (x < 0 || y < 0 || x >= m_width || y >= m_height)
                continue;
            sum += m_source.at<std::uint8_t>(y, x);
            ++count;
        }
        if (count == 0)
            return false;
        level[k] = sum / count;
    }
    const double lightA = std::min(level[0], level[2]), darkA = std::max(level[1], level[3]);
    const double lightB = std::min(level[1], level[3]), darkB = std::max(level[0], level[2]);
    const double span = *std::max_element(level, level + 4) - *std::min_element(level, level + 4);
    const double gap = std::max(lightA - darkA, lightB - darkB);
    return span >= kMinSquareContrast && gap >= kSquareSeparation * span;
}

bool CCrossPointSearch::LooksLikeCrossing(cv::Point p, int radius) const
{
    // Around a crossing the gray level goes light, dark, light, dark once round: the second
    // harmonic of the ring dominates. An edge gives the first harmonic, a blank ring neither.
    // The ring lies inside the disc, where the four squares are, even when the grid lines
    // (bent by the lens) put the disc a little off the crossing.
    constexpr int kSamples = 32;
    const double ring = std::max(2.0, 0.6 * radius);
    double c1 = 0, s1 = 0, c2 = 0, s2 = 0;
    for (int k = 0; k < kSamples; ++k) {
        const double t = 2 * CV_PI * k / kSamples;
        const int x = cvRound(p.x + ring * std::cos(t)), y = cvRound(p.y + ring * std::sin(t));
        if (x < 0 || y < 0 || x >= m_width || y >= m_height)
            return false;
        const double v = m_source.at<std::uint8_t>(y, x);
        c1 += v * std::cos(t);
        s1 += v * std::sin(t);
        c2 += v * std::cos(2 * t);
        s2 += v * std::sin(2 * t);
    }
    const double first = std::hypot(c1, s1) * 2 / kSamples, second = std::hypot(c2, s2) * 2 / kSamples;
    return second >= kMinSquareContrast / 2 && second >= kCrossingHarmonicRatio * first;
}

void CCrossPointSearch::CollectDisc(cv::Point p, int radius, CGradientPoints& samples) const
{
    // Row extents of the circle: each row of the disc runs from its leftmost to its
    // rightmost circle point.
    const CPointArray& circle = Circle(radius);
    std::vector<int> left(2 * radius + 1, std::numeric_limits<int>::max());
    std::vector<int> right(2 * radius + 1, std::numeric_limits<int>::min());
    for (const cv::Point& o : circle) {
        const int row = o.y + radius;
        left[row] = std::min(left[row], o.x);
        right[row] = std::max(right[row], o.x);
    }
    samples.clear();
    for (int row = 0; row <= 2 * radius; ++row) {
        if (left[row] > right[row])
            continue;
        const int y = p.y + row - radius;
        if (y < 1 || y > m_height - 2)
            continue;
        const int x0 = std::max(1, p.x + left[row]);
        const int x1 = std::min(m_width - 2, p.x + right[row]);
        for (int x = x0; x <= x1; ++x) {
            const cv::Point2i g = Gradient(x, y);
            samples.push_back({x, y, double(g.x), double(g.y), 0.0});
        }
    }
}

std::size_t CCrossPointSearch::MinimumCost(CGradientPoints& samples, cv::Point p, Scratch& scratch, double& lowest,
                                           double& highest) const
{
    std::vector<std::int32_t>& m_sc = scratch.c;
    std::vector<std::int32_t>& m_sg = scratch.g;
    std::vector<std::int32_t>& m_sq = scratch.q;
    std::vector<std::int64_t>& m_cost = scratch.cost;
    const std::size_t n = samples.size();
    const std::size_t padded = (n + 7) / 8 * 8;
    m_sc.assign(padded, 0);
    m_sg.assign(padded, 0);
    m_sq.resize(n);
    m_cost.resize(n);
    // Offsets from p keep every value within 16 bits and every product within 32.
    for (std::size_t t = 0; t < n; ++t) {
        const int x = samples[t].x - p.x, y = samples[t].y - p.y;
        const int gx = int(samples[t].gx), gy = int(samples[t].gy);
        m_sc[t] = gx * x + gy * y;
        m_sg[t] = Pack16(gx, gy);
        m_sq[t] = Pack16(x, y);
    }
    crosspointcost::SumAbsResiduals(m_sc.data(), m_sg.data(), m_sq.data(), int(n), int(padded), m_cost.data());
    std::size_t best = 0;
    std::int64_t low = m_cost[0], high = m_cost[0];
    for (std::size_t s = 0; s < n; ++s) {
        samples[s].cost = double(m_cost[s]);
        if (m_cost[s] < low) {
            low = m_cost[s];
            best = s;
        }
        high = std::max(high, m_cost[s]);
    }
    lowest = double(low);
    highest = double(high);
    return best;
}

void CCrossPointSearch::DrawSearch(cv::Mat& debug, const CGradientPoints& samples, double lowest,
                                   double highest, cv::Point q, const cv::Point2d& refined) const
{
    // Only the colour copy of this picture can take the drawing.
    if (debug.type() != CV_8UC3 || debug.size() != m_source.size())
        return;
    const double span = highest - lowest;
    for (const tagGRADIENT& s : samples) {
        const int v = span > 0 ? cv::saturate_cast<std::uint8_t>((s.cost - lowest) * 255.0 / span) : 0;
        debug.at<cv::Vec3b>(s.y, s.x) = cv::Vec3b(std::uint8_t(v), std::uint8_t(v), std::uint8_t(v));
    }
    auto cross = [&debug](cv::Point c, const cv::Scalar& colour) {
        cv::line(debug, {c.x - 5, c.y - 5}, {c.x + 5, c.y + 5}, colour, 1);
        cv::line(debug, {c.x + 5, c.y - 5}, {c.x - 5, c.y + 5}, colour, 1);
    };
    cross(q, cv::Scalar(255, 0, 0));
    cross({cvRound(refined.x), cvRound(refined.y)}, cv::Scalar(0, 0, 255));
}

bool CCrossPointSearch::InOctagon(const CrossPointList& found, std::size_t from, cv::Point p,
                                  const CPointArray& circle) const
{
    cv::Point octagon[8];
    for (int i = 0; i < 8; ++i)
        octagon[i] = p + circle[(std::size_t(i) * circle.size()) / 8];
    for (std::size_t k = from; k < found.size(); ++k)
        if (found[k] && IsPointInOctagon({found[k]->x, found[k]->y}, octagon))
            return true;
    return false;
}

void CCrossPointSearch::PrepareRadius(int radius)
{
    if (radius >= 1 && radius <= kMaxRadius)
        CircleOffsets(radius);
}

bool CCrossPointSearch::Covered(const CrossPointList& found, cv::Point p, int radius) const
{
    return InOctagon(found, 0, p, Circle(radius));
}

bool CCrossPointSearch::Blocked(const Walk& walk, const CrossPointList& found, std::size_t from) const
{
    // A walk that searched nowhere (no radius to search with) met nothing.
    if (from >= found.size() || walk.positions.empty())
        return false;
    const CPointArray& circle = Circle(walk.radius);
    return std::any_of(walk.positions.begin(), walk.positions.end(),
                       [&](cv::Point p) { return InOctagon(found, from, p, circle); });
}

void CCrossPointSearch::Draw(cv::Mat& debug, const Walk& walk) const
{
    if (walk.point)
        DrawSearch(debug, walk.samples, walk.lowest, walk.highest, walk.settled, {walk.point->x, walk.point->y});
}

CrossPointPtr CCrossPointSearch::Detect(const CrossPointList& found, cv::Point start, int radius,
                                        bool armTest, cv::Mat& debug, bool startPasses)
{
    if (radius < 1 || radius > kMaxRadius)
        return nullptr;
    CircleOffsets(radius);
    Walk walk;
    WalkFrom(found, start, radius, armTest, startPasses, m_scratch, walk);
    Draw(debug, walk);
    return walk.point;
}

void CCrossPointSearch::WalkFrom(const CrossPointList& found, cv::Point start, int radius, bool armTest,
                                 bool startPasses, Scratch& scratch, Walk& walk) const
{
    walk = Walk();
    walk.radius = radius;
    if (radius < 1 || radius > kMaxRadius)
        return;
    const CPointArray& circle = Circle(radius);
    CGradientPoints& samples = scratch.samples;
    cv::Point p = start;
    int prevStep = -1;
    for (int move = 0; move < kMaxMoves; ++move) {
        if (armTest && !(move == 0 && startPasses) && !PassesArmTest(p, circle, radius, scratch.arm))
            return;
        walk.positions.push_back(p);
        if (InOctagon(found, 0, p, circle))
            return;

        CollectDisc(p, radius, samples);
        if (samples.empty())
            return;
        double lowest = 0, highest = 0;
        const tagGRADIENT& best = samples[MinimumCost(samples, p, scratch, lowest, highest)];
        const cv::Point q(best.x, best.y);

        const int step = std::abs(q.x - p.x) + std::abs(q.y - p.y);
        if (step == 0 || step == prevStep) {
            // Without the arm test the walk settles on the cost minimum of any texture;
            // only a point with four arms around it is a crossing.
            if (!armTest && !LooksLikeCrossing(q, radius))
                return;
            const cv::Point2d refined = RefineCrossPoint(samples, q);
            if (!std::isfinite(refined.x) || !std::isfinite(refined.y))
                return;
            walk.point = std::make_shared<tagCROSS_POINT>();
            walk.point->x = refined.x;
            walk.point->y = refined.y;
            walk.samples = samples;
            walk.lowest = lowest;
            walk.highest = highest;
            walk.settled = q;
            return;
        }
        prevStep = step;
        p = q;
    }
}
