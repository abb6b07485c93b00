#pragma once
// A fake clock that runs `step` once, when the time slept on it first reaches `at`: a wait
// whose cause goes away part-way through it.
#include <cstdint>
#include <functional>
#include <utility>

#include "platform/Clock.h"

class StagedClock : public halvik::FakeClock {
public:
    StagedClock(uint64_t at, std::function<void()> step) : at_(at), step_(std::move(step)) {}
    void Sleep(uint32_t ms) override {
        halvik::FakeClock::Sleep(ms);
        if (step_ && SleptTotal() >= at_) std::exchange(step_, nullptr)();
    }

private:
    uint64_t at_;
    std::function<void()> step_;
};
