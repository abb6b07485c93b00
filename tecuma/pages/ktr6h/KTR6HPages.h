#pragma once
// The KTR-6H pages and panel: the wet member of the KTR family. Most handlers are the
// KTR-6 ones (KtrFamily); these pages add coolant, pump, air purge and the machine's
// workspace limits, and switch the system mode around spindle and cutting work.
#include <QDialog>

#include <array>

#include "KtrFamily.h"
#include "KtrPages.h"
#include "KtrPanel.h"
#include "PageBase.h"
#include "PageTools.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace tecuma::ktr6h {
// System modes of the KTR-6H.
constexpr int kModeNormal = 0;
constexpr int kModeCoolantOff = 6;
constexpr int kModeSensorCheck = 32;
}  // namespace tecuma::ktr6h

class CKTR6HInfoDlg : public tecuma::KtrInfoPage {
public:
    explicit CKTR6HInfoDlg(CLogDlg* log);
};

class CKTR6HAxisDlg : public CPageDlg {
public:
    explicit CKTR6HAxisDlg(CLogDlg* log);

    void OnDropdownAxis();
    void OnDropdownCurrent();
    void OnBnClickedStartLoadCheck();
    void OnBnClickedStartAging();
    void OnBnClickedClearLimitOffset();
    // One minute of the aging: counts it and stops the timer once the period is over.
    void OnMinuteTick();
    int Minutes() const { return m_minutes; }
    bool MinuteTimerRunning() const { return m_agingTimer > 0; }

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    tecuma::PageTools m_tools;
    QComboBox* m_current;
    QComboBox* m_axis;
    QComboBox* m_agingAxis;
    QComboBox* m_periodList;
    QCheckBox* m_withSpindle;
    int m_agingTimer = 0;
    int m_minutes = 0;
    int m_period = 0;
};

class CKTR6HSpAtcDlg : public CPageDlg {
public:
    explicit CKTR6HSpAtcDlg(CLogDlg* log);

    void OnBnClickedClearChuckCount();
    void OnBnClickedClearUnitTime();
    void OnBnClickedOpenCollet();
    void OnBnClickedCloseCollet();
    void OnBnClickedGetTool();
    void OnBnClickedReleaseTool();
    void OnBnClickedAirPurge();

private:
    tecuma::PageTools m_tools;
    QComboBox* m_tool;
    QCheckBox* m_airPurge;
    QLabel* m_airPurgeState;
};

class CKTR6HOutputDlg : public tecuma::KtrOutputPage {
public:
    explicit CKTR6HOutputDlg(CLogDlg* log);

    void OnBnClickedSendTestData() override;
};

class CKTR6HSubDlg : public CPageDlg {
public:
    explicit CKTR6HSubDlg(CLogDlg* log);

    void OnBnClickedLedBeep();
    void OnBnClickedSensorCheck();
    void OnBnClickedCoolantControl();
    void OnBnClickedPumpMotor();

private:
    tecuma::PageTools m_tools;
    QCheckBox* m_coolant;
    QLabel* m_coolantState;
    QCheckBox* m_pump;
    QLabel* m_pumpState;
};

// The sensor check: the machine runs its tool changer and pump while the user works the
// covers and tank; every sensor seen switching twice is reported once.
class CKTR6HSensorCheckDlg : public tecuma::KtrSensorCheckBox {
public:
    static constexpr int kSensorCount = 13;

    explicit CKTR6HSensorCheckDlg(QWidget* parent = nullptr);
    // The machine leaves the sensor check mode with the box.
    ~CKTR6HSensorCheckDlg() override;

    void OnBnClickedStart() override;
    // One 200 ms tick.
    void Tick() override;
    bool Done(int sensor) const { return m_sensors[sensor].done; }

private:
    std::array<tecuma::SensorSeen, kSensorCount> m_sensors{};
};

class CKTR6HPanelDlg : public tecuma::KtrPanel {
public:
    explicit CKTR6HPanelDlg(CLogDlg* log);
};
