#include "VirtualRig.h"

#include "PjCtrlDisplay.h"

#include <filesystem>
#include <unistd.h>

namespace calibrig {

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
    m_image = FlipForProjector(image, reverseRows, reverseColumns);
    ++showCount;
    shownSums.push_back(int(cv::sum(image)[0]) % 1000003);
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
    return m_image.empty() ? cv::Mat::zeros(m_size, CV_8UC1) : m_image;
}

VirtualRig::VirtualRig(const RigConfig& config) {
    m_model.frameSize = config.cameraSize;
    m_model.blurSigma = config.blurSigma;
    m_model.noiseSigma = config.noiseSigma;
    m_model.lens = calibtest::CameraModel::Lens(config.cameraSize.width * 0.9, config.cameraSize.width / 2.0,
                                                config.cameraSize.height / 2.0, config.k1, config.k2);
    m_model.sheetToCamera = calibtest::HomographyFromQuad(
        cv::Size2d(config.projectorSize.width, config.projectorSize.height), config.quad);
    m_inverse = m_model.sheetToCamera.inv();
    // Pattern values 0..255 become dark..bright on the sheet; the paper around it is dark.
    m_model.gain = (config.bright - config.dark) / 255.0;
    m_model.offset = config.dark;
    m_model.background = 0;
    m_projector = std::make_unique<FakeProjector>(m_clock);
    m_cameras = std::make_unique<calibtest::VirtualCameraArray>(m_model);
    m_cameras->Init(1, config.cameraSize);
    FakeProjector* projector = m_projector.get();
    m_cameras->Camera(0)->SetSheetSource([projector] { return projector->Displayed(); });
}

cv::Point2d VirtualRig::ProjectorToUndistortedCamera(cv::Point2d sheet) const {
    const cv::Vec3d c = m_model.sheetToCamera * cv::Vec3d(sheet.x, sheet.y, 1.0);
    return {c[0] / c[2] - 0.5, c[1] / c[2] - 0.5};
}

cv::Point2d VirtualRig::UndistortedCameraToProjector(cv::Point2d camera) const {
    const cv::Vec3d s = m_inverse * cv::Vec3d(camera.x + 0.5, camera.y + 0.5, 1.0);
    return {s[0] / s[2], s[1] / s[2]};
}

ScratchFolder::ScratchFolder(const std::string& name) {
    auto path = std::filesystem::temp_directory_path() / (name + "_" + std::to_string(getpid()));
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    m_path = path.string() + "/";
}

ScratchFolder::~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

}  // namespace calibrig
