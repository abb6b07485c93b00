#pragma once
// What the KTR-6, KTR-6H and KTR-72C pages share: sensor rows, position text, the job
// gates, and the routines of the information, axis, SP/ATC, output and sub pages that
// the three models run alike. Per-model differences are rows of data.
#include <QString>

#include <cstdint>
#include <span>
#include <vector>

#include "tecuma/pages/common/PageTools.h"

class QCheckBox;
class QComboBox;
class QDialog;
class QLabel;

namespace tecuma {

// Sensor bits of `getSensorBits` on the KTR-6.
namespace ktr6sensor {
constexpr int kCover = 0x1;
constexpr int kConduction = 0x2;
constexpr int kTool = 0x4;
constexpr int kAirFlow = 0x8;
constexpr int kAtcBottom = 0x4000;
constexpr int kAtcTop = 0x8000;
}  // namespace ktr6sensor

// System modes of the KTR-6H.
namespace ktr6h {
constexpr int kModeNormal = 0;
constexpr int kModeCoolantOff = 6;
constexpr int kModeSensorCheck = 32;
}  // namespace ktr6h

// One sensor as a page shows it; `reportAfter` is the number of changes after which the
// sensor check reports it (0 where the row serves only a panel).
struct KtrSensorRow {
    const char* label;
    int bit;
    const char* set;
    const char* clear;
    bool airFlow;  // shows "SENS OFF" while the air-flow sensor is switched off
    const char* report;
    int reportAfter;
};

constexpr int kKtr6PanelSensorCount = 10;
extern const KtrSensorRow kKtr6PanelSensors[kKtr6PanelSensorCount];
constexpr int kKtr6CheckSensorCount = 10;
extern const KtrSensorRow kKtr6CheckSensors[kKtr6CheckSensorCount];

// The text of a sensor for a sensor word and the machine's system mode.
QString SensorText(const KtrSensorRow& row, int sensors, int systemMode);

// A position in micrometres (or 1/1000 degree) as the panels show it: two decimals, cut.
QString PositionText(int32_t value);

// The tooltip of a jog button: the key chord that moves it ("X+I"); empty for controls
// without a chord.
QString KtrTooltip(int controlId);

// The gates read just before an action: ready for a job (an unreadable machine goes on)
// and ready (state 2 or 10).
bool KtrReadyForJob();
bool KtrReady();

// The spindle speed (0 stops it) and the system mode; true when the machine took it.
bool KtrSetSpindle(int rpm);
bool KtrSetMode(int mode);

// Status word bit that keeps the spindle steps and jogs still.
bool KtrSpindleStepAllowed();

// Axis page: the current percentages an axis offers.
struct AxisCurrents {
    const char* axis;
    std::span<const char* const> currents;
};
// Fills `current` for the axis chosen in `axis`, by `rows` (the last row: any other axis).
void FillCurrentList(const PageTools& tools, const QComboBox& axis, QComboBox& current,
                     std::span<const AxisCurrents> rows);
extern const AxisCurrents kKtr6Currents[3];
// The percent at the start of a current text ("80%" gives 80).
uint16_t CurrentPercent(const QString& text);

// SP/ATC page rows.
void ClearChuckCount(PageTools& tools);
void ClearSpindleMotorTime(PageTools& tools);
// `index` is the tool list's index, -1 when none is chosen.
void GetTool(PageTools& tools, int index);
void ReleaseTool(PageTools& tools);
// Runs the spindle replacement aging box and tells how it ended.
void RunSpindleAging(PageTools& tools, QDialog& box);

// Output page: the two browsed paths.
struct KtrOutputPaths {
    QString data;
    QString firmware;
};
void BrowseDataFile(KtrOutputPaths& paths);
void BrowseFirmwareFile(KtrOutputPaths& paths);

// An on/off switch of the machine: the state text follows the box before the call, and
// the outcome is logged.
struct KtrSwitchRow {
    const char* onText;
    const char* offText;
    bool (C3DAllController::*on)();
    bool (C3DAllController::*off)();
    const char* onDone;
    const char* onFailed;
    const char* offDone;
    const char* offFailed;
};
// True when the machine took the switch.
bool ToggleSwitch(const PageTools& tools, const QCheckBox& box, QLabel& state, const KtrSwitchRow& row);

// Sub page: the LED and beep check.
void CheckLedAndBeep(PageTools& tools);

// Sub page: the air-flow sensor switch (system mode 0 uses the sensor, 1 ignores it).
class AirFlowSwitch {
public:
    AirFlowSwitch(QCheckBox* box, QLabel* state) : m_box(box), m_state(state) {}
    // Shows the machine's mode.
    void Show();
    void Toggled(PageTools& tools);
    QCheckBox* Box() const { return m_box; }
    QLabel* State() const { return m_state; }

private:
    QCheckBox* m_box;
    QLabel* m_state;
};

// The spindle of a panel: the speed the switch turns it on at, which is also the lowest
// step, and the highest step. The wet machine also needs a tool in the spindle and tells
// when the machine refuses the switch.
struct KtrSpindleModel {
    int onSpeed;
    int maxSpeed;
    bool wet;
};
extern const KtrSpindleModel kKtrSpindle;     // KTR-6, KTR-72C: 6000 to 30000
extern const KtrSpindleModel kKtr6hSpindle;   // 15000 to 60000

// Panel: the spindle switch, the spindle +/- steps and STOP.
class KtrSpindleSwitch {
public:
    static constexpr int kSpeedStep = 1000;

    KtrSpindleSwitch(const KtrSpindleModel& model, QCheckBox* box, QLabel* state)
        : m_model(model), m_box(box), m_state(state) {}
    void Switch(PageTools& tools);
    void Step(PageTools& tools, int direction);
    void Stop(PageTools& tools);
    QCheckBox* Box() const { return m_box; }
    QLabel* State() const { return m_state; }

private:
    const KtrSpindleModel& m_model;
    QCheckBox* m_box;
    QLabel* m_state;
};

}  // namespace tecuma
