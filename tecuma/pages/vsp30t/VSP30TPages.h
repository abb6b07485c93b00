#pragma once
// The VSP-30T resin printer's pages: Info (report, parameters, serial), Projector
// (calibration program, lights, lighting time), Sub (firmware, Z load check, head
// distance), and the panel beside them (status, sensors, Z position and jog).
#include <QCoreApplication>
#include <QString>

#include "tecuma/app/PageBase.h"
#include "tecuma/pages/common/PageTools.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CVSP30TInfoDlg : public CPageDlg {
public:
    explicit CVSP30TInfoDlg(CLogDlg* log);

    void OnBnClickedGetReport();
    void OnBnClickedGetParameter();
    void OnBnClickedPutParameter();
    void OnBnClickedClearParameters();
    void OnBnClickedWriteSerial();

private:
    tecuma::PageTools m_tools;
    QLineEdit* m_serial;
};

class CVSP30TProjectorDlg : public CPageDlg {
public:
    explicit CVSP30TProjectorDlg(CLogDlg* log);

    // The calibration program in the service tool's own folder: in its "Lumetra" folder
    // (build tree) or beside it (installed).
    static QString CalibrationProgramPath(const QString& folder = QCoreApplication::applicationDirPath());

    void OnBnClickedCallCalibration();
    void OnBnClickedLight(bool on);
    void OnBnClickedClearLightingTime();

private:
    // The chosen projector (1 or 2), or 0 after telling the user to choose one.
    int SelectedProjector();

    tecuma::PageTools m_tools;
    QComboBox* m_projector;
};

class CVSP30TSubDlg : public CPageDlg {
public:
    explicit CVSP30TSubDlg(CLogDlg* log);

    void OnBnClickedBrowseFirmware();
    void OnBnClickedUpgrade();
    void OnBnClickedStartLoadCheck();
    void OnBnClickedClearHeadDistance();

private:
    tecuma::PageTools m_tools;
    QLineEdit* m_firmwarePath;
    QComboBox* m_current;
};

class CVSP30TPanelDlg : public CPanelDlg {
public:
    explicit CVSP30TPanelDlg(CLogDlg* log);

    // Selects "LOW" and starts the status refresh.
    bool Create(QWidget* parent, bool connected) override;

    // One jog of Z toward the end of travel in `direction` (+1 up, -1 down); true when
    // the request ended as done (also without a move on an unreadable machine).
    bool Jog(int direction);
    // A click of +Z (+1) or -Z (-1).
    void OnBnClickedJog(int direction);
    void OnBnClickedStop();
    // One status refresh (the 500 ms timer).
    void OnTimer() override;

private:
    void ShowOffline();
    void HoldToJog();

    tecuma::PageTools m_tools;
    QLineEdit* m_serial;
    QLineEdit* m_status;
    QLineEdit* m_firmware;
    QLineEdit* m_usbId;
    QLineEdit* m_zPosition;
    QLabel* m_resinVat;
    QLabel* m_cover;
    QLabel* m_zLimit;
    QPushButton* m_up;
    QPushButton* m_down;
    QRadioButton* m_low;
    QRadioButton* m_high;
};
