#include "KTR6Pages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimerEvent>
#include <QVBoxLayout>

#include "FileOps.h"
#include "Jog.h"
#include "PanelStatus.h"
#include "ProgressBox.h"
#include "PageWidgets.h"

using namespace tecuma;

namespace {

const FileOpsRow& Ops() { return FileOpsOf(ModelId::KTR6); }

constexpr int kTestDataResource = 139;
constexpr uint16_t kLoadCheckSpeed = 1000;
constexpr uint16_t kAgingSpeed = 3000;
constexpr int kAgingSpindle = 30000;
constexpr int32_t kXMax = 122000;
constexpr int32_t kYMax = 61500;
constexpr int32_t kZMin = -47500;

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

// Out of the way of the work before an axis run: Z up, Y back, X right and A home.
bool Approach(LongJob& job, AxisPosition& p, uint16_t speed) {
    p.z = 0;
    if (!job.Step(MoveTo(p, speed))) return false;
    p.y = kYMax;
    if (!job.Step(MoveTo(p, speed))) return false;
    p.x = kXMax;
    p.a = 0;
    return job.Step(MoveTo(p, speed));
}

// Sends the tool changer's motor or leaf spring, telling the user what keeps it still.
void MoveAtc(const PageTools& tools, const char* notReady, int alreadyBits, bool alreadyWhenClear,
             const char* already, const std::function<bool()>& move, const char* done, const char* failed) {
    if (!KtrReady()) {
        tools.Message(notReady);
        return;
    }
    const int sensors = WithController([](C3DAllController& c) { return c.getSensorBits(); }, -1);
    const bool set = sensors != -1 && (sensors & alreadyBits);
    if (set != alreadyWhenClear) {
        tools.Message(already);
        return;
    }
    tools.LogP(move() ? done : failed);
}

}  // namespace

// ---------------------------------------------------------------- Info

CKTR6InfoDlg::CKTR6InfoDlg(CLogDlg* log) : KtrInfoPage(log, ModelId::KTR6, "ktr6Info") {}

// ---------------------------------------------------------------- Axis

CKTR6AxisDlg::CKTR6AxisDlg(CLogDlg* log)
    : CPageDlg(log),
      m_tools(*this, log, PageGate::ConnectedFlag),
      m_axis(NamedCombo(this, "axis", {"X", "Y", "Z", "A"}, [this] { OnDropdownAxis(); })),
      m_current(NamedCombo(this, "current", {}, [this] { OnDropdownCurrent(); })),
      m_withSpindle(new QCheckBox("With Spindle On", this)) {
    setObjectName("ktr6Axis");
    m_withSpindle->setObjectName("withSpindle");
    auto* layout = new QVBoxLayout(this);
    auto* load = Group(this, layout, "Load Check");
    load->layout()->addWidget(new QLabel("Axis:", load));
    load->layout()->addWidget(m_axis);
    load->layout()->addWidget(new QLabel("Current Value:", load));
    load->layout()->addWidget(m_current);
    load->layout()->addWidget(MakeButton(this, "startLoadCheck", "Start", [this] { OnBnClickedStartLoadCheck(); }));
    auto* aging = Group(this, layout, "Aging");
    aging->layout()->addWidget(MakeButton(this, "startAging", "Start", [this] { OnBnClickedStartAging(); }));
    aging->layout()->addWidget(m_withSpindle);
    Group(this, layout, "Limit Offset")
        ->layout()
        ->addWidget(MakeButton(this, "clearLimitOffset", "Clear", [this] { OnBnClickedClearLimitOffset(); }));
    layout->addStretch();
}

void CKTR6AxisDlg::OnDropdownAxis() { m_current->clear(); }

void CKTR6AxisDlg::OnDropdownCurrent() { FillCurrentList(m_tools, *m_axis, *m_current, kKtr6Currents); }

void CKTR6AxisDlg::OnBnClickedStartLoadCheck() {
    if (!m_tools.Gate()) return;
    if (!m_tools.AskYesNo("Remove the following parts.\n1) tool installed in spindle\n2) Cramp installed in Mouting part\n"
                  "3) Tools set on Stocker\n*If those parts are not removed, spindle may hit the parts*"))
        return;
    if (m_axis->currentIndex() < 0 || m_current->currentIndex() < 0) {
        m_tools.Message("Select current and axis from the lists.");
        return;
    }
    if (!KtrReadyForJob()) return;
    const QString axis = m_axis->currentText();
    const uint16_t percent = CurrentPercent(m_current->currentText());

    LongJob job(m_tools);
    const auto check = [&](auto start, int32_t target) {
        return job.Step(WithController([&](C3DAllController& c) { return start(c, target); }, false));
    };
    const auto x = [&](C3DAllController& c, int32_t t) { return c.startLoadCheckX(t, kLoadCheckSpeed, percent); };
    const auto y = [&](C3DAllController& c, int32_t t) { return c.startLoadCheckY(t, kLoadCheckSpeed, percent); };
    const auto z = [&](C3DAllController& c, int32_t t) {
        return c.startLoadCheckZ(AxisForm{}, t, kLoadCheckSpeed, percent);
    };
    const auto a = [&](C3DAllController& c, int32_t t) { return c.startLoadCheckA(t, kLoadCheckSpeed, percent); };

    AxisPosition p{};
    // Without the real position the approach would drive the other axes to zero.
    bool passed = ReadPosition(p) && Approach(job, p, kLoadCheckSpeed);
    if (passed) {
        if (axis == "X")
            passed = check(x, 0) && check(x, kXMax);
        else if (axis == "Y")
            passed = check(y, 0) && check(y, kYMax);
        else if (axis == "Z") {
            p.x = 61000;
            passed = job.Step(MoveTo(p, kLoadCheckSpeed)) && check(z, kZMin) && check(z, 0);
        } else
            passed = check(a, 360000) && check(a, 0);
    }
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

void CKTR6AxisDlg::OnBnClickedStartAging() {
    if (!m_tools.Gate()) return;
    if (!m_tools.AskYesNo("Remve the following parts.\n1) tool installed in spindle\n2) Cramp installed in Mouting part\n"
                  "3) Tools set on Stocker\n*If those parts are not removed, spindle may hit the parts*"))
        return;
    LongJob job(m_tools);
    if (!KtrReadyForJob()) return;
    AxisPosition p{};
    if (!ReadPosition(p) || !Approach(job, p, kAgingSpeed)) return;
    if (m_withSpindle->isChecked()) SetSpindle(kAgingSpindle);
    m_tools.LogP("Aiging");

    const AxisPosition p1{kXMax, kYMax, 0, 0, 0, 0};
    const AxisPosition p2{0, 0, kZMin, 360000, 0, 0};
    // A refused move ends the run as a wait would: the machine would stand still while
    // the loop kept asking.
    bool running = job.Step(MoveTo(p1, kAgingSpeed));
    while (running) running = job.Step(MoveTo(p2, kAgingSpeed)) && job.Step(MoveTo(p1, kAgingSpeed));

    job.Wait();
    WithController([](C3DAllController& c) { return c.cancelJob(); }, false);
    job.Wait();
    SetSpindle(0);
    job.Wait();
    if (!ReadPosition(p)) return;
    p.z = 0;
    if (!job.Step(MoveTo(p, kAgingSpeed))) return;
    p.y = kYMax;
    if (!job.Step(MoveTo(p, kAgingSpeed))) return;
    p.x = kXMax;
    p.a = 25000;
    job.Step(MoveTo(p, kAgingSpeed));
}

void CKTR6AxisDlg::OnBnClickedClearLimitOffset() {
    if (!m_tools.Gate() || !m_tools.AskYesNo("Do you want to clear Limit Offset?", Prompt::Icon::Question)) return;
    const AxisPosition zero{};
    const bool cleared = WithController([&](C3DAllController& c) { return c.setLimitOffset(&zero); }, false);
    m_tools.LogP(cleared ? "Cleared limit offset" : "Failed limit offset");
}

// ---------------------------------------------------------------- SP/ATC

CKTR6SpAtcDlg::CKTR6SpAtcDlg(CLogDlg* log)
    : CPageDlg(log), m_tools(*this, log, PageGate::ConnectedFlag), m_tool(NamedCombo(this, "tool", {"1", "2", "3", "4"})) {
    setObjectName("ktr6SpAtc");
    BuildSpAtcPage(this, m_tool,
                   {[this] { OnBnClickedClearChuckCount(); }, [this] { OnBnClickedClearMotorTime(); },
                    [this] { OnBnClickedOpen(); }, [this] { OnBnClickedUp(); }, [this] { OnBnClickedUp(); },
                    [this] { OnBnClickedDown(); }, [this] { OnBnClickedGetTool(); },
                    [this] { OnBnClickedReleaseTool(); }, [this] { OnBnClickedStartAging(); }});
}

void CKTR6SpAtcDlg::OnBnClickedClearChuckCount() { ClearChuckCount(m_tools); }
void CKTR6SpAtcDlg::OnBnClickedClearMotorTime() { ClearSpindleMotorTime(m_tools); }

void CKTR6SpAtcDlg::OnBnClickedUp() {
    if (!m_tools.Gate()) return;
    MoveAtc(m_tools, "Failed to move Atc Motor/Leaf Spring.", ktr6sensor::kAtcBottom, false,
            "Motor/leaf Spring position is already upper position",
            [] { return WithController([](C3DAllController& c) { return c.moveAtcMotor(true); }, false); },
            "Atc Motor/Spring Leaf is Upper position", "Failed to move Atc Motor/Sprinf Leaf");
}

void CKTR6SpAtcDlg::OnBnClickedOpen() {
    if (!m_tools.Gate()) return;
    MoveAtc(m_tools, "Failed to move Atc Motor.", ktr6sensor::kAtcTop, false, "Motor position is already lower position",
            [] { return WithController([](C3DAllController& c) { return c.moveAtcMotor(false); }, false); },
            "Atc Motor moves to lower position", "Failed to move Atc Motor");
}

void CKTR6SpAtcDlg::OnBnClickedDown() {
    if (!m_tools.Gate()) return;
    MoveAtc(m_tools, "Failed to move Leaf Spring.", ktr6sensor::kAtcBottom | ktr6sensor::kAtcTop, true,
            "Leaf Spring is already lower position",
            [] {
                return WithController(
                    [](C3DAllController& c) {
                        if (!c.setValue3FFF(700)) return false;
                        c.moveLeafSpring(true);
                        return true;
                    },
                    false);
            },
            "Leaf Spring moves to lower position", "Failed to move Leaf Spring");
}

void CKTR6SpAtcDlg::OnBnClickedGetTool() { GetTool(m_tools, m_tool->currentIndex()); }
void CKTR6SpAtcDlg::OnBnClickedReleaseTool() { ReleaseTool(m_tools); }

void CKTR6SpAtcDlg::OnBnClickedStartAging() {
    CKTR6RepSpAgingDlg box(this);
    RunSpindleAging(m_tools, box);
}

// ---------------------------------------------------------------- Output

CKTR6OutputDlg::CKTR6OutputDlg(CLogDlg* log) : KtrOutputPage(log, ModelId::KTR6, "ktr6Output") {}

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
constexpr AgingStage kAgingStages[3] = {
    {1200, 6000, "6,000rpm", "20"},
    {2400, 15000, "15,000rpm", "20"},
    {7200, 30000, "30,000rpm", "80"},
};
}  // namespace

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

void CKTR6RepSpAgingDlg::Start() {
    m_timerId = startTimer(1000);
    Tick();
}

void CKTR6RepSpAgingDlg::Tick() {
    const int t = m_elapsed;
    int stage = 0;
    while (stage < 3 && t >= kAgingStages[stage].end) ++stage;
    if (stage == 3) {
        accept();
        return;
    }
    SetSpindle(kAgingStages[stage].rpm);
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

void CKTR6RepSpAgingDlg::done(int result) {
    SetSpindle(0);
    if (m_timerId > 0) killTimer(m_timerId);
    m_timerId = 0;
    QDialog::done(result);
}

void CKTR6RepSpAgingDlg::timerEvent(QTimerEvent*) { Tick(); }

// ---------------------------------------------------------------- Sensor check box

CKTR6SensorCheckDlg::CKTR6SensorCheckDlg(QWidget* parent) : KtrSensorCheckBox(parent, LabelsOf(kKtr6CheckSensors)) {}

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
    const int mode = WithController([](C3DAllController& c) { return c.getSystemMode(); }, 0);
    for (int i = 0; i < kKtr6CheckSensorCount; ++i) {
        const KtrSensorRow& row = kKtr6CheckSensors[i];
        ShowState(i, SensorText(row, sensors, mode));
        // An unreadable word, or the air flow while its sensor is off, is no change.
        if ((row.airFlow && mode != 0) || sensors == -1) continue;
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
