/*
 * Projects the Gray-code pattern sets, captures them with every camera and saves the pictures,
 * optionally over several exposure steps that are then merged. Each pass starts the cameras, gives
 * every set the shared clock, projects and captures all sets, shows a blank, then retrieves and
 * saves all pictures before ending the capture. With more than one step, each pass saves its files
 * under the prefix "vs<k>-". Afterwards the step files of each picture are merged into one
 * log-radiance image per camera. That image is scaled to bytes and written under the unprefixed
 * name.
 */
#include "lumetra/core/CameraCtrl.h"
#include "lumetra/core/GrayCodeSequence.h"
#include "lumetra/core/MyPane.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

namespace {

// The merge reads step k back under the same prefix, so step 2 must give "vs2-" on both sides.
std::string StepPrefix(int step) {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "vs%d-", step);
    return prefix;
}

// Exposure of step k of n between the longest and the shortest.
double StepExposure(const CCaptureParam& capture, int k, int n) {
    // The exposure falls evenly from the longest to the shortest: Max 40 and Min 10 with n = 4
    // give 40, 30, 20 and 10. A single step uses the longest.
    if (n < 2)
        return capture.MaxExposureTime;
    return capture.MaxExposureTime -
           k * double(capture.MaxExposureTime - capture.MinExposureTime) / double(n - 1);
}

// A step count below 0 is taken as 0: one pass, nothing to merge.
int StepCount(const CCaptureParam& capture) {
    return std::max(capture.VarExposureStep, 0) + 1;
}

}  // namespace

bool CPjCapturedImageArray::CreatePattern(const CProjectionParam& projection, const CGrayCodePatternDesc& desc) {
    m_pattern = NewPattern();
    return m_pattern && m_pattern->Create(projection, desc);
}

bool CPjCapturedImageArray::ProjectPattern(IPjCtrl& projector, const CProjectionParam& projection) {
    // Without a created pattern or its image nothing is projected and the capture is not
    // attempted.
    if (!m_pattern || m_pattern->GetImage().empty())
        return false;
    m_pattern->Project(projector, projection);
    return true;
}

bool CPjCapturedImageArray::ProjectAndCapture(CCameraArrayCtrl& cameras, IPjCtrl& projector, const CCaptureParam&,
                                              const CProjectionParam& projection) {
    if (!ProjectPattern(projector, projection))
        return false;
    // The projection's wait is spent on the shared clock, so it can be replaced; zero or less
    // captures at once.
    if (projection.WaitTime > 0)
        m_clock->Sleep(uint32_t(projection.WaitTime));
    return CaptureAll(cameras);
}

bool CGrayCodeCapturedImage::Capture(CCameraArrayCtrl& cameras, int index) {
    CMyPane::Instance().Log(m_fileName);
    return cameras.Capture(index, m_image);
}

bool CGrayCodeCapturedImage::Retrieve(CCameraArrayCtrl& cameras, int index) {
    const bool ok = cameras.Retrieve(index, m_image);
    // Colour frames are turned grey in place; the result still reports whether the retrieve
    // succeeded.
    if (!m_image.empty() && m_image.channels() == 3)
        cv::cvtColor(m_image, m_image, cv::COLOR_BGR2GRAY);
    return ok;
}

bool CUVGrayCodePairArray::CaptureOnePass(CCameraArrayCtrl& cameras, IPjCtrl& projector,
                                          const std::vector<double>& exposures,
                                          const std::vector<CCaptureParam>& settings,
                                          const CProjectionParam& projection,
                                          const std::vector<std::string>& folders, const std::string& prefix) {
    // Cameras beyond the list of exposures keep the exposure they had.
    for (int i = 0; i < cameras.GetCount() && i < int(exposures.size()); ++i)
        cameras.SetExposureTime(i, exposures[size_t(i)]);
    const GrayCodeSets sets = Sets();
    const CCaptureParam capture = settings.empty() ? CCaptureParam() : settings.front();
    for (auto* set : sets) {
        set->SetClock(*m_clock);
        if (!set->ProjectAndCapture(cameras, projector, capture, projection))
            return false;
    }
    // Every set is captured before any picture is retrieved, and the blank is shown before the
    // retrieval.
    projector.ShowBlank(&projection);
    for (auto* set : sets)
        if (!set->RetrieveAndSaveAll(cameras, folders, prefix))
            return false;
    cameras.EndCapture(-1);
    return true;
}

bool CUVGrayCodePairArray::Capture(CCameraArrayCtrl& cameras, IPjCtrl& projector,
                                   const std::vector<CCaptureParam>& settings, const CProjectionParam& projection,
                                   const std::vector<std::string>& folders) {
    if (settings.empty())
        return false;
    // The number of steps comes from the first setting alone, while each camera's exposures come
    // from its own setting.
    const int steps = StepCount(settings.front());
    const cv::Size frame = cameras.GetFrameSize(0);
    const int bits = cameras.GetBitCount(0);
    const GrayCodeSets sets = Sets();
    // Every set's buffers are sized from camera 0's frame size and bit count.
    for (auto* set : sets)
        if (!set->CreateImagesByBitCount(frame, bits))
            return false;
    auto release = [&] {
        for (auto* set : sets)
            set->ReleaseImages();
    };
    auto exposuresOfStep = [&](int step) {
        std::vector<double> exposures;
        for (int i = 0; i < cameras.GetCount(); ++i)
            exposures.push_back(StepExposure(settings[std::min(size_t(i), settings.size() - 1)], step, steps));
        return exposures;
    };

    // A single step saves its files without a prefix and needs no merge.
    if (steps == 1) {
        const bool ok = cameras.BeginCapture(-1) &&
                        CaptureOnePass(cameras, projector, exposuresOfStep(0), settings, projection, folders, "");
        release();
        return ok;
    }
    bool ok = true;
    // Each step is a full pass that starts the cameras again; the loop stops at the first failed
    // step, and the buffers are released either way.
    for (int s = 0; s < steps && ok; ++s)
        ok = cameras.BeginCapture(-1) &&
             CaptureOnePass(cameras, projector, exposuresOfStep(s), settings, projection, folders, StepPrefix(s));
    release();
    CMyPane::Instance().SetPrefix("");
    CMyPane::Instance().Log("");
    if (!ok)
        return false;
    // All three run, so a missing step file spoils only its own patterns.
    const bool pair = MergeExposureImages(m_pair, settings, folders);
    const bool u = m_u.MergeExposures(settings, folders);
    const bool v = m_v.MergeExposures(settings, folders);
    return pair && u && v;
}

// For each pixel, the radiance is the largest grey level over exposure among samples between 6 and
// 249. A sample of 100 at exposure 20 gives 5, stored as log10 5 ≈ 0.699. minValue and maxValue
// are only widened, so the caller seeds them and can share them across stacks.
cv::Mat MergeExposureStack(const std::vector<ExposureRecord>& records, double& minValue, double& maxValue) {
    if (records.empty())
        return {};
    double tMin = DBL_MAX, tMax = -DBL_MAX;
    for (const auto& r : records) {
        // Radiance is grey level over exposure: an exposure that is not positive gives
        // no radiance at all, so the merge fails rather than writing black pictures.
        if (!(r.exposure > 0))
            return {};
        tMin = std::min(tMin, r.exposure);
        tMax = std::max(tMax, r.exposure);
    }
    const cv::Size size = records.front().image.size();
    cv::Mat result(size, CV_64FC1);
    std::vector<cv::Mat> firstChannels;
    for (const auto& r : records) {
        if (r.image.size() != size || r.image.depth() != CV_8U)
            return {};
        cv::Mat channel;
        // Only the first channel of each picture counts.
        cv::extractChannel(r.image, channel, 0);
        firstChannels.push_back(channel);
    }
    for (int y = 0; y < size.height; ++y) {
        double* out = result.ptr<double>(y);
        for (int x = 0; x < size.width; ++x) {
            double r = 0;
            bool allSaturated = true, allDark = true;
            for (size_t k = 0; k < records.size(); ++k) {
                const int v = firstChannels[k].at<uint8_t>(y, x);
                if (v >= 6 && v <= 249)
                    r = std::max(r, v / records[k].exposure);
                allSaturated = allSaturated && v >= 250;
                allDark = allDark && v <= 5;
            }
            if (allSaturated)
                r = 250 / tMin;
            else if (allDark)
                r = 5 / tMax;
            // A pixel whose samples are all dark or saturated but not all one kind keeps r = 0 and
            // is stored as 0. That 0 also enters the range.
            const double value = r != 0 ? std::log10(r) : 0;
            out[x] = value;
            minValue = std::min(minValue, value);
            maxValue = std::max(maxValue, value);
        }
    }
    return result;
}

cv::Mat NormalizeToByteImage(const cv::Mat& values, double minValue, double maxValue) {
    cv::Mat bytes;
    // A flat range (or no range) gives mid grey rather than a division by zero.
    if (!(maxValue > minValue)) {
        bytes = cv::Mat(values.size(), CV_8UC1, cv::Scalar(128));
        return bytes;
    }
    // Maps minValue to 0 and maxValue to 255: with a range of -1 to 2, the scale is 85 and the
    // offset 85, so 0.5 becomes 127.5, rounded to 128.
    values.convertTo(bytes, CV_8U, 255.0 / (maxValue - minValue), -minValue * 255.0 / (maxValue - minValue));
    return bytes;
}

bool MergeExposureImages(const CGrayCodePair& pair, const std::vector<CCaptureParam>& settings,
                         const std::vector<std::string>& folders) {
    for (size_t i = 0; i < folders.size() && i < settings.size(); ++i) {
        const int n = StepCount(settings[i]);
        // The positive and inverted pictures share one range, so after scaling their grey levels
        // stay comparable.
        double minValue = DBL_MAX, maxValue = -DBL_MAX;
        cv::Mat merged[2];
        const CGrayCodePjCapturedImageArray* sets[2] = {&pair.m_positive, &pair.m_inverted};
        for (int side = 0; side < 2; ++side) {
            const CCapturedImage* image = sets[side]->GetAt(int(i));
            if (!image)
                return false;
            std::vector<ExposureRecord> records;
            for (int k = 0; k < n; ++k) {
                ExposureRecord record;
                record.path = CapturedImagePath(folders[i], StepPrefix(k), image->GetFileName());
                record.exposure = StepExposure(settings[i], k, n);
                // A missing or unreadable step file fails the whole merge.
                if (!ReadPicture(record.path, cv::IMREAD_UNCHANGED, record.image))
                    return false;
                records.push_back(std::move(record));
            }
            merged[side] = MergeExposureStack(records, minValue, maxValue);
            if (merged[side].empty())
                return false;
        }
        // Writing waits until both sides are merged, since the range is only final then; the
        // merged image overwrites the unprefixed file name.
        for (int side = 0; side < 2; ++side) {
            const std::string path = CapturedImagePath(folders[i], "", sets[side]->GetAt(int(i))->GetFileName());
            if (!cv::imwrite(path, NormalizeToByteImage(merged[side], minValue, maxValue)))
                return false;
        }
    }
    return true;
}
