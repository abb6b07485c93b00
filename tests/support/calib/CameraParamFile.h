#pragma once
// A camera-parameter file as the calibration program reads it: the lens of a camera under
// the "CameraParam" node, no poses.
#include "lumetra/core/CalibParam.h"

#include <opencv2/core/persistence.hpp>

#include <string>

namespace calibtest {

inline void WriteCameraParamFile(const std::string& path, const CIntrinsicParam& lens) {
    CCalibParam param;
    param.Clear();
    param.Intrinsic = lens;
    cv::FileStorage fs(path, cv::FileStorage::WRITE);
    param.WriteXml(fs, "CameraParam");
}

}  // namespace calibtest
