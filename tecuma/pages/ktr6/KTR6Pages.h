#pragma once
// The KTR-6 pages and panel: Info (report, parameters, serial), Axis (load check,
// aging, limit offset), SP/ATC (counters, ATC motor, leaf spring, tools, spindle
// aging), Output (data, firmware, block test), Sub (air-flow sensor, sensor check, LED
// and beep), the panel beside them, and the two modal boxes the pages open.
#include <QDialog>
#include <QString>

#include <array>

#include "tecuma/app/PageBase.h"
#include "tecuma/pages/common/PageTools.h"
#include "tecuma/pages/ktr/KtrAxisPage.h"
#include "tecuma/pages/ktr/KtrFamily.h"
#include "tecuma/pages/ktr/KtrPages.h"
#include "tecuma/pages/ktr/KtrPanel.h"
#include "tecuma/pages/ktr/KtrSpAtcPage.h"

class QLabel;

class CKTR6InfoDlg : public tecuma::KtrInfoPage {
public:
    explicit CKTR6InfoDlg(CLogDlg* log);
};

class CKTR6AxisDlg : public tecuma::KtrAxisPage {
public:
    explicit CKTR6AxisDlg(CLogDlg* log);
};

class CKTR6SpAtcDlg : public tecuma::KtrSpAtcPage {
public:
    explicit CKTR6SpAtcDlg(CLogDlg* log);

    // Close and Up raise the ATC motor; Open lowers it; Down lowers the leaf spring.
    void OnBnClickedUp();
    void OnBnClickedOpen();
    void OnBnClickedDown();
};

class CKTR6OutputDlg : public tecuma::KtrOutputPage {
public:
    explicit CKTR6OutputDlg(CLogDlg* log);

    void OnBnClickedSendTestData() override;
};

class CKTR6SubDlg : public tecuma::KtrAirFlowSubPage {
public:
    explicit CKTR6SubDlg(CLogDlg* log);
};

// The spindle replacement aging: three speed stages over two hours, counted down.
class CKTR6RepSpAgingDlg : public QDialog {
public:
    explicit CKTR6RepSpAgingDlg(QWidget* parent = nullptr);

    // Starts the 1 s timer and runs the first tick.
    void Start();
    // Runs the whole aging modally.
    int exec() override;
    // One second of the run.
    void Tick();
    int Elapsed() const { return m_elapsed; }
    // Minutes and seconds shown for a stage (0 to 2).
    QString Minutes(int stage) const;
    QString Seconds(int stage) const;

    // Every way the box ends stops the spindle.
    void done(int result) override;

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    int m_timerId = 0;
    int m_elapsed = 0;
    std::array<QLabel*, 3> m_minutes{};
    std::array<QLabel*, 3> m_seconds{};
};

// The sensor check: the machine moves the detection pin while the user works the
// sensors; each sensor seen switching is reported once.
class CKTR6SensorCheckDlg : public tecuma::KtrSensorCheckBox {
public:
    explicit CKTR6SensorCheckDlg(QWidget* parent = nullptr);

    void OnBnClickedStart() override;
    // One 300 ms tick.
    void Tick() override;
    bool Reported(int sensor) const { return m_sensors[sensor].done; }

private:
    std::array<tecuma::SensorSeen, tecuma::kKtr6CheckSensorCount> m_sensors{};
};

class CKTR6PanelDlg : public tecuma::KtrPanel {
public:
    explicit CKTR6PanelDlg(CLogDlg* log);
};
