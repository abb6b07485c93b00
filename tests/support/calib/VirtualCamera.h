#pragma once
// A virtual camera for calibration tests: renders a flat sheet (a picture or a function in
// sheet coordinates) through a known homography and the lens model of the image utilities,
// then blurs, applies gain and offset and adds seeded noise.
//
// Coordinates: sheet and camera use the pixel-centre convention of the image utilities:
// pixel (x, y) covers [x, x+1) x [y, y+1), its centre is (x + 0.5, y + 0.5).
// sheetToCamera maps sheet coordinates to undistorted camera coordinates; the lens then
// moves an undistorted point u to u + (u - c) f(u), f = k1 r² + k2 r⁴ with r from Kinv u,
// which is exactly what CIntrinsicParam::UndistortImage undoes.
// Ground-truth points are returned in index coordinates (pixel (x, y) sits at (x, y)),
// the coordinates of SampleBilinear and of the cross-point detection.
#include "lumetra/core/CalibParam.h"
#include "lumetra/core/CameraCtrl.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace calibtest {

struct CameraModel {
    cv::Size frameSize{640, 480};
    cv::Matx33d sheetToCamera = cv::Matx33d::eye();
    CIntrinsicParam lens = NoDistortion();  // K, Kinv, k1, k2 of the lens
    double blurSigma = 0.0;                 // Gaussian blur in camera pixels; 0 = none
    double gain = 1.0;                      // output = gain * scene + offset (+ noise)
    double offset = 0.0;
    double noiseSigma = 0.0;                // Gaussian noise in gray levels; 0 = none
    uint64_t seed = 1;                      // noise seed; every capture draws new noise
    double background = 0.0;                // scene value outside the sheet
    int supersample = 8;                    // n x n samples per pixel where the scene varies
    // Samples every pixel n x n; otherwise pixels whose corners and centre agree take the
    // centre value (fast; misses details narrower than half a pixel).
    bool supersampleEverywhere = false;

    static CIntrinsicParam NoDistortion();
    // K = [f 0 cx; 0 f cy; 0 0 1] with its inverse and k1, k2.
    static CIntrinsicParam Lens(double f, double cx, double cy, double k1, double k2);
};

// Scene value (gray level, any real) at a sheet point.
using SheetFunction = std::function<double(double sx, double sy)>;

// A sheet made of uniform axis-aligned square cells (a picture's pixels, a checker's
// squares): rendered with exact area coverage, so edges land where the geometry says.
struct CellSheet {
    cv::Mat values;                 // one double per cell, row-major
    cv::Point2d origin{0.0, 0.0};   // sheet position of cell (0, 0)'s top-left corner
    double cellSize = 1.0;
    double background = 0.0;        // outside the cells

    // A sheet picture (8-bit gray; colour is converted to gray), one cell per pixel.
    static CellSheet FromImage(const cv::Mat& image, double background);
    SheetFunction Function() const;  // point value, for sampling elsewhere
};

// A sheet picture as a point function (each pixel a uniform square, outside background).
SheetFunction SheetFromImage(const cv::Mat& sheet, double background);

// Where the lens puts an undistorted camera point (pixel-centre coordinates), and back.
cv::Point2d DistortPoint(const CIntrinsicParam& lens, cv::Point2d undistorted);
cv::Point2d UndistortPoint(const CIntrinsicParam& lens, cv::Point2d distorted);
// Sheet point -> camera index coordinates (homography, lens, minus half a pixel).
cv::Point2d SheetToCameraIndex(const CameraModel& model, cv::Point2d sheet);

// Renders the scene without blur, gain or noise: doubles, frame size. A function is
// supersampled (model.supersample); a cell sheet is integrated exactly over each pixel.
cv::Mat RenderScene(const SheetFunction& sheet, const CameraModel& model);
cv::Mat RenderScene(const CellSheet& sheet, const CameraModel& model);
// The camera chain on a rendered scene: blur, gain and offset, noise from rng, 8-bit gray.
cv::Mat ApplyCameraResponse(cv::Mat scene, const CameraModel& model, cv::RNG& rng);
// Render plus response with the caller's generator.
cv::Mat RenderCamera(const SheetFunction& sheet, const CameraModel& model, cv::RNG& rng);
// Render plus response, with a fresh generator seeded with model.seed.
cv::Mat RenderCamera(const SheetFunction& sheet, const CameraModel& model);
cv::Mat RenderCamera(const CellSheet& sheet, const CameraModel& model);
cv::Mat RenderCamera(const cv::Mat& sheetImage, const CameraModel& model);

// A checker board on the sheet: squaresX x squaresY squares of squareSize sheet units, the
// top-left one dark, starting at origin; the rest of the sheet shows paper.
struct CheckerBoard {
    int squaresX = 8;
    int squaresY = 6;
    double squareSize = 40.0;
    cv::Point2d origin{40.0, 40.0};
    double dark = 30.0;
    double light = 220.0;
    double paper = 220.0;

    CellSheet Cells() const;
    SheetFunction Function() const;  // Cells() as a point function
    // Inner corners in sheet coordinates, row by row from the top, left to right.
    std::vector<cv::Point2d> InnerCorners() const;
    // (squaresX + 2) x (squaresY + 2) squares of size: a sheet picture with a square of margin.
    cv::Size SheetSize() const;
};

struct RenderedChecker {
    cv::Mat image;                     // 8-bit gray camera picture
    std::vector<cv::Point2d> corners;  // inner corners, camera index coordinates, grid order
};

RenderedChecker RenderChecker(const CheckerBoard& board, const CameraModel& model);
std::vector<cv::Point2d> CheckerCornersInCamera(const CheckerBoard& board, const CameraModel& model);

// A homography that places the sheet rectangle sheetSize onto the camera quadrilateral
// (camera pixel-centre coordinates; corners in the order top-left, top-right,
// bottom-right, bottom-left of the sheet).
cv::Matx33d HomographyFromQuad(cv::Size2d sheetSize, const std::vector<cv::Point2d>& cameraQuad);

// ICameraCtrl for tests. Capture renders the scene at that moment as an 8-bit BGR frame of
// the frame size (a colour camera of 24 bits, like the real one).
class VirtualCamera : public ICameraCtrl {
public:
    explicit VirtualCamera(CameraModel model = {});

    CameraModel& Model() { return m_model; }
    void SetSheet(const cv::Mat& sheetImage);            // fixed picture
    void SetSheetCells(CellSheet sheet);                 // fixed cell sheet
    void SetSheetFunction(SheetFunction sheet);          // fixed function
    void SetSheetSource(std::function<cv::Mat()> source); // asked on every capture
    // Exposure scales the scene by exposure / nominal when nominal > 0.
    void SetNominalExposure(double nominal) { m_nominalExposure = nominal; }
    double Exposure() const { return m_exposure; }

    // Fault injection.
    void SetFailOpen(bool fail) { m_failOpen = fail; }
    void SetFailCapture(bool fail) { m_failCapture = fail; }

    int CaptureCount() const { return m_captures; }
    bool IsOpen() const { return m_open; }

    bool Init(cv::Size frameSize) override;
    bool SetDeviceIndex(int device) override;
    bool Close() override;
    bool Reserved4() override { return true; }
    bool Reserved5() override { return true; }
    cv::Size GetFrameSize() const override { return m_frameSize; }
    cv::Rect GetImageRect() const override { return {0, 0, m_frameSize.width, m_frameSize.height}; }
    int GetBitCount() const override { return 24; }
    bool Reserved9(int) override { return true; }
    bool SetExposureTime(double exposure) override;
    bool IsStarted() const override { return m_running; }
    bool Start() override;
    bool Stop() override;
    bool Reserved14() override { return false; }
    bool BeginCapture() override;
    bool EndCapture() override;
    bool Capture(cv::Mat& image) override;
    bool Retrieve(cv::Mat&) override { return true; }
    bool ShowPropertyDialog() override { return true; }
    void SetSettings(const CameraSettings& settings) override { m_settings = settings; }
    CameraSettings GetSettings() const override { return m_settings; }
    bool Reserved22() override { return true; }

private:
    CameraModel m_model;
    std::function<cv::Mat()> m_source;
    SheetFunction m_function;
    std::optional<CellSheet> m_cells;
    cv::RNG m_rng;
    cv::Size m_frameSize;
    double m_exposure = 0.0;
    double m_nominalExposure = 0.0;
    bool m_running = false;
    bool m_open = false;
    bool m_failOpen = false;
    bool m_failCapture = false;
    int m_captures = 0;
    CameraSettings m_settings;
};

// A camera set of virtual cameras; the factory makes camera i (default: VirtualCamera of
// the given model, noise seed model.seed + i).
class VirtualCameraArray : public CCameraArrayCtrl {
public:
    using Factory = std::function<std::unique_ptr<VirtualCamera>(int cameraNumber)>;
    explicit VirtualCameraArray(CameraModel model = {});
    explicit VirtualCameraArray(Factory factory);
    ~VirtualCameraArray() override = default;

    std::unique_ptr<ICameraCtrl> CreateCamera(int cameraNumber) override;
    // Camera in creation order (not through the logical order); null beyond the end.
    VirtualCamera* Camera(int creationIndex) const;

private:
    Factory m_factory;
};

}  // namespace calibtest
