// Image utilities against OpenCV where both follow the same rule, and against the
// sampling and rounding rules of our own where they differ.
#include "lumetra/core/ImgUtils.h"

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <limits>

namespace {

// Uniform noise over 0..255 from a fixed seed, then a Gaussian blur with sigma 2 so neighbouring
// pixels are correlated; on such images two bilinear samplers that round differently stay within
// about one grey level, which keeps the tolerances below tight.
cv::Mat SmoothRandom(cv::Size size, int type, uint64_t seed) {
    cv::RNG rng(seed);
    cv::Mat img(size, type);
    rng.fill(img, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(img, img, cv::Size(0, 0), 2.0);
    return img;
}

// OpenCV's inverse map in index coordinates for a matrix between pixel-centre coordinates.
cv::Matx33d IndexMap(const cv::Matx33d& H) {
    // Composes index to centre, H, then centre to index: target index x becomes x + 0.5, H maps
    // it, and 0.5 is taken off again; for a pure shift the offsets cancel, but for a scale of 2
    // index x maps to 2x + 0.5, not 2x.
    const cv::Matx33d toCentre(1, 0, 0.5, 0, 1, 0.5, 0, 0, 1), toIndex(1, 0, -0.5, 0, 1, -0.5, 0, 0, 1);
    return toIndex * H * toCentre;
}

// Pixels whose source point lies well inside the source, where any border rule agrees.
cv::Mat InteriorMask(cv::Size target, cv::Size source, const std::function<cv::Point2d(int, int)>& sourceOf) {
    // A source point counts as interior only when it is more than one pixel past the first row or
    // column and more than two before the last, so every bilinear neighbour is a real pixel and
    // OpenCV's transparent or constant border cannot make the results differ.
    cv::Mat mask(target, CV_8U, cv::Scalar(0));
    for (int y = 0; y < target.height; ++y) {
        for (int x = 0; x < target.width; ++x) {
            const cv::Point2d s = sourceOf(x, y);
            mask.at<uchar>(y, x) = s.x > 1 && s.y > 1 && s.x < source.width - 2 && s.y < source.height - 2;
        }
    }
    return mask;
}

// Single-channel inputs use the first minMaxLoc with the mask; for colour inputs the mask has
// fewer channels than diff, so that first pass runs unmasked and its result is replaced by the
// largest masked maximum over the separate planes.
double MaxDiffWhere(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask) {
    cv::Mat diff;
    cv::absdiff(a, b, diff);
    double maxVal = 0.0;
    cv::minMaxLoc(diff.reshape(1), nullptr, &maxVal, nullptr, nullptr,
                  mask.channels() == diff.channels() ? mask : cv::Mat());
    if (diff.channels() > 1) {
        std::vector<cv::Mat> planes;
        cv::split(diff, planes);
        maxVal = 0.0;
        for (auto& p : planes) {
            double m = 0.0;
            cv::minMaxLoc(p, nullptr, &m, nullptr, nullptr, mask);
            maxVal = std::max(maxVal, m);
        }
    }
    return maxVal;
}

}  // namespace

// The grid holds 10 x + 50 y, so (3, 2) is 130 and (1.5, 1.5) is 15 + 75 = 90; on the last row or
// column a sample is accepted only when the point lies exactly on a pixel, and negative,
// past-the-end or NaN coordinates are rejected.
TEST(ImgUtilsSampling, EdgeRulesForEveryImageKind) {
    // 4 x 3 image whose pixel (x, y) holds 10 x + 100 y (+1, +2 in the other channels).
    cv::Mat gray(3, 4, CV_8UC1), bgr(3, 4, CV_8UC3), f64(3, 4, CV_64FC1);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            gray.at<uchar>(y, x) = static_cast<uchar>(10 * x + 50 * y);
            bgr.at<cv::Vec3b>(y, x) = cv::Vec3b(10 * x + 50 * y, 10 * x + 50 * y + 1, 10 * x + 50 * y + 2);
            f64.at<double>(y, x) = 10 * x + 50 * y;
        }
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double x, y;
        bool ok;
        double value;
    } cases[] = {
        {3.0, 2.0, true, 130.0},   // last pixel exactly
        {2.5, 0.0, true, 25.0},    // interpolates next to the last column
        {3.0, 0.5, false, 0},      // last column, between rows
        {1.25, 2.0, false, 0},     // last row, between columns
        {0.0, 0.0, true, 0.0},
        {1.5, 1.5, true, 90.0},
        {-0.01, 1.0, false, 0},
        {1.0, 2.01, false, 0},
        {nan, 1.0, false, 0},
    };
    for (const Case& c : cases) {
        // The outputs start at -1 so a rejected sample can be seen to leave its output unwritten;
        // b[2] checks that the third channel carries its own +2 offset.
        double g = -1, f = -1, b[3] = {-1, -1, -1};
        EXPECT_EQ(SampleBilinear(gray, g, c.x, c.y), c.ok) << c.x << "," << c.y;
        EXPECT_EQ(SampleBilinearF64(f64, f, c.x, c.y), c.ok) << c.x << "," << c.y;
        EXPECT_EQ(SampleBilinearBGR(bgr, b, c.x, c.y), c.ok) << c.x << "," << c.y;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(g, c.value);
            EXPECT_DOUBLE_EQ(f, c.value);
            EXPECT_DOUBLE_EQ(b[0], c.value);
            EXPECT_DOUBLE_EQ(b[2], c.value + 2);
        } else {
            EXPECT_EQ(g, -1);  // untouched
        }
    }
}

TEST(ImgUtilsResampling, IdentityCopiesAndHalfwayRoundsToEven) {
    const cv::Mat gray = SmoothRandom({37, 23}, CV_8UC1, 1), bgr = SmoothRandom({37, 23}, CV_8UC3, 2);
    // With K set to a plain pinhole matrix after SetIdentity, both undistortion paths and both
    // identity warps must reproduce the input bit for bit, which also shows each pixel centre maps
    // onto itself.
    CIntrinsicParam lens;
    lens.SetIdentity();
    lens.K = cv::Matx33d(500, 0, 18, 0, 500, 11, 0, 0, 1);
    lens.UpdateInverse();
    cv::Mat a, b, c, d;
    lens.UndistortImage(gray, a);
    lens.UndistortImageBGR(bgr, b);
    WarpImageProjective(gray, c, cv::Matx33d::eye());
    WarpImageProjectiveBGR(bgr, d, cv::Matx33d::eye());
    EXPECT_EQ(cv::norm(a, gray, cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(b, bgr, cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(c, gray, cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(d, bgr, cv::NORM_INF), 0.0);

    // Half a pixel to the right: 1.5 -> 2, 2.5 -> 2, 3.5 -> 4 (ties to even); the last
    // column cannot be sampled and keeps the target's value. (Two equal rows: between
    // columns the last row cannot be sampled either.)
    const cv::Mat src = (cv::Mat_<uchar>(2, 4) << 1, 2, 3, 4, 1, 2, 3, 4);
    cv::Mat dst(2, 4, CV_8UC1, cv::Scalar(77));
    // H maps target centre x + 0.5 to source centre x + 1, i.e. target index x reads source index
    // x + 0.5; target 3 would read 3.5, past the last column, and row 1 is the last row with a
    // fractional x, so all of row 1 stays 77.
    WarpImageProjective(src, dst, cv::Matx33d(1, 0, 0.5, 0, 1, 0, 0, 0, 1));
    const uchar expected[] = {2, 2, 4, 77};
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(dst.at<uchar>(0, x), expected[x]) << x;
        EXPECT_EQ(dst.at<uchar>(1, x), 77) << x;
    }
    cv::Mat f64;
    src.convertTo(f64, CV_64F);
    cv::Mat out(2, 4, CV_64F, cv::Scalar(-1));
    // The same half-pixel shift on doubles keeps the exact mean: target 1 reads between source
    // values 2 and 3.
    WarpImageProjectiveF64(f64, out, cv::Matx33d(1, 0, 0.5, 0, 1, 0, 0, 0, 1));
    EXPECT_DOUBLE_EQ(out.at<double>(0, 1), 2.5);  // unrounded

    // In place: the source is read before it is overwritten.
    cv::Mat inPlace = gray.clone();
    // A shift by one reads source x + 1 into target x; columns 0..35 must equal the original
    // columns 1..36, which holds only if no target pixel is written before the pixels that read
    // it.
    WarpImageProjective(inPlace, inPlace, cv::Matx33d(1, 0, 1, 0, 1, 0, 0, 0, 1));
    EXPECT_EQ(cv::norm(inPlace.colRange(0, 36), gray.colRange(1, 37), cv::NORM_INF), 0.0);
}

TEST(ImgUtilsResampling, WarpAgreesWithOpenCvWithHalfPixelShift) {
    const cv::Mat gray = SmoothRandom({160, 120}, CV_8UC1, 3), bgr = SmoothRandom({160, 120}, CV_8UC3, 4);
    const cv::Matx33d Hs[] = {
        cv::Matx33d(0.9, 0.1, 5.3, -0.05, 1.1, 3.7, 0.0004, -0.0003, 1.0),
        cv::Matx33d(1.3, 0, -7.25, 0, 0.8, 2.5, 0, 0, 1),
    };
    for (const cv::Matx33d& H : Hs) {
        // theirs starts at zero and BORDER_TRANSPARENT leaves pixels without a source point
        // untouched; the mask drops those pixels, so only interior samples are compared.
        cv::Mat ours, theirs(gray.size(), CV_8UC1, cv::Scalar(0));
        WarpImageProjective(gray, ours, H);
        cv::warpPerspective(gray, theirs, cv::Mat(IndexMap(H)), gray.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                            cv::BORDER_TRANSPARENT);
        // The mask takes the source point in index coordinates (centre minus 0.5), matching what
        // IndexMap hands to OpenCV.
        const cv::Mat mask = InteriorMask(gray.size(), gray.size(), [&](int x, int y) {
            const cv::Vec3d p = H * cv::Vec3d(x + 0.5, y + 0.5, 1);
            return cv::Point2d(p[0] / p[2] - 0.5, p[1] / p[2] - 0.5);
        });
        // Out of 19200 pixels at least 10000 must be compared, so a distorting H cannot pass by
        // leaving almost nothing interior.
        ASSERT_GT(cv::countNonZero(mask), 10000);
        // OpenCV interpolates in fixed point (1/32 pixel); a level of difference remains.
        EXPECT_LE(MaxDiffWhere(ours, theirs, mask), 1.0);

        cv::Mat oursBgr, theirsBgr(bgr.size(), CV_8UC3, cv::Scalar::all(0));
        WarpImageProjectiveBGR(bgr, oursBgr, H);
        cv::warpPerspective(bgr, theirsBgr, cv::Mat(IndexMap(H)), bgr.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                            cv::BORDER_TRANSPARENT);
        // The single-channel mask is reused for every colour plane.
        EXPECT_LE(MaxDiffWhere(oursBgr, theirsBgr, mask), 1.0);
    }
}

TEST(ImgUtilsResampling, UndistortionIsOpenCvsRadialModelAtPixelCentres) {
    const cv::Mat gray = SmoothRandom({200, 150}, CV_8UC1, 5);
    CIntrinsicParam lens;
    lens.SetIdentity();
    lens.K = cv::Matx33d(180, 0, 101.5, 0, 180, 74.25, 0, 0, 1);
    lens.UpdateInverse();
    lens.Dist.k1 = -0.21;
    lens.Dist.k2 = 0.05;
    lens.Dist.p1 = 0.3;  // not used by the resampling
    // OpenCV works in index coordinates: the principal point moves by half a pixel.
    const cv::Matx33d Kcv(180, 0, 101.0, 0, 180, 73.75, 0, 0, 1);
    cv::Mat mapX, mapY;
    cv::initUndistortRectifyMap(Kcv, cv::Vec4d(lens.Dist.k1, lens.Dist.k2, 0, 0), cv::noArray(), Kcv, gray.size(),
                                CV_32FC1, mapX, mapY);
    double worst = 0.0;
    for (int y = 0; y < gray.rows; y += 7) {
        for (int x = 0; x < gray.cols; x += 5) {
            // DistortedSourcePoint takes a pixel centre and its result is compared directly with
            // OpenCV's map at the index, so it returns index coordinates; every 7th row and 5th
            // column is checked.
            const cv::Point2d s = lens.DistortedSourcePoint({x + 0.5, y + 0.5});
            worst = std::max(worst, std::hypot(s.x - mapX.at<float>(y, x), s.y - mapY.at<float>(y, x)));
        }
    }
    EXPECT_LT(worst, 1e-3);  // float maps

    cv::Mat ours, theirs, ours64;
    lens.UndistortImage(gray, ours);
    // OpenCV's maps use zero tangential terms, so agreement here also means p1 has no effect; the
    // constant border is excluded by the mask.
    cv::remap(gray, theirs, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    const cv::Mat mask = InteriorMask(gray.size(), gray.size(), [&](int x, int y) {
        return lens.DistortedSourcePoint({x + 0.5, y + 0.5});
    });
    ASSERT_GT(cv::countNonZero(mask), 20000);
    EXPECT_LE(MaxDiffWhere(ours, theirs, mask), 1.0);
    lens.UndistortImageToF64(gray, ours64);
    ASSERT_EQ(ours64.type(), CV_64FC1);
    cv::Mat rounded;
    // convertTo rounds to the nearest level with saturation, so matching the 8-bit result shows
    // UndistortImage is the rounded double-precision undistortion.
    ours64.convertTo(rounded, CV_8U);
    EXPECT_EQ(MaxDiffWhere(rounded, ours, mask), 0.0);

    // Undistort-and-warp: projective step without the half-pixel shift, then the lens.
    const cv::Matx33d H(1.02, 0.01, -3.0, 0.0, 0.98, 2.0, 0, 0, 1);
    cv::Mat both;
    // The warped centre H(x + 0.5, y + 0.5) goes straight into DistortedSourcePoint, which already
    // expects centre coordinates, so no half-pixel correction sits between the two steps.
    UndistortAndWarp(gray, both, H, lens);
    for (const cv::Point p : {cv::Point(40, 30), cv::Point(150, 100), cv::Point(99, 12)}) {
        const cv::Vec3d q = H * cv::Vec3d(p.x + 0.5, p.y + 0.5, 1);
        const cv::Point2d s = lens.DistortedSourcePoint({q[0] / q[2], q[1] / q[2]});
        double v = 0.0;
        ASSERT_TRUE(SampleBilinear(gray, v, s.x, s.y));
        EXPECT_EQ(both.at<uchar>(p), cv::saturate_cast<uchar>(v)) << p;
    }
}

TEST(ImgUtilsGradient, SobelAsOpenCvInsideAndZeroOnTheBorder) {
    cv::Mat img(60, 80, CV_8UC1);
    cv::RNG(11).fill(img, cv::RNG::UNIFORM, 0, 256);  // sharp values: sums saturate at 255
    cv::Mat grad, gx, gy;
    CalcGradientImage(img, grad);
    // Random sharp values make |gx| + |gy| exceed 255 often; the sum is formed in 32 bits and
    // convertTo saturates it, matching the clipped output expected of CalcGradientImage.
    cv::Sobel(img, gx, CV_16S, 1, 0, 3);
    cv::Sobel(img, gy, CV_16S, 0, 1, 3);
    cv::Mat expected;
    cv::add(cv::abs(gx), cv::abs(gy), expected, cv::noArray(), CV_32S);
    expected.convertTo(expected, CV_8U);
    const cv::Rect inner(1, 1, img.cols - 2, img.rows - 2);
    EXPECT_EQ(cv::norm(grad(inner), expected(inner), cv::NORM_INF), 0.0);
    // Equal nonzero counts over the whole image and the inner rectangle mean every border pixel is
    // zero.
    EXPECT_EQ(cv::countNonZero(grad) - cv::countNonZero(grad(inner)), 0);
    // (1, 1) and (78, 58) are the outermost positions GetGradient accepts; there the 3 x 3 window
    // lies inside the image, so OpenCV's border rule plays no part.
    for (const cv::Point p : {cv::Point(1, 1), cv::Point(40, 30), cv::Point(78, 58)}) {
        const GradientXY g = GetGradient(img, p.x, p.y);
        EXPECT_EQ(g.gx, gx.at<short>(p));
        EXPECT_EQ(g.gy, gy.at<short>(p));
    }
    cv::Mat colour(10, 10, CV_8UC3);
    CalcGradientImage(colour, grad);
    EXPECT_TRUE(grad.empty());
}

TEST(ImgUtilsGradient, GetGradientRejectsBordersAndColour) {
    const cv::Mat img(10, 12, CV_8UC1, cv::Scalar(5));
    struct Case {
        cv::Mat image;
        int x, y;
        const char* message;
    } cases[] = {
        {cv::Mat(10, 12, CV_8UC3), 5, 5, "imSrc.channels() == 1"},
        {img, 0, 5, "x > 0 && x < sizeSrc.width-1 && y > 0 && y < sizeSrc.height-1"},
        {img, 11, 5, "x > 0 && x < sizeSrc.width-1"},
        {img, 5, 9, "y < sizeSrc.height-1"},
        {img, -3, 5, "x > 0"},
    };
    for (const Case& c : cases) {
        try {
            GetGradient(c.image, c.x, c.y);
            ADD_FAILURE() << "no error at " << c.x << "," << c.y;
        } catch (const cv::Exception& e) {
            // -215 is OpenCV's code for a failed CV_Assert, whose message contains the asserted
            // expression; each case checks a substring of the condition that fails.
            EXPECT_EQ(e.code, -215);
            EXPECT_EQ(e.func, "GetGradient");
            EXPECT_NE(e.err.find(c.message), std::string::npos) << e.err;
        }
    }
}

TEST(ImgUtilsHistogram, CountsHonourRowStrideAndRejectColour) {
    cv::Mat big(40, 50, CV_8UC1);
    cv::RNG(3).fill(big, cv::RNG::UNIFORM, 0, 256);
    // A 17 x 9 view inside a 50-column image is not continuous: each row starts 50 bytes after the
    // previous, so counting its pixels as one block of 153 would read the wrong pixels.
    const cv::Mat roi = big(cv::Rect(3, 4, 17, 9));
    const std::vector<int> hist = CalcHistogram(roi);
    ASSERT_EQ(hist.size(), 256u);
    cv::Mat ref;
    const int channels[] = {0};
    const int bins[] = {256};
    const float range[] = {0, 256};
    const float* ranges[] = {range};
    cv::calcHist(&roi, 1, channels, cv::Mat(), ref, 1, bins, ranges);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(hist[i], static_cast<int>(ref.at<float>(i))) << i;
    }
    EXPECT_TRUE(CalcHistogram(cv::Mat(3, 3, CV_8UC3)).empty());
}

TEST(ImgUtilsOtsu, PlateausKeepTheLowestThreshold) {
    cv::Mat twoLevels(8, 8, CV_8UC1, cv::Scalar(10));
    // 24 pixels at 200 and 40 at 10: every threshold from 10 to 199 splits them the same way, and
    // the lowest, 10, is expected; with one level or an empty histogram the result is 0.
    twoLevels(cv::Rect(0, 0, 3, 8)) = 200;
    EXPECT_EQ(CalcOtsuThreshold(twoLevels), 10);
    EXPECT_EQ(CalcOtsuThreshold(cv::Mat(5, 5, CV_8UC1, cv::Scalar(77))), 0);
    EXPECT_EQ(CalcOtsuThreshold(std::vector<int>(256, 0)), 0);
}

TEST(ImgUtilsOtsu, AgreesWithOpenCvOnRandomHistograms) {
    cv::RNG rng(2024);
    for (int trial = 0; trial < 200; ++trial) {
        // Two or three populations of random size, centre and spread.
        cv::Mat img(64, 64, CV_8UC1);
        // Pixels alternate between 2 or 3 populations by index; centres are 180 / modes apart,
        // shifted by up to 18, and spreads range from 5 to 27.
        const int modes = 2 + trial % 2;
        for (int y = 0; y < img.rows; ++y) {
            for (int x = 0; x < img.cols; ++x) {
                const int m = (y * img.cols + x) % modes;
                const double centre = 30 + m * (180.0 / modes) + (trial % 7) * 3;
                img.at<uchar>(y, x) = cv::saturate_cast<uchar>(rng.gaussian(5 + trial % 23) + centre);
            }
        }
        cv::Mat cvBin;
        const int theirs = static_cast<int>(cv::threshold(img, cvBin, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU));
        const int ours = CalcOtsuThreshold(img);
        if (ours != theirs) {
            // Only an empty gap between populations may give another, equally good, threshold.
            const std::vector<int> h = CalcHistogram(img);
            int between = 0;
            // Summing bins min + 1 through max counts the pixels the two thresholds would classify
            // differently; zero means both give the same binary image.
            for (int i = std::min(ours, theirs) + 1; i <= std::max(ours, theirs); ++i) {
                between += h[i];
            }
            EXPECT_EQ(between, 0) << "trial " << trial << ": " << ours << " vs " << theirs;
        }
        cv::Mat bin;
        BinarizeOtsu(img, bin);
        // The binary image is 255 where a pixel is strictly above the threshold and 0 elsewhere.
        cv::Mat expected = img > ours;
        EXPECT_EQ(cv::norm(bin, expected, cv::NORM_INF), 0.0);
    }
    cv::Mat released(3, 3, CV_8UC1);
    // Colour or empty input leaves the output released, even when it held data before.
    BinarizeOtsu(cv::Mat(4, 4, CV_8UC3), released);
    EXPECT_TRUE(released.empty());
    BinarizeOtsu(cv::Mat(), released);
    EXPECT_TRUE(released.empty());
}

TEST(ImgUtilsMorphology, ErodeWithBorderIsErosionWithBlackOutside) {
    cv::Mat img(30, 40, CV_8UC1);
    cv::RNG(9).fill(img, cv::RNG::UNIFORM, 0, 2);
    img *= 255;
    // Forcing the first row and last column to foreground tests that pixels at the image edge
    // erode too.
    img.row(0).setTo(255);
    img.col(39).setTo(255);
    cv::Mat ours, theirs;
    ErodeWithBorder(img, ours);
    cv::erode(img, theirs, cv::getStructuringElement(cv::MORPH_RECT, {3, 3}), {-1, -1}, 1, cv::BORDER_CONSTANT,
              cv::Scalar(0));
    EXPECT_EQ(cv::norm(ours, theirs, cv::NORM_INF), 0.0);
    // Each first-row pixel's 3 x 3 window reaches above the image, where the outside counts as
    // black, so the whole row becomes 0.
    EXPECT_EQ(cv::countNonZero(ours.row(0)), 0);  // edge foreground erodes from outside
}
