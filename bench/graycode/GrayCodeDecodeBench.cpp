// Decoding one projector's full picture set (a 1366 x 768 projector seen by a 1920 x 1080
// camera, a 1920 x 1080 projector by a 2592 x 1944 and by a 1920 x 1080 camera, a
// 2560 x 1440 projector by a 1280 x 960 camera, where the projector's stripes are finer
// than the camera's pixels): ours (sub-pixel
// boundaries, codes, cross points) beside the library's structured-light Gray-code decoder
// (integer projector pixel per camera pixel) on the same pictures. Cases 0-3 are warped
// from the patterns (each camera pixel samples one pattern point); the rendered cases
// integrate each pattern over every camera pixel's footprint, as a lens does, so stripe
// edges finer than a camera pixel still show as grey levels, and every projector pixel
// yields its crossing (two or three times as many as the warped pictures give).
//
// Time comes from the benchmark loop. Peak memory is measured in a child process that runs
// one decode and nothing else (this program started again with --peak=<case>), so neither
// decoder's allocations count against the other; "baseline" is that child doing nothing.
#include "lumetra/core/BoundaryGridDecode.h"
#include "lumetra/core/GrayCodeSequence.h"
#include "tests/support/calib/VirtualCamera.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/structured_light.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// The sizes decoded: a projector's pictures seen by a camera through a homography that puts
// the projector over most of the frame.
struct SizeCase {
    cv::Size projector, camera;
    bool rendered = false;
};
const SizeCase kSizes[] = {{{1366, 768}, {1920, 1080}},        {{1920, 1080}, {2592, 1944}},
                           {{1920, 1080}, {1920, 1080}},       {{2560, 1440}, {1280, 960}},
                           {{1366, 768}, {1920, 1080}, true},  {{1920, 1080}, {2592, 1944}, true},
                           {{1920, 1080}, {1920, 1080}, true}, {{2560, 1440}, {1280, 960}, true},
                           {{1920, 1080}, {1280, 960}},        {{1920, 1080}, {1280, 960}, true}};
constexpr int kSizeCount = int(std::size(kSizes));

struct PictureSet {
    std::string folder;
    CGrayCodeParam param;  // the projector's size with phase-shift pairs
    cv::Size camera;
    std::vector<cv::Mat> pictures;  // in pattern-index order
};

PictureSet& Pictures(int size) {
    static PictureSet sets[kSizeCount];
    PictureSet& s = sets[size];
    if (s.camera.empty()) {
        s.camera = kSizes[size].camera;
        s.param.ImageSize.width = kSizes[size].projector.width;
        s.param.ImageSize.height = kSizes[size].projector.height;
        s.param.CaptPhaseShift = true;
        s.param.MaskThres = 16;
    }
    return s;
}

// The patterns seen by the camera through a homography, blurred (sigma 0.8) and noisy (sigma 2).
void Generate(int size) {
    const bool rendered = kSizes[size].rendered;
    PictureSet& s = Pictures(size);
    if (!s.pictures.empty())
        return;
    s.folder = (std::filesystem::temp_directory_path() /
                ("lumetra_graycode_bench_" + std::to_string(getpid()) + "_" + std::to_string(size)))
                   .string() + "/";
    std::filesystem::create_directories(s.folder);
    CProjectionParam projection;
    projection.PjInfo.width = s.param.ImageSize.width;
    projection.PjInfo.height = s.param.ImageSize.height;
    CUVGrayCodePairArray sequence;
    sequence.Init(s.param);
    sequence.CreatePatterns(projection, s.param);
    const float pw = float(s.param.ImageSize.width), ph = float(s.param.ImageSize.height);
    const float cw = float(s.camera.width) / 1920.0f, ch = float(s.camera.height) / 1080.0f;
    const std::vector<cv::Point2f> from{{0, 0}, {pw, 0}, {pw, ph}, {0, ph}};
    const std::vector<cv::Point2f> to{{150 * cw, 80 * ch}, {1790 * cw, 120 * ch}, {1760 * cw, 1010 * ch}, {180 * cw, 990 * ch}};
    const cv::Mat h = cv::getPerspectiveTransform(from, to);
    calibtest::CameraModel model;
    model.frameSize = s.camera;
    model.sheetToCamera = calibtest::HomographyFromQuad(cv::Size2d(pw, ph), {to.begin(), to.end()});
    model.blurSigma = 0.8;
    model.gain = 200.0 / 255.0;
    model.offset = 20;
    model.noiseSigma = 2;
    cv::RNG rng(7);
    for (auto* set : sequence.Sets()) {
        if (rendered) {
            ++model.seed;
            const cv::Mat picture = calibtest::RenderCamera(set->GetPattern()->GetImage(), model);
            cv::imwrite(s.folder + set->GetAt(0)->GetFileName(), picture);
            s.pictures.push_back(picture);
            continue;
        }
        cv::Mat scene, camera;
        set->GetPattern()->GetImage().convertTo(scene, CV_32F, 200.0 / 255.0, 20);
        cv::warpPerspective(scene, camera, h, s.camera, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(20));
        cv::GaussianBlur(camera, camera, cv::Size(0, 0), 0.8);
        cv::Mat noise(s.camera, CV_32F);
        rng.fill(noise, cv::RNG::NORMAL, 0, 2);
        camera += noise;
        cv::Mat picture;
        camera.convertTo(picture, CV_8U);
        cv::imwrite(s.folder + set->GetAt(0)->GetFileName(), picture);
        s.pictures.push_back(picture);
    }
}

void RemovePictures() {
    for (int size = 0; size < kSizeCount; ++size) {
        if (Pictures(size).folder.empty())
            continue;
        std::error_code ec;
        std::filesystem::remove_all(Pictures(size).folder, ec);
    }
}

// Ours, from the files, as the pipeline runs it; false when the decode failed.
bool DecodeOurs(int size, bool phaseShift, std::vector<CCrossPointTable>& tables) {
    CGrayCodeParam param = Pictures(size).param;
    param.CalcPhaseShift = phaseShift;
    CUVGrayCodePairArray sequence;
    sequence.Init(param);
    return DecodeGrayCodeCrossPoints(sequence, tables, {Pictures(size).folder}, param, 0, nullptr) && !tables.empty();
}

// The entries found, counted apart from the decode's time.
size_t CrossPoints(const std::vector<CCrossPointTable>& tables) {
    size_t found = 0;
    for (size_t i = 0; !tables.empty() && i < tables[0].Size(); ++i)
        found += tables[0].Entry(i) != nullptr;
    return found;
}

// Pattern indexes of the eight U and eight V bit pairs (positive, then inverted), the
// pictures the library's decoder reads.
std::vector<int> ReferencePatterns(int size) {
    std::vector<int> indexes;
    for (int i = 2; i < 18; ++i)
        indexes.push_back(i);
    const int firstV = 2 + 2 * (8 + GrayCodePhaseShiftCount(Pictures(size).param.ImageSize.width));
    for (int i = firstV; i < firstV + 16; ++i)
        indexes.push_back(i);
    return indexes;
}

// The library's decoder on the eight U and eight V bit pairs, every camera pixel; pictures
// holds them in the order of ReferencePatterns.
size_t DecodeReference(const std::vector<cv::Mat>& bitPairs, cv::Size camera) {
    cv::structured_light::GrayCodePattern::Params params;
    params.width = 256;  // eight bits per direction, as in our pictures
    params.height = 256;
    auto decoder = cv::structured_light::GrayCodePattern::create(params);
    decoder->setWhiteThreshold(5);
    size_t decoded = 0;
    cv::Point pixel;
    for (int y = 0; y < camera.height; ++y)
        for (int x = 0; x < camera.width; ++x)
            decoded += !decoder->getProjPixel(bitPairs, x, y, pixel);  // false means decoded
    return decoded;
}

size_t DecodeReference(int size) {
    std::vector<cv::Mat> bitPairs;
    for (int i : ReferencePatterns(size))
        bitPairs.push_back(Pictures(size).pictures[size_t(i)]);
    return DecodeReference(bitPairs, Pictures(size).camera);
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

long PeakKilobytes(int size, const std::string& which) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string report = Pictures(size).folder + "peak-" + which + ".txt";
    const std::string args[] = {self, "--peak=" + which, "--size=" + std::to_string(size),
                                "--folder=" + Pictures(size).folder, "--report=" + report};
    char* argv[] = {const_cast<char*>(args[0].c_str()), const_cast<char*>(args[1].c_str()),
                    const_cast<char*>(args[2].c_str()), const_cast<char*>(args[3].c_str()),
                    const_cast<char*>(args[4].c_str()), nullptr};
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

// Peaks of ours and of the reference, each in a child of its own, and of a child that
// decodes nothing; ratio = ours / reference.
void ReportPeaks(benchmark::State& state, int size, const std::string& ours) {
    const double mine = double(PeakKilobytes(size, ours)) / 1024.0;
    const double reference = double(PeakKilobytes(size, "reference")) / 1024.0;
    state.counters["peak_MB"] = mine;
    state.counters["reference_peak_MB"] = reference;
    state.counters["peak_ratio"] = mine / reference;
    state.counters["baseline_MB"] = double(PeakKilobytes(size, "baseline")) / 1024.0;
}

std::string SizeLabel(int size) {
    const SizeCase& c = kSizes[size];
    return std::string(c.rendered ? "rendered " : "") + "projector " + std::to_string(c.projector.width) + "x" +
           std::to_string(c.projector.height) + ", camera " + std::to_string(c.camera.width) + "x" +
           std::to_string(c.camera.height);
}

double ProcessCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Arguments: size case, phase shift (0 stripes only, 1 with phase shift), threads (0 all,
// 1 one, for a like-for-like look at the single-threaded reference).
void BM_Ours(benchmark::State& state) {
    const int size = int(state.range(0));
    Generate(size);
    const bool phaseShift = state.range(1) != 0;
    const int threads = cv::getNumThreads();
    if (state.range(2) == 1)
        cv::setNumThreads(1);
    std::vector<CCrossPointTable> tables;
    double cpu = 0;
    for (auto _ : state) {
        const double cpu0 = ProcessCpuMs();
        benchmark::DoNotOptimize(DecodeOurs(size, phaseShift, tables));
        cpu += ProcessCpuMs() - cpu0;
    }
    // Every thread's time, the picture reads ahead included.
    state.counters["cpu_ms"] = cpu / double(state.iterations());
    cv::setNumThreads(threads);
    state.counters["cross_points"] = double(CrossPoints(tables));
    state.SetLabel(SizeLabel(size));
}

void BM_ReferenceGetProjPixel(benchmark::State& state) {
    const int size = int(state.range(0));
    Generate(size);
    size_t decoded = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(decoded = DecodeReference(size));
    state.counters["decoded_pixels"] = double(decoded);
    state.SetLabel(SizeLabel(size));
}

// Ours and the reference on the same pictures in one run, each decode timed on its own,
// with both peaks; arguments: size case, phase shift. time_ratio = ours / reference.
void BM_BesideReference(benchmark::State& state) {
    const int size = int(state.range(0));
    Generate(size);
    const bool phaseShift = state.range(1) != 0;
    double ours = 0, reference = 0;
    std::vector<CCrossPointTable> tables;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(DecodeOurs(size, phaseShift, tables));
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(DecodeReference(size));
        const auto t2 = std::chrono::steady_clock::now();
        ours += std::chrono::duration<double, std::milli>(t1 - t0).count();
        reference += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    state.counters["ours_ms"] = ours / double(state.iterations());
    state.counters["reference_ms"] = reference / double(state.iterations());
    state.counters["time_ratio"] = ours / reference;
    state.counters["cross_points"] = double(CrossPoints(tables));
    ReportPeaks(state, size, phaseShift ? "ours-phase" : "ours-stripes");
    state.SetLabel(SizeLabel(size));
}

BENCHMARK(BM_BesideReference)->ArgNames({"size", "phase"})->ArgsProduct({benchmark::CreateDenseRange(0, kSizeCount - 1, 1), {0, 1}})
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Ours)->ArgNames({"size", "phase", "one_thread"})->ArgsProduct({benchmark::CreateDenseRange(0, kSizeCount - 1, 1), {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReferenceGetProjPixel)->ArgName("size")->DenseRange(0, kSizeCount - 1)->Unit(benchmark::kMillisecond)->Iterations(3);

// The child of a peak measurement: the pictures are read from the parent's folder, as
// each decoder needs them (ours one pair at a time; the reference wants its 32 pictures in
// memory at once, and only those).
int RunPeakChild(const std::string& which, int size, const std::string& folder) {
    if (which == "baseline")
        return 0;
    if (folder.empty() || size < 0 || size >= kSizeCount)
        return 2;
    Pictures(size).folder = folder;
    std::vector<CCrossPointTable> tables;
    if (which == "ours-stripes" || which == "ours-phase")
        return DecodeOurs(size, which == "ours-phase", tables) && CrossPoints(tables) > 0 ? 0 : 1;
    if (which == "reference") {
        CUVGrayCodePairArray sequence;
        sequence.Init(Pictures(size).param);
        const auto sets = sequence.Sets();
        std::vector<cv::Mat> bitPairs;
        for (int i : ReferencePatterns(size)) {
            bitPairs.push_back(cv::imread(folder + sets[size_t(i)]->GetAt(0)->GetFileName(), cv::IMREAD_UNCHANGED));
            if (bitPairs.back().size() != Pictures(size).camera || bitPairs.back().type() != CV_8UC1)
                return 1;  // the decoder would read beyond a picture that is not there
        }
        return DecodeReference(bitPairs, Pictures(size).camera) > 0 ? 0 : 1;
    }
    return 2;
}

// Every entry of one decode, index and exact coordinates, for comparing two builds.
int Dump(int size, bool phaseShift, const std::string& file) {
    Generate(size);
    std::vector<CCrossPointTable> tables;
    const bool ok = DecodeOurs(size, phaseShift, tables);
    RemovePictures();
    FILE* out = std::fopen(file.c_str(), "w");
    if (!out)
        return 2;
    std::fprintf(out, "%s\n", ok ? "decoded" : "failed");
    for (size_t i = 0; ok && i < tables[0].Size(); ++i)
        if (const auto points = tables[0].Entry(i))
            for (const auto& p : *points)
                std::fprintf(out, "%zu %a %a\n", i, p.x, p.y);
    return std::fclose(out) == 0 && ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Cameras larger than the program's own are decoded here too.
    for (const SizeCase& c : kSizes)
        SetLargestPictureSide(std::max({LargestPictureSide(), c.camera.width, c.camera.height}));
    std::string peak, folder, report, dump;
    int size = 0;
    bool phase = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--peak=", 0) == 0)
            peak = arg.substr(7);
        else if (arg.rfind("--size=", 0) == 0)
            size = std::atoi(arg.substr(7).c_str());
        else if (arg.rfind("--folder=", 0) == 0)
            folder = arg.substr(9);
        else if (arg.rfind("--report=", 0) == 0)
            report = arg.substr(9);
        else if (arg.rfind("--dump=", 0) == 0)
            dump = arg.substr(7);
        else if (arg == "--phase")
            phase = true;
        else if (arg.rfind("--threads=", 0) == 0)
            cv::setNumThreads(std::atoi(arg.substr(10).c_str()));  // for a child run by hand
    }
    if (!dump.empty())
        return size >= 0 && size < kSizeCount ? Dump(size, phase, dump) : 2;
    // The pictures alone, left in their folder for a --peak child run by hand.
    if (folder == "new" && size >= 0 && size < kSizeCount) {
        Generate(size);
        std::cout << Pictures(size).folder << std::endl;
        return 0;
    }
    if (!peak.empty()) {
        const int result = RunPeakChild(peak, size, folder);
        std::ofstream(report) << OwnPeakKilobytes() << "\n";
        return result;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    RemovePictures();
    return 0;
}
