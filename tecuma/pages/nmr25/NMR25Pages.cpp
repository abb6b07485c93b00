/*
 * Builds every NMR-25 page by hand: info, output, axis, SP/ATC, sub, adjust and the panel, plus a
 * spindle aging box and a sensor check box. Each page holds a PageTools that gates its buttons on
 * the connection and writes its log lines. Each page reaches the machine through the file-local
 * helpers, which wrap one C3DAllController call in WithController and return false, or -1 for the
 * sensor word, when the call is refused or cannot be made. Long machine work goes through LongJob:
 * a call is sent and Wait blocks until the job ends. The panel and both boxes are timer-driven,
 * and each tick reads sensors and status before updating fields or advancing a step counter.
 */
#include "tecuma/pages/nmr25/NMR25Pages.h"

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
#include <QVBoxLayout>

#include <algorithm>

#include "tecuma/app/ProgressBox.h"
#include "tecuma/pages/common/FileOps.h"
#include "tecuma/pages/common/Jog.h"
#include "tecuma/pages/common/PageWidgets.h"
#include "tecuma/pages/common/PanelStatus.h"

using namespace tecuma;

namespace {

constexpr char kNotReady[] = "Machie is not ready.";
constexpr char kSelectCurrentAndAxis[] = "Select current and axis from the lists.";

// Sensor bits of the mill.
namespace sensor {
// Bits of the getSensorBits word; they agree with the bits in kSensorRows and kCheckedSensors
// below.
constexpr int kCover = 0x1;
constexpr int kAUnit = 0x8;
constexpr int kXLimit = 0x20;
constexpr int kYLimit = 0x40;
constexpr int kZLimit = 0x80;
constexpr int kALimit = 0x100;
}  // namespace sensor

// Spindle speeds of the panel's switch and steps.
constexpr int kSpindleOn = 4500;
// Top speed for the panel's + button, and the speed of axis aging with the spindle on.
constexpr int kSpindleMax = 15000;
constexpr int kSpindleStep = 1000;

const FileOpsRow& Ops() { return FileOpsOf(ModelId::NMR25); }

// The edit is parented to the page, which owns and deletes it.
QLineEdit* Edit(QWidget* parent, const char* name, bool readOnly = false) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setReadOnly(readOnly);
    return edit;
}

// Returns false both when the controller refuses the call and when WithController cannot make it,
// so callers cannot tell the two apart.
bool Accepted(const std::function<bool(C3DAllController&)>& call) { return WithController(call, false); }

// One adapter call, logged under the printer name by its outcome.
bool CallAndLog(const PageTools& tools, const std::function<bool(C3DAllController&)>& call, const char* done,
                const char* refused) {
    const bool ok = Accepted(call);
    tools.LogP(ok ? done : refused);
    return ok;
}

// Returns -1 when the word cannot be read; every caller tests for -1 before trusting any bit.
int SensorBits() { return WithController([](C3DAllController& c) { return c.getSensorBits(); }, -1); }

bool PrepareAxes() { return Accepted([](C3DAllController& c) { return c.prepareAxes(NMR25Form{}, 0); }); }
// Tool 0 releases the held tool. The number is narrowed to uint8_t, and the callers pass 0 to 6.
bool ChangeTool(int tool) {
    return Accepted([&](C3DAllController& c) { return c.changeTool(NMR25Form{}, static_cast<uint8_t>(tool)); });
}
bool SetSpindleSpeed(int rpm) {
    return Accepted([&](C3DAllController& c) { return c.setSpindleSpeed(NMR25Form{}, rpm); });
}
// target is passed by address to a call made before this function returns, so a temporary is
// enough.
bool MoveTo(const AxisPosition& target, uint16_t speed) {
    return Accepted([&](C3DAllController& c) { return c.moveTo(NMR25Form{}, &target, speed); });
}
// The outputs are written only on success, so callers zero them first and test the result before
// using them.
bool Workspace(AxisPosition& minimum, AxisPosition& maximum) {
    return Accepted([&](C3DAllController& c) { return c.getWorkspace(&minimum, &maximum); });
}

}  // namespace

// ---------------------------------------------------------------- Info

CNMR25InfoDlg::CNMR25InfoDlg(CLogDlg* log)
    : CPageDlg(log), m_tools(*this, log, PageGate::ConnectedFlag), m_serial(Edit(this, "serial")) {
    // The fourth handler slot is left empty, so the page gives that slot no action of its own.
    setObjectName("nmr25Info");
    BuildInfoPage(this, m_serial,
                  {[this] { OnBnClickedGetReport(); }, [this] { OnBnClickedGetParameter(); },
                   [this] { OnBnClickedPutParameter(); }, {}, [this] { OnBnClickedWriteSerial(); }});
}

// Each info button runs only past the gate and then hands the work to the shared routine with this
// model's file operations.
void CNMR25InfoDlg::OnBnClickedGetReport() {
    if (m_tools.Gate()) ShowSystemReport(m_tools, Ops());
}

void CNMR25InfoDlg::OnBnClickedGetParameter() {
    if (m_tools.Gate()) GetParameter(m_tools, Ops());
}

void CNMR25InfoDlg::OnBnClickedPutParameter() {
    if (m_tools.Gate()) PutParameter(m_tools, Ops());
}

void CNMR25InfoDlg::OnBnClickedWriteSerial() {
    if (m_tools.Gate()) WriteSerial(m_tools, m_serial->text());
}

// ---------------------------------------------------------------- Output

CNMR25OutputDlg::CNMR25OutputDlg(CLogDlg* log)
    : CPageDlg(log),
      m_tools(*this, log, PageGate::ConnectedFlag),
      m_dataPath(Edit(this, "dataPath")),
      m_firmwarePaths{Edit(this, "mainFirmwarePath"), Edit(this, "carriageFirmwarePath"),
                      Edit(this, "panelFirmwarePath")} {
    setObjectName("nmr25Output");
    auto* layout = new QVBoxLayout(this);
    auto* data = Group(this, layout, "Output Data");
    data->layout()->addWidget(m_dataPath);
    data->layout()->addWidget(MakeButton(this, "browseData", "...", [this] { OnBnClickedBrowseData(); }));
    data->layout()->addWidget(MakeButton(this, "send", "Send", [this] { OnBnClickedSend(); }));
    // One row per unit, its name beside a path field that takes the page's width, so the
    // engineer sees which file goes to which unit.
    QGridLayout* firmware = nullptr;
    layout->addWidget(GridBox(this, "Upgrade Firmware", firmware));
    // Both tables are indexed by unit, and unit is also the grid row. This needs kNmr25Main,
    // kNmr25Carriage and kNmr25Panel to be 0, 1 and 2 in that order, which leaves row 3 free for
    // the Upgrade button.
    static constexpr const char* kBrowseNames[] = {"browseMain", "browseCarriage", "browsePanel"};
    static constexpr const char* kUnitCaptions[] = {"Main", "Carriage", "Panel"};
    for (int unit : {kNmr25Main, kNmr25Carriage, kNmr25Panel}) {
        auto* caption = new QLabel(kUnitCaptions[unit], this);
        caption->setBuddy(m_firmwarePaths[unit]);
        firmware->addWidget(caption, unit, 0);
        firmware->addWidget(m_firmwarePaths[unit], unit, 1);
        firmware->addWidget(
            MakeButton(this, kBrowseNames[unit], "...", [this, unit] { OnBnClickedBrowseFirmware(unit); }), unit, 2);
    }
    firmware->setColumnStretch(1, 1);
    firmware->addWidget(MakeButton(this, "upgrade", "Upgrade", [this] { OnBnClickedUpgrade(); }), 3, 2);
    layout->addStretch();
}

void CNMR25OutputDlg::OnBnClickedBrowseData() {
    // An empty path means the dialog was cancelled, and the field keeps its old text.
    const QString path = prompt().openFileName(QString(), kDataFileFilter);
    if (!path.isEmpty()) m_dataPath->setText(path);
}

void CNMR25OutputDlg::OnBnClickedSend() {
    if (m_tools.Gate()) SendDataFile(m_tools, Ops(), m_dataPath->text());
}

void CNMR25OutputDlg::OnBnClickedBrowseFirmware(int unit) {
    // Nothing changes when no file was chosen.
    if (const auto path = BrowseNmr25Firmware(m_tools, unit)) ShowPath(m_firmwarePaths[unit], *path);
}

void CNMR25OutputDlg::OnBnClickedUpgrade() {
    // All three paths are passed as they stand, empty ones included.
    if (m_tools.Gate())
        InstallNmr25Firmware(m_tools, m_firmwarePaths[kNmr25Main]->text(), m_firmwarePaths[kNmr25Carriage]->text(),
                             m_firmwarePaths[kNmr25Panel]->text());
}

// ---------------------------------------------------------------- Axis

namespace {

// One load-check axis: its call, the limit-switch bit, and the three targets with their
// speeds. The first run toward the switch on Y, Z and A takes one more wait.
struct LoadCheckAxis {
    const char* name;
    int bit;
    bool extraWait;
    // Arguments after the controller are target, speed and current percent.
    std::function<bool(C3DAllController&, int32_t, uint16_t, uint16_t)> call;
    // Targets and speeds in run order: into the switch, away from it, into it again.
    std::array<int32_t, 3> targets;
    std::array<uint16_t, 3> speeds;
};

// Any text other than X, Y or Z gives the A row. X and Y take their targets from the workspace:
// with min.x 0, X runs to -3500, then max.x, then -3500 again. Z uses fixed targets 138500 and 0,
// and A uses -270000 and 270000 at speed 1000 for every run.
LoadCheckAxis LoadCheckFor(const QString& axis, const AxisPosition& min, const AxisPosition& max) {
    using C = C3DAllController;
    if (axis == "X")
        return {"X", sensor::kXLimit, false, [](C& c, int32_t t, uint16_t s, uint16_t i) { return c.startLoadCheckX(t, s, i); },
                {min.x - 3500, max.x, min.x - 3500}, {1000, 2000, 1000}};
    if (axis == "Y")
        return {"Y", sensor::kYLimit, true, [](C& c, int32_t t, uint16_t s, uint16_t i) { return c.startLoadCheckY(t, s, i); },
                {max.y + 3500, min.y, max.y + 3500}, {1000, 2000, 1000}};
    if (axis == "Z")
        return {"Z", sensor::kZLimit, true,
                [](C& c, int32_t t, uint16_t s, uint16_t i) { return c.startLoadCheckZ(AxisForm{}, t, s, i); },
                {138500, 0, 138500}, {1000, 2000, 1000}};
    return {"A", sensor::kALimit, true, [](C& c, int32_t t, uint16_t s, uint16_t i) { return c.startLoadCheckA(t, s, i); },
            {-270000, 270000, -270000}, {1000, 1000, 1000}};
}

// The switch is reached on the first and third run and left on the second.
bool RunLoadCheck(LongJob& job, const LoadCheckAxis& axis, uint16_t current) {
    // After each accepted run the limit bit must read set on runs 0 and 2 and clear on run 1. On
    // run 1, (i != 1) is false, so a switch still closed fails the check. A failed Step ends the
    // check at once.
    for (int i = 0; i < 3; ++i) {
        if (!job.Step(Accepted([&](C3DAllController& c) { return axis.call(c, axis.targets[i], axis.speeds[i], current); })))
            return false;
        const int sensors = SensorBits();
        // An unreadable sensor word is no proof of the switch either way.
        if (sensors == -1 || ((sensors & axis.bit) != 0) != (i != 1)) return false;
        // The extra wait follows only the first run, and only for Y, Z and A; a wait that does not
        // end in kJobDone fails the check.
        if (i == 0 && axis.extraWait && job.Wait() != kJobDone) return false;
    }
    return true;
}

}  // namespace

// The axis and current lists start empty and are filled when dropped down; the aging list is fixed
// at XY and ZA.
CNMR25AxisDlg::CNMR25AxisDlg(CLogDlg* log)
    : CPageDlg(log),
      m_tools(*this, log, PageGate::ConnectedFlag),
      m_axis(NamedCombo(this, "axis", {}, [this] { OnDropdownAxis(); })),
      m_current(NamedCombo(this, "current", {}, [this] { OnDropdownCurrent(); })),
      m_agingAxes(NamedCombo(this, "agingAxes", {"XY", "ZA"})),
      m_withSpindle(new QCheckBox("With Spindle On", this)) {
    setObjectName("nmr25Axis");
    m_withSpindle->setObjectName("withSpindle");
    auto* layout = new QVBoxLayout(this);
    auto* load = Group(this, layout, "Load Check");
    load->layout()->addWidget(m_axis);
    load->layout()->addWidget(m_current);
    load->layout()->addWidget(MakeButton(this, "startLoadCheck", "Start", [this] { OnBnClickedStartLoadCheck(); }));
    auto* aging = Group(this, layout, "Aging");
    aging->layout()->addWidget(m_agingAxes);
    aging->layout()->addWidget(m_withSpindle);
    aging->layout()->addWidget(MakeButton(this, "startAging", "Start", [this] { OnBnClickedStartAging(); }));
    layout->addStretch();
}

// The list is rebuilt on every drop-down, and A is added only when the sensor word shows the A
// unit. Index -1 leaves nothing chosen until the user picks.
void CNMR25AxisDlg::OnDropdownAxis() {
    if (!Connected()) return;
    m_axis->clear();
    m_axis->addItems({"X", "Y", "Z"});
    const int sensors = SensorBits();
    if (sensors != -1 && (sensors & sensor::kAUnit)) m_axis->addItem("A");
    m_axis->setCurrentIndex(-1);
}

// A is offered 60% and 100%, the other axes 75% and 100%. An axis must be chosen first, because
// the list depends on it.
void CNMR25AxisDlg::OnDropdownCurrent() {
    if (!Connected()) return;
    m_current->clear();
    if (m_axis->currentIndex() < 0) {
        m_tools.Message("Select Axis from the lists.");
        return;
    }
    m_current->addItems({m_axis->currentText() == "A" ? "60%" : "75%", "100%"});
    m_current->setCurrentIndex(-1);
}

void CNMR25AxisDlg::OnBnClickedStartLoadCheck() {
    if (!m_tools.Gate()) return;
    LongJob job(m_tools);
    // The job is opened before the checks, and every early exit closes it before its message.
    if (m_current->currentIndex() < 0 || m_axis->currentIndex() < 0) {
        job.Close();
        m_tools.Message(kSelectCurrentAndAxis);
        return;
    }
    if (!ReadyForJob(ReadMachineStatus())) {
        job.Close();
        m_tools.Message(kNotReady);
        return;
    }
    AxisPosition min{}, max{};
    if (!Workspace(min, max)) {
        job.Close();
        m_tools.Message("Failed to get current workspace.");
        return;
    }
    const QString text = m_current->currentText();
    // The number before the percent sign: "75%" gives 75.
    const auto current = static_cast<uint16_t>(text.left(text.indexOf('%')).toInt());
    const LoadCheckAxis axis = LoadCheckFor(m_axis->currentText(), min, max);
    // Axes are prepared and waited on before the three runs; any failure from here on reports
    // "Failed to load.".
    bool passed = PrepareAxes();
    if (passed) {
        job.Wait();
        passed = RunLoadCheck(job, axis, current);
    }
    if (!passed) {
        job.Close();
        m_tools.Message("Failed to load.");
        return;
    }
    job.Close();
    m_tools.LogP(QStringLiteral("LoadChecked %1").arg(axis.name));
    m_tools.Info("Success to load.");
    // After a pass the axes are prepared again, with a wait on either side, so the machine returns
    // to its start.
    job.Wait();
    PrepareAxes();
    job.Wait();
}

void CNMR25AxisDlg::OnBnClickedStartAging() {
    if (!m_tools.Gate()) return;
    // The second answer is the default, so Enter alone does not start an aging.
    if (!m_tools.AskYesNo("Did you remove any cutting blocks?", Prompt::Icon::None, Prompt::Default::Second)) return;
    LongJob job(m_tools);
    // Closes the job before the message, so the message is not shown behind the job's window.
    const auto tell = [&](const char* text) {
        job.Close();
        m_tools.Message(text);
    };
    if (!ReadyForJob(ReadMachineStatus())) return tell(kNotReady);
    // Releases any tool and prepares the axes, waiting after each. A refusal here ends the aging
    // without a message.
    if (!ChangeTool(0)) return;
    job.Wait();
    if (!PrepareAxes()) return;
    job.Wait();
    AxisPosition min{}, max{}, current{};
    if (!Workspace(min, max)) return tell("Failed to get current workspace.");
    if (!Accepted([&](C3DAllController& c) { return c.getCurrentPosition(AxisForm{}, &current); }))
        return tell("Failed to get current position.");
    if (m_agingAxes->currentIndex() < 0) return tell(kSelectCurrentAndAxis);
    const bool xy = m_agingAxes->currentText() == "XY";
    // XY alternates the workspace maximum and minimum corners at the current Z and A. ZA keeps X
    // at its maximum and Y where it is, and runs Z and A between 135001 and 359999 at one end and
    // 0 and 0 at the other.
    const AxisPosition a = xy ? AxisPosition{max.x, max.y, current.z, current.a, 0, 0}
                              : AxisPosition{max.x, current.y, 135001, 359999, 0, 0};
    const AxisPosition b = xy ? AxisPosition{min.x, min.y, current.z, current.a, 0, 0}
                              : AxisPosition{max.x, current.y, 0, 0, 0, 0};
    // The spindle speed is requested only when the box is ticked, and its result is not checked.
    if (m_withSpindle->isChecked()) SetSpindleSpeed(kSpindleMax);
    m_tools.LogP("Aiging");
    constexpr uint16_t kSpeed = 3000;
    MoveTo(a, kSpeed);
    int result = job.Wait();
    // Moves a, b, a and so on for as long as each wait ends in kJobDone; any other result ends the
    // loop after either move.
    while (result == kJobDone) {
        MoveTo(b, kSpeed);
        result = job.Wait();
        if (result == kJobDone) {
            MoveTo(a, kSpeed);
            result = job.Wait();
        }
    }
    // Cancel, spindle stop and a fresh axis preparation follow in turn, each only when the step
    // before it was accepted.
    job.Wait();
    if (Accepted([](C3DAllController& c) { return c.cancelJob(); })) {
        job.Wait();
        if (SetSpindleSpeed(0)) {
            job.Wait();
            if (PrepareAxes()) job.Wait();
        }
    }
}

// ---------------------------------------------------------------- SP/ATC

CNMR25SpAtcDlg::CNMR25SpAtcDlg(CLogDlg* log)
    : CPageDlg(log),
      m_tools(*this, log, PageGate::ConnectedFlag),
      m_tool(NamedCombo(this, "tool", {"1", "2", "3", "4", "5", "6"})) {
    setObjectName("nmr25SpAtc");
    auto* layout = new QVBoxLayout(this);
    Group(this, layout, "Chuck Count")
        ->layout()
        ->addWidget(MakeButton(this, "clearChuckCount", "Clear", [this] { OnBnClickedClearChuckCount(); }));
    Group(this, layout, "Spindle Motor Time")
        ->layout()
        ->addWidget(
            MakeButton(this, "clearSpindleMotorTime", "Clear", [this] { OnBnClickedClearSpindleMotorTime(); }));
    auto* collet = Group(this, layout, "Collet");
    // Collet Open and leaf Down both lower the ATC motor, and Close and Up both raise it: one
    // motor drives both.
    collet->layout()->addWidget(MakeButton(this, "colletOpen", "Open", [this] { OnBnClickedAtcMotor(false); }));
    collet->layout()->addWidget(MakeButton(this, "colletClose", "Close", [this] { OnBnClickedAtcMotor(true); }));
    auto* leaf = Group(this, layout, "Leaf Spring Position");
    leaf->layout()->addWidget(MakeButton(this, "leafDown", "Down", [this] { OnBnClickedAtcMotor(false); }));
    leaf->layout()->addWidget(MakeButton(this, "leafUp", "Up", [this] { OnBnClickedAtcMotor(true); }));
    auto* tool = Group(this, layout, "ATC Tool Operation");
    tool->layout()->addWidget(m_tool);
    tool->layout()->addWidget(MakeButton(this, "getTool", "Get", [this] { OnBnClickedGetTool(); }));
    tool->layout()->addWidget(MakeButton(this, "releaseTool", "Release", [this] { OnBnClickedReleaseTool(); }));
    Group(this, layout, "Spindle Replacement Aging")
        ->layout()
        ->addWidget(MakeButton(this, "startSpindleAging", "Start", [this] { OnBnClickedStartAging(); }));
    layout->addStretch();
}

void CNMR25SpAtcDlg::OnBnClickedClearChuckCount() {
    // Nothing is sent unless the user confirms; the outcome goes to the log only.
    if (!m_tools.Gate() || !m_tools.AskYesNo("Do you want to clear the chuck count?")) return;
    CallAndLog(
        m_tools, [](C3DAllController& c) { return c.setChuckCount(0); }, "chuck count is cleared",
        "Failed to clear chuck count");
}

void CNMR25SpAtcDlg::OnBnClickedClearSpindleMotorTime() {
    if (!m_tools.Gate() || !m_tools.AskYesNo("Do you want to clear the spindle motor time?")) return;
    CallAndLog(
        m_tools, [](C3DAllController& c) { return c.clearSpindleMotorTime(); }, "Spindle motor timer is cleared",
        "Failed to clear spindle motor time");
}

// Checks the machine with Ready, not ReadyForJob, before moving the motor. up picks both the call
// and the log texts.
void CNMR25SpAtcDlg::OnBnClickedAtcMotor(bool up) {
    if (!m_tools.Gate()) return;
    if (!Ready(ReadMachineStatus())) {
        m_tools.Message("Failed to move Atc Motor/Leaf Spring.");
        return;
    }
    CallAndLog(
        m_tools, [&](C3DAllController& c) { return c.moveAtcMotor(up); },
        up ? "Atc Motor/Spring Leaf is Upper position" : "Atc Motor/Leaf Spring moves to lower position",
        up ? "Failed to move Atc Motor/Spring Leaf" : "Failed to move Atc Motor/Leaf Spring");
}

void CNMR25SpAtcDlg::OnBnClickedGetTool() {
    if (!m_tools.Gate()) return;
    if (m_tool->currentIndex() < 0) {
        m_tools.Message("Select Tool number from the list.");
        return;
    }
    if (!Ready(ReadMachineStatus())) {
        m_tools.Message("Failed to get tool");
        return;
    }
    // List index 0 is tool 1, so the six entries give tools 1 to 6; tool 0 is kept for the release
    // button.
    const int tool = m_tool->currentIndex() + 1;
    m_tools.LogP(ChangeTool(tool) ? "get the tool" : "Failed to get tool");
}

void CNMR25SpAtcDlg::OnBnClickedReleaseTool() {
    if (!m_tools.Gate()) return;
    if (!Ready(ReadMachineStatus())) {
        m_tools.Message("Failed to release tool");
        return;
    }
    m_tools.LogP(ChangeTool(0) ? "release the tool" : "Failed to release tool");
}

// ---------------------------------------------------------------- Sub

CNMR25SubDlg::CNMR25SubDlg(CLogDlg* log)
    : CPageDlg(log),
      m_tools(*this, log, PageGate::ConnectedFlag),
      m_blow(new QCheckBox(this)),
      m_blowState(new QLabel("OFF", this)) {
    setObjectName("nmr25Sub");
    m_blow->setObjectName("blow");
    m_blowState->setObjectName("blowState");
    auto* layout = new QVBoxLayout(this);
    auto* blow = Group(this, layout, "Blow");
    blow->layout()->addWidget(m_blow);
    blow->layout()->addWidget(m_blowState);
    QObject::connect(m_blow, &QCheckBox::clicked, this, [this] { OnBnClickedBlow(); });
    Group(this, layout, "Sensor Check")
        ->layout()
        ->addWidget(MakeButton(this, "startSensorCheck", "Start", [this] { OnBnClickedStartSensorCheck(); }));
    layout->addStretch();
}

void CNMR25SubDlg::OnBnClickedBlow() {
    if (!m_tools.Gate()) return;
    // The label follows the box before the call, so it shows the state asked for even when the
    // call is refused.
    const bool on = m_blow->isChecked();
    m_blowState->setText(on ? "ON" : "OFF");
    CallAndLog(
        m_tools, [&](C3DAllController& c) { return c.setBlow(on); }, on ? "Blow is On" : "Blow is Off",
        on ? "Failed to blow On" : "Failed to brow off");
}

// ---------------------------------------------------------------- Adjust

CNMR25AdjustDlg::CNMR25AdjustDlg(CLogDlg* log)
    : CPageDlg(log),
      m_tools(*this, log, PageGate::ConnectedFlag),
      m_fields{Field{Edit(this, "xPercent"), 99.5f, 100.5f, 100.0f}, Field{Edit(this, "yPercent"), 99.5f, 100.5f, 100.0f},
               Field{Edit(this, "xDistance"), 199.0f, 201.0f, 200.0f},
               Field{Edit(this, "yDistance"), 199.0f, 201.0f, 200.0f}} {
    // Direct fields take 99.5 to 100.5 percent with 100 as default, and cut fields take 199 to 201
    // mm with 200 as default. Each shows three decimals.
    setObjectName("nmr25Adjust");
    for (const Field& f : m_fields) {
        f.edit->setText(QString::number(f.value, 'f', 3));
        // Room for the widest value in range ("201.000") with a digit to spare, whatever
        // the row around it leaves.
        const QMargins m = f.edit->textMargins();
        // The 12 pixels add room for the frame beyond the text margins.
        f.edit->setMinimumWidth(f.edit->fontMetrics().horizontalAdvance("0000.000") + m.left() + m.right() + 12);
    }
    auto* layout = new QVBoxLayout(this);
    QGridLayout* direct = nullptr;
    layout->addWidget(GridBox(this, "Direct", direct));
    direct->addWidget(new QLabel("X Axis:", this), 0, 0);
    direct->addWidget(m_fields[0].edit, 0, 1);
    direct->addWidget(new QLabel("Y Axis:", this), 1, 0);
    direct->addWidget(m_fields[1].edit, 1, 1);
    // Each range under its fields keeps the page narrow: the window must fit a 1024-pixel
    // screen beside the panel.
    direct->addWidget(new QLabel("%  Range: 99.500 - 100.500%", this), 2, 0, 1, 2);
    direct->addWidget(MakeButton(this, "setDirect", "Set", [this] { OnBnClickedSetDirect(); }), 0, 2, 2, 1);
    direct->setColumnStretch(1, 1);
    QGridLayout* cut = nullptr;
    layout->addWidget(GridBox(this, "With Cutting Data", cut));
    cut->addWidget(MakeButton(this, "cutX", "CUT", [this] { OnBnClickedCut(false); }), 0, 0);
    cut->addWidget(new QLabel("X Axis:", this), 0, 1);
    cut->addWidget(m_fields[2].edit, 0, 2);
    cut->addWidget(MakeButton(this, "cutY", "CUT", [this] { OnBnClickedCut(true); }), 1, 0);
    cut->addWidget(new QLabel("Y Axis:", this), 1, 1);
    cut->addWidget(m_fields[3].edit, 1, 2);
    cut->addWidget(new QLabel("mm  Range: 199.000 - 201.000 mm", this), 2, 0, 1, 3);
    cut->addWidget(MakeButton(this, "setFromCut", "Set", [this] { OnBnClickedSetFromCut(); }), 0, 3, 2, 1);
    cut->setColumnStretch(2, 1);
    // The magazine correction needs its jig; the page does not offer it.
    QPushButton* start = MakeButton(this, "startCorrection", "Start", [this] { OnBnClickedStartCorrection(); });
    // The button is built so its handler stays wired, but it is kept disabled and hidden.
    start->setEnabled(false);
    start->hide();
    layout->addStretch();
}

// All four fields are parsed and range-checked, even though each Set button uses only two. Stored
// values change only when every field passes, so one bad field leaves all four as they were. Both
// bounds are inclusive, so 99.5 is accepted.
bool CNMR25AdjustDlg::ReadFields() {
    std::array<float, 4> values{};
    for (size_t i = 0; i < m_fields.size(); ++i) {
        const Field& f = m_fields[i];
        bool ok = false;
        values[i] = f.edit->text().trimmed().toFloat(&ok);
        if (!ok) {
            m_tools.Message("Enter a number.");
            return false;
        }
        if (values[i] < f.min || values[i] > f.max) {
            m_tools.Message(QStringLiteral("Enter a number between %1 and %2.").arg(f.min).arg(f.max));
            return false;
        }
    }
    for (size_t i = 0; i < m_fields.size(); ++i) m_fields[i].value = values[i];
    return true;
}

// Only the first two of the six record entries carry values. For example, 100.5 gives 5000 and
// 99.5 gives -5000, while 100.2 gives 1999, because 100.2f lies just below 100.2.
void CNMR25AdjustDlg::SendCorrection(float x, float y) {
    // Parts per million of the nominal travel, in single precision and truncated.
    const auto ppm = [](float percent) { return static_cast<int32_t>((percent - 100.0f) * 10000.0f); };
    const int32_t record[6] = {ppm(x), ppm(y), 0, 0, 0, 0};
    if (Accepted([&](C3DAllController& c) { return c.setDistanceCorrection(record); })) {
        m_tools.Info("Set the compensation");
        m_tools.LogP("Set the compensation");
    } else {
        m_tools.Message("Failed to set the compensation");
        m_tools.LogP("Failed to set the compensation");
    }
}

void CNMR25AdjustDlg::OnBnClickedSetDirect() {
    if (m_tools.Gate() && ReadFields()) SendCorrection(m_fields[0].value, m_fields[1].value);
}

// Halving maps the measured distance to a percent: 200.4 mm gives 100.2.
void CNMR25AdjustDlg::OnBnClickedSetFromCut() {
    // The holes lie 200 mm apart at 100 percent.
    if (m_tools.Gate() && ReadFields()) SendCorrection(m_fields[2].value * 0.5f, m_fields[3].value * 0.5f);
}

void CNMR25AdjustDlg::OnBnClickedCut(bool yAxis) {
    if (!m_tools.Gate()) return;
    // 192 is the Y cut resource and 191 the X cut resource; the log line tells which axis and
    // whether the send went through.
    const bool sent = SendMillTestData(m_tools, Ops(), yAxis ? 192 : 191);
    if (yAxis)
        m_tools.LogP(sent ? "Send Y Cut Data" : "Failed to send Y Cut Data");
    else
        m_tools.LogP(sent ? "Send X Cut Data" : "Failed to send X Cut Data");
}

// Runs the correction inside a job once the machine is ready, then releases the tool, with a wait
// after each step.
void CNMR25AdjustDlg::OnBnClickedStartCorrection() {
    if (!m_tools.Gate()) return;
    LongJob job(m_tools);
    if (!ReadyForJob(ReadMachineStatus())) {
        job.Close();
        m_tools.Message(kNotReady);
        return;
    }
    WithController(
        [](C3DAllController& c) {
            return c.executeCorrection(nullptr, nullptr, 1, [](int) { return 0; }, 0, false);
        },
        -1);
    job.Wait();
    ChangeTool(0);
    job.Wait();
}

// ---------------------------------------------------------------- Panel

namespace {

// Sensor statics in sensor-bit order: bit, name, caption.
struct SensorRow {
    // Rows follow the order of the panel's sensor labels. Row 0, the cover, shows OPEN or CLOSE;
    // the others show ON or ---.
    int bit;
    const char* name;
    const char* caption;
};
constexpr SensorRow kSensorRows[] = {
    {0x1, "cover", "Cover"}, {0x2, "conduction", "Conduction"}, {0x4, "z0", "Z0"},
    {0x8, "aUnit", "A-axis Unit"}, {0x10, "toolSensor", "Tool"}, {0x20, "xLimit", "X Limit"},
    {0x40, "yLimit", "Y Limit"}, {0x80, "zLimit", "Z Limit"}, {0x100, "aLimit", "A Limit"},
};
// Index of the A Limit row; EnableControls reads its label to decide whether A can be jogged.
constexpr int kALimitRow = 8;

// Jog buttons: control id, axis, direction, caption, log line.
struct JogRow {
    int id;
    int axis;
    int direction;
    const char* caption;
    const char* log;
};
// A row's index is the jog index used by JogFor, the chords and the held-button scan. Its log text
// also serves as the button's object name. In the grid, the axis is the row, plus goes in column 0
// and minus in column 1.
constexpr JogRow kJogRows[] = {
    {1036, 0, +1, "+X", "MoveTools X+"}, {1040, 0, -1, "-X", "MoveTools X-"}, {1038, 1, +1, "+Y", "MoveTools Y+"},
    {1042, 1, -1, "-Y", "MoveTools Y-"}, {1043, 2, +1, "+Z", "MoveTools Z+"}, {1044, 2, -1, "-Z", "MoveTools Z-"},
    {1045, 3, +1, "+A", "MoveTools A+"}, {1046, 3, -1, "-A", "MoveTools A-"},
};
// Indices 0 to 2 are step sizes and 3 and 4 are speeds. Create checks index 3, and a checked 3 or
// 4 turns step mode off.
constexpr int kRadioIds[] = {radio::kStep1, radio::kStep10, radio::kStep100, radio::kLowSpeed, radio::kHighSpeed};
constexpr const char* kRadioCaptions[] = {"1 Step", "10 Step", "100 Step", "Low Speed", "High Speed"};

// Any axis other than 0, 1 or 2 maps to a.
int32_t& AxisOf(AxisPosition& p, int axis) {
    switch (axis) {
        case 0: return p.x;
        case 1: return p.y;
        case 2: return p.z;
        default: return p.a;
    }
}

// "%f" with its last four characters removed: two decimals.
QString TwoDecimals(double value) { return QString::asprintf("%f", value).chopped(4); }

}  // namespace

// The panel's firmware fields are main, panel, carriage, in that order. ShowMachine reads the
// units in that same order.
CNMR25PanelDlg::CNMR25PanelDlg(CLogDlg* log)
    : CPanelDlg(log),
      m_tools(*this, log, PageGate::ConnectedFlag),
      m_serial(Edit(this, "serial", true)),
      m_status(Edit(this, "status", true)),
      m_usbId(Edit(this, "usbId", true)),
      m_firmware{Edit(this, "mainFirmware", true), Edit(this, "panelFirmware", true),
                 Edit(this, "carriageFirmware", true)},
      m_position{Edit(this, "x", true), Edit(this, "y", true), Edit(this, "z", true), Edit(this, "a", true)},
      m_spindleSpeed(Edit(this, "spindleSpeed", true)),
      m_spindleLoad(Edit(this, "spindleLoad", true)),
      m_error(Edit(this, "error", true)),
      m_spindle(new QCheckBox("Spindle", this)),
      m_spindleState(new QLabel("OFF", this)),
      m_spindleUp(MakeButton(this, "spindleUp", "+", [this] { OnBnClickedSpindleStep(+1); })),
      m_spindleDown(MakeButton(this, "spindleDown", "-", [this] { OnBnClickedSpindleStep(-1); })),
      m_chords(this, kLinearChords) {
    setObjectName("nmr25Panel");
    m_spindle->setObjectName("spindle");
    m_spindleState->setObjectName("spindleState");
    QObject::connect(m_spindle, &QCheckBox::clicked, this, [this] { OnBnClickedSpindle(); });
    QVBoxLayout* layout = nullptr;
    QVBoxLayout* controls = nullptr;
    PanelColumns(this, layout, controls);
    // Room for each reading's widest value: "9.99", "-360.00", "15000".
    const auto fit = [](QLineEdit* edit, const char* widest) {
        // The 12 pixels leave room for the frame around the text.
        edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(widest) + 12);
    };
    for (QLineEdit* edit : m_firmware) fit(edit, "00.00");
    for (QLineEdit* edit : m_position) fit(edit, "-0000.00");
    fit(m_spindleSpeed, "000000");
    fit(m_spindleLoad, "000000");
    layout->addWidget(
        FieldBox(this, "Machine", {{"Serial", m_serial}, {"Status", m_status}, {"USB ID", m_usbId}}, 1));
    layout->addWidget(FieldBox(
        this, "Firmware", {{"Main", m_firmware[0]}, {"Panel", m_firmware[1]}, {"Carriage", m_firmware[2]}}, 3));
    static constexpr const char* kAxisCaptions[] = {"X (mm)", "Y (mm)", "Z (mm)", "A (deg)"};
    std::vector<Field> positions;
    for (size_t i = 0; i < m_position.size(); ++i) positions.push_back({kAxisCaptions[i], m_position[i]});
    layout->addWidget(FieldBox(this, "Position", positions, 2));
    layout->addWidget(FieldBox(this, "Spindle", {{"Speed (rpm)", m_spindleSpeed}, {"Load (mA)", m_spindleLoad}}, 2));
    layout->addWidget(FieldBox(this, "Error", {{"", m_error}}, 1));
    std::vector<Field> sensors;
    // One label per kSensorRows entry, index for index, so the row's bit and caption belong to
    // label i.
    for (size_t i = 0; i < m_sensors.size(); ++i) {
        m_sensors[i] = new QLabel("---", this);
        m_sensors[i]->setObjectName(kSensorRows[i].name);
        sensors.push_back({kSensorRows[i].caption, m_sensors[i]});
    }
    layout->addWidget(FieldBox(this, "Sensors", sensors, 2));
    // One row per axis, plus beside minus.
    QGridLayout* jogGrid = nullptr;
    controls->addWidget(GridBox(this, "Jog", jogGrid));
    for (size_t i = 0; i < m_jog.size(); ++i) {
        const JogRow& jog = kJogRows[i];
        m_jog[i] = MakeButton(this, jog.log, jog.caption, [this, i] { OnBnClickedJog(static_cast<int>(i)); });
        jogGrid->addWidget(m_jog[i], jog.axis, jog.direction > 0 ? 0 : 1);
    }
    QGridLayout* steps = nullptr;
    controls->addWidget(GridBox(this, "Cursor Steps", steps));
    for (size_t i = 0; i < m_radios.size(); ++i) {
        m_radios[i] = new QRadioButton(kRadioCaptions[i], this);
        m_radios[i]->setObjectName(QStringLiteral("radio%1").arg(kRadioIds[i]));
        // The three steps on one row, the two speeds below.
        const int n = static_cast<int>(i);
        // The three steps sit in row 0, columns 0 to 2, and the two speeds sit in row 1, columns 0
        // and 1.
        steps->addWidget(m_radios[i], n < 3 ? 0 : 1, n < 3 ? n : n - 3);
    }
    auto* spindleRow = new QHBoxLayout;
    spindleRow->addWidget(m_spindle);
    spindleRow->addWidget(m_spindleState);
    spindleRow->addStretch();
    spindleRow->addWidget(m_spindleUp);
    spindleRow->addWidget(m_spindleDown);
    controls->addLayout(spindleRow);
    controls->addWidget(MakeButton(this, "stop", "Stop", [this] { OnBnClickedStop(); }));
    layout->addStretch();
    controls->addStretch();
}

// Enables the controls before showing, so the first paint already matches the connection state.
void CNMR25PanelDlg::showEvent(QShowEvent* event) {
    EnableControls();
    CPanelDlg::showEvent(event);
}

// Low Speed is the starting choice, so the panel opens outside step mode.
bool CNMR25PanelDlg::Create(QWidget* parent, bool connected) {
    if (!CPanelDlg::Create(parent, connected)) return false;
    m_radios[3]->setChecked(true);
    // An offline model keeps its panel quiet; the connect road starts the timer anyway.
    if (connected) StartStatusTimer();
    return true;
}

// Called for chords with chord true. m_stepMode is the value from the last tick, so a click after
// a speed radio is chosen still takes the step path once.
void CNMR25PanelDlg::JogFor(int index, bool chord) {
    const JogRow& jog = kJogRows[index];
    if (!m_stepMode || !Jog(jog.axis, jog.direction)) return;
    // A speed radio chosen since the last tick makes even a click or the hot keys run toward
    // the end of travel: such a move is the panel's own until what asked for it is let go.
    const auto step = JogStepFor(jog.axis == 3 ? JogAxisKind::Nmr25A : JogAxisKind::Linear, SelectedRadio());
    if (step && step->hold) HoldMoveSent({index, chord});
    m_tools.LogM(jog.log);
}

// Returns 0 when no radio is checked, and JogStepFor gets that 0 as its choice.
int CNMR25PanelDlg::SelectedRadio() const {
    for (size_t i = 0; i < m_radios.size(); ++i)
        if (m_radios[i]->isChecked()) return kRadioIds[i];
    return 0;
}

// The read and move callbacks share position: the move writes the target into one axis of the
// position just read, so the other axes are sent back unchanged. The read must therefore run
// before the move. A uses kNmr25ATravel, and the cover check is asked before motion.
bool CNMR25PanelDlg::Jog(int axis, int direction) {
    AxisPosition position{};
    JogRequest request{JogStepFor(axis == 3 ? JogAxisKind::Nmr25A : JogAxisKind::Linear, SelectedRadio()),
                       "Select Cursor Steps",
                       kMillJogGate,
                       kNmr25ATravel,
                       [&](int32_t& value) {
                           if (!Accepted([&](C3DAllController& c) { return c.getPosition251(AxisForm{}, &position); }))
                               return false;
                           value = AxisOf(position, axis);
                           return true;
                       },
                       [&](int32_t target, uint16_t speed) {
                           AxisOf(position, axis) = target;
                           return Accepted(
                               [&](C3DAllController& c) { return c.moveTo260(NMR25Form{}, &position, speed); });
                       },
                       [this] { return CoverAllowsMotion(m_tools, sensor::kCover); }};
    // Only X, Y and Z get a workspace limit.
    if (axis != 3) {
        // X, Y and Z stay inside the machine's own workspace; without it no target is known
        // and nothing moves.
        request.readLimit = [&](TravelLimit& limit) {
            AxisPosition min{}, max{};
            if (!Workspace(min, max)) return false;
            limit = {AxisOf(min, axis), AxisOf(max, axis)};
            return true;
        };
    }
    return RunJog(m_tools, request, direction);
}

// Unticking always sends speed 0. Ticking is undone when the cover check refuses motion, and
// otherwise starts at kSpindleOn.
void CNMR25PanelDlg::OnBnClickedSpindle() {
    if (!m_spindle->isChecked()) {
        m_spindleState->setText("OFF");
        SetSpindleSpeed(0);
        return;
    }
    if (!CoverAllowsMotion(m_tools, sensor::kCover)) {
        m_spindle->setChecked(false);
        return;
    }
    m_spindleState->setText("ON");
    SetSpindleSpeed(kSpindleOn);
}

// Works only with the spindle on and a status that allows jogging. Plus stops at the top: 14500
// gives 15000 with no log line. Minus never goes below kSpindleOn: 6000 gives 5000, and 5000 gives
// 4500. At speed 0, minus cancels the job instead.
void CNMR25PanelDlg::OnBnClickedSpindleStep(int direction) {
    if (!m_spindle->isChecked()) return;
    const auto status = ReadMachineStatus();
    if (!status || !JogAllowed(kMillJogGate, *status)) return;
    const int speed = WithController([](C3DAllController& c) { return c.getSpindleSpeed(); }, -1);
    bool done = true;
    if (direction > 0) {
        done = speed + kSpindleStep <= kSpindleMax;
        SetSpindleSpeed(done ? speed + kSpindleStep : kSpindleMax);
    } else if (speed == 0) {
        Accepted([](C3DAllController& c) { return c.cancelJob(); });
        m_tools.LogM("Cancelled Job");
        done = false;
    } else {
        SetSpindleSpeed(speed >= kSpindleOn + kSpindleStep ? speed - kSpindleStep : kSpindleOn);
    }
    if (done) m_tools.LogM(direction > 0 ? "RotateSpindle +" : "RotateSpindle -");
}

// Stop Moving is logged even offline; the cancel, spindle stop and spindle reset happen only while
// connected.
void CNMR25PanelDlg::OnBnClickedStop() {
    if (Connected()) {
        Accepted([](C3DAllController& c) { return c.cancelJob(); });
        m_tools.LogM("Cancelled Job");
        SetSpindleSpeed(0);
        m_spindleState->setText("OFF");
        m_spindle->setChecked(false);
    }
    m_tools.LogM("Stopped Moving");
}

// DecodeStatus gets the previous text, connection and blocking flags and returns their new values,
// so each tick builds on the last.
void CNMR25PanelDlg::OnTimer() {
    PanelStatus panel{m_status->text().toStdString(), Connected(), m_blocking};
    panel = DecodeStatus(kNmr25StatusStyle, ReadMachineStatus(), panel);
    SetConnected(panel.connected);
    m_blocking = panel.blocking;
    // The decoded text as it stands: "Offline", "Error" or a failed update says what the
    // machine is in; only an unreadable status reads "OFFLINE".
    m_status->setText(QString::fromStdString(panel.text));
    if (!Connected()) {
        m_serial->setText("---");
        m_firmware[0]->setText("---");
        m_usbId->setText("---");
    }
    // Offline, the serial, USB ID and main firmware fields show --- and the other firmware fields
    // are cleared. Connected but blocking, the serial and all three firmware fields are cleared
    // and the USB ID keeps its text.
    if (!Connected() || m_blocking) {
        for (QLineEdit* edit : m_position) edit->setText("---");
        for (QLineEdit* edit : {m_spindleSpeed, m_spindleLoad}) edit->setText("---");
        for (QLabel* label : m_sensors) label->setText("---");
        if (Connected()) m_serial->clear();
        for (QLineEdit* edit : m_firmware)
            if (Connected() || edit != m_firmware[0]) edit->clear();
    } else {
        ShowMachine();
    }
    // The error line changes only when both reads succeed. Each 16-bit value is shown as four hex
    // digits, so a failed read leaves the last text.
    if (g_pController) {
        int16_t a = 0, b = 0, c = 0, d = 0;
        if (Accepted([&](C3DAllController& x) { return x.getSystemError(&a, &b); }) &&
            Accepted([&](C3DAllController& x) { return x.getFatalError(&c, &d); }))
            m_error->setText(QString::asprintf("SYSTEM %04x-%04x, FATAL %04x-%04x", uint16_t(a), uint16_t(b),
                                               uint16_t(c), uint16_t(d)));
    }
    EnableControls();
}

// The buffer is zeroed before each firmware read, so a shorter answer cannot leave characters from
// the one before.
void CNMR25PanelDlg::ShowMachine() {
    char text[10] = {};
    int n = WithController([&](C3DAllController& c) { return c.getSerialNumber(text, sizeof text); }, -1);
    m_serial->setText(QString::fromStdString(SerialText(n, text)));
    static constexpr int kUnits[] = {kNmr25Main, kNmr25Panel, kNmr25Carriage};
    for (size_t i = 0; i < m_firmware.size(); ++i) {
        std::fill(std::begin(text), std::end(text), '\0');
        n = WithController([&](C3DAllController& c) { return c.getUnitFirmwareVersion(text, sizeof text, kUnits[i]); },
                           -1);
        m_firmware[i]->setText(QString::fromStdString(FirmwareText(n, text)));
    }
    char usbId[3] = {};
    n = WithController([&](C3DAllController& c) { return c.getUsbId(usbId, sizeof usbId); }, -1);
    m_usbId->setText(QString::fromStdString(UsbIdText(n, usbId)));

    const int sensors = SensorBits();
    for (size_t i = 0; i < m_sensors.size(); ++i) {
        const bool set = sensors != -1 && (sensors & kSensorRows[i].bit);
        m_sensors[i]->setText(i == 0 ? (set ? "OPEN" : "CLOSE") : (set ? "ON" : "---"));
    }
    AxisPosition p{};
    if (Accepted([&](C3DAllController& c) { return c.getCurrentPosition(AxisForm{}, &p); })) {
        // Positions come in thousandths, so 12345 shows 12.34. Z is shifted by 135 mm, so 138500
        // shows 3.50. A is shown only while the A Limit bit is set. On a failed read only X, Y and
        // Z turn to ---, and A keeps its last text.
        m_position[0]->setText(TwoDecimals(p.x / 1000.0));
        m_position[1]->setText(TwoDecimals(p.y / 1000.0));
        m_position[2]->setText(TwoDecimals(p.z / 1000.0 - 135));
        const bool aShown = sensors != -1 && (sensors & sensor::kALimit);
        m_position[3]->setText(aShown ? TwoDecimals(p.a / 1000.0) : QStringLiteral("---"));
    } else {
        for (int i = 0; i < 3; ++i) m_position[i]->setText("---");
    }
    if (const auto status = ReadMachineStatus()) {
        // Reads 0 unless the status shows the spindle turning, so a stopped spindle costs no speed
        // call.
        const int speed = (status->state & status::kSpindleTurning)
                              ? WithController([](C3DAllController& c) { return c.getSpindleSpeed(); }, -1)
                              : 0;
        m_spindleSpeed->setText(QString::number(speed));
    }
    int info[4] = {};
    if (Accepted([&](C3DAllController& c) { return c.getSpindleInfo(NMR25Form{}, info, 4); }))
        m_spindleLoad->setText(QString::number(info[3]) + "00");
    // Chord jogs run before step mode is recomputed. The held-button scan then gets the chords, so
    // a button already driven by a chord is not driven twice.
    const std::vector<int> chords = m_chords.PressedRows(kJogRows);
    for (const int index : chords) JogFor(index, true);
    m_stepMode = !(m_radios[3]->isChecked() || m_radios[4]->isChecked());
    ScanHeldButtons(*this, kPanelHoldStyle, !m_stepMode, m_jog, chords, [this](int index) {
        const JogRow& jog = kJogRows[index];
        if (!Jog(jog.axis, jog.direction)) return false;
        m_tools.LogM(jog.log);
        return true;
    });
}

// A's jog buttons follow the A Limit label set by the last ShowMachine, so they lag the sensor by
// up to one tick.
void CNMR25PanelDlg::EnableControls() {
    const bool on = Connected();
    for (size_t i = 0; i < m_jog.size(); ++i)
        m_jog[i]->setEnabled(on && (kJogRows[i].axis != 3 || m_sensors[kALimitRow]->text() == "ON"));
    for (QWidget* w : {static_cast<QWidget*>(m_spindleUp), static_cast<QWidget*>(m_spindleDown),
                       static_cast<QWidget*>(m_spindle), static_cast<QWidget*>(m_spindleState)})
        w->setEnabled(on);
    for (QRadioButton* r : m_radios) r->setEnabled(on);
}

// ---------------------------------------------------------------- Spindle aging box

namespace {
// One speed per stage, in stage order; the box's rows and OnTimer both index this table.
constexpr int kAgingSpeeds[] = {5000, 10000, 12000, 15000};

QLabel* Static(QWidget* parent, const QString& name, const char* text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

// Text that is not a number counts as 0, so it becomes -1.
void Decrement(QLabel* label) { label->setText(QString::number(label->text().toInt() - 1)); }
}  // namespace

// Each stage row starts at 10 minutes 0 seconds, and the Cancel button runs reject.
CNMR25SpindleAgingDlg::CNMR25SpindleAgingDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("nmr25SpindleAging");
    setWindowTitle("Now Aging...");
    auto* grid = new QGridLayout(this);
    for (int row = 0; row < 4; ++row) {
        grid->addWidget(new QLabel(QStringLiteral("%L1rpm").arg(kAgingSpeeds[row]), this), row, 0);
        m_minutes[row] = Static(this, QStringLiteral("minutes%1").arg(row + 1), "10");
        m_seconds[row] = Static(this, QStringLiteral("seconds%1").arg(row + 1), "0");
        grid->addWidget(m_minutes[row], row, 1);
        grid->addWidget(m_seconds[row], row, 2);
    }
    grid->addWidget(MakeButton(this, "cancel", "Cancel", [this] { reject(); }), 4, 0, 1, 3);
}

// A second show does not restart a running timer. The first tick runs at once, so the first speed
// is sent without waiting a tick.
void CNMR25SpindleAgingDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (m_timerId) return;
    m_elapsed = 0;
    m_timerId = startTimer(kTickMs);
    OnTimer();
}

void CNMR25SpindleAgingDlg::timerEvent(QTimerEvent*) { OnTimer(); }

void CNMR25SpindleAgingDlg::StopTimer() {
    if (m_timerId) killTimer(m_timerId);
    m_timerId = 0;
}

// m_elapsed counts ticks, and each stage lasts kStageSeconds of them. At elapsed 0 the stage's
// minutes go from 10 to 9 and its seconds from 60 to 59. The speed is sent again on every tick.
// Once four stages have passed, the spindle stops and the box is accepted.
void CNMR25SpindleAgingDlg::OnTimer() {
    const int stage = m_elapsed / kStageSeconds;
    if (stage >= 4) {
        SetSpindleSpeed(0);
        StopTimer();
        accept();
        return;
    }
    SetSpindleSpeed(kAgingSpeeds[stage]);
    if (m_elapsed % 60 == 0) {
        Decrement(m_minutes[stage]);
        m_seconds[stage]->setText("60");
    }
    Decrement(m_seconds[stage]);
    ++m_elapsed;
}

// Cancel, like any other reject, stops the spindle and the timer before the box closes.
void CNMR25SpindleAgingDlg::reject() {
    SetSpindleSpeed(0);
    StopTimer();
    QDialog::reject();
}

// The box's result alone decides the message: accepted means all four stages ran.
void CNMR25SpAtcDlg::OnBnClickedStartAging() {
    if (!m_tools.Gate()) return;
    m_tools.LogP("Spindle Aging has started");
    CNMR25SpindleAgingDlg box(this);
    if (box.exec() == QDialog::Accepted) {
        m_tools.Info("Aging has been completed");
        m_tools.LogP("Spindle Aging completed");
    } else {
        m_tools.Info("Aging has been stopped");
        m_tools.LogP("Spindle Aging stopped");
    }
}

// ---------------------------------------------------------------- Sensor check box

namespace {
// The seven sensors in the box's order: bit, static, check box.
struct CheckedSensor {
    int bit;
    const char* name;
    const char* caption;
};
// Row order is X, Y, Z and A limits, then tool, conduction and cover; kSensorA is the index of the
// A limit row.
constexpr CheckedSensor kCheckedSensors[CNMR25SensorDlg::kSensorCount] = {
    {0x20, "x", "X Limit"},  {0x40, "y", "Y Limit"},        {0x80, "z", "Z Limit"}, {0x100, "a", "A Limit"},
    {0x10, "tool", "Tool"}, {0x2, "conduction", "Conduction"}, {0x1, "cover", "Cover"},
};
constexpr int kSensorA = 3;
}  // namespace

// The check boxes stay hidden until their sensor is done.
CNMR25SensorDlg::CNMR25SensorDlg(QWidget* parent) : QDialog(parent), m_report(new QPlainTextEdit(this)) {
    setObjectName("nmr25Sensor");
    setWindowTitle("Senser Check");
    m_report->setObjectName("report");
    m_report->setReadOnly(true);
    auto* grid = new QGridLayout(this);
    for (int i = 0; i < kSensorCount; ++i) {
        const CheckedSensor& sensor = kCheckedSensors[i];
        grid->addWidget(new QLabel(sensor.caption, this), i, 0);
        m_values[i] = Static(this, QStringLiteral("%1Value").arg(sensor.name), "---");
        m_checks[i] = new QCheckBox(this);
        m_checks[i]->setObjectName(QStringLiteral("%1Done").arg(sensor.name));
        m_checks[i]->hide();
        grid->addWidget(m_values[i], i, 1);
        grid->addWidget(m_checks[i], i, 2);
    }
    grid->addWidget(m_report, kSensorCount, 0, 1, 3);
    grid->addWidget(MakeButton(this, "start", "Start", [this] { OnBnClickedStart(); }), kSensorCount + 1, 0);
    grid->addWidget(MakeButton(this, "exit", "Exit", [this] { reject(); }), kSensorCount + 1, 1);
}

QString CNMR25SensorDlg::Report() const { return m_report->toPlainText(); }

void CNMR25SensorDlg::timerEvent(QTimerEvent*) { OnTimer(); }

void CNMR25SensorDlg::StopTimer() {
    if (m_timerId) killTimer(m_timerId);
    m_timerId = 0;
}

// Clears all counters, steps and the report before the first tick. Without the A unit, the A row
// is marked done and NO EXIST, and ticks skip it. Any running timer is stopped before a new one
// starts, so Start can be pressed again.
void CNMR25SensorDlg::OnBnClickedStart() {
    prompt().message("Install the deteciton pin to #6 stocker and close the cover.", Prompt::Buttons::Ok);
    m_last.fill(0);
    m_changes.fill(0);
    m_done.fill(false);
    m_step = 0;
    m_report->clear();
    const int sensors = SensorBits();
    m_aTakesPart = sensors != -1 && (sensors & sensor::kAUnit);
    if (!m_aTakesPart) {
        m_values[kSensorA]->setText("NO EXIST");
        m_checks[kSensorA]->setChecked(true);
        m_checks[kSensorA]->show();
        m_done[kSensorA] = true;
    }
    StopTimer();
    m_timerId = startTimer(kTickMs);
    OnTimer();
}

// The step script matches the KTR-72C one with tool 6 as the detection pin. m_step += adds 1 only
// when the call is accepted, so a refused call is sent again on a later tick.
void CNMR25SensorDlg::OnTimer() {
    const int sensors = SensorBits();
    // An unreadable sensor word is no change of any sensor.
    const bool read = sensors != -1;
    for (int i = 0; i < kSensorCount; ++i) {
        if (i == kSensorA && !m_aTakesPart) continue;
        m_values[i]->setText(read && (sensors & kCheckedSensors[i].bit) ? "ON" : "---");
    }
    const auto status = ReadMachineStatus();
    if (status && !(status->state & status::kBusy)) {
        const auto append = [this](const char* text) {
            m_report->setPlainText(m_report->toPlainText() + QString::fromLatin1(text));
        };
        // Taken before this tick's change count, so the completion line comes one tick after the
        // last sensor is done.
        const bool allDone = std::ranges::all_of(m_done, [](bool d) { return d; });
        switch (m_step) {
            case 0: m_step += PrepareAxes(); break;
            case 1: m_step += ChangeTool(6); break;  // the detection pin
            case 2: m_step += ChangeTool(0); break;
            case 3: m_step += PrepareAxes(); break;
            case 4: append("Open and close the cover\r\n"); ++m_step; break;
            case 5:
                if (allDone) {
                    append("\r\nAll sensor checks have been completed\r\n");
                    ++m_step;
                }
                break;
            default: break;
        }
    }
    // m_last starts at 0, so a sensor that reads set on the first tick counts one change at once.
    // It is done after more than one change. For example, opening and closing the cover counts 2.
    // Done sensors stay done, and the loop is skipped when the word is unreadable.
    for (int i = 0; i < kSensorCount && read; ++i) {
        if (i == kSensorA && !m_aTakesPart) continue;
        const int value = sensors & kCheckedSensors[i].bit;
        if (value != m_last[i]) {
            m_last[i] = value;
            ++m_changes[i];
        }
        if (m_changes[i] > 1) m_done[i] = true;
        if (m_done[i]) {
            m_checks[i]->setChecked(true);
            m_checks[i]->show();
        }
    }
}

// Clears every check before closing, so a box that is closed early shows nothing as checked.
void CNMR25SensorDlg::reject() {
    StopTimer();
    for (QCheckBox* check : m_checks) check->setChecked(false);
    QDialog::reject();
}

// Both log lines are written whatever happens in the box.
void CNMR25SubDlg::OnBnClickedStartSensorCheck() {
    if (!m_tools.Gate()) return;
    if (!ReadyForJob(ReadMachineStatus())) {
        m_tools.Message("Status is not ready");
        return;
    }
    m_tools.LogM("Sensor Check Starts");
    CNMR25SensorDlg box(this);
    box.exec();
    m_tools.LogM("Checked Sensor");
}
