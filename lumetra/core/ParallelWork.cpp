#include "lumetra/core/ParallelWork.h"

#include <opencv2/core/parallel/parallel_backend.hpp>
#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

thread_local int t_workerIndex = 0;  // 0: a thread of the program's own

class WorkerPool final : public cv::parallel::ParallelForAPI {
public:
    WorkerPool() : m_threads(DefaultThreads()) {}
    ~WorkerPool() override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        for (std::thread& worker : m_workers)
            worker.join();
    }

    void parallel_for(int tasks, FN_parallel_for_body_cb_t body, void* data) override {
        // The library runs one parallel loop at a time and nested ones inline; a loop that
        // still comes while one runs (or from a worker) runs on its caller.
        std::unique_lock<std::mutex> running(m_running, std::try_to_lock);
        if (!running || t_workerIndex != 0 || tasks <= 1 || m_threads.load() <= 1) {
            body(0, tasks, data);
            return;
        }
        StartWorkers(std::min(m_threads.load(), tasks) - 1);
        Loop loop(tasks, body, data);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_loop = &loop;
            ++m_generation;
        }
        m_wake.notify_all();
        Run(loop);
        std::unique_lock<std::mutex> lock(m_mutex);
        m_loop = nullptr;  // a worker waking from now on finds nothing to do
        m_done.wait(lock, [&] { return loop.joined == 0; });
        if (loop.error)
            std::rethrow_exception(loop.error);
    }

    int getThreadNum() const override { return t_workerIndex; }
    int getNumThreads() const override { return m_threads.load(); }
    int setNumThreads(int threads) override {
        m_threads = threads < 0 ? DefaultThreads() : std::max(1, threads);
        return m_threads.load();
    }
    const char* getName() const override { return "lumetra"; }

    int Started() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return int(m_workers.size());
    }

private:
    struct Loop {
        Loop(int tasks_, FN_parallel_for_body_cb_t body_, void* data_) : tasks(tasks_), body(body_), data(data_) {}
        int tasks;
        FN_parallel_for_body_cb_t body;
        void* data;
        std::atomic<int> next{0};
        int joined = 0;  // workers in the loop; under m_mutex
        std::exception_ptr error;  // the first one; under m_mutex
    };

    static int DefaultThreads() { return std::max(1, int(std::thread::hardware_concurrency())); }

    // Up to `wanted` workers; one that cannot be started (no memory for its stack, no
    // thread left) leaves the work to those that run.
    void StartWorkers(int wanted) {
        std::lock_guard<std::mutex> lock(m_mutex);
        while (int(m_workers.size()) < wanted) {
            try {
                m_workers.emplace_back(&WorkerPool::Work, this, int(m_workers.size()) + 1);
            } catch (const std::exception&) {
                return;
            }
        }
    }

    void Run(Loop& loop) {
        for (int task; (task = loop.next.fetch_add(1)) < loop.tasks;) {
            try {
                loop.body(task, task + 1, loop.data);
            } catch (...) {  // the library catches its bodies' own; anything else goes to the caller
                std::lock_guard<std::mutex> lock(m_mutex);
                if (!loop.error)
                    loop.error = std::current_exception();
            }
        }
    }

    void Work(int index) {
        t_workerIndex = index;
        uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_stop || m_generation != seen; });
            if (m_stop)
                return;
            seen = m_generation;
            Loop* loop = m_loop;
            if (!loop)
                continue;
            ++loop->joined;
            lock.unlock();
            Run(*loop);
            lock.lock();
            if (--loop->joined == 0)
                m_done.notify_all();
        }
    }

    std::atomic<int> m_threads;
    std::mutex m_running;  // held by the thread whose loop the workers run
    std::mutex m_mutex;
    std::condition_variable m_wake, m_done;
    std::vector<std::thread> m_workers;
    Loop* m_loop = nullptr;
    uint64_t m_generation = 0;
    bool m_stop = false;
};

std::shared_ptr<WorkerPool>& Pool() {
    static std::shared_ptr<WorkerPool> pool = std::make_shared<WorkerPool>();
    return pool;
}

}  // namespace

void RunParallelLoopsOnOwnWorkers() { cv::parallel::setParallelForBackend(Pool()); }

int StartedParallelWorkers() { return Pool()->Started(); }

// Pulled into every program linked with the calibration core (see foundation.cmake), so
// that no loop of the image library runs on its own thread pool first.
extern "C" {
extern const bool lumetra_parallel_loops_on_own_workers;
const bool lumetra_parallel_loops_on_own_workers = (RunParallelLoopsOnOwnWorkers(), true);
}
