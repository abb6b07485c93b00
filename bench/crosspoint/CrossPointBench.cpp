// Time per picture and RMS error against the rendered corners, for our detection and for
// the library's findChessboardCorners + cornerSubPix and findChessboardCornersSB (with and
// without CALIB_CB_ACCURACY), on the same pictures: 11 x 7 inner points, random poses up
// to +-20 degrees with a keystone, blur 1.5, noise 2 or 5.
#include "CheckerCrossPoint.h"
#include "CheckerScene.h"

#include <benchmark/benchmark.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <iostream>
#include <map>
#include <random>

using namespace crosspointtest;

namespace {

constexpr int kPictures = 4;
const cv::Size kFrames[] = {{1280, 960}, {1920, 1080}};

struct PictureSet {
    std::vector<calibtest::RenderedChecker> pictures;
    int nx = 11, ny = 7;
};

const PictureSet& Pictures(int frame, int noise)
{
    static std::map<std::pair<int, int>, PictureSet> sets;
    PictureSet& set = sets[{frame, noise}];
    if (set.pictures.empty()) {
        std::mt19937 rng(2026);
        for (int i = 0; i < kPictures; ++i) {
            CheckerScene scene;
            scene.frame = kFrames[frame];
            scene.pose = RandomPose(rng);
            scene.blur = 1.5;
            scene.noise = noise;
            scene.seed = std::uint64_t(i + 1);
            set.pictures.push_back(Render(scene));
        }
    }
    return set;
}

using Finder = bool (*)(const cv::Mat& image, int nx, int ny, std::vector<cv::Point2d>& points);

bool Ours(const cv::Mat& image, int nx, int ny, std::vector<cv::Point2d>& points)
{
    cv::Mat debug;
    // The detection prints every point; keep the table readable.
    std::streambuf* out = std::cout.rdbuf(nullptr);
    const bool ok = FindCheckerCrossPoints(image, CCheckerCrossPointInfo(nx, ny, 29.988), 0, points, debug);
    std::cout.rdbuf(out);
    std::cout.clear();
    return ok;
}

bool ToPoints(bool ok, const std::vector<cv::Point2f>& corners, std::vector<cv::Point2d>& points)
{
    for (const cv::Point2f& c : corners)
        points.emplace_back(c.x, c.y);
    return ok;
}

bool ClassicSubPix(const cv::Mat& image, int nx, int ny, std::vector<cv::Point2d>& points)
{
    std::vector<cv::Point2f> corners;
    const bool ok = cv::findChessboardCorners(image, {nx, ny}, corners);
    if (ok)
        cv::cornerSubPix(image, corners, {11, 11}, {-1, -1},
                         cv::TermCriteria(cv::TermCriteria::EPS + cv::TermCriteria::COUNT, 30, 0.001));
    return ToPoints(ok, corners, points);
}

bool SectorBased(const cv::Mat& image, int nx, int ny, std::vector<cv::Point2d>& points)
{
    std::vector<cv::Point2f> corners;
    return ToPoints(cv::findChessboardCornersSB(image, {nx, ny}, corners), corners, points);
}

bool SectorBasedAccuracy(const cv::Mat& image, int nx, int ny, std::vector<cv::Point2d>& points)
{
    std::vector<cv::Point2f> corners;
    return ToPoints(cv::findChessboardCornersSB(image, {nx, ny}, corners, cv::CALIB_CB_ACCURACY), corners, points);
}

// Arguments: frame index, noise. Counters: RMS error (each point to its nearest true
// corner, as the library may number the grid from another corner) over the pictures found,
// and the share of pictures found.
void Run(benchmark::State& state, Finder finder)
{
    const PictureSet& set = Pictures(int(state.range(0)), int(state.range(1)));
    double squares = 0;
    long points = 0, found = 0, tried = 0;
    std::size_t next = 0;
    for (auto _ : state) {
        const calibtest::RenderedChecker& picture = set.pictures[next++ % set.pictures.size()];
        std::vector<cv::Point2d> result;
        const bool ok = finder(picture.image, set.nx, set.ny, result);
        state.PauseTiming();
        ++tried;
        if (ok && result.size() == picture.corners.size()) {
            const double rms = RmsErrorUnordered(result, picture.corners);
            squares += rms * rms * double(result.size());
            points += long(result.size());
            ++found;
        }
        state.ResumeTiming();
    }
    state.counters["rms_px"] = points ? std::sqrt(squares / double(points)) : -1.0;
    state.counters["found"] = tried ? double(found) / double(tried) : 0.0;
    state.SetLabel(std::to_string(kFrames[state.range(0)].width) + "x" + std::to_string(kFrames[state.range(0)].height) +
                   " noise " + std::to_string(state.range(1)));
}

void Arguments(benchmark::internal::Benchmark* b)
{
    for (int frame = 0; frame < 2; ++frame)
        for (int noise : {2, 5})
            b->Args({frame, noise});
    b->Iterations(2 * kPictures)->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK_CAPTURE(Run, Ours, Ours)->Apply(Arguments);
BENCHMARK_CAPTURE(Run, FindChessboardCorners_CornerSubPix, ClassicSubPix)->Apply(Arguments);
BENCHMARK_CAPTURE(Run, FindChessboardCornersSB, SectorBased)->Apply(Arguments);
BENCHMARK_CAPTURE(Run, FindChessboardCornersSB_Accuracy, SectorBasedAccuracy)->Apply(Arguments);
