#pragma once
// One projector's Gray-code sequence: every pattern with the camera pictures taken of it,
// in projection order, and its capture into numbered picture files.
#include "lumetra/core/CapturedImage.h"
#include "lumetra/core/GrayCodePattern.h"
#include "lumetra/core/PjCtrl.h"

#include "platform/Clock.h"

#include <memory>
#include <string>
#include <vector>

class CCameraArrayCtrl;

// Capture settings of one camera with the projection and Gray-code settings.
class CCaptureParam {
public:
    virtual ~CCaptureParam() = default;
    int32_t MaxExposureTime = 30;
    int32_t MinExposureTime = 6;
    int32_t VarExposureStep = 0;  // exposure steps besides the first; 0 = one pass
    CProjectionParam ProjectionParam;
    CGrayCodeParam GrayCodeParam;
    int32_t CrossPointsX = 0;
    int32_t CrossPointsY = 0;
};

// A picture set that owns the pattern shown while its pictures were taken.
class CPjCapturedImageArray : public CCapturedImageArray {
public:
    bool Resize(int count, const std::string& name) override { return CCapturedImageArray::Resize(count, name); }
    // Replaces the pattern by a new one made by NewPattern.
    virtual bool CreatePattern(const CProjectionParam& projection, const CGrayCodePatternDesc& desc);
    virtual void ReleasePattern() { m_pattern.reset(); }
    // False without a pattern.
    virtual bool ProjectPattern(IPjCtrl& projector, const CProjectionParam& projection);
    // Shows the pattern, waits the wait time once more, then captures from every camera.
    virtual bool ProjectAndCapture(CCameraArrayCtrl& cameras, IPjCtrl& projector, const CCaptureParam& capture,
                                   const CProjectionParam& projection);
    virtual std::unique_ptr<CPattern> NewPattern() const = 0;

    CPattern* GetPattern() const { return m_pattern.get(); }
    void SetClock(halvik::Clock& clock) { m_clock = &clock; }

protected:
    std::unique_ptr<CPattern> m_pattern;
    halvik::Clock* m_clock = &halvik::SystemClock();
};

// A Gray-code picture: logged when grabbed, turned to grey when retrieved.
class CGrayCodeCapturedImage : public CCapturedImage {
public:
    bool Capture(CCameraArrayCtrl& cameras, int index) override;
    bool Retrieve(CCameraArrayCtrl& cameras, int index) override;
};

class CGrayCodePjCapturedImageArray : public CPjCapturedImageArray {
public:
    CapturedImagePtr NewImage() const override { return std::make_shared<CGrayCodeCapturedImage>(); }
    std::unique_ptr<CPattern> NewPattern() const override { return std::make_unique<CGrayCodePattern>(); }
};

using GrayCodeSets = std::vector<CGrayCodePjCapturedImageArray*>;

// A pattern shown plain and inverted.
class CGrayCodePair {
public:
    virtual ~CGrayCodePair() = default;
    // Names the two sets "%02d.bmp" of counter and counter + 1, advancing counter by two.
    bool Init(int direction, int& counter);

    int m_direction = GRAYCODE_U;
    CGrayCodePjCapturedImageArray m_positive;
    CGrayCodePjCapturedImageArray m_inverted;
};

// The eight bit pairs of one direction, then its phase-shift pairs.
class CGrayCodePairArray {
public:
    virtual ~CGrayCodePairArray() = default;
    bool Init(const CGrayCodeParam& param, int direction, int& counter);
    bool CreatePatterns(const CProjectionParam& projection, const CGrayCodeParam& param, int direction);
    // a: 2 * pair + (0 positive, 1 inverted) over the bit pairs, then the phase-shift pairs.
    bool ProjectPattern(IPjCtrl& projector, const CProjectionParam& projection, int a);
    bool CreateImages(cv::Size frameSize, int bitsPerPixel);
    void ReleaseImages();
    bool MergeExposures(const std::vector<CCaptureParam>& settings, const std::vector<std::string>& folders);

    int PairCount() const { return int(m_bits.size() + m_phases.size()); }
    CGrayCodePair* Pair(int index) const;  // bit pairs, then phase-shift pairs; null beyond
    GrayCodeSets Sets() const;             // positive then inverted of every pair, in order

    std::vector<std::unique_ptr<CGrayCodePair>> m_bits;
    std::vector<std::unique_ptr<CGrayCodePair>> m_phases;
};

class CUVGrayCodePairArray {
public:
    virtual ~CUVGrayCodePairArray() = default;
    bool Init(const CGrayCodeParam& param);
    bool CreatePatterns(const CProjectionParam& projection, const CGrayCodeParam& param);
    // Pattern index: 0 all lit, 1 all dark, then U and V pairs (positive, inverted).
    bool ProjectPattern(IPjCtrl& projector, const CProjectionParam& projection, int index);
    int PatternCount() const { return 2 + 2 * (m_u.PairCount() + m_v.PairCount()); }
    GrayCodeSets Sets() const;  // in pattern-index order

    // Shows and grabs the whole sequence, then writes the pictures; with exposure steps,
    // once per step ("vs%d-" files) and merged into the plain files.
    bool Capture(CCameraArrayCtrl& cameras, IPjCtrl& projector, const std::vector<CCaptureParam>& settings,
                 const CProjectionParam& projection, const std::vector<std::string>& folders);
    bool CaptureOnePass(CCameraArrayCtrl& cameras, IPjCtrl& projector, const std::vector<double>& exposures,
                        const std::vector<CCaptureParam>& settings, const CProjectionParam& projection,
                        const std::vector<std::string>& folders, const std::string& prefix);
    // Clock of the waits between showing and grabbing.
    void SetClock(halvik::Clock& clock) { m_clock = &clock; }

    CGrayCodePair m_pair;  // all lit / all dark
    CGrayCodePairArray m_u;
    CGrayCodePairArray m_v;

private:
    halvik::Clock* m_clock = &halvik::SystemClock();
};

// Merging of exposure steps into one picture per pattern.
struct ExposureRecord {
    cv::Mat image;
    std::string path;
    double exposure = 0;
};
// Log10 of the radiance of every pixel; widens [minValue, maxValue] by the values found.
cv::Mat MergeExposureStack(const std::vector<ExposureRecord>& records, double& minValue, double& maxValue);
// 8-bit picture of values scaled from [minValue, maxValue] to 0..255 (uniform 128 when the
// range is empty).
cv::Mat NormalizeToByteImage(const cv::Mat& values, double minValue, double maxValue);
// Merges the "vs%d-" step files of a pair's two pictures into its plain files, per camera.
bool MergeExposureImages(const CGrayCodePair& pair, const std::vector<CCaptureParam>& settings,
                         const std::vector<std::string>& folders);
