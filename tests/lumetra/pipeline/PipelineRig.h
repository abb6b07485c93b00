#pragma once
// A projection rig for whole calibration runs: a printed checker sheet lit by the projectors
// and photographed by a virtual camera through known homographies, so each projector's
// correction can be checked against the geometry that made the pictures.
#include "lumetra/core/PjCtrlDisplay.h"
#include "tests/support/calib/VirtualCamera.h"

#include <memory>
#include <vector>

namespace pipelinetest {

// A display output without a window that keeps what the projector throws, flipped as its
// flags say, as an 8-bit grey picture of the display size.
class RecordingProjector : public CFlippableEnabledDispPjCtrl {
public:
    RecordingProjector(halvik::Clock& clock, cv::Size size) : CFlippableEnabledDispPjCtrl(nullptr, clock), m_size(size) {}
    void Show(const cv::Mat& image, const CProjectionParam& param) override;
    void ShowBlank(const CProjectionParam* param = nullptr) override;
    cv::Mat Displayed() const { return m_shown.empty() ? cv::Mat::zeros(m_size, CV_8UC1) : m_shown; }

private:
    cv::Size m_size;
    cv::Mat m_shown;
};

// Target plane: the pixels of the combined checker the program draws (W x n·H), whose
// printed cross points lie at multiples of the pitch from (0, 0). The sheet holds the
// printed checker with one square of paper round it.
struct RigGeometry {
    cv::Size display{1366, 768};
    int crossX = 11;
    int crossY = 7;  // rows of cross points per projector
    int pitch = 128;
    int projectors = 1;
    // Where each projector's display corners (clockwise from top-left) fall, in target
    // coordinates; each must cover its part of the target with a margin.
    std::vector<std::vector<cv::Point2d>> quads;
    // Light on the sheet besides the projectors' (room light, 0..255), and the share of
    // full scale a lit projector pixel reaches, so the two add up without clipping.
    double roomLight = 0;
    double projectorLight = 1;
    // Whether the printed square right of and below target (0, 0) is light.
    bool firstSquareLight = true;
    // Where the sheet's corners fall in the camera.
    std::vector<cv::Point2d> cameraQuad{{150, 60}, {1780, 40}, {1760, 1040}, {140, 1020}};
};

class PipelineRig {
public:
    PipelineRig(const RigGeometry& geometry, halvik::Clock& clock);
    const calibtest::CameraModel& Model() const { return m_model; }
    // The camera set of the program: one virtual camera looking at the sheet, of class Camera
    // (a VirtualCamera) where a test needs it to behave otherwise.
    template <class Camera = calibtest::VirtualCamera>
    std::unique_ptr<CCameraArrayCtrl> MakeCameras() const {
        return std::make_unique<calibtest::VirtualCameraArray>([this](int) {
            auto camera = std::make_unique<Camera>(m_model);
            camera->SetSheetSource([this] { return Sheet(); });
            return camera;
        });
    }
    std::shared_ptr<RecordingProjector> Projector(int index) const { return m_projectors.at(size_t(index)); }
    // Target point to projector pixel, as the projector hangs (no flip).
    cv::Point2d TargetToProjector(cv::Point2d target, int projector) const;
    cv::Mat Sheet() const;
    void SetRoomLight(double level) { m_geometry.roomLight = level; }

private:
    RigGeometry m_geometry;
    calibtest::CameraModel m_model;
    cv::Point2d m_origin;  // sheet position of target (0, 0)
    cv::Size m_sheetSize;
    cv::Mat m_albedo;      // printed sheet, 0..1
    std::vector<cv::Matx33d> m_projectorToSheet;
    std::vector<std::shared_ptr<RecordingProjector>> m_projectors;
};

}  // namespace pipelinetest
