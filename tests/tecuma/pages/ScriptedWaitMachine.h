#pragma once
// A machine for any page whose job waits answer as a test scripts them. Every operation
// is recorded; actions are taken, getters answer zeros, and the status a job wait polls
// answers the outcome chosen for that wait: done, failed (system error), cancelled (the
// user presses Cancel in the progress box meanwhile), silent (the machine stops
// answering altogether) or stuck (busy until the user presses Cancel in a progress box
// the page shows). Waits are told apart by their polls: a job wait sleeps its poll
// interval on the page clock before each poll, and the other waits sleep shorter steps.
#include <QApplication>
#include <QPushButton>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "devapi/include/RemoteTypes.h"
#include "platform/Clock.h"
#include "tecuma/C3DAllController.h"
#include "tecuma/pages/common/JobWait.h"
#include "tecuma/pages/common/PanelStatus.h"
#include "tests/support/tecuma/RecordingAdapter.h"

namespace pagetest {

enum class Outcome { Done, Failed, Cancelled, Silent, Stuck };

inline const char* OutcomeName(Outcome o) {
    switch (o) {
        case Outcome::Done: return "done";
        case Outcome::Failed: return "failed";
        case Outcome::Cancelled: return "cancelled";
        case Outcome::Silent: return "silent";
        case Outcome::Stuck: return "stuck";
    }
    return "?";
}

// A fake clock that notes whether the last sleep was a job wait's poll interval.
class PollClock final : public halvik::FakeClock {
public:
    void Sleep(uint32_t ms) override {
        FakeClock::Sleep(ms);
        polling_ = ms == tecuma::kJobPollMs;
    }
    bool TakePoll() { return std::exchange(polling_, false); }

private:
    bool polling_ = false;
};

struct WaitScript {
    int failAt = -1;  // the wait (counted from 0) that answers `outcome`; the others are done
    Outcome outcome = Outcome::Done;
    std::deque<int> sensors;  // limit switch readings in turn (sensor word and sensor byte)
    AxisPosition workspaceMin{-1000, -2000, -50000, -3000, -30000, 0};
    AxisPosition workspaceMax{120000, 60000, 0, 90000, 30000, 0};

    int waits = 0;  // polls seen so far: one per wait while every job ends at once
    bool silent = false;
    bool cancelPressed = false;
    bool stuck = false;
    int stuckPolls = 0;
    int failedCall = -1;  // the number of calls made when the scripted outcome came
    std::shared_ptr<tecumatest::Recording> machine = std::make_shared<tecumatest::Recording>();

    // The actions the machine was asked for after the scripted outcome (getters and the
    // adapter's own calls left out).
    std::vector<std::string> ActionsAfterOutcome() const {
        std::vector<std::string> out;
        if (failedCall < 0) return out;
        for (size_t i = static_cast<size_t>(failedCall); i < machine->calls.size(); ++i)
            if (const tecumatest::Call& c = machine->calls[i]; !c.IsQuery() && !c.IsAdapterOwn())
                out.push_back(c.Text());
        return out;
    }
    size_t Count(const std::string& call) const { return machine->Count(call); }
};

namespace waits {

// False when no progress box is shown (a wait after the box has gone cannot be cancelled).
inline bool PressCancel() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "processDlg" && w->isVisible())
            if (auto* cancel = w->findChild<QPushButton*>("cancel")) {
                cancel->click();
                return true;
            }
    return false;
}

// The status a poll answers: the scripted outcome at its wait, busy while stuck.
inline bool Status(WaitScript& s, PollClock& clock, uint32_t* state, uint32_t* flags) {
    constexpr int kStuckLimit = 3000;  // five minutes of polls
    const bool poll = clock.TakePoll();
    if (s.silent) return false;
    DeviceStatus st{2, 0};
    if (poll && s.stuck) {
        // Busy until Cancel can be pressed; a page that never offers it meets a machine
        // gone silent instead of hanging the test.
        if (++s.stuckPolls > kStuckLimit) s.silent = true;
        s.cancelPressed = PressCancel();
        if (s.cancelPressed || s.silent) s.stuck = false;
        *state = 3;
        *flags = 0;
        return !s.silent;
    }
    if (poll && s.waits++ == s.failAt) {
        s.failedCall = static_cast<int>(s.machine->calls.size());
        switch (s.outcome) {
            case Outcome::Done: break;
            case Outcome::Failed: st.state |= tecuma::status::kSystemError; break;
            case Outcome::Cancelled:
                st.state = 3;  // still busy when the user gives up
                s.cancelPressed = PressCancel();
                break;
            case Outcome::Silent: s.silent = true; return false;
            case Outcome::Stuck:
                s.stuck = true;
                st.state = 3;
                break;
        }
    }
    *state = st.state;
    *flags = st.flags;
    return true;
}

}  // namespace waits

// Scripts `s`'s recording: actions are taken, other getters answer zeros, until the machine
// falls silent.
inline std::shared_ptr<tecumatest::Recording> ScriptWaits(WaitScript& s, PollClock& clock) {
    tecumatest::Recording& m = *s.machine;
    // A page stuck in a loop that should have ended stops here: the machine goes silent,
    // so every road ends and the test can say what went wrong.
    constexpr size_t kRunaway = 2000;
    m.onCall = [&s](const tecumatest::Call&) {
        if (s.machine->calls.size() > kRunaway) s.silent = true;
    };
    m.anyBool = [&s](const tecumatest::Call&) { return !s.silent; };
    m.anyInt = [&s](const tecumatest::Call&) { return s.silent ? -1 : 0; };
    m.anyText = [](const tecumatest::Call&) { return "Halvik Test"; };
    m.on.getModelName = m.on.getActivePrinterName = tecumatest::Returns(std::string("Halvik Test"));
    m.on.getStatus = [&s, &clock](uint32_t* state, uint32_t* flags) { return waits::Status(s, clock, state, flags); };
    m.on.getSensorBits = [&s] { return s.silent ? -1 : tecumatest::Next(s.sensors, 0); };
    m.on.getSensorBytes = [&s](uint8_t* buffer, int count) {
        if (s.silent || count < 1) return false;
        buffer[0] = static_cast<uint8_t>(tecumatest::Next(s.sensors, 0));
        return true;
    };
    m.on.getWorkspace = [&s](AxisPosition* minimum, AxisPosition* maximum) {
        if (s.silent) return false;
        *minimum = s.workspaceMin;
        *maximum = s.workspaceMax;
        return true;
    };
    m.on.getCurrentPosition_AxisForm = [&s](AxisPosition* p) {
        if (s.silent) return false;
        *p = {};
        return true;
    };
    m.on.getCurrentTool = [&s] { return s.silent ? -1 : 1; };
    return s.machine;
}

// The recording adapter on `s`'s recording, scripted by ScriptWaits.
class ScriptedWaitMachine final : public tecumatest::RecordingAdapter {
public:
    ScriptedWaitMachine(WaitScript& s, PollClock& clock) : RecordingAdapter(ScriptWaits(s, clock)) {}
};

}  // namespace pagetest
