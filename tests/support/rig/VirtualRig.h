#pragma once
// A virtual projection rig: fake projectors whose displayed pictures lie on a flat sheet that
// a virtual camera photographs through a known homography (with its lens, blur and noise).
// Sheet coordinates are projector pixel coordinates: projector pixel (x, y) covers the sheet
// square [x, x+1) x [y, y+1).
#include "lumetra/core/PjCtrl.h"
#include "tests/support/calib/VirtualCamera.h"

#include "platform/Clock.h"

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
    // Where each projector's corners land in the (undistorted) camera, clockwise from
    // top-left; one quadrilateral per projector. The sheet is projector 0's pixel grid, so
    // the others must land right of and below its top-left corner.
    std::vector<std::vector<cv::Point2d>> quads{{{260, 130}, {1690, 180}, {1640, 990}, {300, 940}}};
};

// Projectors and one camera looking at their pictures. Where pictures overlap the brighter
// one shows.
class VirtualRig {
public:
    explicit VirtualRig(const RigConfig& config = {});

    int ProjectorCount() const { return int(m_projectors.size()); }
    FakeProjector& Projector(int index = 0) { return *m_projectors.at(size_t(index)); }
    calibtest::VirtualCameraArray& Cameras() { return *m_cameras; }
    halvik::FakeClock& Clock() { return m_clock; }
    const calibtest::CameraModel& Model() const { return m_model; }
    const CIntrinsicParam& Lens() const { return m_model.lens; }
    // Projector pixel coordinates (pixel (x, y) covers [x, x+1) x [y, y+1)) to undistorted
    // camera index coordinates, and back.
    cv::Point2d ProjectorToUndistortedCamera(cv::Point2d point, int projector = 0) const;
    cv::Point2d UndistortedCameraToProjector(cv::Point2d camera, int projector = 0) const;

private:
    cv::Mat Sheet() const;

    halvik::FakeClock m_clock;
    calibtest::CameraModel m_model;
    std::vector<cv::Matx33d> m_toSheet;     // projector i to the sheet (projector 0: identity)
    std::vector<cv::Matx33d> m_fromCamera;  // undistorted camera to projector i
    cv::Size m_sheetSize;
    std::vector<std::unique_ptr<FakeProjector>> m_projectors;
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
