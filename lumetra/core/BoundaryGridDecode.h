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
bool MakeMask(CGrayCodePair& litDark, std::vector<cv::Mat>& masks, int threshold, const Folders& folders,
              Calibrations calibrations);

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

// The grids in pixels, keeping only boundaries on rising runs of codes.
bool FindSpaceCodeBoundariesU(CUVGrayCodePairArray& sequence, std::vector<CScBoundArray>& grids,
                              const std::vector<cv::Mat>& masks, const Folders& folders, const CGrayCodeParam& param,
                              int orientation, Calibrations calibrations);
bool FindSpaceCodeBoundariesV(CUVGrayCodePairArray& sequence, std::vector<CScBoundArray>& grids,
                              const std::vector<cv::Mat>& masks, const Folders& folders, const CGrayCodeParam& param,
                              int orientation, Calibrations calibrations);

// Mask, boundaries of both directions and their crossings: one table per camera.
bool DecodeGrayCodeCrossPoints(CUVGrayCodePairArray& sequence, std::vector<CCrossPointTable>& tables,
                               const Folders& folders, const CGrayCodeParam& param, int orientation,
                               Calibrations calibrations);
