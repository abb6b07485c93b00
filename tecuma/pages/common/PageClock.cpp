#include "PageClock.h"

namespace tecuma {

namespace {
halvik::Clock* g_clock = nullptr;
}

halvik::Clock& PageClock() { return g_clock ? *g_clock : halvik::SystemClock(); }

PageClockScope::PageClockScope(halvik::Clock& clock) : previous_(g_clock) { g_clock = &clock; }
PageClockScope::~PageClockScope() { g_clock = previous_; }

}  // namespace tecuma
