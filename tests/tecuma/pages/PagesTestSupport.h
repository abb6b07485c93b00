#pragma once
// What the page tests share: one QApplication, a private data folder for the log files,
// scripted prompts, a fake clock for the pages' sleeps, a recording main-dialog link and
// a fake adapter whose script outlives the adapter objects a firmware road replaces.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTimerEvent>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "C3DAllController.h"
#include "Clock.h"
#include "ControllerLibrary.h"
#include "LogDlg.h"
#include "MainDialogLink.h"
#include "PageBase.h"
#include "PageClock.h"
#include "Prompt.h"
#include "RemoteTypes.h"

namespace pagetest {

inline QApplication& App() {
    static int argc = 1;
    static char name[] = "tecuma_pages_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// The value a firmware box's progress bar shows now, or -1 without one.
inline int VisibleProgress() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* bar = w->findChild<QProgressBar*>(); bar && w->isVisible()) return bar->value();
    return -1;
}

// The update percent and phase of a status word.
constexpr uint32_t Percent(uint32_t p) { return p << 16; }
constexpr uint32_t Phase(uint32_t p) { return p << 24; }

// A page's control by its object name.
template <class T>
T* Child(QWidget& page, const char* name) {
    T* child = page.findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
}
inline void Click(QWidget& page, const char* button) { Child<QPushButton>(page, button)->click(); }

// A key pressed or let go as the keyboard delivers it: to the widget with the focus.
inline void Key(QEvent::Type type, int key) {
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
    if (!target) return;  // nothing of ours has the keyboard
    QKeyEvent event(type, key, Qt::NoModifier, QString(QChar(key).toLower()));
    QApplication::sendEvent(target, &event);
}

// One tick of a panel's running status timer, through the panel's own timer handling.
inline void Tick(CPanelDlg& panel) {
    QTimerEvent event(panel.StatusTimerId());
    QApplication::sendEvent(&panel, &event);
}

// The panel's window shown and active with the focus on `focus`, its status timer running.
inline void Activate(CPanelDlg& panel, QWidget* focus) {
    panel.window()->show();
    QApplication::setActiveWindow(panel.window());
    focus->setFocus();
    panel.StartStatusTimer();
}

// Both keys held for one status tick, then let go.
inline void HoldChordForATick(CPanelDlg& panel, int first, int second) {
    Key(QEvent::KeyPress, first);
    Key(QEvent::KeyPress, second);
    Tick(panel);
    Key(QEvent::KeyRelease, second);
    Key(QEvent::KeyRelease, first);
}

// A chord and what it must do: exactly the one call its button makes, and its log line.
struct ChordCase {
    int first;
    int second;
    const char* call;
    const char* log;
};
// Holds each chord of `cases` for one tick of `panel`; `before` puts the machine back
// where every case starts and `calls` is what the fake machine recorded.
inline void ExpectChordsClick(CPanelDlg& panel, const std::vector<ChordCase>& cases, const std::function<void()>& before,
                              std::vector<std::string>& calls, const CLogDlg& log) {
    for (const ChordCase& c : cases) {
        SCOPED_TRACE(c.log);
        before();
        calls.clear();
        HoldChordForATick(panel, c.first, c.second);
        EXPECT_EQ(calls, std::vector<std::string>{c.call});
        EXPECT_TRUE(log.Text().section('\n', 0, 0).endsWith(c.log));
    }
}

// A spindle +/- press at a machine speed, the calls it makes and the end of the newest log
// line ("" for none).
struct SpindleStepCase {
    int direction;
    int speed;
    std::vector<std::string> calls;
    const char* log;
};
// Presses each case's step on a fresh connected `Panel` with its spindle switched on;
// `speed` is what the fake machine answers, `calls` what it recorded.
template <class Panel>
void ExpectSpindleSteps(const std::vector<SpindleStepCase>& cases, int& speed, std::vector<std::string>& calls) {
    for (const SpindleStepCase& c : cases) {
        SCOPED_TRACE(c.speed);
        CLogDlg log;
        Panel panel(&log);
        panel.SetConnected(true);
        panel.template findChild<QCheckBox*>("spindle")->setChecked(true);
        speed = c.speed;
        calls.clear();
        panel.OnBnClickedSpindleStep(c.direction);
        EXPECT_EQ(calls, c.calls);
        const QString logged = log.Text().trimmed();
        EXPECT_TRUE(*c.log ? logged.endsWith(c.log) : logged.isEmpty());
    }
}

class RecordingLink final : public tecuma::MainDialogLink {
public:
    void StopPanelTimers() override { calls.push_back("StopPanelTimers"); }
    void RunDeviceManager() override { calls.push_back("RunDeviceManager"); }
    void SetConnection(bool connected, const QString& model) override {
        calls.push_back("SetConnection " + std::to_string(connected) + " " + model.toStdString());
    }
    std::vector<std::string> calls;
};

// What the fake machine answers and what it was asked.
struct Script {
    std::string model = "Halvik VSP-30T";
    std::string printer = "Halvik VSP-30T";
    std::deque<DeviceStatus> statuses;  // read in turn; then `steady`
    DeviceStatus steady{2, 0};
    bool statusFails = false;
    bool silentAfterSend = false;  // the machine stops answering once it has a file
    std::string report = "REPORT";
    bool reportFails = false;
    std::string parameters = std::string(100, 'p');
    int parameterResult = 0;  // non-zero: readParameterFile answers this instead
    bool accept = true;       // actions the machine takes
    bool connectOk = true;
    std::string written;
    std::string sent;
    std::string sentName;
    std::vector<std::string> sentHistory;  // every file or block sent, oldest first
    int prints = 0;
    int offlineAfterPrints = 0;  // non-zero: the machine goes offline after this many prints
    std::vector<std::string> calls;
    std::vector<int> progressSeen;
    int reportBufferSize = 0;
    int adaptersMade = 0;

    bool Has(const std::string& call) const {
        for (const auto& c : calls)
            if (c == call) return true;
        return false;
    }
};

// Copy-out rule: null asks the length, a short buffer gets -1.
inline int CopyOut(const std::string& data, void* buffer, int size, bool text) {
    const int length = static_cast<int>(data.size()) + (text ? 1 : 0);
    if (!buffer) return length;
    if (size < length) return -1;
    std::memcpy(buffer, data.c_str(), length);
    return text ? length - 1 : length;
}

class FakeMachine final : public C3DAllController {
public:
    explicit FakeMachine(std::shared_ptr<Script> script) : s_(std::move(script)) { ++s_->adaptersMade; }

    void unloadController() override { s_->calls.push_back("unloadController"); }
    bool closeController() override { return Record("closeController"); }
    std::string getModelName() override { return s_->model; }
    std::string getActivePrinterName() override { return s_->printer; }
    const char* getPrinterNameAt(int) override { return s_->printer.c_str(); }
    int enumPrinters() override { return 1; }
    bool connect(const char* name) override {
        s_->calls.push_back(std::string("connect ") + name);
        return s_->connectOk;
    }
    bool getStatus(uint32_t* state, uint32_t* flags) override {
        s_->progressSeen.push_back(VisibleProgress());
        if (s_->statusFails) return false;
        DeviceStatus st = s_->steady;
        if (!s_->statuses.empty()) {
            st = s_->statuses.front();
            s_->statuses.pop_front();
        }
        *state = st.state;
        *flags = st.flags;
        return true;
    }
    int getSerialNumber(char* buffer, int size) override { return CopyOut("ABC1234", buffer, size, true); }
    int getSystemReport(char* buffer, int size) override {
        s_->reportBufferSize = size;
        return s_->reportFails ? -1 : CopyOut(s_->report, buffer, size, true);
    }
    int readParameterFile(void* buffer, int size) override {
        s_->calls.push_back(buffer ? "readParameterFile" : "readParameterFile length");
        return s_->parameterResult ? s_->parameterResult : CopyOut(s_->parameters, buffer, size, false);
    }
    bool writeParameterFile(const void* data, int length) override {
        s_->written.assign(static_cast<const char*>(data), length);
        return Record("writeParameterFile");
    }
    bool enterUpdateMode(uint8_t type) override { return Record("enterUpdateMode " + std::to_string(type)); }
    bool endUpdateMode() override { return Record("endUpdateMode"); }
    bool outputFile(VSP30TForm, const std::string& path, const char* name) override {
        s_->sent = path;
        s_->sentName = name ? name : "";
        s_->sentHistory.push_back(path);
        GoSilentIfAsked();
        return Record("outputFile");
    }
    bool sendJobData(const void* data, int size, const char* name) override {
        s_->sent.assign(static_cast<const char*>(data), size);
        s_->sentName = name ? name : "";
        s_->sentHistory.push_back(s_->sent);
        GoSilentIfAsked();
        return Record("sendJobData");
    }
    bool sendData(const void* data, int size) override {
        s_->sent.assign(static_cast<const char*>(data), size);
        s_->sentHistory.push_back(s_->sent);
        GoSilentIfAsked();
        return Record("sendData");
    }
    bool printStream(DeviceFile& file, const char*) override {
        s_->sent = file.Path();
        s_->sentHistory.push_back(s_->sent);
        if (s_->offlineAfterPrints && ++s_->prints >= s_->offlineAfterPrints) s_->steady = {13, 0};
        return Record("printStream");
    }
    bool cancelJob() override { return Record("cancelJob"); }

private:
    void GoSilentIfAsked() {
        if (s_->silentAfterSend) s_->statusFails = true;
    }
    bool Record(const std::string& call) {
        s_->calls.push_back(call);
        return s_->accept;
    }
    std::shared_ptr<Script> s_;
};

// Scripted answers that also note the firmware box's progress at every message.
class RecordingPrompt final : public tecuma::Prompt {
public:
    RecordingPrompt(tecuma::ScriptedPrompt& answers, std::vector<int>& progress, QStringList& suggested)
        : answers_(answers), progress_(progress), suggested_(suggested) {}
    Answer message(const QString& text, Buttons buttons, Icon icon, Default preset) override {
        progress_.push_back(VisibleProgress());
        return answers_.message(text, buttons, icon, preset);
    }
    QString openFileName(const QString& caption, const QString& filter) override {
        return answers_.openFileName(caption, filter);
    }
    QString saveFileName(const QString& caption, const QString& name, const QString& filter) override {
        suggested_.append(name);
        return answers_.saveFileName(caption, name, filter);
    }

private:
    tecuma::ScriptedPrompt& answers_;
    std::vector<int>& progress_;
    QStringList& suggested_;
};

// Real message boxes on the screen; file dialogs answer as if cancelled.
class BoxesOnScreen final : public tecuma::Prompt {
public:
    Answer message(const QString& text, Buttons buttons, Icon icon, Default preset) override {
        return real.message(text, buttons, icon, preset);
    }
    QString openFileName(const QString&, const QString&) override { return {}; }
    QString saveFileName(const QString&, const QString&, const QString&) override { return {}; }
    tecuma::QtPrompt real;
};

// One test's world: its own data folder, prompt answers, clock and main-dialog link.
class PageWorld {
public:
    PageWorld() : promptScope_(recording_), clockScope_(clock) {
        EXPECT_TRUE(dir.isValid());
        setenv("HALVIK_COMMON_DATA_DIR", dir.path().toUtf8().constData(), 1);
        // The temporary files the pages write land in this test's folder, also those
        // written to the user's own folder.
        if (const char* tmp = std::getenv("TMPDIR")) oldTmp_ = tmp;
        setenv("TMPDIR", dir.path().toUtf8().constData(), 1);
        setenv(tecuma::kLibraryFolderEnv, dir.path().toUtf8().constData(), 1);
        tecuma::setMainDialogLink(&link);
    }
    ~PageWorld() {
        unsetenv(tecuma::kLibraryFolderEnv);
        if (oldTmp_.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", oldTmp_.c_str(), 1);
        tecuma::setMainDialogLink(nullptr);
        setController(nullptr);
    }
    QString File(const QString& name) const { return dir.filePath(name); }

    bool appReady = (App(), true);  // widgets below need the application
    QTemporaryDir dir;
    tecuma::ScriptedPrompt prompt;
    std::vector<int> progressAtMessages;
    QStringList suggestedNames;  // proposed in save dialogs
    halvik::FakeClock clock;
    RecordingLink link;
    CLogDlg log;

private:
    std::string oldTmp_;
    RecordingPrompt recording_{prompt, progressAtMessages, suggestedNames};
    tecuma::PromptScope promptScope_;
    tecuma::PageClockScope clockScope_;
};

}  // namespace pagetest
