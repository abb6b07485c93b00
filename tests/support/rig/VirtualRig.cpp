/*
 * Implements the fake projector, which keeps the last picture it was given and sends its waits to
 * a clock, and the virtual rig, which at construction turns each projector's camera quadrilateral
 * into a projector-to-sheet homography and later composes the sheet each time its virtual camera
 * asks for one. Projectors write their pictures through Show and ShowBlank; the camera reads them
 * back through the Sheet callback. The scratch folder removes leftovers when made and everything
 * when destroyed.
 */
#include "tests/support/rig/VirtualRig.h"

#include "lumetra/core/PjCtrlDisplay.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <unistd.h>

namespace calibrig {

// Open sets no display mode; it sizes the window and blanks it just as OpenWindow does.
int FakeProjector::Open(const CProjectionParam& param, int) {
    return OpenWindow(param);
}

int FakeProjector::SetDisplayMode(const CProjectionParam& param, int) {
    m_deviceName = "fake";
    m_size = cv::Size(param.PjInfo.width, param.PjInfo.height);
    return PJ_OK;
}

int FakeProjector::OpenWindow(const CProjectionParam& param) {
    m_size = cv::Size(param.PjInfo.width, param.PjInfo.height);
    ShowBlank(&param);
    return PJ_OK;
}

void FakeProjector::Show(const cv::Mat& image, const CProjectionParam& param) {
    // The fingerprint is taken from the picture before flipping, so it does not change with the
    // flip flags.
    m_image = FlipForProjector(image, reverseRows, reverseColumns);
    ++showCount;
    shownSums.push_back(int(cv::sum(image)[0]) % 1000003);
    // Only a positive wait sleeps, and the sleep goes to the clock given at construction, which in
    // the rig is its fake clock.
    if (param.WaitTime > 0)
        m_clock.Sleep(uint32_t(param.WaitTime));
    m_blank = false;
}

void FakeProjector::ShowBlank(const CProjectionParam* param) {
    m_image.release();
    ++blankCount;
    if (param && param->WaitTime > 0)
        m_clock.Sleep(uint32_t(param->WaitTime));
    m_blank = true;
}

cv::Mat FakeProjector::Displayed() const {
    // A blank projector gives black at its display size; a shown picture comes back at whatever
    // size it was shown.
    return m_image.empty() ? cv::Mat::zeros(m_size, CV_8UC1) : m_image;
}

VirtualRig::VirtualRig(const RigConfig& config) {
    // The first quadrilateral fixes the sheet, so at least one is needed.
    CV_Assert(!config.quads.empty());
    m_model.frameSize = config.cameraSize;
    m_model.blurSigma = config.blurSigma;
    m_model.noiseSigma = config.noiseSigma;
    // Focal length is 0.9 of the width and the principal point is the frame centre: 1920 x 1080
    // gives 1728 and (960, 540).
    m_model.lens = calibtest::CameraModel::Lens(config.cameraSize.width * 0.9, config.cameraSize.width / 2.0,
                                                config.cameraSize.height / 2.0, config.k1, config.k2);
    const cv::Size2d projector(config.projectorSize.width, config.projectorSize.height);
    m_model.sheetToCamera = calibtest::HomographyFromQuad(projector, config.quads.front());
    m_sheetSize = config.projectorSize;
    for (const auto& quad : config.quads) {
        // For projector 0 this product is the identity, so the sheet is its pixel grid.
        const cv::Matx33d toSheet = m_model.sheetToCamera.inv() * calibtest::HomographyFromQuad(projector, quad);
        m_toSheet.push_back(toSheet * (1.0 / toSheet(2, 2)));
        // The far corners of each projector stretch the sheet beyond the projector size; the
        // top-left corner is left out because every picture must start right of and below the
        // sheet origin.
        for (const cv::Point2d corner : {cv::Point2d(projector.width, 0), cv::Point2d(0, projector.height),
                                         cv::Point2d(projector.width, projector.height)}) {
            const cv::Vec3d s = m_toSheet.back() * cv::Vec3d(corner.x, corner.y, 1.0);
            m_sheetSize.width = std::max(m_sheetSize.width, int(std::ceil(s[0] / s[2])));
            m_sheetSize.height = std::max(m_sheetSize.height, int(std::ceil(s[1] / s[2])));
        }
        // Camera to projector i is the inverse of projector i to sheet to camera.
        m_fromCamera.push_back((m_model.sheetToCamera * m_toSheet.back()).inv());
        m_projectors.push_back(std::make_unique<FakeProjector>(m_clock));
    }
    // Pattern values 0..255 become dark..bright on the sheet; the paper around it is dark.
    m_model.gain = (config.bright - config.dark) / 255.0;
    // With dark 20 and bright 220, gain is 200/255, so pattern 0 shows 20 and 255 shows 220.
    m_model.offset = config.dark;
    m_model.background = 0;
    m_cameras = std::make_unique<calibtest::VirtualCameraArray>(m_model);
    m_cameras->Init(1, config.cameraSize);
    // The camera pulls the sheet from this rig on every capture, through the captured this
    // pointer.
    m_cameras->Camera(0)->SetSheetSource([this] { return Sheet(); });
}

cv::Mat VirtualRig::Sheet() const {
    // One projector is the sheet itself, rendered cell-exact.
    if (m_projectors.size() == 1)
        return m_projectors.front()->Displayed();
    cv::Mat sheet = cv::Mat::zeros(m_sheetSize, CV_8UC1);
    for (size_t i = 0; i < m_projectors.size(); ++i) {
        // Pixel-centre convention on both sides: shift by half a pixel around the mapping.
        const cv::Matx33d shift(1, 0, 0.5, 0, 1, 0.5, 0, 0, 1), unshift(1, 0, -0.5, 0, 1, -0.5, 0, 0, 1);
        cv::Mat warped;
        // The half-pixel shifts carry pixel indices to sheet coordinates and back; anything
        // outside a picture stays 0, and the max keeps the brighter picture where they overlap.
        cv::warpPerspective(m_projectors[i]->Displayed(), warped, cv::Mat(unshift * m_toSheet[i] * shift),
                            m_sheetSize, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
        sheet = cv::max(sheet, warped);
    }
    return sheet;
}

cv::Point2d VirtualRig::ProjectorToUndistortedCamera(cv::Point2d point, int projector) const {
    const cv::Vec3d c = m_model.sheetToCamera * m_toSheet.at(size_t(projector)) * cv::Vec3d(point.x, point.y, 1.0);
    // Subtracting 0.5 turns a sheet coordinate into a camera pixel index.
    return {c[0] / c[2] - 0.5, c[1] / c[2] - 0.5};
}

cv::Point2d VirtualRig::UndistortedCameraToProjector(cv::Point2d camera, int projector) const {
    // Adding 0.5 undoes the index shift of ProjectorToUndistortedCamera before the inverse
    // mapping.
    const cv::Vec3d s = m_fromCamera.at(size_t(projector)) * cv::Vec3d(camera.x + 0.5, camera.y + 0.5, 1.0);
    return {s[0] / s[2], s[1] / s[2]};
}

ScratchFolder::ScratchFolder(const std::string& name) {
    // The process id keeps parallel runs apart; removing first clears what an earlier run with the
    // same id left.
    auto path = std::filesystem::temp_directory_path() / (name + "_" + std::to_string(getpid()));
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    m_path = path.string() + "/";
}

ScratchFolder::~ScratchFolder() {
    std::error_code ec;
    // The error-code form keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(m_path, ec);
}

}  // namespace calibrig
