/*
 * Renders synthetic grayscale camera frames of a flat sheet seen through a homography and a radial
 * lens, then passes them through a blur, a gain and offset, noise and 8-bit rounding. A sheet is
 * either a grid of cell values, rendered by exact area coverage of each pixel's footprint, or a
 * function of sheet coordinates, rendered by centre and corner tests plus supersampling. Both
 * paths use the sheet positions of all pixel corners, which are cached for the last geometry in a
 * static shared by every render. VirtualCamera plays a camera device: its open and running flags
 * gate Capture, which renders the current sheet anew on each call with one RNG that persists
 * across calls. VirtualCameraArray creates such cameras with consecutive seeds.
 */
#include "tests/support/calib/VirtualCamera.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <mutex>

namespace calibtest {

CIntrinsicParam CameraModel::NoDistortion() {
    CIntrinsicParam lens;
    lens.SetIdentity();
    return lens;
}

CIntrinsicParam CameraModel::Lens(double f, double cx, double cy, double k1, double k2) {
    CIntrinsicParam lens;
    lens.SetIdentity();
    lens.K = cv::Matx33d(f, 0, cx, 0, f, cy, 0, 0, 1);
    lens.UpdateInverse();
    lens.Dist.k1 = k1;
    lens.Dist.k2 = k2;
    return lens;
}

CellSheet CellSheet::FromImage(const cv::Mat& image, double background) {
    CellSheet sheet;
    cv::Mat gray;
    if (image.channels() == 3) {
        cv::cvtColor(image, gray, cv::COLOR_BGR2GRAY);
    } else {
        gray = image;
    }
    // Values are kept as doubles so cell lookups and the area-weighted sums work in floating
    // point. origin and cellSize keep the struct's defaults.
    gray.convertTo(sheet.values, CV_64F);
    sheet.background = background;
    return sheet;
}

SheetFunction CellSheet::Function() const {
    // The lambda holds its own copy of the CellSheet, so it outlives the object it came from. The
    // cv::Mat inside still shares its pixel buffer.
    const CellSheet s = *this;
    return [s](double sx, double sy) {
        const double u = (sx - s.origin.x) / s.cellSize;
        const double v = (sy - s.origin.y) / s.cellSize;
        // Written as a negation so NaN coordinates also fall to the background. With origin (0,0)
        // and cellSize 10, sx = 25 gives u = 2.5, which is column 2 (truncation equals floor
        // because u >= 0).
        if (!(u >= 0.0 && v >= 0.0 && u < s.values.cols && v < s.values.rows)) {
            return s.background;
        }
        return s.values.at<double>(static_cast<int>(v), static_cast<int>(u));
    };
}

SheetFunction SheetFromImage(const cv::Mat& sheet, double background) {
    return CellSheet::FromImage(sheet, background).Function();
}

cv::Point2d DistortPoint(const CIntrinsicParam& lens, cv::Point2d undistorted) {
    // The undistortion's source point is the distorted position (in index coordinates).
    return lens.DistortedSourcePoint(undistorted) + cv::Point2d(0.5, 0.5);
}

cv::Point2d UndistortPoint(const CIntrinsicParam& lens, cv::Point2d distorted) {
    // A lens without k1 and k2 is treated as the identity, which skips the iteration.
    if (lens.Dist.k1 == 0.0 && lens.Dist.k2 == 0.0) {
        return distorted;
    }
    // Fixed point of u = d - (u - c) f(u), refined by Newton steps on the residual.
    cv::Point2d u = distorted;
    // The loop runs at most 50 steps. It returns the last estimate without signalling whether it
    // converged.
    for (int i = 0; i < 50; ++i) {
        const cv::Point2d r = DistortPoint(lens, u) - distorted;
        // Numerical Jacobian: the lens map is smooth and close to the identity.
        const double h = 1e-4;
        const cv::Point2d dx = (DistortPoint(lens, u + cv::Point2d(h, 0)) - DistortPoint(lens, u - cv::Point2d(h, 0))) / (2 * h);
        const cv::Point2d dy = (DistortPoint(lens, u + cv::Point2d(0, h)) - DistortPoint(lens, u - cv::Point2d(0, h))) / (2 * h);
        const double det = dx.x * dy.y - dy.x * dx.y;
        // A near-singular Jacobian stops the iteration and keeps the current estimate.
        if (std::fabs(det) < 1e-12) {
            break;
        }
        // Solves J * step = r by the explicit 2x2 inverse, where the columns of J are dx and dy.
        const cv::Point2d step((dy.y * r.x - dy.x * r.y) / det, (-dx.y * r.x + dx.x * r.y) / det);
        u -= step;
        if (std::fabs(step.x) + std::fabs(step.y) < 1e-13) {
            break;
        }
    }
    return u;
}

namespace {

cv::Point2d ApplyHomography(const cv::Matx33d& H, cv::Point2d p) {
    const cv::Vec3d q = H * cv::Vec3d(p.x, p.y, 1.0);
    // Projective division. A point mapped to w = 0 yields infinities.
    return {q[0] / q[2], q[1] / q[2]};
}

}  // namespace

cv::Point2d SheetToCameraIndex(const CameraModel& model, cv::Point2d sheet) {
    // Index coordinates, the same ones as image pixel indices, so the expected corners line up
    // with the rendered frame.
    return DistortPoint(model.lens, ApplyHomography(model.sheetToCamera, sheet)) - cv::Point2d(0.5, 0.5);
}

namespace {

// What the corner map depends on: frame size, sheet pose and lens.
std::vector<double> CornerGeometry(const CameraModel& model) {
    // Compared exactly, element by element, so any change to the frame size, the pose, K, Kinv, k1
    // or k2 forces a recomputation.
    std::vector<double> key = {double(model.frameSize.width), double(model.frameSize.height),
                               model.lens.Dist.k1, model.lens.Dist.k2};
    key.insert(key.end(), model.sheetToCamera.val, model.sheetToCamera.val + 9);
    key.insert(key.end(), model.lens.K.val, model.lens.K.val + 9);
    key.insert(key.end(), model.lens.Kinv.val, model.lens.Kinv.val + 9);
    return key;
}

cv::Mat ComputePixelCornersOnSheet(const CameraModel& model) {
    const cv::Matx33d cameraToSheet = model.sheetToCamera.inv();
    const cv::Size size = model.frameSize;
    // One more row and column than the frame, because W pixels have W + 1 corners. Entry (y, x) is
    // the corner at integer position (x, y).
    cv::Mat corners(size.height + 1, size.width + 1, CV_64FC2);
    // Each range of rows writes only its own entries, so the parallel bodies do not overlap.
    cv::parallel_for_(cv::Range(0, size.height + 1), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            for (int x = 0; x <= size.width; ++x) {
                const cv::Point2d s = ApplyHomography(cameraToSheet, UndistortPoint(model.lens, {double(x), double(y)}));
                corners.at<cv::Vec2d>(y, x) = cv::Vec2d(s.x, s.y);
            }
        }
    });
    return corners;
}

// Camera pixel corners (pixel-centre coordinates x, y for corner (x, y)) on the sheet.
// A capture sequence renders dozens of frames through one unchanged geometry, and the
// lens inversion per corner is most of a frame's cost: the last map is kept.
cv::Mat PixelCornersOnSheet(const CameraModel& model) {
    // A single-entry cache shared by every thread and every model.
    static std::mutex mutex;
    static std::vector<double> lastKey;
    static cv::Mat lastCorners;
    std::vector<double> key = CornerGeometry(model);
    {
        std::lock_guard lock(mutex);
        // The lock is released during the computation, so concurrent misses each compute the map
        // and the last one to finish is stored. A hit returns the shared matrix itself, not a
        // copy.
        if (key == lastKey) return lastCorners;
    }
    cv::Mat corners = ComputePixelCornersOnSheet(model);
    std::lock_guard lock(mutex);
    lastKey = std::move(key);
    lastCorners = corners;  // shared, never written after this
    return corners;
}

double PolygonArea(const std::vector<cv::Point2d>& poly) {
    // Shoelace formula, signed by winding. The square (0,0),(1,0),(1,1),(0,1) sums 0+1+1+0 = 2, so
    // its area is 1. Callers take the absolute value.
    double a = 0.0;
    for (size_t i = 0; i < poly.size(); ++i) {
        const cv::Point2d& p = poly[i];
        const cv::Point2d& q = poly[(i + 1) % poly.size()];
        a += p.x * q.y - q.x * p.y;
    }
    return 0.5 * a;
}

// Sutherland-Hodgman against one half-plane: keep points where side(p) >= 0.
template <class Side>
void ClipHalfPlane(std::vector<cv::Point2d>& poly, std::vector<cv::Point2d>& scratch, Side side) {
    scratch.clear();
    for (size_t i = 0; i < poly.size(); ++i) {
        const cv::Point2d& p = poly[i];
        const cv::Point2d& q = poly[(i + 1) % poly.size()];
        const double sp = side(p), sq = side(q);
        if (sp >= 0.0) {
            scratch.push_back(p);
        }
        if ((sp >= 0.0) != (sq >= 0.0)) {
            // The edge crosses the line at t = sp / (sp - sq). sp = 2 and sq = -1 give t = 2/3.
            // The denominator is nonzero because the two signs differ here.
            scratch.push_back(p + (q - p) * (sp / (sp - sq)));
        }
    }
    // The result goes into scratch and is swapped back, so repeated clipping reuses both buffers
    // without reallocating.
    poly.swap(scratch);
}

// Area of the convex polygon inside the rectangle [x0, x1] x [y0, y1].
double ClippedArea(const std::vector<cv::Point2d>& quad, double x0, double y0, double x1, double y1,
                   std::vector<cv::Point2d>& poly, std::vector<cv::Point2d>& scratch) {
    poly = quad;
    ClipHalfPlane(poly, scratch, [x0](cv::Point2d p) { return p.x - x0; });
    ClipHalfPlane(poly, scratch, [x1](cv::Point2d p) { return x1 - p.x; });
    ClipHalfPlane(poly, scratch, [y0](cv::Point2d p) { return p.y - y0; });
    ClipHalfPlane(poly, scratch, [y1](cv::Point2d p) { return y1 - p.y; });
    // Fewer than 3 vertices left means the quad misses the rectangle.
    return poly.size() < 3 ? 0.0 : std::fabs(PolygonArea(poly));
}

}  // namespace

cv::Mat RenderScene(const SheetFunction& sheet, const CameraModel& model) {
    const cv::Matx33d cameraToSheet = model.sheetToCamera.inv();
    // A supersample value of 0 or less still takes one sample.
    const int n = std::max(1, model.supersample);
    const cv::Size size = model.frameSize;
    auto valueAt = [&](double cx, double cy) {
        const cv::Point2d s = ApplyHomography(cameraToSheet, UndistortPoint(model.lens, {cx, cy}));
        return sheet(s.x, s.y);
    };
    const cv::Mat cornerPos = PixelCornersOnSheet(model);
    auto cornerValue = [&](int x, int y) {
        const cv::Vec2d s = cornerPos.at<cv::Vec2d>(y, x);
        return sheet(s[0], s[1]);
    };
    cv::Mat out(size, CV_64F);
    cv::parallel_for_(cv::Range(0, size.height), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            for (int x = 0; x < size.width; ++x) {
                const double centre = valueAt(x + 0.5, y + 0.5);
                // A pixel whose centre and four corners all read the same value takes it directly.
                // Detail smaller than a pixel that lies between those five samples is then not
                // seen unless supersampleEverywhere is set.
                if (!model.supersampleEverywhere && cornerValue(x, y) == centre && cornerValue(x + 1, y) == centre &&
                    cornerValue(x, y + 1) == centre && cornerValue(x + 1, y + 1) == centre) {
                    out.at<double>(y, x) = centre;
                    continue;
                }
                double sum = 0.0;
                for (int j = 0; j < n; ++j) {
                    for (int i = 0; i < n; ++i) {
                        // An n x n grid of sample points inside the pixel. n = 3 samples at
                        // offsets 1/6, 1/2 and 5/6.
                        sum += valueAt(x + (i + 0.5) / n, y + (j + 0.5) / n);
                    }
                }
                out.at<double>(y, x) = sum / (n * n);
            }
        }
    });
    return out;
}

cv::Mat RenderScene(const CellSheet& sheet, const CameraModel& model) {
    const cv::Size size = model.frameSize;
    const cv::Mat cornerPos = PixelCornersOnSheet(model);
    cv::Mat out(size, CV_64F);
    cv::parallel_for_(cv::Range(0, size.height), [&](const cv::Range& rows) {
        std::vector<cv::Point2d> quad(4), poly, scratch;
        for (int y = rows.start; y < rows.end; ++y) {
            for (int x = 0; x < size.width; ++x) {
                // The pixel's footprint on the sheet, as the quadrilateral of its corners
                // (the lens bends its sides by far less than the accuracy wanted).
                const int cx[4] = {x, x + 1, x + 1, x}, cy[4] = {y, y, y + 1, y + 1};
                double minU = 1e300, minV = 1e300, maxU = -1e300, maxV = -1e300;
                for (int k = 0; k < 4; ++k) {
                    const cv::Vec2d s = cornerPos.at<cv::Vec2d>(cy[k], cx[k]);
                    // Corner positions converted to cell units, so cell (u, v) covers [u, u+1] x
                    // [v, v+1].
                    quad[k] = {(s[0] - sheet.origin.x) / sheet.cellSize, (s[1] - sheet.origin.y) / sheet.cellSize};
                    minU = std::min(minU, quad[k].x);
                    maxU = std::max(maxU, quad[k].x);
                    minV = std::min(minV, quad[k].y);
                    maxV = std::max(maxV, quad[k].y);
                }
                const double area = std::fabs(PolygonArea(quad));
                // Negated so that a zero-area or NaN footprint takes the background.
                if (!(area > 0.0)) {
                    out.at<double>(y, x) = sheet.background;
                    continue;
                }
                const int fu0 = static_cast<int>(std::floor(minU)), fu1 = static_cast<int>(std::floor(maxU));
                const int fv0 = static_cast<int>(std::floor(minV)), fv1 = static_cast<int>(std::floor(maxV));
                // The cell range is clamped to the sheet. The parts outside are accounted for as
                // background below.
                const int u0 = std::max(0, fu0), u1 = std::min(sheet.values.cols - 1, fu1);
                const int v0 = std::max(0, fv0), v1 = std::min(sheet.values.rows - 1, fv1);
                // A footprint inside the sheet over cells of one value takes that value: most
                // pixels of a stripe pattern, without clipping.
                if (u0 == fu0 && u1 == fu1 && v0 == fv0 && v1 == fv1) {
                    const double first = sheet.values.at<double>(v0, u0);
                    bool uniform = true;
                    for (int v = v0; v <= v1 && uniform; ++v)
                        for (int u = u0; u <= u1 && uniform; ++u) uniform = sheet.values.at<double>(v, u) == first;
                    if (uniform) {
                        out.at<double>(y, x) = first;
                        continue;
                    }
                }
                double sum = 0.0, covered = 0.0;
                for (int v = v0; v <= v1; ++v) {
                    for (int u = u0; u <= u1; ++u) {
                        const double a = ClippedArea(quad, u, v, u + 1, v + 1, poly, scratch);
                        sum += a * sheet.values.at<double>(v, u);
                        covered += a;
                    }
                }
                // The uncovered share takes the background. Area 1 with 0.6 covered at value 200
                // and background 120 gives (120 + 0.4 * 120) / 1 = 168.
                out.at<double>(y, x) = (sum + (area - covered) * sheet.background) / area;
            }
        }
    });
    return out;
}

cv::Mat ApplyCameraResponse(cv::Mat scene, const CameraModel& model, cv::RNG& rng) {
    if (model.blurSigma > 0.0) {
        cv::GaussianBlur(scene, scene, cv::Size(0, 0), model.blurSigma, model.blurSigma, cv::BORDER_REPLICATE);
    }
    // Gain and offset act before the noise, so noiseSigma is in output gray levels whatever the
    // gain.
    scene = scene * model.gain + model.offset;
    if (model.noiseSigma > 0.0) {
        cv::Mat noise(scene.size(), CV_64F);
        // Draws advance rng, so successive calls with one generator give different noise.
        rng.fill(noise, cv::RNG::NORMAL, 0.0, model.noiseSigma);
        scene += noise;
    }
    cv::Mat out;
    scene.convertTo(out, CV_8U);  // rounds and saturates
    return out;
}

cv::Mat RenderCamera(const SheetFunction& sheet, const CameraModel& model, cv::RNG& rng) {
    return ApplyCameraResponse(RenderScene(sheet, model), model, rng);
}

cv::Mat RenderCamera(const SheetFunction& sheet, const CameraModel& model) {
    // Seeded from model.seed, so the same model and sheet give the same frame on every call.
    cv::RNG rng(model.seed);
    return RenderCamera(sheet, model, rng);
}

cv::Mat RenderCamera(const CellSheet& sheet, const CameraModel& model) {
    cv::RNG rng(model.seed);
    return ApplyCameraResponse(RenderScene(sheet, model), model, rng);
}

cv::Mat RenderCamera(const cv::Mat& sheetImage, const CameraModel& model) {
    return RenderCamera(CellSheet::FromImage(sheetImage, model.background), model);
}

CellSheet CheckerBoard::Cells() const {
    CellSheet sheet;
    sheet.values.create(squaresY, squaresX, CV_64F);
    for (int v = 0; v < squaresY; ++v) {
        for (int u = 0; u < squaresX; ++u) {
            // Cell (0, 0) is dark, and the cells alternate along both rows and columns.
            sheet.values.at<double>(v, u) = ((u + v) & 1) == 0 ? dark : light;
        }
    }
    sheet.origin = origin;
    sheet.cellSize = squareSize;
    sheet.background = paper;
    return sheet;
}

SheetFunction CheckerBoard::Function() const { return Cells().Function(); }

std::vector<cv::Point2d> CheckerBoard::InnerCorners() const {
    std::vector<cv::Point2d> corners;
    // (squaresX - 1) x (squaresY - 1) points at the cell boundaries, row by row. 12 x 8 squares
    // give 11 x 7 = 77 points.
    for (int j = 1; j < squaresY; ++j) {
        for (int i = 1; i < squaresX; ++i) {
            corners.emplace_back(origin.x + i * squareSize, origin.y + j * squareSize);
        }
    }
    return corners;
}

cv::Size CheckerBoard::SheetSize() const {
    // The checker plus a margin of one square on each side, rounded up to whole sheet units.
    return {static_cast<int>(std::ceil((squaresX + 2) * squareSize)),
            static_cast<int>(std::ceil((squaresY + 2) * squareSize))};
}

std::vector<cv::Point2d> CheckerCornersInCamera(const CheckerBoard& board, const CameraModel& model) {
    std::vector<cv::Point2d> corners;
    for (const cv::Point2d& s : board.InnerCorners()) {
        corners.push_back(SheetToCameraIndex(model, s));
    }
    return corners;
}

RenderedChecker RenderChecker(const CheckerBoard& board, const CameraModel& model) {
    return {RenderCamera(board.Cells(), model), CheckerCornersInCamera(board, model)};
}

cv::Matx33d HomographyFromQuad(cv::Size2d sheetSize, const std::vector<cv::Point2d>& cameraQuad) {
    CV_Assert(cameraQuad.size() == 4);
    // Sheet corners in the order top-left, top-right, bottom-right, bottom-left, which map to
    // cameraQuad in the same order. The points pass through float precision.
    const std::vector<cv::Point2f> src = {{0.f, 0.f},
                                          {static_cast<float>(sheetSize.width), 0.f},
                                          {static_cast<float>(sheetSize.width), static_cast<float>(sheetSize.height)},
                                          {0.f, static_cast<float>(sheetSize.height)}};
    std::vector<cv::Point2f> dst;
    for (const auto& p : cameraQuad) {
        dst.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
    }
    return cv::Matx33d(cv::getPerspectiveTransform(src, dst, cv::DECOMP_LU));
}

// One RNG for the camera's lifetime, so consecutive captures differ while a new camera with the
// same seed repeats the sequence.
VirtualCamera::VirtualCamera(CameraModel model) : m_model(std::move(model)), m_rng(m_model.seed) {}

void VirtualCamera::SetSheet(const cv::Mat& sheetImage) {
    SetSheetCells(CellSheet::FromImage(sheetImage, m_model.background));
}

void VirtualCamera::SetSheetCells(CellSheet sheet) {
    // Each setter clears the other two kinds of sheet, so only one is ever set. Capture checks the
    // source, then the cells, then the function.
    m_source = nullptr;
    m_function = nullptr;
    m_cells = std::move(sheet);
}

void VirtualCamera::SetSheetFunction(SheetFunction sheet) {
    m_source = nullptr;
    m_cells.reset();
    m_function = std::move(sheet);
}

void VirtualCamera::SetSheetSource(std::function<cv::Mat()> source) {
    m_function = nullptr;
    m_cells.reset();
    m_source = std::move(source);
}

bool VirtualCamera::Init(cv::Size frameSize) {
    if (m_failOpen) {
        return false;
    }
    // This size replaces the model's frame size in every Capture.
    m_frameSize = frameSize;
    return true;
}

bool VirtualCamera::SetDeviceIndex(int) {
    if (m_failOpen) {
        return false;
    }
    // The index is ignored. The call only opens the camera unless m_failOpen is set.
    m_open = true;
    return true;
}

bool VirtualCamera::Close() { return Stop(); }

bool VirtualCamera::SetExposureTime(double exposure) {
    m_exposure = exposure;
    return true;
}

bool VirtualCamera::Start() {
    if (m_failOpen) {
        return false;
    }
    m_open = m_running = true;
    return true;
}

bool VirtualCamera::Stop() {
    m_open = m_running = false;
    return true;
}

bool VirtualCamera::BeginCapture() {
    // Under Start the camera stays open and running. Otherwise this opens it until EndCapture,
    // which closes it only when it is not running.
    if (m_running) {
        return true;
    }
    if (m_failOpen) {
        return false;
    }
    m_open = true;
    return true;
}

bool VirtualCamera::EndCapture() {
    if (!m_running) {
        m_open = false;
    }
    return true;
}

bool VirtualCamera::Capture(cv::Mat& image) {
    // Capture fails unless the camera was opened by SetDeviceIndex, Start or BeginCapture, and
    // also whenever m_failCapture is set.
    if (!m_open || m_failCapture) {
        return false;
    }
    CameraModel model = m_model;
    model.frameSize = m_frameSize;
    if (m_nominalExposure > 0.0) {
        // Exposure scales the brightness linearly. Exposure 20 with nominal 10 doubles the gain. A
        // nominal exposure of 0 or less disables the scaling.
        model.gain *= m_exposure / m_nominalExposure;
    }
    cv::Mat scene;
    if (m_source) {
        // The source is called on every capture, so it can return a new picture each time.
        scene = RenderScene(CellSheet::FromImage(m_source(), model.background), model);
    } else if (m_cells) {
        scene = RenderScene(*m_cells, model);
    } else if (m_function) {
        scene = RenderScene(m_function, model);
    } else {
        // With no sheet set, the frame is flat background before the response is applied.
        scene = cv::Mat(model.frameSize, CV_64F, cv::Scalar(model.background));
    }
    // Delivered as 3-channel BGR with equal channels.
    cv::cvtColor(ApplyCameraResponse(scene, model, m_rng), image, cv::COLOR_GRAY2BGR);
    ++m_captures;
    return true;
}

VirtualCameraArray::VirtualCameraArray(CameraModel model)
    : m_factory([model](int i) {
          CameraModel m = model;
          // Camera i gets seed model.seed + i, so the cameras' noise differs.
          m.seed = model.seed + static_cast<uint64_t>(i);
          return std::make_unique<VirtualCamera>(m);
      }) {}

VirtualCameraArray::VirtualCameraArray(Factory factory) : m_factory(std::move(factory)) {}

std::unique_ptr<ICameraCtrl> VirtualCameraArray::CreateCamera(int cameraNumber) {
    return m_factory(cameraNumber);
}

VirtualCamera* VirtualCameraArray::Camera(int creationIndex) const {
    // Null when the camera at that position is not a VirtualCamera, for example one made by a
    // custom factory.
    return dynamic_cast<VirtualCamera*>(GetCameraByPosition(creationIndex));
}

}  // namespace calibtest
