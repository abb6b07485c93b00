// Capture of a sequence into numbered files on a small virtual rig, exposure merging, and
// the file-level decoding's failures and debug outputs.
#include "lumetra/core/BoundaryGridDecode.h"
#include "lumetra/core/GrayCodeSequence.h"
#include "tests/support/rig/VirtualRig.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using calibrig::ScratchFolder;
using calibrig::VirtualRig;

// A single projector whose picture lands inside the four quad corners of the 320 x 240 camera
// picture. The noise is zero, so the brightness comparisons in the tests below do not depend on
// random noise.
calibrig::RigConfig SmallRig() {
    calibrig::RigConfig config;
    config.cameraSize = {320, 240};
    config.projectorSize = {256, 192};
    config.quads = {{{30, 20}, {290, 25}, {285, 220}, {35, 215}}};
    config.noiseSigma = 0;
    return config;
}

// Each test gets a fresh rig, a fresh scratch folder and a sequence whose patterns are already
// built. A failed ASSERT in SetUp stops the test before its body runs.
class SmallCapture : public ::testing::Test {
protected:
    void SetUp() override {
        // The pattern area is the same size as the projector, so it fills the whole projector. The
        // WaitTime of 100 is the unit that the sleep total in the first test is counted in.
        projection.PjInfo.width = 256;
        projection.PjInfo.height = 192;
        projection.WaitTime = 100;
        param.ImageSize.width = 256;
        param.ImageSize.height = 192;
        param.CaptPhaseShift = true;  // one shifted pair per direction
        // The clock is handed over before Init and CreatePatterns, so every wait the sequence
        // makes is counted by the rig's clock and can be read back with SleptTotal.
        sequence.SetClock(rig.Clock());
        ASSERT_TRUE(sequence.Init(param));
        ASSERT_TRUE(sequence.CreatePatterns(projection, param));
    }

    // The name is appended to the folder path as is, the same way the tests build the names of the
    // pictures they read.
    bool Exists(const std::string& name) const { return fs::exists(folder.Path() + name); }

    // The rig is the camera and projector the sequence captures through. The sequence is shared by
    // the tests, and each test passes its own capture settings as a one-element vector.
    VirtualRig rig{SmallRig()};
    ScratchFolder folder{"lumetra_graycode_capture"};
    CProjectionParam projection;
    CGrayCodeParam param;
    CCaptureParam capture;
    CUVGrayCodePairArray sequence;
};

TEST_F(SmallCapture, OnePassWritesEveryPatternAfterTheWholeSequenceWasShown) {
    // 38 = 2 + 2 x 18. The first two pictures are the lit and dark pair (00 and 01). Then U and V
    // each have 8 bit planes plus the one shifted plane, each shown positive and inverted. With
    // this numbering, U runs from 02 to 19 and V from 20 to 37.
    const int patterns = sequence.PatternCount();
    ASSERT_EQ(patterns, 2 + 2 * (9 + 9));
    ASSERT_TRUE(sequence.Capture(rig.Cameras(), rig.Projector(), {capture}, projection, {folder.Path()}));
    for (int i = 0; i < patterns; ++i) {
        char name[16];
        // %02d gives the two-digit names 00.bmp to 37.bmp.
        std::snprintf(name, sizeof name, "%02d.bmp", i);
        const cv::Mat picture = cv::imread(folder.Path() + name, cv::IMREAD_UNCHANGED);
        ASSERT_FALSE(picture.empty()) << name;
        EXPECT_EQ(picture.type(), CV_8UC1) << name;  // colour frames are kept as grey
        EXPECT_EQ(picture.size(), cv::Size(320, 240));
    }
    // With the default step count, no per-exposure step files appear; only the merged names are
    // written.
    EXPECT_FALSE(Exists("vs0-00.bmp"));
    // One grab per pattern. The exposure check that follows shows the camera left at 30, which is
    // the first step of the stepped run in the next test.
    EXPECT_EQ(rig.Cameras().Camera(0)->CaptureCount(), patterns);
    EXPECT_DOUBLE_EQ(rig.Cameras().Camera(0)->Exposure(), 30);
    // Each pattern waits in the projector and once more before the grab; one blank at the end.
    EXPECT_EQ(rig.Clock().SleptTotal(), uint64_t(patterns * 200 + 100));
    // The blank shown at the end accounts for the extra 100 in the sleep total above: 38 x 200 +
    // 100 = 7700.
    EXPECT_TRUE(rig.Projector().IsBlank());
    EXPECT_FALSE(rig.Cameras().Camera(0)->IsOpen());  // capture ended
    // The pictures live only in the files.
    for (auto* set : sequence.Sets())
        EXPECT_FALSE(set->GetAt(0)->HasImage());
    // The lit picture is brighter than the dark one where the projector shines.
    const cv::Mat lit = cv::imread(folder.Path() + "00.bmp", cv::IMREAD_UNCHANGED);
    const cv::Mat dark = cv::imread(folder.Path() + "01.bmp", cv::IMREAD_UNCHANGED);
    // Pixel (row 120, column 160) is the camera centre, well inside the quad. There, the lit
    // picture must beat the dark one by more than 100 grey levels.
    EXPECT_GT(lit.at<uint8_t>(120, 160), dark.at<uint8_t>(120, 160) + 100);
}

TEST_F(SmallCapture, ExposureStepsAreCapturedThenMerged) {
    // A step count of 2 gives three passes, saved as vs0-, vs1- and vs2- files. The unprefixed
    // names hold the merged result.
    capture.VarExposureStep = 2;
    rig.Cameras().Camera(0)->SetNominalExposure(30);
    ASSERT_TRUE(sequence.Capture(rig.Cameras(), rig.Projector(), {capture}, projection, {folder.Path()}));
    // The loop checks only the first and the last pattern of each prefix.
    const int last = sequence.PatternCount() - 1;
    for (const char* prefix : {"vs0-", "vs1-", "vs2-", ""}) {
        char name[32];
        std::snprintf(name, sizeof name, "%s%02d.bmp", prefix, last);
        EXPECT_TRUE(Exists(name)) << name;
        std::snprintf(name, sizeof name, "%s00.bmp", prefix);
        EXPECT_TRUE(Exists(name)) << name;
    }
    EXPECT_DOUBLE_EQ(rig.Cameras().Camera(0)->Exposure(), 6);  // 30, 18, then 6
    // Three passes mean three grabs for every pattern.
    EXPECT_EQ(rig.Cameras().Camera(0)->CaptureCount(), 3 * sequence.PatternCount());
    // Positive and inverted share one scale: together they span 0 to 255.
    const char* pairs[2][2] = {{"00.bmp", "01.bmp"}, {"16.bmp", "17.bmp"}};
    // 00/01 is the lit and dark pair, and 16/17 is the last U bit plane with its inverse. lo
    // starts at 255 and hi at 0, so the pixel values of the two pictures replace them.
    for (const auto& pair : pairs) {
        double lo = 255, hi = 0;
        for (int side = 0; side < 2; ++side) {
            double a = 0, b = 0;
            cv::minMaxLoc(cv::imread(folder.Path() + pair[side], cv::IMREAD_UNCHANGED), &a, &b);
            lo = std::min(lo, a);
            hi = std::max(hi, b);
        }
        EXPECT_EQ(lo, 0) << pair[0];
        EXPECT_EQ(hi, 255) << pair[0];
    }
    // A step file of pattern 5 (U bit pair 1) gone: that pair's merge fails and writes
    // neither of its pictures; the V pairs still merge.
    fs::remove(folder.Path() + "vs1-05.bmp");
    // The merged outputs are removed first, so Exists below only passes if a merge writes them
    // again.
    fs::remove(folder.Path() + "04.bmp");
    fs::remove(folder.Path() + "20.bmp");
    const std::vector<CCaptureParam> settings{capture};
    // The U merge as a whole fails because one of its pairs lacks a step file.
    EXPECT_FALSE(sequence.m_u.MergeExposures(settings, {folder.Path()}));
    EXPECT_FALSE(MergeExposureImages(*sequence.m_u.m_bits[1], settings, {folder.Path()}));
    EXPECT_FALSE(Exists("04.bmp"));
    // The V pairs (patterns 20 to 37) have all their step files, so their merge succeeds and
    // rewrites 20.bmp.
    EXPECT_TRUE(sequence.m_v.MergeExposures(settings, {folder.Path()}));
    EXPECT_TRUE(Exists("20.bmp"));
}

TEST_F(SmallCapture, ANegativeStepCountIsOnePass) {
    // A negative step count behaves like the default: one grab per pattern and no step files.
    capture.VarExposureStep = -3;
    ASSERT_TRUE(sequence.Capture(rig.Cameras(), rig.Projector(), {capture}, projection, {folder.Path()}));
    EXPECT_TRUE(Exists("00.bmp"));
    EXPECT_FALSE(Exists("vs0-00.bmp"));
    EXPECT_EQ(rig.Cameras().Camera(0)->CaptureCount(), sequence.PatternCount());
}

TEST_F(SmallCapture, AFailingGrabFailsTheCaptureAndWritesNothing) {
    // The camera refuses every grab, so Capture returns false before writing any picture. The sets
    // hold no image either.
    rig.Cameras().Camera(0)->SetFailCapture(true);
    EXPECT_FALSE(sequence.Capture(rig.Cameras(), rig.Projector(), {capture}, projection, {folder.Path()}));
    EXPECT_FALSE(Exists("00.bmp"));
    for (auto* set : sequence.Sets())
        EXPECT_FALSE(set->GetAt(0)->HasImage());
}

TEST_F(SmallCapture, DecodingWritesItsDebugFilesAndFailsOnAMissingPicture) {
    ASSERT_TRUE(sequence.Capture(rig.Cameras(), rig.Projector(), {capture}, projection, {folder.Path()}));
    // Both flags are set after capture, so they only affect decoding. Debug pictures go under
    // Debug/, and the shifted pairs are decoded for phase.
    param.SaveDebugImage = true;
    param.CalcPhaseShift = true;
    // A second sequence is created with Init only and no patterns. Decoding reads the pictures
    // back from the folder rather than from memory.
    CUVGrayCodePairArray decode;
    ASSERT_TRUE(decode.Init(param));
    std::vector<CCrossPointTable> tables;
    // Camera index 0 is decoded with no lens (nullptr), so nothing is undistorted. One table comes
    // back, for the one folder.
    ASSERT_TRUE(DecodeGrayCodeCrossPoints(decode, tables, {folder.Path()}, param, 0, nullptr));
    ASSERT_EQ(tables.size(), 1u);
    // The names cover both directions, the first and last bit planes (Bin0, Bin7), and the plain
    // and phase-shifted (PS) code pictures.
    for (const char* name : {"mask.png", "bound_u.txt", "bound_v.txt", "crosspoints.txt", "UBin0.png", "Ucode.png",
                             "PSUBin1.png", "PSUcode.png", "VBin7.png", "PSVcode.png"})
        EXPECT_TRUE(Exists(std::string("Debug/") + name)) << name;

    // Without shifted pairs there is no phase to decode.
    CGrayCodeParam noPairs = param;
    // The sequence is built without shifted pairs, while the param passed to the decode still asks
    // for phase decoding; the decode fails.
    noPairs.CaptPhaseShift = false;
    CUVGrayCodePairArray plain;
    ASSERT_TRUE(plain.Init(noPairs));
    EXPECT_FALSE(DecodeGrayCodeCrossPoints(plain, tables, {folder.Path()}, param, 0, nullptr));

    // 07.bmp is one of the U bit-plane pictures. Without it, decoding fails.
    fs::remove(folder.Path() + "07.bmp");
    EXPECT_FALSE(DecodeGrayCodeCrossPoints(decode, tables, {folder.Path()}, param, 0, nullptr));
    // 01.bmp is the dark half of the lit and dark pair. 07.bmp stays removed as well.
    fs::remove(folder.Path() + "01.bmp");
    EXPECT_FALSE(DecodeGrayCodeCrossPoints(decode, tables, {folder.Path()}, param, 0, nullptr));
}

TEST(VirtualRigProjectors, EachProjectorLightsItsOwnPartOfTheSheet) {
    calibrig::RigConfig config = SmallRig();
    // A second projector below the first, overlapping it by a few rows.
    config.quads.push_back({{32, 120}, {288, 122}, {286, 232}, {34, 230}});
    // The first quad is moved to camera rows 10 to 125, and the second covers rows 120 to 232, so
    // they overlap for a few rows.
    config.quads[0] = {{30, 10}, {290, 12}, {288, 125}, {32, 124}};
    VirtualRig rig(config);
    ASSERT_EQ(rig.ProjectorCount(), 2);
    CProjectionParam projection;
    projection.PjInfo.width = 256;
    projection.PjInfo.height = 192;
    projection.WaitTime = 0;
    rig.Projector(0).SetDisplayMode(projection, 1);
    rig.Projector(1).SetDisplayMode(projection, 2);
    // Only the second projector shows a full white picture. The first never shows anything.
    rig.Projector(1).Show(cv::Mat(192, 256, CV_8UC1, cv::Scalar(255)), projection);
    cv::Mat frame;
    ASSERT_TRUE(rig.Cameras().BeginCapture(-1));
    ASSERT_TRUE(rig.Cameras().Capture(0, frame));
    cv::Mat grey;
    // The rig hands back a colour frame, so it is turned grey before reading single bytes.
    cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
    const cv::Point2d inSecond = rig.ProjectorToUndistortedCamera({128, 150}, 1);
    // Projector row 40 of 192 lands roughly at camera row 34 of the first quad. That is far above
    // row 120, where the second quad starts, so only the unlit first projector covers it.
    const cv::Point2d inFirstOnly = rig.ProjectorToUndistortedCamera({128, 40}, 0);
    EXPECT_GT(grey.at<uint8_t>(cv::Point(inSecond)), 200);
    EXPECT_LT(grey.at<uint8_t>(cv::Point(inFirstOnly)), 40);
    // The mappings of each projector invert each other.
    const cv::Point2d back = rig.UndistortedCameraToProjector(inSecond, 1);
    EXPECT_NEAR(back.x, 128, 1e-6);
    EXPECT_NEAR(back.y, 150, 1e-6);
}

// Each case is a single pixel seen at exposures 30, 18 and 6, merged to a log10 of grey value per
// exposure.
TEST(ExposureMerge, RadianceFromTheUsableExposures) {
    // From the cases, 2, 3 and 4 count as dark, and 251, 252 and 255 as saturated. When every
    // exposure is saturated, 250 over the shortest exposure is used. When every exposure is black,
    // 5 over the longest is used. A mix of dark and saturated gives 0.
    struct Case {
        // In the last case the ratios are 60/30 = 2, 40/18 = 2.22 and 10/6 = 1.67, so 40/18 is the
        // value.
        uint8_t v[3];
        double value;
    } cases[] = {
        {{3, 100, 252}, std::log10(100.0 / 18)},  // only the middle one is usable
        {{255, 255, 255}, std::log10(250.0 / 6)},
        {{0, 0, 0}, std::log10(5.0 / 30)},
        {{2, 4, 251}, 0},                          // saturated in one, dark in the others
        {{60, 40, 10}, std::log10(40.0 / 18)},     // the largest ratio wins
    };
    const double exposures[3] = {30, 18, 6};
    for (const auto& c : cases) {
        std::vector<ExposureRecord> records;
        for (int k = 0; k < 3; ++k)
            records.push_back({cv::Mat(1, 1, CV_8UC1, cv::Scalar(c.v[k])), "", exposures[k]});
        // lo and hi start at the far ends of the double range, so the single merged pixel must set
        // both to its own value.
        double lo = 1e300, hi = -1e300;
        const cv::Mat merged = MergeExposureStack(records, lo, hi);
        ASSERT_EQ(merged.type(), CV_64FC1);
        EXPECT_NEAR(merged.at<double>(0, 0), c.value, 1e-12) << int(c.v[0]);
        EXPECT_DOUBLE_EQ(lo, c.value);
        EXPECT_DOUBLE_EQ(hi, c.value);
    }
    const cv::Mat values = (cv::Mat_<double>(1, 3) << -1.0, 0.0, 1.0);
    // The range -1 to 1 maps onto 0 to 255. The middle value 0 lands at 127.5, which the check
    // expects as 128.
    const cv::Mat bytes = NormalizeToByteImage(values, -1, 1);
    EXPECT_EQ(bytes.at<uint8_t>(0, 0), 0);
    EXPECT_EQ(bytes.at<uint8_t>(0, 1), 128);
    EXPECT_EQ(bytes.at<uint8_t>(0, 2), 255);
    // An empty range still gives a picture.
    const cv::Mat flat = NormalizeToByteImage(values, 0.5, 0.5);
    // When lo equals hi, every pixel comes out 128 rather than failing.
    EXPECT_EQ(flat.type(), CV_8UC1);
    EXPECT_EQ(cv::countNonZero(flat != 128), 0);
}

TEST(ExposureMerge, ExposuresThatAreNotPositiveFailTheMerge) {
    // Zero, a negative value and NaN each make the merge return an empty Mat. The 30 beside each
    // of them does not save the stack.
    for (double bad : {0.0, -6.0, std::nan("")}) {
        std::vector<ExposureRecord> records;
        for (double exposure : {30.0, bad})
            records.push_back({cv::Mat(1, 1, CV_8UC1, cv::Scalar(100)), "", exposure});
        double lo = 1e300, hi = -1e300;
        EXPECT_TRUE(MergeExposureStack(records, lo, hi).empty()) << bad;
    }
}

TEST(LitMask, PixelsTheUndistortionCannotFillAreUnlit) {
    // A lens that pushes the corners outside the picture: those pixels have no source.
    CIntrinsicParam lens = calibtest::CameraModel::Lens(100, 80, 60, 0.8, 0.0);
    // Lit is all 255 and dark all 0, so with threshold 16 every pixel that has a source passes the
    // comparison.
    const cv::Mat lit(120, 160, CV_8UC1, cv::Scalar(255));
    const cv::Mat dark(120, 160, CV_8UC1, cv::Scalar(0));
    cv::Mat mask;
    // With the lens, the centre stays lit. The two corners, which the undistortion cannot fill,
    // are 0.
    ASSERT_TRUE(CompareImages(lit, mask, dark, 16, &lens));
    EXPECT_EQ(mask.at<uint8_t>(60, 80), 255);
    EXPECT_EQ(mask.at<uint8_t>(0, 0), 0);
    EXPECT_EQ(mask.at<uint8_t>(119, 159), 0);
    // Without a lens, the corner is lit like the rest.
    ASSERT_TRUE(CompareImages(lit, mask, dark, 16, nullptr));
    EXPECT_EQ(mask.at<uint8_t>(0, 0), 255);
    // An empty dark picture makes CompareImages return false.
    EXPECT_FALSE(CompareImages(lit, mask, cv::Mat(), 16, nullptr));
}

}  // namespace
