#include "CrossPointOrder.h"

#include "CheckerCrossPointSearch.h"
#include "ImageWindow.h"

#include <opencv2/imgproc.hpp>

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr int kAngleBins = 180;
// Lines are kept until this many votes below the last extracted one.
constexpr int kVoteMargin = 100;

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
    bool claimed = false;
    for (const CrossPointPtr& q : found) {
        if (!q)
            continue;
        const double X = column ? q->y - origin.y : q->x - origin.x;
        const double Y = column ? q->x - origin.x : q->y - origin.y;
        const double b = 2 * (m * (c - Y) - X);
        // The line meets the circle of the radius around q.
        if (b * b - 4 * (m * m + 1) * ((c - Y) * (c - Y) + X * X - r2) >= 0) {
            line->m_members.push_back(q);
            claimed = claimed || (column ? q->pColumnLine : q->pRowLine) != nullptr;
        }
    }
    hough.RemoveLineVotes(a, rho);
    if (line->m_members.empty() || claimed)
        return nullptr;
    for (const CrossPointPtr& q : line->m_members)
        (column ? q->pColumnLine : q->pRowLine) = line.get();
    return line;
}

// Extracts lines until every candidate has one, the votes fall well below the last line
// kept (once enough lines are in), or no votes are left.
void ExtractLines(CHoughSpace& hough, const CrossPointList& found, cv::Point origin, int radius,
                  bool column, std::size_t wanted, cv::Mat& debug, std::vector<CrossLinePtr>& lines)
{
    int last = hough.m_nBestVotes;
    while (hough.m_nBestVotes > 0) {
        CrossLinePtr line = ExtractLine(hough, found, origin, radius, column);
        if (line) {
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
        if (lines.size() >= wanted && last - hough.m_nBestVotes > kVoteMargin)
            break;
    }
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

// Keeps the wanted number of lines with the most members.
void KeepStrongest(std::vector<CrossLinePtr>& lines, std::size_t wanted, cv::Point origin, bool column,
                   cv::Mat& debug)
{
    if (lines.size() <= wanted)
        return;
    std::stable_sort(lines.begin(), lines.end(), [](const CrossLinePtr& a, const CrossLinePtr& b) {
        return a->m_members.size() > b->m_members.size();
    });
    for (std::size_t i = wanted; i < lines.size(); ++i) {
        if (column)
            DrawColumnLine(debug, *lines[i], origin, kGray);
        else
            DrawRowLine(debug, *lines[i], origin, kGray);
    }
    lines.resize(wanted);
}

void SortByIntercept(std::vector<CrossLinePtr>& lines)
{
    std::stable_sort(lines.begin(), lines.end(),
                     [](const CrossLinePtr& a, const CrossLinePtr& b) { return a->intercept < b->intercept; });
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

void CHoughSpace::RescanRow(int row)
{
    const int* cells = m_accumulator.ptr<int>(row);
    int best = 0, arg = -1;
    for (int a = 1; a < m_nAngleBins; ++a)
        if (cells[a] > best) {
            best = cells[a];
            arg = a;
        }
    m_rowMax[std::size_t(row)] = best;
    m_rowArg[std::size_t(row)] = arg;
    m_rowDirty[std::size_t(row)] = 0;
}

void CHoughSpace::RescanBest()
{
    m_nBestVotes = 0;
    for (int row = 0; row < m_accumulator.rows; ++row) {
        if (m_rowDirty[std::size_t(row)])
            RescanRow(row);
        if (m_rowMax[std::size_t(row)] > m_nBestVotes) {
            m_nBestVotes = m_rowMax[std::size_t(row)];
            m_nBestAngle = m_rowArg[std::size_t(row)];
            m_nBestDistance = row - m_nD;
        }
    }
}

bool CHoughSpace::RemoveLineVotes(int angle, int distance)
{
    if (!m_bRowsValid) {
        m_rowMax.assign(std::size_t(m_accumulator.rows), 0);
        m_rowArg.assign(std::size_t(m_accumulator.rows), -1);
        m_rowDirty.assign(std::size_t(m_accumulator.rows), 1);
        m_bRowsValid = true;
    }
    const AngleTables& t = Tables();
    const double k = t.cos[std::size_t(angle)] / t.sin[std::size_t(angle)];
    const double b = double(distance) / m_nResolution / t.sin[std::size_t(angle)];
    bool removed = false;
    int rho[kAngleBins];
    auto take = [&](double x, double y) {
        LineDistances(x, y, m_nResolution, rho);
        for (int j = 1; j < m_nAngleBins; ++j) {
            const int row = rho[j] + m_nD;
            if (row < 0 || row >= m_accumulator.rows)
                continue;
            int& cell = m_accumulator.ptr<int>(row)[j];
            if (cell > 0) {
                --cell;
                removed = true;
                if (m_rowArg[std::size_t(row)] == j)
                    m_rowDirty[std::size_t(row)] = 1;
            }
        }
    };
    if (std::abs(k) < 1) {
        for (int x = 0; x < m_nWidth; ++x) {
            const double y = -k * x + b;
            if (y >= 0 && y < m_nHeight)
                take(x, y);
        }
    } else {
        for (int y = 0; y < m_nHeight; ++y) {
            const double x = (y - b) / (-k);
            if (x >= 0 && x < m_nWidth)
                take(x, y);
        }
    }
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
    ordered.clear();
    const int nx = info.m_nX, ny = info.m_nY;
    const int W = end.x - origin.x, H = end.y - origin.y;
    // A grid needs two columns to have a spacing, and an area to vote in.
    if (nx < 2 || ny < 1 || radius < 1 || W < 1 || H < 1)
        return false;

    CHoughSpace rowHough, columnHough;
    rowHough.Init(W, H);
    columnHough.Init(H, W);
    for (int y = origin.y; y < origin.y + H; ++y) {
        const std::uint8_t* edge = binary.ptr<std::uint8_t>(y);
        for (int x = origin.x; x < origin.x + W; ++x) {
            if (edge[x] == 0)
                continue;
            rowHough.Vote(x - origin.x, y - origin.y);
            columnHough.Vote(y - origin.y, x - origin.x);
        }
    }

    // Lines refer to the candidates only for this call: their destructors clear the
    // references when these lists go.
    std::vector<CrossLinePtr> rows, columns;

    ExtractLines(rowHough, found, origin, radius, false, std::size_t(ny), debug, rows);
    ExtractLines(columnHough, found, origin, radius, true, std::size_t(nx), debug, columns);

    ShowCrossPointsDebug(kWindow, displayRotation, debug);
    if (imagewindow::WaitKey(1) == 'q' || imagewindow::IsKeyHeld(kKeyEscape))
        return false;
    if (rows.size() < std::size_t(ny) || columns.size() < std::size_t(nx))
        return false;

    DropUnmatched(found, radius, debug);
    KeepStrongest(rows, std::size_t(ny), origin, false, debug);
    KeepStrongest(columns, std::size_t(nx), origin, true, debug);
    DropUnmatched(found, radius, debug);
    ShowCrossPointsDebug(kWindow, displayRotation, debug);

    SortByIntercept(rows);
    SortByIntercept(columns);
    std::vector<cv::Point2d> grid;
    grid.reserve(std::size_t(nx * ny));
    for (const CrossLinePtr& row : rows)
        for (const CrossLinePtr& column : columns) {
            const double m1 = row->slope, c1 = row->intercept, m2 = column->slope, c2 = column->intercept;
            const double det = 1 - m1 * m2;
            const cv::Point2d g(origin.x + (m2 * c1 + c2) / det, origin.y + (m1 * c2 + c1) / det);
            // Lines that meet outside the picture (or not at all) predict no crossing.
            if (!(g.x >= 0 && g.y >= 0 && g.x < source.cols && g.y < source.rows))
                return false;
            grid.push_back(g);
        }

    double spacing = 0;
    for (int i = 0; i < ny; ++i)
        for (int j = 0; j + 1 < nx; ++j)
            spacing += cv::norm(grid[std::size_t(i * nx + j + 1)] - grid[std::size_t(i * nx + j)]);
    const int searchRadius = cvRound(spacing / (3.0 * ny * (nx - 1)));

    CCrossPointSearch search(source, binary);
    for (const cv::Point2d& g : grid) {
        CrossPointPtr point = search.Detect(ordered, {cvRound(g.x), cvRound(g.y)}, searchRadius, false, debug);
        // A grid position without a crossing leaves the grid incomplete: the caller needs
        // every point in its place.
        if (!point) {
            ordered.clear();
            return false;
        }
        ordered.push_back(point);
    }
    return true;
}
