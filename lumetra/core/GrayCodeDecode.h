#pragma once
// Decoding of Gray-code pictures: stripe boundaries at sub-pixel positions, codes, phases
// and space codes.
#include "lumetra/core/BoundaryGrid.h"
#include "lumetra/core/GrayCodePattern.h"

#include <opencv2/core.hpp>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Offset of the vertex of the parabola through three equally spaced samples, from the middle.
double ParabolaVertexOffset(double a, double b, double c);
// b is a minimum of a, b, c (ties towards the middle count once).
bool IsMinimumOfThree(double a, double b, double c);
// (P[k] - N[k])^2 along a line whose samples lie stride apart.
double SquaredDifference(const double* p, const double* n, int k, std::ptrdiff_t stride = 1);
// The squared difference half-way between samples k - 1 and k.
double SquaredMidpointDifference(const double* p, const double* n, int k, std::ptrdiff_t stride = 1);
// Vertex offset of the midpoint differences at idx, idx + 1, idx + 2 when they have a
// minimum there, else 0.
double FindSubPixelMinimum(const double* p, const double* n, int idx, std::ptrdiff_t stride = 1);
// Vertex of the squared differences at j, j + 1, j + 2 (relative to j + 1), refined with the
// midpoint differences where the line (of length samples) allows; false without a minimum.
bool FindSubPixelMinimumV(const double* p, const double* n, int j, int length, std::ptrdiff_t stride,
                          double& offset);

// 0: unchanged; 1, 2, 3: transposed, then flipped with code 0, 1 and -1.
cv::Mat RotateQuarterTurns(const cv::Mat& image, int code);

// Bit image of one pair along camera rows (U) or columns (V): 255 where the positive profile
// is the brighter, each edge placed at its sub-pixel position in 1/s pixel units (s = 8 with
// phase shift). Boundaries go into the grid when one is given (an empty grid is sized first;
// a grid of other dimensions gives an empty result); with snap they take the position of a
// boundary already in the grid nearby.
cv::Mat FindBoundariesInRowU(const CGrayCodeParam& param, const cv::Mat& positive, const cv::Mat& inverted,
                             CScBoundArray* grid, bool snap);
cv::Mat FindBoundariesInColumnV(const CGrayCodeParam& param, const cv::Mat& positive, const cv::Mat& inverted,
                                CScBoundArray* grid, bool snap);

// Stripe index of every pixel from bit planes 0 to 7 (empty with fewer than eight). The
// accumulating pair lets a caller fold in one plane at a time and drop it.
cv::Mat ComposeCodeImage(const std::vector<cv::Mat>& bitImages);
void AccumulateGrayBit(cv::Mat& gray, const cv::Mat& bitImage, int bit);
cv::Mat GrayToCode(const cv::Mat& gray);

// Position inside the stripe from the finest plane (first) and its shifted copies.
cv::Mat ComposePhaseShiftCodeImage(const std::vector<cv::Mat>& images);
void AccumulatePhaseVote(cv::Mat& votes, const cv::Mat& first, const cv::Mat& image);
cv::Mat PhaseFromVotes(const cv::Mat& votes, int imageCount);

// 16-bit k * stripeWidth + p with a phase image, else k.
cv::Mat CombineSpaceCode(const cv::Mat& codes, const cv::Mat& phases, int stripeWidth);

// Profiles of one pair of a direction: index 0 to 7 the bit pairs, 8 + j phase-shift pair j.
// Both are CV_64F (undistorted) or CV_8U pictures of the camera size, 0 outside the lit
// mask, in the orientation searched.
using PairProfileSource = std::function<bool(int pairIndex, cv::Mat& positive, cv::Mat& inverted)>;
// Receives the debug pictures by file name ("UBin3.png", "Ucode.png", "PSUBin0.png", ...).
using DebugImageSink = std::function<void(const std::string& name, const cv::Mat& image)>;

// Decodes one direction of one camera: the bit planes (snapped to the middle phase-shift
// pattern's boundaries with phase shift), the code and phase images, the space-code image
// and its boundaries in grid (sized here). Each pair's pictures are dropped once folded in.
// Without codeImage (and without debug pictures) spaceCodes stays empty and only the
// boundaries are coded, with the same codes. With readAhead the next pair is read while
// this one is searched (two pairs held instead of one).
bool DecodeSpaceCode(int direction, const CGrayCodeParam& param, int phaseShiftPairs,
                     const PairProfileSource& source, CScBoundArray& grid, cv::Mat& spaceCodes,
                     const DebugImageSink& debug = nullptr, bool codeImage = true, bool readAhead = true);
