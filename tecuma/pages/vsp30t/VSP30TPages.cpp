/*
 * Service pages for the VSP-30T printer. The Info and Sub pages hand most work to shared helpers,
 * which receive this model's file-operations row from Ops(). The Projector and Sub pages run their
 * own sequences through WithController, whose second argument is the result used when no answer
 * comes back. Most machine actions first pass m_tools.Gate(), and the clearing actions then also
 * need ReadyOrTell and a confirmation. The panel's 500 ms OnTimer refreshes status, sensors and Z.
 * At the end of a successful tick it scans held jog buttons, and both held and clicked jogs go
 * through Jog into the shared RunJog.
 */
#include "tecuma/pages/vsp30t/VSP30TPages.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <array>

#include "tecuma/app/ProgressBox.h"
#include "tecuma/pages/common/FileOps.h"
#include "tecuma/pages/common/Jog.h"
#include "tecuma/pages/common/PageWidgets.h"
#include "tecuma/pages/common/PanelStatus.h"

using namespace tecuma;

namespace {

// Shown by ReadyOrTell when the status is read but the machine is not ready.
constexpr char kNotReady[] = "Status is not READY.\nSet Resin Vat to set the machine as READY status.";
constexpr char kSelectProjector[] = "Select Projector first.";
// Speed used for every move of the Z load check, including the start of the check itself.
constexpr uint16_t kLoadCheckSpeed = 1000;
// Z position the load check starts from and returns to. The panel shows positions divided by 100
// as millimetres, so on that scale this reads 88.00.
constexpr int32_t kTop = 8800;
constexpr int32_t kLoadCheckTarget = 92000;

// Sensor bits of the printer.
constexpr int kSensorZLimit = 0x4;
constexpr int kSensorCover = 0x8;
constexpr int kSensorResinVat = 0x10;

// The VSP-30T row of the shared file-operation table, handed to the report, parameter and firmware
// helpers.
const FileOpsRow& Ops() { return FileOpsOf(ModelId::VSP30T); }

// Sensor labels start at "---", the same text the panel shows when the sensor word cannot be read.
QLabel* Value(QWidget* parent, const char* name) {
    auto* label = new QLabel("---", parent);
    label->setObjectName(name);
    return label;
}

// The machine must be ready (state 2 or 10) for the clearing actions.
bool ReadyOrTell(const PageTools& tools) {
    // Two distinct messages: one when no status could be read at all, one when it was read but is
    // not ready.
    const auto status = ReadMachineStatus();
    if (!status) {
        tools.Message("Failed to get Status");
        return false;
    }
    if (!Ready(status)) {
        tools.Message(kNotReady);
        return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------- Info

CVSP30TInfoDlg::CVSP30TInfoDlg(CLogDlg* log)
    : CPageDlg(log), m_tools(*this, log, PageGate::AdapterPresent), m_serial(new QLineEdit(this)) {
    // The five handlers are passed as callbacks, and the page helper places the buttons that call
    // them.
    setObjectName("vsp30tInfo");
    BuildInfoPage(this, m_serial,
                  {[this] { OnBnClickedGetReport(); }, [this] { OnBnClickedGetParameter(); },
                   [this] { OnBnClickedPutParameter(); }, [this] { OnBnClickedClearParameters(); }, [this] { OnBnClickedWriteSerial(); }});
}

void CVSP30TInfoDlg::OnBnClickedGetReport() {
    if (m_tools.Gate()) ShowSystemReport(m_tools, Ops());
}

void CVSP30TInfoDlg::OnBnClickedGetParameter() {
    if (m_tools.Gate()) GetParameter(m_tools, Ops());
}

void CVSP30TInfoDlg::OnBnClickedPutParameter() {
    if (m_tools.Gate()) PutParameter(m_tools, Ops());
}

void CVSP30TInfoDlg::OnBnClickedClearParameters() {
    // Short-circuit order means the confirmation is only asked once the gate has passed.
    if (!m_tools.Gate() || !m_tools.AskYesNo("Do you really want to clear all parameter?", Prompt::Icon::Question))
        return;
    // Returns without the success message when the controller call fails or cannot be made,
    // because false is the fallback result.
    if (!WithController([](C3DAllController& c) { return c.clearAllParameters(); }, false)) {
        m_tools.LogP("Failed to clear all parameter");
        return;
    }
    m_tools.LogP("Cleared all parameter");
    m_tools.Info("Restart the machine. Then all parameters will be rest.");
}

void CVSP30TInfoDlg::OnBnClickedWriteSerial() {
    if (m_tools.Gate()) WriteSerial(m_tools, m_serial->text());
}

// ---------------------------------------------------------------- Projector

CVSP30TProjectorDlg::CVSP30TProjectorDlg(CLogDlg* log)
    : CPageDlg(log), m_tools(*this, log, PageGate::AdapterPresent), m_projector(new QComboBox(this)) {
    setObjectName("vsp30tProjector");
    auto* layout = new QVBoxLayout(this);
    Group(this, layout, "Calibration Application")
        ->layout()
        ->addWidget(MakeButton(this, "callCalibration", "Call", [this] { OnBnClickedCallCalibration(); }));
    auto* light = Group(this, layout, "Projector");
    m_projector->setObjectName("projector");
    m_projector->addItems({"1", "2"});
    // Starts with no projector chosen, so the first light or clear action asks the user to pick
    // one.
    m_projector->setCurrentIndex(-1);
    light->layout()->addWidget(m_projector);
    light->layout()->addWidget(MakeButton(this, "lightOn", "Ligth ON", [this] { OnBnClickedLight(true); }));
    light->layout()->addWidget(MakeButton(this, "lightOff", "Light OFF", [this] { OnBnClickedLight(false); }));
    Group(this, layout, "Projector Lighting Time")
        ->layout()
        ->addWidget(MakeButton(this, "clearLightingTime", "Clear", [this] { OnBnClickedClearLightingTime(); }));
    layout->addStretch();
}

QString CVSP30TProjectorDlg::CalibrationProgramPath(const QString& folder) {
    // The build tree keeps it in a "Lumetra" folder; an installation puts both programs
    // in the same bin folder.
    const QDir dir(folder);
    // Tried in order, so the build-tree location wins when both exist. For example, with only
    // "<folder>/lumetra" present, the second candidate is returned.
    for (const char* candidate : {"Lumetra/lumetra", "lumetra"}) {
        const QString path = dir.filePath(candidate);
        // A directory can report itself as executable (search permission), so directories are
        // excluded explicitly.
        if (QFileInfo(path).isExecutable() && !QFileInfo(path).isDir())
            return path;
    }
    // With no usable candidate, the build-tree path is returned anyway. The caller's isExecutable
    // check then fails and shows this path in its message.
    return dir.filePath("Lumetra/lumetra");
}

void CVSP30TProjectorDlg::OnBnClickedCallCalibration() {
    const QString program = CalibrationProgramPath();
    // Needs no machine and no gate. The executable check catches the fallback path from
    // CalibrationProgramPath, and startDetached catches a program that exists but fails to launch.
    if (!QFileInfo(program).isExecutable() || !QProcess::startDetached(program, {})) {
        m_tools.Message(QStringLiteral("The calibration program could not be started:\n%1").arg(program));
        return;
    }
    m_tools.LogP("Called Lumetra App");
}

int CVSP30TProjectorDlg::SelectedProjector() {
    if (m_projector->currentIndex() < 0) {
        m_tools.Message(kSelectProjector);
        return 0;
    }
    // Maps the list index to the projector number: index 0 is projector 1, index 1 is projector 2.
    return m_projector->currentIndex() + 1;
}

void CVSP30TProjectorDlg::OnBnClickedLight(bool on) {
    if (!m_tools.Gate()) return;
    const int projector = SelectedProjector();
    if (!projector) return;
    const bool lit = WithController(
        [&](C3DAllController& c) {
            // The light call only runs when selecting the projector succeeded, and either failure
            // logs the failure text.
            return c.selectProjector(static_cast<uint8_t>(projector)) &&
                   (on ? c.projectorLightOn(projector) : c.projectorLightOff(projector));
        },
        false);
    if (lit)
        m_tools.LogP(QStringLiteral("Light %1 Projector#%2").arg(on ? "on" : "off").arg(projector));
    else
        m_tools.LogP(on ? "Failed to light on Projector" : "Failed to light off Projector");
}

void CVSP30TProjectorDlg::OnBnClickedClearLightingTime() {
    if (!m_tools.Gate() || !ReadyOrTell(m_tools)) return;
    const int projector = SelectedProjector();
    if (!projector) return;
    // The clear call below takes no projector argument, so the projector must be selected first.
    // If selecting fails, the handler returns without a log line or prompt.
    if (!WithController([&](C3DAllController& c) { return c.selectProjector(static_cast<uint8_t>(projector)); },
                        false))
        return;
    if (!m_tools.AskYesNo("Do you want to clear projector lighting time?", Prompt::Icon::None,
                  Prompt::Default::Second))
        return;
    const bool cleared = WithController([](C3DAllController& c) { return c.clearProjectorLightingTime(); }, false);
    m_tools.LogP(cleared ? "Cleared Projetor Time" : "Failed to Clear Projetor Time");
}

// ---------------------------------------------------------------- Sub

CVSP30TSubDlg::CVSP30TSubDlg(CLogDlg* log)
    : CPageDlg(log),
      m_tools(*this, log, PageGate::AdapterPresent),
      m_firmwarePath(new QLineEdit(this)),
      m_current(NamedCombo(this, "current", {"40%", "100%"})) {
    setObjectName("vsp30tSub");
    auto* layout = new QVBoxLayout(this);
    auto* firmware = Group(this, layout, "Firmware");
    m_firmwarePath->setObjectName("firmwarePath");
    firmware->layout()->addWidget(m_firmwarePath);
    firmware->layout()->addWidget(MakeButton(this, "browseFirmware", "...", [this] { OnBnClickedBrowseFirmware(); }));
    firmware->layout()->addWidget(MakeButton(this, "upgrade", "Upgrade", [this] { OnBnClickedUpgrade(); }));
    auto* load = Group(this, layout, "Z Axis Load Check");
    load->layout()->addWidget(m_current);
    load->layout()->addWidget(MakeButton(this, "startLoadCheck", "Start", [this] { OnBnClickedStartLoadCheck(); }));
    Group(this, layout, "Head Distance")
        ->layout()
        ->addWidget(MakeButton(this, "clearHeadDistance", "Clear", [this] { OnBnClickedClearHeadDistance(); }));
    layout->addStretch();
}

void CVSP30TSubDlg::OnBnClickedBrowseFirmware() {
    const QString path = prompt().openFileName(QString(), kFirmwareFilter);
    if (!path.isEmpty()) m_firmwarePath->setText(path);
}

void CVSP30TSubDlg::OnBnClickedUpgrade() {
    if (m_tools.Gate()) InstallFirmware(m_tools, Ops(), m_firmwarePath->text());
}

void CVSP30TSubDlg::OnBnClickedStartLoadCheck() {
    if (!m_tools.Gate()) return;
    // Covers an empty selection in the current list before any machine access.
    if (m_current->currentIndex() < 0) {
        m_tools.Message("Select current and axis from the lists.");
        return;
    }
    const QString selection = m_current->currentText();
    m_tools.LogP("StartLoadCheck Z");
    const auto status = ReadMachineStatus();
    // An unreadable status skips this check and is left to ReadyForJob.
    if (status && status::IsUnsetupState(status::State(*status))) {
        m_tools.Message("Machine is unsetup mode.\nInsert Resin vat or JIG,Shutter Stopper.");
        return;
    }
    if (!ReadyForJob(status)) return;
    // Takes the number before '%': "40%" gives 40 and "100%" gives 100.
    const auto current = static_cast<uint16_t>(selection.left(selection.indexOf('%')).toInt());

    LongJob job(m_tools);
    // Every load-check move goes to an absolute Z at kLoadCheckSpeed.
    const auto move = [](int32_t z) {
        return WithController([&](C3DAllController& c) { return c.moveTo(VSP30TForm{}, z, kLoadCheckSpeed); }, false);
    };
    bool passed = false;
    // Top, then 0, then the load check toward kLoadCheckTarget at the chosen current. The && chain
    // stops at the first step job.Step rejects, leaving passed false.
    if (job.Step(move(kTop)) && job.Step(move(0)) &&
        job.Step(WithController(
            [&](C3DAllController& c) {
                return c.startLoadCheckZ(VSP30TForm{}, kLoadCheckTarget, kLoadCheckSpeed, current);
            },
            false))) {
        // The sensor word is read right after the check is started, before job.Wait, with -1
        // meaning it could not be read.
        const int sensors = WithController([](C3DAllController& c) { return c.getSensorBits(); }, -1);
        job.Wait();
        // An unreadable sensor word is no proof that the limit was reached.
        passed = sensors != -1 && (sensors & kSensorZLimit);
        // Returning to the top does not change passed; only the Z limit bit decides success or
        // failure below.
        if (job.Step(move(kTop))) {
            job.Close();
            m_tools.LogP("LoadChecked Z");
        }
    }
    if (!passed) {
        job.Close();
        m_tools.Message("Failed to load.\r\nPush the operation button to restore.");
        return;
    }
    m_tools.Info("Success to load.");
    job.Wait();
}

void CVSP30TSubDlg::OnBnClickedClearHeadDistance() {
    // Same guard order as the lighting-time clear: gate, ready status, then confirmation.
    if (!m_tools.Gate() || !ReadyOrTell(m_tools)) return;
    if (!m_tools.AskYesNo("Do you want to clear Head Distance?", Prompt::Icon::None, Prompt::Default::Second))
        return;
    const bool cleared = WithController([](C3DAllController& c) { return c.clearHeadDistance(); }, false);
    m_tools.LogP(cleared ? "Cleared Head Distance" : "Filed to Clear Head Distance");
}

// ---------------------------------------------------------------- Panel

CVSP30TPanelDlg::CVSP30TPanelDlg(CLogDlg* log)
    : CPanelDlg(log),
      m_tools(*this, log, PageGate::ConnectedFlag),
      m_serial(ReadOnlyEdit(this, "serial")),
      m_status(ReadOnlyEdit(this, "status")),
      m_firmware(ReadOnlyEdit(this, "firmware")),
      m_usbId(ReadOnlyEdit(this, "usbId")),
      m_zPosition(ReadOnlyEdit(this, "zPosition")),
      m_resinVat(Value(this, "resinVat")),
      m_cover(Value(this, "cover")),
      m_zLimit(Value(this, "zLimit")),
      m_up(MakeButton(this, "jogUp", "+Z", [this] { OnBnClickedJog(+1); })),
      m_down(MakeButton(this, "jogDown", "-Z", [this] { OnBnClickedJog(-1); })),
      m_low(new QRadioButton("LOW", this)),
      m_high(new QRadioButton("HIGH", this)) {
    setObjectName("vsp30tPanel");
    m_low->setObjectName("low");
    m_high->setObjectName("high");
    auto* grid = new QGridLayout(this);
    int row = 0;
    // Each call fills one caption/value row and advances row. The jog buttons, speed radios and
    // the full-width STOP follow below.
    const auto addRow = [&](const char* caption, QWidget* field) {
        grid->addWidget(new QLabel(caption, this), row, 0);
        grid->addWidget(field, row++, 1);
    };
    addRow("Serial", m_serial);
    addRow("Status", m_status);
    addRow("Firmware", m_firmware);
    addRow("USB ID", m_usbId);
    addRow("Resin Vat", m_resinVat);
    addRow("Cover", m_cover);
    addRow("Z Limit", m_zLimit);
    addRow("Z (mm)", m_zPosition);
    grid->addWidget(m_up, row, 0);
    grid->addWidget(m_down, row++, 1);
    grid->addWidget(m_low, row, 0);
    grid->addWidget(m_high, row++, 1);
    grid->addWidget(MakeButton(this, "stop", "STOP", [this] { OnBnClickedStop(); }), row, 0, 1, 2);
}

bool CVSP30TPanelDlg::Create(QWidget* parent, bool connected) {
    // If the base creation fails, no radio is set and the timer never starts.
    if (!CPanelDlg::Create(parent, connected)) return false;
    m_low->setChecked(true);
    StartStatusTimer();
    return true;
}

bool CVSP30TPanelDlg::Jog(int direction) {
    // 0 when neither speed radio is checked, the case the "Select Cursor Speed Option" text passed
    // to RunJog belongs to.
    const int radio = m_low->isChecked() ? radio::kVspLow : m_high->isChecked() ? radio::kVspHigh : 0;
    // Position reads and moves reach RunJog as callbacks, so the shared jog logic never names this
    // model's controller form.
    return RunJog(m_tools,
                  {JogStepFor(JogAxisKind::Vsp30tZ, radio), "Select Cursor Speed Option", kVsp30tJogGate,
                   kVsp30tTravel,
                   [](int32_t& z) {
                       return WithController([&](C3DAllController& c) { return c.getCurrentPosition(VSP30TForm{}, &z); },
                                             false);
                   },
                   [](int32_t z, uint16_t speed) {
                       return WithController([&](C3DAllController& c) { return c.moveTo(VSP30TForm{}, z, speed); },
                                             false);
                   }},
                  direction);
}

void CVSP30TPanelDlg::OnBnClickedJog(int direction) {
    if (!Jog(direction)) return;
    // A click too runs toward the end of travel: the panel stops it as it stops a held move.
    HoldMoveSent({direction > 0 ? 0 : 1, false});
    m_tools.LogM(direction > 0 ? "MoveTools Z+" : "MoveTools Z-");
}

void CVSP30TPanelDlg::OnBnClickedStop() {
    // Cancels only when connected, but the log line is written either way.
    if (Connected()) WithController([](C3DAllController& c) { return c.cancelJob(); }, false);
    m_tools.LogM("Cancelled Job");
}

void CVSP30TPanelDlg::ShowOffline() {
    m_serial->setText("---");
    m_firmware->clear();
    m_usbId->clear();
    m_status->setText("OFFLINE");
    // Sensor labels fall back to the same "---" as an unreadable sensor word.
    for (QLabel* label : {m_resinVat, m_cover, m_zLimit}) label->setText("---");
    // A Z read from a machine that is gone is no position.
    m_zPosition->setText("---");
}

void CVSP30TPanelDlg::OnTimer() {
    // Without the machine a failed installation took away, a jog could only pretend to move.
    for (QWidget* w : {static_cast<QWidget*>(m_up), static_cast<QWidget*>(m_down)}) w->setEnabled(!MachineLost());
    if (!Connected() || !g_pController) {
        ShowOffline();
        return;
    }
    // If the shared refresh fails, the sensors, Z and held-button scan keep their previous state
    // until a later tick.
    if (!RefreshPanelFields(*this, kPrinterStatusStyle, {m_status, m_serial, m_firmware, m_usbId})) return;

    const int sensors = WithController([](C3DAllController& c) { return c.getSensorBits(); }, -1);
    const auto bit = [&](int mask, const char* set, const char* clear) {
        // Each label shows "---" when the word is -1; otherwise it shows the set or clear text for
        // its bit.
        return sensors == -1 ? "---" : (sensors & mask) ? set : clear;
    };
    m_resinVat->setText(bit(kSensorResinVat, "SET", "UNSET"));
    m_cover->setText(bit(kSensorCover, "CLOSE", "OPEN"));
    // A clear Z limit also shows "---", so on this label "off" and "unreadable" look the same.
    m_zLimit->setText(bit(kSensorZLimit, "ON", "---"));
    int32_t z = 0;
    if (WithController([&](C3DAllController& c) { return c.getCurrentPosition(VSP30TForm{}, &z); }, false))
        m_zPosition->setText(QString::number(z / 100.0, 'f', 2));
    else
        m_zPosition->setText("---");
    // Held buttons are only scanned once a tick has refreshed everything above.
    HoldToJog();
}

void CVSP30TPanelDlg::HoldToJog() {
    QPushButton* const buttons[] = {m_up, m_down};
    // Button index 0 (m_up) jogs +1 and index 1 (m_down) jogs -1, through the same Jog a click
    // uses.
    ScanHeldButtons(*this, kVsp30tHoldStyle, true, buttons, {},
                    [this](int index) { return Jog(index == 0 ? +1 : -1); });
}
