/*
 * Supplies the KTR-6H data rows for the shared Ktr pages and panel, and adds this model's own
 * behaviour. Axis targets are relative to the workspace (AtMin, AtMax) rather than fixed numbers,
 * the collet buttons drive with no checks, and the block-test send turns coolant control off
 * around the cut. The Sub page carries coolant-control and pump switches. Its sensor check box
 * runs a fifteen-step machine sequence on a 200 ms tick, tracks thirteen sensors and reports them
 * in a set order.
 */
#include "tecuma/pages/ktr6h/KTR6HPages.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QVBoxLayout>

#include "tecuma/app/ProgressBox.h"
#include "tecuma/pages/common/FileOps.h"
#include "tecuma/pages/common/PageClock.h"
#include "tecuma/pages/common/PageWidgets.h"

using namespace tecuma;

namespace {

const FileOpsRow& Ops() { return FileOpsOf(ModelId::KTR6H); }

// kTestDataPauseMs is the 5 s pause after the send, before the job wait starts.
constexpr int kTestDataResource = 157;
constexpr int kTestDataPauseMs = 5000;

}  // namespace

// ---------------------------------------------------------------- Info

CKTR6HInfoDlg::CKTR6HInfoDlg(CLogDlg* log) : KtrInfoPage(log, ModelId::KTR6H, "ktr6hInfo") {}

// ---------------------------------------------------------------- Axis

namespace {
constexpr const char* kAnyAxisCurrents[] = {"60%", "80%", "100%"};
// A single current set with a null first field, holding the three percentage choices.
constexpr AxisCurrents kCurrents[1] = {{nullptr, kAnyAxisCurrents}};

// Each linear axis drives 2.5 mm past its workspace end into the limit switch; A turns to
// a fixed angle.
constexpr int32_t kOvertravel = 2500;
// The third field is each axis's limit bit, the same bits the sensor tables give for X, Y, Z and A
// Limit. The linear axes target their maximum plus kOvertravel and then their minimum; A targets
// 100000 and then its minimum.
constexpr KtrLoadCheckRow kLoadChecks[] = {
    {"X", kAxisX, 0x100, {}, AtMax(kOvertravel), AtMin(), false},
    {"Y", kAxisY, 0x200, {}, AtMax(kOvertravel), AtMin(), true},
    {"Z", kAxisZ, 0x400, {}, AtMax(kOvertravel), AtMin(), true},
    {"A", kAxisA, 0x800, {}, At(100000), AtMin(), true},
};
// Z up, Y back, X to its minimum; A to its minimum for a load check, home for an aging.
constexpr KtrMove kLoadApproach[] = {Move({kAxisZ, AtMax()}), Move({kAxisY, AtMax()}),
                                     Move({kAxisX, AtMin()}, {kAxisA, AtMin()})};
// Also serves as the park after an aging, so A ends at 0 there; the load approach sends A to its
// minimum instead.
constexpr KtrMove kAgingApproach[] = {Move({kAxisZ, AtMax()}), Move({kAxisY, AtMax()}),
                                      Move({kAxisX, AtMin()}, {kAxisA, At(0)})};
// P1, P2 and P3 of each aging axis.
constexpr KtrAgingRow kAging[] = {
    {"X", {Corner(AtMin(), AtMax(), AtMax(), At(0)), Corner(AtMax(), AtMax(), AtMax(), At(0)),
           Corner(AtMax(), AtMax(), AtMax(), At(0))}},
    {"Y", {Corner(AtMin(), AtMin(), AtMax(), At(0)), Corner(AtMin(), AtMax(), AtMax(), At(0)),
           Corner(AtMin(), AtMax(), AtMax(), At(0))}},
    {"Z", {Corner(AtMin(), AtMax(), AtMax(), At(0)), Corner(AtMin(), AtMax(), AtMin(), At(0)),
           Corner(AtMin(), AtMax(), AtMin(), At(0))}},
    {"A", {Corner(AtMax(), AtMax(), AtMax(), AtMin()), Corner(AtMax(), AtMax(), AtMax(), AtMax()),
           Corner(AtMax(), AtMax(), AtMax(), AtMax())}},
    {"ALL", {Corner(AtMin(), AtMin(), AtMax(), AtMin()), Corner(AtMin(), AtMax(), AtMin(), AtMax()),
             Corner(AtMax(), AtMax(), AtMax(), AtMax())}},
};
// Each round waits for the machine, then visits P1, P2, P1, P3.
constexpr int kRound[] = {0, 1, 0, 2};
// Aging period choices, each a label with a value; 0 goes with Infinite. In every single-axis
// aging row P2 equals P3, so a round visits that point twice; only ALL has three distinct corners.
constexpr KtrAgingPeriod kPeriods[] = {{"10", 10}, {"30", 30}, {"60", 60}, {"Infinite", 0}};
constexpr char kRemoveJig[] =
    "Remove the workpiece/automatic correction jig\r\n*If those parts are not removed, spindle may hit the parts*";

// readsWorkspace is true for this model, whose targets are AtMin and AtMax rather than fixed
// numbers. One question text serves load and aging, and clearing offsets touches only A's bit.
const KtrAxisModel kKtr6hAxis{
    .objectName = "ktr6hAxis",
    .loadChecks = kLoadChecks,
    .currents = kCurrents,
    .loadQuestion = kRemoveJig,
    .agingQuestion = kRemoveJig,
    .readsWorkspace = true,
    .loadApproach = kLoadApproach,
    .aging = kAging,
    .periods = kPeriods,
    .agingChoiceFirst = true,
    .pattern = {{}, kRound, true},
    .agingApproach = kAgingApproach,
    .agingPark = kAgingApproach,
    .spindle = kKtr6hSpindle,
    .limitOffsetQuestion = "Do you want to clear A Axis Limit Offset?",
    .clearedOffsets = 1u << kAxisA,
};
}  // namespace

CKTR6HAxisDlg::CKTR6HAxisDlg(CLogDlg* log) : KtrAxisPage(log, kKtr6hAxis) {}

// ---------------------------------------------------------------- SP/ATC

namespace {
// The collet buttons move the ATC motor without looking at the machine first.
constexpr KtrAtcMove kColletOpen{nullptr, 0, false, nullptr, KtrAtcDrive::MotorDown, "Collet opened",
                                 "Failed to open Collet"};
// With a null ready test and zero end bits, MoveAtc applies only the gate before driving: Open
// drives the ATC motor down and Close drives it up.
constexpr KtrAtcMove kColletClose{nullptr, 0, false, nullptr, KtrAtcDrive::MotorUp, "Collet closed",
                                  "Failed to close Collet"};
using A = KtrSpAtcAction;
using E = KtrSpAtcExtra;
// The page shows these five groups in this order. The air-purge group has no buttons, only the
// switch that the page adds for E::AirPurge. There is no aging group, matching the null agingBox.
constexpr KtrSpAtcGroup kSpAtcGroups[] = {
    {"Spindle Unit Time", E::None, {{"clearUnitTime", "Clear", A::ClearUnitTime, nullptr}, {}}},
    {"Collet",
     E::None,
     {{"openCollet", "Open", A::MoveAtc, &kColletOpen}, {"closeCollet", "Close", A::MoveAtc, &kColletClose}}},
    {"ATC Tool Operation",
     E::ToolList,
     {{"getTool", "Get", A::GetTool, nullptr}, {"releaseTool", "Release", A::ReleaseTool, nullptr}}},
    {"Chuck Count", E::None, {{"clearChuckCount", "Clear", A::ClearChuckCount, nullptr}, {}}},
    {"Air Purge Pressure", E::AirPurge, {}},
};
// "D" is the stocker of the detection pin.
constexpr const char* kTools[] = {"1", "2", "3", "4", "D"};

const KtrSpAtcModel kKtr6hSpAtc{
    .objectName = "ktr6hSpAtc",
    .tools = kTools,
    .groups = kSpAtcGroups,
    .agingBox = nullptr,
};
}  // namespace

CKTR6HSpAtcDlg::CKTR6HSpAtcDlg(CLogDlg* log) : KtrSpAtcPage(log, kKtr6hSpAtc) {}

void CKTR6HSpAtcDlg::OnBnClickedOpenCollet() { MoveAtc(kColletOpen); }
void CKTR6HSpAtcDlg::OnBnClickedCloseCollet() { MoveAtc(kColletClose); }

// ---------------------------------------------------------------- Output

CKTR6HOutputDlg::CKTR6HOutputDlg(CLogDlg* log) : KtrOutputPage(log, ModelId::KTR6H, "ktr6hOutput") {}

// Runs the gate and job readiness check, asks the tool question (second button default), turns
// coolant control off, sends, pauses 5 s, waits on a LongJob, and then restores the normal mode.
// If coolant control cannot be turned off, nothing is sent. The normal mode is written while job
// is still in scope; a failed write leaves a message asking the user to turn coolant back on.
void CKTR6HOutputDlg::OnBnClickedSendTestData() {
    if (!m_tools.Gate() || !KtrReadyForJob()) return;
    if (!m_tools.AskYesNo("Prepare for the following tool.\r\n2.8mm Square End Mill in #1 stocker.",
                  Prompt::Icon::Information, Prompt::Default::Second))
        return;
    // The block test cuts dry: the coolant control stays off for the cut.
    if (!KtrSetMode(ktr6h::kModeCoolantOff)) {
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
        if (KtrSetMode(ktr6h::kModeNormal))
            m_tools.LogP("Coolant Control On");
        else
            m_tools.Message(
                "Coolant function is still disabled. \n\rPlease enable \"Coolant Sensor in sub dialog\" on after "
                "finishing the cut.");
    }
}

// ---------------------------------------------------------------- Sub

namespace {
// The pump switch row: captions, the controller's coolantMotorOn and coolantMotorOff calls, and
// the log lines for each result.
constexpr KtrSwitchRow kPumpMotor = {"ON",           "OFF",           &C3DAllController::coolantMotorOn,
                                     &C3DAllController::coolantMotorOff, "Coolant Motor On", "Failed Coolant Motor On",
                                     "Coolant Motor Off", "Failed Coolant Motor Off"};
}  // namespace

// The coolant label starts as ON and the pump label as OFF. Both switches act on clicked, which Qt
// emits for clicks and not for setChecked.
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

// The water warning shows only when ToggleSwitch succeeds and the box ends up checked, that is,
// after a switch-on.
void CKTR6HSubDlg::OnBnClickedPumpMotor() {
    if (!m_tools.Gate()) return;
    if (ToggleSwitch(m_tools, *m_pump, *m_pumpState, kPumpMotor) && m_pump->isChecked())
        m_tools.Message(
            "Coolant Water will start to ciculate within the machine.\nWatch the water level while the motor is "
            "active.");
}

// The label follows the checkbox before the mode write, so it shows the requested state even when
// KtrSetMode fails. Only a successful switch-off shows the no-water message.
void CKTR6HSubDlg::OnBnClickedCoolantControl() {
    if (!m_tools.Gate()) return;
    const bool on = m_coolant->isChecked();
    m_coolantState->setText(on ? "ON" : "OFF");
    const bool done = KtrSetMode(on ? ktr6h::kModeNormal : ktr6h::kModeCoolantOff);
    if (on) {
        m_tools.LogP(done ? "Coolant Control ON" : "Failed Coolant Control ON");
        return;
    }
    m_tools.LogP(done ? "Coolant Control Off" : "Failed Coolant Control Off");
    if (done) m_tools.Message("Coolant function is disabled. \n\rWater does not flow in this setting.");
}

// Each run gets a fresh box, parented to the page, from the factory.
void CKTR6HSubDlg::OnBnClickedSensorCheck() {
    RunSensorCheck(m_tools, [this] { return std::make_unique<CKTR6HSensorCheckDlg>(this); });
}

// ---------------------------------------------------------------- Sensor check box

namespace {
// label is the row text in the box, bit is tested against the sensor word, and checked and
// notChecked are the lines added to the report.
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
// Rows 0 to 10 are awaited. The leak rows, 11 and 12, have no notChecked line and never hold up
// step 14.
constexpr int kAwaitedSensors = 11;
// The order in which checked sensors are reported (rows of the table above).
constexpr int kReportOrder[CKTR6HSensorCheckDlg::kSensorCount] = {0, 1, 2, 3, 6, 4, 5, 7, 9, 8, 10, 11, 12};
constexpr int kCheckTickMs = 200;
// kPumpPauseMs blocks the tick for 5 s after each successful pump switch. A set kStatusBusyBit in
// the status word holds the step machine.
constexpr int kPumpPauseMs = 5000;
constexpr uint32_t kStatusBusyBit = 0x800;
}  // namespace

namespace {
// Given to every sensor's See in place of the per-row reportAfter that the KTR-6 check uses.
constexpr int kDoneAfter = 2;
}  // namespace

CKTR6HSensorCheckDlg::CKTR6HSensorCheckDlg(QWidget* parent) : KtrSensorCheckBox(parent, LabelsOf(kWetSensors)) {}

// However the box ends, destroying it writes the normal mode back.
CKTR6HSensorCheckDlg::~CKTR6HSensorCheckDlg() { KtrSetMode(ktr6h::kModeNormal); }

// A failed write of the sensor-check mode is only reported. The box still restarts, clears every
// record and writes the normal mode before the 200 ms ticks start.
void CKTR6HSensorCheckDlg::OnBnClickedStart() {
    if (!KtrSetMode(ktr6h::kModeSensorCheck)) prompt().message("Failed to set system mode", Prompt::Buttons::Ok);
    Restart();
    m_sensors = {};
    KtrSetMode(ktr6h::kModeNormal);
    StartTicks(kCheckTickMs);
}

// Reads the sensor word and shows every row, advances the step machine only while the machine is
// idle, then updates every record and reports. Idle needs a successful getStatus with
// kStatusBusyBit clear, so a failed status read also holds the step. An unreadable word (-1)
// repeats each row's last value, so the records see no change.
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
        // Switches the pump and sleeps inside the tick only when the switch worked; a failed
        // switch retries on the next idle tick.
        const auto pump = [&](bool (C3DAllController::*call)()) {
            const bool done = act([&](C3DAllController& c) { return (c.*call)(); });
            if (done) PageSleep(kPumpPauseMs);
            return done;
        };
        // The steps run in this order: 0 prepares axes; 1 to 4 alternate tool 0 and tool 5 twice;
        // 5 prepares axes; 6 to 9 switch the pump on, off, on and off; 10 and 11 add the cover and
        // tank instructions; 12 prepares axes; 13 lists unseen sensors; 14 waits. Command steps
        // advance only on success, and from step 15 on nothing happens.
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
            // Runs once and lists each of the eleven awaited sensors whose record is not done yet.
            case 13:
                for (int i = 0; i < kAwaitedSensors; ++i)
                    if (!m_sensors[i].done) m_text += kWetSensors[i].notChecked;
                ++m_step;
                break;
            // Holds on this step, tick after tick, until all eleven awaited records are done, then
            // adds the closing line once.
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

    // Records update on every tick, idle or not, so sensors worked while the machine moves still
    // count.
    for (int i = 0; i < kSensorCount; ++i) m_sensors[i].See(now[i], kDoneAfter);
    // On every tick, walks every done sensor in kReportOrder, which puts Air Press before
    // Conduction and Tool, and Inter-Lock before Cover. The contains test keeps each checked line
    // to one copy.
    for (const int i : kReportOrder) {
        if (!m_sensors[i].done) continue;
        CheckBox(i);
        if (!m_text.contains(kWetSensors[i].checked)) m_text += kWetSensors[i].checked;
    }
    ShowText();
}

// ---------------------------------------------------------------- Panel

namespace {
// The two texts of a panel row. The SP Brake and Front Cover rows list kOff before kOn.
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

// Panel data for the KTR-6H: the first eight jog buttons (no B), workspace travel, Low Speed
// selected at creation, no system-mode read, and speed with temperature in the spindle fields.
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
