#include "lumetra/core/ImgUtils.h"

#include <QImage>
#include <QPainter>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>
#include <type_traits>

namespace {

// The source as plain values: kept in registers by the loops below, where a cv::Mat's
// fields would be reloaded after every byte store (bytes may alias anything).
template <typename T>
struct SourceView {
    explicit SourceView(const cv::Mat& m)
        : data(m.data), step(m.step[0]), cols(m.cols), rows(m.rows), maxX(m.cols - 1), maxY(m.rows - 1) {}
    const uchar* data;
    size_t step;
    int cols, rows;
    double maxX, maxY;
    const T* Row(int y) const { return reinterpret_cast<const T*>(data + step * static_cast<size_t>(y)); }
};

// Bilinear sampling of a CN-channel image of T at index coordinates (x, y).
template <int CN, typename T>
inline bool Sample(const SourceView<T>& img, double x, double y, double* out) {
    // Written so that NaN coordinates fail as well.
    if (!(x >= 0.0 && y >= 0.0 && x <= img.maxX && y <= img.maxY)) {
        return false;
    }
    // Both are non-negative here, so truncation is floor (and much cheaper than std::floor).
    const int x0 = static_cast<int>(x);
    const int y0 = static_cast<int>(y);
    const T* p0 = img.Row(y0) + x0 * CN;
    if (x == x0 && y == y0) {
        for (int c = 0; c < CN; ++c) {
            out[c] = p0[c];
        }
        return true;
    }
    if (x0 + 1 > img.cols - 1 || y0 + 1 > img.rows - 1) {
        return false;
    }
    const T* p1 = img.Row(y0 + 1) + x0 * CN;
    const double dx = x - x0;
    const double dy = y - y0;
    const double w00 = (1.0 - dy) * (1.0 - dx);
    const double w01 = (1.0 - dy) * dx;
    const double w10 = dy * (1.0 - dx);
    const double w11 = dy * dx;
    for (int c = 0; c < CN; ++c) {
        out[c] = w00 * p0[c] + w01 * p0[c + CN] + w10 * p1[c] + w11 * p1[c + CN];
    }
    return true;
}

template <int CN, typename T>
inline bool Sample(const cv::Mat& img, double x, double y, double* out) {
    return Sample<CN, T>(SourceView<T>(img), x, y, out);
}

template <typename T>
inline T StoreValue(double v) {
    if constexpr (std::is_same_v<T, double>) {
        return v;
    } else {
        return cv::saturate_cast<T>(v);  // rounds half to even, clamps
    }
}

// Allocates the target when it cannot take the result as it is.
void PrepareTarget(const cv::Mat& src, cv::Mat& dst, int type) {
    if (dst.empty() || dst.type() != type) {
        const cv::Size size = dst.empty() ? src.size() : dst.size();
        dst = cv::Mat::zeros(size, type);
    }
}

// Byte to double by table: a load is cheaper than a conversion in the sampling loop.
struct ByteValues {
    double v[256];
    ByteValues() {
        for (int i = 0; i < 256; ++i) {
            v[i] = i;
        }
    }
};
const ByteValues kByteValues;

inline double AsDouble(uchar b) { return kByteValues.v[b]; }
inline double AsDouble(double d) { return d; }

// Two doubles at once (SSE2 on x86-64). The arithmetic is the same, operation for
// operation, as on single doubles, so results do not depend on the lane.
using Vec2d = double __attribute__((vector_size(16)));

// Fills xs, ys with the source points of one target row: point(xc, yc, sx, sy) maps a
// target pixel centre to a source index point, for doubles and Vec2d alike.
template <class Point>
inline void FillRow(int y, int cols, double* xs, double* ys, const Point& point) {
    const double yc = y + 0.5;
    int x = 0;
    for (; x + 2 <= cols; x += 2) {
        const Vec2d xc = {x + 0.5, x + 1.5};
        Vec2d sx, sy;
        point(xc, yc, sx, sy);
        std::memcpy(xs + x, &sx, sizeof sx);
        std::memcpy(ys + x, &sy, sizeof sy);
    }
    for (; x < cols; ++x) {
        point(x + 0.5, yc, xs[x], ys[x]);
    }
}

// Runs the resampling over every target row; point is as for FillRow.
template <int CN, typename TS, typename TD, class Point>
void Resample(const cv::Mat& srcIn, cv::Mat& dst, const Point& point) {
    // A target that shares the source's pixels would be read after being written.
    const cv::Mat src = (!dst.empty() && dst.datastart == srcIn.datastart) ? srcIn.clone() : srcIn;
    PrepareTarget(src, dst, CV_MAKETYPE(cv::DataType<TD>::depth, CN));
    cv::parallel_for_(cv::Range(0, dst.rows), [&](const cv::Range& range) {
        const SourceView<TS> view(src);
        const int cols = dst.cols;
        // Source points of a row first, then the sampling: two short loops keep their
        // values in registers where one long one spills.
        std::vector<double> xs(cols), ys(cols);
        double value[CN];
        for (int y = range.start; y < range.end; ++y) {
            FillRow(y, cols, xs.data(), ys.data(), point);
            TD* out = dst.ptr<TD>(y);
            for (int x = 0; x < cols; ++x) {
                const double sx = xs[x], sy = ys[x];
                if (sx >= 0.0 && sy >= 0.0 && sx < view.maxX && sy < view.maxY) {
                    // Strictly inside: all four neighbours exist, and on a pixel the weights
                    // 1, 0, 0, 0 give that pixel exactly.
                    const int x0 = static_cast<int>(sx);
                    const int y0 = static_cast<int>(sy);
                    const TS* p0 = view.Row(y0) + x0 * CN;
                    const TS* p1 = view.Row(y0 + 1) + x0 * CN;
                    const double dx = sx - x0, dy = sy - y0;
                    const double w00 = (1.0 - dy) * (1.0 - dx), w01 = (1.0 - dy) * dx;
                    const double w10 = dy * (1.0 - dx), w11 = dy * dx;
                    for (int c = 0; c < CN; ++c) {
                        out[x * CN + c] = StoreValue<TD>(w00 * AsDouble(p0[c]) + w01 * AsDouble(p0[c + CN]) +
                                                         w10 * AsDouble(p1[c]) + w11 * AsDouble(p1[c + CN]));
                    }
                } else if (Sample<CN, TS>(view, sx, sy, value)) {
                    for (int c = 0; c < CN; ++c) {
                        out[x * CN + c] = StoreValue<TD>(value[c]);
                    }
                }
            }
        }
    });
}

// (X/W, Y/W) of H applied to (xc, yc, 1): target pixel centre to source pixel centre.
struct ProjectivePoint {
    const cv::Matx33d& H;
    template <typename V>
    void operator()(V xc, double yc, V& qx, V& qy) const {
        const double bx = H(0, 1) * yc + H(0, 2), by = H(1, 1) * yc + H(1, 2), bw = H(2, 1) * yc + H(2, 2);
        const V w = H(2, 0) * xc + bw;
        qx = (H(0, 0) * xc + bx) / w;
        qy = (H(1, 0) * xc + by) / w;
    }
};

// Source index point of the undistortion for the undistorted pixel-centre point q:
// q + (q - c) f - 0.5 with f = k1 r² + k2 r⁴ and r from Kinv q.
struct UndistortionPoint {
    const CIntrinsicParam& ip;
    template <typename V, typename W>
    void operator()(V qx, W qy, V& sx, V& sy) const {
        const cv::Matx33d& Ki = ip.Kinv;
        const V xn = Ki(0, 0) * qx + (Ki(0, 1) * qy + Ki(0, 2));
        const V yn = Ki(1, 0) * qx + (Ki(1, 1) * qy + Ki(1, 2));
        const V r2 = xn * xn + yn * yn;
        const V f = ip.Dist.k1 * r2 + ip.Dist.k2 * r2 * r2;
        sx = qx + (qx - ip.cx()) * f - 0.5;
        sy = qy + (qy - ip.cy()) * f - 0.5;
    }
};

// Target pixel centre -> source index point, for the three kinds of resampling.
struct ProjectiveSource {
    ProjectivePoint projective;
    template <typename V>
    void operator()(V xc, double yc, V& sx, V& sy) const {
        projective(xc, yc, sx, sy);
        sx = sx - 0.5;
        sy = sy - 0.5;
    }
};

struct UndistortionSource {
    UndistortionPoint lens;
    template <typename V>
    void operator()(V xc, double yc, V& sx, V& sy) const {
        lens(xc, yc, sx, sy);
    }
};

struct UndistortAndWarpSource {
    ProjectivePoint projective;
    UndistortionPoint lens;
    template <typename V>
    void operator()(V xc, double yc, V& sx, V& sy) const {
        V qx, qy;
        projective(xc, yc, qx, qy);
        lens(qx, qy, sx, sy);
    }
};

bool IsGray8(const cv::Mat& m) { return m.type() == CV_8UC1; }

}  // namespace

bool SampleBilinear(const cv::Mat& image, double& value, double x, double y) {
    CV_Assert(image.type() == CV_8UC1);
    return Sample<1, uchar>(image, x, y, &value);
}

bool SampleBilinearBGR(const cv::Mat& image, double value[3], double x, double y) {
    CV_Assert(image.type() == CV_8UC3);
    return Sample<3, uchar>(image, x, y, value);
}

bool SampleBilinearF64(const cv::Mat& image, double& value, double x, double y) {
    CV_Assert(image.type() == CV_64FC1);
    return Sample<1, double>(image, x, y, &value);
}

cv::Point2d CIntrinsicParam::DistortedSourcePoint(cv::Point2d p) const {
    cv::Point2d s;
    UndistortionPoint{*this}(p.x, p.y, s.x, s.y);
    return s;
}

bool CIntrinsicParam::UndistortImage(const cv::Mat& src, cv::Mat& dst) const {
    CV_Assert(src.type() == CV_8UC1);
    Resample<1, uchar, uchar>(src, dst, UndistortionSource{{*this}});
    return true;
}

bool CIntrinsicParam::UndistortImageBGR(const cv::Mat& src, cv::Mat& dst) const {
    CV_Assert(src.type() == CV_8UC3);
    Resample<3, uchar, uchar>(src, dst, UndistortionSource{{*this}});
    return true;
}

bool CIntrinsicParam::UndistortImageToF64(const cv::Mat& src, cv::Mat& dst) const {
    CV_Assert(src.type() == CV_8UC1);
    Resample<1, uchar, double>(src, dst, UndistortionSource{{*this}});
    return true;
}

void WarpImageProjective(const cv::Mat& src, cv::Mat& dst, const cv::Matx33d& H) {
    CV_Assert(src.type() == CV_8UC1);
    Resample<1, uchar, uchar>(src, dst, ProjectiveSource{{H}});
}

void WarpImageProjectiveBGR(const cv::Mat& src, cv::Mat& dst, const cv::Matx33d& H) {
    CV_Assert(src.type() == CV_8UC3);
    Resample<3, uchar, uchar>(src, dst, ProjectiveSource{{H}});
}

void WarpImageProjectiveF64(const cv::Mat& src, cv::Mat& dst, const cv::Matx33d& H) {
    CV_Assert(src.type() == CV_64FC1);
    Resample<1, double, double>(src, dst, ProjectiveSource{{H}});
}

void UndistortAndWarp(const cv::Mat& src, cv::Mat& dst, const cv::Matx33d& H,
                      const CIntrinsicParam& intrinsic) {
    CV_Assert(src.type() == CV_8UC1);
    Resample<1, uchar, uchar>(src, dst, UndistortAndWarpSource{{H}, {intrinsic}});
}

namespace {

// The two Sobel dot products at (x, y) of a 16-bit signed image.
inline void SobelAt(const cv::Mat& s, int x, int y, int& gx, int& gy) {
    const short* a = s.ptr<short>(y - 1) + x;
    const short* b = s.ptr<short>(y) + x;
    const short* c = s.ptr<short>(y + 1) + x;
    gx = (a[1] - a[-1]) + 2 * (b[1] - b[-1]) + (c[1] - c[-1]);
    gy = (c[-1] + 2 * c[0] + c[1]) - (a[-1] + 2 * a[0] + a[1]);
}

}  // namespace

void CalcGradientImage(const cv::Mat& src, cv::Mat& dst) {
    if (!IsGray8(src)) {
        dst.release();
        return;
    }
    cv::Mat s16;
    src.convertTo(s16, CV_16S);
    cv::Mat out = cv::Mat::zeros(src.size(), CV_8UC1);
    for (int y = 1; y < src.rows - 1; ++y) {
        uchar* o = out.ptr<uchar>(y);
        for (int x = 1; x < src.cols - 1; ++x) {
            int gx, gy;
            SobelAt(s16, x, y, gx, gy);
            o[x] = cv::saturate_cast<uchar>(std::abs(cv::saturate_cast<short>(gx)) +
                                            std::abs(cv::saturate_cast<short>(gy)));
        }
    }
    dst = out;
}

GradientXY GetGradient(const cv::Mat& imSrc, int x, int y) {
    CV_Assert(imSrc.channels() == 1);
    const cv::Size sizeSrc = imSrc.size();
    CV_Assert(x > 0 && x < sizeSrc.width-1 && y > 0 && y < sizeSrc.height-1);
    cv::Mat n16;
    imSrc(cv::Rect(x - 1, y - 1, 3, 3)).convertTo(n16, CV_16S);
    int gx, gy;
    SobelAt(n16, 1, 1, gx, gy);
    return {cv::saturate_cast<short>(gx), cv::saturate_cast<short>(gy)};
}

std::vector<int> CalcHistogram(const cv::Mat& image) {
    if (!IsGray8(image)) {
        return {};
    }
    std::vector<int> hist(256, 0);
    for (int y = 0; y < image.rows; ++y) {
        const uchar* p = image.ptr<uchar>(y);
        for (int x = 0; x < image.cols; ++x) {
            ++hist[p[x]];
        }
    }
    return hist;
}

int CalcOtsuThreshold(const std::vector<int>& histogram) {
    if (histogram.size() != 256) {
        return 0;
    }
    double n = 0.0;
    for (int c : histogram) {
        n += c;
    }
    if (n <= 0.0) {
        return 0;
    }
    double mT = 0.0;
    for (int i = 0; i < 256; ++i) {
        mT += i * (histogram[i] / n);
    }
    double w = 0.0, m = 0.0, best = 0.0;
    int threshold = 0;
    for (int k = 0; k < 256; ++k) {
        const double p = histogram[k] / n;
        w += p;
        m += k * p;
        const double d = w * mT - m;
        const double s = (k == 0) ? 0.0 : d * d / (w * (1.0 - w));
        if (s > best) {  // NaN (0/0) never wins; ties keep the lowest k
            best = s;
            threshold = k;
        }
    }
    return threshold;
}

int CalcOtsuThreshold(const cv::Mat& image) { return CalcOtsuThreshold(CalcHistogram(image)); }

void BinarizeOtsu(const cv::Mat& src, cv::Mat& dst) {
    if (!IsGray8(src) || src.empty()) {
        dst.release();
        return;
    }
    cv::threshold(src, dst, CalcOtsuThreshold(src), 255, cv::THRESH_BINARY);
}

void ErodeWithBorder(const cv::Mat& src, cv::Mat& dst) {
    cv::Mat framed;
    cv::copyMakeBorder(src, framed, 1, 1, 1, 1, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    cv::erode(framed, framed, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)));
    dst = framed(cv::Rect(1, 1, src.cols, src.rows)).clone();
}

namespace {

QRgb RgbFromColorValue(uint32_t c) { return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

}  // namespace

void PaintMat(QPainter& painter, int x, int y, int width, int height, const cv::Mat& image,
              uint32_t colorOff, uint32_t colorOn) {
    if (image.empty() || image.depth() != CV_8U) {
        return;
    }
    QImage q;
    if (image.channels() == 1) {
        q = QImage(image.cols, image.rows, QImage::Format_Indexed8);
        QList<QRgb> palette(256);
        const bool twoColours = colorOff != 0 || colorOn != 0xFFFFFF;
        for (int i = 0; i < 256; ++i) {
            palette[i] = twoColours ? qRgb(0, 0, 0) : qRgb(i, i, i);
        }
        if (twoColours) {
            palette[0] = RgbFromColorValue(colorOff);
            palette[255] = RgbFromColorValue(colorOn);
        }
        q.setColorTable(palette);
    } else if (image.channels() == 3) {
        q = QImage(image.cols, image.rows, QImage::Format_BGR888);
    } else {
        return;
    }
    const size_t rowBytes = static_cast<size_t>(image.cols) * image.elemSize();
    for (int r = 0; r < image.rows; ++r) {
        std::memcpy(q.scanLine(r), image.ptr(r), rowBytes);
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRect(x, y, width, height), q, QRect(0, 0, image.cols, image.rows));
    painter.restore();
}
