// The whole measurement on the virtual rig: capture to files, decode, and compare codes,
// boundaries and cross points with the rig's ground truth.
#include "lumetra/core/BoundaryGridDecode.h"
#include "lumetra/core/GrayCodeSequence.h"
#include "tests/support/rig/VirtualRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <ostream>
#include <memory>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

using calibrig::RigConfig;
using calibrig::ScratchFolder;
using calibrig::VirtualRig;

// The three parameter sets that one projector's sequence needs, passed around together.
struct RigSetup {
    CProjectionParam projection;
    CGrayCodeParam param;
    CCaptureParam capture;
};

// The pattern area is set to the whole projector, so the area offsets in Truth are 0. MaskThres 16
// is the brightness difference the mask requires.
RigSetup MakeSetup(cv::Size projector) {
    RigSetup s;
    s.projection.PjInfo.width = projector.width;
    s.projection.PjInfo.height = projector.height;
    s.param.ImageSize.width = projector.width;
    s.param.ImageSize.height = projector.height;
    s.param.CaptPhaseShift = true;
    s.param.MaskThres = 16;
    return s;
}

// Shows and captures one projector's whole sequence into the folder.
void CaptureSequence(VirtualRig& rig, const RigSetup& setup, const std::string& folder) {
    // The ASSERTs here end only this helper, not the calling test. Callers that go on afterwards
    // check HasFatalFailure.
    CUVGrayCodePairArray sequence;
    sequence.SetClock(rig.Clock());
    ASSERT_TRUE(sequence.Init(setup.param));
    ASSERT_TRUE(sequence.CreatePatterns(setup.projection, setup.param));
    ASSERT_TRUE(sequence.Capture(rig.Cameras(), rig.Projector(), {setup.capture}, setup.projection, {folder}));
}

// Captures the sequence once for the whole program (the rendering is the slow part); the
// suites below share it and the environment removes it at the end.
class GrayCodeRig : public ::testing::Test {
public:
    // Called once from the environment's TearDown after every test. Clearing folder makes a later
    // SetUpTestSuite render again.
    static void Release() {
        delete folder;
        delete rig;
        delete setup;
        delete config;
        folder = nullptr;
    }

protected:
    // googletest calls this once for each suite. GrayCodeRig, GrayCodeRigStripes and
    // GrayCodeRigDecode are separate suites that share these statics, so the early return keeps
    // the rendering to one capture for the whole program.
    static void SetUpTestSuite() {
        if (folder)
            return;
        config = new RigConfig();
        // Nonzero k1 and k2 give the camera a distorted lens, so the decoders that take the lens
        // have to undistort.
        config->k1 = -0.05;
        config->k2 = 0.01;
        rig = new VirtualRig(*config);
        folder = new ScratchFolder("lumetra_graycode_rig");
        setup = new RigSetup(MakeSetup(config->projectorSize));
        CaptureSequence(*rig, *setup, folder->Path());
    }
    static RigConfig* config;
    static VirtualRig* rig;
    static ScratchFolder* folder;
    static RigSetup* setup;
};

RigConfig* GrayCodeRig::config = nullptr;
VirtualRig* GrayCodeRig::rig = nullptr;
ScratchFolder* GrayCodeRig::folder = nullptr;
RigSetup* GrayCodeRig::setup = nullptr;

class RigCleanup : public ::testing::Environment {
public:
    void TearDown() override { GrayCodeRig::Release(); }
};
// Environments registered at static initialisation are owned by googletest, which calls their
// TearDown after all tests.
const auto* const kRigCleanup = ::testing::AddGlobalTestEnvironment(new RigCleanup);

// Ground truth of the rig in undistorted camera index coordinates.
struct Truth {
    // x0 and y0 are the pattern area's offset in the projector, su and sv are the stripe widths,
    // and phaseShift picks whether codes count projector pixels or stripes.
    const VirtualRig& rig;
    int x0, y0, su, sv;
    bool phaseShift;

    // Projector edge of a boundary code: codes name the pixel (or stripe) before the edge.
    double EdgeU(int code) const { return x0 + (phaseShift ? code + 1 : (code + 1) * su); }
    // With phase shift, code c is a pixel and its edge is at offset + c + 1. Without it, code c is
    // a stripe and the edge is at offset + (c + 1) x stripe width. For example, code 10 with
    // stripe width 6 gives 66.
    double EdgeV(int code) const { return y0 + (phaseShift ? code + 1 : (code + 1) * sv); }
    // Camera x where camera row y meets the sheet's vertical line x = sheetX (and alike).
    double CameraXOnRow(double sheetX, double y) const { return Solve(sheetX, y, true); }
    double CameraYOnColumn(double sheetY, double x) const { return Solve(sheetY, x, false); }

    // Newton's method on a camera row (alongRow) or column: it looks for the camera coordinate
    // whose projector coordinate equals target. The slope is a central difference over one pixel,
    // and each call starts from the same guess and runs 20 steps.
    double Solve(double target, double fixed, bool alongRow) const {
        auto f = [&](double t) {
            const cv::Point2d s = rig.UndistortedCameraToProjector(alongRow ? cv::Point2d(t, fixed) : cv::Point2d(fixed, t));
            return (alongRow ? s.x : s.y) - target;
        };
        double t = alongRow ? 960 : 540;
        for (int i = 0; i < 20; ++i) {
            const double slope = (f(t + 0.5) - f(t - 0.5));
            t -= f(t) / slope;
        }
        return t;
    }
};

// The parameter is CalcPhaseShift. SetUp builds the mask from the lit and dark pair with the lens,
// so the mask is in the same undistorted coordinates as the ground truth.
class GrayCodeRigDecode : public GrayCodeRig, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        param = setup->param;
        param.CalcPhaseShift = GetParam();
        ASSERT_TRUE(sequence.Init(param));
        lenses = {rig->Lens()};
        ASSERT_TRUE(MakeMask(sequence.m_pair, masks, param.MaskThres, {folder->Path()}, &lenses));
    }
    // MakeSetup makes the area the whole projector, so both offsets come out 0. The stripe widths
    // come from the same function the decoder's tables use.
    Truth MakeTruth() const {
        return {*rig, (setup->projection.PjInfo.width - param.ImageSize.width) / 2,
                (setup->projection.PjInfo.height - param.ImageSize.height) / 2,
                GrayCodeStripeWidth(param.ImageSize.width), GrayCodeStripeWidth(param.ImageSize.height),
                param.CalcPhaseShift};
    }

    CGrayCodeParam param;
    CUVGrayCodePairArray sequence;
    std::vector<CIntrinsicParam> lenses;
    std::vector<cv::Mat> masks;
};

using GrayCodeRigStripes = GrayCodeRigDecode;

// Only masked pixels whose neighbours on both sides, along the coding direction, fall in the same
// true stripe are counted. The 4-pixel border is skipped, and codes outside 0 to 255 are excluded.
TEST_P(GrayCodeRigStripes, CodesAwayFromStripeEdgesAreExact) {
    const Truth truth = MakeTruth();
    for (int direction : {GRAYCODE_U, GRAYCODE_V}) {
        std::vector<CScBoundArray> grids;
        std::vector<cv::Mat> codes;
        ASSERT_TRUE(direction == GRAYCODE_U ? DecodeSpaceCodeU(sequence.m_u, grids, codes, param, {folder->Path()},
                                                               masks, 0, &lenses)
                                            : DecodeSpaceCodeV(sequence.m_v, grids, codes, param, {folder->Path()},
                                                               masks, 0, &lenses));
        const cv::Mat& code = codes.at(0);
        long checked = 0, exact = 0;
        // The true stripe index is the floor of the area-relative projector coordinate divided by
        // the stripe width.
        auto stripeAt = [&](double x, double y) {
            const cv::Point2d s = rig->UndistortedCameraToProjector({x, y});
            return direction == GRAYCODE_U ? int(std::floor((s.x - truth.x0) / truth.su))
                                           : int(std::floor((s.y - truth.y0) / truth.sv));
        };
        for (int y = 4; y < code.rows - 4; ++y)
            for (int x = 4; x < code.cols - 4; ++x) {
                if (!masks[0].at<uint8_t>(y, x))
                    continue;
                const int k = stripeAt(x, y);
                const bool far = direction == GRAYCODE_U ? stripeAt(x - 1, y) == k && stripeAt(x + 1, y) == k
                                                         : stripeAt(x, y - 1) == k && stripeAt(x, y + 1) == k;
                if (!far || k < 0 || k > 255)
                    continue;
                ++checked;
                exact += code.at<uint16_t>(y, x) == k;
            }
        // At least 300000 pixels must be checked, so a shrunken mask cannot pass the ratio test
        // vacuously.
        ASSERT_GT(checked, 300000);
        std::printf("direction %d: %ld of %ld codes exact\n", direction, exact, checked);
        EXPECT_GE(double(exact) / double(checked), 0.995) << "direction " << direction;
    }
}

// Each boundary cell gives a code and a position along its line. The test compares that position
// with the Newton solution for the code's projector edge and requires an RMS of 0.1 pixel.
TEST_P(GrayCodeRigDecode, BoundariesLieWithinATenthOfAPixel) {
    const Truth truth = MakeTruth();
    for (int direction : {GRAYCODE_U, GRAYCODE_V}) {
        std::vector<CScBoundArray> grids;
        ASSERT_TRUE(direction == GRAYCODE_U
                        ? FindSpaceCodeBoundariesU(sequence, grids, masks, {folder->Path()}, param, 0, &lenses)
                        : FindSpaceCodeBoundariesV(sequence, grids, masks, {folder->Path()}, param, 0, &lenses));
        const CScBoundArray& grid = grids.at(0);
        double sum = 0;
        long n = 0;
        for (int line = 0; line < grid.LineCount(); ++line)
            for (const auto& cell : grid.Line(line)) {
                // A U line is a camera row, a V line a camera column.
                const double across = line;
                // For U the projector x of the edge is solved along camera row line; for V the
                // projector y along camera column line.
                const double expected = direction == GRAYCODE_U
                                            ? truth.CameraXOnRow(truth.EdgeU(cell.bound.code), across)
                                            : truth.CameraYOnColumn(truth.EdgeV(cell.bound.code), across);
                const double e = cell.bound.position - expected;
                sum += e * e;
                ++n;
            }
        // More than 100000 cells keep the RMS meaningful.
        ASSERT_GT(n, 100000);
        const double rms = std::sqrt(sum / double(n));
        EXPECT_LE(rms, 0.1) << "direction " << direction << " over " << n;
        std::printf("direction %d phase %d: %ld boundaries, rms %.4f px\n", direction, int(GetParam()), n, rms);
    }
}

// Each table entry (u, v) should hold the camera point of the crossing of edges EdgeU(u) and
// EdgeV(v). The RMS covers every found point. The found-once ratio covers only crossings well
// inside the lit area.
TEST_P(GrayCodeRigDecode, CrossPointsAreFoundOnceAndLieWithinATenthOfAPixel) {
    const Truth truth = MakeTruth();
    std::vector<CCrossPointTable> tables;
    ASSERT_TRUE(DecodeGrayCodeCrossPoints(sequence, tables, {folder->Path()}, param, 0, &lenses));
    ASSERT_EQ(tables.size(), 1u);
    const CCrossPointTable& table = tables[0];
    // Visible: well inside the lit area of the camera.
    cv::Mat inside;
    // Six erosions with the default 3 x 3 kernel strip about six pixels off the lit area's border.
    cv::erode(masks[0], inside, cv::Mat(), cv::Point(-1, -1), 6);
    long visible = 0, once = 0, points = 0;
    double sum = 0;
    for (int v = 0; v < table.VCount(); ++v)
        for (int u = 0; u < table.UCount(); ++u) {
            const cv::Point2d expected = rig->ProjectorToUndistortedCamera({truth.EdgeU(u), truth.EdgeV(v)});
            const auto found = table.At(u, v);
            if (found)
                for (const auto& p : *found) {
                    sum += (p.x - expected.x) * (p.x - expected.x) + (p.y - expected.y) * (p.y - expected.y);
                    ++points;
                }
            const int ix = int(std::lround(expected.x)), iy = int(std::lround(expected.y));
            if (ix < 0 || iy < 0 || ix >= inside.cols || iy >= inside.rows || !inside.at<uint8_t>(iy, ix))
                continue;
            ++visible;
            // Only visible crossings with exactly one point count as found once; a missing entry
            // or a duplicate counts against the 95% ratio.
            once += found && found->size() == 1;
        }
    ASSERT_GT(visible, 1000);
    const double rms = std::sqrt(sum / double(points));
    std::printf("phase %d: %ld visible, %ld found once, %ld points, rms %.4f px\n", int(GetParam()), visible, once,
                points, rms);
    EXPECT_GE(double(once) / double(visible), 0.95);
    EXPECT_LE(rms, 0.1);
}

// The pipeline samples stripe edges 8 stripes apart; both decodings must give it the same
// camera points for the same projector points.
TEST_F(GrayCodeRig, StripeEdgesReadTheSameWithAndWithoutPhaseShift) {
    std::vector<CIntrinsicParam> lenses{rig->Lens()};
    CCrossPointTable tables[2];
    for (bool phaseShift : {false, true}) {
        CGrayCodeParam param = setup->param;
        param.CalcPhaseShift = phaseShift;
        CUVGrayCodePairArray sequence;
        ASSERT_TRUE(sequence.Init(param));
        std::vector<CCrossPointTable> found;
        ASSERT_TRUE(DecodeGrayCodeCrossPoints(sequence, found, {folder->Path()}, param, 0, &lenses));
        // The bool indexes the array, so tables[0] is the stripes-only decode and tables[1] the
        // phase-shift decode.
        tables[phaseShift] = found.at(0);
    }
    const int su = tables[0].StripeWidthU(), sv = tables[0].StripeWidthV();
    int compared = 0;
    for (int m = 0; m < 32; ++m)
        for (int k = 0; k < 32; ++k) {
            // Sampling every 8th stripe edge in each direction gives 32 x 32 samples across 256
            // stripes.
            const auto plain = tables[0].AtStripeEdges(8 * k, 8 * m);
            const auto shifted = tables[1].AtStripeEdges(8 * k, 8 * m);
            if (!plain || plain->size() != 1)
                continue;
            ASSERT_NE(shifted, nullptr) << k << "," << m;
            ASSERT_EQ(shifted->size(), 1u);
            // The edge after stripe 8k lies at (8k + 1) x su, because the area offset is 0. For
            // example, k = 2 with su = 6 gives x = 102.
            const cv::Point2d truth = rig->ProjectorToUndistortedCamera({double((8 * k + 1) * su), double((8 * m + 1) * sv)});
            EXPECT_LT(cv::norm(plain->front() - truth), 0.2) << k << "," << m;
            EXPECT_LT(cv::norm(shifted->front() - truth), 0.2) << k << "," << m;
            ++compared;
        }
    EXPECT_GT(compared, 900);  // nearly all 32 x 32 samples fall on the projector area
}

// Blurred, noisy captures decoded with phase shift: bit planes misread near their edges,
// stray pixel codes and the blur of the pattern area's own edge must not put a single cross
// point in a wrong place, nor file one crossing twice. Each capture is rendered once for the
// program (the rendering is the slow part) and shared by the cases that decode it.
struct BlurCase {
    // The case name also keys the shared capture and names the scratch folder.
    const char* name;
    cv::Size projector;
    double blur, noise;
    double minFound;  // of the visible crossings (well inside the lit area)
    // When empty, the rig's default quads are kept.
    std::vector<cv::Point2d> quad = {};  // where the projector lands; empty: the rig's default
};

// googletest uses this to print a case's parameter by name rather than as raw bytes.
void PrintTo(const BlurCase& c, std::ostream* os) {
    *os << c.name;
}

// Captures are made lazily, one per case name, and kept until the environment clears them after
// all tests.
class GrayCodeBlurredRig : public ::testing::TestWithParam<BlurCase> {
public:
    struct Capture {
        std::unique_ptr<VirtualRig> rig;
        std::unique_ptr<ScratchFolder> folder;
        RigSetup setup;
    };
    static void Release() { captures.clear(); }

protected:
    // The first call for a name renders and captures into a new folder, and later calls return the
    // same capture. Failed ASSERTs inside the capture end only CaptureSequence, so the test checks
    // HasFatalFailure right after.
    static const Capture& Captured(const BlurCase& c) {
        auto& slot = captures[c.name];
        if (!slot) {
            RigConfig config;
            config.projectorSize = c.projector;
            config.blurSigma = c.blur;
            config.noiseSigma = c.noise;
            config.k1 = -0.05;
            config.k2 = 0.01;
            if (!c.quad.empty())
                config.quads = {c.quad};
            slot = std::make_unique<Capture>();
            slot->rig = std::make_unique<VirtualRig>(config);
            slot->folder = std::make_unique<ScratchFolder>(std::string("lumetra_graycode_blur_") + c.name);
            slot->setup = MakeSetup(config.projectorSize);
            CaptureSequence(*slot->rig, slot->setup, slot->folder->Path());
        }
        return *slot;
    }
    static std::map<std::string, std::unique_ptr<Capture>> captures;
};

// Definition of the static map that holds the captures by case name.
std::map<std::string, std::unique_ptr<GrayCodeBlurredRig::Capture>> GrayCodeBlurredRig::captures;

class BlurredRigCleanup : public ::testing::Environment {
public:
    void TearDown() override { GrayCodeBlurredRig::Release(); }
};
// Registered like kRigCleanup, so the blurred captures are released after all tests.
const auto* const kBlurredRigCleanup = ::testing::AddGlobalTestEnvironment(new BlurredRigCleanup);

// Every filed point anywhere must be within 1 pixel of its true crossing. No entry may hold two
// points. Among visible crossings, the found share must exceed the case's minFound.
TEST_P(GrayCodeBlurredRig, EveryCrossPointIsRightAndFiledOnce) {
    const BlurCase& c = GetParam();
    const Capture& capture = Captured(c);
    ASSERT_FALSE(HasFatalFailure());
    const VirtualRig& rig = *capture.rig;
    CGrayCodeParam param = capture.setup.param;
    param.CalcPhaseShift = true;
    CUVGrayCodePairArray sequence;
    ASSERT_TRUE(sequence.Init(param));
    std::vector<CIntrinsicParam> lenses{rig.Lens()};
    const Folders folders{capture.folder->Path()};
    std::vector<cv::Mat> masks;
    ASSERT_TRUE(MakeMask(sequence.m_pair, masks, param.MaskThres, folders, &lenses));
    std::vector<CCrossPointTable> tables;
    ASSERT_TRUE(DecodeGrayCodeCrossPoints(sequence, tables, folders, param, 0, &lenses));
    ASSERT_EQ(tables.size(), 1u);
    const CCrossPointTable& table = tables[0];
    // Offsets are 0 because MakeSetup makes the area the whole projector.
    const Truth truth{rig, 0, 0, GrayCodeStripeWidth(c.projector.width), GrayCodeStripeWidth(c.projector.height),
                      true};

    cv::Mat inside;
    cv::erode(masks[0], inside, cv::Mat(), cv::Point(-1, -1), 6);
    long visible = 0, found = 0, twice = 0, wrong = 0, points = 0;
    double worst = 0;
    cv::Point worstAt(-1, -1);
    for (int v = 0; v < table.VCount(); ++v)
        for (int u = 0; u < table.UCount(); ++u) {
            const cv::Point2d expected = rig.ProjectorToUndistortedCamera({truth.EdgeU(u), truth.EdgeV(v)});
            const auto entry = table.At(u, v);
            if (entry) {
                twice += entry->size() > 1;
                for (const auto& p : *entry) {
                    const double e = cv::norm(p - expected);
                    if (e > worst)
                        worst = e, worstAt = {u, v};
                    // Points more than one pixel from the truth count as wrong, whether or not
                    // their crossing is visible.
                    wrong += e > 1.0;
                    ++points;
                }
            }
            const int ix = int(std::lround(expected.x)), iy = int(std::lround(expected.y));
            if (ix < 0 || iy < 0 || ix >= inside.cols || iy >= inside.rows || !inside.at<uint8_t>(iy, ix))
                continue;
            ++visible;
            found += entry != nullptr;
        }
    std::printf("%s: %ld visible, %ld found, %ld points, %ld more than 1 px off (worst %.2f px at u %d v %d), "
                "%ld entries twice\n",
                c.name, visible, found, points, wrong, worst, worstAt.x, worstAt.y, twice);
    // More than 300000 visible crossings are required, so the found ratio is measured over most of
    // the picture.
    ASSERT_GT(visible, 300000);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(twice, 0);
    EXPECT_GT(double(found) / double(visible), c.minFound);
}

// A camera blurred far more along its rows than along its columns: the lit area's edge is
// read apart in each direction, and each direction's boundaries keep the clearance of its
// own blur. U boundaries (found along camera rows) near the soft left and right edges would
// be pulled out of place with the clearance of the sharp direction; V boundaries near the
// sharp top and bottom edges stay, where the soft direction's clearance would drop them.
TEST(GrayCodeUnevenBlur, EachDirectionKeepsTheClearanceOfItsOwnBlur) {
    // The pictures are captured sharp and noise-free, then blurred and noised here with a fixed
    // seed (11). Sigma 4.0 along rows against 0.7 along columns makes the left and right edges of
    // the lit area soft and the top and bottom edges sharp.
    constexpr double kAlongRows = 4.0, kAlongColumns = 0.7;
    RigConfig config;
    config.projectorSize = {1366, 768};
    config.blurSigma = 0;
    config.noiseSigma = 0;
    VirtualRig rig(config);
    ScratchFolder folder("lumetra_graycode_uneven_blur");
    const RigSetup setup = MakeSetup(config.projectorSize);
    CaptureSequence(rig, setup, folder.Path());
    ASSERT_FALSE(HasFatalFailure());
    // The camera's blur and noise, applied to the sharp captures.
    cv::RNG rng(11);
    // Every .bmp picture in the folder, step files included if any, is overwritten, so decoding
    // sees only the blurred versions.
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
        if (entry.path().extension() != ".bmp")
            continue;
        cv::Mat picture = cv::imread(entry.path().string(), cv::IMREAD_GRAYSCALE), soft, noise(picture.size(), CV_32F);
        ASSERT_FALSE(picture.empty());
        picture.convertTo(soft, CV_32F);
        cv::GaussianBlur(soft, soft, cv::Size(0, 0), kAlongRows, kAlongColumns, cv::BORDER_REPLICATE);
        rng.fill(noise, cv::RNG::NORMAL, 0, 2);
        soft += noise;
        // Converting back to 8 bits rounds and clips the noisy values to 0 to 255.
        soft.convertTo(picture, CV_8U);
        ASSERT_TRUE(cv::imwrite(entry.path().string(), picture));
    }

    CGrayCodeParam param = setup.param;
    param.CalcPhaseShift = true;
    CUVGrayCodePairArray sequence;
    ASSERT_TRUE(sequence.Init(param));
    std::vector<cv::Mat> masks;
    std::vector<EdgeReach> reaches;
    // No lens is passed. reaches receives, for each camera, how far the blur spreads the mask edge
    // along rows and along columns.
    ASSERT_TRUE(MakeMask(sequence.m_pair, masks, param.MaskThres, {folder.Path()}, nullptr, &reaches));
    std::printf("reach along rows %.2f, along columns %.2f\n", reaches[0].alongRows, reaches[0].alongColumns);
    // The row reach must be more than twice the column reach, or the uneven blur was not detected.
    ASSERT_GT(reaches[0].alongRows, 2 * reaches[0].alongColumns);

    const Truth truth{rig, 0, 0, GrayCodeStripeWidth(1366), GrayCodeStripeWidth(768), true};
    // The distance of a camera point from the unlit area along a line of the mask.
    auto fromEdge = [&](const cv::Mat& mask, bool alongRows, int line, double position) {
        const int at = int(std::lround(position)), length = alongRows ? mask.cols : mask.rows;
        auto lit = [&](int k) { return alongRows ? mask.at<uint8_t>(line, k) != 0 : mask.at<uint8_t>(k, line) != 0; };
        int d = 0;
        while (at - d >= 0 && at + d < length && lit(at - d) && lit(at + d))
            ++d;
        return d;
    };
    for (int direction : {GRAYCODE_U, GRAYCODE_V}) {
        const bool u = direction == GRAYCODE_U;
        std::vector<CScBoundArray> grids;
        ASSERT_TRUE(u ? FindSpaceCodeBoundariesU(sequence, grids, masks, {folder.Path()}, param, 0, nullptr)
                      : FindSpaceCodeBoundariesV(sequence, grids, masks, {folder.Path()}, param, 0, nullptr));
        const CScBoundArray& grid = grids.at(0);
        double worst = 0;
        long cells = 0, nearEdge = 0;
        for (int line = 0; line < grid.LineCount(); ++line)
            for (const auto& cell : grid.Line(line)) {
                const double expected = u ? truth.CameraXOnRow(truth.EdgeU(cell.bound.code), line)
                                          : truth.CameraYOnColumn(truth.EdgeV(cell.bound.code), line);
                worst = std::max(worst, std::abs(cell.bound.position - expected));
                ++cells;
                // Nearer the edge than the other direction's clearance would allow.
                nearEdge += fromEdge(masks[0], u, line, cell.bound.position) < reaches[0].alongRows;
            }
        std::printf("direction %d: %ld boundaries, worst %.3f px off, %ld nearer the edge than %.2f\n", direction,
                    cells, worst, nearEdge, reaches[0].alongRows);
        ASSERT_GT(cells, 100000);
        // Blur and noise leave a boundary up to about a pixel off; the surround pulls one by
        // several pixels.
        EXPECT_LT(worst, 2.0) << "direction " << direction;
        // Only V boundaries, found along camera columns where the blur is sharp, must survive in
        // numbers closer to the edge than the row reach. Had the soft direction's clearance been
        // used for them, they would be gone.
        if (!u) {
            EXPECT_GT(nearEdge, 1000) << "the sharp edges' boundaries are kept";
        }
    }
}

// Each case is rendered once by Captured and named after its name field.
INSTANTIATE_TEST_SUITE_P(
    Captures, GrayCodeBlurredRig,
    ::testing::Values(BlurCase{"Projector1366Blur1_5Noise5", {1366, 768}, 1.5, 5.0, 0.995},
                      BlurCase{"Projector1920Blur2_5Noise10", {1920, 1080}, 2.5, 10.0, 0.97},
                      BlurCase{"Projector1280Blur2_5Noise10", {1280, 800}, 2.5, 10.0, 0.97}),
    [](const auto& info) { return std::string(info.param.name); });

// The per-pixel code test runs only stripes-only, as a suite separate from GrayCodeRigDecode.
INSTANTIATE_TEST_SUITE_P(NoPhaseShift, GrayCodeRigStripes, ::testing::Values(false));
// The boundary and cross point tests run both with and without phase shift. Both suites share the
// one capture made in SetUpTestSuite.
INSTANTIATE_TEST_SUITE_P(PhaseShift, GrayCodeRigDecode, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WithPhaseShift" : "StripesOnly"; });

}  // namespace
