/*
 * Builds the ZPM-17 printer's Qt pages and drives its head through fixed tables of HeadStep
 * values. A table mixes controller calls, pauses and sensor-byte tests. RunHeadSequence walks a
 * table, sending each call through WithController and CallHead, pausing on Sleep steps and
 * stopping at the first refused call or mismatched sensor byte. The Axis page runs a load-check
 * table and then a return to left front under a LongJob. The sensor box runs one check table per
 * timer tick and ticks its boxes only when that table passes, while the panel shows the sensor
 * byte on each refresh and moves the head only when HeadMayMove allows it.
 */
#include "tecuma/pages/zpm17/ZPM17Pages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimerEvent>
#include <QVBoxLayout>

#include "tecuma/app/ProgressBox.h"
#include "tecuma/pages/common/FileOps.h"
#include "tecuma/pages/common/Jog.h"
#include "tecuma/pages/common/PageClock.h"
#include "tecuma/pages/common/PanelStatus.h"

using namespace tecuma;
using zpm17::HeadCall;
using zpm17::HeadStep;

namespace zpm17 {

namespace {

// A plain head move: only kind and call are set, so target, speed, current, ms, mask and expected
// keep their default of zero.
constexpr HeadStep Call(HeadCall call) { return {HeadStep::Kind::Call, call}; }
// A load-check call; CallHead passes target, speed and current on to the controller's
// startZPM17LoadCheck function for LoadX, LoadY or LoadZ.
constexpr HeadStep Load(HeadCall axis, int32_t target, uint16_t speed, uint16_t current) {
    return {HeadStep::Kind::Call, axis, target, speed, current};
}
// The call field is filled only because aggregate order puts it before ms; RunHeadSequence ignores
// it for Sleep steps.
constexpr HeadStep Pause(uint32_t ms) { return {HeadStep::Kind::Sleep, HeadCall::LeftFront, 0, 0, 0, ms}; }
// The test passes when (byte & mask) == expected, so bits outside mask never matter.
constexpr HeadStep Sensors(uint8_t mask, uint8_t expected) {
    return {HeadStep::Kind::Sensors, HeadCall::LeftFront, 0, 0, 0, 0, mask, expected};
}
// Set demands the bit on and Clear demands it off; for example, Clear(kXLimit) with byte 0x6
// passes because 0x6 & 0x1 is 0.
constexpr HeadStep Set(uint8_t bit) { return Sensors(bit, bit); }
constexpr HeadStep Clear(uint8_t bit) { return Sensors(bit, 0); }

// Load checks run at full speed with a current of 70; each limit must switch on when the
// head runs into it and off again when it backs away.
constexpr uint16_t kCheckSpeed = 1000;
constexpr uint16_t kCheckCurrent = 70;
// Moves right front and waits, requires the X limit off, then drives X to -450 and requires it on.
// It moves right front again and requires it off once more.
constexpr HeadStep kLoadX[] = {
    Call(HeadCall::RightFront), Pause(6500), Clear(kXLimit), Load(HeadCall::LoadX, -450, kCheckSpeed, kCheckCurrent),
    Pause(1500), Set(kXLimit), Call(HeadCall::RightFront), Pause(1500), Clear(kXLimit),
};
// Starts from left front and runs the Y load check twice, with the limit released by a left-front
// move in between. It ends with the limit still on, which leaves the caller's home step to back
// away.
constexpr HeadStep kLoadY[] = {
    Call(HeadCall::LeftFront), Pause(6500), Load(HeadCall::LoadY, -250, kCheckSpeed, kCheckCurrent), Pause(1500),
    Set(kYLimit), Call(HeadCall::LeftFront), Pause(1500), Clear(kYLimit),
    Load(HeadCall::LoadY, -250, kCheckSpeed, kCheckCurrent), Pause(1500), Set(kYLimit),
};
// Lowers the head, then drives Z to 50 and waits 5000 ms for the Z limit. The head is lowered
// again and the limit must clear before the second Z load check.
constexpr HeadStep kLoadZ[] = {
    Call(HeadCall::Down), Pause(4000), Load(HeadCall::LoadZ, 50, kCheckSpeed, kCheckCurrent), Pause(5000),
    Set(kZLimit), Call(HeadCall::Down), Pause(4000), Clear(kZLimit),
    Load(HeadCall::LoadZ, 50, kCheckSpeed, kCheckCurrent), Pause(5000), Set(kZLimit),
};

// The sensor check runs gently (speed and current 100) and proves every switch both ways.
constexpr uint16_t kGentle = 100;
// Both head switches together, 0x8 | 0x10 = 0x18.
constexpr uint8_t kHeadBits = kHeadHigh | kHeadLow;
// Ends with a left-front move, which is where kCheckY starts without a move of its own.
constexpr HeadStep kCheckX[] = {
    Call(HeadCall::RightFront), Pause(6500), Clear(kXLimit), Load(HeadCall::LoadX, -450, kGentle, kGentle),
    Pause(1500), Set(kXLimit), Call(HeadCall::LeftFront), Pause(1500),
};
// Relies on the head being at left front from kCheckX; the sensor box runs it only after step 1
// passed, because m_step advances only on a pass.
constexpr HeadStep kCheckY[] = {
    Clear(kYLimit), Load(HeadCall::LoadY, -250, kGentle, kGentle), Pause(1500), Set(kYLimit),
    Call(HeadCall::LeftFront), Pause(1500),
};
// Both tests mask 0x1C. At Z 50, only the Z limit may be on (expected 0x04). After Z -14000, both
// head switches must be on and the Z limit off (expected 0x18).
constexpr HeadStep kCheckZ[] = {
    Load(HeadCall::LoadZ, 50, kGentle, kGentle),   Pause(1000), Sensors(kZLimit | kHeadBits, kZLimit),
    Load(HeadCall::LoadZ, -14000, kGentle, kGentle), Pause(6000), Sensors(kZLimit | kHeadBits, kHeadBits),
    Call(HeadCall::LeftFront),                     Pause(1500),
};

}  // namespace

// Reads one byte and returns it only when WithController yields true, so a failed read is never
// mistaken for all switches off.
std::optional<uint8_t> ReadSensors() {
    uint8_t byte = 0;
    if (WithController([&](C3DAllController& c) { return c.getSensorBytes(&byte, 1); }, false)) return byte;
    return std::nullopt;
}

// Up and Down share setHeadUp with true or false. Only the three load calls use the step's target,
// speed and current.
bool CallHead(C3DAllController& c, const HeadStep& step) {
    switch (step.call) {
        case HeadCall::LeftFront: return c.moveHeadLeftFront();
        case HeadCall::LeftRear: return c.moveHeadLeftRear();
        case HeadCall::RightFront: return c.moveHeadRightFront();
        case HeadCall::RightRear: return c.moveHeadRightRear();
        case HeadCall::Center: return c.moveHeadCenter();
        case HeadCall::Up: return c.setHeadUp(true);
        case HeadCall::Down: return c.setHeadUp(false);
        case HeadCall::LoadX: return c.startZPM17LoadCheckX(step.target, step.speed, step.current);
        case HeadCall::LoadY: return c.startZPM17LoadCheckY(step.target, step.speed, step.current);
        case HeadCall::LoadZ: return c.startZPM17LoadCheckZ(step.target, step.speed, step.current);
    }
    // Reached only by a value outside the enum's named cases, which counts as a refused call.
    return false;
}

// An empty span passes at once. A failing step ends the run without the remaining steps, leaving
// the head wherever it stopped.
bool RunHeadSequence(std::span<const HeadStep> steps, const std::function<bool(bool called)>& accepted) {
    for (const HeadStep& step : steps) {
        switch (step.kind) {
            case HeadStep::Kind::Call:
                // The controller's result goes to accepted, and its answer alone decides: the
                // sensor box passes it through, while the load check hands it to job.Step.
                if (!accepted(WithController([&](C3DAllController& c) { return CallHead(c, step); }, false)))
                    return false;
                break;
            case HeadStep::Kind::Sleep: PageSleep(step.ms); break;
            case HeadStep::Kind::Sensors: {
                const auto sensors = ReadSensors();
                // An unreadable byte fails like a mismatch. With mask 0x1C and expected 0x04, a
                // byte of 0x0C gives 0x0C & 0x1C = 0x0C, so the run stops.
                if (!sensors || (*sensors & step.mask) != step.expected) return false;
                break;
            }
        }
    }
    return true;
}

// Any step other than 1 to 3 yields an empty span, which RunHeadSequence treats as passed.
std::span<const HeadStep> SensorCheckSequence(int step) {
    switch (step) {
        case 1: return kCheckX;
        case 2: return kCheckY;
        case 3: return kCheckZ;
    }
    return {};
}

// Only the upper-case letters match; any other character yields an empty span.
std::span<const HeadStep> LoadCheckSequence(char axis) {
    switch (axis) {
        case 'X': return kLoadX;
        case 'Y': return kLoadY;
        case 'Z': return kLoadZ;
    }
    return {};
}

// No status refuses the move. Otherwise the state must pass the jog gate and the system-error bit
// must be clear.
bool HeadMayMove(const std::optional<DeviceStatus>& status) {
    // The printer's head moves also while it is not set up.
    static const JogGate kHeadGate{{0, 1, 2, 8, 9, 10}};
    return status && JogAllowed(kHeadGate, *status) && !(status->state & status::kSystemError);
}

}  // namespace zpm17

namespace {

// Shown when ReadyForJob rejects the status read just before a job.
constexpr char kBusy[] = "ZPM is busy.";

// The model's row of file operations, handed to the shared report, parameter and data-file
// helpers.
const FileOpsRow& Ops() { return FileOpsOf(ModelId::ZPM17); }

// A titled row of buttons (and fields) on a page.
QGroupBox* Section(QWidget* page, const QString& title, std::initializer_list<QWidget*> widgets) {
    auto* box = new QGroupBox(title, page);
    auto* row = new QHBoxLayout(box);
    for (QWidget* w : widgets) row->addWidget(w);
    // The page must already have a layout, since QWidget::layout() is null otherwise. Each
    // constructor creates its QVBoxLayout before its first Section.
    page->layout()->addWidget(box);
    return box;
}

// readOnly is set for the panel's display-only fields; the object name lets each field be found by
// name.
QLineEdit* NamedEdit(QWidget* parent, const char* name, bool readOnly = false) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setReadOnly(readOnly);
    return edit;
}

}  // namespace

// ---------------------------------------------------------------- Info

CZPM17InfoDlg::CZPM17InfoDlg(CLogDlg* log)
    : CPageDlg(log), m_tools(*this, log, PageGate::ConnectedFlag), m_serial(NamedEdit(this, "serial")) {
    setObjectName("zpm17Info");
    // A layout constructed with a widget installs itself as that widget's layout, which Section
    // then fills.
    new QVBoxLayout(this);
    Section(this, "System Report", {MakeButton(this, "getReport", "Get", [this] { OnBnClickedGetReport(); })});
    Section(this, "Parameter",
            {MakeButton(this, "getParameter", "Get", [this] { OnBnClickedGetParameter(); }),
             MakeButton(this, "putParameter", "Put", [this] { OnBnClickedPutParameter(); })});
    Section(this, "Serial", {m_serial, MakeButton(this, "writeSerial", "Write", [this] { OnBnClickedWriteSerial(); })});
    Section(this, "Head Exchange Count",
            {MakeButton(this, "clearHeadExchange", "Clear", [this] { OnBnClickedClearHeadExchangeCount(); })});
    static_cast<QVBoxLayout*>(layout())->addStretch();
}

void CZPM17InfoDlg::OnBnClickedGetReport() {
    if (m_tools.Gate()) ShowSystemReport(m_tools, Ops());
}

void CZPM17InfoDlg::OnBnClickedGetParameter() {
    if (m_tools.Gate()) GetParameter(m_tools, Ops());
}

void CZPM17InfoDlg::OnBnClickedPutParameter() {
    if (m_tools.Gate()) PutParameter(m_tools, Ops());
}

void CZPM17InfoDlg::OnBnClickedWriteSerial() {
    if (!m_tools.Gate()) return;
    // The printer takes a serial of any length as it stands.
    const std::string serial = m_serial->text().toStdString();
    if (WithController([&](C3DAllController& c) { return c.setSerialNumber(ZPM17Form{}, serial); }, false))
        m_tools.LogM("Set Serial Number");
    else
        m_tools.LogP("Failed to set the serial number");
}

void CZPM17InfoDlg::OnBnClickedClearHeadExchangeCount() {
    // Clears only when the gate passes and the user answers yes.
    if (!m_tools.Gate() || !m_tools.AskYesNo("Do you really want to reset Head Exchange Count?", Prompt::Icon::None,
                                   Prompt::Default::Second))
        return;
    if (WithController([](C3DAllController& c) { return c.setHeadExchangeCount(0); }, false))
        m_tools.LogM("Set Head Exchange Count as Zero");
    else
        m_tools.LogP("Failed to clear Head exchange count");
}

// ---------------------------------------------------------------- Axis

CZPM17AxisDlg::CZPM17AxisDlg(CLogDlg* log)
    : CPageDlg(log), m_tools(*this, log, PageGate::ConnectedFlag), m_axis(new QComboBox(this)) {
    setObjectName("zpm17Axis");
    m_axis->setObjectName("axis");
    m_axis->addItems({"X", "Y", "Z"});
    // No axis is preselected, so Start refuses with a message until the user picks one.
    m_axis->setCurrentIndex(-1);
    new QVBoxLayout(this);
    Section(this, "Load Check",
            {m_axis, MakeButton(this, "startLoadCheck", "Start", [this] { OnBnClickedStartLoadCheck(); })});
    Section(this, "Aging",
            {MakeButton(this, "agingWithPrint", "With Print", [this] { OnBnClickedAging(true); }),
             MakeButton(this, "agingNoPrint", "No Print", [this] { OnBnClickedAging(false); })});
    static_cast<QVBoxLayout*>(layout())->addStretch();
}

void CZPM17AxisDlg::OnBnClickedStartLoadCheck() {
    if (!m_tools.Gate()) return;
    if (m_axis->currentIndex() < 0) {
        m_tools.Message("Select Axis from the lists.");
        return;
    }
    const QString axis = m_axis->currentText();
    // The busy check comes after the axis check, so a missing choice is reported first.
    if (!ReadyForJob(ReadMachineStatus())) {
        m_tools.Message(kBusy);
        return;
    }
    // The progress box lives for the whole check; stepDone lets job.Step decide whether each call
    // counts.
    LongJob job(m_tools);
    const auto stepDone = [&](bool called) { return job.Step(called); };
    // Returns the head to left front; the && runs it only after the load table passed.
    static constexpr HeadStep kHome[] = {{HeadStep::Kind::Call, HeadCall::LeftFront}};
    // The combo text is "X", "Y" or "Z", so its first character selects the table.
    const bool passed = zpm17::RunHeadSequence(zpm17::LoadCheckSequence(axis.at(0).toLatin1()), stepDone) &&
                        zpm17::RunHeadSequence(kHome, stepDone);
    if (!passed) {
        // The progress box goes before the box that asks for the restore.
        job.Close();
        m_tools.Message("Failed to load.\r\nPush the operation button to restore.");
        return;
    }
    // A 1500 ms pause before closing the progress box.
    PageSleep(1500);
    job.Close();
    m_tools.LogP(QStringLiteral("LoadChecked %1").arg(axis));
    m_tools.Info("Success to load.");
    // After the success box, it waits, moves the head to left front again whatever the controller
    // answers, and waits once more.
    job.Wait();
    zpm17::RunHeadSequence(kHome, [&](bool) { return true; });
    job.Wait();
}

void CZPM17AxisDlg::OnBnClickedAging(bool withPrint) {
    if (m_tools.Gate()) RunZpm17Aging(m_tools, withPrint);
}

// ---------------------------------------------------------------- Output

CZPM17OutputDlg::CZPM17OutputDlg(CLogDlg* log)
    : CPageDlg(log),
      m_tools(*this, log, PageGate::ConnectedFlag),
      m_dataPath(NamedEdit(this, "dataPath")),
      m_firmwarePath(NamedEdit(this, "firmwarePath")) {
    setObjectName("zpm17Output");
    new QVBoxLayout(this);
    Section(this, "Output File",
            {m_dataPath, MakeButton(this, "browseData", "...", [this] { OnBnClickedBrowseData(); }),
             MakeButton(this, "sendData", "Send", [this] { OnBnClickedSendData(); })});
    Section(this, "Output Slope Test", {MakeButton(this, "slopeTest", "Send", [this] { OnBnClickedSlopeTest(); })});
    Section(this, "Firmware",
            {m_firmwarePath, MakeButton(this, "browseFirmware", "...", [this] { OnBnClickedBrowseFirmware(); }),
             MakeButton(this, "upgrade", "Upgrade", [this] { OnBnClickedUpgrade(); })});
    static_cast<QVBoxLayout*>(layout())->addStretch();
}

void CZPM17OutputDlg::OnBnClickedBrowseData() {
    // An empty path, as from a cancelled dialog, keeps the previous one.
    const QString path = prompt().openFileName(QString(), kDataFileFilter);
    if (!path.isEmpty()) m_dataPath->setText(path);
}

void CZPM17OutputDlg::OnBnClickedSendData() {
    if (!m_tools.Gate()) return;
    if (!ReadyForJob(ReadMachineStatus())) {
        m_tools.Message(kBusy);
        return;
    }
    SendDataFile(m_tools, Ops(), m_dataPath->text());
}

void CZPM17OutputDlg::OnBnClickedBrowseFirmware() {
    // Same as data browsing but with the firmware file filter.
    const QString path = prompt().openFileName(QString(), kZpm17FirmwareFilter);
    if (!path.isEmpty()) m_firmwarePath->setText(path);
}

void CZPM17OutputDlg::OnBnClickedUpgrade() {
    if (m_tools.Gate()) InstallZpm17Firmware(m_tools, m_firmwarePath->text());
}

void CZPM17OutputDlg::OnBnClickedSlopeTest() {
    if (m_tools.Gate()) SendZpm17SlopeTest(m_tools);
}

// ---------------------------------------------------------------- Sensor check box

namespace {

// Steps 1 to 3: the sensors each proves (indexes into the check boxes) and
// the report line of the next step.
struct SensorStage {
    // Indexes into m_checks and m_done that a passed step marks.
    std::vector<int> proves;
    const char* next;
};
// Indexed by m_step - 1. The last stage has no next line, since the summary follows it.
const SensorStage kStages[] = {
    {{0}, "\r\nChecking Limit Y position\r\n"},
    {{1}, "\r\nChecking Limit Z / Head Low / Head Hightposition\r\n"},
    {{2, 3, 4}, nullptr},
};

}  // namespace

CZPM17SensorDlg::CZPM17SensorDlg(QWidget* parent) : QDialog(parent), m_report(new QPlainTextEdit(this)) {
    setObjectName("zpm17Sensor");
    setWindowTitle("Senser Check");
    m_report->setObjectName("report");
    m_report->setReadOnly(true);
    auto* grid = new QGridLayout(this);
    static const char* const kCaptions[] = {"X", "Y", "Z", "Head High", "Head Low"};
    static const char* const kNames[] = {"checkX", "checkY", "checkZ", "checkHeadHigh", "checkHeadLow"};
    // kCaptions and kNames each hold five entries, matching the size of m_checks.
    for (size_t i = 0; i < m_checks.size(); ++i) {
        m_checks[i] = new QCheckBox(kCaptions[i], this);
        m_checks[i]->setObjectName(kNames[i]);
        // The boxes show the check's findings, not the user's.
        m_checks[i]->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Without focus, the boxes cannot be toggled by keyboard either.
        m_checks[i]->setFocusPolicy(Qt::NoFocus);
        grid->addWidget(m_checks[i], static_cast<int>(i), 0);
    }
    // The report spans rows 0 to 4 beside the boxes, with the buttons in row 5 below.
    grid->addWidget(m_report, 0, 1, 5, 1);
    grid->addWidget(MakeButton(this, "start", "Start", [this] { OnBnClickedStart(); }), 5, 0);
    grid->addWidget(MakeButton(this, "exit", "Exit", [this] { OnBnClickedExit(); }), 5, 1);
    Reset();
}

// m_text is the source of truth; Append builds on it rather than on the widget's text.
void CZPM17SensorDlg::SetReport(const QString& text) {
    m_text = text;
    m_report->setPlainText(m_text);
}

// Leaves the check boxes as they are; they are unchecked by the step-0 tick or by reject.
void CZPM17SensorDlg::Reset() {
    m_step = 0;
    m_done.fill(false);
}

// An id of 0 means no timer, which is what TimerRunning reports after this.
void CZPM17SensorDlg::KillTimer() {
    if (m_timerId) killTimer(m_timerId);
    m_timerId = 0;
}

void CZPM17SensorDlg::Append(const char* text) { SetReport(m_text + text); }

// Each showing starts with an empty report. It also moves the box relative to its own size, so a
// 400 by 300 box lands at (600, 600).
void CZPM17SensorDlg::showEvent(QShowEvent* event) {
    Reset();
    SetReport(QString());
    move(static_cast<int>(1.5 * width()), 2 * height());
    QDialog::showEvent(event);
}

// Kills any running timer first so only one ticks, and runs the first step at once instead of
// after 2000 ms.
void CZPM17SensorDlg::OnBnClickedStart() {
    Reset();
    KillTimer();
    m_timerId = startTimer(kTickMs);
    OnTimer();
}

void CZPM17SensorDlg::OnBnClickedExit() { reject(); }

// Exit and Escape both end here; the timer stops before the dialog closes, so no tick runs
// afterwards.
void CZPM17SensorDlg::reject() {
    KillTimer();
    for (QCheckBox* box : m_checks) box->setChecked(false);
    QDialog::reject();
}

// Only this box's own timer id runs a step; other timer events go to QDialog.
void CZPM17SensorDlg::timerEvent(QTimerEvent* event) {
    if (m_timerId && event->timerId() == m_timerId)
        OnTimer();
    else
        QDialog::timerEvent(event);
}

// No status or a busy printer skips the tick. Step 0 clears the boxes and starts the report. Steps
// 1 to 3 each run their table, and a failure leaves m_step unchanged so the next tick retries it.
// Step 4 writes the summary and moves to kDoneStep, after which ticks only repaint.
void CZPM17SensorDlg::OnTimer() {
    const auto status = ReadMachineStatus();
    if (!status || (status->state & status::kBusy)) return;
    if (m_step == 0) {
        for (QCheckBox* box : m_checks) box->setChecked(false);
        SetReport("Checking Limit X position\r\n");
        m_step = 1;
    } else if (m_step <= 3) {
        const SensorStage& stage = kStages[m_step - 1];
        // Accepting exactly what the controller returned makes a refused call fail the step.
        if (!zpm17::RunHeadSequence(zpm17::SensorCheckSequence(m_step), [](bool called) { return called; })) return;
        for (const int i : stage.proves) {
            m_done[i] = true;
            m_checks[i]->setChecked(true);
        }
        if (stage.next) Append(stage.next);
        ++m_step;
    } else if (m_step == 4) {
        // Checks every entry of m_done, which the three stages fill as indexes 0, 1 and 2 to 4.
        const bool all = std::all_of(m_done.begin(), m_done.end(), [](bool done) { return done; });
        Append(all ? "\r\nAll sensor checks have been completed\r\n" : "\r\nFailed to check all sensors\r\n");
        m_step = kDoneStep;
    }
    update();
}

// ---------------------------------------------------------------- Sub

CZPM17SubDlg::CZPM17SubDlg(CLogDlg* log) : CPageDlg(log), m_tools(*this, log, PageGate::ConnectedFlag) {
    setObjectName("zpm17Sub");
    new QVBoxLayout(this);
    Section(this, "Sensor Check", {MakeButton(this, "sensorCheck", "Start", [this] { OnBnClickedSensorCheck(); })});
    Section(this, "Laser Time", {MakeButton(this, "clearLaserTime", "Clear", [this] { OnBnClickedClearLaserTime(); })});
    static_cast<QVBoxLayout*>(layout())->addStretch();
}

void CZPM17SubDlg::OnBnClickedSensorCheck() {
    if (!m_tools.Gate()) return;
    const auto status = ReadMachineStatus();
    // An unreadable status does not block the check; only a readable status that is not ready
    // returns silently.
    if (status && !ReadyForJob(status)) return;
    m_tools.LogM("Sensor Check Starts");
    // exec blocks until the box closes, so "Checked Sensor" is logged only after the user leaves
    // it.
    CZPM17SensorDlg box(this);
    box.exec();
    m_tools.LogM("Checked Sensor");
}

void CZPM17SubDlg::OnBnClickedClearLaserTime() {
    if (!m_tools.Gate() || !m_tools.AskYesNo("Do you want to clear Laser Pointer time?", Prompt::Icon::Question))
        return;
    const bool cleared = WithController([](C3DAllController& c) { return c.clearLaserPointerTime(); }, false);
    m_tools.LogP(cleared ? "Cleared Laser Time" : "Failed to clear Laser Time");
}

// ---------------------------------------------------------------- Panel

namespace {

// The log line moved is written only after the controller accepts the call.
struct HeadButton {
    const char* name;
    const char* caption;
    HeadCall call;
    const char* moved;
};
// Laid out three per row by i / 3 and i % 3: UL, UR, CC; then LL, LR, Head UP; then Head Down.
constexpr HeadButton kHeadButtons[] = {
    {"headUL", "UL", HeadCall::LeftRear, "Moved to Left Rear"},
    {"headUR", "UR", HeadCall::RightRear, "Moved to Right Rear"},
    {"headCC", "CC", HeadCall::Center, "Moved to Center"},
    {"headLL", "LL", HeadCall::LeftFront, "Moved to Left Front"},
    {"headLR", "LR", HeadCall::RightFront, "Moved to Right Front"},
    {"headUp", "Head UP", HeadCall::Up, "Moved to Head UP"},
    {"headDown", "Head Down", HeadCall::Down, "Moved to Head Down"},
};

// Row order matches the indexes of m_sensors, each row naming its bit in the sensor byte.
constexpr struct {
    const char* caption;
    const char* name;
    uint8_t bit;
} kSensorRows[] = {
    {"X Limit", "xLimit", zpm17::kXLimit},      {"Y Limit", "yLimit", zpm17::kYLimit},
    {"Z Limit", "zLimit", zpm17::kZLimit},      {"Head High", "headHigh", zpm17::kHeadHigh},
    {"Head Low", "headLow", zpm17::kHeadLow},
};

}  // namespace

CZPM17PanelDlg::CZPM17PanelDlg(CLogDlg* log)
    : CPanelDlg(log),
      m_tools(*this, log, PageGate::ConnectedFlag),
      m_serial(NamedEdit(this, "serial", true)),
      m_status(NamedEdit(this, "status", true)),
      m_firmware(NamedEdit(this, "firmware", true)),
      m_usbId(NamedEdit(this, "usbId", true)),
      m_laserBox(new QCheckBox("Laser ON/OFF", this)) {
    setObjectName("zpm17Panel");
    auto* form = new QFormLayout(this);
    form->addRow("Serial", m_serial);
    form->addRow("Status", m_status);
    form->addRow("Firmware", m_firmware);
    form->addRow("USB ID", m_usbId);
    // Assumes kSensorRows has as many rows as m_sensors, which is five.
    for (size_t i = 0; i < m_sensors.size(); ++i) {
        m_sensors[i] = new QLabel("---", this);
        m_sensors[i]->setObjectName(kSensorRows[i].name);
        form->addRow(kSensorRows[i].caption, m_sensors[i]);
    }
    m_laserBox->setObjectName("laser");
    connect(m_laserBox, &QCheckBox::clicked, this, [this] { OnBnClickedLaser(); });
    form->addRow(m_laserBox);
    auto* heads = new QGridLayout();
    int i = 0;
    for (const HeadButton& b : kHeadButtons) {
        // call is captured by value, so each button keeps its own HeadCall.
        heads->addWidget(MakeButton(this, b.name, b.caption, [this, call = b.call] { OnBnClickedHead(call); }), i / 3,
                         i % 3);
        ++i;
    }
    form->addRow(heads);
}

// The toggle works from m_laser, not from the clicked box. Even when the gate fails, the last line
// puts the box back to m_laser.
void CZPM17PanelDlg::OnBnClickedLaser() {
    if (m_tools.Gate()) {
        // The flag follows what the printer took, so the box never shows a laser that
        // did not switch.
        const bool on = !m_laser;
        if (WithController([&](C3DAllController& c) { return on ? c.laserPointerOn() : c.laserPointerOff(); },
                           false)) {
            m_laser = on;
            m_tools.LogM(on ? "Laser is ON" : "Laser is OFF");
        } else {
            m_tools.LogM(on ? "Failed to turn the laser ON" : "Failed to turn the laser OFF");
        }
    }
    m_laserBox->setChecked(m_laser);
}

void CZPM17PanelDlg::OnBnClickedHead(HeadCall call) {
    if (!m_tools.Gate()) return;
    // Reads a fresh status on each click rather than using the panel's last refresh.
    if (!zpm17::HeadMayMove(ReadMachineStatus())) {
        m_tools.LogM("Machine is not ready to move");
        return;
    }
    // A bare Call step: the load fields stay zero, and CallHead ignores them for plain moves.
    const HeadStep step{HeadStep::Kind::Call, call};
    if (!WithController([&](C3DAllController& c) { return zpm17::CallHead(c, step); }, false)) {
        m_tools.LogM("Failed to move");
        return;
    }
    // Logs the moved line of the button whose call this was.
    for (const HeadButton& b : kHeadButtons)
        if (b.call == call) m_tools.LogM(b.moved);
}

// Clearing m_laser makes the laser box show off from the next sync on.
void CZPM17PanelDlg::ShowOffline() {
    StopStatusTimer();
    m_serial->setText("---");
    m_firmware->clear();
    m_usbId->clear();
    m_status->setText("OFFLINE");
    m_laser = false;
    for (QLabel* label : m_sensors) label->setText("---");
}

// Shows offline without a connection or controller. Sensors are read only when RefreshPanelFields
// reports success.
void CZPM17PanelDlg::OnTimer() {
    if (!Connected() || !g_pController) {
        ShowOffline();
    } else if (RefreshPanelFields(*this, kPrinterStatusStyle, {m_status, m_serial, m_firmware, m_usbId})) {
        // An unanswered read leaves the sensors as last shown.
        if (const auto sensors = zpm17::ReadSensors())
            for (size_t i = 0; i < m_sensors.size(); ++i)
                m_sensors[i]->setText((*sensors & kSensorRows[i].bit) ? "ON" : "---");
    }
    // Synced on every tick, so the box always follows m_laser, including after going offline.
    m_laserBox->setChecked(m_laser);
    update();
}
