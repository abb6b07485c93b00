#pragma once
// Tick count and sleep behind one interface, so protocol waits of seconds can be
// tested in microseconds with a fake clock.
#include <cstdint>

namespace halvik {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start; wraps like a 32-bit tick count.
    virtual uint32_t TickCount() = 0;
    virtual void Sleep(uint32_t ms) = 0;
};

// The process-wide real clock (steady_clock based).
Clock& SystemClock();

// One bound for a wait of several steps: each step gets what the ones before it left.
class TimeBudget {
public:
    // On the system clock when `clock` is null.
    TimeBudget(Clock* clock, uint32_t timeoutMs)
        : clock_(clock ? *clock : SystemClock()), start_(clock_.TickCount()), timeoutMs_(timeoutMs) {}
    Clock& OnClock() const { return clock_; }
    uint32_t TimeoutMs() const { return timeoutMs_; }
    // Milliseconds left, 0 once the bound has run out.
    uint32_t Left() const {
        const uint32_t spent = clock_.TickCount() - start_;
        return spent < timeoutMs_ ? timeoutMs_ - spent : 0;
    }

private:
    Clock& clock_;
    uint32_t start_;
    uint32_t timeoutMs_;
};

// A clock whose time moves only when someone sleeps (or Advance is called).
class FakeClock : public Clock {
public:
    explicit FakeClock(uint32_t start = 1000) : now_(start) {}
    uint32_t TickCount() override { uint32_t t = now_; now_ += tickStep_; return t; }
    // Lets time pass on every reading too, for waits that poll without sleeping.
    void SetTickStep(uint32_t ms) { tickStep_ = ms; }
    void Sleep(uint32_t ms) override { now_ += ms; ++sleeps_; sleptTotal_ += ms; }
    void Advance(uint32_t ms) { now_ += ms; }
    uint64_t SleepCount() const { return sleeps_; }
    uint64_t SleptTotal() const { return sleptTotal_; }

private:
    uint32_t now_;
    uint32_t tickStep_ = 0;
    uint64_t sleeps_ = 0;
    uint64_t sleptTotal_ = 0;
};

}  // namespace halvik
