// The sequence of one projector: pattern order, file names and projection by index.
#include "lumetra/core/GrayCodeSequence.h"
#include "tests/support/rig/VirtualRig.h"

#include <gtest/gtest.h>

namespace {

// Collects the file name of the first pattern in each set, in sequence order, so the test can
// check the numbering against each set's position.
std::vector<std::string> FileNames(const CUVGrayCodePairArray& sequence) {
    std::vector<std::string> names;
    for (auto* set : sequence.Sets())
        names.push_back(set->GetAt(0)->GetFileName());
    return names;
}

// Zero-pads to two digits: 5 gives "05.bmp" and 40 gives "40.bmp".
std::string Numbered(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "%02d.bmp", i);
    return name;
}

TEST(GrayCodeSequence, PatternCountsAndFileNames) {
    struct Case {
        bool phaseShift;
        int uPhases, vPhases, patterns, firstV;
    } cases[] = {{true, 11, 5, 66, 40}, {false, 0, 0, 34, 18}};
    for (const auto& c : cases) {
        CGrayCodeParam param;  // 1366 x 768
        param.CaptPhaseShift = c.phaseShift;
        CUVGrayCodePairArray sequence;
        ASSERT_TRUE(sequence.Init(param));
        EXPECT_EQ(sequence.m_u.m_bits.size(), 8u);
        EXPECT_EQ(int(sequence.m_u.m_phases.size()), c.uPhases);
        EXPECT_EQ(int(sequence.m_v.m_phases.size()), c.vPhases);
        ASSERT_EQ(sequence.PatternCount(), c.patterns);
        const auto names = FileNames(sequence);
        ASSERT_EQ(int(names.size()), c.patterns);
        for (int i = 0; i < c.patterns; ++i)
            EXPECT_EQ(names[size_t(i)], Numbered(i));
        // The first V bit's positive pattern must carry the number right after the last U pattern.
        EXPECT_EQ(sequence.m_v.m_bits[0]->m_positive.GetAt(0)->GetFileName(), Numbered(c.firstV));
        EXPECT_EQ(sequence.m_v.m_bits[0]->m_direction, GRAYCODE_V);
        EXPECT_EQ(sequence.m_pair.m_direction, GRAYCODE_U);
    }
}

// A second Init on the same object must clear the phase pairs rather than keep those of the first
// call.
TEST(GrayCodeSequence, InitAgainWithoutPhaseShiftDropsThePhasePairs) {
    CGrayCodeParam param;
    param.CaptPhaseShift = true;
    CUVGrayCodePairArray sequence;
    ASSERT_TRUE(sequence.Init(param));
    ASSERT_EQ(sequence.PatternCount(), 66);
    param.CaptPhaseShift = false;
    ASSERT_TRUE(sequence.Init(param));
    EXPECT_TRUE(sequence.m_u.m_phases.empty());
    EXPECT_TRUE(sequence.m_v.m_phases.empty());
    EXPECT_EQ(sequence.PatternCount(), 34);
}

class SequenceProjection : public ::testing::Test {
protected:
    void SetUp() override {
        param.CaptPhaseShift = true;
        projection.WaitTime = 100;
        ASSERT_TRUE(sequence.Init(param));
    }
    CGrayCodeParam param;
    CProjectionParam projection;
    CUVGrayCodePairArray sequence;
    halvik::FakeClock clock;
};

// Keeps the last image shown so each projected index can be compared with a freshly built pattern.
class RecordingProjector : public calibrig::FakeProjector {
public:
    using FakeProjector::FakeProjector;
    void Show(const cv::Mat& image, const CProjectionParam& param) override {
        last = image;
        FakeProjector::Show(image, param);
    }
    cv::Mat last;
};

TEST_F(SequenceProjection, IndexesFollowTheProjectionOrder) {
    RecordingProjector projector(clock);
    // Projection fails until CreatePatterns has built the images, even for index 0.
    EXPECT_FALSE(sequence.ProjectPattern(projector, projection, 0));  // no pattern made yet
    ASSERT_TRUE(sequence.CreatePatterns(projection, param));

    struct Case {
        int index, direction;
        bool inverted;
        int bit, phase;
    } cases[] = {
        {0, GRAYCODE_U, false, -1, 0},  // all lit
        {1, GRAYCODE_U, true, -1, 0},   // all dark
        {2, GRAYCODE_U, false, 0, 0},
        {16, GRAYCODE_U, false, 7, 0},  // the finest U plane
        {17, GRAYCODE_U, true, 7, 0},
        {18, GRAYCODE_U, false, 7, 1},
        {39, GRAYCODE_U, true, 7, 11},
        {40, GRAYCODE_V, false, 0, 0},
        {65, GRAYCODE_V, true, 7, 5},
    };
    // Each case rebuilds the expected pattern from its direction, inversion, bit and phase; bit -1
    // marks the all-lit and all-dark pair.
    for (const auto& c : cases) {
        ASSERT_TRUE(sequence.ProjectPattern(projector, projection, c.index)) << c.index;
        CGrayCodePattern expected;
        ASSERT_TRUE(expected.Create(projection, {&param, c.direction, c.inverted, c.bit, c.phase}));
        // An infinity norm of 0 means every pixel equals the expected pattern.
        EXPECT_EQ(cv::norm(projector.last, expected.GetImage(), cv::NORM_INF), 0) << c.index;
    }
    const int shows = projector.showCount;
    for (int bad : {-1, -2, 66, 1000})
        EXPECT_FALSE(sequence.ProjectPattern(projector, projection, bad)) << bad;
    // An unchanged count shows that refused indexes never reach the projector.
    EXPECT_EQ(projector.showCount, shows);
    // Within one direction's array the same rule holds, and negatives are refused there too.
    EXPECT_FALSE(sequence.m_u.ProjectPattern(projector, projection, -1));
    // U's own array lacks the two all-lit/all-dark patterns, so it holds 16 + 22 = 38 entries: 37
    // is the last valid index and 38 is refused.
    EXPECT_FALSE(sequence.m_u.ProjectPattern(projector, projection, 38));
    EXPECT_TRUE(sequence.m_u.ProjectPattern(projector, projection, 37));
}

// A 1280 × 720 projector is smaller than the 1366 × 768 pattern area, so CreatePatterns must
// refuse it.
TEST_F(SequenceProjection, APatternAreaBeyondTheProjectorFailsCreation) {
    projection.PjInfo.width = 1280;
    projection.PjInfo.height = 720;
    EXPECT_FALSE(sequence.CreatePatterns(projection, param));
}

}  // namespace
