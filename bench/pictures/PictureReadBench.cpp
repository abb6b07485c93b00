// Reading back a picture of a camera's size, as the calibration program does (its bounds
// and checks included), beside the image library's own decoder on the same bytes.
#include "lumetra/core/CapturedImage.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <vector>

namespace {

struct Kind {
    const char* extension;
    cv::Size size;
    int type;
};
const Kind kKinds[] = {
    {".png", {1920, 1080}, CV_8UC1}, {".png", {1920, 1080}, CV_8UC3}, {".png", {1920, 1920}, CV_16UC4},
    {".jpg", {1920, 1080}, CV_8UC1}, {".bmp", {1920, 1080}, CV_8UC1},
};

// A camera's view of Gray-code stripes: bands of light and dark with sensor noise, which
// compresses as a capture does (neither flat nor pure noise).
std::vector<uint8_t> Encoded(const Kind& kind) {
    cv::Mat stripes(kind.size, CV_8UC1);
    for (int x = 0; x < stripes.cols; ++x)
        stripes.col(x).setTo((x / 60) % 2 ? 200 : 40);
    cv::Mat noise(kind.size, CV_8UC1);
    cv::RNG(1).fill(noise, cv::RNG::NORMAL, 0, 6);
    stripes += noise;
    cv::Mat picture;
    if (CV_MAT_CN(kind.type) == 1)
        picture = stripes;
    else
        cv::cvtColor(stripes, picture, CV_MAT_CN(kind.type) == 3 ? cv::COLOR_GRAY2BGR : cv::COLOR_GRAY2BGRA);
    picture.convertTo(picture, kind.type, CV_MAT_DEPTH(kind.type) == CV_16U ? 257 : 1);
    std::vector<uint8_t> bytes;
    cv::imencode(kind.extension, picture, bytes);
    return bytes;
}

void Kinds(benchmark::internal::Benchmark* b) {
    for (int i = 0; i < int(std::size(kKinds)); ++i)
        b->Arg(i);
    b->ArgName("kind")->Unit(benchmark::kMillisecond);
}

void BM_DecodePicture(benchmark::State& state) {
    const Kind& kind = kKinds[state.range(0)];
    std::vector<uint8_t> bytes = Encoded(kind);
    const cv::Mat row(1, int(bytes.size()), CV_8UC1, bytes.data());
    cv::Mat image;
    for (auto _ : state) {
        if (!DecodePicture(row, cv::IMREAD_UNCHANGED, image))
            state.SkipWithError("not read");
        benchmark::DoNotOptimize(image.data);
    }
    state.SetLabel(std::string(kind.extension) + " " + std::to_string(bytes.size()) + " bytes");
}

void BM_ImageLibrary(benchmark::State& state) {
    const Kind& kind = kKinds[state.range(0)];
    std::vector<uint8_t> bytes = Encoded(kind);
    const cv::Mat row(1, int(bytes.size()), CV_8UC1, bytes.data());
    cv::Mat image;
    for (auto _ : state) {
        cv::imdecode(row, cv::IMREAD_UNCHANGED, &image);
        benchmark::DoNotOptimize(image.data);
    }
}

}  // namespace

BENCHMARK(BM_DecodePicture)->Apply(Kinds);
BENCHMARK(BM_ImageLibrary)->Apply(Kinds);

BENCHMARK_MAIN();
