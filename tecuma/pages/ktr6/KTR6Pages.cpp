/*
 * Supplies the KTR-6 data rows that the shared Ktr pages and panel run from, and adds this model's
 * own behaviour. Constant tables (travel ends, load checks, approach and park moves, aging
 * corners, ATC moves, tools, panel settings) fill model structs that the page constructors keep by
 * reference, so the tables live for the whole program. The spindle aging box runs three speed
 * stages from a one-second timer and counts each stage's labels down. The sensor check box steps
 * the machine through a short sequence every 300 ms and reports each sensor once, the first time
 * its record is done.
 */
#include "tecuma/pages/ktr6/KTR6Pages.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimerEvent>

#include "tecuma/app/ProgressBox.h"
#include "tecuma/pages/common/FileOps.h"
#include "tecuma/pages/common/Jog.h"
#include "tecuma/pages/common/PageWidgets.h"
#include "tecuma/pages/common/PanelStatus.h"

using namespace tecuma;

namespace {

const FileOpsRow& Ops() { return FileOpsOf(ModelId::KTR6); }

constexpr int kTestDataResource = 139;

}  // namespace

// ---------------------------------------------------------------- Info

CKTR6InfoDlg::CKTR6InfoDlg(CLogDlg* log) : KtrInfoPage(log, ModelId::KTR6, "ktr6Info") {}

// ---------------------------------------------------------------- Axis

namespace {
// The KTR-6 runs within its fixed travel.
constexpr int32_t kXMax = 122000;
// These fixed targets stand in for a workspace read: X and Y run up from 0, Z runs down to kZMin,
// and A's far target is kATurn.
constexpr int32_t kYMax = 61500;
constexpr int32_t kZMin = -47500;
constexpr int32_t kATurn = 360000;

// Each row gives an axis two targets: X 0 and kXMax, Y 0 and kYMax, A kATurn and 0, and Z kZMin
// and 0 after X has gone to 61000. The third field is 0 in every row.
constexpr KtrLoadCheckRow kLoadChecks[] = {
    {"X", kAxisX, 0, {}, At(0), At(kXMax), false},
    {"Y", kAxisY, 0, {}, At(0), At(kYMax), false},
    // Z runs with the spindle over the middle of the table.
    {"Z", kAxisZ, 0, {kAxisX, At(61000)}, At(kZMin), At(0), false},
    {"A", kAxisA, 0, {}, At(kATurn), At(0), false},
};
// Z up, Y back, X right and A home; the park after an aging leaves A turned.
constexpr KtrMove kApproach[] = {Move({kAxisZ, At(0)}), Move({kAxisY, At(kYMax)}),
                                 Move({kAxisX, At(kXMax)}, {kAxisA, At(0)})};
// Differs from kApproach only in its last move, which sends A to 25000 instead of 0.
constexpr KtrMove kPark[] = {Move({kAxisZ, At(0)}), Move({kAxisY, At(kYMax)}),
                             Move({kAxisX, At(kXMax)}, {kAxisA, At(25000)})};
// A single unnamed aging row with two corners at opposite extremes. The first has X and Y at their
// ends with Z and A at 0; the second has X and Y at 0, Z at kZMin and A at kATurn. The third
// corner is left empty.
constexpr KtrAgingRow kAging[] = {
    {nullptr, {Corner(At(kXMax), At(kYMax), At(0), At(0)), Corner(At(0), At(0), At(kZMin), At(kATurn)), {}}},
};
// These are corner indices into the aging row: kLead holds corner 0, and each round visits corner
// 1 and then corner 0, so only the two filled corners are used.
constexpr int kLead[] = {0};
constexpr int kRound[] = {1, 0};

// readsWorkspace is false, so every target comes from the constants above. The period list is
// empty, one approach serves both load check and aging, and clearing the limit offset clears
// kAllOffsets.
const KtrAxisModel kKtr6Axis{
    .objectName = "ktr6Axis",
    .loadChecks = kLoadChecks,
    .currents = kKtr6Currents,
    .loadQuestion = "Remove the following parts.\n1) tool installed in spindle\n2) Cramp installed in Mouting part\n"
                    "3) Tools set on Stocker\n*If those parts are not removed, spindle may hit the parts*",
    .agingQuestion = "Remve the following parts.\n1) tool installed in spindle\n2) Cramp installed in Mouting part\n"
                     "3) Tools set on Stocker\n*If those parts are not removed, spindle may hit the parts*",
    .readsWorkspace = false,
    .loadApproach = kApproach,
    .aging = kAging,
    .periods = {},
    .agingChoiceFirst = true,
    .pattern = {kLead, kRound, false},
    .agingApproach = kApproach,
    .agingPark = kPark,
    .spindle = kKtrSpindle,
    .limitOffsetQuestion = "Do you want to clear Limit Offset?",
    .clearedOffsets = kAllOffsets,
};
}  // namespace

CKTR6AxisDlg::CKTR6AxisDlg(CLogDlg* log) : KtrAxisPage(log, kKtr6Axis) {}

// ---------------------------------------------------------------- SP/ATC

namespace {
// With endWhenClear false, the ATC bottom bit being set counts as already there, and only the
// atEnd message shows; otherwise the motor is driven up. Both Close and Up use this row.
constexpr KtrAtcMove kAtcUp{"Failed to move Atc Motor/Leaf Spring.",
                            ktr6sensor::kAtcBottom,
                            false,
                            "Motor/leaf Spring position is already upper position",
                            KtrAtcDrive::MotorUp,
                            "Atc Motor/Spring Leaf is Upper position",
                            "Failed to move Atc Motor/Sprinf Leaf"};
// Drives the ATC motor down unless the ATC top bit is already set.
constexpr KtrAtcMove kAtcOpen{"Failed to move Atc Motor.",
                              ktr6sensor::kAtcTop,
                              false,
                              "Motor position is already lower position",
                              KtrAtcDrive::MotorDown,
                              "Atc Motor moves to lower position",
                              "Failed to move Atc Motor"};
// The leaf spring is down when neither ATC switch is closed.
constexpr KtrAtcMove kLeafSpringDown{"Failed to move Leaf Spring.",
                                     ktr6sensor::kAtcBottom | ktr6sensor::kAtcTop,
                                     true,
                                     "Leaf Spring is already lower position",
                                     KtrAtcDrive::LeafSpringDown,
                                     "Leaf Spring moves to lower position",
                                     "Failed to move Leaf Spring"};
// The arguments are open, close, up and down in that order, so Close and Up both point at kAtcUp
// and share its test, message and drive.
constexpr auto kSpAtcGroups = DrySpAtcGroups(kAtcOpen, kAtcUp, kAtcUp, kLeafSpringDown);
constexpr const char* kTools[] = {"1", "2", "3", "4"};

// The captureless lambda converts to the model's plain function pointer; each call makes a new
// aging box parented to the page.
const KtrSpAtcModel kKtr6SpAtc{
    .objectName = "ktr6SpAtc",
    .tools = kTools,
    .groups = kSpAtcGroups,
    .agingBox = [](QWidget* parent) -> std::unique_ptr<QDialog> {
        return std::make_unique<CKTR6RepSpAgingDlg>(parent);
    },
};
}  // namespace

CKTR6SpAtcDlg::CKTR6SpAtcDlg(CLogDlg* log) : KtrSpAtcPage(log, kKtr6SpAtc) {}

// These run the same moves as the table buttons without going through Run.
void CKTR6SpAtcDlg::OnBnClickedUp() { MoveAtc(kAtcUp); }
void CKTR6SpAtcDlg::OnBnClickedOpen() { MoveAtc(kAtcOpen); }
void CKTR6SpAtcDlg::OnBnClickedDown() { MoveAtc(kLeafSpringDown); }

// ---------------------------------------------------------------- Output

CKTR6OutputDlg::CKTR6OutputDlg(CLogDlg* log) : KtrOutputPage(log, ModelId::KTR6, "ktr6Output") {}

// Stops quietly if the gate or the job readiness test fails. The tool question defaults to its
// second button, and the page logs only when SendMillTestData reports success.
void CKTR6OutputDlg::OnBnClickedSendTestData() {
    if (!m_tools.Gate() || !KtrReadyForJob()) return;
    if (m_tools.Message("Prepare for the following tool.\r\n4mm Square End Mill in #1 stocker.", Prompt::Buttons::YesNo,
                        Prompt::Icon::Information, Prompt::Default::Second) != Prompt::Answer::Yes)
        return;
    if (SendMillTestData(m_tools, Ops(), kTestDataResource)) m_tools.LogP("Output BlockTest");
}

// ---------------------------------------------------------------- Sub

CKTR6SubDlg::CKTR6SubDlg(CLogDlg* log)
    : KtrAirFlowSubPage(log, "ktr6Sub", [](QWidget* parent) { return std::make_unique<CKTR6SensorCheckDlg>(parent); }) {
}

// ---------------------------------------------------------------- Spindle aging box

namespace {
struct AgingStage {
    int end;  // elapsed seconds at which the stage is over
    int rpm;
    const char* speed;
    const char* minutes;
};
// Stage ends are cumulative elapsed seconds: 0 to 1200 is 20 min at 6000 rpm, 1200 to 2400 is 20
// min at 15000 rpm, and 2400 to 7200 is 80 min at 30000 rpm, 7200 s or two hours in all. The
// minutes texts give the same lengths.
constexpr AgingStage kAgingStages[3] = {
    {1200, 6000, "6,000rpm", "20"},
    {2400, 15000, "15,000rpm", "20"},
    {7200, 30000, "30,000rpm", "80"},
};
}  // namespace

// Rows 0 to 2 show a stage's speed, minutes left and seconds left. Cancel spans row 3 and rejects,
// which passes through done and so stops the spindle; it is not auto-default, so having focus does
// not make it take Enter.
CKTR6RepSpAgingDlg::CKTR6RepSpAgingDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Now Aging...");
    auto* grid = new QGridLayout(this);
    for (int i = 0; i < 3; ++i) {
        grid->addWidget(new QLabel(kAgingStages[i].speed, this), i, 0);
        m_minutes[i] = new QLabel(kAgingStages[i].minutes, this);
        m_seconds[i] = new QLabel("0", this);
        grid->addWidget(m_minutes[i], i, 1);
        grid->addWidget(m_seconds[i], i, 2);
    }
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    grid->addWidget(cancel, 3, 0, 1, 3);
}

// The immediate Tick counts second 0 and sets the first speed without waiting a full second for
// the timer.
void CKTR6RepSpAgingDlg::Start() {
    m_timerId = startTimer(1000);
    Tick();
}

// Each tick finds the stage from the elapsed count, resends that stage's speed and counts its
// labels down. On each whole minute the minutes drop by one and the seconds reset to 60, and every
// tick then drops the seconds. Stage 0 trace: t=0 shows 19 and 59, t=59 shows 19 and 0, t=60 shows
// 18 and 59, and t=1199 shows 0 and 0. At t=7200 no stage is left, so the box accepts.
void CKTR6RepSpAgingDlg::Tick() {
    const int t = m_elapsed;
    int stage = 0;
    while (stage < 3 && t >= kAgingStages[stage].end) ++stage;
    if (stage == 3) {
        accept();
        return;
    }
    KtrSetSpindle(kAgingStages[stage].rpm);
    if (t % 60 == 0) {
        m_minutes[stage]->setText(QString::number(m_minutes[stage]->text().toInt() - 1));
        m_seconds[stage]->setText("60");
    }
    m_seconds[stage]->setText(QString::number(m_seconds[stage]->text().toInt() - 1));
    ++m_elapsed;
}

int CKTR6RepSpAgingDlg::exec() {
    Start();
    return QDialog::exec();
}

QString CKTR6RepSpAgingDlg::Minutes(int stage) const { return m_minutes[stage]->text(); }
QString CKTR6RepSpAgingDlg::Seconds(int stage) const { return m_seconds[stage]->text(); }

// Accept, reject and Cancel all pass through here, so the spindle is set to 0 however the box
// closes. Clearing m_timerId stops a later done from killing the timer again.
void CKTR6RepSpAgingDlg::done(int result) {
    KtrSetSpindle(0);
    if (m_timerId > 0) killTimer(m_timerId);
    m_timerId = 0;
    QDialog::done(result);
}

// The aging timer is the only one started, so each event counts one second.
void CKTR6RepSpAgingDlg::timerEvent(QTimerEvent*) { Tick(); }

// ---------------------------------------------------------------- Sensor check box

CKTR6SensorCheckDlg::CKTR6SensorCheckDlg(QWidget* parent) : KtrSensorCheckBox(parent, LabelsOf(kKtr6CheckSensors)) {}

// Shows the instructions, restarts the box, clears every sensor record and writes system mode 0,
// which Tick treats as the air-flow sensor being read. Air still flowing rejects the box before
// any tick starts; otherwise ticks run every 300 ms.
void CKTR6SensorCheckDlg::OnBnClickedStart() {
    prompt().message(
        "1.Turn Off Dust Collector and wait for a minuts.\n2.Install the deteciton pin to #1 stocker.\n3.Close the "
        "cover.",
        Prompt::Buttons::Ok);
    Restart();
    m_sensors = {};
    WithController([](C3DAllController& c) { return c.setSystemMode(0); }, false);
    // An unreadable word (-1) cannot show the air off either.
    if (WithController([](C3DAllController& c) { return c.getSensorBits(); }, -1) & ktr6sensor::kAirFlow) {
        prompt().message(
            "Air Sensor is on.\nTurn off Dust Collector and wait for a while until the sensor is off.",
            Prompt::Buttons::Ok);
        QDialog::reject();
        return;
    }
    StartTicks(300);
}

// Steps 0 to 2 send a controller command and advance only when it returns true, so a failure
// repeats that step on the next tick. Steps 3 and 4 each add one instruction, and later steps do
// nothing. Sensors are read and shown on every tick whatever the step.
void CKTR6SensorCheckDlg::Tick() {
    const auto take = [this](auto call) {
        if (WithController(call, false)) ++m_step;
    };
    switch (m_step) {
        case 0: take([](C3DAllController& c) { return c.changeTool(ModelingForm{}, 1); }); break;
        case 1: take([](C3DAllController& c) { return c.changeTool(ModelingForm{}, 0); }); break;
        case 2: take([](C3DAllController& c) { return c.prepareAxes(KTRForm{}, false); }); break;
        case 3:
            m_text += "Open and close the cover\r\n";
            ++m_step;
            break;
        case 4:
            m_text += "Send Air to the dust collector after opening and closing the cover.\r\n";
            ++m_step;
            break;
        default: break;
    }
    const int sensors = WithController([](C3DAllController& c) { return c.getSensorBits(); }, -1);
    // Mode falls back to 0 without a controller, so air-flow rows are still judged then.
    const int mode = WithController([](C3DAllController& c) { return c.getSystemMode(); }, 0);
    for (int i = 0; i < kKtr6CheckSensorCount; ++i) {
        const KtrSensorRow& row = kKtr6CheckSensors[i];
        ShowState(i, SensorText(row, sensors, mode));
        // An unreadable word, or the air flow while its sensor is off, is no change.
        if ((row.airFlow && mode != 0) || sensors == -1) continue;
        // The reported flag is taken before See updates the record, so the report is appended and
        // the box ticked only on the tick where done first turns true.
        SensorSeen& seen = m_sensors[i];
        const bool reported = seen.done;
        seen.See(sensors & row.bit, row.reportAfter);
        if (reported || !seen.done) continue;
        m_text += row.report;
        CheckBox(i);
    }
    ShowText();
}

// ---------------------------------------------------------------- Panel

namespace {
// Panel data for the KTR-6: four axes, the first eight jog buttons (no B), fixed travel, step mode
// at creation, a system-mode read for the air-flow row, and spindle speed from the status record.
const KtrPanelModel kKtr6Panel{
    .objectName = "ktr6Panel",
    .axisCount = 4,
    .jog = std::span(kKtrJogButtons).first(8),
    .sensors = kKtr6PanelSensors,
    .chords = kKtrChords,
    .travel = KtrTravel::Fixed,
    .coverStopsJog = false,
    .startsInHoldMode = false,
    .readsSystemMode = true,
    .spindleShow = KtrSpindleShow::StatusRecord,
    .spindle = kKtrSpindle,
};
}  // namespace

CKTR6PanelDlg::CKTR6PanelDlg(CLogDlg* log) : KtrPanel(log, kKtr6Panel) {}
