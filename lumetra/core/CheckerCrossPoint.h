#pragma once
// Checker cross-point detection: finds the inner corners of a checker target in a gray
// camera image and returns them in grid order (row by row, left to right).

#include <opencv2/core.hpp>

#include <cstdint>
#include <memory>
#include <vector>

class CCrossLine;

// What the detection looks for: nx cross points per row, ny rows.
class CCheckerCrossPointInfo {
public:
    CCheckerCrossPointInfo() = default;
    CCheckerCrossPointInfo(int nx, int ny, double pitch) : m_nX(nx), m_nY(ny), m_dPitch(pitch) {}
    virtual ~CCheckerCrossPointInfo() = default;

    int m_nX = 0;
    int m_nY = 0;
    double m_dPitch = 0.0;
};

// One gradient sample of the disc around a search position.
struct tagGRADIENT {
    int x = 0;
    int y = 0;
    double gx = 0.0;
    double gy = 0.0;
    double cost = 0.0;
};

class CGradientPoints : public std::vector<tagGRADIENT> {
public:
    virtual ~CGradientPoints() = default;
};

using CPointArray = std::vector<cv::Point>;

class CPointArray2D : public std::vector<std::unique_ptr<CPointArray>> {
public:
    virtual ~CPointArray2D() = default;
};

// A detected cross point; the row and column lines are set only while the points are
// being ordered, and the lines clear them when they go.
struct tagCROSS_POINT {
    double x = 0.0;
    double y = 0.0;
    CCrossLine* pRowLine = nullptr;
    CCrossLine* pColumnLine = nullptr;
};

using CrossPointPtr = std::shared_ptr<tagCROSS_POINT>;
using CrossPointList = std::vector<CrossPointPtr>;

// Search radius for an image width: width / 80, rounded down.
int CrossPointSearchRadius(int imageWidth);
// Radius within which the arm lines must meet the search position.
double CrossPointLineRadius(int searchRadius);

// Finds nx x ny cross points; on success appends them in grid order to points and
// returns true. debug receives a colour copy of the source with the search drawn on it.
bool FindCheckerCrossPoints(const cv::Mat& source, const CCheckerCrossPointInfo& info,
                            std::uint8_t displayRotation, std::vector<cv::Point2d>& points,
                            cv::Mat& debug);

// 0/255 edge map of the checker.
void PreprocessCheckerImage(const cv::Mat& source, cv::Mat& binary);

// Midpoint circle as one closed loop starting at the lowest point (cx, cy + radius).
CPointArray GetCirclePoints(cv::Point centre, int radius);

// Walks from start to the local cost minimum and refines it; null when there is no
// crossing there or a point of found already covers it.
CrossPointPtr DetectCrossPointAt(const cv::Mat& source, const cv::Mat& binary,
                                 const CrossPointList& found, cv::Point start, int radius,
                                 bool armTest, cv::Mat& debug);

// Least-squares position where every sample's gradient is orthogonal to the offset from it.
cv::Point2d RefineCrossPoint(const CGradientPoints& samples, cv::Point start);

// Residual callback of the least-squares solver (data: the CGradientPoints).
int CrossPointResidual(void* data, int m, int n, const double* x, double* fvec, int iflag);

// Shows the image in the named debug window, turned by the display rotation and scaled
// down to at most 1024 pixels wide. Does nothing while debug display is off.
void ShowCrossPointsDebug(const char* windowName, std::uint8_t displayRotation, const cv::Mat& image);

// Geometry on three-component vectors.
bool IsParallel(const cv::Vec3d& a, const cv::Vec3d& b);
double GetAngleDeg(const cv::Vec3d& a, const cv::Vec3d& b);
bool IntersectLines(const cv::Vec3d& a, const cv::Vec3d& b, const cv::Vec3d& c, const cv::Vec3d& d,
                    cv::Vec3d& intersection);
bool IsPointInOctagon(const cv::Point2d& point, const cv::Point (&vertices)[8]);
