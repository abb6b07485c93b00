#pragma once
// Pixel routines of the calibration: bilinear sampling, undistortion, projective
// resampling, gradients, histogram, Otsu threshold, erosion and drawing into a painter.
//
// Coordinates: sampling positions are index coordinates (pixel (x, y) sits exactly at
// (x, y)); the resampling routines place pixel centres at (x + 0.5, y + 0.5), so a
// projective matrix H maps target pixel-centre coordinates to source pixel-centre
// coordinates. Pixels of the target whose source point cannot be sampled keep their value.
#include "lumetra/core/CalibParam.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

class QPainter;

// Bilinear sampling; false (value untouched) where the point cannot be sampled: outside
// 0..cols-1 x 0..rows-1, or on the last row or column unless exactly on a pixel.
bool SampleBilinear(const cv::Mat& image, double& value, double x, double y);     // 8-bit gray
bool SampleBilinearBGR(const cv::Mat& image, double value[3], double x, double y); // 8-bit BGR
bool SampleBilinearF64(const cv::Mat& image, double& value, double x, double y);  // doubles

// Projective resampling: target pixel (x, y) takes the source at H (x+0.5, y+0.5, 1),
// dehomogenised, minus (0.5, 0.5). 8-bit targets are rounded (ties to even) and clamped.
// An empty target, or one of the wrong type, is allocated with the source's size and zeroed.
void WarpImageProjective(const cv::Mat& src, cv::Mat& dst, const cv::Matx33d& H);     // gray
void WarpImageProjectiveBGR(const cv::Mat& src, cv::Mat& dst, const cv::Matx33d& H);  // BGR
void WarpImageProjectiveF64(const cv::Mat& src, cv::Mat& dst, const cv::Matx33d& H);  // doubles

// Projective step without the half-pixel shift, then the undistortion of that point.
void UndistortAndWarp(const cv::Mat& src, cv::Mat& dst, const cv::Matx33d& H,
                      const CIntrinsicParam& intrinsic);

// |gx| + |gy| of the 3x3 Sobel kernels, saturated to 8 bits; border pixels 0. A source
// that is not one-channel 8-bit releases the target.
void CalcGradientImage(const cv::Mat& src, cv::Mat& dst);

struct GradientXY {
    int gx = 0;
    int gy = 0;
};
// Sobel gradient at an interior pixel of a one-channel image; throws cv::Exception (-215)
// for a multi-channel image or a point on or outside the border.
GradientXY GetGradient(const cv::Mat& imSrc, int x, int y);

// 256 counts of an 8-bit one-channel image; empty for any other image.
std::vector<int> CalcHistogram(const cv::Mat& image);
// Otsu's threshold (0..255): the lowest k of the largest between-class variance; 0 when
// no k separates anything.
int CalcOtsuThreshold(const cv::Mat& image);
// The same from counts (256 entries).
int CalcOtsuThreshold(const std::vector<int>& histogram);
// 255 where src > Otsu threshold, else 0; any source but non-empty 8-bit gray releases dst.
void BinarizeOtsu(const cv::Mat& src, cv::Mat& dst);
// One 3x3 erosion with a black frame around the image, so foreground touching the edge
// erodes from outside as well.
void ErodeWithBorder(const cv::Mat& src, cv::Mat& dst);

// Draws an 8-bit gray or BGR image stretched into the rectangle (no smoothing). Gray
// images use the gray ramp, unless colorOff != 0 or colorOn != 0xFFFFFF: then 0 is
// colorOff, 255 colorOn and every other level black. Colours have red in the low byte.
// Images of 2 or 4 channels are not drawn.
void PaintMat(QPainter& painter, int x, int y, int width, int height, const cv::Mat& image,
              uint32_t colorOff = 0, uint32_t colorOn = 0xFFFFFF);
