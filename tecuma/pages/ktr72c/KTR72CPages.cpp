#include "KTR72CPages.h"

#include <QCheckBox>
#include <algorithm>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimerEvent>
#include <QVBoxLayout>

#include "FileOps.h"
#include "PageWidgets.h"
#include "PanelStatus.h"

using namespace tecuma;

namespace tecuma {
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

const FileOpsRow& Ops() { return FileOpsOf(ModelId::KTR72C); }

constexpr int kTestDataResource = 156;
constexpr uint16_t kLoadCheckSpeed = 1000;
constexpr uint16_t kAgingSpeed = 3000;
constexpr int kAgingSpindle = 30000;
// Fixed rotary targets of the B park and the A and B load checks.
constexpr int32_t kBPark = 28000;
constexpr int32_t kALoadEnd = 270000;
// How far past the workspace a linear load check drives into its limit switch.
constexpr int32_t kOvertravel = 2500;
constexpr int kCheckIds[kKtr72cSensorCount] = {1131, 1132, 1133, 1134, 1137, 1138, 1136, 1135, 1139, 1140, 1141};

const AxisCurrents kKtr72cCurrents[3] = {
    {"XYZ", kKtr6Currents[0].currents},
    {"AB", kKtr6Currents[1].currents},
    {nullptr, kKtr6Currents[2].currents},
};

bool ReadPosition(AxisPosition& p) {
    p = {};
    return WithController([&](C3DAllController& c) { return c.getCurrentPosition(AxisForm{}, &p); }, false);
}

bool MoveTo(const AxisPosition& p, uint16_t speed) {
    return WithController([&](C3DAllController& c) { return c.moveTo(ModelingForm{}, &p, speed); }, false);
}

bool SetSpindle(int rpm) {
    return WithController([&](C3DAllController& c) { return c.setSpindleSpeed(ModelingForm{}, rpm); }, false);
}

int SensorBits() {
    return WithController([](C3DAllController& c) { return c.getSensorBits(); }, -1);
}

struct Workspace {
    AxisPosition min{};
    AxisPosition max{};
};

bool ReadWorkspace(Workspace& w) {
    return WithController([&](C3DAllController& c) { return c.getWorkspace(&w.min, &w.max); }, false);
}

// Out of the way of the work before and after an axis run: Z up, then Y back, X to its
// minimum and A home; `b` parks B first where given.
bool Park(LongJob& job, const Workspace& w, uint16_t speed, bool withB) {
    AxisPosition p{};
    if (!ReadPosition(p)) return false;
    p.z = w.max.z;
    if (!job.Step(MoveTo(p, speed))) return false;
    if (withB) {
        p.b = kBPark;
        if (!job.Step(MoveTo(p, speed))) return false;
    }
    p.y = w.max.y;
    if (!job.Step(MoveTo(p, speed))) return false;
    p.x = w.min.x;
    if (withB) {
        if (!job.Step(MoveTo(p, speed))) return false;
        p.a = 0;
        return job.Step(MoveTo(p, speed));
    }
    p.a = w.min.a;
    return job.Step(MoveTo(p, speed));
}

}  // namespace

// ---------------------------------------------------------------- Info

CKTR72CInfoDlg::CKTR72CInfoDlg(CLogDlg* log) : KtrInfoPage(log, ModelId::KTR72C, "ktr72cInfo") {}

// ---------------------------------------------------------------- Axis

CKTR72CAxisDlg::CKTR72CAxisDlg(CLogDlg* log)
    : CPageDlg(log),
      m_tools(*this, log, PageGate::ConnectedFlag),
      m_current(NamedCombo(this, "current", {}, [this] { OnDropdownCurrent(); })),
      m_axis(NamedCombo(this, "axis", {"X", "Y", "Z", "A", "B"}, [this] { OnDropdownAxis(); })),
      m_agingAxis(NamedCombo(this, "agingAxis", {"XY", "ZAB"})),
      m_withSpindle(new QCheckBox("With Spindle On", this)) {
    setObjectName("ktr72cAxis");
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
    aging->layout()->addWidget(MakeButton(this, "startAging", "Start", [this] { OnBnClickedStartAging(); }));
    aging->layout()->addWidget(m_withSpindle);
    Group(this, layout, "Limit Offset")
        ->layout()
        ->addWidget(MakeButton(this, "clearLimitOffset", "Clear", [this] { OnBnClickedClearLimitOffset(); }));
    layout->addStretch();
}

void CKTR72CAxisDlg::OnDropdownAxis() { m_current->clear(); }

void CKTR72CAxisDlg::OnDropdownCurrent() { FillCurrentList(m_tools, *m_axis, *m_current, kKtr72cCurrents); }

void CKTR72CAxisDlg::OnBnClickedStartLoadCheck() {
    if (!m_tools.Gate()) return;
    if (m_axis->currentIndex() < 0 || m_current->currentIndex() < 0) {
        m_tools.Message("Select current and axis from the lists.");
        return;
    }
    if (!KtrReadyForJob()) return;
    Workspace w;
    if (!ReadWorkspace(w)) {
        m_tools.Message("Failed to get current workspace.");
        return;
    }
    const QString axis = m_axis->currentText();
    const uint16_t percent = CurrentPercent(m_current->currentText());

    LongJob job(m_tools);
    using Start = bool (*)(C3DAllController&, int32_t, uint16_t);
    const Start starts[] = {
        [](C3DAllController& c, int32_t t, uint16_t p) { return c.startLoadCheckX(t, kLoadCheckSpeed, p); },
        [](C3DAllController& c, int32_t t, uint16_t p) { return c.startLoadCheckY(t, kLoadCheckSpeed, p); },
        [](C3DAllController& c, int32_t t, uint16_t p) {
            return c.startLoadCheckZ(AxisForm{}, t, kLoadCheckSpeed, p);
        },
        [](C3DAllController& c, int32_t t, uint16_t p) { return c.startLoadCheckA(t, kLoadCheckSpeed, p); },
        [](C3DAllController& c, int32_t t, uint16_t p) { return c.startLoadCheckB(t, kLoadCheckSpeed, p); },
    };
    const int limits[] = {ktr72csensor::kLimitX, ktr72csensor::kLimitY, ktr72csensor::kLimitZ,
                          ktr72csensor::kLimitA, ktr72csensor::kLimitB};
    // Each row: the limit end, the far end, and whether the first run takes one more wait.
    struct Run {
        int32_t limitEnd;
        int32_t farEnd;
        bool extraWait;
    };
    const Run runs[] = {
        {w.min.x - kOvertravel, w.max.x, false}, {w.max.y + kOvertravel, w.min.y, true},
        {w.max.z + kOvertravel, w.min.z, true},  {-kALoadEnd, kALoadEnd, true},
        {kBPark, w.min.b, false},
    };
    const int index = m_axis->currentIndex();
    const auto check = [&](int32_t target, bool limitOn) {
        if (!job.Step(WithController([&](C3DAllController& c) { return starts[index](c, target, percent); }, false)))
            return false;
        // The switch at the end proves the axis got there under load; the far end must leave it.
        const int sensors = SensorBits();
        return sensors != -1 && ((sensors & limits[index]) != 0) == limitOn;
    };

    const Run& run = runs[index];
    bool passed = Park(job, w, kLoadCheckSpeed, false) && check(run.limitEnd, true) &&
                  (!run.extraWait || job.Wait() == kJobDone) && check(run.farEnd, false) &&
                  check(run.limitEnd, true);
    if (!passed) {
        m_tools.Message("Failed to load.\r\nPush the operation button to restore.");
        return;
    }
    job.Wait();
    job.Close();
    m_tools.LogP("LoadChecked " + axis);
    m_tools.Info("Success to load.");
    job.Wait();
    WithController([](C3DAllController& c) { return c.initializeAxes(ModelingForm{}, -1); }, false);
    job.Wait();
}

void CKTR72CAxisDlg::OnBnClickedStartAging() {
    if (!m_tools.Gate()) return;
    LongJob job(m_tools);
    if (!KtrReadyForJob()) return;
    Workspace w;
    if (!ReadWorkspace(w)) {
        m_tools.Message("Failed to get current workspace.");
        return;
    }
    if (m_agingAxis->currentIndex() < 0) {
        m_tools.Message("Select current and axis from the lists.");
        return;
    }
    AxisPosition p1{}, p2{};
    const QString aging = m_agingAxis->currentText();
    if (aging == "XY") {
        p1 = {w.min.x, w.min.y, w.max.z, 0, kBPark, 0};
        p2 = {w.max.x, w.max.y, w.max.z, 0, kBPark, 0};
    } else if (aging == "ZAB") {
        // B stays one unit inside its limits so no end switch trips on the way.
        p1 = {w.min.x, w.max.y, w.max.z, w.min.a, w.min.b + 1, 0};
        p2 = {w.min.x, w.max.y, w.min.z, w.max.a, w.max.b - 1, 0};
    } else {
        m_tools.Message("unknown axis selection.");
        return;
    }
    if (!Park(job, w, kAgingSpeed, true)) return;
    if (m_withSpindle->isChecked()) SetSpindle(kAgingSpindle);
    m_tools.LogP("Aiging");

    // A refused move ends the run as a failed wait would: the machine would stand still
    // while the loop kept asking.
    bool running = job.Step(MoveTo(p2, kAgingSpeed));
    while (running) running = job.Step(MoveTo(p1, kAgingSpeed)) && job.Step(MoveTo(p2, kAgingSpeed));

    job.Wait();
    WithController([](C3DAllController& c) { return c.cancelJob(); }, false);
    job.Wait();
    SetSpindle(0);
    job.Wait();
    Park(job, w, kAgingSpeed, true);
}

void CKTR72CAxisDlg::OnBnClickedClearLimitOffset() {
    if (!m_tools.Gate() ||
        m_tools.Message("Do you want to clear Limit Offset of A and B Axis?", Prompt::Buttons::YesNo,
                        Prompt::Icon::Question) != Prompt::Answer::Yes)
        return;
    const bool cleared = WithController(
        [](C3DAllController& c) {
            AxisPosition offset{};
            if (!c.getLimitOffset(&offset)) return false;
            offset.a = 0;
            offset.b = 0;
            return c.setLimitOffset(&offset);
        },
        false);
    m_tools.LogP(cleared ? "Cleared limit offset" : "Failed limit offset");
}

// ---------------------------------------------------------------- SP/ATC

CKTR72CSpAtcDlg::CKTR72CSpAtcDlg(CLogDlg* log)
    : CPageDlg(log),
      m_tools(*this, log, PageGate::ConnectedFlag),
      m_tool(NamedCombo(this, "tool", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"})) {
    setObjectName("ktr72cSpAtc");
    BuildSpAtcPage(this, m_tool,
                   {[this] { OnBnClickedClearChuckCount(); }, [this] { OnBnClickedClearMotorTime(); },
                    [this] { OnBnClickedDown(); }, [this] { OnBnClickedUp(); }, [this] { OnBnClickedUp(); },
                    [this] { OnBnClickedDown(); }, [this] { OnBnClickedGetTool(); },
                    [this] { OnBnClickedReleaseTool(); }, [this] { OnBnClickedStartAging(); }});
}

void CKTR72CSpAtcDlg::OnBnClickedClearChuckCount() { ClearChuckCount(m_tools); }
void CKTR72CSpAtcDlg::OnBnClickedClearMotorTime() { ClearSpindleMotorTime(m_tools); }

namespace {
// One motor moves both the collet and the leaf spring; the end switch it would reach
// tells that there is nothing to do.
void MoveAtcMotor(PageTools& tools, bool up, int endBit, const char* done, const char* failed) {
    if (!tools.Gate()) return;
    if (!KtrReady()) {
        tools.Message("Failed to move Atc Motor/Leaf Spring.");
        return;
    }
    const int sensors = SensorBits();
    if (sensors != -1 && (sensors & endBit)) {
        tools.Message("Done");
        return;
    }
    const bool moved = WithController([up](C3DAllController& c) { return c.moveAtcMotor(up); }, false);
    tools.LogP(moved ? done : failed);
}
}  // namespace

void CKTR72CSpAtcDlg::OnBnClickedUp() {
    MoveAtcMotor(m_tools, true, ktr72csensor::kAtcBottom, "Atc Motor/Spring Leaf is Upper position",
                 "Failed to move Atc Motor/Spring Leaf");
}

void CKTR72CSpAtcDlg::OnBnClickedDown() {
    MoveAtcMotor(m_tools, false, ktr72csensor::kAtcTop, "Atc Motor/Leaf Spring moves to lower position",
                 "Failed to move Atc Motor/Leaf Spring");
}

void CKTR72CSpAtcDlg::OnBnClickedGetTool() { GetTool(m_tools, m_tool->currentIndex()); }
void CKTR72CSpAtcDlg::OnBnClickedReleaseTool() { ReleaseTool(m_tools); }

void CKTR72CSpAtcDlg::OnBnClickedStartAging() {
    CKTR72CRepSpAgingDlg box(this);
    RunSpindleAging(m_tools, box);
}

// ---------------------------------------------------------------- Output

CKTR72COutputDlg::CKTR72COutputDlg(CLogDlg* log) : KtrOutputPage(log, ModelId::KTR72C, "ktr72cOutput") {}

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
std::vector<QString> CheckNames() {
    std::vector<QString> names;
    for (const int id : kCheckIds) names.push_back(QStringLiteral("check%1").arg(id));
    return names;
}
}  // namespace

CKTR72CSensorCheckDlg::CKTR72CSensorCheckDlg(QWidget* parent)
    : KtrSensorCheckBox(parent, LabelsOf(kKtr72cSensors), CheckNames()) {}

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
    const int mode = WithController([](C3DAllController& c) { return c.getSystemMode(); }, 0);
    std::array<bool, kKtr72cSensorCount> now{};
    for (int i = 0; i < kKtr72cSensorCount; ++i) {
        const KtrSensorRow& row = kKtr72cSensors[i];
        const bool sensorOff = row.airFlow && mode != 0;
        // Here every sensor reads as a switch, the cover too.
        now[i] = sensors != -1 && !sensorOff && (sensors & row.bit);
        ShowState(i, sensorOff ? QString("SENS OFF") : now[i] ? QString("ON") : QString("---"));
    }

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
                if (std::all_of(m_sensors.begin(), m_sensors.end(), [](const SensorSeen& s) { return s.done; })) {
                    m_text += "\r\nAll sensor checks have been completed\r\n";
                    ++m_step;
                }
                break;
            default: break;
        }
    }

    for (int i = 0; i < kKtr72cSensorCount; ++i) {
        m_sensors[i].See(now[i], kKtr72cSensors[i].reportAfter);
        if (m_sensors[i].done) CheckBox(i);
    }
    ShowText();
}

// ---------------------------------------------------------------- Panel

namespace {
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
