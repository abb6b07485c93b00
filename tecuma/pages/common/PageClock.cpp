/*
 * Keeps the page clock behind a file-level pointer that scopes swap in and put back, falling back
 * to the system clock. Sleeps on it in slices and serves events between the slices.
 */
#include "tecuma/pages/common/PageClock.h"

#include <QCoreApplication>

#include <algorithm>

#include "tecuma/Prompt.h"
#include "tecuma/app/ProgressBox.h"

namespace tecuma {

namespace {
halvik::Clock* g_clock = nullptr;
}  // namespace

void ServePageEvents() {
    if (auto* box = dynamic_cast<CProgressBox*>(NewestWaitBox())) {
        box->PumpMessages();
        return;
    }
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

halvik::Clock& PageClock() { return g_clock ? *g_clock : halvik::SystemClock(); }

PageClockScope::PageClockScope(halvik::Clock& clock) : previous_(g_clock) { g_clock = &clock; }
PageClockScope::~PageClockScope() { g_clock = previous_; }

void PageSleep(uint32_t ms) {
    halvik::Clock& clock = PageClock();
    while (ms > 0) {
        // PageSleep(120) sleeps 50, 50 and 20 and serves events after each slice; PageSleep(0)
        // neither sleeps nor serves.
        const uint32_t step = std::min(ms, kServeStepMs);
        clock.Sleep(step);
        ms -= step;
        ServePageEvents();
    }
}

}  // namespace tecuma
