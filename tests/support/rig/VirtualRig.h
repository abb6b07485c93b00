#pragma once
// A virtual projection rig: fake projectors whose displayed pictures lie on a flat sheet that
// a virtual camera photographs through a known homography (with its lens, blur and noise).
// Sheet coordinates are projector pixel coordinates: projector pixel (x, y) covers the sheet
// square [x, x+1) x [y, y+1).
#include "PjCtrl.h"
#include "VirtualCamera.h"

#include "Clock.h"

#include <memory>
#include <string>
#include <vector>

namespace calibrig {

// IPjCtrl of a projector that only remembers what it displays: black until a picture is
// shown, flipped like the display projector when its flags ask for it. Waits go to a clock.
class FakeProjector : public IPjCtrl {
public:
    explicit FakeProjector(halvik::Clock& clock) : m_clock(clock) {}

    int Open(const CProjectionParam& param, int monitorKey) override;
    int SetDisplayMode(const CProjectionParam& param, int monitorKey) override;
    int OpenWindow(const CProjectionParam& param) override;
    void Show(const cv::Mat& image, const CProjectionParam& param) override;
    void ShowBlank(const CProjectionParam* param = nullptr) override;
    bool IsBlank() const override { return m_blank; }

    // What the projector throws onto the sheet now (8-bit grey, display size).
    cv::Mat Displayed() const;

    bool reverseRows = false;
    bool reverseColumns = false;
    int showCount = 0;
    int blankCount = 0;
    std::vector<int> shownSums;  // cheap fingerprint of every picture shown, in order

private:
    halvik::Clock& m_clock;
    cv::Mat m_image;
    cv::Size m_size{1366, 768};
    bool m_blank = true;
};

struct RigConfig {
    cv::Size cameraSize{1920, 1080};
    cv::Size projectorSize{1024, 768};
    double blurSigma = 0.8;
    double noiseSigma = 2.0;
    double k1 = 0.0;  // lens distortion of the camera
    double k2 = 0.0;
    double dark = 20;     // grey level of a black projector pixel on the sheet
    double bright = 220;  // of a white one
    // Where the projector's corners land in the (undistorted) camera, clockwise from top-left.
    std::vector<cv::Point2d> quad{{260, 130}, {1690, 180}, {1640, 990}, {300, 940}};
};

// One projector and one camera looking at its picture.
class VirtualRig {
public:
    explicit VirtualRig(const RigConfig& config = {});

    FakeProjector& Projector() { return *m_projector; }
    calibtest::VirtualCameraArray& Cameras() { return *m_cameras; }
    halvik::FakeClock& Clock() { return m_clock; }
    const calibtest::CameraModel& Model() const { return m_model; }
    const CIntrinsicParam& Lens() const { return m_model.lens; }
    // Sheet (projector pixel coordinates) to undistorted camera index coordinates.
    cv::Point2d ProjectorToUndistortedCamera(cv::Point2d sheet) const;
    // The inverse: undistorted camera index coordinates to the sheet.
    cv::Point2d UndistortedCameraToProjector(cv::Point2d camera) const;

private:
    halvik::FakeClock m_clock;
    calibtest::CameraModel m_model;
    cv::Matx33d m_inverse;
    std::unique_ptr<FakeProjector> m_projector;
    std::unique_ptr<calibtest::VirtualCameraArray> m_cameras;
};

// A folder below the system's temporary folder, unique to this process and name, removed
// with everything in it when the object goes.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& name);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    // The folder path ending with "/".
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

}  // namespace calibrig
