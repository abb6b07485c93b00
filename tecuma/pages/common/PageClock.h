#pragma once
// The clock behind the pages' sleeps and job waits; tests install a fake one so that
// seconds of machine waiting pass in no time.
#include "Clock.h"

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

}  // namespace tecuma
