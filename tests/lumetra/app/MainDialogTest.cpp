// The main dialog offscreen against an emulated VSP-30T: a private spooler queue names the
// machine, which answers as a USB printer under umockdev; projectors are fixture displays on
// the printer's hub and the camera a virtual one.
#include "lumetra/app/LumetraApp.h"
#include "lumetra/app/LumetraDlg.h"
#include "lumetra/app/PrefDlg.h"
#include "lumetra/core/PjCtrlDisplay.h"
#include "tests/support/calib/AppTestSupport.h"
#include "tests/support/calib/CameraParamFile.h"
#include "tests/support/calib/VirtualCamera.h"

#include "devsim/emulator/MachineEmulator.h"
#include "devsim/emulator/models/InterfaceCommands.h"
#include "devsim/spooler/PrivateCupsd.h"
#include "devsim/usbfs/UmockdevPrinter.h"
#include "platform/NamedMutex.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <fstream>
#include <regex>
#include <sstream>

namespace {

// Command code that LightCommands picks out of the emulator's received commands; connecting is
// expected to send payload {0, 1} and leaving the connect mode {0, 0}.
constexpr uint16_t kProjectorLight = 0x7FC5;
const char kQueue[] = "Halvik_VSP-30T";
// The same serial goes into the emulator's options, the queue's device URI and the hub tree in
// SetUp, so all three describe one machine.
const char kSerial[] = "V0100";

// Only the serial is set; the product is left as MachineOptions has it.
devsim::MachineOptions Vsp30t() {
    devsim::MachineOptions options;
    options.serialNumber = kSerial;
    return options;
}

// A camera-parameter file whose focal length is `fx`; `brokenPoses` spoils the pose list,
// so the file fails to load after its lens was read.
void WriteCameraParam(const std::string& path, double fx, bool brokenPoses = false) {
    // Principal point (960, 540) is the centre of the 1920 x 1080 frames the virtual camera's
    // preview delivers.
    CIntrinsicParam lens;
    lens.K = cv::Matx33d(fx, 0, 960, 0, fx, 540, 0, 0, 1);
    lens.UpdateInverse();
    calibtest::WriteCameraParamFile(path, lens);
    if (!brokenPoses)
        return;
    // The whole file is read and the input closed before the same path is opened for writing,
    // since the ofstream below truncates it.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    in.close();
    // Every <Num>...</Num> element, not only the first, gets -1, so the lens part stays readable
    // while the pose list cannot load.
    std::ofstream(path) << std::regex_replace(text.str(), std::regex("<Num>[^<]*</Num>"), "<Num>-1</Num>");
}

// Each test gets its own spooler, emulator and app; members are built in declaration order, so
// machine_ exists before usb_ takes it, and they are destroyed in reverse, so the USB device goes
// before the emulator.
class MainDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // ASSERT in SetUp ends the test at once, with the spooler's log, when the spooler did not
        // start.
        ASSERT_TRUE(cupsd_.Running()) << cupsd_.Log();
        devsim::AddInterfaceCommands(machine_, "VSP-30T");
        ASSERT_TRUE(cupsd_.AddQueue(kQueue, "Halvik VSP-30T", std::string("usb://Halvik/VSP-30T?serial=") + kSerial))
            << cupsd_.Log();
        LumetraEnvironment env;
        env.profilePath = QString::fromStdString(folder_ / "Lumetra.ini");
        env.prompt = &prompt_;
        env.clock = &clock_;
        env.libraryFolder = HALVIK_DEVLIB_DIR;
        // The printer's hub under kSerial: the printer sits at kPrinterPort between the two
        // projector keys 2222 and 4444, which ProjectorDisplays below also names; the last port
        // has no device.
        env.usb = HubTree(kSerial, {2222, kPrinterPort, 4444, kNoDevice});
        env.displays = ProjectorDisplays({2222, 4444});
        // Each call returns a fresh virtual camera array, so a camera set up again starts clean.
        env.createCameras = [] { return std::make_unique<calibtest::VirtualCameraArray>(); };
        app_ = std::make_unique<CLumetraApp>(env);
    }
    void TearDown() override {
        // The dialog was built on a reference to *app_, so it is released first, and both go
        // before the mutex below is removed.
        dialog_.reset();
        app_.reset();
        // A global: reset so a production start in one test cannot carry into the next.
        g_bProductionMode = false;
        // The port's mutex is named after the queue and outlives the process otherwise.
        halvik::NamedMutex::Remove(std::string("Global\\RemoteController ") + kQueue);
    }

    // An empty model gives a normal start; a model name such as "VSP-30T" gives a production
    // start. OnInitDialog is called by hand because the dialog is never exec'd.
    CLumetraDlg& Open(const QString& model = {}) {
        dialog_ = std::make_unique<CLumetraDlg>(*app_, model);
        dialog_->OnInitDialog();
        return *dialog_;
    }
    template <typename T>
    T* Find(const char* name) {
        T* widget = dialog_->findChild<T*>(name);
        // EXPECT rather than ASSERT: a missing widget is logged with its name and the test goes
        // on.
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    void ChooseMachine(int row) {
        Find<QComboBox>("machine")->setCurrentIndex(row);
        // The selection handler is called directly after the index is set, as a user's choice
        // would trigger it.
        dialog_->OnCbnSelchangeMachine();
    }
    // The payloads of the light commands the machine received, oldest first.
    std::vector<std::vector<uint8_t>> LightCommands() const {
        std::vector<std::vector<uint8_t>> payloads;
        for (const auto& command : machine_.Commands())
            if (command.code == kProjectorLight)
                payloads.push_back(command.payload);
        return payloads;
    }
    // Only the texts; the icons are dropped.
    std::vector<QString> Messages() const {
        std::vector<QString> texts;
        for (const auto& [text, icon] : prompt_.messages)
            texts.push_back(text);
        return texts;
    }

    TestFolder folder_;
    devsim::PrivateCupsd cupsd_;
    devsim::MachineEmulator machine_{Vsp30t()};
    devsim::UmockdevPrinter usb_{machine_, 0x1A2B, 0x0030};
    lumetra::ScriptedPrompt prompt_;
    halvik::FakeClock clock_;
    std::unique_ptr<CLumetraApp> app_;
    std::unique_ptr<CLumetraDlg> dialog_;
};

// A production start locks the combo on the given model, hides both projector checks and
// Calculate, and takes VSP-30T's wait time of 100.
TEST_F(MainDialogTest, ProductionStartLocksTheMachine) {
    CLumetraDlg& dialog = Open("VSP-30T");
    EXPECT_EQ(dialog.windowTitle(), kProductionTitle);
    EXPECT_FALSE(Find<QComboBox>("machine")->isEnabled());
    EXPECT_EQ(Find<QComboBox>("machine")->currentText(), "VSP-30T");
    EXPECT_TRUE(Find<QCheckBox>("projector1")->isHidden());
    EXPECT_TRUE(Find<QCheckBox>("projector2")->isHidden());
    EXPECT_TRUE(Find<QPushButton>("calculate")->isHidden());
    EXPECT_EQ(dialog.BackgroundColor(), QColor(175, 238, 238));
    // Row 0 of the machine list is the VSP-30T, as the row-0 case of the next test also shows.
    EXPECT_EQ(dialog.Machine(), 0);
    EXPECT_EQ(dialog.WorkingParam().ProjectionParam.WaitTime, 100);
    EXPECT_TRUE(g_bProductionUi);
}

// Preset 0 and 5 x 5 cross points are put in first; both machine rows must overwrite them with
// 1366 width and 11 x 7 cross points.
TEST_F(MainDialogTest, ChoosingAMachineSetsItsConstants) {
    // Settings of another machine, which the choice replaces.
    CCaptureParam& settings = app_->m_Preference.CaptParam;
    GetPjInfoPreset(0, settings.ProjectionParam.PjInfo);
    settings.CrossPointsX = settings.CrossPointsY = 5;
    CLumetraDlg& dialog = Open();
    EXPECT_FALSE(g_bProductionUi);
    struct Case {
        int row;
        int wait;
        bool secondChecked, checksEnabled;
        QColor background;
    } cases[] = {{1, 500, false, false, QColor(255, 165, 0)}, {0, 100, true, true, QColor(175, 238, 238)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        ChooseMachine(c.row);
        EXPECT_EQ(dialog.Machine(), c.row);
        EXPECT_EQ(settings.ProjectionParam.WaitTime, c.wait);
        EXPECT_EQ(dialog.WorkingParam().ProjectionParam.WaitTime, c.wait);
        EXPECT_TRUE(Find<QCheckBox>("projector1")->isChecked());
        EXPECT_EQ(Find<QCheckBox>("projector2")->isChecked(), c.secondChecked);
        EXPECT_EQ(Find<QCheckBox>("projector1")->isEnabled(), c.checksEnabled);
        EXPECT_EQ(Find<QCheckBox>("projector2")->isEnabled(), c.checksEnabled);
        EXPECT_EQ(dialog.BackgroundColor(), c.background);
        EXPECT_EQ(settings.ProjectionParam.PjInfo.width, 1366);
        EXPECT_STREQ(settings.GrayCodeParam.ImageSize.name, "FWXGA (1366 x 768)");
        EXPECT_EQ(dialog.WorkingParam().CrossPointsX, 11);
        EXPECT_EQ(dialog.WorkingParam().CrossPointsY, 7);
        EXPECT_EQ(dialog.OffsetMatrix(1)(1, 2), 0.0f) << "the two checkers do not overlap";
    }
}

// The steps of a run switch the controls off while they work and on again afterwards.
class StepsDlg : public CLumetraDlg {
public:
    using CLumetraDlg::CLumetraDlg;
    using CLumetraDlg::EnableControls;
};

// StepsDlg only exposes the protected EnableControls. Cases: normal row 1 brings the combo back
// but not the checks; normal row 0 brings both; production brings the checks but keeps the combo
// locked.
TEST_F(MainDialogTest, ControlsComeBackAsTheModeAllows) {
    struct Case {
        QString model;
        int row;
        bool comboBack, checksBack;
    } cases[] = {{"", 1, true, false}, {"", 0, true, true}, {"VSP-30T", 0, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model.toStdString() + " row " + std::to_string(c.row));
        StepsDlg dialog(*app_, c.model);
        dialog.OnInitDialog();
        dialog.findChild<QComboBox*>("machine")->setCurrentIndex(c.row);
        dialog.OnCbnSelchangeMachine();
        // Switching off disables the listed controls and the combo whatever the mode; only
        // switching on depends on it.
        dialog.EnableControls(false);
        for (const char* name : {"connectProjector", "patternStripe", "capture", "evaluate", "preference", "calculate"})
            EXPECT_FALSE(dialog.findChild<QWidget*>(name)->isEnabled()) << name;
        EXPECT_FALSE(dialog.findChild<QComboBox*>("machine")->isEnabled());
        dialog.EnableControls(true);
        for (const char* name : {"connectProjectorCamera", "patternOff", "cameraProperty", "capture", "calculate"})
            EXPECT_TRUE(dialog.findChild<QWidget*>(name)->isEnabled()) << name;
        EXPECT_EQ(dialog.findChild<QComboBox*>("machine")->isEnabled(), c.comboBack);
        EXPECT_EQ(dialog.findChild<QCheckBox*>("projector2")->isEnabled(), c.checksBack);
    }
}

TEST_F(MainDialogTest, ConnectShowPatternsAndDisconnect) {
    CLumetraDlg& dialog = Open();
    auto* toProjector = Find<QRadioButton>("connectProjector");
    // Clicking the radio button is what connects: the library is bound and the light command {0,
    // 1} is sent.
    toProjector->click();
    ASSERT_TRUE(dialog.Api().IsBound()) << Messages().size();
    EXPECT_TRUE(dialog.FirmwareReady());
    EXPECT_EQ(dialog.ConnectMode(), 0);
    EXPECT_EQ(dialog.PrinterName(), "Halvik VSP-30T");
    EXPECT_EQ(LightCommands(), (std::vector<std::vector<uint8_t>>{{0, 1}}));

    // STRIPE with #2 unchecked: the first projector shows pattern 16, the second is blank.
    Find<QCheckBox>("projector2")->setChecked(false);
    Find<QPushButton>("patternStripe")->click();
    EXPECT_TRUE(dialog.ProjectorsReady());
    // Mask 3 means both projectors were set up, bits 0 and 1, even though only the first shows the
    // pattern.
    EXPECT_EQ(dialog.ProjectorMask(), 3);
    EXPECT_EQ(Find<QLabel>("projectorCount")->text(), "2");
    ASSERT_EQ(app_->m_PjCtrls.size(), 2u);
    auto* first = dynamic_cast<CFlippableEnabledDispPjCtrl*>(app_->m_PjCtrls[0].get());
    ASSERT_NE(first, nullptr);
    const cv::Mat& stripe = dialog.Patterns().Sets()[CLumetraDlg::kPatternStripe]->GetPattern()->GetImage();
    ASSERT_FALSE(first->IsBlank());
    // An infinity-norm of 0 means the window's image equals the stripe pattern pixel for pixel.
    EXPECT_EQ(cv::norm(first->Window()->Image(), stripe, cv::NORM_INF), 0.0);
    EXPECT_TRUE(app_->m_PjCtrls[1]->IsBlank());
    EXPECT_TRUE(prompt_.messages.empty());

    // Unchecking the connect mode turns the light off and disconnects before the library goes.
    toProjector->setAutoExclusive(false);
    toProjector->setChecked(false);
    dialog.OnBnClickedConnectMode(toProjector);
    // The light-off payload is appended after the earlier {0, 1}, so the order of commands is
    // checked too.
    EXPECT_EQ(LightCommands(), (std::vector<std::vector<uint8_t>>{{0, 1}, {0, 0}}));
    EXPECT_FALSE(dialog.Api().IsLoaded());
    EXPECT_FALSE(dialog.FirmwareReady());
    EXPECT_EQ(dialog.ConnectMode(), -1);
}

TEST_F(MainDialogTest, FailedConnectionUnbinds) {
    // With the machine absent the connection fails: one Stop message, the radio button unchecked
    // again, mode -1 and the library unloaded.
    machine_.SetPresent(false);
    CLumetraDlg& dialog = Open();
    auto* toProjector = Find<QRadioButton>("connectProjector");
    toProjector->click();
    ASSERT_EQ(prompt_.messages.size(), 1u);
    EXPECT_EQ(prompt_.messages[0].first, kFirmwareConnectionFailed);
    EXPECT_EQ(prompt_.messages[0].second, lumetra::Prompt::Icon::Stop);
    EXPECT_FALSE(toProjector->isChecked());
    EXPECT_EQ(dialog.ConnectMode(), -1);
    EXPECT_FALSE(dialog.Api().IsLoaded());
    EXPECT_FALSE(dialog.FirmwareReady());

    // Patterns need a connect mode: nothing is set up, nothing shown.
    Find<QPushButton>("patternAll")->click();
    EXPECT_FALSE(dialog.ProjectorsReady());
    EXPECT_TRUE(app_->m_PjCtrls.empty());
}

TEST_F(MainDialogTest, CameraModeRunsThePreviewUntilProjectorMode) {
    CLumetraDlg& dialog = Open();
    // Camera mode is mode 1; Pattern OFF then sets up the devices and starts the preview without
    // readying projectors.
    Find<QRadioButton>("connectProjectorCamera")->click();
    ASSERT_EQ(dialog.ConnectMode(), 1);
    Find<QPushButton>("patternOff")->click();
    ASSERT_TRUE(dialog.DevicesReady()) << (Messages().empty() ? "" : Messages()[0].toStdString());
    EXPECT_FALSE(dialog.ProjectorsReady());
    ASSERT_TRUE(dialog.PreviewRunning());
    ASSERT_NE(app_->m_pCameraArrayCtrl, nullptr);
    EXPECT_TRUE(app_->m_pCameraArrayCtrl->IsStarted(0));
    // The preview timer is fired by hand with its own id, so one frame is pulled synchronously.
    dialog.OnTimer(dialog.PreviewTimerId());
    EXPECT_EQ(dialog.PreviewImage().size(), cv::Size(1920, 1080));
    EXPECT_EQ(dialog.PreviewImage().type(), CV_8UC1);
    // Picture aspect 1920/1080 = 1.78 is wider than the 480 x 480 area's 1, so the width stays 480
    // and the height becomes 480 x 1080 / 1920 = 270. For the 480 x 100 area, aspect 4.8, the
    // whole area comes back rather than 178 x 100.
    EXPECT_EQ(CPreviewFrame::PaintRect(QRect(0, 0, 480, 480), cv::Size(1920, 1080)), QRect(0, 0, 480, 270))
        << "a wider picture keeps its aspect";
    EXPECT_EQ(CPreviewFrame::PaintRect(QRect(0, 0, 480, 100), cv::Size(1920, 1080)), QRect(0, 0, 480, 100));

    // Going to projector mode stops the preview, empties its image and stops camera 0.
    Find<QRadioButton>("connectProjector")->click();
    Find<QPushButton>("patternAll")->click();
    EXPECT_TRUE(dialog.ProjectorsReady());
    EXPECT_FALSE(dialog.DevicesReady());
    EXPECT_FALSE(dialog.PreviewRunning());
    EXPECT_TRUE(dialog.PreviewImage().empty());
    EXPECT_FALSE(app_->m_pCameraArrayCtrl->IsStarted(0));
    EXPECT_TRUE(prompt_.messages.empty());
}

TEST_F(MainDialogTest, PreferenceDialogReopensUntilItsSettingsHold) {
    const std::string good = folder_ / "camera.xml";
    const std::string broken = folder_ / "broken.xml";
    const std::string notXml = folder_ / "notes.txt";
    WriteCameraParam(good, 1000);
    // fx 500 tells this file apart from the good one's 1000 if it were ever taken.
    WriteCameraParam(broken, 500, true);
    std::ofstream(notXml) << "not a calibration\n";
    app_->m_Preference.CameraParam = good;
    app_->m_Preference.SaveDir = app_->m_Preference.WorkDir = folder_.Path();
    CLumetraDlg& dialog = Open();
    ASSERT_EQ(dialog.CameraCalibration().Intrinsic.fx(), 1000);

    int runs = 0;
    // The hook replaces the modal run; the dialog reopens after each accepted run whose settings
    // fail, and run 4's rejection ends the loop.
    dialog.runPreferenceDialog = [&](CPrefDlg& pref) {
        ++runs;
        EXPECT_FALSE(pref.m_bProduction);
        switch (runs) {
        case 1:  // a work folder that is not there
            pref.m_Preference.WorkDir = folder_ / "missing";
            return int(QDialog::Accepted);
        case 2:  // a calibration that fails half-way
            pref.m_Preference.WorkDir = folder_.Path();
            pref.m_Preference.CameraParam = broken;
            return int(QDialog::Accepted);
        case 3:  // not a calibration file at all, and a save folder that is not there
            // Run 2 had set the work folder back, yet run 3 opens with run 1's missing folder, so
            // the settings of the failed calibration run are not what reopens.
            EXPECT_EQ(pref.m_Preference.WorkDir, folder_ / "missing") << "taken with the calibration of run 1";
            pref.m_Preference.WorkDir = folder_.Path();
            pref.m_Preference.CameraParam = notXml;
            pref.m_Preference.SaveDir = folder_ / "gone";
            return int(QDialog::Accepted);
        default:
            return int(QDialog::Rejected);
        }
    };
    dialog.OnBnClickedPreference();
    EXPECT_EQ(runs, 4);
    ASSERT_EQ(prompt_.messages.size(), 4u);
    EXPECT_EQ(prompt_.messages[0].first, kWorkDirMissing);
    EXPECT_EQ(prompt_.messages[1].first, kCameraParamLoadFailed);
    // Either key is accepted for the text file.
    EXPECT_TRUE(prompt_.messages[2].first == kCameraParamWrong || prompt_.messages[2].first == kCameraParamMissing);
    EXPECT_EQ(prompt_.messages[3].first, kSaveDirMissing);
    for (const auto& [text, icon] : prompt_.messages)
        EXPECT_EQ(icon, lumetra::Prompt::Icon::Stop);
    // None of the failed runs replaces the calibration loaded at opening, nor the stored path.
    EXPECT_EQ(dialog.CameraCalibration().Intrinsic.fx(), 1000) << "a file that failed leaves the calibration";
    EXPECT_EQ(app_->m_Preference.CameraParam, good);
}

TEST_F(MainDialogTest, AcceptedPreferencesTakeEffect) {
    const std::string good = folder_ / "camera.xml";
    WriteCameraParam(good, 800);
    CLumetraDlg& dialog = Open();
    tagPJ_INFO wxga;
    ASSERT_TRUE(GetPjInfoPreset(0, wxga));
    dialog.runPreferenceDialog = [&](CPrefDlg& pref) {
        pref.m_Preference.CameraParam = good;
        pref.m_Preference.SaveDir = pref.m_Preference.WorkDir = folder_.Path();
        // PjInfo is cleared first so the width checked below can only come from preset 0.
        pref.m_Preference.CaptParam.ProjectionParam.PjInfo = CPjInfo();
        GetPjInfoPreset(0, pref.m_Preference.CaptParam.ProjectionParam.PjInfo);
        return int(QDialog::Accepted);
    };
    dialog.OnBnClickedPreference();
    EXPECT_TRUE(prompt_.messages.empty());
    EXPECT_EQ(app_->m_Preference.CameraParam, good);
    EXPECT_EQ(dialog.CameraCalibration().Intrinsic.fx(), 800);
    // Both folders come back with a trailing slash added.
    EXPECT_EQ(dialog.WorkFolder(), folder_.Path() + "/");
    EXPECT_EQ(dialog.SaveFolder(), folder_.Path() + "/");
    EXPECT_EQ(dialog.WorkingParam().ProjectionParam.PjInfo.width, wxga.width);
    // The patterns follow the new display mode at once.
    const cv::Mat& lit = dialog.Patterns().Sets()[CLumetraDlg::kPatternAll]->GetPattern()->GetImage();
    // The ALL pattern is rebuilt at the new mode's size without reconnecting.
    EXPECT_EQ(lit.size(), cv::Size(wxga.width, wxga.height));
}

}  // namespace
