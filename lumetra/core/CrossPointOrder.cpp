#include "lumetra/core/CrossPointOrder.h"

#include "lumetra/core/CheckerCrossPointSearch.h"
#include "lumetra/core/ImageWindow.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <array>
#include <cmath>
#include <limits>

namespace {

constexpr int kAngleBins = 180;
// Lines are kept until this many votes below the last extracted one.
constexpr int kVoteMargin = 100;
// How many points ahead the removal of a line's votes fetches their cells.
constexpr std::size_t kPrefetch = 16;
// Blocks of lines tried, most candidates first, before the grid counts as not found.
constexpr std::size_t kWindowTries = 4;

struct AngleTables {
    std::array<double, kAngleBins> sin{};
    std::array<double, kAngleBins> cos{};
};

const AngleTables& Tables()
{
    static const AngleTables tables = [] {
        AngleTables t;
        for (int a = 0; a < kAngleBins; ++a) {
            t.sin[std::size_t(a)] = std::sin(a * 0.017453292519943295);
            t.cos[std::size_t(a)] = std::cos(a * 0.017453292519943295);
        }
        return t;
    }();
    return tables;
}

// Distance (rounded to nearest, ties to even) of the line through (x, y) at every angle
// 1..179; votes and their removal both count cells this way, so they agree exactly.
void LineDistances(double x, double y, int resolution, int* rho)
{
    const AngleTables& t = Tables();
    const __m128d vx = _mm_set1_pd(x), vy = _mm_set1_pd(y), vr = _mm_set1_pd(resolution);
    int a = 1;
    for (; a + 1 < kAngleBins; a += 2) {
        const __m128d d = _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(&t.cos[std::size_t(a)]), vx),
                                     _mm_mul_pd(_mm_loadu_pd(&t.sin[std::size_t(a)]), vy));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rho + a), _mm_cvtpd_epi32(_mm_mul_pd(d, vr)));
    }
    for (; a < kAngleBins; ++a)
        rho[a] = cvRound((t.cos[std::size_t(a)] * x + t.sin[std::size_t(a)] * y) * resolution);
}

// Distance of the line through each point (xs[i], ys[i]) at one angle, rounded as
// LineDistances rounds it; four points at a time where the processor has AVX.
__attribute__((target("avx"))) void PointDistancesAvx(const double* xs, const double* ys, std::size_t n, double c,
                                                      double s, int resolution, int* rho)
{
    const __m256d vc = _mm256_set1_pd(c), vs = _mm256_set1_pd(s), vr = _mm256_set1_pd(resolution);
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d d = _mm256_add_pd(_mm256_mul_pd(vc, _mm256_loadu_pd(xs + i)), _mm256_mul_pd(vs, _mm256_loadu_pd(ys + i)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rho + i), _mm256_cvtpd_epi32(_mm256_mul_pd(d, vr)));
    }
    for (; i < n; ++i)
        rho[i] = cvRound((c * xs[i] + s * ys[i]) * resolution);
}

void PointDistances(const double* xs, const double* ys, std::size_t n, double c, double s, int resolution, int* rho)
{
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx) {
        PointDistancesAvx(xs, ys, n, c, s, resolution, rho);
        return;
    }
    for (std::size_t i = 0; i < n; ++i)
        rho[i] = cvRound((c * xs[i] + s * ys[i]) * resolution);
}

const cv::Scalar kGray(128, 128, 128);

// Row lines and column lines differ only in which image axis is the Hough's x.
CrossLinePtr ExtractLine(CHoughSpace& hough, const CrossPointList& found, cv::Point origin,
                         int radius, bool column)
{
    if (hough.m_nBestAngle == -1 && hough.m_nBestDistance == -1)
        return nullptr;
    const int a = hough.m_nBestAngle, rho = hough.m_nBestDistance;
    const AngleTables& t = Tables();
    const double k = t.cos[std::size_t(a)] / t.sin[std::size_t(a)];
    if (std::abs(k) > 1) {
        hough.RemoveLineVotes(a, rho);
        return nullptr;
    }
    auto line = std::make_shared<CCrossLine>();
    line->slope = -k;
    line->intercept = rho / t.sin[std::size_t(a)];
    line->m_nVotes = hough.Votes(a, rho);

    const double m = line->slope, c = line->intercept, r2 = double(radius) * radius;
    std::size_t claimed = 0;
    for (const CrossPointPtr& q : found) {
        if (!q)
            continue;
        const double X = column ? q->y - origin.y : q->x - origin.x;
        const double Y = column ? q->x - origin.x : q->y - origin.y;
        const double b = 2 * (m * (c - Y) - X);
        // The line meets the circle of the radius around q.
        if (b * b - 4 * (m * m + 1) * ((c - Y) * (c - Y) + X * X - r2) >= 0) {
            if ((column ? q->pColumnLine : q->pRowLine) != nullptr)
                ++claimed;
            else
                line->m_members.push_back(q);
        }
    }
    hough.RemoveLineVotes(a, rho);
    // A line over candidates that another line has claimed is that line again, unless most
    // of its candidates are new: a lens bends the board's outer lines, so the straight line
    // of one row can pass the end of the next; the new ones are the row's own.
    if (line->m_members.empty() || (claimed > 0 && claimed * 2 >= line->m_members.size() + claimed) ||
        (claimed > 0 && line->m_members.size() < 3))
        return nullptr;
    for (const CrossPointPtr& q : line->m_members)
        (column ? q->pColumnLine : q->pRowLine) = line.get();
    return line;
}

// Extracts lines until every candidate has one, the votes fall well below the last line
// kept (once enough lines are in), or below floor.
// Only lines through a few candidates count towards the wanted number: the strong straight
// edges of clutter (a monitor, a desk) pass through a stray candidate or two and would end
// the search before the board's shorter lines are reached.
void ExtractLines(CHoughSpace& hough, const CrossPointList& found, cv::Point origin, int radius,
                  bool column, std::size_t wanted, std::size_t least, std::size_t fewest, int floor,
                  cv::Mat& debug, std::vector<CrossLinePtr>& lines)
{
    int last = hough.m_nBestVotes;
    std::size_t counted = 0;
    int weakest = std::numeric_limits<int>::max();  // votes of the weakest line counted
    while (hough.m_nBestVotes >= floor) {
        CrossLinePtr line = ExtractLine(hough, found, origin, radius, column);
        if (line) {
            if (line->m_members.size() >= fewest) {
                ++counted;
                weakest = std::min(weakest, line->m_nVotes);
            }
            lines.push_back(line);
            if (column)
                DrawColumnLine(debug, *line, origin, cv::Scalar(0, 255, 0));
            else
                DrawRowLine(debug, *line, origin, cv::Scalar(0, 0, 255));
            last = hough.m_nBestVotes;
            const bool allLined = std::all_of(found.begin(), found.end(), [column](const CrossPointPtr& q) {
                return !q || (column ? q->pColumnLine : q->pRowLine) != nullptr;
            });
            if (allLined)
                break;
        }
        if (counted >= wanted && last - hough.m_nBestVotes > kVoteMargin)
            break;
        // Clutter leaves stray candidates that no line will ever take; once the board's lines
        // (at least the shorter side's count) are in, lines of less than half the weakest
        // one's votes are not the board's.
        if (counted >= least && 2 * hough.m_nBestVotes < weakest)
            break;
    }
}

bool Unlined(const CrossPointPtr& q, bool column)
{
    return q && (column ? q->pColumnLine : q->pRowLine) == nullptr;
}

// Over the whole picture a short row (the far side of a board in strong perspective) casts
// fewer votes than the straight edges of clutter, and the search ends before it is reached.
// Near its own candidates it is the strongest line: the edge pixels within the radius of the
// candidates still without a line vote once more, in a Hough of their own.
void ExtractNearLines(const cv::Mat& binary, const CrossPointList& found, cv::Point origin, cv::Size area,
                      int radius, bool column, std::size_t wanted, std::size_t least, std::size_t fewest,
                      cv::Mat& debug, std::vector<CrossLinePtr>& lines)
{
    const auto unlined = std::count_if(found.begin(), found.end(),
                                       [column](const CrossPointPtr& q) { return Unlined(q, column); });
    if (std::size_t(unlined) < fewest)
        return;
    cv::Mat near = cv::Mat::zeros(area, CV_8U);
    for (const CrossPointPtr& q : found)
        if (Unlined(q, column)) {
            const cv::Point c(cvRound(q->x) - origin.x, cvRound(q->y) - origin.y);
            const cv::Rect window = cv::Rect(c.x - radius, c.y - radius, 2 * radius + 1, 2 * radius + 1) &
                                    cv::Rect({0, 0}, area);
            near(window).setTo(1);
        }
    std::vector<cv::Point> votes;
    for (int y = 0; y < area.height; ++y) {
        const std::uint8_t* edge = binary.ptr<std::uint8_t>(y + origin.y) + origin.x;
        const std::uint8_t* inside = near.ptr<std::uint8_t>(y);
        for (int x = 0; x < area.width; ++x)
            if (edge[x] != 0 && inside[x] != 0)
                votes.push_back(column ? cv::Point(y, x) : cv::Point(x, y));
    }
    CHoughSpace hough;
    hough.Init(column ? area.height : area.width, column ? area.width : area.height);
    hough.VoteAll(votes);
    // A line that passes fewer candidates than a row needs holds fewer votes than their
    // windows give it.
    ExtractLines(hough, found, origin, radius, column, wanted, least, fewest, int(fewest) * radius, debug, lines);
}

// A candidate without both a row and a column takes no part in the grid.
void DropUnmatched(const CrossPointList& found, int radius, cv::Mat& debug)
{
    for (const CrossPointPtr& q : found) {
        if (!q || (q->pRowLine && q->pColumnLine))
            continue;
        for (CCrossLine** ref : {&q->pRowLine, &q->pColumnLine}) {
            if (!*ref)
                continue;
            auto& members = (*ref)->m_members;
            members.erase(std::remove(members.begin(), members.end(), q), members.end());
            *ref = nullptr;
        }
        if (!debug.empty())
            cv::circle(debug, {cvRound(q->x), cvRound(q->y)}, radius, kGray, cv::FILLED);
    }
}

// A block of wanted consecutive rows and columns (in intercept order) and how many
// candidates its crossings hold. Lines off the board (its edges, a frame, clutter) lie
// outside the board's block, however many candidates they claimed.
struct GridWindow {
    std::size_t firstRow = 0;
    std::size_t firstColumn = 0;
    int score = -1;
};

// Every block of the lines, appended to windows; none when there are too few lines.
void AddWindows(const std::vector<CrossLinePtr>& rows, const std::vector<CrossLinePtr>& columns, int wantedRows,
                int wantedColumns, std::vector<GridWindow>& windows)
{
    if (rows.size() < std::size_t(wantedRows) || columns.size() < std::size_t(wantedColumns))
        return;
    std::vector<int> hits(rows.size() * columns.size(), 0);
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (const CrossPointPtr& q : rows[r]->m_members) {
            const auto c = std::find_if(columns.begin(), columns.end(),
                                        [&q](const CrossLinePtr& l) { return q->pColumnLine == l.get(); });
            if (c != columns.end())
                hits[r * columns.size() + std::size_t(c - columns.begin())] = 1;
        }
    for (std::size_t r0 = 0; r0 + std::size_t(wantedRows) <= rows.size(); ++r0)
        for (std::size_t c0 = 0; c0 + std::size_t(wantedColumns) <= columns.size(); ++c0) {
            int score = 0;
            for (std::size_t r = r0; r < r0 + std::size_t(wantedRows); ++r)
                for (std::size_t c = c0; c < c0 + std::size_t(wantedColumns); ++c)
                    score += hits[r * columns.size() + c];
            windows.push_back({r0, c0, score});
        }
}

// Drops (and draws gray) the lines through fewer than fewest candidates.
void DropThin(std::vector<CrossLinePtr>& lines, std::size_t fewest, cv::Point origin, bool column, cv::Mat& debug)
{
    std::vector<CrossLinePtr> kept;
    for (CrossLinePtr& line : lines) {
        if (line->m_members.size() >= fewest) {
            kept.push_back(std::move(line));
            continue;
        }
        if (column)
            DrawColumnLine(debug, *line, origin, kGray);
        else
            DrawRowLine(debug, *line, origin, kGray);
    }
    lines.swap(kept);
}

// Keeps lines first .. first + count - 1; the others are drawn gray and dropped.
void KeepWindow(std::vector<CrossLinePtr>& lines, std::size_t first, std::size_t count, cv::Point origin,
                bool column, cv::Mat& debug)
{
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i >= first && i < first + count)
            continue;
        if (column)
            DrawColumnLine(debug, *lines[i], origin, kGray);
        else
            DrawRowLine(debug, *lines[i], origin, kGray);
    }
    lines.erase(lines.begin() + std::ptrdiff_t(first + count), lines.end());
    lines.erase(lines.begin(), lines.begin() + std::ptrdiff_t(first));
}

// Sorts lines by where they pass the middle of the candidates (x' = at, in the line's own
// coordinates) rather than at x' = 0: a stray line of another slope (a keyboard, a frame)
// may cross the board's lines between the picture's edge and the board.
void SortByIntercept(std::vector<CrossLinePtr>& lines, double at)
{
    std::stable_sort(lines.begin(), lines.end(), [at](const CrossLinePtr& a, const CrossLinePtr& b) {
        return a->slope * at + a->intercept < b->slope * at + b->intercept;
    });
}

// Draws u' = m v' + c, where (u, v) is (y, x) for a row line and (x, y) for a column line.
void DrawLine(cv::Mat& debug, const CCrossLine& line, cv::Point origin, const cv::Scalar& colour, bool column)
{
    if (debug.empty())
        return;
    const int ou = column ? origin.x : origin.y, ov = column ? origin.y : origin.x;
    const int endU = column ? debug.cols - 1 : debug.rows - 1, endV = column ? debug.rows - 1 : debug.cols - 1;
    const double m = line.slope, c = line.intercept;
    double u0, v0, u1, v1;
    if (std::abs(m) < 1) {
        v0 = 2 * ov;
        v1 = endV;
        u0 = m * (v0 - ov) + c + ou;
        u1 = m * (v1 - ov) + c + ou;
    } else {
        u0 = 2 * ou;
        u1 = endU;
        v0 = (u0 - ou - c) / m + ov;
        v1 = (u1 - ou - c) / m + ov;
    }
    const cv::Point p0 = column ? cv::Point(cvRound(u0), cvRound(v0)) : cv::Point(cvRound(v0), cvRound(u0));
    const cv::Point p1 = column ? cv::Point(cvRound(u1), cvRound(v1)) : cv::Point(cvRound(v1), cvRound(u1));
    cv::line(debug, p0, p1, colour, 1);
}

// Mean gray level of the square patch of the given half-size around centre; NaN when the
// patch leaves the picture.
double PatchLevel(const cv::Mat& source, const cv::Point2d& centre, int half)
{
    const int x = cvRound(centre.x), y = cvRound(centre.y);
    if (!(x - half >= 0 && y - half >= 0 && x + half < source.cols && y + half < source.rows))
        return std::numeric_limits<double>::quiet_NaN();
    return cv::mean(source(cv::Rect(x - half, y - half, 2 * half + 1, 2 * half + 1)))[0];
}

// Squares around a cross point differ by at least this many gray levels, and the darker of
// the two light squares stands above the lighter of the two dark ones by this share of that.
constexpr double kGridSquareContrast = 16.0;
constexpr double kGridSquareSeparation = 0.2;
// A point lies within this share of its shorter grid step from the crossing of the lines
// fitted through its row and its column; a neighbour's crossing lies a whole step away.
constexpr double kGridLineReach = 0.25;
// Where each of the four squares around a point is sampled: this share of the steps to the
// neighbours, along the diagonal.
constexpr double kSquareReach = 0.3;

// Whether the ordered points (ny rows of nx) make one checker grid: the lines through the
// rows run apart from one another top to bottom and those through the columns left to
// right, every point lies near the crossing of its row's and its column's line, and the four
// squares around every point go light, dark, light, dark, in the one checker pattern of the
// board. A line of points along the board's outer edge (the margin's squares are light on
// both sides) or a neighbour's crossing taken for a point (the pattern flips) does not pass.
bool GridHoldsTogether(const cv::Mat& source, const CrossPointList& ordered, int nx, int ny)
{
    if (ordered.size() != std::size_t(nx * ny) || nx < 2)
        return false;
    const auto at = [&](int i, int j) {
        const CrossPointPtr& q = ordered[std::size_t(i * nx + j)];
        return cv::Point2d(q->x, q->y);
    };
    // Lines fitted through each row and each column: a point on it and a unit direction
    // pointing right (rows) or down (columns).
    struct FittedLine {
        cv::Point2d point, direction;
    };
    const auto fit = [](const std::vector<cv::Point2f>& points, bool column) {
        cv::Vec4f l;
        cv::fitLine(points, l, cv::DIST_L2, 0, 0.01, 0.01);
        cv::Point2d d(l[0], l[1]);
        if (column ? d.y < 0 : d.x < 0)
            d = -d;
        return FittedLine{{l[2], l[3]}, d};
    };
    // Signed distance of p from the line: positive below a row line, right of a column line.
    const auto side = [](const FittedLine& l, const cv::Point2d& p, bool column) {
        const cv::Point2d n =
            column ? cv::Point2d(l.direction.y, -l.direction.x) : cv::Point2d(-l.direction.y, l.direction.x);
        return n.dot(p - l.point);
    };
    std::vector<FittedLine> rowLines, columnLines;
    for (int i = 0; i < ny; ++i) {
        std::vector<cv::Point2f> points;
        for (int j = 0; j < nx; ++j)
            points.emplace_back(at(i, j));
        rowLines.push_back(fit(points, false));
    }
    if (ny >= 2)
        for (int j = 0; j < nx; ++j) {
            std::vector<cv::Point2f> points;
            for (int i = 0; i < ny; ++i)
                points.emplace_back(at(i, j));
            columnLines.push_back(fit(points, true));
        }
    // Rows (and columns) that cross or touch within the grid are not the board's: every
    // point of the next row lies below this row's line, every point of the next column right
    // of this column's line (a single row: every point further along the row).
    for (int i = 0; i + 1 < ny; ++i)
        for (int j = 0; j < nx; ++j)
            if (!(side(rowLines[std::size_t(i)], at(i + 1, j), false) > 0))
                return false;
    for (int j = 0; j + 1 < nx; ++j)
        for (int i = 0; i < ny; ++i) {
            const double beyond = ny >= 2 ? side(columnLines[std::size_t(j)], at(i, j + 1), true)
                                          : (at(i, j + 1) - at(i, j)).dot(rowLines[0].direction);
            if (!(beyond > 0))
                return false;
        }

    int pattern = 0;  // +1 or -1 once the first point has shown which squares are light
    for (int i = 0; i < ny; ++i)
        for (int j = 0; j < nx; ++j) {
            const cv::Point2d p = at(i, j);
            const cv::Point2d u = j + 1 < nx ? at(i, j + 1) - p : p - at(i, j - 1);
            const cv::Point2d v = ny < 2 ? cv::Point2d(-u.y, u.x) : i + 1 < ny ? at(i + 1, j) - p : p - at(i - 1, j);
            const double step = std::min(cv::norm(u), cv::norm(v));
            if (ny >= 2) {
                // The crossing of the fitted row and column lines.
                const FittedLine &r = rowLines[std::size_t(i)], &c = columnLines[std::size_t(j)];
                const double det = r.direction.x * c.direction.y - r.direction.y * c.direction.x;
                if (std::abs(det) < 1e-9)
                    return false;
                const cv::Point2d w = c.point - r.point;
                const double t = (w.x * c.direction.y - w.y * c.direction.x) / det;
                if (cv::norm(r.point + t * r.direction - p) > kGridLineReach * step)
                    return false;
            }
            // The four squares that meet at the point, each sampled inside it on the diagonal
            // away from the point, well short of its centre: the squares beyond the last row or
            // column may be much smaller than the step to the neighbour (perspective, a board
            // cut close to its last points).
            const int half = std::max(1, cvRound(0.08 * step));
            const double a = PatchLevel(source, p + kSquareReach * (u + v), half);
            const double b = PatchLevel(source, p + kSquareReach * (u - v), half);
            const double c = PatchLevel(source, p - kSquareReach * (u + v), half);
            const double d = PatchLevel(source, p - kSquareReach * (u - v), half);
            // Squares beyond the picture's edge cannot be seen; the point's lines were checked.
            if (std::isnan(a) || std::isnan(b) || std::isnan(c) || std::isnan(d))
                continue;
            const double span = std::max({a, b, c, d}) - std::min({a, b, c, d});
            const double lightFirst = std::min(a, c) - std::max(b, d), lightSecond = std::min(b, d) - std::max(a, c);
            const int light = lightFirst >= kGridSquareSeparation * span ? 1
                              : lightSecond >= kGridSquareSeparation * span ? -1 : 0;
            if (span < kGridSquareContrast || light == 0)
                return false;
            // The squares' colours alternate from one point to the next along rows and columns.
            const int expected = (i + j) % 2 == 0 ? light : -light;
            if (pattern == 0)
                pattern = expected;
            else if (pattern != expected)
                return false;
        }
    return true;
}

} // namespace

void CHoughSpace::Init(int width, int height)
{
    m_nWidth = width;
    m_nHeight = height;
    m_nAngleBins = kAngleBins;
    m_nD = cvRound(std::sqrt(2.0) * (width + height) * m_nResolution);
    m_accumulator = cv::Mat::zeros(2 * m_nD + 1, m_nAngleBins, CV_32S);
    m_nBestAngle = 0;
    m_nBestDistance = 0;
    m_nBestVotes = 0;
    m_bRowsValid = false;
    Tables();
}

void CHoughSpace::Vote(int x, int y)
{
    m_bRowsValid = false;
    int rho[kAngleBins];
    LineDistances(x, y, m_nResolution, rho);
    int* cells = m_accumulator.ptr<int>(m_nD);
    const std::size_t stride = m_accumulator.step1();
    for (int a = 1; a < m_nAngleBins; ++a) {
        int& cell = cells[std::ptrdiff_t(rho[a]) * std::ptrdiff_t(stride) + a];
        if (++cell >= m_nBestVotes) {
            m_nBestVotes = cell;
            m_nBestAngle = a;
            m_nBestDistance = rho[a];
        }
    }
}

void CHoughSpace::VoteAll(const std::vector<cv::Point>& pixels)
{
    m_bRowsValid = false;
    if (pixels.empty())
        return;
    const AngleTables& t = Tables();
    const std::size_t stride = m_accumulator.step1();
    int* centre = m_accumulator.ptr<int>(m_nD);
    std::vector<double> xs(pixels.size()), ys(pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        xs[i] = pixels[i].x;
        ys[i] = pixels[i].y;
    }
    // Each angle's column of cells is its own: the angles are shared out, every task
    // votes all pixels at its angles, and the counts are those of voting pixel by pixel.
    // A column is counted in a contiguous scratch column first and added in once: the
    // accumulator's column runs across rows, a cache line apart cell by cell.
    cv::parallel_for_(cv::Range(1, m_nAngleBins), [&](const cv::Range& range) {
        std::vector<int> rho(pixels.size());
        std::vector<int> counts(std::size_t(m_accumulator.rows), 0);
        for (int a = range.start; a < range.end; ++a) {
            PointDistances(xs.data(), ys.data(), pixels.size(), t.cos[std::size_t(a)], t.sin[std::size_t(a)],
                           m_nResolution, rho.data());
            int low = std::numeric_limits<int>::max(), high = std::numeric_limits<int>::min();
            for (const int r : rho) {
                ++counts[std::size_t(r + m_nD)];
                low = std::min(low, r);
                high = std::max(high, r);
            }
            for (int r = low; r <= high; ++r) {
                int& count = counts[std::size_t(r + m_nD)];
                if (count != 0) {
                    centre[std::ptrdiff_t(r) * std::ptrdiff_t(stride) + a] += count;
                    count = 0;
                }
            }
        }
    });
    // Voting one pixel at a time moves the best to every cell that reaches the best count,
    // so the best is the cell that reached the highest count last: the one whose last vote
    // came from the latest pixel (at the larger angle when one pixel cast both).
    int most = m_nBestVotes;
    for (int row = 0; row < m_accumulator.rows; ++row) {
        const int* cells = m_accumulator.ptr<int>(row);
        for (int a = 1; a < m_nAngleBins; ++a)
            most = std::max(most, cells[a]);
    }
    if (most == 0)
        return;
    std::vector<cv::Point2i> top;  // (angle, distance)
    for (int row = 0; row < m_accumulator.rows; ++row) {
        const int* cells = m_accumulator.ptr<int>(row);
        for (int a = 1; a < m_nAngleBins; ++a)
            if (cells[a] == most)
                top.emplace_back(a, row - m_nD);
    }
    int rho[kAngleBins];
    for (std::size_t i = pixels.size(); i-- > 0 && !top.empty();) {
        LineDistances(pixels[i].x, pixels[i].y, m_nResolution, rho);
        for (int a = m_nAngleBins - 1; a >= 1; --a)
            for (const cv::Point2i& cell : top)
                if (cell.x == a && cell.y == rho[a]) {
                    m_nBestVotes = most;
                    m_nBestAngle = a;
                    m_nBestDistance = rho[a];
                    return;
                }
    }
}

void CHoughSpace::RescanRow(int row)
{
    // The maximum first (a loop the compiler vectorises), then the first angle that holds it.
    const int* cells = m_accumulator.ptr<int>(row);
    int best = 0, arg = -1;
    for (int a = 1; a < m_nAngleBins; ++a)
        best = std::max(best, cells[a]);
    for (int a = 1; a < m_nAngleBins && best > 0; ++a)
        if (cells[a] == best) {
            arg = a;
            break;
        }
    m_rowMax[std::size_t(row)] = best;
    m_rowArg[std::size_t(row)] = arg;
    m_rowDirty[std::size_t(row)] = 0;
}

void CHoughSpace::RescanBest()
{
    // A removal only lowers counts, so a row not rescanned since keeps a maximum at least its
    // true one: only such rows that could hold the best are rescanned, until the highest
    // maximum is a true one. The best is then the first row holding it, as a scan of every
    // row from the first would find.
    const int rows = m_accumulator.rows;
    int most = 0;
    for (bool rescanned = true; rescanned;) {
        most = 0;
        for (int row = 0; row < rows; ++row)
            most = std::max(most, m_rowMax[std::size_t(row)]);
        rescanned = false;
        for (int row = 0; row < rows; ++row)
            if (m_rowDirty[std::size_t(row)] && m_rowMax[std::size_t(row)] >= most && most > 0) {
                RescanRow(row);
                rescanned = true;
            }
    }
    m_nBestVotes = 0;
    if (most == 0)
        return;
    for (int row = 0; row < rows; ++row)
        if (m_rowMax[std::size_t(row)] == most) {
            m_nBestVotes = most;
            m_nBestAngle = m_rowArg[std::size_t(row)];
            m_nBestDistance = row - m_nD;
            return;
        }
}

bool CHoughSpace::RemoveLineVotes(int angle, int distance)
{
    if (!m_bRowsValid) {
        // Not scanned yet: no bound on their counts.
        m_rowMax.assign(std::size_t(m_accumulator.rows), std::numeric_limits<int>::max());
        m_rowArg.assign(std::size_t(m_accumulator.rows), -1);
        m_rowDirty.assign(std::size_t(m_accumulator.rows), 1);
        m_bRowsValid = true;
    }
    const AngleTables& t = Tables();
    const double k = t.cos[std::size_t(angle)] / t.sin[std::size_t(angle)];
    const double b = double(distance) / m_nResolution / t.sin[std::size_t(angle)];
    // The line's pixels, then their votes taken back angle by angle: each angle's cells are
    // its own, so the angles are shared out across the cores.
    std::vector<double> xs, ys;
    if (std::abs(k) < 1) {
        for (int x = 0; x < m_nWidth; ++x) {
            const double y = -k * x + b;
            if (y >= 0 && y < m_nHeight) {
                xs.push_back(x);
                ys.push_back(y);
            }
        }
    } else {
        for (int y = 0; y < m_nHeight; ++y) {
            const double x = (y - b) / (-k);
            if (x >= 0 && x < m_nWidth) {
                xs.push_back(x);
                ys.push_back(y);
            }
        }
    }
    std::atomic<bool> removed{false};
    std::vector<std::vector<int>> dirty{std::size_t(m_nAngleBins)};
    cv::parallel_for_(cv::Range(1, m_nAngleBins), [&](const cv::Range& range) {
        bool any = false;
        std::vector<int> rho(xs.size());
        for (int j = range.start; j < range.end; ++j) {
            PointDistances(xs.data(), ys.data(), xs.size(), t.cos[std::size_t(j)], t.sin[std::size_t(j)],
                           m_nResolution, rho.data());
            int* column = m_accumulator.ptr<int>(0) + j;
            const std::size_t stride = m_accumulator.step1();
            // Along a straight line the distances at one angle run in order, so the points of
            // a cell come one after another: the cell gives up the whole run at once (a count
            // taken down point by point stops at 0 just the same).
            for (std::size_t i = 0; i < rho.size();) {
                // The cells lie a row apart: ask for those a few runs ahead.
                if (i + kPrefetch < rho.size()) {
                    const int ahead = rho[i + kPrefetch] + m_nD;
                    if (ahead >= 0 && ahead < m_accumulator.rows)
                        _mm_prefetch(reinterpret_cast<const char*>(column + std::size_t(ahead) * stride), _MM_HINT_T0);
                }
                const int r = rho[i];
                std::size_t end = i + 1;
                while (end < rho.size() && rho[end] == r)
                    ++end;
                const int run = int(end - i);
                i = end;
                const int row = r + m_nD;
                if (row < 0 || row >= m_accumulator.rows)
                    continue;
                int& cell = column[std::size_t(row) * stride];
                if (cell > 0) {
                    cell = std::max(0, cell - run);
                    any = true;
                    if (m_rowArg[std::size_t(row)] == j)
                        dirty[std::size_t(j)].push_back(row);
                }
            }
        }
        if (any)
            removed = true;
    });
    for (const std::vector<int>& rows : dirty)
        for (int row : rows)
            m_rowDirty[std::size_t(row)] = 1;
    if (!removed) {
        // The line runs outside the area, so its pixels cannot be found again: drop the
        // cell itself, or the caller would pick the same best cell for ever.
        const int row = distance + m_nD;
        if (row >= 0 && row < m_accumulator.rows && angle >= 0 && angle < m_nAngleBins) {
            m_accumulator.at<int>(row, angle) = 0;
            m_rowDirty[std::size_t(row)] = 1;
        }
    }
    RescanBest();
    return removed;
}

CCrossLine::~CCrossLine()
{
    for (const CrossPointPtr& q : m_members) {
        if (q->pRowLine == this)
            q->pRowLine = nullptr;
        if (q->pColumnLine == this)
            q->pColumnLine = nullptr;
    }
}

CrossLinePtr ExtractRowLine(CHoughSpace& hough, const CrossPointList& found, cv::Point origin, int radius)
{
    return ExtractLine(hough, found, origin, radius, false);
}

CrossLinePtr ExtractColumnLine(CHoughSpace& hough, const CrossPointList& found, cv::Point origin, int radius)
{
    return ExtractLine(hough, found, origin, radius, true);
}

void DrawRowLine(cv::Mat& debug, const CCrossLine& line, cv::Point origin, const cv::Scalar& colour)
{
    DrawLine(debug, line, origin, colour, false);
}

void DrawColumnLine(cv::Mat& debug, const CCrossLine& line, cv::Point origin, const cv::Scalar& colour)
{
    DrawLine(debug, line, origin, colour, true);
}

bool OrderCrossPoints(const cv::Mat& source, const cv::Mat& binary, const CrossPointList& found,
                      std::uint8_t displayRotation, cv::Point origin, cv::Point end, int radius,
                      const CCheckerCrossPointInfo& info, cv::Mat& debug, CrossPointList& ordered)
{
    CCrossPointSearch search(source, binary);
    return OrderCrossPoints(search, source, binary, found, displayRotation, origin, end, radius, info, debug, ordered);
}

bool OrderCrossPoints(CCrossPointSearch& search, const cv::Mat& source, const cv::Mat& binary,
                      const CrossPointList& found, std::uint8_t displayRotation, cv::Point origin, cv::Point end,
                      int radius, const CCheckerCrossPointInfo& info, cv::Mat& debug, CrossPointList& ordered)
{
    ordered.clear();
    const int nx = info.m_nX, ny = info.m_nY;
    const int W = end.x - origin.x, H = end.y - origin.y;
    // A grid needs two columns to have a spacing, and an area to vote in.
    if (nx < 2 || ny < 1 || radius < 1 || W < 1 || H < 1)
        return false;

    CHoughSpace rowHough, columnHough;
    rowHough.Init(W, H);
    columnHough.Init(H, W);
    std::vector<cv::Point> rowVotes, columnVotes;
    for (int y = origin.y; y < origin.y + H; ++y) {
        const std::uint8_t* edge = binary.ptr<std::uint8_t>(y);
        for (int x = origin.x; x < origin.x + W; ++x) {
            if (edge[x] == 0)
                continue;
            rowVotes.emplace_back(x - origin.x, y - origin.y);
            columnVotes.emplace_back(y - origin.y, x - origin.x);
        }
    }
    rowHough.VoteAll(rowVotes);
    columnHough.VoteAll(columnVotes);

    // Lines refer to the candidates only for this call: their destructors clear the
    // references when these lists go.
    std::vector<CrossLinePtr> rows, columns;

    // A board may stand upright in the picture (its rows steep): then nx flat lines and ny
    // steep ones make the grid, so both searches go on until the larger count is reached.
    const std::size_t most = std::size_t(std::max(nx, ny));
    const std::size_t fewest = std::size_t(std::max(2, std::min(nx, ny) / 2));
    const std::size_t least = std::size_t(std::min(nx, ny));
    ExtractLines(rowHough, found, origin, radius, false, most, least, fewest, 1, debug, rows);
    ExtractLines(columnHough, found, origin, radius, true, most, least, fewest, 1, debug, columns);
    // Candidates that only a thin line (clutter's) took are free for the board's own lines.
    DropThin(rows, fewest, origin, false, debug);
    DropThin(columns, fewest, origin, true, debug);
    ExtractNearLines(binary, found, origin, {W, H}, radius, false, most, least, fewest, debug, rows);
    ExtractNearLines(binary, found, origin, {W, H}, radius, true, most, least, fewest, debug, columns);

    ShowCrossPointsDebug(kWindow, displayRotation, debug);
    if (imagewindow::WaitKey(1) == 'q' || imagewindow::IsKeyHeld(kKeyEscape))
        return false;

    // A line through a stray candidate or two may run across the board between its lines;
    // it would split the board's lines into two blocks. Dropping one line unmatches its
    // candidates, which may leave another line thin: until none is left.
    for (std::size_t before = 0; before != rows.size() + columns.size();) {
        before = rows.size() + columns.size();
        DropUnmatched(found, radius, debug);
        DropThin(rows, fewest, origin, false, debug);
        DropThin(columns, fewest, origin, true, debug);
    }
    DropUnmatched(found, radius, debug);
    cv::Point2d middle(0, 0);
    int candidates = 0;
    for (const CrossPointPtr& q : found)
        if (q) {
            middle += cv::Point2d(q->x - origin.x, q->y - origin.y);
            ++candidates;
        }
    if (candidates > 0)
        middle *= 1.0 / candidates;
    SortByIntercept(rows, middle.x);
    SortByIntercept(columns, middle.y);
    // Rows are the flat lines, top to bottom, columns the steep ones, left to right. A board
    // standing upright (its rows of nx points steep) is not read turned: the caller asks for
    // it at the counts that fit the way it stands, and a turned reading would pair every
    // point with the wrong one.
    std::vector<GridWindow> windows;
    AddWindows(rows, columns, ny, nx, windows);
    if (windows.empty())
        return false;
    // Most candidates first; of equal ones the top-left block.
    std::stable_sort(windows.begin(), windows.end(),
                     [](const GridWindow& a, const GridWindow& b) { return a.score > b.score; });

    // The grid of one block: its crossings searched again, one point per position.
    const auto searchGrid = [&](const GridWindow& w) {
        const auto meet = [&origin](const CrossLinePtr& row, const CrossLinePtr& column) {
            const double m1 = row->slope, c1 = row->intercept, m2 = column->slope, c2 = column->intercept;
            const double det = 1 - m1 * m2;
            return cv::Point2d(origin.x + (m2 * c1 + c2) / det, origin.y + (m1 * c2 + c1) / det);
        };
        // Entry i * nx + j: row i from the top, column j from the left.
        std::vector<cv::Point2d> grid;
        grid.reserve(std::size_t(nx * ny));
        for (int i = 0; i < ny; ++i)
            for (int j = 0; j < nx; ++j) {
                const CrossLinePtr& row = rows[w.firstRow + std::size_t(i)];
                const CrossLinePtr& column = columns[w.firstColumn + std::size_t(j)];
                const cv::Point2d g = meet(row, column);
                // Lines that meet outside the picture (or not at all) predict no crossing.
                if (!(g.x >= 0 && g.y >= 0 && g.x < source.cols && g.y < source.rows))
                    return false;
                grid.push_back(g);
            }

        double spacing = 0;
        for (int i = 0; i < ny; ++i)
            for (int j = 0; j + 1 < nx; ++j)
                spacing += cv::norm(grid[std::size_t(i * nx + j + 1)] - grid[std::size_t(i * nx + j)]);
        const int meanRadius = cvRound(spacing / (3.0 * ny * (nx - 1)));
        // In strong perspective the squares at the far side are much smaller than the mean: a
        // disc of the mean radius there takes in the edges of the next squares (or the board's
        // margin) and pulls the point off. Each position searches within a third of its own
        // nearest neighbour's distance, never more than the mean radius.
        const auto radiusAt = [&](std::size_t e) {
            const int i = int(e) / nx, j = int(e) % nx;
            double nearest = std::numeric_limits<double>::infinity();
            for (const cv::Point2i& step : {cv::Point2i(1, 0), cv::Point2i(-1, 0), cv::Point2i(0, 1), cv::Point2i(0, -1)}) {
                const int a = i + step.y, b = j + step.x;
                if (a >= 0 && a < ny && b >= 0 && b < nx)
                    nearest = std::min(nearest, cv::norm(grid[std::size_t(a * nx + b)] - grid[e]));
            }
            return std::isfinite(nearest) ? std::max(1, std::min(meanRadius, cvRound(nearest / 3.0))) : meanRadius;
        };

        // Each position's walk is made beside the others against no points; in grid order it
        // stands unless a point taken before lies in the octagon of one of its positions, which
        // would have ended it: the points are those of walking position by position.
        std::vector<int> radii(grid.size());
        for (std::size_t e = 0; e < grid.size(); ++e) {
            radii[e] = radiusAt(e);
            search.PrepareRadius(radii[e]);
        }
        std::vector<CCrossPointSearch::Walk> walks(grid.size());
        cv::parallel_for_(cv::Range(0, int(grid.size())), [&](const cv::Range& range) {
            CCrossPointSearch::Scratch scratch;
            for (int e = range.start; e < range.end; ++e) {
                const cv::Point2d& g = grid[std::size_t(e)];
                search.WalkFrom({}, {cvRound(g.x), cvRound(g.y)}, radii[std::size_t(e)], false, false, scratch,
                                walks[std::size_t(e)]);
            }
        });
        for (std::size_t e = 0; e < grid.size(); ++e) {
            const cv::Point2d& g = grid[e];
            const int searchRadius = radii[e];
            CrossPointPtr point;
            if (walks[e].point && !search.Blocked(walks[e], ordered, 0)) {
                search.Draw(debug, walks[e]);
                point = walks[e].point;
            }
            // A disc too small to reach the crossing from a position that the bent lines put
            // beside it: the mean radius reaches further.
            if (!point && searchRadius < meanRadius)
                point = search.Detect(ordered, {cvRound(g.x), cvRound(g.y)}, meanRadius, false, debug);
            // Left empty for now: the position is searched again once its neighbours are in.
            ordered.push_back(point);
        }
        // Where the lens bends a row or column away from the straight line through it, the
        // lines' crossing may lie beside the cross point, beyond the disc. The grid's own
        // points found around the position predict it better: each pair of found neighbours
        // in line with it (two to one side, or one to each side) gives a prediction, and the
        // search runs once more from their mean, with a disc no larger than the seed scan's:
        // where the lens bends the lines most, near the board's edge, a wide disc takes in the
        // edge and pulls the point off.
        for (std::size_t e = 0; e < grid.size(); ++e) {
            if (ordered[e])
                continue;
            const int i = int(e) / nx, j = int(e) % nx;
            const auto point = [&](int a, int b) -> const CrossPointPtr* {
                if (a < 0 || a >= ny || b < 0 || b >= nx || !ordered[std::size_t(a * nx + b)])
                    return nullptr;
                return &ordered[std::size_t(a * nx + b)];
            };
            cv::Point2d sum(0, 0);
            int predictions = 0;
            for (const cv::Point2i& step :
                 {cv::Point2i(1, 0), cv::Point2i(-1, 0), cv::Point2i(0, 1), cv::Point2i(0, -1)}) {
                const CrossPointPtr* near = point(i + step.y, j + step.x);
                const CrossPointPtr* far = point(i + 2 * step.y, j + 2 * step.x);
                const CrossPointPtr* other = point(i - step.y, j - step.x);
                if (near && far) {
                    sum += 2 * cv::Point2d((*near)->x, (*near)->y) - cv::Point2d((*far)->x, (*far)->y);
                    ++predictions;
                }
                if (near && other && (step.x > 0 || step.y > 0)) {
                    sum += 0.5 * (cv::Point2d((*near)->x, (*near)->y) + cv::Point2d((*other)->x, (*other)->y));
                    ++predictions;
                }
            }
            if (predictions > 0) {
                const cv::Point2d g = sum * (1.0 / predictions);
                ordered[e] = search.Detect(ordered, {cvRound(g.x), cvRound(g.y)}, std::min(radii[e], radius), false,
                                           debug);
            }
            // A grid position where the search finds no crossing leaves the grid incomplete:
            // the caller needs every point in its place, and no other point stands in for it.
            if (!ordered[e]) {
                ordered.clear();
                return false;
            }
        }
        // A block that holds a line off the board (its outer edge, a frame) predicts positions
        // that are no cross points; points that do not make one grid are no result.
        if (!GridHoldsTogether(source, ordered, nx, ny)) {
            ordered.clear();
            return false;
        }
        return true;
    };
    // The block with the most candidates may hold a line off the board (a margin, a frame) in
    // place of one of its own: the next blocks are tried when its grid is incomplete.
    const std::size_t tries = std::min(windows.size(), kWindowTries);
    std::size_t tried = 0;
    while (tried < tries && !searchGrid(windows[tried]))
        ++tried;
    if (tried == tries)
        return false;
    const GridWindow& window = windows[tried];
    KeepWindow(rows, window.firstRow, std::size_t(ny), origin, false, debug);
    KeepWindow(columns, window.firstColumn, std::size_t(nx), origin, true, debug);
    DropUnmatched(found, radius, debug);
    ShowCrossPointsDebug(kWindow, displayRotation, debug);
    return true;
}
