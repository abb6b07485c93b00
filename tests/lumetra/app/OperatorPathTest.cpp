// The calibration program as an operator meets it. A production start for the LQB-40 goes
// from one Pattern click to a finished run: the device library connects through a private
// spooler queue to the emulated machine, a USB printer under umockdev; the projector set-up
// walks the USB tree in the testbed (the printer's interface with the queue's serial, its
// hub, the projector's USB function on a port of that hub) and finds the display by its
// EDID on a private X server (Xvfb with RandR), switches its mode and paints the patterns
// there; the virtual camera, given through the program's camera seam, photographs what the
// X screen shows cast on the printed checker. The EDID is put on Xvfb's output as the
// output property a monitor's driver publishes; the program reads it as from any monitor.
#include "lumetra/app/LumetraApp.h"
#include "lumetra/app/LumetraDlg.h"
#include "lumetra/app/MachineInfo.h"
#include "lumetra/app/PrefDlg.h"
#include "tests/lumetra/pipeline/PipelineRig.h"
#include "tests/support/calib/AppTestSupport.h"
#include "tests/support/calib/CameraParamFile.h"
#include "tests/support/calib/XvfbForQt.h"

#include "devsim/emulator/MachineEmulator.h"
#include "devsim/emulator/models/InterfaceCommands.h"
#include "devsim/spooler/PrivateCupsd.h"
#include "devsim/usbfs/UmockdevPrinter.h"
#include "platform/NamedMutex.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDateTime>
#include <QLineEdit>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QtGui/qguiapplication_platform.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "tests/support/calib/XvfbModes.h"

namespace {

namespace fs = std::filesystem;

constexpr uint16_t kProjectionMatrix = 0x7FD7;
constexpr uint16_t kEvaluationResult = 0x7FC0;
const char kQueue[] = "Halvik_LQB-40";
const char kSerial[] = "L0100";
constexpr int kPrinterPort = 2;
constexpr int kMonitorPort = 3;
// The projector's USB function ends in the digits of its monitor's EDID serial.
const char kMonitorSerial[] = "PJ001234";
constexpr uint32_t kEdidSerial = 0x1234;

XvfbForQt g_xserver;

// The projectors' mode, offered on the server's output as a projector's monitor offers it;
// made once, the server keeps it.
unsigned long ProjectorMode() {
    static const unsigned long mode = [] {
        Display* x = XOpenDisplay(g_xserver.server.Display().c_str());
        const unsigned long made = x ? MakeXvfbMode(x, 1366, 768, true) : 0;
        if (x)
            XCloseDisplay(x);
        return made;
    }();
    return mode;
}

// One projector hung upside down, slightly turned and tilted, over the whole printed checker.
pipelinetest::RigGeometry OneProjector() {
    pipelinetest::RigGeometry geometry;
    geometry.quads = {{{1430, 925}, {-150, 915}, {-160, -150}, {1440, -135}}};
    return geometry;
}

template <class T>
std::vector<uint8_t> Bytes(const T* values, size_t count) {
    std::vector<uint8_t> bytes(sizeof(T) * count);
    std::memcpy(bytes.data(), values, bytes.size());
    return bytes;
}

// How the bench is put together; the defaults are a bench that works.
struct Bench {
    std::string label;
    int monitorPort = kMonitorPort;
    bool monitorOnOtherHub = false;
    uint32_t edidSerial = kEdidSerial;
    std::string queueSerial = kSerial;
    // Started without a model: the operator chooses the machine.
    bool normalMode = false;
};

class OperatorPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!g_xserver.Running() || !x_)
            GTEST_SKIP() << "Xvfb could not be started";
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        // The user's folders of the program: the save folder of a production run among them.
        for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
            qputenv(name, QByteArray::fromStdString(folder_ / name));
        ASSERT_NE(ProjectorMode(), 0u);
        WriteProfile();
    }
    void TearDown() override {
        g_bProductionMode = false;
        for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
            qunsetenv(name);
        // The port's mutex is named after the queue and outlives the process otherwise.
        halvik::NamedMutex::Remove(std::string("Global\\RemoteController ") + kQueue);
        if (x_)
            XCloseDisplay(x_);
    }

    // The bench as the operator finds it: camera parameters and work folder chosen.
    void WriteProfile() {
        calibtest::WriteCameraParamFile(folder_ / "camera.xml", rig_.Model().lens);
        fs::create_directories(folder_ / "work");
        CPreference preference;
        preference.CameraParam = folder_ / "camera.xml";
        preference.WorkDir = folder_ / "work";
        QSettings profile(QString::fromStdString(folder_ / "Lumetra.ini"), QSettings::IniFormat);
        preference.Save(profile);
    }

    // The camera sees the printed checker lit by whatever the projector's output shows on
    // the X screen now.
    std::unique_ptr<CCameraArrayCtrl> MakeCameras() {
        return std::make_unique<calibtest::VirtualCameraArray>([this](int) {
            auto camera = std::make_unique<calibtest::VirtualCamera>(rig_.Model());
            camera->SetSheetSource([this] {
                CProjectionParam instant;
                instant.WaitTime = 0;
                rig_.Projector(0)->Show(ProjectorScreen(), instant);
                return rig_.Sheet();
            });
            return camera;
        });
    }

    // The pixels of the output as the server shows them, once it has taken everything the
    // program drew so far.
    cv::Mat ProjectorScreen() {
        if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
            XSync(x11->display(), False);
        const auto outputs = randr_->Outputs();
        if (outputs.empty() || !outputs.front().attached)
            return cv::Mat::zeros(768, 1366, CV_8UC1);
        const DisplayOutputInfo& out = outputs.front();
        return ReadXScreen(x_, cv::Rect(out.x, out.y, out.width, out.height));
    }

    struct Outcome {
        std::vector<QString> messages;
        int projectorCount = -1;
        std::string saveFolder;
        std::vector<cv::Matx33f> matrices;
        std::string stamp;
        std::vector<std::pair<uint16_t, std::vector<uint8_t>>> sent;
    };

    // The program and the bench while the operator works.
    struct Session {
        CLumetraDlg& dialog;
        devsim::MachineEmulator& machine;
    };
    // A control the operator presses, after what happens on the bench before it; without a
    // control, only that.
    struct Press {
        const char* control;
        std::function<void(Session&)> first = {};
    };
    // The first `count` presses of a run, then `control` pressed with the printer unplugged
    // just before it; the production save folder's files as they were then go to `before`.
    static std::vector<Press> UnpluggedBefore(size_t count, const char* control,
                                              std::map<std::string, std::string>& before) {
        std::vector<Press> presses = OneRun();
        presses.resize(count);
        presses.push_back({control, [&before](Session& session) {
                               before = SavedFiles();
                               session.machine.SetPresent(false);
                           }});
        return presses;
    }
    // The operator chooses a machine in the list.
    static Press Choose(int machine, std::function<void(Session&)> first = {}) {
        return {nullptr, [machine, first](Session& session) {
                    if (first)
                        first(session);
                    auto* combo = session.dialog.findChild<QComboBox*>("machine");
                    ASSERT_NE(combo, nullptr);
                    combo->setCurrentIndex(machine);
                    emit combo->activated(machine);
                }};
    }
    // Connect for projector and camera, Pattern ALL, 1. Capture, 2. Evaluate.
    static std::vector<Press> OneRun() {
        return {{"connectProjectorCamera"}, {"patternAll"}, {"capture"}, {"evaluate"}};
    }

    // Starts the program for the LQB-40 on the bench, presses the controls in order, closes.
    Outcome Run(const Bench& bench, const std::vector<Press>& presses = OneRun()) {
        SetXvfbEdid(x_, MakeEdid(bench.edidSerial));
        devsim::PrivateCupsd cupsd;
        EXPECT_TRUE(cupsd.Running()) << cupsd.Log();
        devsim::MachineOptions options;
        options.product = "LQB-40";
        options.serialNumber = kSerial;
        devsim::MachineEmulator machine(options);
        devsim::AddInterfaceCommands(machine, "LQB-40");
        EXPECT_TRUE(cupsd.AddQueue(kQueue, "Halvik LQB-40", "usb://Halvik/LQB-40?serial=" + bench.queueSerial))
            << cupsd.Log();
        devsim::UmockdevHub hub, otherHub;
        devsim::UmockdevPrinter printer(machine, 0x1A2B, 0x0040, hub, kPrinterPort);
        (bench.monitorOnOtherHub ? otherHub : hub).AddDevice(bench.monitorPort, kMonitorSerial);

        Outcome outcome;
        lumetra::ScriptedPrompt prompt;
        halvik::FakeClock clock;
        LumetraEnvironment env;
        env.profilePath = QString::fromStdString(folder_ / "Lumetra.ini");
        env.prompt = &prompt;
        env.clock = &clock;
        env.libraryFolder = HALVIK_DEVLIB_DIR;
        env.createCameras = [this] { return MakeCameras(); };
        env.runMainDialog = [&](CLumetraDlg& dialog) {
            dialog.OnInitDialog();
            dialog.show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
            Session session{dialog, machine};
            for (const Press& press : presses) {
                if (press.first)
                    press.first(session);
                if (!press.control)
                    continue;
                auto* control = dialog.findChild<QAbstractButton*>(press.control);
                EXPECT_NE(control, nullptr) << press.control;
                // Pressed on its indicator: a radio button takes clicks on its mark and text only.
                if (control)
                    QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(6, control->height() / 2));
            }
            outcome.projectorCount = dialog.ProjectorCount();
            outcome.saveFolder = dialog.SaveFolder();
            outcome.matrices = dialog.ProjectiveMatrices();
            outcome.stamp = dialog.ResultTimeStampOf(0);
            dialog.close();
        };
        CLumetraApp app(env);
        app.InitInstance(bench.normalMode ? QStringList() : QStringList{"LQB-40"});
        app.ExitInstance();
        for (const auto& [text, icon] : prompt.messages)
            outcome.messages.push_back(text);
        for (const auto& command : machine.Commands())
            if (command.code == kProjectionMatrix || command.code == kEvaluationResult)
                outcome.sent.emplace_back(command.code, command.payload);
        return outcome;
    }

    // The files of a save folder (the production one unless told), by name, with their bytes.
    static std::map<std::string, std::string> SavedFiles(const fs::path& folder = ProductionSaveDir("LQB-40")) {
        std::map<std::string, std::string> files;
        if (fs::exists(folder))
            for (const auto& entry : fs::directory_iterator(folder)) {
                std::ifstream in(entry.path(), std::ios::binary);
                files[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
            }
        return files;
    }

    TestFolder folder_;
    Display* x_ = XOpenDisplay(g_xserver.server.Display().c_str());
    std::unique_ptr<IDisplaySystem> randr_ = CreateRandrDisplaySystem();
    halvik::FakeClock rigClock_;
    pipelinetest::PipelineRig rig_{OneProjector(), rigClock_};
};

TEST_F(OperatorPathTest, OnePatternClickLeadsToAFinishedRunWithItsResultFilesAndUpload) {
    const Outcome outcome = Run({});
    // Production mode: no verdict box, and nothing went wrong.
    EXPECT_TRUE(outcome.messages.empty()) << outcome.messages.front().toStdString();
    EXPECT_EQ(outcome.projectorCount, 1);
    const auto outputs = randr_->Outputs();
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(cv::Size(outputs[0].width, outputs[0].height), cv::Size(1366, 768)) << "the mode was set";

    // The run's two files, named by its time stamp.
    ASSERT_EQ(outcome.matrices.size(), 1u);
    ASSERT_EQ(outcome.stamp.size(), 14u);
    std::vector<std::string> saved;
    for (const auto& entry : fs::directory_iterator(outcome.saveFolder))
        saved.push_back(entry.path().filename().string());
    std::sort(saved.begin(), saved.end());
    const std::string base = "ProjectionParam_" + outcome.stamp + "_p0";
    ASSERT_EQ(saved, (std::vector<std::string>{base + ".xml", base + "_report.xml"}));

    cv::FileStorage result(outcome.saveFolder + base + ".xml", cv::FileStorage::READ);
    ASSERT_TRUE(result.isOpened());
    EXPECT_EQ(std::string(result["Printer"]), "Halvik LQB-40");
    EXPECT_EQ(int(result["success_flag"]), 1) << "the machine took the matrix";
    cv::Mat projection;
    result["projection"] >> projection;
    ASSERT_EQ(projection.size(), cv::Size(3, 3));
    const cv::Matx33f h(projection);
    EXPECT_EQ(cv::norm(projection, cv::Mat(outcome.matrices[0]), cv::NORM_INF), 0);
    // The capture was taken under a half turn, so the matrix maps a target point to the
    // projector pixel of that turn; turned back it must be where the rig puts the point.
    for (const cv::Point2d target : {cv::Point2d(0, 0), cv::Point2d(1280, 0), cv::Point2d(640, 384),
                                     cv::Point2d(0, 768), cv::Point2d(1366, 768)}) {
        const cv::Vec3f turned = h * cv::Vec3f(float(1366 - target.x), float(768 - target.y), 1.f);
        const cv::Point2d got(turned[0] / turned[2], turned[1] / turned[2]);
        EXPECT_LT(cv::norm(got - rig_.TargetToProjector(target, 0)), 2.0) << target << " got " << got;
    }

    cv::FileStorage report(outcome.saveFolder + base + "_report.xml", cv::FileStorage::READ);
    ASSERT_TRUE(report.isOpened());
    EXPECT_EQ(std::string(report["Printer"]), "Halvik LQB-40");
    EXPECT_EQ(int(report["success_flag"]), 1);
    const double values[3] = {double(report["err_mean"]), double(report["err_stddev"]), double(report["err_max"])};
    EXPECT_LT(values[2], 6.0);

    // The machine received the matrix of the file and the evaluation of the report.
    EXPECT_EQ(outcome.sent, (std::vector<std::pair<uint16_t, std::vector<uint8_t>>>{
                                {kProjectionMatrix, Bytes(h.val, 9)}, {kEvaluationResult, Bytes(values, 3)}}));
}

// A run whose upload fails (the printer unplugged after Pattern) saves no result; the
// evaluation after it has no correction of its own, so it says why and does nothing: an
// earlier run's files stay byte for byte and the machine is sent nothing more.
TEST_F(OperatorPathTest, EvaluateAfterAFailedUploadWritesNoReportAndSendsNothing) {
    const QString uploadFailed = "Failed to set projective transformation matrix to the firmware.";
    for (const bool goodRunFirst : {false, true}) {
        SCOPED_TRACE(goodRunFirst ? "a second run after a good one" : "the session's first run");
        fs::remove_all(ProductionSaveDir("LQB-40"));
        std::map<std::string, std::string> before;
        std::vector<Press> presses = UnpluggedBefore(goodRunFirst ? 4 : 2, "capture", before);
        presses.push_back({"evaluate"});
        const Outcome outcome = Run({}, presses);

        EXPECT_EQ(before.size(), goodRunFirst ? 2u : 0u);
        EXPECT_EQ(SavedFiles(), before);
        EXPECT_EQ(outcome.sent.size(), goodRunFirst ? 2u : 0u) << "the first run's matrix and evaluation only";
        ASSERT_EQ(outcome.messages.size(), 2u);
        EXPECT_EQ(outcome.messages[0], uploadFailed);
        EXPECT_EQ(outcome.messages[1], QString(kNothingToEvaluate).arg(uploadFailed));
    }
}

// A run belongs to the machine and connection it was made on. After a completed run the
// operator chooses the VSP-30T, then the LQB-40 again: Evaluate refuses, with the reason, both
// before and after connecting again; the machine gets none of the old run's evaluation
// values and the run's files stay byte for byte.
TEST_F(OperatorPathTest, EvaluateAfterAMachineChoiceOrANewConnectionSendsAndReportsNothingOfTheOldRun) {
    std::map<std::string, std::string> before;
    std::string saveFolder;
    bool readyAgain = false;
    std::vector<Press> presses{Choose(MACHINE_LQB40)};
    for (const Press& press : OneRun())
        presses.push_back(press);
    presses.push_back(Choose(MACHINE_VSP30T, [&](Session& session) {
        saveFolder = session.dialog.SaveFolder();
        before = SavedFiles(saveFolder);
    }));
    presses.push_back(Choose(MACHINE_LQB40));
    presses.push_back({"evaluate"});
    presses.push_back({"connectProjectorCamera"});
    presses.push_back({"patternAll"});
    presses.push_back({"evaluate", [&](Session& session) {
                           readyAgain = session.dialog.FirmwareReady() && session.dialog.DevicesReady();
                       }});
    const Outcome outcome = Run({.label = "normal mode", .normalMode = true}, presses);

    EXPECT_TRUE(readyAgain) << "connected again to the machine";
    ASSERT_EQ(before.size(), 2u);
    EXPECT_EQ(SavedFiles(saveFolder), before);
    ASSERT_EQ(outcome.messages.size(), 3u);
    EXPECT_TRUE(outcome.messages[0].startsWith("Success!")) << outcome.messages[0].toStdString();
    EXPECT_EQ(outcome.messages[1], kRunOfAnotherConnection);
    EXPECT_EQ(outcome.messages[2], kRunOfAnotherConnection);
    ASSERT_EQ(outcome.sent.size(), 2u) << "the run's matrix and its one evaluation only";
    EXPECT_EQ(outcome.sent[0].first, kProjectionMatrix);
    EXPECT_EQ(outcome.sent[1].first, kEvaluationResult);
}

// The printer unplugged before Evaluate: the evaluation is said to have failed and its
// report is still written, but it says no success; a report whose values the machine got
// stays byte for byte, the other is saved beside it.
TEST_F(OperatorPathTest, EvaluateWithThePrinterUnpluggedReportsNoSuccessAndKeepsTheReportTheMachineGot) {
    for (const bool evaluatedFirst : {false, true}) {
        SCOPED_TRACE(evaluatedFirst ? "after an evaluation the machine got" : "the run's first evaluation");
        fs::remove_all(ProductionSaveDir("LQB-40"));
        std::map<std::string, std::string> before;
        const std::vector<Press> presses = UnpluggedBefore(evaluatedFirst ? 4 : 3, "evaluate", before);
        const Outcome outcome = Run({}, presses);

        EXPECT_EQ(outcome.messages, std::vector<QString>{"Failed evaluation."});
        EXPECT_EQ(outcome.sent.size(), evaluatedFirst ? 2u : 1u) << "no evaluation values but the first run's";
        const std::string base = "ProjectionParam_" + outcome.stamp + "_p0";
        const std::string unsent = evaluatedFirst ? base + "_report_unsent.xml" : base + "_report.xml";
        std::map<std::string, std::string> after = SavedFiles();
        ASSERT_EQ(after.count(unsent), 1u);
        cv::FileStorage report(outcome.saveFolder + unsent, cv::FileStorage::READ);
        ASSERT_TRUE(report.isOpened());
        EXPECT_EQ(int(report["success_flag"]), 0);
        EXPECT_GT(double(report["err_max"]), 0) << "the values measured are kept";
        after.erase(unsent);
        EXPECT_EQ(after, before);
    }
}

// Every name the result could take holds a file the program did not write: the result is
// refused and said, and the evaluation writes no report beside someone else's file.
TEST_F(OperatorPathTest, AResultRefusedForEveryNameTakenGetsNoReport) {
    std::map<std::string, std::string> planted;
    auto plant = [&](Session& session) {
        // Every name of the next ten minutes, far more than the run takes, with its further names.
        ASSERT_TRUE(EnsureDirectoryPath(session.dialog.SaveFolder()));
        const QDateTime now = QDateTime::currentDateTime();
        for (int s = -1; s <= 600; ++s)
            for (int k = 0; k <= 9; ++k) {
                const std::string name = "ProjectionParam_" + now.addSecs(s).toString("yyyyMMddHHmmss").toStdString() +
                                         (k ? "_" + std::to_string(k) : "") + "_p0.xml";
                std::ofstream(session.dialog.SaveFolder() + name) << "theirs";
                planted[name] = "theirs";
            }
    };
    std::vector<Press> presses = OneRun();
    presses[2].first = plant;
    const Outcome outcome = Run({}, presses);

    EXPECT_EQ(SavedFiles(), planted);
    ASSERT_EQ(outcome.messages.size(), 2u);
    EXPECT_TRUE(outcome.messages[0].startsWith("Failed to save the result file.\n")) << outcome.messages[0].toStdString();
    EXPECT_EQ(outcome.messages[1], QString(kNothingToEvaluate).arg(outcome.messages[0]));
    ASSERT_EQ(outcome.sent.size(), 1u);
    EXPECT_EQ(outcome.sent[0].first, kProjectionMatrix) << "the matrix went up; no evaluation followed";
}

// A bench with one step of its set-up wrong: the Pattern click finds no projector, so the
// run never starts and the operator is told to press a Pattern button first.
TEST_F(OperatorPathTest, ABenchWithASetUpStepWrongFinishesNoRunAndSaysSo) {
    const Bench benches[] = {
        {.label = "the monitor on port 5 of the hub, which no model uses", .monitorPort = 5},
        {.label = "the monitor on another hub than the printer's", .monitorOnOtherHub = true},
        {.label = "a monitor whose EDID serial is another projector's", .edidSerial = 0x5678},
        {.label = "a queue that names another printer's serial", .queueSerial = "L0999"},
    };
    for (const Bench& bench : benches) {
        SCOPED_TRACE(bench.label);
        const Outcome outcome = Run(bench);
        EXPECT_EQ(outcome.projectorCount, 0);
        ASSERT_FALSE(outcome.messages.empty());
        // A display that is there but not the projector's is a failed set-up; a missing one
        // is not (the set-up says nothing then).
        if (bench.edidSerial != kEdidSerial) {
            EXPECT_EQ(outcome.messages.front(), kProjectorInitFailed);
        }
        EXPECT_EQ(outcome.messages.back(), "Push a [Pattern ***] button first.");
        EXPECT_TRUE(outcome.matrices.empty());
        EXPECT_TRUE(outcome.sent.empty());
        EXPECT_TRUE(!fs::exists(outcome.saveFolder) || fs::is_empty(outcome.saveFolder));
    }
}

// The preference dialog on a 1366 x 768 screen: every field that cannot be typed into looks
// it (the three paths always, the cross-point counts in production), unlike the fields
// that can.
TEST(ProductionPreferenceTest, FieldsThatCannotBeTypedIntoLookReadOnly) {
    if (!g_xserver.Running())
        GTEST_SKIP() << "Xvfb could not be started";
    ASSERT_NE(ProjectorMode(), 0u);
    ASSERT_TRUE(CreateRandrDisplaySystem()->SetMode("screen", {1366, 768, 32, ProjectorMode()}));

    lumetra::ScriptedPrompt prompt;
    QColor editable, window;
    for (bool production : {false, true}) {
        SCOPED_TRACE(production ? "production" : "normal");
        CPrefDlg dialog(prompt);
        dialog.m_bProduction = production;
        // Short paths: the field's background shows right of each.
        dialog.m_Preference.CameraParam = "/bench/camera.xml";
        dialog.m_Preference.SaveDir = "/bench/save";
        dialog.m_Preference.WorkDir = "/bench/work";
        dialog.OnInitDialog();
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        QApplication::setActiveWindow(&dialog);
        window = dialog.palette().color(QPalette::Window);
        for (const char* name : {"cameraParam", "saveDir", "workDir", "crossPointsX", "crossPointsY"}) {
            SCOPED_TRACE(name);
            auto* edit = dialog.findChild<QLineEdit*>(name);
            ASSERT_NE(edit, nullptr);
            const bool locked = production || std::strncmp(name, "crossPoints", 11) != 0;
            EXPECT_EQ(edit->isReadOnly(), locked);
            // Typed into: only an editable field takes it.
            const QString before = edit->text();
            edit->setFocus();
            QTest::keyClicks(edit, "5");
            EXPECT_EQ(edit->text(), locked ? before : before + "5");
            // The field's own background, right of its text, as drawn.
            const QImage drawn = edit->grab().toImage();
            const QColor background = drawn.pixelColor(drawn.width() - 6, drawn.height() / 2);
            if (locked) {
                EXPECT_EQ(background, window);
            } else {
                editable = background;
            }
        }
        QApplication::processEvents();
        if (const char* shots = std::getenv("LUMETRA_SCREENSHOT_DIR"))
            dialog.screen()->grabWindow(0).save(QString("%1/preference-%2.png").arg(shots, production ? "production" : "normal"));
    }
    ASSERT_TRUE(editable.isValid());
    EXPECT_NE(editable, window) << "an editable field looks like a locked one";
}

}  // namespace
