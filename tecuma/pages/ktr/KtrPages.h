#pragma once
// The pages and boxes the KTR-6, KTR-6H and KTR-72C build alike: the information page,
// the output page, the Sub page with the air-flow switch, and the frame of the sensor
// check box. Each model's class names the model and adds only what it does itself.
#include <QDialog>
#include <QString>

#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "tecuma/app/PageBase.h"
#include "tecuma/pages/common/FileOps.h"
#include "tecuma/pages/common/PageTools.h"
#include "tecuma/pages/ktr/KtrFamily.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLayout;
class QLineEdit;
class QPlainTextEdit;

namespace tecuma {

// Information page: system report, parameter get and put, serial write.
class KtrInfoPage : public CPageDlg {
public:
    KtrInfoPage(CLogDlg* log, ModelId model, const char* objectName);

    void OnBnClickedGetReport();
    void OnBnClickedGetParameter();
    void OnBnClickedPutParameter();
    void OnBnClickedWriteSerial();

private:
    PageTools m_tools;
    ModelId m_model;
    QLineEdit* m_serial;
};

// Output page: a data file to send, firmware to install and the model's block test.
class KtrOutputPage : public CPageDlg {
public:
    KtrOutputPage(CLogDlg* log, ModelId model, const char* objectName);

    void OnBnClickedBrowseData();
    void OnBnClickedBrowseFirmware();
    void OnBnClickedSend();
    void OnBnClickedUpgrade();
    // Each model asks for its own tools and may switch the machine around the cut.
    virtual void OnBnClickedSendTestData() = 0;

protected:
    const FileOpsRow& ModelOps() const { return FileOpsOf(m_model); }
    PageTools m_tools;

private:
    ModelId m_model;
    KtrOutputPaths m_paths;
};

// The sensor check of a Sub page: when the machine is ready for a job, the box `make`
// gives runs modally between two model log lines and goes after the second.
void RunSensorCheck(PageTools& tools, const std::function<std::unique_ptr<QDialog>()>& make);

// The "Sensor Check" and "LED and Beep Check" boxes every KTR Sub page has.
void AddCheckGroups(QWidget* page, QLayout* layout, const std::function<void()>& sensorCheck,
                    const std::function<void()>& ledBeep);

// Sub page of the KTR-6 and KTR-72C: the air-flow sensor switch, the sensor check and the
// LED and beep check.
class KtrAirFlowSubPage : public CPageDlg {
public:
    using SensorCheckBox = std::function<std::unique_ptr<QDialog>(QWidget* parent)>;
    KtrAirFlowSubPage(CLogDlg* log, const char* objectName, SensorCheckBox sensorCheck);

    // Shows the machine's air-flow sensor mode.
    bool Create(QWidget* parent) override;
    void OnBnClickedAirFlow();
    void OnBnClickedSensorCheck();
    void OnBnClickedLedBeep();

private:
    PageTools m_tools;
    AirFlowSwitch m_airFlow;
    SensorCheckBox m_sensorCheck;
};

// How often a sensor was seen switching during a sensor check.
struct SensorSeen {
    bool last = false;
    int changes = 0;
    bool done = false;
    // Counts a change from the last tick; done once `after` changes were seen.
    void See(bool now, int after) {
        if (now != last) ++changes;
        last = now;
        if (changes >= after) done = true;
    }
};

// The labels of a table of sensor rows, in row order.
template <class Rows>
std::vector<QString> LabelsOf(const Rows& rows) {
    std::vector<QString> labels;
    for (const auto& row : rows) labels.push_back(row.label);
    return labels;
}

// The frame of a sensor check box: a row per sensor with its state and a check box shown
// once the sensor is done, the check text, "Start" and "Exit", and the tick timer.
class KtrSensorCheckBox : public QDialog {
public:
    virtual void OnBnClickedStart() = 0;
    // One tick of the check.
    virtual void Tick() = 0;
    int Step() const { return m_step; }
    QString CheckText() const { return m_text; }
    QString Shown(int sensor) const;
    bool Checked(int sensor) const;
    bool TimerRunning() const { return m_timerId > 0; }

    // "Exit": the timer stops and every check box is cleared.
    void reject() override;

protected:
    // `checkNames` names the check boxes for tests where given.
    KtrSensorCheckBox(QWidget* parent, const std::vector<QString>& labels, const std::vector<QString>& checkNames = {});

    // Stops a running tick timer and forgets the step.
    void Restart();
    // Starts ticking every `ms` and runs the first tick at once.
    void StartTicks(int ms);
    void ShowState(int sensor, const QString& text);
    void CheckBox(int sensor);
    void ShowText();

    void timerEvent(QTimerEvent* event) override;

    int m_step = 0;
    QString m_text;

private:
    int m_timerId = 0;
    std::vector<QLabel*> m_states;
    std::vector<QCheckBox*> m_checks;
    QPlainTextEdit* m_edit;
};

}  // namespace tecuma
