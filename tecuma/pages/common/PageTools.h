#pragma once
// What every page and panel shares: the gate before an action, the two log styles,
// message boxes, and the job wait with its progress box. A page holds one PageTools.
#include <QString>

#include <functional>
#include <optional>
#include <span>
#include <type_traits>

#include "tecuma/C3DAllController.h"
#include "tecuma/Prompt.h"
#include "tecuma/app/PageBase.h"
#include "tecuma/pages/common/JobWait.h"
#include "tecuma/pages/common/Jog.h"

class CLogDlg;
class CProgressBox;
class CProcessDlg;
class QLineEdit;
class QPushButton;
class QWidget;

namespace tecuma {

// Calls `call` with the current adapter, re-read at this moment; the fallback when there
// is none (a firmware road may have dropped it).
template <class F>
auto WithController(F&& call, std::invoke_result_t<F, C3DAllController&> fallback) {
    C3DAllController* c = g_pController;
    return c ? call(*c) : fallback;
}

// A new adapter for a model, as a firmware road reconnects: createController, unless a
// test has installed its own maker.
using ControllerMaker = std::function<C3DAllController*(const std::string& modelName)>;
C3DAllController* NewController(const std::string& modelName);
class ControllerMakerScope {
public:
    explicit ControllerMakerScope(ControllerMaker maker);
    ~ControllerMakerScope();
    ControllerMakerScope(const ControllerMakerScope&) = delete;
    ControllerMakerScope& operator=(const ControllerMakerScope&) = delete;

private:
    ControllerMaker previous_;
};

// The machine status from the current adapter; empty when it cannot be read.
std::optional<DeviceStatus> ReadMachineStatus();

// A push button of a page, found by tests under `name`, that runs `handler` when clicked.
QPushButton* MakeButton(QWidget* page, const char* name, const QString& caption, std::function<void()> handler);

struct StatusStyle;

// The status text and identity fields of a panel.
struct PanelFields {
    QLineEdit* status;
    QLineEdit* serial;
    QLineEdit* firmware;
    QLineEdit* usbId;
};
// Decodes the status into the panel's flag and text, then reads the identity fields while
// the panel stays connected; false when the machine was found gone.
bool RefreshPanelFields(CPageDlg& panel, const StatusStyle& style, const PanelFields& fields);

// How a page decides that it may act.
enum class PageGate {
    ConnectedFlag,   // only while the page's connected flag is set, silently otherwise
    AdapterPresent,  // whenever an adapter exists, connected or not
};

class PageTools {
public:
    PageTools(CPageDlg& page, CLogDlg* log, PageGate gate);

    CPageDlg& Page() const { return m_page; }

    // The adapter for an action, or null when the page must not act now; without any
    // adapter, or after the machine was lost, the user is told to connect (never a call
    // through null).
    C3DAllController* Gate();

    // Waits for the running job while `box` keeps Cancel alive: kJobDone, kJobFailed or
    // kJobCancelled.
    int WaitJobComplete(CProgressBox& box);

    // The log lines: P under the printer name, M under the log window's model name.
    void LogP(const QString& text) const;
    void LogM(const QString& text) const;
    Prompt::Answer Message(const QString& text, Prompt::Buttons buttons = Prompt::Buttons::Ok,
                           Prompt::Icon icon = Prompt::Icon::None,
                           Prompt::Default preset = Prompt::Default::First) const;
    // A message with the information icon.
    void Info(const QString& text) const;
    // A Yes/No question; true when the user answers Yes.
    bool AskYesNo(const QString& question, Prompt::Icon icon = Prompt::Icon::None,
                  Prompt::Default preset = Prompt::Default::First) const;

    // Refreshes the page's controls during a job wait.
    std::function<void()> updateControls;

private:
    CPageDlg& m_page;
    CLogDlg* m_pLog;
    PageGate m_gate;
};

// One jog request of a panel, taken in this order: the machine state gate, the model's
// own refusal, the position `read`, the limit, the step of the chosen radio (`noStepText`
// when none is chosen), the target and the `move`. True when the request ended as done:
// moved, or not looked at further because the status could not be read.
struct JogRequest {
    std::optional<JogStep> step;
    const char* noStepText;
    const JogGate& gate;
    TravelLimit limit;
    std::function<bool(int32_t& position)> read;
    std::function<bool(int32_t target, uint16_t speed)> move;
    // Optional: a model's own refusal after the state gate, and a limit read after the
    // position (replacing `limit`); each tells the user why it said no.
    std::function<bool()> allowed = {};
    std::function<bool(TravelLimit& limit)> readLimit = {};
};
bool RunJog(const PageTools& tools, const JogRequest& request, int direction);

// One hold-to-jog scan of a panel's tick over its jog buttons. The move the panel owns
// stops first once the input that asked for it is no longer held (`chordsHeld`: the
// indexes of the buttons whose key chord is held now), or where `style` stops it by the
// buttons' looks. Then, in a hold mode, a held button runs `jog` with its index (true when
// the move went out), a move the panel owns until it is stopped. Out of the hold modes, a
// move the panel still owns stops.
void ScanHeldButtons(CPanelDlg& panel, const HoldStyle& style, bool holdMode, std::span<QPushButton* const> buttons,
                     std::span<const int> chordsHeld, const std::function<bool(int index)>& jog);

constexpr char kCoverOpenText[] = "Cover is open. Close the cover and try it again.";
constexpr char kSensorsUnreadable[] = "The sensors cannot be read. The machine does not move.";
// Before a motion that an open cover forbids: true when the sensor word was read and
// `coverBit` is clear. An unreadable word may hide an open cover, so it refuses too; each
// refusal tells the user why.
bool CoverAllowsMotion(const PageTools& tools, int coverBit);

// The long-job shape: a progress box with the stop text over the page, adapter calls
// each followed by a wait, the box gone at the end.
class LongJob {
public:
    static constexpr char kStopText[] = "When you want to stop, please click the cancel button.";

    explicit LongJob(PageTools& tools);
    ~LongJob();
    LongJob(const LongJob&) = delete;
    LongJob& operator=(const LongJob&) = delete;

    // One step: the call was accepted and its wait ended normally.
    bool Step(bool accepted) { return accepted && Wait() == kJobDone; }
    int Wait();
    CProcessDlg& Box() { return *m_box; }
    // Hides the box and gives the page its input back.
    void Close();

private:
    PageTools& m_tools;
    CProcessDlg* m_box;
};

// Information pages of the machines with a 7-letter serial: checks its length, writes it
// and logs the outcome.
void WriteSerial(PageTools& tools, const QString& serial);

}  // namespace tecuma
