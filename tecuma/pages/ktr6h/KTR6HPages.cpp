#include "KTR6HPages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimerEvent>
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

CKTR6HInfoDlg::CKTR6HInfoDlg(CLogDlg* log) : KtrInfoPage(log, ModelId::KTR6H, "ktr6hInfo") {}

// ---------------------------------------------------------------- Axis

namespace {
constexpr const char* kAnyAxisCurrents[] = {"60%", "80%", "100%"};
constexpr AxisCurrents kKtr6hCurrents[1] = {{nullptr, kAnyAxisCurrents}};
}  // namespace

CKTR6HAxisDlg::CKTR6HAxisDlg(CLogDlg* log)
    : CPageDlg(log),
      m_tools(*this, log, PageGate::ConnectedFlag),
      m_current(NamedCombo(this, "current", {}, [this] { OnDropdownCurrent(); })),
      m_axis(NamedCombo(this, "axis", {"X", "Y", "Z", "A"}, [this] { OnDropdownAxis(); })),
      m_agingAxis(NamedCombo(this, "agingAxis", {"X", "Y", "Z", "A", "ALL"})),
      m_periodList(NamedCombo(this, "period", {"10", "30", "60", "Infinite"})),
      m_withSpindle(new QCheckBox("With Spindle On", this)) {
    setObjectName("ktr6hAxis");
    m_withSpindle->setObjectName("withSpindle");
    auto* layout = new QVBoxLayout(this);
    auto* load = Group(this, layout, "Load Check");
    load->layout()->addWidget(new QLabel("Axis:", load));
    load->layout()->addWidget(m_axis);
    load->layout()->addWidget(new QLabel("Current Value:", load));
    load->layout()->addWidget(m_current);
    load->layout()->addWidget(MakeButton(this, "startLoadCheck", "Start", [this] { OnBnClickedStartLoadCheck(); }));
    auto* aging = Group(this, layout, "Aging");
    aging->layout()->addWidget(m_agingAxis);
    aging->layout()->addWidget(new QLabel("Period:", aging));
    aging->layout()->addWidget(m_periodList);
    aging->layout()->addWidget(m_withSpindle);
    aging->layout()->addWidget(MakeButton(this, "startAging", "Start", [this] { OnBnClickedStartAging(); }));
    Group(this, layout, "Limit Offset")
        ->layout()
        ->addWidget(MakeButton(this, "clearLimitOffset", "Clear", [this] { OnBnClickedClearLimitOffset(); }));
    layout->addStretch();
}

void CKTR6HAxisDlg::OnDropdownAxis() { m_current->clear(); }

void CKTR6HAxisDlg::OnDropdownCurrent() { FillCurrentList(m_tools, *m_axis, *m_current, kKtr6hCurrents); }

namespace {
constexpr uint16_t kLoadCheckSpeed = 1000;
constexpr int32_t kLoadCheckOvershoot = 2500;
constexpr int32_t kLoadCheckAEnd = 100000;
constexpr int kLimitBits[4] = {0x100, 0x200, 0x400, 0x800};

bool ReadWorkspace(AxisPosition& min, AxisPosition& max) {
    return WithController([&](C3DAllController& c) { return c.getWorkspace(&min, &max); }, false);
}
bool ReadPosition(AxisPosition& p) {
    p = {};
    return WithController([&](C3DAllController& c) { return c.getCurrentPosition(AxisForm{}, &p); }, false);
}
bool MoveTo(const AxisPosition& p, uint16_t speed) {
    return WithController([&](C3DAllController& c) { return c.moveTo(ModelingForm{}, &p, speed); }, false);
}
bool LimitOn(int bit) {
    const int sensors = WithController([](C3DAllController& c) { return c.getSensorBits(); }, -1);
    return sensors != -1 && (sensors & bit);
}
// Out of the way of the work before an axis run: Z up, Y back, X and A to their start.
bool Approach(LongJob& job, AxisPosition& p, const AxisPosition& min, const AxisPosition& max, int32_t a,
              uint16_t speed) {
    p.z = max.z;
    if (!job.Step(MoveTo(p, speed))) return false;
    p.y = max.y;
    if (!job.Step(MoveTo(p, speed))) return false;
    p.x = min.x;
    p.a = a;
    return job.Step(MoveTo(p, speed));
}
}  // namespace

void CKTR6HAxisDlg::OnBnClickedStartLoadCheck() {
    if (!m_tools.Gate()) return;
    if (!m_tools.AskYesNo("Remove the workpiece/automatic correction jig\r\n*If those parts are not removed, spindle may hit "
                  "the parts*"))
        return;
    if (m_axis->currentIndex() < 0 || m_current->currentIndex() < 0) {
        m_tools.Message("Select current and axis from the lists.");
        return;
    }
    if (!KtrReadyForJob()) return;
    AxisPosition min{};
    AxisPosition max{};
    if (!ReadWorkspace(min, max)) {
        m_tools.Message("Failed to get current workspace.");
        return;
    }
    const int axis = m_axis->currentIndex();
    if (axis > 3) {
        m_tools.Message("unknown axis selection.");
        return;
    }
    const uint16_t percent = CurrentPercent(m_current->currentText());
    LongJob job(m_tools);

    // Per axis: its load-check call, the far end past the limit and the near end.
    const auto start = [&](int32_t target) {
        return WithController(
            [&](C3DAllController& c) {
                switch (axis) {
                    case 0: return c.startLoadCheckX(target, kLoadCheckSpeed, percent);
                    case 1: return c.startLoadCheckY(target, kLoadCheckSpeed, percent);
                    case 2: return c.startLoadCheckZ(AxisForm{}, target, kLoadCheckSpeed, percent);
                    default: return c.startLoadCheckA(target, kLoadCheckSpeed, percent);
                }
            },
            false);
    };
    const int32_t far[4] = {max.x + kLoadCheckOvershoot, max.y + kLoadCheckOvershoot, max.z + kLoadCheckOvershoot,
                            kLoadCheckAEnd};
    const int32_t near[4] = {min.x, min.y, min.z, min.a};
    const int bit = kLimitBits[axis];

    AxisPosition p{};
    // Without the real position the approach would drive the other axes to zero.
    bool passed = ReadPosition(p) && Approach(job, p, min, max, min.a, kLoadCheckSpeed) && job.Step(start(far[axis])) &&
                  LimitOn(bit) && (axis == 0 || job.Wait() == kJobDone) && job.Step(start(near[axis])) &&
                  !LimitOn(bit) && job.Step(start(far[axis])) && LimitOn(bit);
    if (!passed) {
        m_tools.Message("Failed to load.\r\nPush the operation button to restore.");
        return;
    }
    job.Wait();
    job.Close();
    m_tools.LogP("LoadChecked " + m_axis->currentText());
    m_tools.Info("Success to load.");
    job.Wait();
    WithController([](C3DAllController& c) { return c.initializeAxes(ModelingForm{}, -1); }, false);
    job.Wait();
}

namespace {
constexpr uint16_t kAgingSpeed = 3000;
constexpr int kAgingSpindle = 60000;
constexpr int kMinuteMs = 60000;
constexpr int kPeriodMinutes[4] = {10, 30, 60, 0};  // 0: until Cancel

bool SetSpindle(int rpm) {
    return WithController([&](C3DAllController& c) { return c.setSpindleSpeed(ModelingForm{}, rpm); }, false);
}

// The corners an aging run visits, P1, P2, P1, P3, per aging axis.
struct AgingCorners {
    AxisPosition p1, p2, p3;
};
AgingCorners CornersOf(int axis, const AxisPosition& min, const AxisPosition& max) {
    const auto at = [](int32_t x, int32_t y, int32_t z, int32_t a) { return AxisPosition{x, y, z, a, 0, 0}; };
    switch (axis) {
        case 0: return {at(min.x, max.y, max.z, 0), at(max.x, max.y, max.z, 0), at(max.x, max.y, max.z, 0)};
        case 1: return {at(min.x, min.y, max.z, 0), at(min.x, max.y, max.z, 0), at(min.x, max.y, max.z, 0)};
        case 2: return {at(min.x, max.y, max.z, 0), at(min.x, max.y, min.z, 0), at(min.x, max.y, min.z, 0)};
        case 3:
            return {at(max.x, max.y, max.z, min.a), at(max.x, max.y, max.z, max.a), at(max.x, max.y, max.z, max.a)};
        default:
            return {at(min.x, min.y, max.z, min.a), at(min.x, max.y, min.z, max.a), at(max.x, max.y, max.z, max.a)};
    }
}
}  // namespace

void CKTR6HAxisDlg::OnBnClickedStartAging() {
    m_minutes = 0;
    if (!m_tools.Gate()) return;
    if (!m_tools.AskYesNo("Remove the workpiece/automatic correction jig\r\n*If those parts are not removed, spindle may hit "
                  "the parts*"))
        return;
    LongJob job(m_tools);
    if (m_agingAxis->currentIndex() < 0 || m_periodList->currentIndex() < 0) {
        m_tools.Message("Select current and axis from the lists.");
        return;
    }
    if (!KtrReadyForJob()) return;
    AxisPosition min{};
    AxisPosition max{};
    if (!ReadWorkspace(min, max)) {
        m_tools.Message("Failed to get current workspace.");
        return;
    }
    const int axis = m_agingAxis->currentIndex();
    if (axis > 4) {
        m_tools.Message("unknown axis selection.");
        return;
    }
    const AgingCorners corners = CornersOf(axis, min, max);
    AxisPosition p{};
    if (!ReadPosition(p) || !Approach(job, p, min, max, 0, kAgingSpeed)) return;
    if (m_withSpindle->isChecked()) {
        if (!SetMode(ktr6h::kModeCoolantOff)) {
            m_tools.Message("Failed to set SystemMode.");
            return;
        }
        if (WithController([](C3DAllController& c) { return c.getCurrentTool(); }, -1) == 0) {
            m_tools.Message("Install a cutting tool.");
            return;
        }
        SetSpindle(kAgingSpindle);
    }
    m_period = kPeriodMinutes[m_periodList->currentIndex()];
    if (m_agingTimer > 0) killTimer(m_agingTimer);
    m_agingTimer = startTimer(kMinuteMs);
    if (m_period != 0) OnMinuteTick();
    m_tools.LogP("Aiging");

    for (;;) {
        if (m_period != 0) {
            job.Box().SetText(QString("%1\r\n\n%2 mintues remains.").arg(LongJob::kStopText).arg(m_period - m_minutes));
            if (m_minutes >= m_period) break;
        }
        if (job.Wait() != kJobDone) break;
        if (!job.Step(MoveTo(corners.p1, kAgingSpeed)) || !job.Step(MoveTo(corners.p2, kAgingSpeed)) ||
            !job.Step(MoveTo(corners.p1, kAgingSpeed)) || !job.Step(MoveTo(corners.p3, kAgingSpeed)))
            break;
    }

    job.Wait();
    WithController([](C3DAllController& c) { return c.cancelJob(); }, false);
    job.Wait();
    SetSpindle(0);
    job.Wait();
    // A failed park leaves the coolant control off: the machine is not where the cut ends.
    if (!ReadPosition(p) || !Approach(job, p, min, max, 0, kAgingSpeed)) return;
    if (!SetMode(ktr6h::kModeNormal)) m_tools.Message("Failed to set SystemMode.");
}

void CKTR6HAxisDlg::OnMinuteTick() {
    ++m_minutes;
    if (m_minutes >= m_period && m_agingTimer > 0) {
        killTimer(m_agingTimer);
        m_agingTimer = 0;
    }
}

void CKTR6HAxisDlg::timerEvent(QTimerEvent*) { OnMinuteTick(); }

void CKTR6HAxisDlg::OnBnClickedClearLimitOffset() {
    if (!m_tools.Gate() || !m_tools.AskYesNo("Do you want to clear A Axis Limit Offset?", Prompt::Icon::Question))
        return;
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
      m_tool(NamedCombo(this, "tool", {"1", "2", "3", "4", "D"})),
      m_airPurge(NamedCheckBox(this, "airPurge")),
      m_airPurgeState(NamedLabel(this, "airPurgeState", "OFF")) {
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
    if (!m_tools.Gate() || !m_tools.AskYesNo("Do you want to clear the spindle unit time?")) return;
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

CKTR6HOutputDlg::CKTR6HOutputDlg(CLogDlg* log) : KtrOutputPage(log, ModelId::KTR6H, "ktr6hOutput") {}

void CKTR6HOutputDlg::OnBnClickedSendTestData() {
    if (!m_tools.Gate() || !KtrReadyForJob()) return;
    if (!m_tools.AskYesNo("Prepare for the following tool.\r\n2.8mm Square End Mill in #1 stocker.",
                  Prompt::Icon::Information, Prompt::Default::Second))
        return;
    // The block test cuts dry: the coolant control stays off for the cut.
    if (!SetMode(ktr6h::kModeCoolantOff)) {
        m_tools.Message("Failed to disable coolant control. Please try it again.");
        return;
    }
    m_tools.LogP("Coolant Control Off");
    if (SendMillTestData(m_tools, Ops(), kTestDataResource)) m_tools.LogP("Output BlockTest");
    PageSleep(kTestDataPauseMs);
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
      m_coolant(NamedCheckBox(this, "coolantControl", QString(), true)),
      m_coolantState(NamedLabel(this, "coolantControlState", "ON")),
      m_pump(NamedCheckBox(this, "pumpMotor")),
      m_pumpState(NamedLabel(this, "pumpMotorState", "OFF")) {
    setObjectName("ktr6hSub");
    auto* layout = new QVBoxLayout(this);
    AddCheckGroups(this, layout, [this] { OnBnClickedSensorCheck(); }, [this] { OnBnClickedLedBeep(); });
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

void CKTR6HSubDlg::OnBnClickedSensorCheck() {
    RunSensorCheck(m_tools, [this] { return std::make_unique<CKTR6HSensorCheckDlg>(this); });
}

// ---------------------------------------------------------------- Sensor check box

namespace {
struct WetSensorRow {
    const char* label;
    int bit;
    const char* checked;
    const char* notChecked;  // null: not listed at step 13
};
// In table order; the first eleven rows are listed and awaited at steps 13 and 14.
constexpr WetSensorRow kWetSensors[CKTR6HSensorCheckDlg::kSensorCount] = {
    {"X Limit:", 0x100, "\r\nX Limit is checked", "\r\nX Limit is NOT checked"},
    {"Y Limit:", 0x200, "\r\nY Limit is checked", "\r\nY Limit is NOT checked"},
    {"Z Limit:", 0x400, "\r\nZ Limit is checked", "\r\nZ Limit is NOT checked"},
    {"A Limit:", 0x800, "\r\nA Limit is checked", "\r\nA Limit is NOT checked"},
    {"Conduction:", 0x2, "\r\nConduction sensor is checked", "\r\nConduction sensor is NOT checked"},
    {"Tool:", 0x4, "\r\nTool sensor is checked", "\r\nTool Sensor is NOT checked"},
    {"Air Press:", 0x20, "\r\nAir Pressure sensor is checked", "\r\nAir purge sensor is NOT checked"},
    {"Flow:", 0x8, "\r\nCoolant Flow sensor is checked", "\r\nCoolant Flow Sensor is NOT checked"},
    {"Cover:", 0x1, "\r\nCover sensor is checked", "\r\nCover Sensor is NOT checked"},
    {"Inter-Lock:", 0x1000, "\r\nInter-Lock sensor is checked", "\r\nInter-Lock Sensor is NOT checked"},
    {"Tank:", 0x10, "\r\nCoolant Tank sensor is checked", "\r\nCoolant Tank Sensor is NOT checked\r\n"},
    {"Leak @Right Side:", 0x40, "\r\nCoolant Leak Right sensor is checked", nullptr},
    {"Leak @Back Side:", 0x80, "\r\nCoolant Leak Back sensor is checked", nullptr},
};
constexpr int kAwaitedSensors = 11;
// The order in which checked sensors are reported (rows of the table above).
constexpr int kReportOrder[CKTR6HSensorCheckDlg::kSensorCount] = {0, 1, 2, 3, 6, 4, 5, 7, 9, 8, 10, 11, 12};
constexpr int kCheckTickMs = 200;
constexpr int kPumpPauseMs = 5000;
constexpr uint32_t kStatusBusyBit = 0x800;
}  // namespace

namespace {
constexpr int kDoneAfter = 2;
}  // namespace

CKTR6HSensorCheckDlg::CKTR6HSensorCheckDlg(QWidget* parent) : KtrSensorCheckBox(parent, LabelsOf(kWetSensors)) {}

CKTR6HSensorCheckDlg::~CKTR6HSensorCheckDlg() { SetMode(ktr6h::kModeNormal); }

void CKTR6HSensorCheckDlg::OnBnClickedStart() {
    if (!SetMode(ktr6h::kModeSensorCheck)) prompt().message("Failed to set system mode", Prompt::Buttons::Ok);
    Restart();
    m_sensors = {};
    SetMode(ktr6h::kModeNormal);
    StartTicks(kCheckTickMs);
}

void CKTR6HSensorCheckDlg::Tick() {
    const int sensors = WithController([](C3DAllController& c) { return c.getSensorBits(); }, -1);
    std::array<bool, kSensorCount> now{};
    for (int i = 0; i < kSensorCount; ++i) {
        // An unreadable word is no change of any sensor.
        now[i] = sensors == -1 ? m_sensors[i].last : (sensors & kWetSensors[i].bit) != 0;
        ShowState(i, now[i] ? "ON" : "---");
    }
    uint32_t state = 0;
    uint32_t flags = 0;
    const bool idle = WithController([&](C3DAllController& c) { return c.getStatus(&state, &flags); }, false) &&
                      !(state & kStatusBusyBit);
    if (idle) {
        const auto take = [this](bool done) {
            if (done) ++m_step;
        };
        const auto act = [](auto call) { return WithController(call, false); };
        const auto pump = [&](bool (C3DAllController::*call)()) {
            const bool done = act([&](C3DAllController& c) { return (c.*call)(); });
            if (done) PageSleep(kPumpPauseMs);
            return done;
        };
        switch (m_step) {
            case 0:
            case 5:
            case 12: take(act([](C3DAllController& c) { return c.prepareAxes(KTRForm{}, false); })); break;
            case 1:
            case 3: take(act([](C3DAllController& c) { return c.changeTool(ModelingForm{}, 0); })); break;
            case 2:
            case 4: take(act([](C3DAllController& c) { return c.changeTool(ModelingForm{}, 5); })); break;
            case 6:
            case 8: take(pump(&C3DAllController::coolantMotorOn)); break;
            case 7:
            case 9: take(pump(&C3DAllController::coolantMotorOff)); break;
            case 10:
                m_text += "\r\n\r\nOpen and close the cover.";
                ++m_step;
                break;
            case 11:
                m_text += "\r\nOpen the bottom cover and pull out the coolant tank and push it in.\r\n";
                ++m_step;
                break;
            case 13:
                for (int i = 0; i < kAwaitedSensors; ++i)
                    if (!m_sensors[i].done) m_text += kWetSensors[i].notChecked;
                ++m_step;
                break;
            case 14: {
                bool all = true;
                for (int i = 0; i < kAwaitedSensors; ++i) all = all && m_sensors[i].done;
                if (all) {
                    m_text +=
                        "\r\nAll sensor checks have been completed except for coolant leak sensors.\r\nFor checking "
                        "coolant leak sensors, please check them by viewing the main dialog.";
                    ++m_step;
                }
                break;
            }
            default: break;
        }
    }

    for (int i = 0; i < kSensorCount; ++i) m_sensors[i].See(now[i], kDoneAfter);
    for (const int i : kReportOrder) {
        if (!m_sensors[i].done) continue;
        CheckBox(i);
        if (!m_text.contains(kWetSensors[i].checked)) m_text += kWetSensors[i].checked;
    }
    ShowText();
}

// ---------------------------------------------------------------- Panel

namespace {
constexpr char kOn[] = "ON";
constexpr char kOff[] = "---";
// The cover and the inter-lock switches read the other way round on this panel.
constexpr KtrSensorRow kKtr6hPanelSensors[CKTR6HSensorCheckDlg::kSensorCount] = {
    {"X Limit:", 0x100, kOn, kOff, false, nullptr, 0},
    {"Y Limit:", 0x200, kOn, kOff, false, nullptr, 0},
    {"Z Limit:", 0x400, kOn, kOff, false, nullptr, 0},
    {"A Limit:", 0x800, kOn, kOff, false, nullptr, 0},
    {"Conduction:", 0x2, kOn, kOff, false, nullptr, 0},
    {"Tool:", 0x4, kOn, kOff, false, nullptr, 0},
    {"Air Press:", 0x20, kOn, kOff, false, nullptr, 0},
    {"Flow:", 0x8, kOn, kOff, false, nullptr, 0},
    {"SP Brake:", 0x1, kOff, kOn, false, nullptr, 0},
    {"Front Cover:", 0x1000, kOff, kOn, false, nullptr, 0},
    {"Tank:", 0x10, kOn, kOff, false, nullptr, 0},
    {"Leak @Right Side:", 0x40, kOn, kOff, false, nullptr, 0},
    {"Leak @Back Side:", 0x80, kOn, kOff, false, nullptr, 0},
};

const KtrPanelModel kKtr6hPanel{
    .objectName = "ktr6hPanel",
    .axisCount = 4,
    .jog = std::span(kKtrJogButtons).first(8),
    .sensors = kKtr6hPanelSensors,
    .chords = kKtrChords,
    .travel = KtrTravel::Workspace,
    .coverStopsJog = false,
    .startsInHoldMode = true,
    .readsSystemMode = false,
    .spindleShow = KtrSpindleShow::SpeedAndTemperature,
    .spindle = kKtr6hSpindle,
};
}  // namespace

CKTR6HPanelDlg::CKTR6HPanelDlg(CLogDlg* log) : KtrPanel(log, kKtr6hPanel) {}
