#pragma once
// Checker pictures of known geometry for the cross-point tests and benchmark: a board of
// nx x ny inner points placed in the camera frame with a rotation and a keystone, rendered
// by the virtual camera with blur and noise.
#include "tests/support/calib/VirtualCamera.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace crosspointtest {

struct CheckerPose {
    double angleDeg = 0.0;   // rotation of the board in the picture
    double keystoneX = 0.0;  // top edge narrower (> 0) or wider than the bottom edge
    double keystoneY = 0.0;  // left edge shorter (> 0) or longer than the right edge
    double fill = 0.85;      // share of the frame the rotated sheet's bounding box may take
    cv::Point2d shift{0.0, 0.0};
};

struct CheckerScene {
    int nx = 11;
    int ny = 7;
    cv::Size frame{1280, 960};
    CheckerPose pose;
    double blur = 1.5;
    double noise = 2.0;
    std::uint64_t seed = 1;
};

inline calibtest::CheckerBoard Board(const CheckerScene& scene)
{
    calibtest::CheckerBoard board;
    board.squaresX = scene.nx + 1;
    board.squaresY = scene.ny + 1;
    return board;
}

inline calibtest::CameraModel Camera(const CheckerScene& scene)
{
    const calibtest::CheckerBoard board = Board(scene);
    const cv::Size2d sheet = board.SheetSize();
    const double a = scene.pose.angleDeg * CV_PI / 180.0, c = std::cos(a), s = std::sin(a);
    const double boxW = sheet.width * std::abs(c) + sheet.height * std::abs(s);
    const double boxH = sheet.width * std::abs(s) + sheet.height * std::abs(c);
    const double keystone = 1.0 + std::max(std::abs(scene.pose.keystoneX), std::abs(scene.pose.keystoneY));
    const double scale = scene.pose.fill * std::min(scene.frame.width / boxW, scene.frame.height / boxH) / keystone;
    const cv::Point2d centre(scene.frame.width / 2.0 + scene.pose.shift.x, scene.frame.height / 2.0 + scene.pose.shift.y);
    // Sheet corners about the sheet centre, squeezed for the keystone, then turned.
    const double hw = sheet.width / 2.0, hh = sheet.height / 2.0;
    const double kx = scene.pose.keystoneX, ky = scene.pose.keystoneY;
    const cv::Point2d local[4] = {{-hw * (1 - kx), -hh * (1 - ky)},
                                  {hw * (1 - kx), -hh * (1 + ky)},
                                  {hw * (1 + kx), hh * (1 + ky)},
                                  {-hw * (1 + kx), hh * (1 - ky)}};
    std::vector<cv::Point2d> quad;
    for (const cv::Point2d& p : local)
        quad.push_back(centre + scale * cv::Point2d(c * p.x - s * p.y, s * p.x + c * p.y));
    calibtest::CameraModel model;
    model.frameSize = scene.frame;
    model.sheetToCamera = calibtest::HomographyFromQuad(sheet, quad);
    model.blurSigma = scene.blur;
    model.noiseSigma = scene.noise;
    model.seed = scene.seed;
    model.background = 120.0;
    return model;
}

inline calibtest::RenderedChecker Render(const CheckerScene& scene)
{
    return calibtest::RenderChecker(Board(scene), Camera(scene));
}

// A pose drawn at random: rotation up to +-20 degrees, keystone up to 8 %.
inline CheckerPose RandomPose(std::mt19937& rng)
{
    std::uniform_real_distribution<double> angle(-20.0, 20.0), keystone(-0.08, 0.08);
    CheckerPose pose;
    pose.angleDeg = angle(rng);
    pose.keystoneX = keystone(rng);
    pose.keystoneY = keystone(rng);
    return pose;
}

// The picture under other lighting: each gray level v becomes
// offset + gain * 255 * (v / 255)^gamma, saturated to 0..255.
inline cv::Mat ChangeLighting(const cv::Mat& image, double gain, double offset, double gamma)
{
    cv::Mat lut(1, 256, CV_8U), out;
    for (int v = 0; v < 256; ++v)
        lut.at<std::uint8_t>(v) = cv::saturate_cast<std::uint8_t>(offset + gain * 255.0 * std::pow(v / 255.0, gamma));
    cv::LUT(image, lut, out);
    return out;
}

// Scene n of a series unlike the scenes the detection was tuned on: boards 6 x 4 to 13 x 9,
// turned up to +-40 degrees (every fifth one standing upright), keystone up to 15 %, blur
// 0.6 to 2.4, noise 1 to 10, in frames from 1024 x 768 to 2592 x 1944, rendered and then
// lit with a gain, an offset and a gamma drawn from rng.
inline calibtest::RenderedChecker UnseenScene(int n, std::mt19937& rng, CheckerScene& scene)
{
    std::uniform_real_distribution<double> angle(-40.0, 40.0), keystone(-0.15, 0.15), blur(0.6, 2.4),
        noise(1.0, 10.0), gain(0.35, 1.0), offset(0.0, 40.0), gamma(0.5, 2.0);
    const cv::Size frames[] = {{1280, 960}, {1920, 1080}, {1024, 768}, {2592, 1944}};
    const cv::Size boards[] = {{11, 7}, {9, 6}, {8, 5}, {13, 9}, {6, 4}, {10, 7}};
    scene = CheckerScene();
    scene.nx = boards[n % 6].width;
    scene.ny = boards[n % 6].height;
    scene.frame = frames[n % 4];
    scene.pose.angleDeg = angle(rng) + (n % 5 == 4 ? 90.0 : 0.0);
    scene.pose.keystoneX = keystone(rng);
    scene.pose.keystoneY = keystone(rng);
    scene.pose.fill = 0.55 + 0.015 * (n % 24);
    scene.blur = blur(rng);
    scene.noise = noise(rng);
    scene.seed = std::uint64_t(300 + n);
    calibtest::RenderedChecker r = Render(scene);
    const double g = gain(rng), o = offset(rng), e = gamma(rng);
    r.image = ChangeLighting(r.image, g, o, e);
    return r;
}

// The changes a photograph goes through to see how the detection holds up on pictures it
// was not tuned on: gamma, blur, size, compression and sharpness. scale: the change of size.
struct PhotoChange {
    const char* name;
    double scale;
};

inline const std::vector<PhotoChange>& PhotoChanges()
{
    static const std::vector<PhotoChange> changes{{"gamma 0.5", 1.0}, {"gamma 2.0", 1.0}, {"blur 1.0", 1.0},
                                                  {"blur 1.5", 1.0},  {"size 0.8", 0.8},  {"size 1.5", 1.5},
                                                  {"jpeg 20", 1.0},   {"sharpened", 1.0}};
    return changes;
}

// The photograph after change k of PhotoChanges.
inline cv::Mat ChangePhotograph(const cv::Mat& photo, std::size_t k)
{
    cv::Mat out;
    const double scale = PhotoChanges().at(k).scale;
    switch (k) {
    case 0: return ChangeLighting(photo, 1.0, 0.0, 0.5);
    case 1: return ChangeLighting(photo, 1.0, 0.0, 2.0);
    case 2: cv::GaussianBlur(photo, out, {0, 0}, 1.0); return out;
    case 3: cv::GaussianBlur(photo, out, {0, 0}, 1.5); return out;
    case 4:
    case 5: cv::resize(photo, out, {}, scale, scale, scale < 1 ? cv::INTER_AREA : cv::INTER_CUBIC); return out;
    case 6: {
        std::vector<std::uint8_t> bytes;
        cv::imencode(".jpg", photo, bytes, {cv::IMWRITE_JPEG_QUALITY, 20});
        return cv::imdecode(bytes, cv::IMREAD_GRAYSCALE);
    }
    default: {
        cv::Mat soft;
        cv::GaussianBlur(photo, soft, {0, 0}, 1.5);
        cv::addWeighted(photo, 2.0, soft, -1.0, 0, out);
        return out;
    }
    }
}

// Points of the photograph moved with a change of size (pixel centres at x + 0.5).
inline std::vector<cv::Point2d> ScalePoints(const std::vector<cv::Point2d>& points, double scale)
{
    std::vector<cv::Point2d> scaled;
    for (const cv::Point2d& p : points)
        scaled.push_back((p + cv::Point2d(0.5, 0.5)) * scale - cv::Point2d(0.5, 0.5));
    return scaled;
}

// RMS distance of the points to the truth, entry by entry.
inline double RmsError(const std::vector<cv::Point2d>& points, const std::vector<cv::Point2d>& truth)
{
    if (points.size() != truth.size() || points.empty())
        return std::numeric_limits<double>::infinity();
    double sum = 0.0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const cv::Point2d d = points[i] - truth[i];
        sum += d.dot(d);
    }
    return std::sqrt(sum / double(points.size()));
}

// RMS distance of each point to its nearest truth point, for detectors whose order differs.
inline double RmsErrorUnordered(const std::vector<cv::Point2d>& points, const std::vector<cv::Point2d>& truth)
{
    if (points.size() != truth.size() || points.empty())
        return std::numeric_limits<double>::infinity();
    double sum = 0.0;
    for (const cv::Point2d& p : points) {
        double best = std::numeric_limits<double>::infinity();
        for (const cv::Point2d& t : truth)
            best = std::min(best, (p - t).dot(p - t));
        sum += best;
    }
    return std::sqrt(sum / double(points.size()));
}

// Index of the truth point nearest to p; -1 when there is none.
inline int NearestIndex(const std::vector<cv::Point2d>& truth, const cv::Point2d& p)
{
    int best = -1;
    double bestDistance = 0.0;
    for (std::size_t i = 0; i < truth.size(); ++i) {
        const double d = cv::norm(truth[i] - p);
        if (best < 0 || d < bestDistance) {
            bestDistance = d;
            best = int(i);
        }
    }
    return best;
}

// The truth's grid (nx x ny points, row by row from any of its corners, as another finder
// numbers it) in the reading order of the detection: rows are the lines flatter than 45
// degrees, top to bottom, each read left to right. readNx and readNy become the points per
// row and the rows of that reading: ny and nx when the truth's rows of nx points are steep.
inline std::vector<cv::Point2d> ReadingOrder(const std::vector<cv::Point2d>& truth, int nx, int ny, int& readNx,
                                             int& readNy)
{
    readNx = nx;
    readNy = ny;
    if (nx < 2 || ny < 2 || truth.size() != std::size_t(nx * ny))
        return truth;
    const auto at = [&](int i, int j) { return truth[std::size_t(i * nx + j)]; };
    // Direction along the truth's rows: from the first point of each row to its last.
    cv::Point2d along(0, 0);
    for (int i = 0; i < ny; ++i)
        along += at(i, nx - 1) - at(i, 0);
    const bool steep = std::abs(along.y) > std::abs(along.x);
    if (steep)
        std::swap(readNx, readNy);
    // Point (r, c) of the reading taken from the truth, turned and flipped as needed.
    const auto source = [&](int r, int c, bool flipRows, bool flipColumns) {
        const int rr = flipRows ? readNy - 1 - r : r, cc = flipColumns ? readNx - 1 - c : c;
        return steep ? at(cc, rr) : at(rr, cc);
    };
    double down = 0, right = 0;
    for (int c = 0; c < readNx; ++c)
        down += source(readNy - 1, c, false, false).y - source(0, c, false, false).y;
    for (int r = 0; r < readNy; ++r)
        right += source(r, readNx - 1, false, false).x - source(r, 0, false, false).x;
    std::vector<cv::Point2d> read;
    for (int r = 0; r < readNy; ++r)
        for (int c = 0; c < readNx; ++c)
            read.push_back(source(r, c, down < 0, right < 0));
    return read;
}

// Whether the points are the truth's grid (numbered nx x ny from any corner) read in the
// detection's order (ReadingOrder): entry i nearest to the truth's point i of that order.
inline bool SameGridOrder(const std::vector<cv::Point2d>& points, const std::vector<cv::Point2d>& truth, int nx, int ny)
{
    if (points.size() != std::size_t(nx * ny) || truth.size() != points.size())
        return false;
    int readNx = 0, readNy = 0;
    const std::vector<cv::Point2d> read = ReadingOrder(truth, nx, ny, readNx, readNy);
    for (std::size_t i = 0; i < points.size(); ++i)
        if (NearestIndex(read, points[i]) != int(i))
            return false;
    return true;
}

} // namespace crosspointtest
