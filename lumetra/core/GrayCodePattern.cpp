/*
 * Builds projector pictures of Gray-code stripes. Two tables, built on first use, map a stripe
 * index to its Gray code and back. Create fills a projector-sized image whose centred area carries
 * one bit plane, which may be inverted and shifted by a phase; outside that area the image stays
 * 0.
 */
#include "lumetra/core/GrayCodePattern.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The Gray code of a byte i is i XOR (i >> 1), so neighbouring indices differ in one bit; for
// example, 5 gives 7.
const std::array<uint8_t, 256>& GrayCodeTable() {
    static const std::array<uint8_t, 256> table = [] {
        std::array<uint8_t, 256> t{};
        for (int i = 0; i < 256; ++i)
            t[i] = uint8_t(i ^ (i >> 1));
        return t;
    }();
    return table;
}

// The Gray table is a permutation of 0 to 255, so every entry of its inverse is filled.
const std::array<uint8_t, 256>& InverseGrayTable() {
    static const std::array<uint8_t, 256> table = [] {
        std::array<uint8_t, 256> t{};
        for (int i = 0; i < 256; ++i)
            t[GrayCodeTable()[i]] = uint8_t(i);
        return t;
    }();
    return table;
}

bool CGrayCodePattern::Create(const CProjectionParam& projection, const CGrayCodePatternDesc& desc) {
    const int wp = projection.PjInfo.width, hp = projection.PjInfo.height;
    const int w = desc.param->ImageSize.width, h = desc.param->ImageSize.height;
    if (w > wp || h > hp || w <= 0 || h <= 0)
        return false;
    const int x0 = (wp - w) / 2, y0 = (hp - h) / 2;
    const auto& table = GrayCodeTable();

    m_image = cv::Mat::zeros(hp, wp, CV_8UC1);
    cv::Mat area = m_image(cv::Rect(x0, y0, w, h));
    if (desc.bit < 0) {
        area.setTo(desc.inverted ? 0 : 255);
        return true;
    }
    // Bit 0 selects the most significant bit of the code, the coarsest plane.
    const int mask = 128 >> desc.bit;
    // Dark stripes get 1 rather than 0, which keeps the lit area apart from the zero border.
    auto value = [&](int k) -> uint8_t { return ((table[k & 255] & mask) != 0) != desc.inverted ? 255 : 1; };
    const int phase = std::max(desc.phase, 0);

    if (desc.direction == GRAYCODE_U) {
        const int sw = GrayCodeStripeWidth(w);
        uint8_t* row = area.ptr<uint8_t>(0);
        // With phase 2 and stripe width 4, the first run is 2 pixels wide and uses code 255, a
        // partial stripe before code 0.
        int length = phase % sw == 0 ? sw : phase % sw;
        int k = int(std::trunc(256.0 - double(phase) / sw)) % 256;
        for (int x = 0, stripes = 0; x < w && stripes < 257; ++stripes, k = (k + 1) % 256) {
            const int run = std::min(length, w - x);
            std::memset(row + x, value(k), size_t(run));
            x += run;
            length = sw;
        }
        for (int y = 1; y < h; ++y)
            std::memcpy(area.ptr<uint8_t>(y), row, size_t(w));
    } else {
        const int sw = GrayCodeStripeWidth(h);
        for (int k = 0; k < 256; ++k)
            for (int r = k * sw; r < std::min((k + 1) * sw, h); ++r)
                std::memset(area.ptr<uint8_t>((r + phase) % h), value(k), size_t(w));
    }
    return true;
}
