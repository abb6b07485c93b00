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
#include <string>
#include <vector>

#include "C3DAllController.h"
#include "Clock.h"
#include "JobWait.h"
#include "PanelStatus.h"
#include "RemoteTypes.h"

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
    std::vector<std::string> calls;

    // The actions asked for after the scripted outcome (getters left out).
    std::vector<std::string> ActionsAfterOutcome() const {
        std::vector<std::string> out;
        if (failedCall < 0) return out;
        for (size_t i = static_cast<size_t>(failedCall); i < calls.size(); ++i)
            if (calls[i].rfind("get", 0) != 0 && calls[i] != "isConnected") out.push_back(calls[i]);
        return out;
    }
    size_t Count(const std::string& call) const { return std::count(calls.begin(), calls.end(), call); }
};

// Every operation answers through Answer<Result>; the machine's own readings are below.
class RecordingMachine : public C3DAllController {
public:
    explicit RecordingMachine(WaitScript& s) : s_(s) {}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define HALVIK_OWN_OP(name, Result, Params, base)
#define HALVIK_OP(name, Result, Params, Args, base) \
    Result name Params override { return Answer<Result>(#name); }
#define HALVIK_FORM_OP(name, Form, Result, Params, Args, base) \
    Result name(Form HALVIK_AFTER_FORM Params) override { return Answer<Result>(#name); }
#include "Operations.def"
#undef HALVIK_OWN_OP
#undef HALVIK_OP
#undef HALVIK_FORM_OP
#pragma GCC diagnostic pop

protected:
    // A page stuck in a loop that should have ended stops here: the machine goes silent,
    // so every road ends and the test can say what went wrong.
    static constexpr size_t kRunaway = 2000;

    template <class Result>
    Result Answer(const char* name) {
        s_.calls.emplace_back(name);
        if (s_.calls.size() > kRunaway) s_.silent = true;
        if constexpr (std::is_same_v<Result, bool>)
            return !s_.silent;
        else if constexpr (std::is_same_v<Result, int>)
            return s_.silent ? -1 : 0;
        else
            return "Halvik Test";
    }
    WaitScript& s_;
};

class ScriptedWaitMachine final : public RecordingMachine {
public:
    ScriptedWaitMachine(WaitScript& s, PollClock& clock) : RecordingMachine(s), clock_(clock) {}

    std::string getModelName() override { return "Halvik Test"; }
    std::string getActivePrinterName() override { return "Halvik Test"; }

    bool getStatus(uint32_t* state, uint32_t* flags) override {
        s_.calls.emplace_back("getStatus");
        const bool poll = clock_.TakePoll();
        if (s_.silent) return false;
        DeviceStatus st{2, 0};
        if (poll && s_.stuck) {
            // Busy until Cancel can be pressed; a page that never offers it meets a
            // machine gone silent instead of hanging the test.
            if (++s_.stuckPolls > kStuckLimit) s_.silent = true;
            s_.cancelPressed = PressCancel();
            if (s_.cancelPressed || s_.silent) s_.stuck = false;
            *state = 3;
            *flags = 0;
            return !s_.silent;
        }
        if (poll && s_.waits++ == s_.failAt) {
            s_.failedCall = static_cast<int>(s_.calls.size());
            switch (s_.outcome) {
                case Outcome::Done: break;
                case Outcome::Failed: st.state |= tecuma::status::kSystemError; break;
                case Outcome::Cancelled:
                    st.state = 3;  // still busy when the user gives up
                    s_.cancelPressed = PressCancel();
                    break;
                case Outcome::Silent: s_.silent = true; return false;
                case Outcome::Stuck:
                    s_.stuck = true;
                    st.state = 3;
                    break;
            }
        }
        *state = st.state;
        *flags = st.flags;
        return true;
    }
    int getSensorBits() override {
        s_.calls.emplace_back("getSensorBits");
        return s_.silent ? -1 : NextSensors();
    }
    bool getSensorBytes(uint8_t* buffer, int count) override {
        s_.calls.emplace_back("getSensorBytes");
        if (s_.silent || count < 1) return false;
        buffer[0] = static_cast<uint8_t>(NextSensors());
        return true;
    }
    bool getWorkspace(AxisPosition* minimum, AxisPosition* maximum) override {
        s_.calls.emplace_back("getWorkspace");
        if (s_.silent) return false;
        *minimum = s_.workspaceMin;
        *maximum = s_.workspaceMax;
        return true;
    }
    bool getCurrentPosition(AxisForm, AxisPosition* p) override {
        s_.calls.emplace_back("getCurrentPosition");
        if (s_.silent) return false;
        *p = {};
        return true;
    }
    int getCurrentTool() override { return s_.silent ? -1 : 1; }

private:
    int NextSensors() {
        if (s_.sensors.empty()) return 0;
        const int bits = s_.sensors.front();
        s_.sensors.pop_front();
        return bits;
    }
    // False when no progress box is shown (a wait after the box has gone cannot be
    // cancelled).
    static bool PressCancel() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "processDlg" && w->isVisible())
                if (auto* cancel = w->findChild<QPushButton*>("cancel")) {
                    cancel->click();
                    return true;
                }
        return false;
    }
    static constexpr int kStuckLimit = 3000;  // five minutes of polls
    PollClock& clock_;
};

}  // namespace pagetest
