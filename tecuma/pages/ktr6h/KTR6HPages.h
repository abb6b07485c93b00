#pragma once
// The KTR-6H pages and panel: the wet member of the KTR family. Most handlers are the
// KTR-6 ones (KtrFamily); these pages add coolant, pump, air purge and the machine's
// workspace limits, and switch the system mode around spindle and cutting work.
#include <QDialog>

#include <array>

#include "tecuma/app/PageBase.h"
#include "tecuma/pages/common/PageTools.h"
#include "tecuma/pages/ktr/KtrAxisPage.h"
#include "tecuma/pages/ktr/KtrFamily.h"
#include "tecuma/pages/ktr/KtrPages.h"
#include "tecuma/pages/ktr/KtrPanel.h"
#include "tecuma/pages/ktr/KtrSpAtcPage.h"

class QCheckBox;
class QLabel;

class CKTR6HInfoDlg : public tecuma::KtrInfoPage {
public:
    explicit CKTR6HInfoDlg(CLogDlg* log);
};

class CKTR6HAxisDlg : public tecuma::KtrAxisPage {
public:
    explicit CKTR6HAxisDlg(CLogDlg* log);
};

class CKTR6HSpAtcDlg : public tecuma::KtrSpAtcPage {
public:
    explicit CKTR6HSpAtcDlg(CLogDlg* log);

    void OnBnClickedOpenCollet();
    void OnBnClickedCloseCollet();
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
