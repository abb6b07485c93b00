// The application object: command-line modes with a private profile, the projector and
// camera set-up on fixture devices, and the program run as a process.
#include "lumetra/app/AboutDlg.h"
#include "lumetra/app/LumetraApp.h"
#include "lumetra/app/LumetraDlg.h"
#include "lumetra/app/PrefDlg.h"
#include "lumetra/core/PjCtrlDisplay.h"
#include "tests/support/calib/AppTestSupport.h"
#include "tests/support/calib/VirtualCamera.h"
#include "tests/support/rig/VideoFileCamera.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStringList>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

// The one device URI every known queue resolves to; its serial is the same one the hub fixtures
// below are given, so the printer found through a queue and the printer on the hub agree.
const char kPrinterUri[] = "usb://Halvik/printer?serial=PRN0042";

// Builds the queue-to-port lookup the application is given. Only the two queue names listed here
// resolve to the URI, and any other name gives nullopt, as a queue with no known port would.
PrinterPortLookup Ports() {
    return [](const std::string& queue) -> std::optional<std::string> {
        if (queue == "Halvik_LQB-40" || queue == "Halvik_VSP-30T")
            return std::string(kPrinterUri);
        return std::nullopt;
    };
}

// Each test gets its own scratch folder, scripted prompt and fake clock, and Environment() wires
// all three into the application.
class AppTest : public ::testing::Test {
protected:
    // A fresh account: not even the user's data folder exists yet.
    void SetUp() override { qputenv("XDG_DATA_HOME", QByteArray::fromStdString(folder_ / "home/.local/share")); }
    // InitInstance with arguments sets the global production flag, so it is cleared here;
    // otherwise every later test would start in production mode.
    void TearDown() override {
        g_bProductionMode = false;
        qunsetenv("XDG_DATA_HOME");
    }

    // Returns a fresh environment on each call, so a test can replace runMainDialog, usb, displays
    // or createCameras without touching another case. The profile path is the same file that
    // StoreSaveDir and StoredSaveDir open.
    LumetraEnvironment Environment() {
        LumetraEnvironment env;
        env.profilePath = QString::fromStdString(folder_ / "Lumetra.ini");
        env.prompt = &prompt_;
        env.clock = &clock_;
        env.libraryFolder = HALVIK_DEVLIB_DIR;
        env.printerPorts = Ports();
        return env;
    }
    // Each helper opens its own QSettings on the profile and lets it go out of scope, which writes
    // the file. The stored value is therefore on disk before the application reads it, and a value
    // the application wrote is read back from disk.
    void StoreSaveDir(const QString& dir) {
        QSettings profile(QString::fromStdString(folder_ / "Lumetra.ini"), QSettings::IniFormat);
        profile.setValue("Pref/SaveDir", dir);
    }
    QString StoredSaveDir() {
        QSettings profile(QString::fromStdString(folder_ / "Lumetra.ini"), QSettings::IniFormat);
        return profile.value("Pref/SaveDir").toString();
    }

    // The profile, and in production runs the fake home with its data folders, live under this
    // folder.
    TestFolder folder_;
    lumetra::ScriptedPrompt prompt_;
    halvik::FakeClock clock_;
};

TEST_F(AppTest, CommandLineChoosesTheMode) {
    struct Case {
        QStringList arguments;
        bool dialog;
        std::string saveDir;  // while the program runs
        QString title;
    } cases[] = {
        {{}, true, "/stored/save", "Lumetra"},
        {{"LQB-40"}, true, ProductionSaveDir("LQB-40"), kProductionTitle},
        {{"VSP-30T", "ignored"}, true, ProductionSaveDir("VSP-30T"), kProductionTitle},
        {{"lqb-40"}, false, "", ""},
        {{"KTR-6"}, false, "", ""},
    };
    // Each case first stores "/stored/save", so the last check in the loop can tell whether a run
    // wrote its own folder back into the profile.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        StoreSaveDir("/stored/save");
        LumetraEnvironment env = Environment();
        std::optional<QString> title;
        // Stands in for the modal run. It only initialises the dialog and records its title, so
        // title stays empty when the application refuses to show the dialog at all.
        env.runMainDialog = [&](CLumetraDlg& dialog) {
            dialog.OnInitDialog();
            title = dialog.windowTitle();
        };
        CLumetraApp app(env);
        // InitInstance is expected to return false in every case: with a dialog, without one, and
        // for a refused model.
        EXPECT_FALSE(app.InitInstance(c.arguments));
        // Any argument switches production mode on, even a lowercase or unsupported model name
        // that then gets no dialog.
        EXPECT_EQ(g_bProductionMode, !c.arguments.isEmpty());
        EXPECT_EQ(title.has_value(), c.dialog);
        if (c.dialog) {
            EXPECT_EQ(*title, c.title);
            EXPECT_EQ(app.m_Preference.SaveDir, c.saveDir);
        }
        EXPECT_EQ(app.ExitInstance(), 0);
        EXPECT_EQ(StoredSaveDir(), "/stored/save") << "a production run's folder is for that run only";
        // A refused model ends quietly, without a message.
        EXPECT_TRUE(prompt_.messages.empty());
    }
}

TEST_F(AppTest, ProductionStartMakesItsSaveFolderAndTheDialogShowsIt) {
    // The data folder comes from XDG_DATA_HOME, set in SetUp, plus the company and program folders
    // and the model name.
    const std::string expected = folder_ / "home/.local/share/Halvik Corporation/Lumetra/VSP-30T";
    LumetraEnvironment env = Environment();
    int preferenceRuns = 0;
    env.runMainDialog = [&](CLumetraDlg& dialog) {
        dialog.OnInitDialog();
        EXPECT_TRUE(QFileInfo(QString::fromStdString(expected)).isDir());
        // Replaces the modal run of the preference dialog. The hook checks that the save field
        // shows the production folder and that its browse button is hidden. It returns Rejected so
        // the preference stays unchanged.
        dialog.runPreferenceDialog = [&](CPrefDlg& pref) {
            ++preferenceRuns;
            pref.OnInitDialog();
            EXPECT_EQ(pref.findChild<QLineEdit*>("saveDir")->text().toStdString(), expected);
            EXPECT_TRUE(pref.findChild<QPushButton*>("browseSaveDir")->isHidden());
            return int(QDialog::Rejected);
        };
        dialog.OnBnClickedPreference();
    };
    CLumetraApp app(env);
    app.InitInstance({"VSP-30T"});
    EXPECT_EQ(app.m_Preference.SaveDir, expected);
    EXPECT_EQ(preferenceRuns, 1);
    // A second start finds the folder there and keeps it.
    LumetraEnvironment quiet = Environment();
    quiet.runMainDialog = [](CLumetraDlg&) {};
    CLumetraApp again(quiet);
    again.InitInstance({"VSP-30T"});
    EXPECT_TRUE(QFileInfo(QString::fromStdString(expected)).isDir());
}

// A production start on an account without ~/.local makes every missing level, and each is
// the user's alone: another local user can neither add files anywhere along the way (a
// ~/.local/bin of theirs would run at the next login) nor inside the results.
TEST_F(AppTest, AProductionStartMakesNothingOthersMayWrite) {
    // The account's parent is open to all, as /home is.
    ASSERT_EQ(::chmod(folder_.Path().c_str(), 0755), 0);
    LumetraEnvironment env = Environment();
    env.runMainDialog = [](CLumetraDlg&) {};
    CLumetraApp app(env);
    app.InitInstance({"VSP-30T"});
    // Every level from the account folder down is expected to be new. lstat is used so that a
    // symlink in place of a folder fails the directory check. The 07777 mask keeps the setuid,
    // setgid and sticky bits, so the mode must be exactly 0700.
    const std::vector<std::string> made = {"home", "home/.local", "home/.local/share", "home/.local/share/Halvik Corporation",
                                           "home/.local/share/Halvik Corporation/Lumetra",
                                           "home/.local/share/Halvik Corporation/Lumetra/VSP-30T"};
    for (const std::string& level : made) {
        SCOPED_TRACE(level);
        struct stat st {};
        ASSERT_EQ(::lstat((folder_ / level).c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0700u);
    }
    if (::geteuid() != 0 || std::system("setpriv --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "a second user needs root (and setpriv) to start";
    for (const std::string& level : made) {
        SCOPED_TRACE(level);
        // Tries to create a "bin" folder in each level as another user id with no extra groups.
        // The command must fail and leave nothing behind.
        const std::string plant = "setpriv --reuid=65534 --regid=65534 --clear-groups mkdir '" + (folder_ / level) +
                                  "/bin' 2>/dev/null";
        EXPECT_NE(std::system(plant.c_str()), 0) << "another user added a folder";
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(folder_ / level + "/bin")));
    }
}

// Each entry of ports says what is on hub ports 1 to 4: the printer, a display named by its
// number, or nothing. Outputs are named "HDMI-" plus that number. An LQB-40 takes only the highest
// port with a monitor: {printer, 2222, none, 4444} gives HDMI-4444. A VSP-30T takes ports 1 and 3,
// so a monitor on port 4 is ignored. A VSP-30T with the printer on port 1 gets no outputs and a
// Stop message. Any other model gets nothing and no message.
TEST_F(AppTest, ProjectorsFollowTheHubPorts) {
    struct Case {
        const char* name;
        std::string printer;
        std::vector<int> ports;  // hub ports 1 to 4
        std::vector<std::string> outputs;
        bool failureShown;
    } cases[] = {
        {"LQB-40: the highest port with a monitor", "Halvik LQB-40", {kPrinterPort, 2222, kNoDevice, 4444}, {"HDMI-4444"}, false},
        {"LQB-40 without monitors", "Halvik LQB-40", {kPrinterPort, kNoDevice, kNoDevice, kNoDevice}, {}, false},
        {"VSP-30T: ports 1 and 3", "Halvik VSP-30T", {2222, kPrinterPort, 4444, kNoDevice}, {"HDMI-2222", "HDMI-4444"}, false},
        {"VSP-30T with nothing on port 3", "Halvik VSP-30T", {2222, kPrinterPort, kNoDevice, 4444}, {"HDMI-2222"}, false},
        {"VSP-30T with the printer on port 1", "Halvik VSP-30T", {kPrinterPort, kNoDevice, 4444, kNoDevice}, {}, true},
        {"another printer", "Halvik KTR-6", {2222, kPrinterPort, 4444, kNoDevice}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The prompt is shared by all cases, so messages from the previous case are cleared first.
        prompt_.messages.clear();
        LumetraEnvironment env = Environment();
        env.usb = HubTree("PRN0042", c.ports);
        auto displays = ProjectorDisplays({2222, 4444});
        env.displays = displays;
        CLumetraApp app(env);
        // The return value is the number of projector controls made, in the order of the expected
        // outputs.
        ASSERT_EQ(app.SetupProjectors(c.printer), int(c.outputs.size()));
        for (size_t i = 0; i < c.outputs.size(); ++i) {
            EXPECT_EQ(app.m_PjCtrls[i]->DeviceName(), c.outputs[i]);
            auto* display = dynamic_cast<CFlippableEnabledDispPjCtrl*>(app.m_PjCtrls[i].get());
            ASSERT_NE(display, nullptr);
            EXPECT_NE(display->Window(), nullptr) << "each output covers its display";
            EXPECT_FALSE(display->m_bReverseRows || display->m_bReverseColumns);
        }
        // One display mode is set per output, and each is 1366 wide.
        ASSERT_EQ(displays->setModes.size(), c.outputs.size());
        for (const auto& [output, mode] : displays->setModes)
            EXPECT_EQ(mode.width, 1366);
        ASSERT_EQ(prompt_.messages.size(), c.failureShown ? 1u : 0u);
        if (c.failureShown) {
            EXPECT_EQ(prompt_.messages[0].first, kProjectorInitFailed);
            EXPECT_EQ(prompt_.messages[0].second, lumetra::Prompt::Icon::Stop);
        }
    }
}

TEST_F(AppTest, SetupProjectorsReplacesTheOutputs) {
    LumetraEnvironment env = Environment();
    env.usb = HubTree("PRN0042", {2222, kPrinterPort, 4444, kNoDevice});
    env.displays = ProjectorDisplays({2222, 4444});
    CLumetraApp app(env);
    ASSERT_EQ(app.SetupProjectors("Halvik VSP-30T"), 2);
    // The weak pointer does not own the first control. It expires once the second setup drops that
    // control, and ExitInstance then empties the list.
    std::weak_ptr<IPjCtrl> first = app.m_PjCtrls[0];
    ASSERT_EQ(app.SetupProjectors("Halvik VSP-30T"), 2);
    EXPECT_TRUE(first.expired());
    app.ExitInstance();
    EXPECT_TRUE(app.m_PjCtrls.empty());
}

TEST_F(AppTest, ACameraThatDeliversAnotherFrameSizeIsRefused) {
    // The real capture back-end on a 320 x 240 video file: the program asks 1920 x 1080.
    calibrig::ScratchFolder scratch("lumetra_app_camera");
    // The file camera runs the real capture back-end. Its frame size differs from the one the
    // program asks for, so setup fails, no camera set is kept, and one Stop message is shown.
    const calibrig::VideoFile video(scratch, 2);
    LumetraEnvironment env = Environment();
    env.createCameras = [&video] { return std::make_unique<calibrig::FileCameraArray>(video.Path()); };
    CLumetraApp app(env);
    EXPECT_FALSE(app.SetupCamera());
    EXPECT_EQ(app.m_pCameraArrayCtrl, nullptr);
    ASSERT_EQ(prompt_.messages.size(), 1u);
    EXPECT_EQ(prompt_.messages[0].first, kCameraInitFailed);
    EXPECT_EQ(prompt_.messages[0].second, lumetra::Prompt::Icon::Stop);
}

// A camera set that counts the sets alive.
class CountedCameras : public calibtest::VirtualCameraArray {
public:
    // The alive counter rises in the constructor and falls in the destructor, so it always equals
    // the number of sets that exist. failing is captured by value, so each camera in a set fails
    // to open exactly when the flag was set as that set was made.
    CountedCameras(int& alive, bool failing)
        : calibtest::VirtualCameraArray([failing](int) {
              auto camera = std::make_unique<calibtest::VirtualCamera>();
              camera->SetFailOpen(failing);
              return camera;
          }),
          m_alive(alive) {
        ++m_alive;
    }
    ~CountedCameras() override { --m_alive; }

private:
    // Refers to the test's counter, which must outlive every set.
    int& m_alive;
};

TEST_F(AppTest, CameraSetIsReplacedAndAFailureShown) {
    int alive = 0, made = 0;
    bool failing = false;
    LumetraEnvironment env = Environment();
    // failing is read by reference each time a set is made. The alive==0 check requires the
    // application to destroy its old set before it asks for a new one. After two setups, two sets
    // have been made and one is alive.
    env.createCameras = [&]() -> std::unique_ptr<CCameraArrayCtrl> {
        ++made;
        EXPECT_EQ(alive, 0) << "the old set is gone before the new one is made";
        return std::make_unique<CountedCameras>(alive, failing);
    };
    CLumetraApp app(env);
    ASSERT_TRUE(app.SetupCamera());
    ASSERT_TRUE(app.SetupCamera());
    EXPECT_EQ(made, 2);
    EXPECT_EQ(alive, 1);
    EXPECT_EQ(app.m_pCameraArrayCtrl->GetCount(), 1);
    EXPECT_EQ(app.m_pCameraArrayCtrl->GetFrameSize(0), cv::Size(1920, 1080));

    // From here on, new cameras fail to open. SetupCamera returns false, drops the set (alive goes
    // back to 0) and shows one camera failure message.
    failing = true;
    EXPECT_FALSE(app.SetupCamera());
    EXPECT_EQ(app.m_pCameraArrayCtrl, nullptr);
    EXPECT_EQ(alive, 0);
    ASSERT_EQ(prompt_.messages.size(), 1u);
    EXPECT_EQ(prompt_.messages[0].first, kCameraInitFailed);
}

TEST_F(AppTest, PreferenceDialogEditsItsCopy) {
    for (bool production : {false, true}) {
        SCOPED_TRACE(production ? "production" : "normal");
        CPrefDlg dialog(prompt_);
        dialog.m_bProduction = production;
        dialog.m_Preference.CameraParam = "/old/camera.xml";
        dialog.m_Preference.SaveDir = "/old/save";
        dialog.OnInitDialog();
        auto* resolution = dialog.findChild<QComboBox*>("resolution");
        // The combo box lists every resolution preset and starts on FWXGA.
        ASSERT_EQ(resolution->count(), kPjInfoPresetCount);
        EXPECT_EQ(resolution->currentText(), "FWXGA (1366 x 768)");
        // In production mode the save and work folder browsers are hidden, cross points are
        // read-only and the resolution is disabled. The camera parameter browser stays available
        // in both modes, and its field is always read-only, so only the browser changes it.
        EXPECT_EQ(dialog.findChild<QPushButton*>("browseSaveDir")->isHidden(), production);
        EXPECT_EQ(dialog.findChild<QPushButton*>("browseWorkDir")->isHidden(), production);
        EXPECT_FALSE(dialog.findChild<QPushButton*>("browseCameraParam")->isHidden());
        EXPECT_EQ(dialog.findChild<QLineEdit*>("crossPointsX")->isReadOnly(), production);
        EXPECT_EQ(resolution->isEnabled(), !production);
        EXPECT_TRUE(dialog.findChild<QLineEdit*>("cameraParam")->isReadOnly());

        // A cancelled browser changes nothing; a chosen file and folder replace the paths.
        prompt_.answers = {"", "", "/new/camera.xml", "/new/save"};
        dialog.OnBnClickedBrowseCameraParam();
        dialog.OnBnClickedBrowseSaveDir();
        EXPECT_EQ(dialog.m_Preference.CameraParam, "/old/camera.xml");
        EXPECT_EQ(dialog.m_Preference.SaveDir, "/old/save");
        dialog.OnBnClickedBrowseCameraParam();
        dialog.OnBnClickedBrowseSaveDir();
        EXPECT_EQ(dialog.findChild<QLineEdit*>("cameraParam")->text(), "/new/camera.xml");
        EXPECT_EQ(dialog.findChild<QLineEdit*>("saveDir")->text(), "/new/save");

        // setText works even on a read-only field. Only X is changed, so Y keeps its default of 7.
        dialog.findChild<QLineEdit*>("crossPointsX")->setText("9");
        resolution->setCurrentIndex(0);
        dialog.OnCbnSelchangeResolution();
        // Accepting copies the fields into m_Preference: the new paths, X=9, and the PjInfo name
        // of the first preset.
        QMetaObject::invokeMethod(&dialog, &QDialog::accept);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.m_Preference.CameraParam, "/new/camera.xml");
        EXPECT_EQ(dialog.m_Preference.SaveDir, "/new/save");
        EXPECT_EQ(dialog.m_Preference.CaptParam.CrossPointsX, 9);
        EXPECT_EQ(dialog.m_Preference.CaptParam.CrossPointsY, 7);
        EXPECT_EQ(std::string(dialog.m_Preference.CaptParam.ProjectionParam.PjInfo.name),
                  resolution->itemText(0).toStdString());
    }
}

TEST_F(AppTest, AboutBoxNamesTheMode) {
    for (bool production : {false, true}) {
        // The title follows the global production UI flag at construction. The flag is reset after
        // the loop because it is shared across tests.
        g_bProductionUi = production;
        CAboutDlg about;
        EXPECT_EQ(about.windowTitle(), production ? "About Lumetra for PRODUCTION" : "About Lumetra");
    }
    g_bProductionUi = false;
}

// The program as the service tool starts it: an unknown model ends it at once, without a
// window, and its profile goes to the user's settings folder without the save folder.
TEST_F(AppTest, ProgramEndsAtOnceForAnUnknownModel) {
    // The real executable runs with its config folder redirected into the test folder and an
    // offscreen platform. "vsp-30t" is not an accepted model name, so the program must exit with
    // code 0 without waiting on a window.
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(folder_.Path()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(env);
    program.start(LUMETRA_EXE, {"vsp-30t"});
    ASSERT_TRUE(program.waitForFinished(60000)) << "a program that shows a window waits for the user";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    // The profile lands under the company folder in XDG_CONFIG_HOME. Cross points are stored as
    // "X:Y", and the save folder is never written.
    QSettings profile(QString::fromStdString(folder_ / "Halvik Corporation/Lumetra.ini"), QSettings::IniFormat);
    EXPECT_EQ(profile.value("Pref/CrossPoints").toString(), "11:7");
    EXPECT_FALSE(profile.contains("Pref/SaveDir"));
}

}  // namespace
