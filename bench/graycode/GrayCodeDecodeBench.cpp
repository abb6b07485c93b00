// Decoding one projector's full picture set of a 1920 x 1080 camera: ours (sub-pixel
// boundaries, codes, cross points) beside the library's structured-light Gray-code decoder
// (integer projector pixel per camera pixel) on the same pictures.
//
// Time comes from the benchmark loop. Peak memory is measured in a child process that runs
// one decode and nothing else (this program started again with --peak=<case>), so neither
// decoder's allocations count against the other; "baseline" is that child doing nothing.
#include "lumetra/core/BoundaryGridDecode.h"
#include "lumetra/core/GrayCodeSequence.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/structured_light.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

const cv::Size kCamera(1920, 1080);

struct PictureSet {
    std::string folder;
    CGrayCodeParam param;  // 1366 x 768 with phase-shift pairs
    std::vector<cv::Mat> pictures;  // in pattern-index order
};

PictureSet& Pictures() {
    static PictureSet set = [] {
        PictureSet s;
        s.param.CaptPhaseShift = true;
        s.param.MaskThres = 16;
        return s;
    }();
    return set;
}

// The patterns seen by the camera through a homography, blurred (sigma 0.8) and noisy (sigma 2).
void Generate() {
    PictureSet& s = Pictures();
    if (!s.pictures.empty())
        return;
    {
        s.folder = (std::filesystem::temp_directory_path() / ("lumetra_graycode_bench_" + std::to_string(getpid())))
                       .string() + "/";
        std::filesystem::create_directories(s.folder);
        CProjectionParam projection;
        CUVGrayCodePairArray sequence;
        sequence.Init(s.param);
        sequence.CreatePatterns(projection, s.param);
        const std::vector<cv::Point2f> from{{0, 0}, {1366, 0}, {1366, 768}, {0, 768}};
        const std::vector<cv::Point2f> to{{150, 80}, {1790, 120}, {1760, 1010}, {180, 990}};
        const cv::Mat h = cv::getPerspectiveTransform(from, to);
        cv::RNG rng(7);
        for (auto* set : sequence.Sets()) {
            cv::Mat scene, camera;
            set->GetPattern()->GetImage().convertTo(scene, CV_32F, 200.0 / 255.0, 20);
            cv::warpPerspective(scene, camera, h, kCamera, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(20));
            cv::GaussianBlur(camera, camera, cv::Size(0, 0), 0.8);
            cv::Mat noise(kCamera, CV_32F);
            rng.fill(noise, cv::RNG::NORMAL, 0, 2);
            camera += noise;
            cv::Mat picture;
            camera.convertTo(picture, CV_8U);
            cv::imwrite(s.folder + set->GetAt(0)->GetFileName(), picture);
            s.pictures.push_back(picture);
        }
    }
}

void RemovePictures() {
    if (Pictures().folder.empty())
        return;
    std::error_code ec;
    std::filesystem::remove_all(Pictures().folder, ec);
}

// Ours, from the files, as the pipeline runs it.
size_t DecodeOurs(bool phaseShift) {
    CGrayCodeParam param = Pictures().param;
    param.CalcPhaseShift = phaseShift;
    CUVGrayCodePairArray sequence;
    sequence.Init(param);
    std::vector<CCrossPointTable> tables;
    if (!DecodeGrayCodeCrossPoints(sequence, tables, {Pictures().folder}, param, 0, nullptr))
        return 0;
    size_t found = 0;
    for (size_t i = 0; i < tables[0].Size(); ++i)
        found += tables[0].Entry(i) != nullptr;
    return found;
}

// The library's decoder on the eight U and eight V bit pairs, every camera pixel.
size_t DecodeReference() {
    const auto& pictures = Pictures().pictures;
    std::vector<cv::Mat> bitPairs;
    for (int i = 2; i < 18; ++i)
        bitPairs.push_back(pictures[size_t(i)]);  // U bits 0..7, positive then inverted
    const int firstV = 2 + 2 * (8 + GrayCodePhaseShiftCount(Pictures().param.ImageSize.width));
    for (int i = firstV; i < firstV + 16; ++i)
        bitPairs.push_back(pictures[size_t(i)]);
    cv::structured_light::GrayCodePattern::Params params;
    params.width = 256;  // eight bits per direction, as in our pictures
    params.height = 256;
    auto decoder = cv::structured_light::GrayCodePattern::create(params);
    decoder->setWhiteThreshold(5);
    size_t decoded = 0;
    cv::Point pixel;
    for (int y = 0; y < kCamera.height; ++y)
        for (int x = 0; x < kCamera.width; ++x)
            decoded += !decoder->getProjPixel(bitPairs, x, y, pixel);  // false means decoded
    return decoded;
}

// The child's own high-water mark of resident memory (its rusage would also count the
// parent's pages it shared before exec).
long OwnPeakKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

long PeakKilobytes(const std::string& which) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string report = Pictures().folder + "peak-" + which + ".txt";
    const std::string args[] = {self, "--peak=" + which, "--folder=" + Pictures().folder, "--report=" + report};
    char* argv[] = {const_cast<char*>(args[0].c_str()), const_cast<char*>(args[1].c_str()),
                    const_cast<char*>(args[2].c_str()), const_cast<char*>(args[3].c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    std::ifstream in(report);
    long kilobytes = -1;
    in >> kilobytes;
    return kilobytes;
}

void ReportPeak(benchmark::State& state, const std::string& which) {
    state.counters["peak_MB"] = double(PeakKilobytes(which)) / 1024.0;
    state.counters["baseline_MB"] = double(PeakKilobytes("baseline")) / 1024.0;
}

// Arguments: phase shift (0 stripes only, 1 with phase shift), threads (0 all, 1 one, for a
// like-for-like look at the single-threaded reference).
void BM_Ours(benchmark::State& state) {
    Generate();
    const bool phaseShift = state.range(0) != 0;
    const int threads = cv::getNumThreads();
    if (state.range(1) == 1)
        cv::setNumThreads(1);
    size_t found = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(found = DecodeOurs(phaseShift));
    cv::setNumThreads(threads);
    state.counters["cross_points"] = double(found);
    if (state.range(1) == 0)
        ReportPeak(state, phaseShift ? "ours-phase" : "ours-stripes");
}

void BM_ReferenceGetProjPixel(benchmark::State& state) {
    Generate();
    size_t decoded = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(decoded = DecodeReference());
    state.counters["decoded_pixels"] = double(decoded);
    ReportPeak(state, "reference");
}

// Ours and the reference on the same pictures in one run, each decode timed on its own;
// argument: phase shift. time_ratio = ours / reference.
void BM_BesideReference(benchmark::State& state) {
    Generate();
    const bool phaseShift = state.range(0) != 0;
    double ours = 0, reference = 0;
    size_t found = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(found = DecodeOurs(phaseShift));
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(DecodeReference());
        const auto t2 = std::chrono::steady_clock::now();
        ours += std::chrono::duration<double, std::milli>(t1 - t0).count();
        reference += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    state.counters["ours_ms"] = ours / double(state.iterations());
    state.counters["reference_ms"] = reference / double(state.iterations());
    state.counters["time_ratio"] = ours / reference;
    state.counters["cross_points"] = double(found);
    ReportPeak(state, phaseShift ? "ours-phase" : "ours-stripes");
}

BENCHMARK(BM_BesideReference)->ArgName("phase")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Ours)->ArgNames({"phase", "one_thread"})->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReferenceGetProjPixel)->Unit(benchmark::kMillisecond)->Iterations(3);

// The child of a peak measurement: the pictures are read from the parent's folder, as
// each decoder needs them (the reference wants them all in memory).
int RunPeakChild(const std::string& which, const std::string& folder) {
    if (which == "baseline")
        return 0;
    if (folder.empty())
        return 2;
    Pictures().folder = folder;
    if (which == "ours-stripes" || which == "ours-phase")
        return DecodeOurs(which == "ours-phase") > 0 ? 0 : 1;
    if (which == "reference") {
        CUVGrayCodePairArray sequence;
        sequence.Init(Pictures().param);
        for (auto* set : sequence.Sets())
            Pictures().pictures.push_back(cv::imread(folder + set->GetAt(0)->GetFileName(), cv::IMREAD_UNCHANGED));
        return DecodeReference() > 0 ? 0 : 1;
    }
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string peak, folder, report;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--peak=", 0) == 0)
            peak = arg.substr(7);
        else if (arg.rfind("--folder=", 0) == 0)
            folder = arg.substr(9);
        else if (arg.rfind("--report=", 0) == 0)
            report = arg.substr(9);
    }
    if (!peak.empty()) {
        const int result = RunPeakChild(peak, folder);
        std::ofstream(report) << OwnPeakKilobytes() << "\n";
        return result;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    RemovePictures();
    return 0;
}
