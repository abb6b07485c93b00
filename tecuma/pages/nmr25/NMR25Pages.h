#pragma once
// The NMR-25 mill's pages: Info (report, parameters, serial), Output (data and the three
// firmware units), Axis (load check, aging run), SP/ATC (counters, ATC motor, tools),
// Sub (air blow), Adjust (distance correction and its test cuts), and the panel beside
// them (status, identity, positions, sensors, spindle, jog).
#include <QDialog>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

#include "tecuma/app/PageBase.h"
#include "tecuma/pages/common/KeyChords.h"
#include "tecuma/pages/common/PageTools.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

// The spindle replacement aging: four stages of 600 s at rising speeds, each row counting
// down its minutes and seconds. Ends with Accepted after 2400 s, Rejected on Cancel.
class CNMR25SpindleAgingDlg : public QDialog {
public:
    static constexpr int kTickMs = 1000;
    static constexpr int kStageSeconds = 600;

    explicit CNMR25SpindleAgingDlg(QWidget* parent = nullptr);

    // One second of the run (the timer's tick).
    void OnTimer();
    void reject() override;
    int Elapsed() const { return m_elapsed; }

protected:
    void showEvent(QShowEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void StopTimer();

    int m_timerId = 0;
    int m_elapsed = 0;
    std::array<QLabel*, 4> m_minutes;
    std::array<QLabel*, 4> m_seconds;
};

// The sensor check: the machine runs the detection pin through its steps while the user
// opens and closes the cover; each sensor is done once it has changed twice.
class CNMR25SensorDlg : public QDialog {
public:
    static constexpr int kTickMs = 300;
    static constexpr int kSensorCount = 7;  // X, Y, Z, A limits, tool, conduction, cover

    explicit CNMR25SensorDlg(QWidget* parent = nullptr);

    void OnBnClickedStart();
    // One poll of the sensors and the next step (the timer's tick).
    void OnTimer();
    // "Exit".
    void reject() override;
    QString Report() const;

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void StopTimer();

    int m_timerId = 0;
    int m_step = 0;
    bool m_aTakesPart = false;
    std::array<int, kSensorCount> m_last{};
    std::array<int, kSensorCount> m_changes{};
    std::array<bool, kSensorCount> m_done{};
    std::array<QLabel*, kSensorCount> m_values;
    std::array<QCheckBox*, kSensorCount> m_checks;
    QPlainTextEdit* m_report;
};

class CNMR25InfoDlg : public CPageDlg {
public:
    explicit CNMR25InfoDlg(CLogDlg* log);

    void OnBnClickedGetReport();
    void OnBnClickedGetParameter();
    void OnBnClickedPutParameter();
    void OnBnClickedWriteSerial();

private:
    tecuma::PageTools m_tools;
    QLineEdit* m_serial;
};

class CNMR25OutputDlg : public CPageDlg {
public:
    explicit CNMR25OutputDlg(CLogDlg* log);

    void OnBnClickedBrowseData();
    void OnBnClickedSend();
    // Chooses the firmware file of a unit (tecuma::Nmr25Unit).
    void OnBnClickedBrowseFirmware(int unit);
    void OnBnClickedUpgrade();

private:
    tecuma::PageTools m_tools;
    QLineEdit* m_dataPath;
    std::array<QLineEdit*, 3> m_firmwarePaths;  // by unit: main, carriage, panel
};

class CNMR25AxisDlg : public CPageDlg {
public:
    explicit CNMR25AxisDlg(CLogDlg* log);

    // The drop-downs rebuild their lists from the machine and the chosen axis.
    void OnDropdownAxis();
    void OnDropdownCurrent();
    void OnBnClickedStartLoadCheck();
    void OnBnClickedStartAging();

private:
    tecuma::PageTools m_tools;
    QComboBox* m_axis;
    QComboBox* m_current;
    QComboBox* m_agingAxes;
    QCheckBox* m_withSpindle;
};

class CNMR25SpAtcDlg : public CPageDlg {
public:
    explicit CNMR25SpAtcDlg(CLogDlg* log);

    void OnBnClickedClearChuckCount();
    void OnBnClickedClearSpindleMotorTime();
    void OnBnClickedAtcMotor(bool up);
    void OnBnClickedGetTool();
    void OnBnClickedReleaseTool();
    void OnBnClickedStartAging();

private:
    tecuma::PageTools m_tools;
    QComboBox* m_tool;
};

class CNMR25SubDlg : public CPageDlg {
public:
    explicit CNMR25SubDlg(CLogDlg* log);

    void OnBnClickedBlow();
    void OnBnClickedStartSensorCheck();

private:
    tecuma::PageTools m_tools;
    QCheckBox* m_blow;
    QLabel* m_blowState;
};

class CNMR25AdjustDlg : public CPageDlg {
public:
    explicit CNMR25AdjustDlg(CLogDlg* log);

    // The distance correction entered as percentages, or as test-cut hole distances.
    void OnBnClickedSetDirect();
    void OnBnClickedSetFromCut();
    void OnBnClickedCut(bool yAxis);
    // The library's magazine correction; its button stays hidden.
    void OnBnClickedStartCorrection();

private:
    struct Field {
        QLineEdit* edit;
        float min;
        float max;
        float value;
    };
    // The four fields from their edits; false (after telling the user) when one is not a
    // number in its range, and then no member changes.
    bool ReadFields();
    void SendCorrection(float x, float y);

    tecuma::PageTools m_tools;
    std::array<Field, 4> m_fields;  // X percent, Y percent, X distance, Y distance
};

class CNMR25PanelDlg : public CPanelDlg {
public:
    explicit CNMR25PanelDlg(CLogDlg* log);

    // Selects "Low Speed" and, when connected, starts the status refresh.
    bool Create(QWidget* parent, bool connected) override;

    // One jog of `axis` (0 X, 1 Y, 2 Z, 3 A) in `direction`; true when the request ended
    // as done. A click acts only in step mode.
    bool Jog(int axis, int direction);
    // A click of the jog button at `index` (+X -X +Y -Y +Z -Z +A -A); also the hot keys'.
    void OnBnClickedJog(int index) { JogFor(index, false); }
    void OnBnClickedSpindle();
    // The spindle speed one step up (+1) or down (-1).
    void OnBnClickedSpindleStep(int direction);
    void OnBnClickedStop();
    // One status refresh (the 500 ms timer).
    void OnTimer() override;

protected:
    // Shown without a machine, the controls are disabled from the start.
    void showEvent(QShowEvent* event) override;

private:
    // The click handler of the button at `index`, asked by the button or (`chord`) by its
    // hot keys.
    void JogFor(int index, bool chord);
    int SelectedRadio() const;
    void ShowMachine();
    void EnableControls();

    tecuma::PageTools m_tools;
    bool m_blocking = false;
    bool m_stepMode = true;
    QLineEdit* m_serial;
    QLineEdit* m_status;
    QLineEdit* m_usbId;
    std::array<QLineEdit*, 3> m_firmware;  // main, panel, carriage
    std::array<QLineEdit*, 4> m_position;  // X, Y, Z, A
    QLineEdit* m_spindleSpeed;
    QLineEdit* m_spindleLoad;
    QLineEdit* m_error;
    std::array<QLabel*, 9> m_sensors;  // in sensor-bit order
    std::array<QPushButton*, 8> m_jog;  // +X -X +Y -Y +Z -Z +A -A
    std::array<QRadioButton*, 5> m_radios;
    QCheckBox* m_spindle;
    QLabel* m_spindleState;
    QPushButton* m_spindleUp;
    QPushButton* m_spindleDown;
    tecuma::KeyChords m_chords;
};
