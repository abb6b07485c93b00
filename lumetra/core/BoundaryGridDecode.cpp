#include "lumetra/core/BoundaryGridDecode.h"

#include "platform/SharedFolder.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

namespace {

const CIntrinsicParam* CalibrationOf(Calibrations calibrations, size_t camera) {
    return calibrations && camera < calibrations->size() ? &(*calibrations)[camera] : nullptr;
}

// The camera folder's "Debug/" sub-folder (the user's own, like the work folder), made
// when missing; empty when it cannot be made.
std::string DebugFolder(const std::string& folder) {
    const std::string debug = CapturedImagePath(folder, "Debug/", "");
    return halvik::EnsurePrivateDirectory(debug) ? debug : std::string();
}

void WriteImageQuietly(const std::string& path, const cv::Mat& image) {
    try {
        cv::imwrite(path, image);
    } catch (const cv::Exception&) {
        // Debug pictures that cannot be written are skipped.
    }
}

// A picture the way the search wants it, into profile (reusing its memory): undistorted
// doubles with a calibration, else the 8-bit picture; 0 outside the mask.
bool ToProfile(const cv::Mat& picture, const cv::Mat& mask, const CIntrinsicParam* calibration, cv::Mat& profile) {
    if (picture.empty() || picture.type() != CV_8UC1 || (!mask.empty() && mask.size() != picture.size()))
        return false;
    if (calibration) {
        // Pixels the undistortion cannot sample stay 0, which the search treats as unlit.
        profile.create(picture.size(), CV_64FC1);
        profile.setTo(0);
        calibration->UndistortImageToF64(picture, profile);
        if (!mask.empty())
            profile.setTo(0, mask == 0);
        return true;
    }
    // Without undistortion the search reads the 8-bit picture itself: a double copy would
    // be eight times the memory traffic for the same values.
    if (mask.empty())
        picture.copyTo(profile);
    else
        cv::bitwise_and(picture, mask, profile);
    return true;
}

bool DecodeDirection(int direction, CGrayCodePairArray& pairs, std::vector<CScBoundArray>& grids,
                     std::vector<cv::Mat>& spaceCodes, const CGrayCodeParam& param, const Folders& folders,
                     const std::vector<cv::Mat>& masks, int orientation, Calibrations calibrations,
                     bool codeImages = true) {
    grids.clear();
    spaceCodes.clear();
    for (size_t i = 0; i < folders.size(); ++i) {
        const cv::Mat mask = i < masks.size() ? masks[i] : cv::Mat();
        const CIntrinsicParam* calibration = CalibrationOf(calibrations, i);
        auto source = [&](int index, cv::Mat& positive, cv::Mat& inverted) {
            CGrayCodePair* pair = pairs.Pair(index < 8 ? index : int(pairs.m_bits.size()) + index - 8);
            return pair &&
                   LoadPairProfiles(*pair, int(i), folders[i], mask, orientation, calibration, positive, inverted);
        };
        DebugImageSink debug;
        if (param.SaveDebugImage) {
            const std::string folder = DebugFolder(folders[i]);
            if (folder.empty())
                return false;
            debug = [folder](const std::string& name, const cv::Mat& image) { WriteImageQuietly(folder + name, image); };
        }
        CScBoundArray grid;
        cv::Mat codes;
        if (!DecodeSpaceCode(direction, param, int(pairs.m_phases.size()), source, grid, codes, debug, codeImages))
            return false;
        grids.push_back(std::move(grid));
        spaceCodes.push_back(std::move(codes));
    }
    return true;
}

bool FindBoundaries(int direction, CGrayCodePairArray& pairs, std::vector<CScBoundArray>& grids,
                    const std::vector<cv::Mat>& masks, const Folders& folders, const CGrayCodeParam& param,
                    int orientation, Calibrations calibrations) {
    // Only the boundaries' codes are wanted here, not the space-code images.
    std::vector<cv::Mat> spaceCodes;
    if (!DecodeDirection(direction, pairs, grids, spaceCodes, param, folders, masks, orientation, calibrations, false))
        return false;
    for (size_t i = 0; i < grids.size(); ++i) {
        if (param.CalcPhaseShift)
            ScaleBoundaryPositions(grids[i], 0.125);
        FilterBoundaryRuns(grids[i]);
        DropMisplacedCodes(grids[i], i < masks.size() ? RotateQuarterTurns(masks[i], orientation) : cv::Mat());
        if (param.SaveDebugImage) {
            const std::string folder = DebugFolder(folders[i]);
            if (!folder.empty())
                grids[i].WriteText(folder + (direction == GRAYCODE_U ? "bound_u.txt" : "bound_v.txt"));
        }
    }
    return true;
}

}  // namespace

bool CompareImages(const cv::Mat& lit, cv::Mat& mask, const cv::Mat& dark, int threshold,
                   const CIntrinsicParam* calibration) {
    if (lit.empty() || dark.empty() || lit.size() != dark.size() || lit.type() != dark.type())
        return false;
    cv::Mat a = lit, b = dark;
    if (calibration && lit.type() == CV_8UC1) {
        // Both start black, so pixels the undistortion cannot sample never count as lit.
        cv::Mat ua = cv::Mat::zeros(lit.size(), lit.type()), ub = cv::Mat::zeros(dark.size(), dark.type());
        calibration->UndistortImage(lit, ua);
        calibration->UndistortImage(dark, ub);
        if (!ua.empty())
            a = ua;
        if (!ub.empty())
            b = ub;
    }
    cv::Mat diff;
    cv::absdiff(a, b, diff);
    cv::compare(diff, cv::Scalar::all(threshold), mask, cv::CMP_GE);
    return true;
}

bool MakeMask(CGrayCodePair& litDark, std::vector<cv::Mat>& masks, int threshold, const Folders& folders,
              Calibrations calibrations) {
    masks.clear();
    const bool loaded = litDark.m_positive.LoadAll(folders, "") && litDark.m_inverted.LoadAll(folders, "");
    bool ok = loaded;
    for (size_t i = 0; ok && i < folders.size(); ++i) {
        const CCapturedImage* lit = litDark.m_positive.GetAt(int(i));
        const CCapturedImage* dark = litDark.m_inverted.GetAt(int(i));
        cv::Mat mask;
        ok = lit && dark && CompareImages(lit->GetImage(), mask, dark->GetImage(), threshold,
                                          CalibrationOf(calibrations, i));
        masks.push_back(mask);
    }
    litDark.m_positive.ReleaseImages();
    litDark.m_inverted.ReleaseImages();
    return ok;
}

bool LoadPairProfiles(CGrayCodePair& pair, int camera, const std::string& folder, const cv::Mat& mask,
                      int orientation, const CIntrinsicParam* calibration, cv::Mat& positive, cv::Mat& inverted) {
    CCapturedImage* pos = pair.m_positive.GetAt(camera);
    CCapturedImage* inv = pair.m_inverted.GetAt(camera);
    if (!pos || !inv || !pos->Load(folder, "") || !inv->Load(folder, "")) {
        if (pos)
            pos->ReleaseImage();
        return false;
    }
    const bool ok = ToProfile(pos->GetImage(), mask, calibration, positive) &&
                    ToProfile(inv->GetImage(), mask, calibration, inverted);
    pos->ReleaseImage();
    inv->ReleaseImage();
    if (!ok)
        return false;
    positive = RotateQuarterTurns(positive, orientation);
    inverted = RotateQuarterTurns(inverted, orientation);
    return true;
}

bool DecodeSpaceCodeU(CGrayCodePairArray& pairs, std::vector<CScBoundArray>& grids, std::vector<cv::Mat>& spaceCodes,
                      const CGrayCodeParam& param, const Folders& folders, const std::vector<cv::Mat>& masks,
                      int orientation, Calibrations calibrations) {
    return DecodeDirection(GRAYCODE_U, pairs, grids, spaceCodes, param, folders, masks, orientation, calibrations);
}

bool DecodeSpaceCodeV(CGrayCodePairArray& pairs, std::vector<CScBoundArray>& grids, std::vector<cv::Mat>& spaceCodes,
                      const CGrayCodeParam& param, const Folders& folders, const std::vector<cv::Mat>& masks,
                      int orientation, Calibrations calibrations) {
    return DecodeDirection(GRAYCODE_V, pairs, grids, spaceCodes, param, folders, masks, orientation, calibrations);
}

bool FindSpaceCodeBoundariesU(CUVGrayCodePairArray& sequence, std::vector<CScBoundArray>& grids,
                              const std::vector<cv::Mat>& masks, const Folders& folders, const CGrayCodeParam& param,
                              int orientation, Calibrations calibrations) {
    return FindBoundaries(GRAYCODE_U, sequence.m_u, grids, masks, folders, param, orientation, calibrations);
}

bool FindSpaceCodeBoundariesV(CUVGrayCodePairArray& sequence, std::vector<CScBoundArray>& grids,
                              const std::vector<cv::Mat>& masks, const Folders& folders, const CGrayCodeParam& param,
                              int orientation, Calibrations calibrations) {
    return FindBoundaries(GRAYCODE_V, sequence.m_v, grids, masks, folders, param, orientation, calibrations);
}

bool DecodeGrayCodeCrossPoints(CUVGrayCodePairArray& sequence, std::vector<CCrossPointTable>& tables,
                               const Folders& folders, const CGrayCodeParam& param, int orientation,
                               Calibrations calibrations) {
    tables.clear();
    std::vector<cv::Mat> masks;
    if (!MakeMask(sequence.m_pair, masks, param.MaskThres, folders, calibrations))
        return false;
    if (param.SaveDebugImage)
        for (size_t i = 0; i < folders.size() && i < masks.size(); ++i) {
            DebugFolder(folders[i]);
            WriteImageQuietly(CapturedImagePath(folders[i], "Debug/", "mask.png"), masks[i]);
        }
    std::vector<CScBoundArray> u, v;
    const bool okU = FindSpaceCodeBoundariesU(sequence, u, masks, folders, param, orientation, calibrations);
    const bool okV = FindSpaceCodeBoundariesV(sequence, v, masks, folders, param, orientation, calibrations);
    if (!okU || !okV)
        return false;
    masks.clear();
    for (size_t i = 0; i < folders.size(); ++i) {
        CCrossPointTable table;
        IntersectBoundaryLines(table, u[i], v[i], param);
        if (param.SaveDebugImage) {
            const std::string folder = DebugFolder(folders[i]);
            if (!folder.empty())
                table.WriteText(folder + "crosspoints.txt");
        }
        tables.push_back(std::move(table));
    }
    return true;
}
