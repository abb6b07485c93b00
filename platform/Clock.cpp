/*
 * Supplies the process-wide real clock: ticks are steady_clock milliseconds cut to 32 bits, so
 * they wrap about every 49.7 days, and sleeps block the calling thread.
 */
#include "platform/Clock.h"

#include <chrono>
#include <thread>

namespace halvik {
namespace {

class SteadyClock : public Clock {
public:
    uint32_t TickCount() override {
        using namespace std::chrono;
        return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }
    void Sleep(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

}  // namespace

Clock& SystemClock() {
    static SteadyClock clock;
    return clock;
}

}  // namespace halvik
