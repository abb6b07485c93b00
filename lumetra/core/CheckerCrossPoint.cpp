/*
 * Finds the cross points of a checkerboard in a single-channel picture and returns them in order.
 * The picture's gradient is binarised, every pixel where the arm test passes becomes a seed, and
 * seeds are walked in parallel batches whose results are then accepted or redone in scan order, so
 * the outcome matches walking seed by seed. The found points are then put in order with
 * OrderCrossPoints. The rest are helpers: a circle of pixels as one loop, sub-pixel refinement by
 * least squares, small geometry tests and a debug view.
 */
#include "lumetra/core/CheckerCrossPoint.h"

#include "lumetra/core/CheckerCrossPointSearch.h"
#include "lumetra/core/CrossPointOrder.h"
#include "lumetra/core/ImageWindow.h"
#include "lumetra/core/ImgUtils.h"
#include "lumetra/core/MyPane.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <cminpack.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>

namespace {

constexpr double kEps = std::numeric_limits<double>::epsilon();

void PrintPoint(double x, double y) { std::cout << "[" << x << ", " << y << "]" << std::endl; }

void Log(const char* text) { CMyPane::Instance().Log(text); }

// The debug pane and the window "CrossPoints" last exactly as long as one search.
class CCrossPointsSession {
public:
    CCrossPointsSession() = default;
    // Runs on every return, including an Escape part-way through, so the window never outlives the
    // search.
    ~CCrossPointsSession() { imagewindow::Destroy(kWindow); }
    CCrossPointsSession(const CCrossPointsSession&) = delete;
    CCrossPointsSession& operator=(const CCrossPointsSession&) = delete;

private:
    CPaneCtrl m_pane;
};

} // namespace

// Integer division: a picture 640 wide gives 8, 1280 gives 16, and one under 80 wide gives 0,
// which yields no seeds at all.
int CrossPointSearchRadius(int imageWidth) { return (imageWidth * 8) / 640; }

// Never below 7: a search radius of 8 gives 7, one of 40 gives 10.
double CrossPointLineRadius(int searchRadius) { return std::max(7.0, searchRadius * 0.25); }

// The picture's gradient is thresholded by Otsu, dilated with the default 3x3 element, then passed
// to ErodeWithBorder.
void PreprocessCheckerImage(const cv::Mat& source, cv::Mat& binary)
{
    cv::Mat gradient, otsu, dilated;
    CalcGradientImage(source, gradient);
    BinarizeOtsu(gradient, otsu);
    cv::dilate(otsu, dilated, cv::Mat());
    ErodeWithBorder(dilated, binary);
}

// Midpoint circle: one octant is traced from (0, radius) while i < j and mirrored into eight
// arrays, then joined into one closed loop. For radius 1 the loop is (0,1), (1,0), (0,-1), (-1,0)
// around c, since each dropped end repeats the next octant's start.
CPointArray GetCirclePoints(cv::Point c, int radius)
{
    CPointArray a, b, cc, d, e, f, g, h;
    int i = 0, j = radius, err = 3 - 2 * radius;
    while (i < j) {
        a.emplace_back(c.x + i, c.y + j);
        b.emplace_back(c.x + i, c.y - j);
        cc.emplace_back(c.x - i, c.y + j);
        d.emplace_back(c.x - i, c.y - j);
        e.emplace_back(c.x + j, c.y + i);
        f.emplace_back(c.x + j, c.y - i);
        g.emplace_back(c.x - j, c.y + i);
        h.emplace_back(c.x - j, c.y - i);
        if (err < 0) {
            err += 4 * i + 6;
        } else {
            err += 4 * (i - j) + 10;
            --j;
        }
        ++i;
    }
    // The diagonal point is added only to the four arrays that end there; adding it to e to h too
    // would repeat it.
    if (i == j) {
        a.emplace_back(c.x + i, c.y + j);
        b.emplace_back(c.x + i, c.y - j);
        cc.emplace_back(c.x - i, c.y + j);
        d.emplace_back(c.x - i, c.y - j);
    }
    // These octants were traced against the loop's direction, so they are turned round before
    // joining.
    for (CPointArray* reversed : {&b, &cc, &e, &h})
        std::reverse(reversed->begin(), reversed->end());

    // Each octant's end point starts the next octant, so it is taken once.
    CPointArray loop;
    auto append = [&loop](const CPointArray& part, bool dropLast) {
        const std::size_t count = dropLast && !part.empty() ? part.size() - 1 : part.size();
        loop.insert(loop.end(), part.begin(), part.begin() + std::ptrdiff_t(count));
    };
    append(a, false);
    append(e, true);
    append(f, false);
    append(b, true);
    append(d, false);
    append(h, true);
    append(g, false);
    append(cc, true);
    return loop;
}

// Builds a new search for each call, so preprocessing is shared only when the caller keeps the
// binary picture.
CrossPointPtr DetectCrossPointAt(const cv::Mat& source, const cv::Mat& binary,
                                 const CrossPointList& found, cv::Point start, int radius,
                                 bool armTest, cv::Mat& debug)
{
    CCrossPointSearch search(source, binary);
    return search.Detect(found, start, radius, armTest, debug);
}

// Residual for lmdif1: for each gradient sample, the gradient dotted with the sample's offset from
// the candidate x. Each is zero when the sample's edge passes through x, so the fit seeks the
// point all edges meet. Returning 0 lets the fit go on.
int CrossPointResidual(void* data, int m, int, const double* x, double* fvec, int)
{
    const CGradientPoints& samples = *static_cast<const CGradientPoints*>(data);
    for (int i = 0; i < m; ++i) {
        const tagGRADIENT& s = samples[std::size_t(i)];
        fvec[i] = std::abs(s.gy * (s.y - x[1]) + s.gx * (s.x - x[0]));
    }
    return 0;
}

cv::Point2d RefineCrossPoint(const CGradientPoints& samples, cv::Point start)
{
    double x[2] = {double(start.x), double(start.y)};
    const int m = int(samples.size());
    // lmdif1 needs at least as many residuals as unknowns (two), so with fewer the start is
    // returned as it is.
    if (m < 2)
        return {x[0], x[1]};
    std::vector<double> fvec(static_cast<std::size_t>(m));
    // lmdif1 needs m*n + 5*n + m words of work space; with n = 2 that is 3m + 10.
    std::vector<double> wa(std::size_t(3 * m + 10));
    int iwa[2];
    lmdif1(CrossPointResidual, const_cast<CGradientPoints*>(&samples), m, 2, x, fvec.data(),
           std::sqrt(kEps), iwa, wa.data(), int(wa.size()));
    return {x[0], x[1]};
}

// Transposing then flipping about the vertical axis (rotation 1) turns the picture clockwise; any
// other non-zero value flips about the horizontal axis, turning it anticlockwise.
void ShowCrossPointsDebug(const char* windowName, std::uint8_t displayRotation, const cv::Mat& image)
{
    if (!imagewindow::IsEnabled() || image.empty())
        return;
    cv::Mat shown = image;
    if (displayRotation != 0) {
        cv::Mat transposed;
        cv::transpose(image, transposed);
        cv::flip(transposed, shown, displayRotation == 1 ? 1 : 0);
    }
    // Wide pictures are shrunk to 1024 columns: one 2048 wide is shown at half size.
    if (shown.cols >= 1024) {
        const double scale = 1024.0 / shown.cols;
        cv::Mat scaled;
        cv::resize(shown, scaled, cv::Size(), scale, scale, cv::INTER_LINEAR);
        shown = scaled;
    }
    imagewindow::Show(windowName, shown);
}

bool IsParallel(const cv::Vec3d& a, const cv::Vec3d& b)
{
    const double la = cv::norm(a), lb = cv::norm(b);
    // A direction of no length has no line: it meets nothing.
    if (la < kEps || lb < kEps)
        return true;
    // The unit directions are compared, so the tolerance does not depend on the vectors' lengths.
    const cv::Vec3d c = (a / la).cross(b / lb);
    return std::abs(c[0]) < kEps && std::abs(c[1]) < kEps && std::abs(c[2]) < kEps;
}

double GetAngleDeg(const cv::Vec3d& a, const cv::Vec3d& b)
{
    const double lengths = cv::norm(a) * cv::norm(b);
    // A vector of no length counts as pointing the same way, giving 0 degrees.
    const double c = lengths < kEps ? 1.0 : a.dot(b) / lengths;
    // Cosines within kEps of 1, 0 or -1 snap to exact angles, and acos is never given a value past
    // plus or minus 1.
    if (c >= 1.0 - kEps)
        return 0.0;
    if (std::abs(c) < kEps)
        return 90.0;
    if (c <= -1.0 + kEps)
        return 180.0;
    return std::acos(c) * 180.0 / CV_PI;
}

// Lines through a and b and through c and d, in 3D; false for parallel lines and for lines that
// miss each other.
bool IntersectLines(const cv::Vec3d& a, const cv::Vec3d& b, const cv::Vec3d& c, const cv::Vec3d& d,
                    cv::Vec3d& intersection)
{
    const cv::Vec3d u = b - a, v = d - c;
    if (IsParallel(u, v))
        return false;
    const cv::Vec3d n = u.cross(v);
    const double nn = n.dot(n);
    const cv::Vec3d w = c - a;
    // Distance between the two lines along their common normal.
    if (std::abs(w.dot(n)) / std::sqrt(nn) >= kEps)
        return false;
    // Solves a + t*u = c + s*v for t by crossing with v and projecting on n.
    const double t = w.cross(v).dot(n) / nn;
    intersection = a + t * u;
    return true;
}

// Even-odd ray casting; a point lying on an edge counts as inside.
bool IsPointInOctagon(const cv::Point2d& point, const cv::Point (&vertices)[8])
{
    bool inside = false;
    for (int i = 0, j = 7; i < 8; j = i++) {
        const cv::Point2d a(vertices[j]), b(vertices[i]);
        const double cross = (b.x - a.x) * (point.y - a.y) - (b.y - a.y) * (point.x - a.x);
        if (cross == 0.0 && point.x >= std::min(a.x, b.x) && point.x <= std::max(a.x, b.x) &&
            point.y >= std::min(a.y, b.y) && point.y <= std::max(a.y, b.y))
            return true;
        // The division runs only when a.y and b.y are on opposite sides of point.y, so they are
        // never equal there.
        if ((a.y > point.y) != (b.y > point.y) &&
            point.x < a.x + (point.y - a.y) * (b.x - a.x) / (b.y - a.y))
            inside = !inside;
    }
    return inside;
}

bool FindCheckerCrossPoints(const cv::Mat& source, const CCheckerCrossPointInfo& info,
                            std::uint8_t displayRotation, std::vector<cv::Point2d>& points,
                            cv::Mat& debug)
{
    CCrossPointsSession session;
    Log("Searching for cross points...");

    cv::Mat binary;
    PreprocessCheckerImage(source, binary);
    // A fresh picture: the caller's old one may share its pixels with something else.
    cv::Mat colour;
    // The source must have one channel; the debug picture is its BGR copy, drawn on as points are
    // found.
    cv::cvtColor(source, colour, cv::COLOR_GRAY2BGR);
    debug = colour;

    const int radius = CrossPointSearchRadius(source.cols);
    CCrossPointSearch search(source, binary);
    CrossPointList found;
    // Seeds that fail the arm test at once give nothing; they are sorted out beforehand.
    std::vector<cv::Point> seeds;
    if (radius >= 1) {
        const cv::Mat passes = search.ArmTestMap(radius);
        // The one-pixel border is skipped.
        for (int y = 1; y <= source.rows - 2; ++y) {
            const std::uint8_t* row = passes.ptr<std::uint8_t>(y);
            for (int x = 1; x <= source.cols - 2; ++x)
                if (row[x] != 0)
                    seeds.emplace_back(x, y);
        }
    }
    // The seeds are taken in scan order, each walk seeing the points found before it. Walks
    // from seeds apart from each other are made side by side beforehand, each against the
    // points found so far; in scan order a walk stands unless a point found since lies in
    // the octagon of one of its positions, which would have ended it. The points found are
    // those of walking seed by seed.
    search.PrepareRadius(radius);
    // Four walks per thread keeps the threads busy without walking far ahead of the points found.
    const std::size_t batch = std::size_t(4 * std::max(1, cv::getNumThreads()));
    std::vector<std::size_t> members;
    std::vector<CCrossPointSearch::Walk> walks;
    for (std::size_t next = 0; next < seeds.size();) {
        members.clear();
        // A batch fills until it has that many members; seeds past its last member wait for the
        // next batch.
        for (std::size_t k = next; k < seeds.size() && members.size() < batch; ++k) {
            const cv::Point seed = seeds[k];
            // Seeds near one another mostly walk to the same crossing: only the first goes ahead.
            const bool near = std::any_of(members.begin(), members.end(), [&](std::size_t m) {
                return std::max(std::abs(seeds[m].x - seed.x), std::abs(seeds[m].y - seed.y)) < 2 * radius;
            });
            if (!near && !search.Covered(found, seed, radius))
                members.push_back(k);
        }
        // The count before this batch, so Blocked checks a walk only against points accepted after
        // the walks began.
        const std::size_t known = found.size();
        walks.assign(members.size(), {});
        cv::parallel_for_(cv::Range(0, int(members.size())), [&](const cv::Range& range) {
            CCrossPointSearch::Scratch scratch;
            for (int m = range.start; m < range.end; ++m)
                search.WalkFrom(found, seeds[members[std::size_t(m)]], radius, true, true, scratch,
                                walks[std::size_t(m)]);
        });
        // Seeds in the batch's range that were not made members are walked again in order by
        // Detect against the current points; with no member at all, every remaining seed goes this
        // way.
        const std::size_t end = members.empty() ? seeds.size() : members.back() + 1;
        std::size_t member = 0;
        for (std::size_t k = next; k < end; ++k) {
            CrossPointPtr point;
            if (member < members.size() && members[member] == k) {
                const CCrossPointSearch::Walk& walk = walks[member++];
                if (walk.point && !search.Blocked(walk, found, known)) {
                    search.Draw(debug, walk);
                    point = walk.point;
                }
            } else {
                point = search.Detect(found, seeds[k], radius, true, debug, true);
            }
            if (!point)
                continue;
            found.push_back(point);
            PrintPoint(point->x, point->y);
            ShowCrossPointsDebug(kWindow, displayRotation, debug);
            // Escape ends the search with false, even with points found.
            if (imagewindow::WaitKey(1) == kKeyEscape || imagewindow::IsKeyHeld(kKeyEscape))
                return false;
        }
        next = end;
    }
    if (found.empty()) {
        Log("No cross point was found.");
        return false;
    }

    Log("Ordering cross points...");
    CrossPointList ordered;
    // Ordering is confined to the picture less its one-pixel edge.
    if (!OrderCrossPoints(search, source, binary, found, displayRotation, {1, 1},
                          {source.cols - 1, source.rows - 1}, radius, info, debug, ordered)) {
        Log("Failed to order cross points.");
        return false;
    }
    ShowCrossPointsDebug(kWindow, displayRotation, debug);
    // Holds the final debug view for a second.
    imagewindow::WaitKey(1000);
    Log("done.");
    // Points are appended after whatever the caller's vector already holds.
    for (const CrossPointPtr& point : ordered) {
        points.emplace_back(point->x, point->y);
        PrintPoint(point->x, point->y);
    }
    return true;
}
