#pragma once
// Gray-code measurement settings and the stripe pictures a projector shows.
#include "lumetra/core/PjCtrl.h"

#include <opencv2/core.hpp>

#include <array>
#include <cstdint>

struct CGrayCodeImageSize {
    int width = 1366;
    int height = 768;
    char name[256] = "FWXGA (1366 x 768)";
};

class CGrayCodeParam {
public:
    virtual ~CGrayCodeParam() = default;
    bool CaptPhaseShift = true;   // capture shifted copies of the finest plane
    bool CalcPhaseShift = false;  // decode to projector pixels with them
    bool Quantize = true;         // kept for the preferences only
    int32_t MaskThres = 4;        // grey levels between lit and dark for a lit pixel
    bool SaveDebugImage = false;
    CGrayCodeImageSize ImageSize;  // pattern area in projector pixels
};

enum GrayCodeDirection : int { GRAYCODE_U = 1, GRAYCODE_V = 2 };

struct CGrayCodePatternDesc {
    const CGrayCodeParam* param = nullptr;  // supplies the pattern area
    int direction = GRAYCODE_U;
    bool inverted = false;
    int bit = -1;  // 0 widest stripes .. 7 finest; -1 uniform
    int phase = 0; // stripe shift in projector pixels
};

// Stripe k of every plane carries GrayCodeTable()[k]; InverseGrayTable() undoes it.
const std::array<uint8_t, 256>& GrayCodeTable();
const std::array<uint8_t, 256>& InverseGrayTable();

// Stripe width of a pattern area side: 256 stripes cover it.
inline int GrayCodeStripeWidth(int size) { return (size + 255) >> 8; }
// Shifted copies of the finest plane that give every pixel of a stripe its own phase.
inline int GrayCodePhaseShiftCount(int size) { return GrayCodeStripeWidth(size) * 2 - 1; }

class CPattern {
public:
    virtual ~CPattern() = default;
    virtual const cv::Mat& GetImage() const { return m_image; }
    virtual bool Create(const CProjectionParam& projection, const CGrayCodePatternDesc& desc) = 0;
    virtual void Project(IPjCtrl& projector, const CProjectionParam& projection) {
        projector.Show(m_image, projection);
    }

protected:
    cv::Mat m_image;  // 8-bit grey, projector size
};

// Pattern area centred in the projector; outside it every pattern is 0, a dark stripe 1
// and a lit one 255.
class CGrayCodePattern : public CPattern {
public:
    bool Create(const CProjectionParam& projection, const CGrayCodePatternDesc& desc) override;
};
