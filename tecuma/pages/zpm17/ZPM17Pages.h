#pragma once
// The ZPM-17 impact printer's pages: Info (report, parameters, serial, head exchange
// count), Axis (load checks, print-job aging), Output (data, slope test, firmware), Sub
// (sensor check, laser time), the sensor check box and the panel (status, sensors, head
// moves, laser pointer).
#include <QDialog>
#include <QString>

#include <array>
#include <functional>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tecuma/app/PageBase.h"
#include "tecuma/pages/common/PageTools.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace zpm17 {

// The sensor byte.
constexpr uint8_t kXLimit = 0x1;
constexpr uint8_t kYLimit = 0x2;
constexpr uint8_t kZLimit = 0x4;
constexpr uint8_t kHeadHigh = 0x8;
constexpr uint8_t kHeadLow = 0x10;

// The sensor byte; empty when the printer does not answer.
std::optional<uint8_t> ReadSensors();

// What the head can be told to do.
enum class HeadCall { LeftFront, LeftRear, RightFront, RightRear, Center, Up, Down, LoadX, LoadY, LoadZ };

// One step of a head sequence: a call (with the load-check target, speed and current),
// a pause of the user-interface thread, or a sensor test ((byte & mask) == expected).
struct HeadStep {
    enum class Kind { Call, Sleep, Sensors } kind;
    HeadCall call = HeadCall::LeftFront;
    int32_t target = 0;
    uint16_t speed = 0;
    uint16_t current = 0;
    uint32_t ms = 0;
    uint8_t mask = 0;
    uint8_t expected = 0;
};

bool CallHead(C3DAllController& c, const HeadStep& step);

// Runs `steps` in order; `accepted` decides after each call whether it counts as done
// (the load check also waits for the job). False at the first refused call or wrong sensor.
bool RunHeadSequence(std::span<const HeadStep> steps, const std::function<bool(bool called)>& accepted);

// The load-check sequence of an axis ('X', 'Y' or 'Z').
std::span<const HeadStep> LoadCheckSequence(char axis);

// The sensor box's sequence of step 1 (X), 2 (Y) or 3 (Z and the head switches).
std::span<const HeadStep> SensorCheckSequence(int step);

// The head may move: readable, state 0-2 or 8-10, no system error and not busy.
bool HeadMayMove(const std::optional<DeviceStatus>& status);

}  // namespace zpm17

class CZPM17InfoDlg : public CPageDlg {
public:
    explicit CZPM17InfoDlg(CLogDlg* log);

    void OnBnClickedGetReport();
    void OnBnClickedGetParameter();
    void OnBnClickedPutParameter();
    void OnBnClickedWriteSerial();
    void OnBnClickedClearHeadExchangeCount();

private:
    tecuma::PageTools m_tools;
    QLineEdit* m_serial;
};

class CZPM17AxisDlg : public CPageDlg {
public:
    explicit CZPM17AxisDlg(CLogDlg* log);

    void OnBnClickedStartLoadCheck();
    void OnBnClickedAging(bool withPrint);

private:
    tecuma::PageTools m_tools;
    QComboBox* m_axis;
};

class CZPM17OutputDlg : public CPageDlg {
public:
    explicit CZPM17OutputDlg(CLogDlg* log);

    void OnBnClickedBrowseData();
    void OnBnClickedSendData();
    void OnBnClickedBrowseFirmware();
    void OnBnClickedUpgrade();
    void OnBnClickedSlopeTest();

private:
    tecuma::PageTools m_tools;
    QLineEdit* m_dataPath;
    QLineEdit* m_firmwarePath;
};

// The modal sensor check: every 2000 ms one step of the check while the printer is idle;
// a step that does not complete is tried again at the next tick.
class CZPM17SensorDlg : public QDialog {
public:
    static constexpr int kTickMs = 2000;
    static constexpr int kDoneStep = 5;

    explicit CZPM17SensorDlg(QWidget* parent = nullptr);

    void OnBnClickedStart();
    void OnBnClickedExit();
    // One step of the check (the 2000 ms timer).
    void OnTimer();

    int Step() const { return m_step; }
    // The report as written, line ends and all.
    const QString& Report() const { return m_text; }
    bool TimerRunning() const { return m_timerId != 0; }

protected:
    void showEvent(QShowEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void reject() override;

private:
    void Reset();
    void KillTimer();
    void SetReport(const QString& text);
    void Append(const char* text);

    int m_timerId = 0;
    int m_step = 0;
    std::array<bool, 5> m_done{};  // X, Y, Z, head high, head low
    std::array<QCheckBox*, 5> m_checks{};
    QString m_text;
    QPlainTextEdit* m_report;
};

class CZPM17SubDlg : public CPageDlg {
public:
    explicit CZPM17SubDlg(CLogDlg* log);

    void OnBnClickedSensorCheck();
    void OnBnClickedClearLaserTime();

private:
    tecuma::PageTools m_tools;
};

class CZPM17PanelDlg : public CPanelDlg {
public:
    explicit CZPM17PanelDlg(CLogDlg* log);

    void OnBnClickedLaser();
    void OnBnClickedHead(zpm17::HeadCall call);
    // One status refresh (the 500 ms timer).
    void OnTimer() override;

private:
    void ShowOffline();

    tecuma::PageTools m_tools;
    bool m_laser = false;
    QLineEdit* m_serial;
    QLineEdit* m_status;
    QLineEdit* m_firmware;
    QLineEdit* m_usbId;
    QCheckBox* m_laserBox;
    std::array<QLabel*, 5> m_sensors{};  // X, Y, Z limits, head high, head low
};
