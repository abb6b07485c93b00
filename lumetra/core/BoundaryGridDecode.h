#pragma once
// From the stored pictures of one projector's sequence to the cross-point table of every
// camera. Pictures are read from the camera folders as needed and dropped after use.
#include "lumetra/core/BoundaryGrid.h"
#include "lumetra/core/CalibParam.h"
#include "lumetra/core/GrayCodeDecode.h"
#include "lumetra/core/GrayCodeSequence.h"

#include <string>
#include <vector>

using Folders = std::vector<std::string>;
// One camera calibration per camera, or none (null) to take the pictures as they are.
using Calibrations = const std::vector<CIntrinsicParam>*;

// 255 where lit and dark differ by at least threshold (both undistorted first with a
// calibration); pixels the undistortion cannot fill count as unlit.
bool CompareImages(const cv::Mat& lit, cv::Mat& mask, const cv::Mat& dark, int threshold,
                   const CIntrinsicParam* calibration);
// How far from the unlit area, along camera rows and along camera columns, the blur of the
// lit area's edge reaches: stripe edges nearer than that are pulled towards the dark
// surround. Measured on the lit and dark pictures (as the mask was made from them).
struct EdgeReach {
    double alongRows = 0;
    double alongColumns = 0;
};
EdgeReach MeasureEdgeReach(const cv::Mat& lit, const cv::Mat& dark, const cv::Mat& mask);

// With reaches, also each camera's edge reach.
bool MakeMask(CGrayCodePair& litDark, std::vector<cv::Mat>& masks, int threshold, const Folders& folders,
              Calibrations calibrations, std::vector<EdgeReach>* reaches = nullptr);

// The double profiles of one pair for camera index: undistorted or converted, 0 outside the
// mask, reoriented.
bool LoadPairProfiles(CGrayCodePair& pair, int camera, const std::string& folder, const cv::Mat& mask,
                      int orientation, const CIntrinsicParam* calibration, cv::Mat& positive, cv::Mat& inverted);

// Per camera: the boundary grid and the space-code image of one direction.
bool DecodeSpaceCodeU(CGrayCodePairArray& pairs, std::vector<CScBoundArray>& grids, std::vector<cv::Mat>& spaceCodes,
                      const CGrayCodeParam& param, const Folders& folders, const std::vector<cv::Mat>& masks,
                      int orientation, Calibrations calibrations);
bool DecodeSpaceCodeV(CGrayCodePairArray& pairs, std::vector<CScBoundArray>& grids, std::vector<cv::Mat>& spaceCodes,
                      const CGrayCodeParam& param, const Folders& folders, const std::vector<cv::Mat>& masks,
                      int orientation, Calibrations calibrations);

// The grids in pixels, keeping only boundaries on rising runs of codes whose code their
// neighbours confirm, out of the reach of the lit area's blurred edge (reaches as MakeMask
// gives them; without, they are measured again from the lit and dark pictures).
bool FindSpaceCodeBoundariesU(CUVGrayCodePairArray& sequence, std::vector<CScBoundArray>& grids,
                              const std::vector<cv::Mat>& masks, const Folders& folders, const CGrayCodeParam& param,
                              int orientation, Calibrations calibrations,
                              const std::vector<EdgeReach>* reaches = nullptr);
bool FindSpaceCodeBoundariesV(CUVGrayCodePairArray& sequence, std::vector<CScBoundArray>& grids,
                              const std::vector<cv::Mat>& masks, const Folders& folders, const CGrayCodeParam& param,
                              int orientation, Calibrations calibrations,
                              const std::vector<EdgeReach>* reaches = nullptr);

// Mask, boundaries of both directions and their crossings: one table per camera.
bool DecodeGrayCodeCrossPoints(CUVGrayCodePairArray& sequence, std::vector<CCrossPointTable>& tables,
                               const Folders& folders, const CGrayCodeParam& param, int orientation,
                               Calibrations calibrations);
