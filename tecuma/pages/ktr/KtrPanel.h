#pragma once
// The panel beside the KTR-6, KTR-6H and KTR-72C pages: status, identity, positions,
// sensors and spindle every 500 ms; jogging by click, hold and key chord; the spindle
// switch and STOP. One implementation; each model is a row of data.
#include <array>
#include <span>
#include <vector>

#include "tecuma/app/PageBase.h"
#include "tecuma/pages/common/KeyChords.h"
#include "tecuma/pages/common/PageTools.h"
#include "tecuma/pages/ktr/KtrFamily.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tecuma {

struct KtrJogButtonRow {
    int id;
    const char* name;
    const char* caption;
    int axis;  // 0 X, 1 Y, 2 Z, 3 A, 4 B
    int direction;
    const char* log;
};
// +X -X +Y -Y +Z -Z +A -A -B +B: the hold-scan order; the KTR-6 and KTR-6H use the first
// eight.
extern const KtrJogButtonRow kKtrJogButtons[10];

// Where a jog may go: the KTR-6's fixed travel or the machine's own workspace.
enum class KtrTravel { Fixed, Workspace };
// What the spindle fields show: the status record's speed while the spindle turns, or
// the speed read on every tick with the spindle temperature beside the current.
enum class KtrSpindleShow { StatusRecord, SpeedAndTemperature };

struct KtrPanelModel {
    const char* objectName;
    int axisCount;  // 4 (X Y Z A) or 5 (and B)
    std::span<const KtrJogButtonRow> jog;
    std::span<const KtrSensorRow> sensors;
    std::span<const KeyChord> chords;
    KtrTravel travel;
    bool coverStopsJog;     // the head swings into the cover opening
    bool startsInHoldMode;  // "Low Speed" selected at creation
    bool readsSystemMode;   // the air-flow row shows "SENS OFF" while the sensor is off
    KtrSpindleShow spindleShow;
    KtrSpindleModel spindle;
};

class KtrPanel : public CPanelDlg {
public:
    KtrPanel(CLogDlg* log, const KtrPanelModel& model);

    using CPanelDlg::Create;
    bool Create(QWidget* parent, bool connected) override;

    // One jog of `axis` in `direction`; true when done.
    bool Jog(int axis, int direction);
    // A click of the jog button at `index` of the model's jog table; true when it moved.
    bool OnBnClickedJog(int index) { return JogFor(index, false); }
    void OnBnClickedSpindle();
    void OnBnClickedSpindleStep(int direction);
    void OnBnClickedStop();
    void OnTimer() override;
    bool StepMode() const { return m_stepMode; }

protected:
    // A panel shown without a machine shows its controls disabled from the start, not
    // only once a tick has run.
    void showEvent(QShowEvent* event) override;

private:
    // The click handler of the button at `index`, asked by the button or (`chord`) by its key
    // chord; true when it moved.
    bool JogFor(int index, bool chord);
    int CheckedRadio() const;
    void Enable(bool on);
    void ShowSpindle();

    const KtrPanelModel& m_model;
    PageTools m_tools;
    KtrSpindleSwitch m_spindle;
    KeyChords m_chords;
    bool m_stepMode = true;
    QLineEdit* m_serial;
    QLineEdit* m_status;
    QLineEdit* m_firmware;
    QLineEdit* m_usbId;
    std::vector<QLineEdit*> m_position;
    QLineEdit* m_speed;
    QLineEdit* m_current;
    QLineEdit* m_temperature = nullptr;
    std::vector<QLabel*> m_sensors;
    std::vector<QPushButton*> m_jog;
    std::array<QRadioButton*, 5> m_radios{};
    QPushButton* m_plus;
    QPushButton* m_minus;
};

}  // namespace tecuma
