/*
 * Fills the KTR family's shared pages with the KTR-72C's constant tables: sensor rows, load-check
 * and aging runs, ATC moves and a panel model, each read by the family page it is handed to. Only
 * the test-data send, the ATC Up and Down buttons and the sensor check box have code of their own.
 * Start begins the sensor check's ticks. Each tick shows every sensor and advances a step script
 * only while the status word's step-busy bit is clear. It also feeds each sensor's reading to its
 * SensorSeen, so rows that are done get their box checked.
 */
#include "tecuma/pages/ktr72c/KTR72CPages.h"

#include <algorithm>

#include "tecuma/pages/common/FileOps.h"
#include "tecuma/pages/common/PageWidgets.h"
#include "tecuma/pages/common/PanelStatus.h"

using namespace tecuma;

namespace tecuma {
// Row i pairs with kCheckIds[i] and with the box's state label i. The limit, conduction, tool and
// ATC rows need 3 changes before they count as done; the cover and air-flow rows need 1. Air flow
// is the only row flagged as the air sensor, and Tick shows it as SENS OFF whenever the system
// mode is not 0.
const KtrSensorRow kKtr72cSensors[kKtr72cSensorCount] = {
    {"X Limit:", ktr72csensor::kLimitX, "ON", "---", false, "", 3},
    {"Y Limit:", ktr72csensor::kLimitY, "ON", "---", false, "", 3},
    {"Z Limit:", ktr72csensor::kLimitZ, "ON", "---", false, "", 3},
    {"A Limit:", ktr72csensor::kLimitA, "ON", "---", false, "", 3},
    {"Conduction:", ktr6sensor::kConduction, "ON", "---", false, "", 3},
    {"Tool:", ktr6sensor::kTool, "ON", "---", false, "", 3},
    {"ATC bottom:", ktr72csensor::kAtcBottom, "ON", "---", false, "", 3},
    {"ATC top:", ktr72csensor::kAtcTop, "ON", "---", false, "", 3},
    {"Cover:", ktr6sensor::kCover, "OPEN", "CLOSE", false, "", 1},
    {"Air Flow:", ktr6sensor::kAirFlow, "AIR", "NO AIR", true, "", 1},
    {"B Limit:", ktr72csensor::kLimitB, "ON", "---", false, "", 3},
};
}  // namespace tecuma

namespace {

// The KTR-72C's file operations, used by the test-data send.
const FileOpsRow& Ops() { return FileOpsOf(ModelId::KTR72C); }

constexpr int kTestDataResource = 156;
// Control numbers of the check boxes, in the row order of kKtr72cSensors; CheckNames turns each
// into an object name such as check1131.
constexpr int kCheckIds[kKtr72cSensorCount] = {1131, 1132, 1133, 1134, 1137, 1138, 1136, 1135, 1139, 1140, 1141};

// Falls back to -1 when the controller call cannot be made; callers read -1 as an unreadable
// sensor word.
int SensorBits() {
    return WithController([](C3DAllController& c) { return c.getSensorBits(); }, -1);
}

}  // namespace

// ---------------------------------------------------------------- Info

CKTR72CInfoDlg::CKTR72CInfoDlg(CLogDlg* log) : KtrInfoPage(log, ModelId::KTR72C, "ktr72cInfo") {}

// ---------------------------------------------------------------- Axis

namespace {
// The XYZ and AB groups take the KTR-6 current tables at the same positions; the third row carries
// no name.
const AxisCurrents kCurrents[3] = {
    {"XYZ", kKtr6Currents[0].currents},
    {"AB", kKtr6Currents[1].currents},
    {nullptr, kKtr6Currents[2].currents},
};

// Where B parks out of the way, and where its load check closes its limit switch.
constexpr int32_t kBPark = 28000;
// How far past the workspace a linear load check drives into its limit switch.
constexpr int32_t kOvertravel = 2500;
// Each row names its axis and limit bit, then the target that drives into the switch and the one
// that leads away. X runs 2500 below its workspace minimum and Y and Z 2500 above their maximum. A
// runs to -270000 and B to its park position, each then back toward the opposite end.
constexpr KtrLoadCheckRow kLoadChecks[] = {
    {"X", kAxisX, ktr72csensor::kLimitX, {}, AtMin(-kOvertravel), AtMax(), false},
    {"Y", kAxisY, ktr72csensor::kLimitY, {}, AtMax(kOvertravel), AtMin(), true},
    {"Z", kAxisZ, ktr72csensor::kLimitZ, {}, AtMax(kOvertravel), AtMin(), true},
    {"A", kAxisA, ktr72csensor::kLimitA, {}, At(-270000), At(270000), true},
    {"B", kAxisB, ktr72csensor::kLimitB, {}, At(kBPark), AtMin(), false},
};
// Z up, Y back, X to its minimum and A to its minimum.
constexpr KtrMove kLoadApproach[] = {Move({kAxisZ, AtMax()}), Move({kAxisY, AtMax()}),
                                     Move({kAxisX, AtMin()}, {kAxisA, AtMin()})};
// Before and after an aging: Z up, B parked, Y back, X to its minimum, then A home.
constexpr KtrMove kAgingPark[] = {Move({kAxisZ, AtMax()}), Move({kAxisB, At(kBPark)}), Move({kAxisY, AtMax()}),
                                  Move({kAxisX, AtMin()}), Move({kAxisA, At(0)})};
// P1 and P2 of each aging axis; B stays one unit inside its limits so no end switch trips.
constexpr KtrAgingRow kAging[] = {
    {"XY",
     {Corner(AtMin(), AtMin(), AtMax(), At(0), At(kBPark)), Corner(AtMax(), AtMax(), AtMax(), At(0), At(kBPark)), {}}},
    {"ZAB",
     {Corner(AtMin(), AtMax(), AtMax(), AtMin(), AtMin(1)), Corner(AtMin(), AtMax(), AtMin(), AtMax(), AtMax(-1)),
      {}}},
};
// To P2 first, then P1, P2 until the run ends.
constexpr int kLead[] = {1};
constexpr int kRound[] = {0, 1};

// kAgingPark serves both as the approach before an aging and as the park after it. clearedOffsets
// sets the bits of kAxisA and kAxisB, the two axes that limit-offset question names.
const KtrAxisModel kKtr72cAxis{
    .objectName = "ktr72cAxis",
    .loadChecks = kLoadChecks,
    .currents = kCurrents,
    .loadQuestion = nullptr,
    .agingQuestion = nullptr,
    .readsWorkspace = true,
    .loadApproach = kLoadApproach,
    .aging = kAging,
    .periods = {},
    .agingChoiceFirst = false,
    .pattern = {kLead, kRound, false},
    .agingApproach = kAgingPark,
    .agingPark = kAgingPark,
    .spindle = kKtrSpindle,
    .limitOffsetQuestion = "Do you want to clear Limit Offset of A and B Axis?",
    .clearedOffsets = (1u << kAxisA) | (1u << kAxisB),
};
}  // namespace

CKTR72CAxisDlg::CKTR72CAxisDlg(CLogDlg* log) : KtrAxisPage(log, kKtr72cAxis) {}

// ---------------------------------------------------------------- SP/ATC

namespace {
// One motor moves both the collet and the leaf spring; the end switch it would reach
// tells that there is nothing to do.
constexpr KtrAtcMove kAtcUp{"Failed to move Atc Motor/Leaf Spring.",
                            ktr72csensor::kAtcBottom,
                            false,
                            "Done",
                            KtrAtcDrive::MotorUp,
                            "Atc Motor/Spring Leaf is Upper position",
                            "Failed to move Atc Motor/Spring Leaf"};
constexpr KtrAtcMove kAtcDown{"Failed to move Atc Motor/Leaf Spring.",
                              ktr72csensor::kAtcTop,
                              false,
                              "Done",
                              KtrAtcDrive::MotorDown,
                              "Atc Motor/Leaf Spring moves to lower position",
                              "Failed to move Atc Motor/Leaf Spring"};
// The four groups reuse the same two moves, so the collet buttons and the leaf-spring buttons
// drive the one motor.
constexpr auto kSpAtcGroups = DrySpAtcGroups(kAtcDown, kAtcUp, kAtcUp, kAtcDown);
// Ten tool entries, "1" to "10", offered by the family SP/ATC page.
constexpr const char* kTools[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};

// The aging box is built only when the page asks for it and is handed over in a unique_ptr, so the
// caller of the factory owns it.
const KtrSpAtcModel kKtr72cSpAtc{
    .objectName = "ktr72cSpAtc",
    .tools = kTools,
    .groups = kSpAtcGroups,
    .agingBox = [](QWidget* parent) -> std::unique_ptr<QDialog> {
        return std::make_unique<CKTR72CRepSpAgingDlg>(parent);
    },
};
}  // namespace

CKTR72CSpAtcDlg::CKTR72CSpAtcDlg(CLogDlg* log) : KtrSpAtcPage(log, kKtr72cSpAtc) {}

// Up and Down reuse the group records, so they carry the same messages and end-switch checks as
// the group buttons.
void CKTR72CSpAtcDlg::OnBnClickedUp() { MoveAtc(kAtcUp); }
void CKTR72CSpAtcDlg::OnBnClickedDown() { MoveAtc(kAtcDown); }

// ---------------------------------------------------------------- Output

CKTR72COutputDlg::CKTR72COutputDlg(CLogDlg* log) : KtrOutputPage(log, ModelId::KTR72C, "ktr72cOutput") {}

// Stops unless the page gate and the family readiness check both pass, then asks the user to stock
// the two test tools. The default answer is the second button, so Enter alone sends nothing. The
// log line is written only when SendMillTestData reports success.
void CKTR72COutputDlg::OnBnClickedSendTestData() {
    if (!m_tools.Gate() || !KtrReadyForJob()) return;
    if (m_tools.Message("Prepare for the following tool.\r\n4mm Square End Mill in #1 stocker\r\nR1 Ball End Mill in "
                        "#2 stocker.",
                        Prompt::Buttons::YesNo, Prompt::Icon::Information, Prompt::Default::Second) !=
        Prompt::Answer::Yes)
        return;
    if (SendMillTestData(m_tools, Ops(), kTestDataResource)) m_tools.LogP("Output BlockTest");
}

// ---------------------------------------------------------------- Sub

CKTR72CSubDlg::CKTR72CSubDlg(CLogDlg* log)
    : KtrAirFlowSubPage(log, "ktr72cSub",
                        [](QWidget* parent) { return std::make_unique<CKTR72CSensorCheckDlg>(parent); }) {}

// ---------------------------------------------------------------- Sensor check box

namespace {
// State word bit that keeps the machine from taking the next step.
constexpr uint32_t kStepBusy = 0x800;
}  // namespace

namespace {
// One object name per check box, in the same order as kCheckIds and the sensor rows.
std::vector<QString> CheckNames() {
    std::vector<QString> names;
    for (const int id : kCheckIds) names.push_back(QStringLiteral("check%1").arg(id));
    return names;
}
}  // namespace

CKTR72CSensorCheckDlg::CKTR72CSensorCheckDlg(QWidget* parent)
    : KtrSensorCheckBox(parent, LabelsOf(kKtr72cSensors), CheckNames()) {}

// Resets the counters and text before any tick can add to them. System mode 0 is set first, the
// mode in which Tick reads the air-flow row instead of showing SENS OFF. With the air sensor on,
// the box closes through reject and no ticks start; otherwise ticks begin at 300.
void CKTR72CSensorCheckDlg::OnBnClickedStart() {
    prompt().message("Install the deteciton pin to #10 stocker and close the cover.", Prompt::Buttons::Ok);
    Restart();
    m_sensors = {};
    m_text.clear();
    ShowText();
    WithController([](C3DAllController& c) { return c.setSystemMode(0); }, false);
    // An unreadable word (-1) cannot show the air off either.
    if (SensorBits() & ktr6sensor::kAirFlow) {
        prompt().message("Air Sensor is on.\nTurn off Dust Collector and wait for a while until the sensor is off.",
                         Prompt::Buttons::Ok);
        QDialog::reject();
        return;
    }
    StartTicks(300);
}

void CKTR72CSensorCheckDlg::Tick() {
    const int sensors = SensorBits();
    // An unreadable mode falls back to 0, so the air-flow row is then read rather than shown as
    // SENS OFF.
    const int mode = WithController([](C3DAllController& c) { return c.getSystemMode(); }, 0);
    std::array<bool, kKtr72cSensorCount> now{};
    for (int i = 0; i < kKtr72cSensorCount; ++i) {
        const KtrSensorRow& row = kKtr72cSensors[i];
        const bool sensorOff = row.airFlow && mode != 0;
        // Here every sensor reads as a switch, the cover too.
        now[i] = sensors != -1 && !sensorOff && (sensors & row.bit);
        ShowState(i, sensorOff ? QString("SENS OFF") : now[i] ? QString("ON") : QString("---"));
    }

    // The script moves only while the status is readable and the step-busy bit is clear. take
    // advances m_step only when the controller accepts the call, so a refused call is sent again
    // on a later tick. The steps are: 0 prepare axes, 1 fetch tool 10, 2 release the tool, 3
    // prepare axes again, 4 ask for the cover, 5 wait until every sensor is done. From step 6 on
    // nothing more is sent.
    const auto status = ReadMachineStatus();
    if (status && !(status->state & kStepBusy)) {
        const auto take = [this](auto call) {
            if (WithController(call, false)) ++m_step;
        };
        switch (m_step) {
            case 0:
            case 3: take([](C3DAllController& c) { return c.prepareAxes(KTRForm{}, false); }); break;
            case 1: take([](C3DAllController& c) { return c.changeTool(ModelingForm{}, 10); }); break;
            case 2: take([](C3DAllController& c) { return c.changeTool(ModelingForm{}, 0); }); break;
            case 4:
                m_text += "Open and close the cover\r\n";
                ++m_step;
                break;
            case 5:
                // The completion line is written once, because m_step leaves 5 as soon as it is
                // added.
                if (std::all_of(m_sensors.begin(), m_sensors.end(), [](const SensorSeen& s) { return s.done; })) {
                    m_text += "\r\nAll sensor checks have been completed\r\n";
                    ++m_step;
                }
                break;
            default: break;
        }
    }

    // Runs on every tick, readable word or not, after the script. See gets the row's reportAfter,
    // and a row that is done has its box checked again on each tick.
    for (int i = 0; i < kKtr72cSensorCount; ++i) {
        m_sensors[i].See(now[i], kKtr72cSensors[i].reportAfter);
        if (m_sensors[i].done) CheckBox(i);
    }
    ShowText();
}

// ---------------------------------------------------------------- Panel

namespace {
// Five axes with travel bound to the workspace. The cover stops jogging, the panel starts in hold
// mode and reads the system mode, and the spindle is shown from the status record.
const KtrPanelModel kKtr72cPanel{
    .objectName = "ktr72cPanel",
    .axisCount = 5,
    .jog = kKtrJogButtons,
    .sensors = kKtr72cSensors,
    .chords = kKtr72cChords,
    .travel = KtrTravel::Workspace,
    .coverStopsJog = true,
    .startsInHoldMode = true,
    .readsSystemMode = true,
    .spindleShow = KtrSpindleShow::StatusRecord,
    .spindle = kKtrSpindle,
};
}  // namespace

CKTR72CPanelDlg::CKTR72CPanelDlg(CLogDlg* log) : KtrPanel(log, kKtr72cPanel) {}
