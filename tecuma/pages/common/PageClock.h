#pragma once
// The clock behind the pages' sleeps and job waits; tests install a fake one so that
// seconds of machine waiting pass in no time.
#include <cstdint>

#include "platform/Clock.h"

namespace tecuma {

halvik::Clock& PageClock();

// Installs `clock` for the scope's lifetime and puts the previous one back afterwards.
class PageClockScope {
public:
    explicit PageClockScope(halvik::Clock& clock);
    ~PageClockScope();
    PageClockScope(const PageClockScope&) = delete;
    PageClockScope& operator=(const PageClockScope&) = delete;

private:
    halvik::Clock* previous_;
};

// The longest stretch a wait on the interface thread goes without serving events.
constexpr uint32_t kServeStepMs = 50;

// Sleeps `ms` on the page clock in steps of at most kServeStepMs and serves the program's
// events after each, so windows paint, progress moves and panel timers fire while a long
// road waits for the machine. With a waiting box up its pump serves them (its owner is
// disabled, the box itself stays usable); without one, user input waits until the sleep
// is over, as it would behind a sleeping thread, so no second action starts halfway.
void PageSleep(uint32_t ms);
// Serves the program's events once, as PageSleep does between its steps.
void ServePageEvents();

}  // namespace tecuma
