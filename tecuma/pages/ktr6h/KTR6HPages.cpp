#include "KTR6HPages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "FileOps.h"
#include "PageClock.h"
#include "PageWidgets.h"
#include "ProgressBox.h"

using namespace tecuma;

namespace {

const FileOpsRow& Ops() { return FileOpsOf(ModelId::KTR6H); }

constexpr int kTestDataResource = 157;
constexpr int kTestDataPauseMs = 5000;

QComboBox* List(QWidget* parent, const char* name, const QStringList& items = {}) {
    auto* list = new QComboBox(parent);
    list->setObjectName(name);
    list->addItems(items);
    list->setCurrentIndex(-1);
    return list;
}

QCheckBox* Switch(QWidget* parent, const char* name, bool checked) {
    auto* box = new QCheckBox(parent);
    box->setObjectName(name);
    box->setChecked(checked);
    return box;
}

QLabel* State(QWidget* parent, const char* name, const char* text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

bool AskYesNo(const PageTools& tools, const QString& question) {
    return tools.Message(question, Prompt::Buttons::YesNo) == Prompt::Answer::Yes;
}

bool SetMode(int mode) {
    return WithController([&](C3DAllController& c) { return c.setSystemMode(mode); }, false);
}

// An on/off switch of the machine: the state text follows the box before the call,
// and the outcome is logged.
struct SwitchRow {
    const char* onText;
    const char* offText;
    bool (C3DAllController::*on)();
    bool (C3DAllController::*off)();
    const char* onDone;
    const char* onFailed;
    const char* offDone;
    const char* offFailed;
};

bool Toggle(const PageTools& tools, const QCheckBox& box, QLabel& state, const SwitchRow& row) {
    const bool on = box.isChecked();
    state.setText(on ? row.onText : row.offText);
    const auto call = on ? row.on : row.off;
    const bool done = WithController([&](C3DAllController& c) { return (c.*call)(); }, false);
    tools.LogP(done ? (on ? row.onDone : row.offDone) : (on ? row.onFailed : row.offFailed));
    return done;
}

}  // namespace

// ---------------------------------------------------------------- Info

CKTR6HInfoDlg::CKTR6HInfoDlg(CLogDlg* log)
    : CPageDlg(log), m_tools(*this, log, PageGate::ConnectedFlag), m_serial(new QLineEdit(this)) {
    setObjectName("ktr6hInfo");
    auto* layout = new QVBoxLayout(this);
    Group(this, layout, "System Report")
        ->layout()
        ->addWidget(MakeButton(this, "getReport", "Get", [this] { OnBnClickedGetReport(); }));
    auto* parameter = Group(this, layout, "Parameter");
    parameter->layout()->addWidget(MakeButton(this, "getParameter", "Get", [this] { OnBnClickedGetParameter(); }));
    parameter->layout()->addWidget(MakeButton(this, "putParameter", "Put", [this] { OnBnClickedPutParameter(); }));
    auto* serial = Group(this, layout, "Serial");
    m_serial->setObjectName("serial");
    serial->layout()->addWidget(m_serial);
    serial->layout()->addWidget(MakeButton(this, "writeSerial", "Write", [this] { OnBnClickedWriteSerial(); }));
    layout->addStretch();
}

void CKTR6HInfoDlg::OnBnClickedGetReport() {
    if (m_tools.Gate()) ShowSystemReport(m_tools, Ops());
}
void CKTR6HInfoDlg::OnBnClickedGetParameter() {
    if (m_tools.Gate()) GetParameter(m_tools, Ops());
}
void CKTR6HInfoDlg::OnBnClickedPutParameter() {
    if (m_tools.Gate()) PutParameter(m_tools, Ops());
}
void CKTR6HInfoDlg::OnBnClickedWriteSerial() {
    if (m_tools.Gate()) WriteSerial(m_tools, m_serial->text());
}

// ---------------------------------------------------------------- Axis

namespace {
constexpr const char* kAnyAxisCurrents[] = {"60%", "80%", "100%"};
constexpr AxisCurrents kKtr6hCurrents[1] = {{nullptr, kAnyAxisCurrents}};
}  // namespace

CKTR6HAxisDlg::CKTR6HAxisDlg(CLogDlg* log)
    : CPageDlg(log),
      m_tools(*this, log, PageGate::ConnectedFlag),
      m_current(List(this, "current")),
      m_axis(List(this, "axis", {"X", "Y", "Z", "A"})) {
    setObjectName("ktr6hAxis");
    auto* layout = new QVBoxLayout(this);
    auto* load = Group(this, layout, "Load Check");
    load->layout()->addWidget(new QLabel("Axis:", load));
    load->layout()->addWidget(m_axis);
    load->layout()->addWidget(new QLabel("Current Value:", load));
    load->layout()->addWidget(m_current);
    Group(this, layout, "Limit Offset")
        ->layout()
        ->addWidget(MakeButton(this, "clearLimitOffset", "Clear", [this] { OnBnClickedClearLimitOffset(); }));
    layout->addStretch();
}

void CKTR6HAxisDlg::OnDropdownAxis() { m_current->clear(); }

void CKTR6HAxisDlg::OnDropdownCurrent() { FillCurrentList(m_tools, *m_axis, *m_current, kKtr6hCurrents); }

void CKTR6HAxisDlg::OnBnClickedClearLimitOffset() {
    if (!m_tools.Gate() || !AskYesNo(m_tools, "Do you want to clear A Axis Limit Offset?")) return;
    // Only A is cleared: the other offsets go back as the machine holds them.
    AxisPosition offset{};
    const bool cleared = WithController(
        [&](C3DAllController& c) {
            if (!c.getLimitOffset(&offset)) return false;
            offset.a = 0;
            return c.setLimitOffset(&offset);
        },
        false);
    m_tools.LogP(cleared ? "Cleared limit offset" : "Failed limit offset");
}

// ---------------------------------------------------------------- SP/ATC

namespace {
constexpr SwitchRow kAirPurge = {"ON",          "OFF",         &C3DAllController::airPressureOn,
                                 &C3DAllController::airPressureOff, "Air Pres On", "Failed Air Pres On",
                                 "Air Pres Off", "Failed Air Pres Off"};
constexpr SwitchRow kPumpMotor = {"ON",           "OFF",           &C3DAllController::coolantMotorOn,
                                  &C3DAllController::coolantMotorOff, "Coolant Motor On", "Failed Coolant Motor On",
                                  "Coolant Motor Off", "Failed Coolant Motor Off"};
}  // namespace

CKTR6HSpAtcDlg::CKTR6HSpAtcDlg(CLogDlg* log)
    : CPageDlg(log),
      m_tools(*this, log, PageGate::ConnectedFlag),
      m_tool(List(this, "tool", {"1", "2", "3", "4", "D"})),
      m_airPurge(Switch(this, "airPurge", false)),
      m_airPurgeState(State(this, "airPurgeState", "OFF")) {
    setObjectName("ktr6hSpAtc");
    auto* layout = new QVBoxLayout(this);
    Group(this, layout, "Spindle Unit Time")
        ->layout()
        ->addWidget(MakeButton(this, "clearUnitTime", "Clear", [this] { OnBnClickedClearUnitTime(); }));
    auto* collet = Group(this, layout, "Collet");
    collet->layout()->addWidget(MakeButton(this, "openCollet", "Open", [this] { OnBnClickedOpenCollet(); }));
    collet->layout()->addWidget(MakeButton(this, "closeCollet", "Close", [this] { OnBnClickedCloseCollet(); }));
    auto* tool = Group(this, layout, "ATC Tool Operation");
    tool->layout()->addWidget(m_tool);
    tool->layout()->addWidget(MakeButton(this, "getTool", "Get", [this] { OnBnClickedGetTool(); }));
    tool->layout()->addWidget(MakeButton(this, "releaseTool", "Release", [this] { OnBnClickedReleaseTool(); }));
    Group(this, layout, "Chuck Count")
        ->layout()
        ->addWidget(MakeButton(this, "clearChuckCount", "Clear", [this] { OnBnClickedClearChuckCount(); }));
    auto* air = Group(this, layout, "Air Purge Pressure");
    air->layout()->addWidget(m_airPurge);
    air->layout()->addWidget(m_airPurgeState);
    QObject::connect(m_airPurge, &QCheckBox::clicked, this, [this] { OnBnClickedAirPurge(); });
    layout->addStretch();
}

void CKTR6HSpAtcDlg::OnBnClickedClearChuckCount() { ClearChuckCount(m_tools); }
void CKTR6HSpAtcDlg::OnBnClickedGetTool() { GetTool(m_tools, m_tool->currentIndex()); }
void CKTR6HSpAtcDlg::OnBnClickedReleaseTool() { ReleaseTool(m_tools); }

void CKTR6HSpAtcDlg::OnBnClickedClearUnitTime() {
    if (!m_tools.Gate() || !AskYesNo(m_tools, "Do you want to clear the spindle unit time?")) return;
    const bool cleared = WithController([](C3DAllController& c) { return c.clearSpindleUnitTime(); }, false);
    m_tools.LogP(cleared ? "Spindle unit timer is cleared" : "Failed to clear spindle unit time");
}

void CKTR6HSpAtcDlg::OnBnClickedOpenCollet() {
    if (!m_tools.Gate()) return;
    const bool done = WithController([](C3DAllController& c) { return c.moveAtcMotor(false); }, false);
    m_tools.LogP(done ? "Collet opened" : "Failed to open Collet");
}

void CKTR6HSpAtcDlg::OnBnClickedCloseCollet() {
    if (!m_tools.Gate()) return;
    const bool done = WithController([](C3DAllController& c) { return c.moveAtcMotor(true); }, false);
    m_tools.LogP(done ? "Collet closed" : "Failed to close Collet");
}

void CKTR6HSpAtcDlg::OnBnClickedAirPurge() {
    // Works whenever there is an adapter, connected flag or not.
    if (g_pController) Toggle(m_tools, *m_airPurge, *m_airPurgeState, kAirPurge);
}

// ---------------------------------------------------------------- Output

CKTR6HOutputDlg::CKTR6HOutputDlg(CLogDlg* log) : CPageDlg(log), m_tools(*this, log, PageGate::ConnectedFlag) {
    setObjectName("ktr6hOutput");
    auto* layout = new QVBoxLayout(this);
    const auto pathRow = [&](const char* title, const char* edit, const char* browse, void (CKTR6HOutputDlg::*onBrowse)(),
                             const QString KtrOutputPaths::*path, const char* use, const char* caption,
                             void (CKTR6HOutputDlg::*onUse)()) {
        auto* group = Group(this, layout, title);
        auto* shown = new QLineEdit(this);
        shown->setObjectName(edit);
        shown->setReadOnly(true);
        group->layout()->addWidget(shown);
        group->layout()->addWidget(MakeButton(this, browse, "...", [this, shown, onBrowse, path] {
            (this->*onBrowse)();
            shown->setText(m_paths.*path);
        }));
        group->layout()->addWidget(MakeButton(this, use, caption, [this, onUse] { (this->*onUse)(); }));
    };
    pathRow("Output Data", "dataPath", "browseData", &CKTR6HOutputDlg::OnBnClickedBrowseData, &KtrOutputPaths::data,
            "send", "Send", &CKTR6HOutputDlg::OnBnClickedSend);
    pathRow("Upgrade Firmware", "firmwarePath", "browseFirmware", &CKTR6HOutputDlg::OnBnClickedBrowseFirmware,
            &KtrOutputPaths::firmware, "upgrade", "Upgrade", &CKTR6HOutputDlg::OnBnClickedUpgrade);
    Group(this, layout, "Output Test Data")
        ->layout()
        ->addWidget(MakeButton(this, "sendTestData", "Send", [this] { OnBnClickedSendTestData(); }));
    layout->addStretch();
}

void CKTR6HOutputDlg::OnBnClickedBrowseData() { BrowseDataFile(m_paths); }
void CKTR6HOutputDlg::OnBnClickedBrowseFirmware() { BrowseFirmwareFile(m_paths); }

void CKTR6HOutputDlg::OnBnClickedSend() {
    if (m_tools.Gate()) SendDataFile(m_tools, Ops(), m_paths.data);
}

void CKTR6HOutputDlg::OnBnClickedUpgrade() {
    if (m_tools.Gate()) InstallFirmware(m_tools, Ops(), m_paths.firmware);
}

void CKTR6HOutputDlg::OnBnClickedSendTestData() {
    if (!m_tools.Gate() || !KtrReadyForJob()) return;
    if (!AskYesNo(m_tools, "Prepare for the following tool.\r\n2.8mm Square End Mill in #1 stocker.")) return;
    // The block test cuts dry: the coolant control stays off for the cut.
    if (!SetMode(ktr6h::kModeCoolantOff)) {
        m_tools.Message("Failed to disable coolant control. Please try it again.");
        return;
    }
    m_tools.LogP("Coolant Control Off");
    if (SendMillTestData(m_tools, Ops(), kTestDataResource)) m_tools.LogP("Output BlockTest");
    PageClock().Sleep(kTestDataPauseMs);
    {
        LongJob job(m_tools);
        job.Wait();
        // Mode 0 comes back whether or not the transfer went.
        if (SetMode(ktr6h::kModeNormal))
            m_tools.LogP("Coolant Control On");
        else
            m_tools.Message(
                "Coolant function is still disabled. \n\rPlease enable \"Coolant Sensor in sub dialog\" on after "
                "finishing the cut.");
    }
}

// ---------------------------------------------------------------- Sub

CKTR6HSubDlg::CKTR6HSubDlg(CLogDlg* log)
    : CPageDlg(log),
      m_tools(*this, log, PageGate::ConnectedFlag),
      m_coolant(Switch(this, "coolantControl", true)),
      m_coolantState(State(this, "coolantControlState", "ON")),
      m_pump(Switch(this, "pumpMotor", false)),
      m_pumpState(State(this, "pumpMotorState", "OFF")) {
    setObjectName("ktr6hSub");
    auto* layout = new QVBoxLayout(this);
    Group(this, layout, "LED and Beep Check")
        ->layout()
        ->addWidget(MakeButton(this, "ledBeep", "Start", [this] { OnBnClickedLedBeep(); }));
    auto* coolant = Group(this, layout, "Coolant Control");
    coolant->layout()->addWidget(m_coolant);
    coolant->layout()->addWidget(m_coolantState);
    QObject::connect(m_coolant, &QCheckBox::clicked, this, [this] { OnBnClickedCoolantControl(); });
    auto* pump = Group(this, layout, "Pump Motor");
    pump->layout()->addWidget(m_pump);
    pump->layout()->addWidget(m_pumpState);
    QObject::connect(m_pump, &QCheckBox::clicked, this, [this] { OnBnClickedPumpMotor(); });
    layout->addStretch();
}

void CKTR6HSubDlg::OnBnClickedLedBeep() { CheckLedAndBeep(m_tools); }

void CKTR6HSubDlg::OnBnClickedPumpMotor() {
    if (!m_tools.Gate()) return;
    if (Toggle(m_tools, *m_pump, *m_pumpState, kPumpMotor) && m_pump->isChecked())
        m_tools.Message(
            "Coolant Water will start to ciculate within the machine.\nWatch the water level while the motor is "
            "active.");
}

void CKTR6HSubDlg::OnBnClickedCoolantControl() {
    if (!m_tools.Gate()) return;
    const bool on = m_coolant->isChecked();
    m_coolantState->setText(on ? "ON" : "OFF");
    const bool done = SetMode(on ? ktr6h::kModeNormal : ktr6h::kModeCoolantOff);
    if (on) {
        m_tools.LogP(done ? "Coolant Control ON" : "Failed Coolant Control ON");
        return;
    }
    m_tools.LogP(done ? "Coolant Control Off" : "Failed Coolant Control Off");
    if (done) m_tools.Message("Coolant function is disabled. \n\rWater does not flow in this setting.");
}
