// Time per picture and RMS error against the rendered corners, for our detection and for
// the library's findChessboardCorners + cornerSubPix and findChessboardCornersSB (with and
// without CALIB_CB_ACCURACY), on the same pictures: 11 x 7 inner points, random poses up
// to +-20 degrees with a keystone, blur 1.5, noise 2 or 5.
#include "lumetra/core/CheckerCrossPoint.h"
#include "tests/support/calib/CheckerScene.h"

#include <benchmark/benchmark.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <chrono>
#include <filesystem>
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

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// One picture through our finder and the library's sector-based finder with its accuracy
// option, each timed on its own.
struct Side {
    double ms = 0, squares = 0;
    long points = 0, found = 0, ordered = 0;
};

void Measure(const cv::Mat& image, int nx, int ny, const std::vector<cv::Point2d>* truth, Side& ours, Side& sb,
             std::vector<cv::Point2d>& a, std::vector<cv::Point2d>& b)
{
    a.clear();
    b.clear();
    auto t0 = Clock::now();
    const bool okA = Ours(image, nx, ny, a);
    auto t1 = Clock::now();
    const bool okB = SectorBasedAccuracy(image, nx, ny, b);
    auto t2 = Clock::now();
    ours.ms += Milliseconds(t0, t1);
    sb.ms += Milliseconds(t1, t2);
    for (auto [side, ok, points] : {std::tuple{&ours, okA, &a}, std::tuple{&sb, okB, &b}}) {
        if (!ok || points->size() != std::size_t(nx * ny))
            continue;
        ++side->found;
        if (!truth)
            continue;
        const double rms = RmsErrorUnordered(*points, *truth);
        side->squares += rms * rms * double(points->size());
        side->points += long(points->size());
        bool inOrder = true;
        for (std::size_t i = 0; i < points->size() && inOrder; ++i)
            inOrder = cv::norm((*points)[i] - (*truth)[i]) < 1.0;
        side->ordered += inOrder;
    }
}

void Report(benchmark::State& state, const Side& ours, const Side& sb, long pictures)
{
    state.counters["pictures"] = double(pictures);
    state.counters["ours_found"] = double(ours.found);
    state.counters["ours_in_order"] = double(ours.ordered);
    state.counters["sb_found"] = double(sb.found);
    if (ours.points)
        state.counters["ours_rms_px"] = std::sqrt(ours.squares / double(ours.points));
    if (sb.points)
        state.counters["sb_rms_px"] = std::sqrt(sb.squares / double(sb.points));
    state.counters["ours_ms"] = ours.ms / double(pictures);
    state.counters["sb_ms"] = sb.ms / double(pictures);
    state.counters["time_ratio"] = ours.ms / sb.ms;
}

// Rendered 1920 x 1080 boards, 11 x 7 and 9 x 6 in turn, tilted up to 25 degrees with a
// keystone; argument: noise (blur 0.7 at noise 2, 1.5 at noise 5). in_order: every entry
// within 1 px of the true corner of the same index.
void BM_BesideSectorBasedAccuracy(benchmark::State& state)
{
    const int noise = int(state.range(0));
    static std::map<int, std::vector<std::pair<CheckerScene, calibtest::RenderedChecker>>> sets;
    auto& set = sets[noise];
    if (set.empty()) {
        std::mt19937 rng(25);
        std::uniform_real_distribution<double> angle(-25.0, 25.0), keystone(-0.08, 0.08);
        for (int i = 0; i < 6; ++i) {
            CheckerScene scene;
            scene.nx = i % 2 ? 9 : 11;
            scene.ny = i % 2 ? 6 : 7;
            scene.frame = {1920, 1080};
            scene.pose.angleDeg = angle(rng);
            scene.pose.keystoneX = keystone(rng);
            scene.pose.keystoneY = keystone(rng);
            scene.blur = noise <= 2 ? 0.7 : 1.5;
            scene.noise = noise;
            scene.seed = std::uint64_t(i + 1);
            set.emplace_back(scene, Render(scene));
        }
    }
    Side ours, sb;
    long pictures = 0;
    std::vector<cv::Point2d> a, b;
    for (auto _ : state)
        for (const auto& [scene, picture] : set) {
            Measure(picture.image, scene.nx, scene.ny, &picture.corners, ours, sb, a, b);
            ++pictures;
        }
    Report(state, ours, sb, pictures);
}

// Real 640 x 480 photographs of a 9 x 6 board (the image library's examples), one set per
// argument: 0 the left camera's, 1 the right camera's. Each board is asked for at the counts
// that fit the way it stands (9 x 6 when its rows of nine points are flatter than 45 degrees,
// else 6 x 9). The reference's corners stand in for the truth: in_order counts photographs
// whose points are its grid in reading order (rows top to bottom, each left to right),
// within_1px the share of points within 1 px of the reference's corner of the same entry.
void BM_RealPhotographs(benchmark::State& state)
{
    const std::string prefix = state.range(0) == 0 ? "left" : "right";
    std::vector<cv::Mat> photos;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/share/doc/opencv-doc/examples/data", error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && name.size() == prefix.size() + 6 && name.ends_with(".jpg") &&
            std::isdigit(static_cast<unsigned char>(name[name.size() - 5])))
            photos.push_back(cv::imread(entry.path().string(), cv::IMREAD_GRAYSCALE));
    }
    if (photos.empty()) {
        state.SkipWithError("sample photographs missing (scripts/install-deps.sh installs them)");
        return;
    }
    Side ours, sb;
    long pictures = 0, ordered = 0, points = 0, within = 0;
    double squares = 0.0, worst = 0.0;
    std::vector<cv::Point2d> a, b;
    // The reference's corners at 9 x 6, numbered from whichever corner it chose.
    std::vector<std::vector<cv::Point2d>> references;
    for (const cv::Mat& photo : photos) {
        std::vector<cv::Point2d> corners;
        SectorBasedAccuracy(photo, 9, 6, corners);
        references.push_back(corners);
    }
    for (auto _ : state)
        for (std::size_t k = 0; k < photos.size(); ++k) {
            int nx = 9, ny = 6;
            const std::vector<cv::Point2d> read = ReadingOrder(references[k], 9, 6, nx, ny);
            Measure(photos[k], nx, ny, nullptr, ours, sb, a, b);
            ++pictures;
            if (a.size() != 54 || read.size() != 54)
                continue;
            ordered += SameGridOrder(a, references[k], 9, 6);
            for (std::size_t i = 0; i < a.size(); ++i) {
                const double off = cv::norm(read[i] - a[i]);
                squares += off * off;
                worst = std::max(worst, off);
                within += off <= 1.0;
                ++points;
            }
        }
    Report(state, ours, sb, pictures);
    state.counters["ours_in_order"] = double(ordered);
    if (points) {
        state.counters["ours_rms_px"] = std::sqrt(squares / double(points));
        state.counters["within_1px"] = double(within) / double(points);
        state.counters["worst_px"] = worst;
    }
    state.SetLabel(prefix + " set, against the reference's corners");
}

// Checks of a reading against the truth in reading order: found, wrong (out of order or a
// point more than 3 px from its corner), and the squared error of the points found right.
struct Tally {
    long tried = 0, found = 0, wrong = 0, points = 0;
    double squares = 0.0, worst = 0.0;
    void Add(bool ok, const std::vector<cv::Point2d>& points, const std::vector<cv::Point2d>& read)
    {
        ++tried;
        if (!ok)
            return;
        ++found;
        double sum = 0.0, far = 0.0;
        for (std::size_t i = 0; i < points.size() && i < read.size(); ++i) {
            const double off = cv::norm(points[i] - read[i]);
            sum += off * off;
            far = std::max(far, off);
        }
        if (points.size() != read.size() || far > 3.0) {
            ++wrong;
            return;
        }
        squares += sum;
        this->points += long(points.size());
        worst = std::max(worst, far);
    }
    void Report(benchmark::State& state) const
    {
        state.counters["tried"] = double(tried);
        state.counters["found"] = double(found);
        state.counters["wrong"] = double(wrong);
        if (points) {
            state.counters["rms_px"] = std::sqrt(squares / double(points));
            state.counters["worst_px"] = worst;
        }
    }
};

// Rendered boards unlike those the finder was tuned on (UnseenScene), each asked for at the
// counts that fit the way it stands.
void BM_UnseenBoards(benchmark::State& state)
{
    static std::vector<std::pair<CheckerScene, calibtest::RenderedChecker>> set;
    if (set.empty()) {
        std::mt19937 rng(777);
        for (int n = 0; n < 24; ++n) {
            CheckerScene scene;
            calibtest::RenderedChecker r = UnseenScene(n, rng, scene);
            set.emplace_back(scene, r);
        }
    }
    Tally tally;
    for (auto _ : state)
        for (const auto& [scene, picture] : set) {
            int nx = 0, ny = 0;
            const std::vector<cv::Point2d> read = ReadingOrder(picture.corners, scene.nx, scene.ny, nx, ny);
            std::vector<cv::Point2d> points;
            const bool ok = Ours(picture.image, nx, ny, points);
            tally.Add(ok, points, read);
        }
    tally.Report(state);
}

// The real photographs changed in gamma (0.5, 2), blur (1, 1.5 px), size (0.8, 1.5),
// compression (quality 20) and sharpness, each asked for at the counts that fit its board;
// the reference's corners on the unchanged photograph, scaled with it, stand in for the truth.
void BM_ChangedPhotographs(benchmark::State& state)
{
    std::vector<std::pair<cv::Mat, std::vector<cv::Point2d>>> photos;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/share/doc/opencv-doc/examples/data", error)) {
        const std::string name = entry.path().filename().string();
        if ((name.rfind("left", 0) == 0 || name.rfind("right", 0) == 0) && name.ends_with(".jpg") &&
            std::isdigit(static_cast<unsigned char>(name[name.size() - 5]))) {
            cv::Mat photo = cv::imread(entry.path().string(), cv::IMREAD_GRAYSCALE);
            std::vector<cv::Point2d> corners;
            if (SectorBasedAccuracy(photo, 9, 6, corners))
                photos.emplace_back(photo, corners);
        }
    }
    if (photos.empty()) {
        state.SkipWithError("sample photographs missing (scripts/install-deps.sh installs them)");
        return;
    }
    Tally tally;
    for (auto _ : state)
        for (const auto& [photo, reference] : photos)
            for (std::size_t change = 0; change < PhotoChanges().size(); ++change) {
                const cv::Mat image = ChangePhotograph(photo, change);
                const std::vector<cv::Point2d> scaled = ScalePoints(reference, PhotoChanges()[change].scale);
                int nx = 0, ny = 0;
                const std::vector<cv::Point2d> read = ReadingOrder(scaled, 9, 6, nx, ny);
                std::vector<cv::Point2d> points;
                const bool ok = Ours(image, nx, ny, points);
                tally.Add(ok, points, read);
            }
    tally.Report(state);
}

} // namespace

BENCHMARK(BM_UnseenBoards)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangedPhotographs)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BesideSectorBasedAccuracy)->ArgName("noise")->Arg(2)->Arg(5)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealPhotographs)->ArgName("right")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Run, Ours, Ours)->Apply(Arguments);
BENCHMARK_CAPTURE(Run, FindChessboardCorners_CornerSubPix, ClassicSubPix)->Apply(Arguments);
BENCHMARK_CAPTURE(Run, FindChessboardCornersSB, SectorBased)->Apply(Arguments);
BENCHMARK_CAPTURE(Run, FindChessboardCornersSB_Accuracy, SectorBasedAccuracy)->Apply(Arguments);
