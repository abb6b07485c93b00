/*
 * Holds the helpers that the mill pages share. It has the sensor tables and their texts, key-chord
 * tooltips and the status gates built on ReadMachineStatus. It fills the motor current lists and
 * runs maintenance commands that each pass the page gate, call the controller and log the result.
 * Every controller call goes through WithController with a fallback, false, 0 or -1, used as the
 * failure value. The air flow and spindle switches keep a checkbox and a state label in step with
 * the controller's system mode and spindle speed.
 */
#include "tecuma/pages/ktr/KtrFamily.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QKeySequence>
#include <QLabel>

#include <algorithm>

#include "tecuma/pages/common/FileOps.h"
#include "tecuma/pages/common/KeyChords.h"
#include "tecuma/pages/common/Jog.h"
#include "tecuma/pages/common/PageClock.h"

namespace tecuma {

namespace {
constexpr char kOn[] = "ON";
constexpr char kOff[] = "---";
}  // namespace

// Each row gives a label, a sensor bit, the texts for set and clear, and whether it is the air
// flow sensor. These panel rows carry no check message.
const KtrSensorRow kKtr6PanelSensors[kKtr6PanelSensorCount] = {
    {"X Limit:", 0x100, kOn, kOff, false, nullptr, 0},
    {"Y Limit:", 0x200, kOn, kOff, false, nullptr, 0},
    {"Z Limit:", 0x400, kOn, kOff, false, nullptr, 0},
    {"A Limit:", 0x800, kOn, kOff, false, nullptr, 0},
    {"ATC top:", ktr6sensor::kAtcTop, kOn, kOff, false, nullptr, 0},
    {"ATC bottom:", ktr6sensor::kAtcBottom, kOn, kOff, false, nullptr, 0},
    {"Conduction:", ktr6sensor::kConduction, kOn, kOff, false, nullptr, 0},
    {"Tool:", ktr6sensor::kTool, kOn, kOff, false, nullptr, 0},
    {"Cover:", ktr6sensor::kCover, "OPEN", "CLOSE", false, nullptr, 0},
    {"Air Flow:", ktr6sensor::kAirFlow, "AIR", "NO AIR", true, nullptr, 0},
};

// The same sensors as the panel rows, in a different order, each with the message logged once it
// is checked.
const KtrSensorRow kKtr6CheckSensors[kKtr6CheckSensorCount] = {
    {"X Limit:", 0x100, kOn, kOff, false, "X limit sensor was checked\r\n", 2},
    {"Y Limit:", 0x200, kOn, kOff, false, "Y limit sensor was checked\r\n", 2},
    {"Z Limit:", 0x400, kOn, kOff, false, "Z limit sensor was checked\r\n", 2},
    {"A Limit:", 0x800, kOn, kOff, false, "A limit sensor was checked\r\n", 2},
    {"Sensing:", ktr6sensor::kConduction, kOn, kOff, false, "Sensing sensor was checked\r\n", 2},
    {"Tool:", ktr6sensor::kTool, kOn, kOff, false, "Tool sensor was checked\r\n", 2},
    {"ATC bottom:", ktr6sensor::kAtcBottom, kOn, kOff, false, "Lower ATC sensor was checked\r\n", 2},
    {"ATC top:", ktr6sensor::kAtcTop, kOn, kOff, false, "Upper ATC sensor was checked\r\n", 2},
    {"Air Flow:", ktr6sensor::kAirFlow, "AIR", "NO AIR", true, "Air Flow sensor was checked\r\n", 1},
    {"Cover:", ktr6sensor::kCover, "OPEN", "CLOSE", false, "Cover sensor was checked\r\n", 1},
};

QString SensorText(const KtrSensorRow& row, int sensors, int systemMode) {
    // A nonzero system mode means the air flow sensor is switched off (see AirFlowSwitch), so its
    // bit is not shown.
    if (row.airFlow && systemMode != 0) return "SENS OFF";
    return (sensors & row.bit) ? row.set : row.clear;
}

// Takes thousandths. %f gives six decimals and chopped(4) keeps two: 12345 reads "12.34", cut
// rather than rounded.
QString PositionText(int32_t value) { return QString::asprintf("%f", value / 1000.0).chopped(4); }

// The first chord with the control's id wins; a control with no chord gets an empty tooltip.
QString KtrTooltip(int controlId) {
    // Read off the chords themselves, so a tooltip always names the keys that move its
    // button's axis in its button's direction.
    for (const KeyChord& chord : kKtr72cChords)
        if (chord.buttonId == controlId)
            return QKeySequence(chord.first).toString() + "+" + QKeySequence(chord.second).toString();
    return {};
}

bool KtrReadyForJob() { return ReadyForJob(ReadMachineStatus()); }
bool KtrReady() { return Ready(ReadMachineStatus()); }

bool KtrSpindleStepAllowed() {
    const auto status = ReadMachineStatus();
    // A failed status read refuses the step.
    return status && JogAllowed(kMillJogGate, *status);
}

namespace {
constexpr const char* kLinearCurrents[] = {"70%", "80%", "90%", "100%"};
constexpr const char* kRotaryCurrents[] = {"60%", "70%", "80%", "90%", "100%"};
constexpr const char* kOtherCurrents[] = {"80%", "90%", "100%"};
}  // namespace

// Rows are tried in order, so the unnamed row must stay last to catch the remaining axes.
const AxisCurrents kKtr6Currents[3] = {
    {"XYZ", kLinearCurrents},
    {"A", kRotaryCurrents},
    {nullptr, kOtherCurrents},
};

void FillCurrentList(const PageTools& tools, const QComboBox& axis, QComboBox& current,
                     std::span<const AxisCurrents> rows) {
    // Nothing is cleared when no axis is chosen.
    if (axis.currentIndex() < 0) {
        tools.Message("Select Axis from the list.");
        return;
    }
    const QString chosen = axis.currentText();
    current.clear();
    for (const AxisCurrents& row : rows) {
        // A row names its axes letter by letter; the row without a name takes the rest.
        if (row.axis && (chosen.size() != 1 || !QString(row.axis).contains(chosen))) continue;
        for (const char* text : row.currents) current.addItem(text);
        return;
    }
}

// Reads the leading digits only: "80%" gives 80, and a text with no leading digit gives 0.
uint16_t CurrentPercent(const QString& text) {
    int end = 0;
    while (end < text.size() && text[end].isDigit()) ++end;
    return static_cast<uint16_t>(text.left(end).toInt());
}

void ClearChuckCount(PageTools& tools) {
    if (!tools.Gate()) return;
    if (tools.Message("Do you want to clear the chuck count?", Prompt::Buttons::YesNo) != Prompt::Answer::Yes) return;
    // The count is set to 0 only after the gate and a Yes answer.
    const bool cleared = WithController([](C3DAllController& c) { return c.setChuckCount(0); }, false);
    tools.LogP(cleared ? "chuck count is cleared" : "Failed to clear chuck count");
}

void ClearSpindleMotorTime(PageTools& tools) {
    if (!tools.Gate()) return;
    if (tools.Message("Do you want to clear the spindle motor time?", Prompt::Buttons::YesNo) != Prompt::Answer::Yes)
        return;
    const bool cleared = WithController([](C3DAllController& c) { return c.clearSpindleMotorTime(); }, false);
    tools.LogP(cleared ? "Spindle motor timer is cleared" : "Failed to clear spindle motor time");
}

namespace {
// Tool 0 puts the held tool back.
void ChangeTool(PageTools& tools, int tool, const char* done, const char* failed) {
    // When the machine is not ready, the failure text is shown as a message and nothing is logged.
    if (!KtrReady()) {
        tools.Message(failed);
        return;
    }
    const bool changed = WithController(
        [&](C3DAllController& c) { return c.changeTool(ModelingForm{}, static_cast<uint8_t>(tool)); }, false);
    tools.LogP(changed ? done : failed);
}
}  // namespace

void GetTool(PageTools& tools, int index) {
    if (!tools.Gate()) return;
    if (index < 0) {
        tools.Message("Select Tool number from the list.");
        return;
    }
    // List index 0 is tool 1, because tool 0 releases the held tool.
    ChangeTool(tools, index + 1, "get the tool", "Failed to get tool");
}

void ReleaseTool(PageTools& tools) {
    if (tools.Gate()) ChangeTool(tools, 0, "release the tool", "Failed to release tool");
}

void RunSpindleAging(PageTools& tools, QDialog& box) {
    if (!tools.Gate()) return;
    // Blocks on the dialog; any result other than Accepted counts as stopped.
    if (box.exec() == QDialog::Accepted) {
        tools.Info("Aging has been completed");
        tools.LogP("Spindle Aging completed");
    } else {
        tools.Message("Aging has been stopped");
        tools.LogP("Spindle Aging stopped");
    }
}

void BrowseDataFile(KtrOutputPaths& paths) {
    const QString path = prompt().openFileName(QString(), kDataFileFilter);
    // A cancelled dialog returns an empty path and keeps the previous one.
    if (!path.isEmpty()) paths.data = path;
}

void BrowseFirmwareFile(KtrOutputPaths& paths) {
    const QString path = prompt().openFileName(QString(), kFirmwareFilter);
    if (!path.isEmpty()) paths.firmware = path;
}

bool ToggleSwitch(const PageTools& tools, const QCheckBox& box, QLabel& state, const KtrSwitchRow& row) {
    const bool on = box.isChecked();
    // The label follows the checkbox before the call and is not reset when the call fails.
    state.setText(on ? row.onText : row.offText);
    const auto call = on ? row.on : row.off;
    // The row holds pointers to controller members, one for on and one for off.
    const bool done = WithController([&](C3DAllController& c) { return (c.*call)(); }, false);
    tools.LogP(done ? (on ? row.onDone : row.offDone) : (on ? row.onFailed : row.offFailed));
    return done;
}

void CheckLedAndBeep(PageTools& tools) {
    if (!tools.Gate()) return;
    const auto on = [](uint8_t leds) { WithController([&](C3DAllController& c) { return c.panelLedOn(leds); }, false); };
    const auto off = [](uint8_t leds) {
        WithController([&](C3DAllController& c) { return c.panelLedOff(leds); }, false);
    };
    // The call results are ignored throughout. Each LED in the list is lit for 200 ms and then
    // dark for 100 ms before the next one.
    off(0xF7);
    PageSleep(100);
    for (const uint8_t led : {0x01, 0x02, 0x04, 0x20, 0x40, 0x80}) {
        on(led);
        PageSleep(200);
        off(led);
        PageSleep(100);
    }
    on(0x14);
    PageSleep(200);
    WithController([](C3DAllController& c) { return c.beep(); }, false);
    tools.LogM("Checked LED & Beep");
}

void AirFlowSwitch::Show() {
    // Without a controller the switch keeps what it shows.
    if (!g_pController) return;
    // An unreadable mode falls back to 0 and shows the sensor as on.
    const bool off = WithController([](C3DAllController& c) { return c.getSystemMode(); }, 0) != 0;
    m_state->setText(off ? "OFF" : "ON");
    m_box->setChecked(!off);
}

void AirFlowSwitch::Toggled(PageTools& tools) {
    if (!tools.Gate()) return;
    const bool use = m_box->isChecked();
    // Mode 0 uses the sensor and mode 1 switches it off. On failure the label keeps its old text.
    if (!WithController([&](C3DAllController& c) { return c.setSystemMode(use ? 0 : 1); }, false)) {
        tools.Message("Failed");
        return;
    }
    m_state->setText(use ? "ON" : "OFF");
    tools.LogM(use ? "Air Flow Sensor ON" : "Air Flow Sensor OFF");
    if (!use) tools.Message("Set the sensor ON after repair");
}

bool KtrSetSpindle(int rpm) {
    return WithController([&](C3DAllController& c) { return c.setSpindleSpeed(ModelingForm{}, rpm); }, false);
}

bool KtrSetMode(int mode) {
    return WithController([&](C3DAllController& c) { return c.setSystemMode(mode); }, false);
}

const KtrSpindleModel kKtrSpindle{6000, 30000, false};
const KtrSpindleModel kKtr6hSpindle{15000, 60000, true};

void KtrSpindleSwitch::Switch(PageTools& tools) {
    if (!tools.Gate()) return;
    // Turning off: only the wet machine checks the result, and it puts the box back on when the
    // spindle did not stop.
    if (!m_box->isChecked()) {
        const bool off = KtrSetSpindle(0);
        if (m_model.wet && !off) {
            tools.Message("Failed to tun off the spindle.\r\nTry it again after a few seconds.");
            m_box->setChecked(true);
            m_state->setText("ON");
            return;
        }
        m_state->setText("OFF");
        return;
    }
    // The box is unticked whenever the cover check refuses.
    if (!CoverAllowsMotion(tools, ktr6sensor::kCover)) {
        m_box->setChecked(false);
        return;
    }
    // An unreadable tool number is no proof of a tool either.
    if (m_model.wet && WithController([](C3DAllController& c) { return c.getCurrentTool(); }, -1) <= 0) {
        tools.Message("Install a cutting tool.");
        m_box->setChecked(false);
        return;
    }
    // The dry machine shows ON before the call and ignores its result.
    if (!m_model.wet) {
        m_state->setText("ON");
        KtrSetSpindle(m_model.onSpeed);
        return;
    }
    // The wet machine shows ON only after the speed is accepted.
    if (!KtrSetSpindle(m_model.onSpeed)) {
        tools.Message("Failed to turn on the spindle.\r\nTry it again after a few seconds.");
        m_box->setChecked(false);
        m_state->setText("OFF");
        return;
    }
    m_state->setText("ON");
}

void KtrSpindleSwitch::Step(PageTools& tools, int direction) {
    // Needs the gate, a ticked box and a status that allows jogging.
    if (!tools.Gate() || !m_box->isChecked() || !KtrSpindleStepAllowed()) return;
    const int speed = WithController([](C3DAllController& c) { return c.getSpindleSpeed(); }, -1);
    // An unreadable speed is no base for a step.
    if (speed < 0) return;
    if (direction > 0) {
        // An up step that would pass maxSpeed sets maxSpeed instead and logs nothing.
        if (speed + kSpeedStep > m_model.maxSpeed) {
            KtrSetSpindle(m_model.maxSpeed);
            return;
        }
        KtrSetSpindle(speed + kSpeedStep);
        tools.LogM("RotateSpindle +");
        return;
    }
    // A down step at speed 0 cancels the job instead of changing the speed.
    if (speed == 0) {
        WithController([](C3DAllController& c) { return c.cancelJob(); }, false);
        tools.LogM("Cancelled Job");
        return;
    }
    // Never steps below onSpeed: a speed less than one step above it goes to onSpeed.
    KtrSetSpindle(std::max(speed - kSpeedStep, m_model.onSpeed));
    tools.LogM("RotateSpindle -");
}

void KtrSpindleSwitch::Stop(PageTools& tools) {
    // The controller calls and the switch reset happen only on a connected page; the log line is
    // written either way.
    if (tools.Page().Connected()) {
        WithController([](C3DAllController& c) { return c.cancelJob(); }, false);
        KtrSetSpindle(0);
        m_state->setText("OFF");
        m_box->setChecked(false);
    }
    tools.LogM("Stopped Moving");
}

}  // namespace tecuma
