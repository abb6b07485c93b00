// The corrections and evaluation values of a two-projector run reach an emulated VSP-30T
// through its real device library: a private spooler queue names the machine, which answers
// as a USB printer under umockdev.
#include "PipelineRunSupport.h"

#include "InterfaceCommands.h"
#include "MachineEmulator.h"
#include "NamedMutex.h"
#include "PrivateCupsd.h"
#include "UmockdevPrinter.h"

#include <QRadioButton>

#include <cstring>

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
    MachineRunTest() : PipelineRunTest(TwoProjectors()) {}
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
            const cv::Point2d grid((j + 1) * 128.0, ((t > 5 ? t - 6 : t) + 1) * 128.0);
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

}  // namespace
}  // namespace pipelinetest
