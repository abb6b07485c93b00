#pragma once
// What the page tests share: one QApplication, a private data folder for the log files,
// scripted prompts, a fake clock for the pages' sleeps, a recording main-dialog link and
// a fake adapter whose script outlives the adapter objects a firmware road replaces.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QKeyEvent>
#include <QPushButton>
#include <QProgressBar>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimerEvent>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devapi/include/RemoteTypes.h"
#include "platform/Clock.h"
#include "tecuma/C3DAllController.h"
#include "tecuma/ControllerLibrary.h"
#include "tecuma/Prompt.h"
#include "tecuma/app/LogDlg.h"
#include "tecuma/app/PageBase.h"
#include "tecuma/pages/common/MainDialogLink.h"
#include "tecuma/pages/common/PageClock.h"
#include "tests/support/tecuma/RecordingAdapter.h"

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

// Makes a page of a model for the log window.
using PageMaker = std::function<std::unique_ptr<CPageDlg>(CLogDlg*)>;
template <class Page>
PageMaker Make() {
    return [](CLogDlg* log) { return std::make_unique<Page>(log); };
}

// Chooses `text` in a page's list as a user does: the list fills itself when it opens.
// A text the list does not offer is added (lists the page fills from elsewhere) unless
// `offered` is set, when that is a failure.
inline void Pick(QWidget& page, const char* name, const QString& text, bool offered = false) {
    auto* list = Child<QComboBox>(page, name);
    ASSERT_NE(list, nullptr);
    list->showPopup();
    list->hidePopup();
    if (offered) {
        ASSERT_GE(list->findText(text), 0) << name << " " << text.toStdString();
    } else if (list->findText(text) < 0) {
        list->addItem(text);
    }
    list->setCurrentIndex(list->findText(text));
}

// A key pressed or let go as the keyboard delivers it: to the widget with the focus.
inline void Key(QEvent::Type type, int key) {
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
    if (!target) return;  // nothing of ours has the keyboard
    QKeyEvent event(type, key, Qt::NoModifier, QString(QChar(key).toLower()));
    QApplication::sendEvent(target, &event);
}

// The text of the field a panel shows beside the caption `caption`; "<none>" without one.
inline QString FieldBeside(QWidget& panel, const QString& caption) {
    for (QLabel* label : panel.findChildren<QLabel*>()) {
        if (label->text() != caption || !label->parentWidget()) continue;
        auto* grid = qobject_cast<QGridLayout*>(label->parentWidget()->layout());
        if (!grid) continue;
        int row = 0, column = 0, rows = 0, columns = 0;
        grid->getItemPosition(grid->indexOf(label), &row, &column, &rows, &columns);
        QLayoutItem* item = grid->itemAtPosition(row, column + 1);
        if (!item || !item->widget()) continue;
        if (auto* text = qobject_cast<QLabel*>(item->widget())) return text->text();
        if (auto* edit = qobject_cast<QLineEdit*>(item->widget())) return edit->text();
    }
    return "<none>";
}

// One tick of a panel's running status timer, through the panel's own timer handling.
inline void Tick(CPanelDlg& panel) {
    QTimerEvent event(panel.StatusTimerId());
    QApplication::sendEvent(&panel, &event);
}

// The panel shown, its window active with the focus on `focus`, its status timer running.
inline void Activate(CPanelDlg& panel, QWidget* focus) {
    panel.show();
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
// where every case starts and `machine` is what the fake machine recorded.
inline void ExpectChordsClick(CPanelDlg& panel, const std::vector<ChordCase>& cases, const std::function<void()>& before,
                              tecumatest::Recording& machine, const CLogDlg& log) {
    for (const ChordCase& c : cases) {
        SCOPED_TRACE(c.log);
        before();
        machine.Clear();
        HoldChordForATick(panel, c.first, c.second);
        EXPECT_EQ(machine.Actions(), std::vector<std::string>{c.call});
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
// `speed` is what the fake machine answers, `machine` what it recorded.
template <class Panel>
void ExpectSpindleSteps(const std::vector<SpindleStepCase>& cases, int& speed, tecumatest::Recording& machine) {
    for (const SpindleStepCase& c : cases) {
        SCOPED_TRACE(c.speed);
        CLogDlg log;
        Panel panel(&log);
        panel.SetConnected(true);
        panel.template findChild<QCheckBox*>("spindle")->setChecked(true);
        speed = c.speed;
        machine.Clear();
        panel.OnBnClickedSpindleStep(c.direction);
        EXPECT_EQ(machine.Actions(), c.calls);
        const QString logged = log.Text().trimmed();
        EXPECT_TRUE(*c.log ? logged.endsWith(c.log) : logged.isEmpty());
    }
}

// A mode of a panel's "Cursor Steps": its radio, the distance it gives a linear and a
// rotary axis, its speed, and whether it moves while a button is held (the two speeds)
// rather than once per click.
struct JogRadio {
    const char* radio;
    int32_t linear;
    int32_t rotary;
    int speed;
    bool hold;
};
// A jog button: its axis (0 X, 1 Y, 2 Z, 3 A, 4 B), its direction, whether the axis turns.
struct JogButton {
    const char* name;
    int axis;
    int sign;
    bool rotary;
};

inline int32_t& AxisOf(AxisPosition& p, int axis) {
    int32_t* fields[] = {&p.x, &p.y, &p.z, &p.a, &p.b, &p.c};
    return *fields[axis];
}

// Presses every button once in every mode, from `from` each time (`position` is what the
// machine reports), and expects the one move the step table gives: the axis's coordinate
// plus or minus the mode's distance, going no further than the end it heads for
// (`low`..`high`), the other axes kept, at the mode's speed, sent as `move`. A step mode is a click; a
// hold mode is the button held down over one panel tick.
template <class Panel>
void ExpectJogTable(Panel& panel, const std::vector<JogRadio>& radios,
                           const std::vector<JogButton>& buttons, AxisPosition& position, const AxisPosition& from,
                           const AxisPosition& low, const AxisPosition& high, tecumatest::Recording& machine,
                           const std::string& move = "moveTo") {
    for (const JogRadio& r : radios) {
        auto* radio = panel.template findChild<QRadioButton*>(r.radio);
        ASSERT_NE(radio, nullptr) << r.radio;
        radio->setChecked(true);
        for (const JogButton& b : buttons) {
            SCOPED_TRACE(std::string(r.radio) + " " + b.name);
            auto* button = panel.template findChild<QPushButton*>(b.name);
            ASSERT_NE(button, nullptr);
            position = from;
            panel.OnTimer();  // the panel takes its mode from the radios on its tick
            machine.Clear();
            if (r.hold) {
                button->click();  // a click alone does not move in a hold mode
                button->setDown(true);
                panel.OnTimer();
                button->setDown(false);
            } else {
                button->click();
            }
            AxisPosition want = from, lowEnd = low, highEnd = high;
            const int32_t distance = b.rotary ? r.rotary : r.linear;
            const int32_t moved = AxisOf(want, b.axis) + b.sign * distance;
            AxisOf(want, b.axis) = b.sign > 0 ? std::min(moved, AxisOf(highEnd, b.axis))
                                              : std::max(moved, AxisOf(lowEnd, b.axis));
            std::vector<std::string> moves;
            for (const std::string& call : machine.Actions())
                if (call.starts_with("moveTo")) moves.push_back(call);
            EXPECT_EQ(moves, std::vector<std::string>{move + " " + tecumatest::render::Fields(want) + " " +
                                                      std::to_string(r.speed)});
        }
    }
}

class RecordingLink final : public tecuma::MainDialogLink {
public:
    void StopPanelTimers() override { calls.push_back("StopPanelTimers"); }
    void EndPanelMove() override {}
    void RunDeviceManager() override { calls.push_back("RunDeviceManager"); }
    void SetConnection(bool connected, const QString& model) override {
        calls.push_back("SetConnection " + std::to_string(connected) + " " + model.toStdString());
    }
    void ConnectionLost() override { calls.push_back("ConnectionLost"); }
    std::vector<std::string> calls;
};

// What the fake machine answers; `machine` holds what it was asked.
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
    std::vector<std::string> created;  // the models adapters were made for, by a firmware road
    std::vector<int> progressSeen;
    int reportBufferSize = 0;
    tecumatest::Recording machine;

    bool Has(const std::string& call) const { return machine.Has(call); }
    bool Created(const std::string& model) const { return std::ranges::count(created, model) > 0; }
    // The actions asked for, queries left out.
    std::vector<std::string> Actions() const { return machine.Actions(); }
    void Clear() {
        machine.Clear();
        created.clear();
    }
};

using tecumatest::CopyOut;

// A new adapter answering from `script`; the adapter keeps the script alive, so a page may
// replace it and the next adapter answers from the same script.
inline tecumatest::RecordingAdapter* FakeMachine(const std::shared_ptr<Script>& script) {
    Script* s = script.get();
    tecumatest::Recording& m = s->machine;
    const auto take = [s](auto&&...) { return s->accept; };
    const auto sent = [s](std::string data) {
        s->sent = std::move(data);
        s->sentHistory.push_back(s->sent);
        if (s->silentAfterSend) s->statusFails = true;
        return s->accept;
    };
    m.on.closeController = take;
    m.on.getModelName = [s] { return s->model; };
    m.on.getActivePrinterName = [s] { return s->printer; };
    m.on.getPrinterNameAt = [s](int) { return s->printer.c_str(); };
    m.on.enumPrinters = tecumatest::Returns(1);
    m.on.connect = [s](const char*) { return s->connectOk; };
    m.on.getStatus = [s](uint32_t* state, uint32_t* flags) {
        s->progressSeen.push_back(VisibleProgress());
        if (s->statusFails) return false;
        const DeviceStatus st = tecumatest::Next(s->statuses, s->steady);
        *state = st.state;
        *flags = st.flags;
        return true;
    };
    m.on.getSerialNumber = tecumatest::AnswersText("ABC1234");
    m.on.getSystemReport = [s](char* buffer, int size) {
        s->reportBufferSize = size;
        return s->reportFails ? -1 : CopyOut(s->report, buffer, size, true);
    };
    m.on.readParameterFile = [s](void* buffer, int size) {
        return s->parameterResult ? s->parameterResult : CopyOut(s->parameters, buffer, size, false);
    };
    m.on.writeParameterFile = [s](const void* data, int length) {
        s->written.assign(static_cast<const char*>(data), length);
        return s->accept;
    };
    tecumatest::AnswerAll(take, m.on.enterUpdateMode, m.on.endUpdateMode, m.on.cancelJob);
    m.on.outputFile_VSP30TForm = [s, sent](const std::string& path, const char* name) {
        s->sentName = name ? name : "";
        return sent(path);
    };
    m.on.sendJobData = [s, sent](const void* data, int size, const char* name) {
        s->sentName = name ? name : "";
        return sent(std::string(static_cast<const char*>(data), size));
    };
    m.on.sendData = [sent](const void* data, int size) {
        return sent(std::string(static_cast<const char*>(data), size));
    };
    m.on.printStream = [s](DeviceFile& file, const char*) {
        s->sent = file.Path();
        s->sentHistory.push_back(s->sent);
        if (s->offlineAfterPrints && ++s->prints >= s->offlineAfterPrints) s->steady = {13, 0};
        return s->accept;
    };
    return new tecumatest::RecordingAdapter(std::shared_ptr<tecumatest::Recording>(script, &s->machine));
}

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
