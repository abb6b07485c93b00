#pragma once
// The local cross-point search shared by the seed scan and the second search of the
// ordering. It keeps the image, its edge map and its Sobel gradients together so each
// search step reads precomputed gradients instead of recomputing them per pixel.

#include "lumetra/core/CheckerCrossPoint.h"

#include <cstdint>
#include <map>

// The debug window of the search and the key that aborts it.
inline constexpr const char* kWindow = "CrossPoints";
inline constexpr int kKeyEscape = 27;

// cost[s] = sum over t < n of |c[t] - gx[t] X[s] - gy[t] Y[s]|, exactly. g[t] packs
// (gx, gy) and q[s] packs (X, Y) as 16-bit pairs, low half first; c and g are padded with
// zeros to a multiple of 8 entries. SumAbsResiduals picks the fastest form the processor has.
namespace crosspointcost {
void SumAbsResiduals(const std::int32_t* c, const std::int32_t* g, const std::int32_t* q, int n, int padded,
                     std::int64_t* cost);
void SumAbsResidualsAvx2(const std::int32_t* c, const std::int32_t* g, const std::int32_t* q, int n, int padded,
                         std::int64_t* cost);
void SumAbsResidualsScalar(const std::int32_t* c, const std::int32_t* g, const std::int32_t* q, int n,
                           std::int64_t* cost);
void SumAbsResidualsScalarOne(const std::int32_t* c, const std::int32_t* g, std::int32_t q, int n,
                              std::int64_t& cost);
} // namespace crosspointcost

class CCrossPointSearch {
private:
    struct ArmScratch {
        CPointArray kept;
        std::vector<CPointArray> runs;
    };

public:
    CCrossPointSearch(const cv::Mat& source, const cv::Mat& binary);

    // The walk of DetectCrossPointAt: null when there is no crossing at start. startPasses:
    // the caller has already seen start pass the arm test.
    CrossPointPtr Detect(const CrossPointList& found, cv::Point start, int radius, bool armTest,
                         cv::Mat& debug, bool startPasses = false);

    // Working memory of one walk; one per thread when walks run side by side.
    struct Scratch {
        ArmScratch arm;
        CGradientPoints samples;
        std::vector<std::int32_t> c, g, q;
        std::vector<std::int64_t> cost;
    };
    // A walk's course and outcome. The candidates found so far count only where one lies in
    // the octagon of a position the walk searched from, so a walk made beside others stands
    // as long as none of the points they add falls in one of those octagons.
    struct Walk {
        int radius = 0;
        std::vector<cv::Point> positions;
        CrossPointPtr point;
        // What the walk draws on the debug picture once it is taken.
        CGradientPoints samples;
        double lowest = 0.0;
        double highest = 0.0;
        cv::Point settled;
    };
    // Circles of the radius ready, so walks of it may run on several threads at once.
    void PrepareRadius(int radius);
    // Detect without drawing; the radius must have been prepared.
    void WalkFrom(const CrossPointList& found, cv::Point start, int radius, bool armTest, bool startPasses,
                  Scratch& scratch, Walk& walk) const;
    // True when found[from..] holds a point in the octagon of one of the walk's positions:
    // the walk, made before those points were there, would have ended at it empty-handed.
    bool Blocked(const Walk& walk, const CrossPointList& found, std::size_t from) const;
    // True when a point of found lies in the octagon of p: a walk from p ends at once.
    bool Covered(const CrossPointList& found, cv::Point p, int radius) const;
    void Draw(cv::Mat& debug, const Walk& walk) const;

    // True when the circle of the radius around p crosses four edge arms whose lines meet
    // near p at a sensible angle.
    bool PassesArmTest(cv::Point p, int radius);
    // 255 at every seed of the scan (an edge pixel next to a set one) that passes the arm test.
    cv::Mat ArmTestMap(int radius);

    cv::Point2i Gradient(int x, int y) const
    {
        return {m_gx.at<std::int16_t>(y, x), m_gy.at<std::int16_t>(y, x)};
    }

private:
    bool PassesArmTest(cv::Point p, const CPointArray& circle, int radius, ArmScratch& scratch) const;
    const CPointArray& CircleOffsets(int radius);
    const CPointArray& Circle(int radius) const { return m_circles.at(radius); }
    bool InOctagon(const CrossPointList& found, std::size_t from, cv::Point p, const CPointArray& circle) const;
    bool Inside(int x, int y) const { return x >= 1 && y >= 1 && x <= m_width - 2 && y <= m_height - 2; }
    void BuildArmMap();
    bool LooksLikeCrossing(cv::Point p, int radius) const;
    bool SquaresAlternate(cv::Point p, int radius, const cv::Point (&peaks)[4]) const;
    void CollectDisc(cv::Point p, int radius, CGradientPoints& samples) const;
    std::size_t MinimumCost(CGradientPoints& samples, cv::Point p, Scratch& scratch, double& lowest,
                            double& highest) const;
    void DrawSearch(cv::Mat& debug, const CGradientPoints& samples, double lowest, double highest,
                    cv::Point q, const cv::Point2d& refined) const;

    cv::Mat m_source;
    cv::Mat m_binary;
    cv::Mat m_gx;
    cv::Mat m_gy;
    cv::Mat m_arm;
    int m_width;
    int m_height;
    std::map<int, CPointArray> m_circles;
    // Scratch kept between calls on the calling thread.
    Scratch m_scratch;
};
