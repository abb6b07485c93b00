// Stripe pictures against their closed form: plane bit of the Gray code of the stripe under
// each pixel, the pattern area centred, shifted cyclically by the phase.
#include "lumetra/core/GrayCodePattern.h"

#include <gtest/gtest.h>

namespace {

// A projector of the given size; the other fields keep their defaults.
CProjectionParam Projection(int width, int height) {
    CProjectionParam p;
    p.PjInfo.width = width;
    p.PjInfo.height = height;
    return p;
}

// A pattern area of the given size; the other fields keep their defaults.
CGrayCodeParam Area(int width, int height) {
    CGrayCodeParam g;
    g.ImageSize.width = width;
    g.ImageSize.height = height;
    return g;
}

// Closed form of one pixel, where ax and ay are coordinates inside the area. A negative bit means
// a plain full plane: 255, or 0 when inverted. Unlit stripes are 1 rather than 0, so the test can
// tell them from the 0 outside the area.
uint8_t Expected(int direction, int bit, bool inverted, int phase, int w, int h, int ax, int ay) {
    if (bit < 0)
        return inverted ? 0 : 255;
    int stripe;
    if (direction == GRAYCODE_U) {
        // The stripe width is the area width divided by 256, rounded up. U repeats every 256
        // stripes. For example, w = 1366 gives sw = 6 and a period of 1536, so ax = 13 is stripe
        // 2. The double % keeps ax - phase in range when it is negative.
        const int sw = (w + 255) / 256, period = 256 * sw;
        stripe = (((ax - phase) % period + period) % period) / sw;
    } else {
        const int sw = (h + 255) / 256;
        // V wraps at the area height h instead of at 256 stripes.
        stripe = (((ay - phase) % h + h) % h) / sw;
    }
    const int gray = stripe ^ (stripe >> 1);
    // Bit 0 is the top bit of the 8-bit Gray code, and bit 7 the lowest. For example, stripe 2 has
    // Gray code 3, so bit 7 is lit.
    const bool lit = ((gray >> (7 - bit)) & 1) != 0;
    return lit != inverted ? 255 : 1;
}

// The whole projector picture is checked, pixel by pixel, against Expected inside the centred area
// and against 0 outside it. Wrong pixels are counted so that one message describes the case.
void ExpectBitExact(const CProjectionParam& projection, const CGrayCodeParam& area, const CGrayCodePatternDesc& d) {
    CGrayCodePattern pattern;
    ASSERT_TRUE(pattern.Create(projection, d));
    const cv::Mat& image = pattern.GetImage();
    const int wp = projection.PjInfo.width, hp = projection.PjInfo.height;
    const int w = area.ImageSize.width, h = area.ImageSize.height;
    ASSERT_EQ(image.type(), CV_8UC1);
    ASSERT_EQ(image.cols, wp);
    ASSERT_EQ(image.rows, hp);
    // Centring rounds down. For example, 1366 x 768 around 1280 x 720 gives (43, 24).
    const int x0 = (wp - w) / 2, y0 = (hp - h) / 2;
    int wrong = 0;
    for (int y = 0; y < hp; ++y)
        for (int x = 0; x < wp; ++x) {
            const bool inside = x >= x0 && x < x0 + w && y >= y0 && y < y0 + h;
            const uint8_t want =
                inside ? Expected(d.direction, d.bit, d.inverted, d.phase, w, h, x - x0, y - y0) : uint8_t(0);
            wrong += image.at<uint8_t>(y, x) != want;
        }
    EXPECT_EQ(wrong, 0) << "projector " << wp << "x" << hp << " area " << w << "x" << h << " dir " << d.direction
                        << " bit " << d.bit << " inv " << d.inverted << " phase " << d.phase;
}

TEST(GrayCodePattern, EveryPlaneAndPhaseIsBitExactForSeveralProjectorSizes) {
    struct Size {
        int wp, hp, w, h;
    } sizes[] = {
        {1280, 720, 1280, 720},
        {1920, 1080, 1920, 1080},
        {1024, 768, 1024, 768},
        {1366, 768, 1280, 720},  // area centred at (43, 24)
    };
    for (const auto& s : sizes) {
        const auto projection = Projection(s.wp, s.hp);
        const auto area = Area(s.w, s.h);
        for (int direction : {GRAYCODE_U, GRAYCODE_V}) {
            // The number of shifted phases depends on the area's length in the pattern's
            // direction.
            const int phases = GrayCodePhaseShiftCount(direction == GRAYCODE_U ? s.w : s.h);
            for (bool inverted : {false, true}) {
                // Descriptor fields go {area, direction, inverted, bit, phase}. The full planes
                // take bit -1, and Expected ignores their phase.
                ExpectBitExact(projection, area, {&area, direction, inverted, -1, -1});
                for (int bit = 0; bit < 8; ++bit)
                    ExpectBitExact(projection, area, {&area, direction, inverted, bit, 0});
                for (int phase = 1; phase <= phases; ++phase)
                    ExpectBitExact(projection, area, {&area, direction, inverted, 7, phase});
            }
        }
    }
}

TEST(GrayCodePattern, FinestPlaneAndWidestPlaneAtTheDefaultArea) {
    const auto projection = Projection(1366, 768);
    // Stripes 0 to 7 have Gray codes 0, 1, 3, 2, 6, 7, 5, 4. Their lowest bit, read by plane 7,
    // gives the run pattern below, six pixels per stripe.
    const CGrayCodeParam area;  // 1366 x 768: U stripes 6 wide, V stripes 3 high
    CGrayCodePattern finest;
    ASSERT_TRUE(finest.Create(projection, {&area, GRAYCODE_U, false, 7, 0}));
    // dark, lit, lit, dark, dark, lit, lit, dark
    const uint8_t runs[8] = {1, 255, 255, 1, 1, 255, 255, 1};
    for (int k = 0; k < 8; ++k)
        for (int x = k * 6; x < k * 6 + 6; ++x)
            EXPECT_EQ(finest.GetImage().at<uint8_t>(100, x), runs[k]) << x;

    CGrayCodePattern widest;
    ASSERT_TRUE(widest.Create(projection, {&area, GRAYCODE_U, false, 0, 0}));
    // Plane 0 reads the top Gray bit, which is set from stripe 128 on. With 6-pixel stripes, that
    // is x = 768: pixel 767 is dark and 768 is lit.
    EXPECT_EQ(widest.GetImage().at<uint8_t>(0, 128 * 6 - 1), 1);
    EXPECT_EQ(widest.GetImage().at<uint8_t>(0, 128 * 6), 255);
    // x = 1365 is stripe 227, still in the lit half.
    EXPECT_EQ(widest.GetImage().at<uint8_t>(0, 1365), 255);  // last stripe cut at the edge
}

TEST(GrayCodePattern, AreaLargerThanTheProjectorIsRefusedAndLeavesTheImage) {
    const auto projection = Projection(1366, 768);
    const auto fits = Area(1366, 768);
    CGrayCodePattern pattern;
    ASSERT_TRUE(pattern.Create(projection, {&fits, GRAYCODE_U, false, 3, 0}));
    // The picture from the accepted area is kept to prove the refused calls leave it unchanged.
    const cv::Mat before = pattern.GetImage().clone();
    for (const auto& area : {Area(1367, 768), Area(1366, 769)}) {
        EXPECT_FALSE(pattern.Create(projection, {&area, GRAYCODE_U, false, 3, 0}));
        EXPECT_EQ(cv::norm(pattern.GetImage(), before, cv::NORM_INF), 0);
    }
}

TEST(GrayCodeTables, InverseUndoesTheCode) {
    const uint8_t start[16] = {0, 1, 3, 2, 7, 6, 4, 5, 15, 14, 12, 13, 8, 9, 11, 10};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(InverseGrayTable()[size_t(i)], start[i]);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(InverseGrayTable()[GrayCodeTable()[size_t(i)]], i);
}

}  // namespace
