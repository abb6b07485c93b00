/*
 * Runs the calibration program's main window: it builds the controls, routes every control's work
 * through RunControlWork, and handles choosing the machine, binding and connecting its device
 * library, setting up the projectors (and the camera), test patterns, a timer-driven camera
 * preview and the preference dialog. OnInitDialog must run after construction; it fills the
 * machine list, selects a machine, builds the patterns and reads the calibration. The handlers
 * share the machine, connect mode and readiness flags, and the connection counter that
 * NewConnection raises on each machine choice and each library change. The preview frame paints
 * m_previewGray, which StartCameraPreview sizes, OnTimer fills and StopCameraPreview empties.
 */
#include "lumetra/app/LumetraDlg.h"

#include "devapi/include/IRemoteConnectAPI.h"
#include "lumetra/app/AboutDlg.h"
#include "lumetra/app/LumetraApp.h"
#include "lumetra/app/MachineInfo.h"
#include "lumetra/app/PrefDlg.h"
#include "lumetra/core/ImgUtils.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTimerEvent>
#include <QVBoxLayout>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <exception>
#include <new>

// Set by the dialog's constructor: true whenever a model name was given on construction.
bool g_bProductionUi = false;

const char kProductionTitle[] = "Lumetra for PRODUCTION";
const char kFirmwareConnectionFailed[] = "Firemware connection failed.";
const char kNoApi[] = "NO API";
const char kCannotStartCamera[] = "Cannnot start camera.";
const char kCameraParamMissing[] = "[Camera parameter] file does not exist.\nBrowse the file from the Preference.";
const char kCameraParamWrong[] = "[Camera parameter] file is wrong.\nBrowse a correct file from the Preference.";
const char kCameraParamLoadFailed[] = "Loading the camera parameter has been failed.";
const char kSaveDirMissing[] = "[Save param directory] does not exist.\nBrowse the directory from the Preference.";
const char kWorkDirMissing[] = "[Work directory] does not exist.\nBrowse the directory from the Preference.";
// %1 takes the control's text as ControlName gives it, and %2 the words from ExceptionReason.
const char kWorkBroken[] = "[%1] did not finish: %2.";

namespace {

// Window and button colours of the LQB40 (orange) and VSP30T (light blue) machines, applied by
// UpdateBackground.
const QColor kOrange(255, 165, 0);
const QColor kLightBlue(175, 238, 238);

// Auto-default is off, so pressing Enter in the dialog does not click whichever of these buttons
// has the focus, such as Capture.
QPushButton* Button(QWidget* parent, const char* name, const char* text) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

// Radio buttons of one group exclude each other, which also keeps a checked one from
// being cleared; switching that off for a moment clears it.
void SetRadio(QRadioButton* radio, bool checked) {
    radio->setAutoExclusive(false);
    radio->setChecked(checked);
    radio->setAutoExclusive(true);
}

// An empty path counts as no directory without asking the file system.
bool IsDirectory(const std::string& path) { return !path.empty() && QFileInfo(QString::fromStdString(path)).isDir(); }

// A control as the operator reads it.
QString ControlName(const QAbstractButton* control) { return control->text().replace("&&", "&"); }

// Why an exception broke off a control's work, in words.
QString ExceptionReason(const std::exception_ptr& exception) {
    // Rethrowing the stored exception lets the catch clauses sort it by type. The order matters:
    // bad_alloc and cv::Exception both derive from std::exception, so they must come before it to
    // get their own wording.
    try {
        std::rethrow_exception(exception);
    } catch (const std::bad_alloc&) {
        return "out of memory";
    } catch (const cv::Exception& e) {
        // OpenCV's own out-of-memory code reads the same as bad_alloc; any other OpenCV error
        // gives its bare error text rather than the longer formatted message of what().
        return e.code == cv::Error::StsNoMem ? QString("out of memory") : QString::fromStdString(e.err);
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return "an unknown error";
    }
}

}  // namespace

// Only OpenCV exceptions are caught; a malformed file that makes the parser throw comes back as
// Error rather than Failed.
CameraParamRead ReadCameraParamFile(const std::string& path, CCalibParam& param) {
    try {
        cv::FileStorage fs;
        if (!OpenStorageXml(path, fs))
            return CameraParamRead::NotOpened;
        // Read aside, so a file that fails half-way leaves the calibration in force untouched.
        CCalibParam read;
        // The scratch object starts cleared, so nothing from a default state mixes into what is
        // read.
        read.Clear();
        if (!read.ReadXml(fs, cv::FileNode(), "CameraParam"))
            return CameraParamRead::Failed;
        param.Copy(read);
        return CameraParamRead::Loaded;
    } catch (const cv::Exception& e) {
        qDebug() << e.what();
        return CameraParamRead::Error;
    }
}

CPreviewFrame::CPreviewFrame(QWidget* parent) : QFrame(parent) {
    setObjectName("preview");
    setFrameStyle(QFrame::Box | QFrame::Plain);
    // The minimum size keeps a 16:9 picture at 480 by 270 or larger.
    setMinimumSize(480, 270);
}

// Example: a 480x270 frame and a 1920x800 image give 2.4 > 1.78, so the height becomes
// lround(480*800/1920) = 200 and the rect is 480x200 at the top left. A 1920x1080 image is not
// wider in proportion, so it keeps the full 270; a narrower image is stretched to the frame.
QRect CPreviewFrame::PaintRect(const QRect& frame, const cv::Size& image) {
    int height = frame.height();
    if (image.width > 0 && double(image.width) / image.height > double(frame.width()) / frame.height())
        height = int(std::lround(double(frame.width()) * image.height / image.width));
    return {frame.topLeft(), QSize(frame.width(), height)};
}

void CPreviewFrame::paintEvent(QPaintEvent* event) {
    // The base class draws the box border first, and the picture goes over it.
    QFrame::paintEvent(event);
    // Nothing is drawn before SetImage, or after StopCameraPreview has released the preview matrix
    // and so made it empty.
    if (!m_image || m_image->empty())
        return;
    cv::Mat turned;
    // A flip code of -1 mirrors both axes, a half turn; it works on a copy, so the shared preview
    // matrix that OnTimer writes stays as captured.
    cv::flip(*m_image, turned, -1);
    const QRect area = PaintRect(rect(), turned.size());
    QPainter painter(this);
    PaintMat(painter, area.x(), area.y(), area.width(), area.height(), turned, 0, 0xFFFFFF);
}

CLumetraDlg::CLumetraDlg(CLumetraApp& app, const QString& modelName, QWidget* parent)
    : QDialog(parent),
      m_app(app),
      m_api(app.LibraryFolder()),
      m_patterns(std::make_unique<CUVGrayCodePairArray>()),
      m_modelName(modelName),
      m_preview(new CPreviewFrame(this)),
      m_machineCombo(new QComboBox(this)),
      m_connectProjector(new QRadioButton("to Projector", this)),
      m_connectProjectorCamera(new QRadioButton("to Projector && Camera", this)),
      m_projectorCountLabel(new QLabel("0", this)),
      m_projector1(new QCheckBox("#1", this)),
      m_projector2(new QCheckBox("#2", this)),
      m_patternOff(Button(this, "patternOff", "Pattern OFF")),
      m_patternAll(Button(this, "patternAll", "Pattern ALL")),
      m_patternStripe(Button(this, "patternStripe", "Pattern STRIPE")),
      m_cameraProperty(Button(this, "cameraProperty", "Camera property...")),
      m_capture(Button(this, "capture", "1. Capture")),
      m_calculate(Button(this, "calculate", "ex. Calculate")),
      m_evaluate(Button(this, "evaluate", "2. Evaluate")),
      m_preference(Button(this, "preference", "Preference...")) {
    // Production mode follows only from whether a model name was passed, before any of the other
    // set-up runs.
    g_bProductionUi = !modelName.isEmpty();
    setObjectName("lumetraDialog");
    setWindowTitle("Lumetra");
    m_machineCombo->setObjectName("machine");
    m_connectProjector->setObjectName("connectProjector");
    m_connectProjectorCamera->setObjectName("connectProjectorCamera");
    m_projectorCountLabel->setObjectName("projectorCount");
    m_projector1->setObjectName("projector1");
    m_projector2->setObjectName("projector2");
    // The frame keeps a pointer to this member, which lives as long as the dialog; the preview
    // timer refills it in place.
    m_preview->SetImage(&m_previewGray);

    auto* machineRow = new QHBoxLayout;
    machineRow->addWidget(new QLabel("Select machine :", this));
    machineRow->addWidget(m_machineCombo);
    auto* connectBox = new QGroupBox("Connect mode", this);
    auto* connectLayout = new QVBoxLayout(connectBox);
    connectLayout->addWidget(m_connectProjector);
    connectLayout->addWidget(m_connectProjectorCamera);
    auto* settingsBox = new QGroupBox("Settings Projector / Camera", this);
    auto* settings = new QGridLayout(settingsBox);
    settings->addWidget(m_projectorCountLabel, 0, 0);
    settings->addWidget(new QLabel("Projector(s)", this), 0, 1);
    settings->addWidget(m_projector1, 0, 2);
    settings->addWidget(m_projector2, 0, 3);
    settings->addWidget(m_patternOff, 1, 0);
    settings->addWidget(m_patternAll, 1, 1);
    settings->addWidget(m_patternStripe, 1, 2);
    settings->addWidget(m_cameraProperty, 1, 3);
    auto* steps = new QHBoxLayout;
    steps->addWidget(m_capture);
    steps->addWidget(m_calculate);
    steps->addWidget(m_evaluate);
    steps->addWidget(m_preference);
    auto* layout = new QVBoxLayout(this);
    // A stretch of 1 gives the preview all the spare height when the window grows.
    layout->addWidget(m_preview, 1);
    layout->addLayout(machineRow);
    layout->addWidget(connectBox);
    layout->addWidget(settingsBox);
    layout->addLayout(steps);

    // Every control's work runs guarded, so that no exception from it ends the program.
    auto guarded = [this](const QString& control, std::function<void()> work) {
        // Each connection gets its own copy of the control's name and work, so the message names
        // the control that was used.
        return [this, control, work = std::move(work)] { RunControlWork(control, work); };
    };
    // activated fires only on the operator's choice, including a choice of the same entry again,
    // and not on setCurrentIndex, so OnInitDialog has to call the handler itself.
    connect(m_machineCombo, &QComboBox::activated, this, guarded("Select machine", [this] { OnCbnSelchangeMachine(); }));
    // clicked, unlike toggled, is not emitted by SetRadio or setChecked, so unchecking a radio in
    // code never re-enters OnBnClickedConnectMode.
    for (QRadioButton* radio : {m_connectProjector, m_connectProjectorCamera})
        connect(radio, &QRadioButton::clicked, this,
                guarded(ControlName(radio), [this, radio] { OnBnClickedConnectMode(radio); }));
    connect(m_patternOff, &QPushButton::clicked, this,
            guarded(ControlName(m_patternOff), [this] { OnBnClickedPattern(kPatternOff); }));
    connect(m_patternAll, &QPushButton::clicked, this,
            guarded(ControlName(m_patternAll), [this] { OnBnClickedPattern(kPatternAll); }));
    connect(m_patternStripe, &QPushButton::clicked, this,
            guarded(ControlName(m_patternStripe), [this] { OnBnClickedPattern(kPatternStripe); }));
    connect(m_cameraProperty, &QPushButton::clicked, this,
            guarded(ControlName(m_cameraProperty), [this] { OnBnClickedCameraProperty(); }));
    connect(m_capture, &QPushButton::clicked, this, guarded(ControlName(m_capture), [this] { OnBnClickedCapture(); }));
    connect(m_calculate, &QPushButton::clicked, this,
            guarded(ControlName(m_calculate), [this] { OnBnClickedCalculate(); }));
    connect(m_evaluate, &QPushButton::clicked, this, guarded(ControlName(m_evaluate), [this] { OnBnClickedEvaluate(); }));
    connect(m_preference, &QPushButton::clicked, this,
            guarded(ControlName(m_preference), [this] { OnBnClickedPreference(); }));
}

CLumetraDlg::~CLumetraDlg() = default;

void CLumetraDlg::OnInitDialog() {
    // The about box sits in the window's context menu, the desktop's stand-in for the
    // system menu.
    auto* about = new QAction("&About Lumetra...", this);
    about->setObjectName("about");
    connect(about, &QAction::triggered, this, [this] { RunControlWork("About Lumetra", [this] { OnAbout(); }); });
    addAction(about);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    // The selection stays at row 0 when no model name was given or none of the table's names
    // matches it.
    m_machineCombo->clear();
    int selected = 0;
    for (size_t i = 0; i < MachineInfoTable.size(); ++i) {
        m_machineCombo->addItem(QString::fromStdString(MachineInfoTable[i].name));
        if (QString::fromStdString(MachineInfoTable[i].name) == m_modelName)
            selected = int(i);
    }
    m_machineCombo->setCurrentIndex(selected);
    // Called directly, because setting the index above emits no activated signal.
    OnCbnSelchangeMachine();

    BuildPatterns();
    m_calibParam.Clear();
    // The outcome is not checked here; because the read changes the calibration only on success, a
    // missing or bad file leaves the cleared calibration in place.
    ReadCameraParamFile(m_app.m_Preference.CameraParam, m_calibParam);

    // Copies the preferences into the working parameters and folders again, since
    // OnCbnSelchangeMachine does so only when the table row matches its machine id.
    ApplyPreferences();
    // No calculation has succeeded yet in this window.
    m_bSuccess = 0;

    // In production the machine stays fixed to the command-line model, and the projector choice
    // and Calculate are hidden.
    if (!m_modelName.isEmpty()) {
        setWindowTitle(kProductionTitle);
        m_machineCombo->setEnabled(false);
        m_projector1->hide();
        m_projector2->hide();
        m_calculate->hide();
    }
}

void CLumetraDlg::BuildPatterns() {
    const CCaptureParam& settings = m_app.m_Preference.CaptParam;
    // A fresh object replaces the old one, so no state from earlier settings carries over; the
    // clock is given before Init.
    m_patterns = std::make_unique<CUVGrayCodePairArray>();
    m_patterns->SetClock(m_app.Clock());
    // When Init fails, the new set is kept without any patterns created.
    if (m_patterns->Init(settings.GrayCodeParam))
        m_patterns->CreatePatterns(settings.ProjectionParam, settings.GrayCodeParam);
}

void CLumetraDlg::OnCbnSelchangeMachine() {
    const int row = m_machineCombo->currentIndex();
    if (row >= 0) {
        // Any earlier binding is released and every connection state reset, radios included,
        // before the new machine is taken; UnloadDll already starts a new connection.
        if (m_api.IsBound()) {
            UnloadDll();
            SetRadio(m_connectProjector, false);
            SetRadio(m_connectProjectorCamera, false);
            m_nConnectMode = -1;
            m_projectorCount = 0;
            m_bProjectorsReady = false;
            m_bDevicesReady = false;
            StopCameraPreview();
        }
        const tagMACHINE_INFO& info = MachineInfoTable[size_t(row)];
        // The table row must equal its machine id; otherwise the choice only refreshes the
        // controls and colours below.
        if (row == info.machineId) {
            NewConnection();
            m_nMachine = info.machineId;
            CCaptureParam& settings = m_app.m_Preference.CaptParam;
            // The LQB40 waits 500 ms and uses projector #1 alone, with both check boxes locked;
            // the other machines wait 100 ms and use both projectors.
            const bool lqb40 = m_nMachine == MACHINE_LQB40;
            settings.ProjectionParam.WaitTime = lqb40 ? 500 : 100;
            m_projector1->setChecked(true);
            m_projector2->setChecked(!lqb40);
            m_projector1->setEnabled(!lqb40);
            m_projector2->setEnabled(!lqb40);

            // The machine's values are written into the application's preferences, so they stay
            // there, and ApplyPreferences copies them into the working parameters.
            CPjInfo& mode = settings.ProjectionParam.PjInfo;
            GetPjInfoPreset(info.resolutionPreset, mode);
            CGrayCodeImageSize& size = settings.GrayCodeParam.ImageSize;
            size.width = mode.width;
            size.height = mode.height;
            std::copy(std::begin(mode.name), std::end(mode.name), std::begin(size.name));
            settings.CrossPointsX = info.crossPointsX;
            settings.CrossPointsY = info.crossPointsY;
            ApplyPreferences();
            // Entry (1,2) of a 3x3 homogeneous matrix is its vertical translation, so each
            // projector's offset moves up by the machine's checker overlap, for example -40 for an
            // overlap of 40.
            for (cv::Matx33f& offset : m_offsetMatrices)
                offset(1, 2) = -float(info.checkerOverlap);
        }
    }
    // Pushes the connect mode (cleared to -1 above when a library was bound) and the projector
    // count back onto the controls.
    UpdateData(true);
    UpdateBackground();
    update();
}

void CLumetraDlg::UpdateBackground() {
    QPalette colours = palette();
    // Any machine other than these two returns to the default palette.
    if (m_nMachine == MACHINE_LQB40 || m_nMachine == MACHINE_VSP30T) {
        colours.setColor(QPalette::Window, m_nMachine == MACHINE_LQB40 ? kOrange : kLightBlue);
        colours.setColor(QPalette::Button, m_nMachine == MACHINE_LQB40 ? kOrange : kLightBlue);
    } else {
        colours = QPalette();
    }
    setPalette(colours);
    // Without auto-fill the window colour in the palette would not be painted behind the dialog.
    setAutoFillBackground(true);
}

QColor CLumetraDlg::BackgroundColor() const { return palette().color(QPalette::Window); }

// Connect mode 0 is projector only, 1 projector and camera, and -1 neither; going to the controls,
// -1 clears both radios.
void CLumetraDlg::UpdateData(bool toControls) {
    if (toControls) {
        SetRadio(m_connectProjector, m_nConnectMode == 0);
        SetRadio(m_connectProjectorCamera, m_nConnectMode == 1);
        m_projectorCountLabel->setText(QString::number(m_projectorCount));
        return;
    }
    m_nConnectMode = m_connectProjector->isChecked() ? 0 : m_connectProjectorCamera->isChecked() ? 1 : -1;
}

// Only these fields of the working parameters are replaced; the rest keep what they held before.
void CLumetraDlg::ApplyPreferences() {
    const CPreference& preference = m_app.m_Preference;
    const CCaptureParam& from = preference.CaptParam;
    m_param.MaxExposureTime = from.MaxExposureTime;
    m_param.MinExposureTime = from.MinExposureTime;
    m_param.VarExposureStep = from.VarExposureStep;
    m_param.ProjectionParam = from.ProjectionParam;
    m_param.GrayCodeParam = from.GrayCodeParam;
    m_param.CrossPointsX = from.CrossPointsX;
    m_param.CrossPointsY = from.CrossPointsY;
    m_workFolder = preference.WorkDir + "/";
    m_saveFolder = preference.SaveDir + "/";
}

bool CLumetraDlg::LoadDll() {
    // The connection changes before the attempt, so even a failed load makes an earlier run belong
    // to another connection.
    NewConnection();
    try {
        m_api.Load(m_nMachine);
        return true;
    } catch (DllInitError error) {
        m_app.Prompt().Message(DllInitErrorMessage(error), lumetra::Prompt::Icon::Stop);
        return false;
    }
}

void CLumetraDlg::UnloadDll() {
    // A new connection starts only when something was loaded or bound, so releasing nothing leaves
    // the current connection, and a run made on it, as they were.
    if (m_api.IsLoaded() || m_api.IsBound())
        NewConnection();
    m_api.Unload();
}

void CLumetraDlg::NewConnection() {
    // Unsigned, so counting past the maximum wraps around in a defined way.
    ++m_connection;
    m_bFirmwareReady = false;
}

void CLumetraDlg::RunControlWork(const QString& control, const std::function<void()>& work,
                                 const std::function<void()>& brokenOff) {
    // The exception is only recorded inside the catch, and the reporting runs afterwards in a try
    // block of its own.
    std::exception_ptr broken;
    try {
        work();
        return;
    } catch (...) {
        broken = std::current_exception();
    }
    // Telling may itself run short of what broke the work; the program goes on regardless.
    try {
        if (brokenOff)
            brokenOff();
        const QString why = ExceptionReason(broken);
        qWarning().noquote() << control << "broken off:" << why;
        // The controls come back on before the message, whatever state the broken work left them
        // in.
        EnableControls(true);
        m_app.Prompt().Message(QString(kWorkBroken).arg(control, why), lumetra::Prompt::Icon::Stop);
    } catch (...) {
        // If the telling itself throws, the controls are still turned back on and the exception
        // goes no further.
        EnableControls(true);
    }
}

void CLumetraDlg::OnBnClickedConnectMode(QAbstractButton* button) {
    auto* radio = static_cast<QRadioButton*>(button);
    // The printer name belongs only to a connection that this click sets up.
    m_printerName.clear();
    // A radio that the click left unchecked releases the library; a checked one loads it, and
    // LoadDll has already reported a load that failed.
    if (!radio->isChecked()) {
        m_bFirmwareReady = false;
        UnloadDll();
    } else if (LoadDll()) {
        if (m_api.IsBound()) {
            // Any machine other than the LQB40 connects under the VSP-30T model's printer name.
            m_printerName = PrinterNameOfModel(m_nMachine == MACHINE_LQB40 ? "LQB-40" : "VSP-30T");
            if (m_api.Connect(m_printerName)) {
                m_bFirmwareReady = m_api.ProjectorLightOn();
            } else {
                m_app.Prompt().Message(kFirmwareConnectionFailed, lumetra::Prompt::Icon::Stop);
                SetRadio(radio, false);
                m_bFirmwareReady = false;
                UnloadDll();
            }
        } else {
            m_app.Prompt().Message(kNoApi, lumetra::Prompt::Icon::Exclamation);
            SetRadio(radio, false);
            UnloadDll();
        }
    }
    // The mode is read back after any unchecking above: when a connection fails, the exclusive
    // group has already cleared the other radio, so the mode becomes -1.
    UpdateData(false);
}

bool CLumetraDlg::SetupDevices(int connectMode) {
    const tagMACHINE_INFO* info = FindMachineInfo(m_nMachine);
    const int count = m_app.SetupProjectors(m_printerName);
    // The chosen machine must be in the table and at least its number of projectors must be found.
    if (!info || count < info->projectorCount)
        return false;
    m_projectorMask = 0;
    // One bit per projector found, so two projectors give a mask of 3.
    for (int i = 0; i < count; ++i)
        m_projectorMask |= 1 << i;
    // Only mode 1 sets up the camera; mode 0 stops any running preview.
    if (connectMode == 1) {
        if (!m_app.SetupCamera())
            return false;
    } else {
        StopCameraPreview();
    }
    // The count reaches the label only on success.
    m_projectorCount = count;
    UpdateData(true);
    return true;
}

void CLumetraDlg::OnBnClickedPattern(int pattern) {
    // Each mode sets itself up once and clears the other mode's flag, so switching modes redoes
    // the set-up on the next click.
    if (m_nConnectMode == 0) {
        if (!m_bProjectorsReady)
            m_bProjectorsReady = SetupDevices(0);
        if (m_bProjectorsReady && m_bPreviewRunning)
            StopCameraPreview();
        m_bDevicesReady = false;
    } else if (m_nConnectMode == 1) {
        if (!m_bDevicesReady)
            m_bDevicesReady = SetupDevices(1);
        if (m_bDevicesReady && !m_bPreviewRunning)
            StartCameraPreview();
        m_bProjectorsReady = false;
    } else {
        m_bProjectorsReady = false;
        m_bDevicesReady = false;
    }
    if (m_bProjectorsReady || m_bDevicesReady)
        ShowPatterns(m_projectorMask, pattern);
}

void CLumetraDlg::ShowPatterns(int projectorMask, int pattern) {
    const QCheckBox* chosen[2] = {m_projector1, m_projector2};
    // At most two projectors, and no more than the application holds controllers for.
    for (size_t i = 0; i < 2 && i < m_app.m_PjCtrls.size(); ++i) {
        IPjCtrl& output = *m_app.m_PjCtrls[i];
        // Example: with mask 3 and only #1 checked, projector 1 shows the pattern and projector 2
        // goes blank.
        if ((projectorMask & (1 << i)) && chosen[i]->isChecked())
            m_patterns->ProjectPattern(output, m_param.ProjectionParam, pattern);
        else
            output.ShowBlank();
    }
}

bool CLumetraDlg::StartCameraPreview() {
    CCameraArrayCtrl* cameras = m_app.m_pCameraArrayCtrl.get();
    // Without a camera set there is nothing to start, as with a camera that does not start.
    if (cameras) {
        // Both matrices take camera 0's frame size before the start, so OnTimer captures into a
        // matrix already sized.
        const cv::Size size = cameras->GetFrameSize(0);
        m_previewGray.create(size, CV_8UC1);
        m_previewColor.create(size, CV_8UC3);
    }
    if (!cameras || !cameras->Start(-1)) {
        m_app.Prompt().Message(kCannotStartCamera, lumetra::Prompt::Icon::Stop);
        m_bPreviewRunning = false;
        return false;
    }
    // Any earlier timer is killed first, so only one preview timer ever runs.
    if (m_previewTimerId)
        killTimer(m_previewTimerId);
    m_previewTimerId = startTimer(kPreviewPeriodMs);
    m_bPreviewRunning = true;
    return true;
}

void CLumetraDlg::StopCameraPreview() {
    // Works whether or not a camera set exists or the preview was running.
    if (CCameraArrayCtrl* cameras = m_app.m_pCameraArrayCtrl.get())
        cameras->Stop(-1);
    if (m_previewTimerId)
        killTimer(m_previewTimerId);
    m_previewTimerId = 0;
    // Releasing makes the preview matrix empty, which stops the frame from drawing it.
    m_previewGray.release();
    m_previewColor.release();
    m_bPreviewRunning = false;
}

void CLumetraDlg::timerEvent(QTimerEvent* event) {
    // A preview frame that cannot be taken stops the preview, told once.
    if (event->timerId() == m_previewTimerId)
        RunControlWork("Preview", [this, id = event->timerId()] { OnTimer(id); }, [this] { StopCameraPreview(); });
    else
        QDialog::timerEvent(event);
}

void CLumetraDlg::OnTimer(int timerId) {
    // Ignores a timer that has been replaced or stopped since this event was queued.
    if (timerId != m_previewTimerId || !m_previewTimerId)
        return;
    CCameraArrayCtrl* cameras = m_app.m_pCameraArrayCtrl.get();
    if (!cameras || !cameras->IsStarted(0))
        return;
    // A frame that did not come leaves the last picture on screen.
    if (!cameras->Capture(0, m_previewColor) || m_previewColor.type() != CV_8UC3)
        return;
    // The grey picture overwrites the matrix the preview frame paints, and update only schedules a
    // repaint.
    cv::cvtColor(m_previewColor, m_previewGray, cv::COLOR_BGR2GRAY);
    m_preview->update();
}

void CLumetraDlg::OnBnClickedCameraProperty() {
    // Only camera 0's properties are shown, and nothing happens without a camera set.
    if (CCameraArrayCtrl* cameras = m_app.m_pCameraArrayCtrl.get())
        cameras->ShowPropertyDialog(0);
}

void CLumetraDlg::OnBnClickedPreference() {
    lumetra::Prompt& prompt = m_app.Prompt();
    // The dialog opens again, from the preferences in force, until it is cancelled or every check
    // passes.
    for (;;) {
        CPrefDlg dialog(prompt, this);
        dialog.m_bProduction = !m_modelName.isEmpty();
        dialog.m_Preference = m_app.m_Preference;
        dialog.OnInitDialog();
        const int result = runPreferenceDialog ? runPreferenceDialog(dialog) : dialog.exec();
        // Cancelling recopies the preferences in force and leaves them unchanged.
        if (result != QDialog::Accepted) {
            ApplyPreferences();
            return;
        }

        bool passed = true;
        // The edited preferences are taken only when their camera-parameter file loads, and that
        // load also replaces the calibration; any other outcome keeps both and asks again.
        switch (ReadCameraParamFile(dialog.m_Preference.CameraParam, m_calibParam)) {
        case CameraParamRead::Loaded: m_app.m_Preference = dialog.m_Preference; break;
        case CameraParamRead::NotOpened:
            prompt.Message(kCameraParamMissing, lumetra::Prompt::Icon::Stop);
            passed = false;
            break;
        case CameraParamRead::Failed:
            prompt.Message(kCameraParamLoadFailed, lumetra::Prompt::Icon::Stop);
            passed = false;
            break;
        case CameraParamRead::Error:
            prompt.Message(kCameraParamWrong, lumetra::Prompt::Icon::Stop);
            passed = false;
            break;
        }
        // The patterns follow the settings now in force, the edited ones once accepted.
        BuildPatterns();
        // A folder that MakeDefaultFolder did not make still passes when it already exists as a
        // directory.
        if (!MakeDefaultFolder(dialog.m_Preference.SaveDir) && !IsDirectory(dialog.m_Preference.SaveDir)) {
            prompt.Message(kSaveDirMissing, lumetra::Prompt::Icon::Stop);
            passed = false;
        }
        if (!MakeDefaultFolder(dialog.m_Preference.WorkDir) && !IsDirectory(dialog.m_Preference.WorkDir)) {
            prompt.Message(kWorkDirMissing, lumetra::Prompt::Icon::Stop);
            // A missing work folder reopens the dialog at once, with no further check of the
            // outcome.
            continue;
        }
        if (passed) {
            // Only here do the accepted preferences reach the working parameters and folders.
            ApplyPreferences();
            return;
        }
    }
}

void CLumetraDlg::EnableControls(bool enable) {
    QWidget* controls[] = {m_connectProjector, m_connectProjectorCamera, m_patternOff, m_patternAll,
                           m_patternStripe,    m_cameraProperty,         m_capture,    m_evaluate,
                           m_preference,       m_calculate};
    // In production the machine list stays locked whatever is asked.
    if (m_modelName.isEmpty())
        m_machineCombo->setEnabled(enable);
    for (QWidget* control : controls)
        control->setEnabled(enable);
    // The LQB40's projector check boxes stay as OnCbnSelchangeMachine locked them.
    if (m_nMachine != MACHINE_LQB40) {
        m_projector1->setEnabled(enable);
        m_projector2->setEnabled(enable);
    }
}

void CLumetraDlg::OnBnClickedCancel() { reject(); }

void CLumetraDlg::reject() {
    // Every close through reject, Escape included, releases the device library first.
    UnloadDll();
    QDialog::reject();
}

void CLumetraDlg::OnAbout() {
    // Runs modally and returns when the about box is closed.
    CAboutDlg about(this);
    about.exec();
}
