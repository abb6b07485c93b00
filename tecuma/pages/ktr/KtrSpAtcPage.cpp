/*
 * Builds the SP/ATC page from a KtrSpAtcModel and carries out its buttons. The constructor adds
 * one group box per model group, puts in the shared tool list or the air-purge switch where the
 * group asks for it, then adds a button for each named entry. Every button calls Run, which
 * dispatches on the entry's action. Counter clears, tool get and release, and aging go through
 * m_tools for the gate, prompts and log. ATC moves go through MoveAtc, which checks first and then
 * drives through Drive.
 */
#include "tecuma/pages/ktr/KtrSpAtcPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "tecuma/pages/common/PageWidgets.h"

namespace tecuma {

namespace {
constexpr KtrSwitchRow kAirPurge = {"ON",          "OFF",         &C3DAllController::airPressureOn,
                                    &C3DAllController::airPressureOff, "Air Pres On", "Failed Air Pres On",
                                    "Air Pres Off", "Failed Air Pres Off"};

// Maps a drive to controller calls, and WithController's fallback makes the result false when no
// call is made. MotorUp and MotorDown return what moveAtcMotor(true) and moveAtcMotor(false)
// return, and LeafSpringDown takes the default branch.
bool Drive(KtrAtcDrive drive) {
    return WithController(
        [drive](C3DAllController& c) {
            switch (drive) {
                case KtrAtcDrive::MotorUp: return c.moveAtcMotor(true);
                case KtrAtcDrive::MotorDown: return c.moveAtcMotor(false);
                default:
                    // The leaf spring takes the value first; only the value write is judged.
                    if (!c.setValue3FFF(700)) return false;
                    c.moveLeafSpring(true);
                    return true;
            }
        },
        false);
}
}  // namespace

KtrSpAtcPage::KtrSpAtcPage(CLogDlg* log, const KtrSpAtcModel& model)
    : CPageDlg(log), m_model(model), m_tools(*this, log, PageGate::ConnectedFlag), m_tool(NamedCombo(this, "tool")) {
    setObjectName(model.objectName);
    for (const char* tool : model.tools) m_tool->addItem(tool);
    // No tool is selected at first, so Get passes index -1 to GetTool until the user picks one.
    m_tool->setCurrentIndex(-1);
    auto* layout = new QVBoxLayout(this);
    for (const KtrSpAtcGroup& row : model.groups) {
        auto* group = Group(this, layout, row.title);
        if (row.extra == KtrSpAtcExtra::ToolList) group->layout()->addWidget(m_tool);
        if (row.extra == KtrSpAtcExtra::AirPurge) {
            m_airPurge = NamedCheckBox(this, "airPurge");
            m_airPurgeState = NamedLabel(this, "airPurgeState", "OFF");
            group->layout()->addWidget(m_airPurge);
            group->layout()->addWidget(m_airPurgeState);
            QObject::connect(m_airPurge, &QCheckBox::clicked, this, [this] { OnBnClickedAirPurge(); });
        }
        // Entries with a null name get no button, such as the empty second slot that
        // DrySpAtcGroups leaves in single-button groups. The lambda holds a reference to the
        // entry, so the model's group storage must outlive the page.
        for (const KtrSpAtcButton& button : row.buttons)
            if (button.name)
                group->layout()->addWidget(
                    MakeButton(this, button.name, button.caption, [this, &button] { Run(button); }));
    }
    layout->addStretch();
}

// The MoveAtc case dereferences the entry's move pointer, so each MoveAtc entry must carry one.
void KtrSpAtcPage::Run(const KtrSpAtcButton& button) {
    switch (button.action) {
        case KtrSpAtcAction::ClearChuckCount: OnBnClickedClearChuckCount(); break;
        case KtrSpAtcAction::ClearMotorTime: OnBnClickedClearMotorTime(); break;
        case KtrSpAtcAction::ClearUnitTime: OnBnClickedClearUnitTime(); break;
        case KtrSpAtcAction::MoveAtc: MoveAtc(*button.move); break;
        case KtrSpAtcAction::GetTool: OnBnClickedGetTool(); break;
        case KtrSpAtcAction::ReleaseTool: OnBnClickedReleaseTool(); break;
        case KtrSpAtcAction::StartAging: OnBnClickedStartAging(); break;
    }
}

void KtrSpAtcPage::OnBnClickedClearChuckCount() { ClearChuckCount(m_tools); }
void KtrSpAtcPage::OnBnClickedClearMotorTime() { ClearSpindleMotorTime(m_tools); }

void KtrSpAtcPage::OnBnClickedClearUnitTime() {
    // The gate comes before the question, so a page that fails the gate never asks, and a No
    // leaves the timer as it was.
    if (!m_tools.Gate() || !m_tools.AskYesNo("Do you want to clear the spindle unit time?")) return;
    const bool cleared = WithController([](C3DAllController& c) { return c.clearSpindleUnitTime(); }, false);
    m_tools.LogP(cleared ? "Spindle unit timer is cleared" : "Failed to clear spindle unit time");
}

void KtrSpAtcPage::OnBnClickedGetTool() { GetTool(m_tools, m_tool->currentIndex()); }
void KtrSpAtcPage::OnBnClickedReleaseTool() { ReleaseTool(m_tools); }

// A model with a null agingBox makes Start do nothing; otherwise a fresh box is made for each run
// and destroyed when RunSpindleAging returns.
void KtrSpAtcPage::OnBnClickedStartAging() {
    if (!m_model.agingBox) return;
    const std::unique_ptr<QDialog> box = m_model.agingBox(this);
    RunSpindleAging(m_tools, *box);
}

void KtrSpAtcPage::OnBnClickedAirPurge() {
    // Works whenever there is an adapter, connected flag or not.
    if (m_airPurge && g_pController) ToggleSwitch(m_tools, *m_airPurge, *m_airPurgeState, kAirPurge);
}

// The checks run in this order: gate, optional ready test, then optional end-switch read. Only
// when all of them pass is the drive issued and its outcome logged; each early stop shows a
// message and logs nothing.
void KtrSpAtcPage::MoveAtc(const KtrAtcMove& move) {
    if (!m_tools.Gate()) return;
    if (move.notReady && !KtrReady()) {
        m_tools.Message(move.notReady);
        return;
    }
    if (move.endBits != 0) {
        const int sensors = WithController([](C3DAllController& c) { return c.getSensorBits(); }, -1);
        // Without the end switches the motor could be driven into its end stop.
        if (sensors == -1) {
            m_tools.Message(kSensorsUnreadable);
            return;
        }
        const bool set = (sensors & move.endBits) != 0;
        // The move runs only when the bits' state equals endWhenClear. Example with the KTR-6
        // leaf-spring-down row (both ATC bits, endWhenClear true): if neither bit is set, set is
        // false and differs, so the page reports that the spring is already lower. If either bit
        // is set, the spring is driven.
        if (set != move.endWhenClear) {
            m_tools.Message(move.atEnd);
            return;
        }
    }
    m_tools.LogP(Drive(move.drive) ? move.done : move.failed);
}

}  // namespace tecuma
