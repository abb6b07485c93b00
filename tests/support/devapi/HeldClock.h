#pragma once
// Fake clocks for tests with several threads on one port: one they may all read and sleep
// on, and one that keeps an exchange inside its wait until the test lets it go on.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/Clock.h"

// A fake clock that threads may read and sleep on at once.
class SharedFakeClock : public halvik::Clock {
public:
    uint32_t TickCount() override { return now_.load(); }
    void Sleep(uint32_t ms) override {
        now_ += ms;
        slept_ += ms;
    }
    uint64_t SleptTotal() const { return slept_.load(); }

private:
    std::atomic<uint32_t> now_ {1000};
    std::atomic<uint64_t> slept_ {0};
};

// Keeps the first thread that sleeps on it asleep, inside whatever wait of its exchange it
// was in, until Wake: a machine that stays in that exchange as long as the test wants.
class HeldClock : public SharedFakeClock {
public:
    void Sleep(uint32_t ms) override {
        SharedFakeClock::Sleep(ms);
        std::unique_lock<std::mutex> lock(mutex_);
        if (asleep_) return;
        asleep_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return woken_; });
    }
    // False when no thread fell asleep within a minute.
    bool WaitAsleep() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [this] { return asleep_; });
    }
    void Wake() {
        const std::lock_guard<std::mutex> lock(mutex_);
        woken_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool asleep_ = false;
    bool woken_ = false;
};

// Waits (in real time, for at most a minute) until `done` holds; a guard, not a pace.
inline bool WithinAMinute(const std::function<bool()>& done) {
    for (int i = 0; i < 60000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}
