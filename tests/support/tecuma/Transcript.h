#pragma once
// What a page did to the machine, in the order it did it, as a table test states it: each
// machine call's text, each wait for a job as "wait", the waits on the pages' clock between
// calls summed as "sleep N", and the message boxes as "box TEXT". The log prefix reads are
// left out. It installs itself as the pages' clock (a fake one: time passes only as slept)
// and as the prompt for its lifetime.
#include <QString>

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
