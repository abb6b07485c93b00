// The corrections and evaluation values of a two-projector run reach an emulated VSP-30T
// through its real device library: a private spooler queue names the machine, which answers
// as a USB printer under umockdev.
#include "tests/lumetra/pipeline/PipelineRunSupport.h"

#include "devsim/emulator/MachineEmulator.h"
#include "devsim/emulator/models/InterfaceCommands.h"
#include "devsim/spooler/PrivateCupsd.h"
#include "devsim/usbfs/UmockdevPrinter.h"
#include "platform/NamedMutex.h"

#include <QRadioButton>

#include <cstring>
#include <map>
#include <iostream>

namespace pipelinetest {
namespace {

constexpr uint16_t kSelectProjector = 0x7FC7;
constexpr uint16_t kProjectionMatrix = 0x7FD7;
constexpr uint16_t kEvaluationResult = 0x7FC0;
constexpr uint16_t kProjectableMaxPixel = 0x7FBE;
const char kQueue[] = "Halvik_VSP-30T";
const char kSerial[] = "V0100";

devsim::MachineOptions Vsp30t() {
    devsim::MachineOptions options;
    options.serialNumber = kSerial;
    return options;
}

template <class T>
std::vector<uint8_t> Bytes(const T* values, size_t count) {
    std::vector<uint8_t> bytes(sizeof(T) * count);
    std::memcpy(bytes.data(), values, bytes.size());
    return bytes;
}

class MachineRunTest : public PipelineRunTest {
protected:
    explicit MachineRunTest(const RigGeometry& geometry = TwoProjectors()) : PipelineRunTest(geometry) {}
    // Outputs only: nothing here is photographed.
    static RigGeometry TwoProjectors() {
        RigGeometry geometry;
        geometry.projectors = 2;
        geometry.quads.assign(2, {{0, 0}, {1366, 0}, {1366, 768}, {0, 768}});
        return geometry;
    }

    void SetUp() override {
        ASSERT_TRUE(cupsd_.Running()) << cupsd_.Log();
        devsim::AddInterfaceCommands(machine_, "VSP-30T");
        ASSERT_TRUE(cupsd_.AddQueue(kQueue, "Halvik VSP-30T", std::string("usb://Halvik/VSP-30T?serial=") + kSerial))
            << cupsd_.Log();
    }
    void TearDown() override {
        PipelineRunTest::TearDown();
        g_bProductionMode = false;
        qunsetenv("XDG_DATA_HOME");
        // The port's mutex is named after the queue and outlives the process otherwise.
        halvik::NamedMutex::Remove(std::string("Global\\RemoteController ") + kQueue);
    }

    // The production start on the VSP-30T, connected for projectors and camera.
    RunDlg& Connect() {
        RunDlg& dialog = Open(MACHINE_VSP30T, false, "VSP-30T");
        dialog.findChild<QRadioButton*>("connectProjectorCamera")->click();
        EXPECT_TRUE(dialog.Api().IsBound());
        dialog.TakeDevicesAsReady(dialog.FirmwareReady());
        return dialog;
    }
    // The payloads of the commands with these codes, oldest first.
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> Sent(std::initializer_list<uint16_t> codes) const {
        std::vector<std::pair<uint16_t, std::vector<uint8_t>>> sent;
        for (const auto& command : machine_.Commands())
            if (std::find(codes.begin(), codes.end(), command.code) != codes.end())
                sent.emplace_back(command.code, command.payload);
        return sent;
    }

    devsim::PrivateCupsd cupsd_;
    devsim::MachineEmulator machine_{Vsp30t()};
    devsim::UmockdevPrinter usb_{machine_, 0x1A2B, 0x0030};
};

TEST_F(MachineRunTest, EachProjectorGetsItsMatrixAndMaximumPixelAfterItsSelection) {
    RunDlg& dialog = Connect();
    ASSERT_TRUE(dialog.FirmwareReady());
    const cv::Matx33f m0(-0.9f, 0.01f, 1300, 0.02f, -0.95f, 760, 1e-5f, 0, 1);
    const cv::Matx33f m1(1.1f, -0.01f, -20, 0.0f, 1.05f, -790, 0, 2e-5f, 1);
    const cv::Mat checker(808, 1366, CV_8UC3, cv::Scalar::all(255));
    dialog.SetCalculation({m0, m1}, {checker, checker}, {412, 377});

    ASSERT_TRUE(dialog.UploadProjectiveTransforms(2));
    const uint8_t first = 1, second = 2;
    const int32_t max0 = 412, max1 = 377;
    EXPECT_EQ(Sent({kSelectProjector, kProjectionMatrix, kProjectableMaxPixel}),
              (std::vector<std::pair<uint16_t, std::vector<uint8_t>>>{
                  {kSelectProjector, Bytes(&first, 1)},
                  {kProjectionMatrix, Bytes(m0.val, 9)},
                  {kProjectableMaxPixel, Bytes(&max0, 1)},
                  {kSelectProjector, Bytes(&second, 1)},
                  {kProjectionMatrix, Bytes(m1.val, 9)},
                  {kProjectableMaxPixel, Bytes(&max1, 1)},
              }));
    EXPECT_TRUE(std::filesystem::exists(work_ + "checker_p1_projected.png"));

    // The result files carry the matrices, the maximum pixels and the success of the upload.
    ASSERT_TRUE(dialog.WriteResultXml(2));
    ASSERT_EQ(SavedFiles().size(), 2u);
    for (int i = 0; i < 2; ++i) {
        cv::FileStorage fs(save_ + "ProjectionParam_" + dialog.ResultTimeStampOf(i) + "_p" + std::to_string(i) + ".xml",
                           cv::FileStorage::READ);
        ASSERT_TRUE(fs.isOpened()) << i;
        EXPECT_EQ(std::string(fs["Printer"]), "Halvik VSP-30T");
        EXPECT_EQ(int(fs["projectable_max_pixel"]), i == 0 ? 412 : 377);
        cv::Mat projection;
        fs["projection"] >> projection;
        EXPECT_EQ(cv::norm(projection, cv::Mat(i == 0 ? m0 : m1), cv::NORM_INF), 0) << i;
    }
}

TEST_F(MachineRunTest, EvaluationSendsEachProjectorsEdgeRowVectorAndMaximumWithoutABoxInProduction) {
    RunDlg& dialog = Connect();
    ASSERT_TRUE(dialog.FirmwareReady());
    // 9 x 11 points: projector 0 off by (+0.5, -0.25), the shared row far off, projector 1
    // off by (+0.25, -1) with one point at a distance of 2.
    std::vector<cv::Point2d> points;
    for (int t = 0; t < 11; ++t)
        for (int j = 0; j < 9; ++j) {
            const cv::Point2d grid((j + 1) * 128.0, (t + 1) * 128.0);  // rows of the W x 2H target
            const cv::Point2d error = t < 5 ? cv::Point2d(0.5, -0.25) : t == 5 ? cv::Point2d(40, 40)
                                      : (t == 8 && j == 3) ? cv::Point2d(0, 2) : cv::Point2d(0.25, -1);
            points.push_back(grid + error);
        }
    ASSERT_TRUE(dialog.EvaluateProjection(2, {1366, 768}, {9, 5}, points));
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(dialog.Success(), 1);
    const double first[3] = {0.5, -0.25, std::hypot(0.5, 0.25)};
    const double second[3] = {0.25, -1, 2};
    const uint8_t one = 1, two = 2;
    EXPECT_EQ(Sent({kSelectProjector, kEvaluationResult}),
              (std::vector<std::pair<uint16_t, std::vector<uint8_t>>>{
                  {kSelectProjector, Bytes(&one, 1)},
                  {kEvaluationResult, Bytes(first, 3)},
                  {kSelectProjector, Bytes(&two, 1)},
                  {kEvaluationResult, Bytes(second, 3)},
              }));

    ASSERT_TRUE(dialog.WriteReportXml(2));
    cv::FileStorage fs(save_ + "ProjectionParam__p1_report.xml", cv::FileStorage::READ);
    ASSERT_TRUE(fs.isOpened());
    EXPECT_EQ(int(fs["success_flag"]), 1);
    EXPECT_DOUBLE_EQ(double(fs["err_max"]), 2);
    EXPECT_DOUBLE_EQ(double(fs["err_mean_vy"]), -1);
}


// The VSP-30T on the rig: projector 0 hangs upside down over the top half of the W x 2H
// target, projector 1 upright over the bottom half; each reaches past the shared row into
// the other's half, as the projectable-area search needs, and the camera sees the whole
// sheet. Projector 0's light, in whose all-lit picture the printed checker is found, ends
// on the paper round the print and along a row of squares, so its edges add no lines.
RigGeometry VspRig() {
    RigGeometry geometry;
    geometry.projectors = 2;
    geometry.quads = {{{1480, 896}, {-200, 896}, {-190, -200}, {1470, -195}},
                      {{-45, 723}, {1415, 718}, {1410, 1591}, {-50, 1596}}};
    geometry.cameraQuad = {{150, 20}, {1770, 30}, {1760, 1062}, {160, 1050}};
    // Projector 0's all-lit picture is where the printed checker is found, so the room
    // lights the whole sheet. Each projector's corrected checker comes out mirrored top to
    // bottom within its half (6 rows of squares), so its squares fall on the sheet in the
    // other parity than the one-projector checker's; the sheet is printed to match.
    geometry.roomLight = 150;
    geometry.projectorLight = 0.4;
    geometry.firstSquareLight = false;
    return geometry;
}

class VspWholeRunTest : public MachineRunTest {
protected:
    VspWholeRunTest() : MachineRunTest(VspRig()) {}
};

TEST_F(VspWholeRunTest, ProductionRunCalibratesBothProjectorsAndTheMachineGetsTheirCorrections) {
    // A production start on a fresh account: the program makes its save folder itself.
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(folder_ / "home/.local/share"));
    LumetraEnvironment env = Environment();
    env.runMainDialog = [](CLumetraDlg&) {};
    MakeApp(env);
    app_->InitInstance({"VSP-30T"});
    const std::string saveFolder = ProductionSaveDir("VSP-30T") + "/";
    ASSERT_EQ(saveFolder, folder_ / "home/.local/share/Halvik Corporation/Lumetra/VSP-30T/");

    RunDlg& dialog = Connect();
    ASSERT_TRUE(dialog.FirmwareReady());
    dialog.OnBnClickedCapture();
    EXPECT_TRUE(Messages().empty()) << Messages().front();
    ASSERT_EQ(dialog.Success(), 1);
    ASSERT_EQ(dialog.ProjectiveMatrices().size(), 2u);
    EXPECT_FALSE(rig_.Projector(0)->m_bReverseRows || rig_.Projector(0)->m_bReverseColumns);

    // Each correction maps target points (turned as the projector's capture was) onto the
    // projector pixels the rig lights them with.
    const float W = 1366, H = 768;
    double worst = 0;
    for (int p = 0; p < 2; ++p) {
        const cv::Matx33f h = dialog.ProjectiveMatrices()[size_t(p)];
        for (const cv::Point2d local : {cv::Point2d(0, 0), cv::Point2d(1280, 0), cv::Point2d(640, 384),
                                        cv::Point2d(0, 768), cv::Point2d(1366, 768), cv::Point2d(1000, 100)}) {
            const cv::Point2d target(local.x, local.y + p * H);
            const cv::Vec3f source = p == 0 ? cv::Vec3f(W - float(local.x), H - float(local.y), 1.f)
                                            : cv::Vec3f(float(local.x), float(local.y), 1.f);
            const cv::Vec3f mapped = h * source;
            const cv::Point2d got(mapped[0] / mapped[2], mapped[1] / mapped[2]);
            const cv::Point2d expected = rig_.TargetToProjector(target, p);
            worst = std::max(worst, cv::norm(got - expected));
            EXPECT_LT(cv::norm(got - expected), 0.5) << "projector " << p << " at " << target << " got " << got
                                                     << " expected " << expected;
        }
    }
    std::cout << "largest correction error " << worst << " px\n";

    // What went to the machine: per projector its selection, matrix and maximum pixel.
    const auto uploaded = Sent({kSelectProjector, kProjectionMatrix, kProjectableMaxPixel});
    ASSERT_EQ(uploaded.size(), 6u);
    for (int p = 0; p < 2; ++p) {
        const uint8_t selected = uint8_t(p + 1);
        EXPECT_EQ(uploaded[size_t(3 * p)].second, Bytes(&selected, 1));
        EXPECT_EQ(uploaded[size_t(3 * p + 1)].second, Bytes(dialog.ProjectiveMatrices()[size_t(p)].val, 9));
        const int32_t maxPixel = dialog.ProjectableMaxPixels().at(size_t(p));
        EXPECT_GE(maxPixel, 21);
        EXPECT_EQ(uploaded[size_t(3 * p + 2)].second, Bytes(&maxPixel, 1));
    }

    // The evaluation finds the corrected checkers on the printed one: success by the fixed
    // limits, no box in production, the edge-row vectors and maxima sent. The room is dark
    // now: lit, the printed squares beyond the corrected checker's right edge would show
    // one more column of cross points.
    rig_.SetRoomLight(0);
    dialog.OnBnClickedEvaluate();
    EXPECT_TRUE(Messages().empty()) << Messages().front();
    EXPECT_EQ(dialog.Success(), 1);
    std::vector<double> sentEvaluation;
    for (int p = 0; p < 2; ++p) {
        const ProjectorEvaluation& e = dialog.Evaluation(p);
        ASSERT_EQ(e.errDist.size(), 45u) << p;
        EXPECT_LT(e.mean, 0.5) << p;
        EXPECT_LT(e.max, 1.0) << p;
        std::cout << "projector " << p << ": mean " << e.mean << " max " << e.max << " vector (" << e.meanVx << ", "
                  << e.meanVy << ")\n";
        const double values[3] = {e.meanVx, e.meanVy, e.max};
        sentEvaluation.insert(sentEvaluation.end(), values, values + 3);
    }
    const auto evaluation = Sent({kEvaluationResult});
    ASSERT_EQ(evaluation.size(), 2u);
    EXPECT_EQ(evaluation[0].second, Bytes(sentEvaluation.data(), 3));
    EXPECT_EQ(evaluation[1].second, Bytes(sentEvaluation.data() + 3, 3));

    // Both projectors' result and report files, in the production folder.
    std::vector<std::string> saved;
    for (const auto& entry : std::filesystem::directory_iterator(saveFolder))
        saved.push_back(entry.path().filename().string());
    std::sort(saved.begin(), saved.end());
    ASSERT_EQ(saved.size(), 4u);
    for (int p = 0; p < 2; ++p) {
        const std::string stem = "ProjectionParam_" + dialog.ResultTimeStampOf(p) + "_p" + std::to_string(p);
        EXPECT_NE(std::find(saved.begin(), saved.end(), stem + ".xml"), saved.end()) << stem;
        cv::FileStorage report(saveFolder + stem + "_report.xml", cv::FileStorage::READ);
        ASSERT_TRUE(report.isOpened()) << stem;
        EXPECT_EQ(int(report["success_flag"]), 1);
    }

    // Connected again (the connect mode pressed once more), the machine behind the queue may
    // be another unit: the run's evaluation is refused with the reason, nothing is sent and
    // the reports stay byte for byte.
    std::map<std::string, std::string> before;
    for (const std::string& name : saved)
        before[name] = ReadAll(saveFolder + name);
    dialog.findChild<QRadioButton*>("connectProjectorCamera")->click();
    ASSERT_TRUE(dialog.FirmwareReady());
    dialog.TakeDevicesAsReady(true);
    machine_.ClearCommands();
    dialog.OnBnClickedEvaluate();
    EXPECT_EQ(Messages(), std::vector<std::string>{kRunOfAnotherConnection});
    EXPECT_TRUE(Sent({kSelectProjector, kEvaluationResult}).empty());
    for (const auto& [name, bytes] : before)
        EXPECT_EQ(ReadAll(saveFolder + name), bytes) << name;
}

}  // namespace
}  // namespace pipelinetest

namespace pipelinetest {
namespace {

// The projectors' USB functions swapped: each output lights the other projector's half, so
// the calculation refuses the corrections. The evaluation after it has no correction to
// evaluate: it says why, writes no report and sends the machine nothing.
TEST_F(VspWholeRunTest, EvaluateAfterARefusedCalculationWritesNoReportAndSendsNothing) {
    RunDlg& dialog = Connect();
    ASSERT_TRUE(dialog.FirmwareReady());
    std::swap(app_->m_PjCtrls[0], app_->m_PjCtrls[1]);
    dialog.OnBnClickedCapture();
    const std::string refused = "Please check the projector(s), checker sheet, and camera position.";
    ASSERT_FALSE(Messages().empty());
    EXPECT_EQ(Messages().back(), refused);
    ASSERT_FALSE(dialog.CheckerImages().empty()) << "checker images of the refused calculation are there";
    EXPECT_TRUE(Sent({kProjectionMatrix, kProjectableMaxPixel}).empty());

    prompt_.messages.clear();
    machine_.ClearCommands();
    dialog.OnBnClickedEvaluate();
    EXPECT_EQ(Messages(), std::vector<std::string>{
                              QString(kNothingToEvaluate).arg(QString::fromStdString(refused)).toStdString()});
    EXPECT_TRUE(SavedFiles().empty());
    EXPECT_TRUE(Sent({kSelectProjector, kEvaluationResult}).empty());
    EXPECT_EQ(dialog.Success(), 0);
}

}  // namespace
}  // namespace pipelinetest
