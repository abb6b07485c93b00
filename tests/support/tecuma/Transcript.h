#pragma once
// What a page did to the machine, in the order it did it, as a table test states it: each
// machine call's text, each wait for a job as "wait", the waits on the pages' clock between
// calls summed as "sleep N", and the message boxes as "box TEXT". The log prefix reads are
// left out. It installs itself as the pages' clock (a fake one: time passes only as slept)
// and as the prompt for its lifetime.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QTimerEvent>

#include <functional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "tecuma/Prompt.h"
#include "tecuma/pages/common/PageClock.h"
#include "tests/support/tecuma/RecordingAdapter.h"

namespace tecumatest {

// Runs of equal lines as "LINE xN" (a single line stays as it is): a long job's thousands
// of equal calls read as one row.
inline std::vector<std::string> Runs(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (size_t i = 0; i < lines.size();) {
        size_t j = i;
        while (j < lines.size() && lines[j] == lines[i]) ++j;
        out.push_back(j - i > 1 ? lines[i] + " x" + std::to_string(j - i) : lines[i]);
        i = j;
    }
    return out;
}

// The lines without the machine's readings (status reads, sensor and other getters): what
// was done to the machine, the boxes shown and the pauses between.
inline std::vector<std::string> WithoutReads(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& line : lines)
        if (line != "status" && !line.starts_with("get") && !line.starts_with("is")) out.push_back(line);
    return out;
}

// Runs `open`, a click that brings up a modal box, and drives the box as its user and its
// own timer do: `start` (may be empty) names the box's button to press first; then the
// timer the box registered fires `ticks` times (or until the box ends), each tick after
// `beforeTick` (tick number from 0). A box still open at the end is rejected. Returns the
// intervals of the timers the box had registered, as the event dispatcher holds them, so
// a test states how often the box polls without waiting for it.
inline std::vector<int> RunBoxOnItsTimer(const std::function<void()>& open, const char* start, int ticks,
                                         const std::function<void(int)>& beforeTick = {}) {
    std::vector<int> intervals;
    // A timer of this frame, not a single shot: when no box comes up, nothing fires later.
    QTimer driver;
    driver.setSingleShot(true);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!box) return;
        if (start && *start)
            if (auto* button = box->findChild<QPushButton*>(start)) button->click();
        const auto timers = QAbstractEventDispatcher::instance()->registeredTimers(box);
        for (const auto& t : timers) intervals.push_back(t.interval);
        for (int i = 0; i < ticks && box->isVisible() && timers.size() == 1; ++i) {
            if (beforeTick) beforeTick(i);
            QTimerEvent tick(timers.front().timerId);
            QApplication::sendEvent(box, &tick);
        }
        if (box->isVisible()) box->reject();
    });
    driver.start(0);
    open();
    return intervals;
}

class Transcript final : public halvik::Clock {
public:
    // `answers` answers the boxes and file dialogs; `recording` is the machine's record.
    Transcript(Recording& recording, tecuma::ScriptedPrompt& answers)
        : recording_(recording), previous_(recording.onCall), prompt_(*this, answers) {
        recording_.onCall = [this](const Call& call) {
            if (previous_) previous_(call);
            if (call.name != "getPrinterNameAt") Add(call.Text());
        };
    }
    ~Transcript() override { recording_.onCall = previous_; }
    Transcript(const Transcript&) = delete;
    Transcript& operator=(const Transcript&) = delete;

    uint32_t TickCount() override { return clock_.TickCount(); }
    void Sleep(uint32_t ms) override {
        clock_.Sleep(ms);
        slept_ += ms;
    }

    // The lines so far, a job wait (a status read, then polls 100 ms apart) as one "wait".
    std::vector<std::string> Lines() {
        Flush();
        std::vector<std::string> out;
        const std::string status = "getStatus out out";
        for (size_t i = 0; i < lines_.size(); ++i) {
            size_t j = i;
            while (lines_[j] == status && j + 2 < lines_.size() && lines_[j + 1] == "sleep 100" &&
                   lines_[j + 2] == status)
                j += 2;
            if (j > i) {
                out.push_back("wait");
                i = j;
            } else {
                out.push_back(lines_[i] == status ? "status" : lines_[i]);
            }
        }
        return out;
    }
    void Clear() {
        lines_.clear();
        slept_ = 0;
    }

private:
    class BoxPrompt final : public tecuma::Prompt {
    public:
        BoxPrompt(Transcript& owner, tecuma::ScriptedPrompt& answers) : owner_(owner), answers_(answers) {}
        Answer message(const QString& text, Buttons buttons, Icon icon, Default preset) override {
            owner_.Add("box " + text.toStdString() + (icon == Icon::Information ? " (info)" : ""));
            return answers_.message(text, buttons, icon, preset);
        }
        QString openFileName(const QString& caption, const QString& filter) override {
            return answers_.openFileName(caption, filter);
        }
        QString saveFileName(const QString& caption, const QString& name, const QString& filter) override {
            return answers_.saveFileName(caption, name, filter);
        }

    private:
        Transcript& owner_;
        tecuma::ScriptedPrompt& answers_;
    };

    void Flush() {
        if (slept_) lines_.push_back("sleep " + std::to_string(slept_));
        slept_ = 0;
    }
    void Add(std::string line) {
        Flush();
        lines_.push_back(std::move(line));
    }

    Recording& recording_;
    std::function<void(const Call&)> previous_;
    halvik::FakeClock clock_;
    uint64_t slept_ = 0;
    std::vector<std::string> lines_;
    BoxPrompt prompt_;
    tecuma::PromptScope promptScope_{prompt_};
    tecuma::PageClockScope clockScope_{*this};
};

}  // namespace tecumatest
