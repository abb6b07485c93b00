#pragma once
// Ordering of cross-point candidates into the checker grid: row and column lines from
// two straight-line Hough transforms of the edge map, then a second search at every
// intersection.

#include "lumetra/core/CheckerCrossPoint.h"

#include <memory>
#include <vector>

class CCrossPointSearch;

// Straight-line votes over a width x height area: one row per signed distance
// (-D .. D), one column per whole degree.
class CHoughSpace {
public:
    virtual ~CHoughSpace() = default;

    void Init(int width, int height);
    void Vote(int x, int y);
    // Vote for every pixel in order: the same counts and best cell as Vote one by one.
    void VoteAll(const std::vector<cv::Point>& pixels);
    // Takes back the votes that the pixels of the line (angle, distance) cast.
    bool RemoveLineVotes(int angle, int distance);
    int Votes(int angle, int distance) const { return m_accumulator.at<int>(distance + m_nD, angle); }

    int m_nWidth = 0;
    int m_nHeight = 0;
    cv::Mat m_accumulator;
    int m_nAngleBins = 180;
    int m_nD = 0;
    int m_nBestAngle = -1;
    int m_nBestDistance = -1;
    int m_nBestVotes = 0;
    int m_nResolution = 1;

private:
    void RescanRow(int row);
    void RescanBest();

    // Maximum (first of equals) of every distance row, so finding the new best after a
    // removal rescans only the rows whose maximum was taken down and that could hold the
    // best; a dirty row's maximum is a bound its counts stay under.
    std::vector<int> m_rowMax;
    std::vector<int> m_rowArg;
    std::vector<unsigned char> m_rowDirty;
    bool m_bRowsValid = false;
};

// y' = slope * x' + intercept, in the coordinates of the Hough space that found it.
struct tagCROSS_LINE {
    double slope = 0.0;
    double intercept = 0.0;
};

class CCrossLine : public tagCROSS_LINE {
public:
    CCrossLine() = default;
    CCrossLine(const CCrossLine&) = delete;
    CCrossLine& operator=(const CCrossLine&) = delete;
    // Members that still refer to this line lose the reference.
    virtual ~CCrossLine();

    std::vector<CrossPointPtr> m_members;
    int m_nVotes = 0;
};

using CrossLinePtr = std::shared_ptr<CCrossLine>;

CrossLinePtr ExtractRowLine(CHoughSpace& hough, const CrossPointList& found,
                                           cv::Point origin, int radius);
CrossLinePtr ExtractColumnLine(CHoughSpace& hough, const CrossPointList& found,
                                              cv::Point origin, int radius);

void DrawRowLine(cv::Mat& debug, const CCrossLine& line, cv::Point origin, const cv::Scalar& colour);
void DrawColumnLine(cv::Mat& debug, const CCrossLine& line, cv::Point origin, const cv::Scalar& colour);

// On true, ordered holds ny x nx points, entry i * nx + j in row i and column j.
bool OrderCrossPoints(const cv::Mat& source, const cv::Mat& binary, const CrossPointList& found,
                      std::uint8_t displayRotation, cv::Point origin, cv::Point end, int radius,
                      const CCheckerCrossPointInfo& info, cv::Mat& debug, CrossPointList& ordered);
// The same with the search the seed scan made of source and binary, so its gradients are
// not worked out again.
bool OrderCrossPoints(CCrossPointSearch& search, const cv::Mat& source, const cv::Mat& binary,
                      const CrossPointList& found, std::uint8_t displayRotation, cv::Point origin, cv::Point end,
                      int radius, const CCheckerCrossPointInfo& info, cv::Mat& debug, CrossPointList& ordered);
