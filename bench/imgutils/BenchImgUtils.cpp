// Undistortion and projective resampling of a full camera frame, beside OpenCV's remap and
// warpPerspective on the same input.
#include "lumetra/core/ImgUtils.h"

#include <benchmark/benchmark.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// Every source and destination frame below has this size, whether gray or colour.
const cv::Size kFrame(1920, 1080);

// Runs a benchmark on that many of OpenCV's worker threads (0: the library's default);
// both sides share the same pool, so one thread compares the work, not the machine.
class ThreadScope {
public:
    // The current count is saved before any change, and the destructor puts it back, so each
    // benchmark leaves OpenCV's thread setting as it found it; 0 keeps whatever count is already
    // set.
    explicit ThreadScope(int threads) : m_saved(cv::getNumThreads()) {
        if (threads > 0) {
            cv::setNumThreads(threads);
        }
    }
    ~ThreadScope() { cv::setNumThreads(m_saved); }

private:
    int m_saved;
};

// Gray and colour frames, on one thread and on all.
void Frames(benchmark::internal::Benchmark* b) {
    for (int type : {CV_8UC1, CV_8UC3}) {
        // The pairs are (gray, 1), (gray, 0), (colour, 1) and (colour, 0), so each benchmark runs
        // four times.
        for (int threads : {1, 0}) {
            b->Args({type, threads});
        }
    }
    // Wall time is reported, because with several worker threads the main thread's CPU time would
    // miss most of the work.
    b->ArgNames({"type", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

cv::Mat Frame(int type) {
    cv::Mat img(kFrame, type);
    // A fixed seed gives every benchmark the same pixels; the uniform range [0, 256) covers all
    // 8-bit values.
    cv::RNG(1).fill(img, cv::RNG::UNIFORM, 0, 256);
    return img;
}

CIntrinsicParam Lens() {
    CIntrinsicParam lens;
    lens.SetIdentity();
    lens.K = cv::Matx33d(1500, 0, 960.5, 0, 1500, 540.5, 0, 0, 1);
    lens.UpdateInverse();
    lens.Dist.k1 = -0.18;
    lens.Dist.k2 = 0.04;
    return lens;
}

// OpenCV's undistortion maps for the same lens (index coordinates: half a pixel off).
void OpenCvMaps(const CIntrinsicParam& lens, cv::Mat& mapX, cv::Mat& mapY) {
    // Subtracting half a pixel moves the principal point into index coordinates: cx 960.5 becomes
    // 959.5, the middle of columns 0 to 1919. The focal lengths stay the same.
    const cv::Matx33d Kcv(lens.fx(), 0, lens.cx() - 0.5, 0, lens.fy(), lens.cy() - 0.5, 0, 0, 1);
    // The tangential terms are zero, as in Lens(). The new camera matrix equals the input matrix,
    // so the output keeps the same intrinsics. CV_16SC2 gives the fixed-point map form that remap
    // reads fastest.
    cv::initUndistortRectifyMap(Kcv, cv::Vec4d(lens.Dist.k1, lens.Dist.k2, 0, 0), cv::noArray(), Kcv, kFrame,
                                CV_16SC2, mapX, mapY);
}

const cv::Matx33d kH(0.95, 0.03, 20.0, -0.02, 1.04, -12.0, 1e-5, -2e-5, 1.0);

void BM_Undistort(benchmark::State& state) {
    const int type = static_cast<int>(state.range(0));
    const ThreadScope threads(static_cast<int>(state.range(1)));
    const cv::Mat src = Frame(type);
    const CIntrinsicParam lens = Lens();
    // The destination is allocated once before the loop, so only the warp itself is timed.
    cv::Mat dst(kFrame, type, cv::Scalar::all(0));
    for (auto _ : state) {
        if (type == CV_8UC1) {
            lens.UndistortImage(src, dst);
        } else {
            lens.UndistortImageBGR(src, dst);
        }
        benchmark::DoNotOptimize(dst.data);
    }
}

void BM_OpenCvRemap(benchmark::State& state) {
    const int type = static_cast<int>(state.range(0));
    const ThreadScope threads(static_cast<int>(state.range(1)));
    const cv::Mat src = Frame(type);
    cv::Mat mapX, mapY;
    // The maps are built once outside the loop, so this times the remap alone.
    OpenCvMaps(Lens(), mapX, mapY);
    cv::Mat dst(kFrame, type, cv::Scalar::all(0));
    for (auto _ : state) {
        cv::remap(src, dst, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
        benchmark::DoNotOptimize(dst.data);
    }
}

// The map built on every call, as the undistortion above does.
void BM_OpenCvUndistortMapAndRemap(benchmark::State& state) {
    const int type = static_cast<int>(state.range(0));
    const ThreadScope threads(static_cast<int>(state.range(1)));
    const cv::Mat src = Frame(type);
    const CIntrinsicParam lens = Lens();
    cv::Mat dst(kFrame, type, cv::Scalar::all(0)), mapX, mapY;
    for (auto _ : state) {
        OpenCvMaps(lens, mapX, mapY);
        cv::remap(src, dst, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
        benchmark::DoNotOptimize(dst.data);
    }
}

void BM_WarpProjective(benchmark::State& state) {
    const int type = static_cast<int>(state.range(0));
    const ThreadScope threads(static_cast<int>(state.range(1)));
    const cv::Mat src = Frame(type);
    cv::Mat dst(kFrame, type, cv::Scalar::all(0));
    for (auto _ : state) {
        if (type == CV_8UC1) {
            WarpImageProjective(src, dst, kH);
        } else {
            WarpImageProjectiveBGR(src, dst, kH);
        }
        benchmark::DoNotOptimize(dst.data);
    }
}

void BM_OpenCvWarpPerspective(benchmark::State& state) {
    const int type = static_cast<int>(state.range(0));
    const ThreadScope threads(static_cast<int>(state.range(1)));
    const cv::Mat src = Frame(type);
    // The homography is expressed in pixel-centre coordinates. For a destination index, toCentre
    // adds 0.5, kH maps the point, and toIndex subtracts 0.5: index (0,0) enters kH as (0.5,0.5).
    const cv::Matx33d toCentre(1, 0, 0.5, 0, 1, 0.5, 0, 0, 1), toIndex(1, 0, -0.5, 0, 1, -0.5, 0, 0, 1);
    const cv::Mat M(toIndex * kH * toCentre);
    cv::Mat dst(kFrame, type, cv::Scalar::all(0));
    for (auto _ : state) {
        // WARP_INVERSE_MAP applies M from destination to source. BORDER_TRANSPARENT leaves
        // destination pixels that map outside the source as they were, which here is the zero
        // fill.
        cv::warpPerspective(src, dst, M, kFrame, cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_TRANSPARENT);
        benchmark::DoNotOptimize(dst.data);
    }
}

}  // namespace

BENCHMARK(BM_Undistort)->Apply(Frames);
BENCHMARK(BM_OpenCvRemap)->Apply(Frames);
BENCHMARK(BM_OpenCvUndistortMapAndRemap)->Apply(Frames);
BENCHMARK(BM_WarpProjective)->Apply(Frames);
BENCHMARK(BM_OpenCvWarpPerspective)->Apply(Frames);

BENCHMARK_MAIN();
