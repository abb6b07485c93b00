// The image library's parallel loops on the program's own workers: every part of a loop
// runs once, on several threads when the machine has them; an exception in a loop reaches
// its caller; and a worker that cannot be started leaves the work to fewer threads
// instead of ending the program.
#include "lumetra/core/CalibParam.h"
#include "lumetra/core/ParallelWork.h"

#include "tests/support/process/AddressSpace.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// A loop over `parts` parts, each counted where it runs; every part waits (up to a bound
// that only a failing run reaches) until `threads` threads have taken parts, so that the
// workers there are show.
struct CountingLoop {
    explicit CountingLoop(int parts) : runs(size_t(parts)) {}
    void Run(int threads) {
        cv::parallel_for_(
            cv::Range(0, int(runs.size())),
            [&](const cv::Range& range) {
                std::unique_lock<std::mutex> lock(mutex);
                seen.insert(std::this_thread::get_id());
                seenChanged.notify_all();
                seenChanged.wait_for(lock, std::chrono::seconds(10), [&] { return int(seen.size()) >= threads; });
                lock.unlock();
                for (int i = range.start; i < range.end; ++i)
                    ++runs[size_t(i)];
            },
            double(runs.size()));
    }
    bool EachRanOnce() const {
        for (const auto& r : runs)
            if (r.load() != 1)
                return false;
        return true;
    }

    std::vector<std::atomic<int>> runs;
    std::mutex mutex;
    std::condition_variable seenChanged;
    std::set<std::thread::id> seen;
};

// A loop of parts and an undistortion with the address space limited to `margin` bytes
// more than is mapped: 0 when both are whole.
int LoopsUnderLimit(size_t margin, const CIntrinsicParam& lens, const cv::Mat& frame, cv::Mat& undistorted) {
    if (!LimitAddressSpaceTo(margin))
        return 2;
    try {
        CountingLoop loop(1000);
        loop.Run(1);
        return loop.EachRanOnce() && lens.UndistortImage(frame, undistorted) &&
                       cv::norm(frame, undistorted, cv::NORM_INF) == 0
                   ? 0
                   : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

}  // namespace

TEST(ParallelWork, EveryPartOfALoopRunsOnceOnSeveralThreads) {
    const int threads = std::min(4, int(std::thread::hardware_concurrency()));
    for (int round = 0; round < 3; ++round) {
        CountingLoop loop(257);
        loop.Run(threads);
        EXPECT_TRUE(loop.EachRanOnce());
        EXPECT_GE(int(loop.seen.size()), threads) << "round " << round;
    }
    EXPECT_GE(StartedParallelWorkers(), threads - 1);

    // One thread asked for: the loop runs on its caller.
    const int saved = cv::getNumThreads();
    cv::setNumThreads(1);
    CountingLoop alone(64);
    alone.Run(1);
    cv::setNumThreads(saved);
    EXPECT_TRUE(alone.EachRanOnce());
    EXPECT_EQ(alone.seen, std::set<std::thread::id>{std::this_thread::get_id()});
}

TEST(ParallelWork, AnExceptionInALoopReachesItsCaller) {
    EXPECT_THROW(cv::parallel_for_(cv::Range(0, 100),
                                   [](const cv::Range& range) {
                                       if (range.start <= 50 && 50 < range.end)
                                           throw std::runtime_error("part 50");
                                   },
                                   100),
                 std::exception);
    CountingLoop after(100);
    after.Run(1);
    EXPECT_TRUE(after.EachRanOnce());
}

// With the address space limited to a little more than the process has mapped, a worker's
// stack cannot be had: the loop runs on the threads that could be started (its caller at
// least), for a picture's undistortion as for any other loop, and the program goes on.
// Each limit is tried in a process of its own, where no worker has been started yet.
TEST(ParallelWork, AWorkerThatCannotStartLeavesTheWorkToFewerThreads) {
    if (!kAddressSpaceLimitsHold)
        GTEST_SKIP() << "the sanitizer's allocator needs more address space than the limit leaves";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    cv::Mat frame(480, 640, CV_8UC1), undistorted(frame.size(), CV_8UC1, cv::Scalar(0));
    cv::randu(frame, 0, 256);
    CIntrinsicParam lens;  // no distortion: the undistortion copies the picture
    lens.K = cv::Matx33d(800, 0, 320, 0, 800, 240, 0, 0, 1);
    lens.Kinv = lens.K.inv();
    for (const size_t marginMb : {4, 8, 12, 16, 24, 32, 48}) {
        SCOPED_TRACE(std::to_string(marginMb) + " MB more than mapped");
        EXPECT_EXIT(std::_Exit(LoopsUnderLimit(marginMb << 20, lens, frame, undistorted)),
                    ::testing::ExitedWithCode(0), "");
    }
}
