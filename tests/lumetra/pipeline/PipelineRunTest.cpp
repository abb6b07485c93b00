// Whole calibration runs of the main dialog on the virtual rig: capture, calculation,
// evaluation and result files, checked against the rig's geometry.
#include "tests/lumetra/pipeline/PipelineRunSupport.h"

namespace pipelinetest {
namespace {

// One projector hung upside down, slightly turned and tilted, over the whole printed checker.
RigGeometry OneProjector() {
    RigGeometry geometry;
    geometry.quads = {{{1430, 925}, {-150, 915}, {-160, -150}, {1440, -135}}};
    return geometry;
}

class LqbRunTest : public PipelineRunTest {
protected:
    LqbRunTest() : PipelineRunTest(OneProjector()) {}
};

TEST_F(LqbRunTest, CaptureAndCalculateFindTheProjectorGeometryButRefuseAMachineNotReady) {
    RunDlg& dialog = Open(MACHINE_LQB40, /*firmwareReady=*/false);
    dialog.OnBnClickedCapture();

    EXPECT_EQ(Messages(), std::vector<std::string>{"Failed to set projective transformation matrix to the firmware."});
    EXPECT_EQ(dialog.Success(), 0);
    ASSERT_EQ(dialog.ProjectiveMatrices().size(), 1u);
    ASSERT_EQ(dialog.CheckerImages().size(), 1u);
    EXPECT_EQ(dialog.CheckerImages()[0].size(), cv::Size(1366, 768));
    // The projector took the patterns turned as it hangs, and is back to unflipped.
    EXPECT_FALSE(rig_.Projector(0)->m_bReverseRows);
    EXPECT_FALSE(rig_.Projector(0)->m_bReverseColumns);

    // The capture was taken under a half turn, so the matrix maps a target point to the
    // projector pixel of that turn; turned back it must be where the rig puts the point.
    const cv::Matx33f h = dialog.ProjectiveMatrices()[0];
    for (const cv::Point2d target : {cv::Point2d(0, 0), cv::Point2d(1280, 0), cv::Point2d(640, 384),
                                     cv::Point2d(0, 768), cv::Point2d(1366, 768)}) {
        const cv::Vec3f turned = h * cv::Vec3f(float(1366 - target.x), float(768 - target.y), 1.f);
        const cv::Point2d got(turned[0] / turned[2], turned[1] / turned[2]);
        const cv::Point2d expected = rig_.TargetToProjector(target, 0);
        EXPECT_LT(cv::norm(got - expected), 2.0) << target << " got " << got << " expected " << expected;
    }
    for (const char* name : {"imTarget.png", "imTarget_projected.png", "checker_p0.png",
                             "imWhiteCheckProjective_org.png", "imWhiteCheckProjective_p0_projected.png",
                             "checker_p0_projected.png"})
        EXPECT_TRUE(std::filesystem::exists(work_ + name)) << name;
    EXPECT_FALSE(std::filesystem::exists(work_ + "imWhiteMaxOver_org.png"));
    EXPECT_TRUE(SavedFiles().empty());

    // The corrected checker falls on the printed one: the verdict is a success, which the
    // machine cannot be told; the report is written all the same.
    prompt_.messages.clear();
    dialog.OnBnClickedEvaluate();
    const std::vector<std::string> messages = Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].rfind("Success!\n\nmean = ", 0), 0u) << messages[0];
    EXPECT_EQ(prompt_.messages[0].second, lumetra::Prompt::Icon::Information);
    EXPECT_EQ(messages[1], "Failed evaluation.");
    EXPECT_EQ(dialog.Success(), 1);
    const ProjectorEvaluation& evaluation = dialog.Evaluation(0);
    EXPECT_EQ(evaluation.errDist.size(), 45u);
    EXPECT_LT(evaluation.max, 2.0);
    EXPECT_LT(evaluation.mean, 0.5) << "the corrected checker lies on the printed one within a fraction of a pixel";
    EXPECT_EQ(evaluation.meanVx, 0);
    EXPECT_TRUE(std::filesystem::exists(work_ + "eval.png"));
    EXPECT_TRUE(std::filesystem::exists(work_ + "imEvalTarget.png"));
    EXPECT_EQ(SavedFiles(), std::vector<std::string>{"ProjectionParam__p0_report.xml"});
    EXPECT_TRUE(dialog.PreviewRunning());
}

}  // namespace
}  // namespace pipelinetest

namespace pipelinetest {
namespace {

class VspStepsTest : public PipelineRunTest {
protected:
    VspStepsTest() : PipelineRunTest(Outputs()) {}
    static RigGeometry Outputs() {
        RigGeometry geometry;
        geometry.projectors = 2;
        geometry.quads.assign(2, {{0, 0}, {1366, 0}, {1366, 768}, {0, 768}});
        return geometry;
    }
    static cv::Matx33f Shift(float x, float y) { return {1, 0, x, 0, 1, y, 0, 0, 1}; }
};

TEST_F(VspStepsTest, ARunNeedsTheCameraModeAndEveryProjectorsCaptures) {
    RunDlg& dialog = Open(MACHINE_VSP30T, false);
    std::filesystem::create_directories(work_ + "GrayCodeImages_p0");
    std::ofstream(work_ + "GrayCodeImages_p1");  // a file is no capture folder
    EXPECT_FALSE(dialog.CheckCapturedImages(work_, 2));
    EXPECT_TRUE(dialog.CheckCapturedImages(work_, 1));
    EXPECT_TRUE(dialog.CheckCapturedImages(work_, 3));
    dialog.OnBnClickedCalculate();
    EXPECT_EQ(Messages(), std::vector<std::string>{"No captured image."});

    prompt_.messages.clear();
    dialog.LeaveDevices();
    dialog.OnBnClickedCapture();
    EXPECT_EQ(Messages(), std::vector<std::string>{"Push a [Pattern ***] button first."});
    EXPECT_EQ(prompt_.messages[0].second, lumetra::Prompt::Icon::Information);
}

TEST_F(VspStepsTest, MatricesThatLeaveTheDisplayOrTheTopRowsAreRefused) {
    RunDlg& dialog = Open(MACHINE_VSP30T, false);
    // Shrunk about the centre stays inside the display; unchanged it reaches every edge.
    const cv::Matx33f inside = Shift(683, 384) * cv::Matx33f(0.9f, 0, 0, 0, 0.9f, 0, 0, 0, 1) * Shift(-683, -384);
    dialog.SetCalculation({cv::Matx33f::eye(), inside}, {}, {});
    EXPECT_FALSE(dialog.VerifyProjectiveTransforms(2));
    EXPECT_EQ(Messages(), std::vector<std::string>{"[Projector #0]\nProjective transformation is not correct."});
    EXPECT_TRUE(std::filesystem::exists(work_ + "imWhiteCheckProjective_p1_projected.png"));

    // The projectable maximum pixel: the row above the first lit one, at least 20.
    struct Case { float firstLit; bool found; int value; } cases[] = {{20, false, 0}, {21, true, 21}, {101, true, 107}};
    for (const Case& c : cases) {
        dialog.SetCalculation({Shift(0, c.firstLit), Shift(0, c.firstLit)}, {}, {});
        EXPECT_EQ(dialog.FindProjectableMaxPixel(2), c.found) << c.firstLit;
        if (c.found) {
            EXPECT_EQ(dialog.ProjectableMaxPixels(), (std::vector<int32_t>{c.value, c.value})) << c.firstLit;
        }
    }
}

}  // namespace
}  // namespace pipelinetest
