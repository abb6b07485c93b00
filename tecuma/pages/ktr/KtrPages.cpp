/*
 * Builds the KTR information, output and Sub pages and the frame of the sensor check box, leaving
 * each model's own work to shared routines and subclasses. Every button handler first passes
 * `m_tools.Gate()`, then calls a shared routine with the model's file operations row or with its
 * browsed path. The output page keeps both browsed paths in `m_paths`; the browse buttons update
 * them and copy them into read-only edits. The sensor check box owns the row widgets and a single
 * tick timer, which `StartTicks`, `Restart`, `reject` and `timerEvent` drive around the subclass's
 * `Tick`.
 */
#include "tecuma/pages/ktr/KtrPages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "tecuma/pages/common/PageWidgets.h"

namespace tecuma {

// ---------------------------------------------------------------- Info

KtrInfoPage::KtrInfoPage(CLogDlg* log, ModelId model, const char* objectName)
    : CPageDlg(log), m_tools(*this, log, PageGate::ConnectedFlag), m_model(model), m_serial(new QLineEdit(this)) {
    setObjectName(objectName);
    // The handler list has one slot per info-page button; the fourth is left empty, so that button
    // gets no handler here.
    BuildInfoPage(this, m_serial,
                  {[this] { OnBnClickedGetReport(); }, [this] { OnBnClickedGetParameter(); },
                   [this] { OnBnClickedPutParameter(); }, {}, [this] { OnBnClickedWriteSerial(); }});
}

void KtrInfoPage::OnBnClickedGetReport() {
    // The gate is checked at click time, not once at build time, so each click sees the connection
    // as it is then.
    if (m_tools.Gate()) ShowSystemReport(m_tools, FileOpsOf(m_model));
}
void KtrInfoPage::OnBnClickedGetParameter() {
    if (m_tools.Gate()) GetParameter(m_tools, FileOpsOf(m_model));
}
void KtrInfoPage::OnBnClickedPutParameter() {
    if (m_tools.Gate()) PutParameter(m_tools, FileOpsOf(m_model));
}
void KtrInfoPage::OnBnClickedWriteSerial() {
    if (m_tools.Gate()) WriteSerial(m_tools, m_serial->text());
}

// ---------------------------------------------------------------- Output

KtrOutputPage::KtrOutputPage(CLogDlg* log, ModelId model, const char* objectName)
    : CPageDlg(log), m_tools(*this, log, PageGate::ConnectedFlag), m_model(model) {
    setObjectName(objectName);
    auto* layout = new QVBoxLayout(this);
    // A path shown as browsed, its browse button and the button that uses it.
    const auto pathRow = [&](const char* title, const char* edit, const char* browse, void (KtrOutputPage::*onBrowse)(),
                             const QString KtrOutputPaths::*path, const char* use, const char* caption,
                             void (KtrOutputPage::*onUse)()) {
        auto* group = Group(this, layout, title);
        auto* shown = ReadOnlyEdit(this, edit);
        group->layout()->addWidget(shown);
        // The inner lambda captures `shown`, `onBrowse` and `path` by value, because `pathRow` and
        // its parameters are gone once the constructor returns; the edit is refilled from
        // `m_paths` through the pointer-to-member `path`.
        group->layout()->addWidget(MakeButton(this, browse, "...", [this, shown, onBrowse, path] {
            (this->*onBrowse)();
            shown->setText(m_paths.*path);
        }));
        group->layout()->addWidget(MakeButton(this, use, caption, [this, onUse] { (this->*onUse)(); }));
    };
    pathRow("Output Data", "dataPath", "browseData", &KtrOutputPage::OnBnClickedBrowseData, &KtrOutputPaths::data,
            "send", "Send", &KtrOutputPage::OnBnClickedSend);
    pathRow("Upgrade Firmware", "firmwarePath", "browseFirmware", &KtrOutputPage::OnBnClickedBrowseFirmware,
            &KtrOutputPaths::firmware, "upgrade", "Upgrade", &KtrOutputPage::OnBnClickedUpgrade);
    // The test button calls the pure virtual handler only when clicked, so it reaches the model
    // subclass, never this base.
    Group(this, layout, "Output Test Data")
        ->layout()
        ->addWidget(MakeButton(this, "sendTestData", "Send", [this] { OnBnClickedSendTestData(); }));
    layout->addStretch();
}

void KtrOutputPage::OnBnClickedBrowseData() { BrowseDataFile(m_paths); }
void KtrOutputPage::OnBnClickedBrowseFirmware() { BrowseFirmwareFile(m_paths); }

void KtrOutputPage::OnBnClickedSend() {
    // Send uses the path kept in `m_paths` by the last browse; the read-only edit only mirrors it.
    if (m_tools.Gate()) SendDataFile(m_tools, ModelOps(), m_paths.data);
}

void KtrOutputPage::OnBnClickedUpgrade() {
    if (m_tools.Gate()) InstallFirmware(m_tools, ModelOps(), m_paths.firmware);
}

// ---------------------------------------------------------------- Sub

void RunSensorCheck(PageTools& tools, const std::function<std::unique_ptr<QDialog>()>& make) {
    // Nothing is logged and no box is made unless both the gate and the job check pass.
    if (!tools.Gate() || !KtrReadyForJob()) return;
    tools.LogM("Sensor Check Starts");
    // The box is owned here and destroyed when the function returns, after the second log line.
    const std::unique_ptr<QDialog> box = make();
    // `exec` blocks until the box is closed, so "Checked Sensor" is logged only afterwards.
    box->exec();
    tools.LogM("Checked Sensor");
}

void AddCheckGroups(QWidget* page, QLayout* layout, const std::function<void()>& sensorCheck,
                    const std::function<void()>& ledBeep) {
    Group(page, layout, "Sensor Check")->layout()->addWidget(MakeButton(page, "sensorCheck", "Start", sensorCheck));
    Group(page, layout, "LED and Beep Check")->layout()->addWidget(MakeButton(page, "ledBeep", "Start", ledBeep));
}

KtrAirFlowSubPage::KtrAirFlowSubPage(CLogDlg* log, const char* objectName, SensorCheckBox sensorCheck)
    : CPageDlg(log),
      m_tools(*this, log, PageGate::ConnectedFlag),
      m_airFlow(NamedCheckBox(this, "airFlow", QString(), true), NamedLabel(this, "airFlowState", "ON")),
      m_sensorCheck(std::move(sensorCheck)) {
    setObjectName(objectName);
    auto* layout = new QVBoxLayout(this);
    auto* air = Group(this, layout, "Air Flow Sensor");
    air->layout()->addWidget(m_airFlow.Box());
    air->layout()->addWidget(m_airFlow.State());
    // `clicked` fires only on user interaction, so setting the box from the machine's mode in
    // `Show` does not send a switch back to the machine.
    QObject::connect(m_airFlow.Box(), &QCheckBox::clicked, this, [this] { OnBnClickedAirFlow(); });
    AddCheckGroups(this, layout, [this] { OnBnClickedSensorCheck(); }, [this] { OnBnClickedLedBeep(); });
    layout->addStretch();
}

bool KtrAirFlowSubPage::Create(QWidget* parent) {
    if (!CPageDlg::Create(parent)) return false;
    // The machine's mode is read only once the base `Create` has succeeded; on failure the box
    // keeps its built state.
    m_airFlow.Show();
    return true;
}

void KtrAirFlowSubPage::OnBnClickedAirFlow() { m_airFlow.Toggled(m_tools); }
void KtrAirFlowSubPage::OnBnClickedLedBeep() { CheckLedAndBeep(m_tools); }

void KtrAirFlowSubPage::OnBnClickedSensorCheck() {
    // The factory gets this page as the parent of the box it makes.
    RunSensorCheck(m_tools, [this] { return m_sensorCheck(this); });
}

// ---------------------------------------------------------------- Sensor check box

KtrSensorCheckBox::KtrSensorCheckBox(QWidget* parent, const std::vector<QString>& labels,
                                     const std::vector<QString>& checkNames)
    : QDialog(parent), m_edit(new QPlainTextEdit(this)) {
    setWindowTitle("Senser Check");
    auto* grid = new QGridLayout(this);
    const int rows = static_cast<int>(labels.size());
    for (int i = 0; i < rows; ++i) {
        grid->addWidget(new QLabel(labels[i], this), i, 0);
        m_states.push_back(new QLabel(this));
        m_checks.push_back(new QCheckBox(this));
        // `checkNames` may be shorter than `labels`; rows past its end keep an unnamed check box.
        if (i < static_cast<int>(checkNames.size())) m_checks.back()->setObjectName(checkNames[i]);
        // Check boxes stay hidden until `CheckBox` marks a sensor done.
        m_checks.back()->hide();
        grid->addWidget(m_states.back(), i, 1);
        grid->addWidget(m_checks.back(), i, 2);
    }
    m_edit->setObjectName("checkText");
    m_edit->setReadOnly(true);
    // The check text spans every sensor row in column 3; Start and Exit sit on the row below the
    // last sensor.
    grid->addWidget(m_edit, 0, 3, rows, 1);
    grid->addWidget(MakeButton(this, "start", "Start", [this] { OnBnClickedStart(); }), rows, 0);
    grid->addWidget(MakeButton(this, "exit", "Exit", [this] { reject(); }), rows, 1);
}

// `sensor` must be below the number of labels given to the constructor.
QString KtrSensorCheckBox::Shown(int sensor) const { return m_states[sensor]->text(); }
bool KtrSensorCheckBox::Checked(int sensor) const { return m_checks[sensor]->isChecked(); }

void KtrSensorCheckBox::Restart() {
    // A timer id of 0 means no timer is running, so only a positive id is killed.
    if (m_timerId > 0) killTimer(m_timerId);
    m_timerId = 0;
    m_step = 0;
}

void KtrSensorCheckBox::StartTicks(int ms) {
    // `startTimer` returns 0 when no timer could be started, which leaves `TimerRunning` false;
    // the first `Tick` runs at once instead of waiting `ms`.
    m_timerId = startTimer(ms);
    Tick();
}

void KtrSensorCheckBox::ShowState(int sensor, const QString& text) { m_states[sensor]->setText(text); }

void KtrSensorCheckBox::CheckBox(int sensor) {
    m_checks[sensor]->setChecked(true);
    m_checks[sensor]->show();
}

void KtrSensorCheckBox::ShowText() { m_edit->setPlainText(m_text); }

void KtrSensorCheckBox::reject() {
    // The timer is killed before the box closes, so no `Tick` runs after Exit; the check boxes are
    // unchecked but stay shown.
    if (m_timerId > 0) killTimer(m_timerId);
    m_timerId = 0;
    for (QCheckBox* check : m_checks) check->setChecked(false);
    QDialog::reject();
}

// Only one timer is ever started by this box, so every timer event is a tick.
void KtrSensorCheckBox::timerEvent(QTimerEvent*) { Tick(); }

}  // namespace tecuma
