#include "lumetra/app/Pipeline.h"

#include <opencv2/imgproc.hpp>

#include <QDateTime>

#include <cmath>
#include <cstdio>

void SolveNullVector(const cv::Mat& a, cv::Mat& vector) {
    cv::Mat w, u, vt;
    // With fewer equations than unknowns the null space lies only in the full decomposition.
    cv::SVD::compute(a, w, u, vt, a.rows < a.cols ? cv::SVD::FULL_UV : 0);
    vt.row(vt.rows - 1).copyTo(vector);
}

cv::Matx33f EstimateHomographyDLT(const std::vector<cv::Point2f>& source, const std::vector<cv::Point2f>& target) {
    const size_t count = std::min(source.size(), target.size());
    if (count == 0)
        return cv::Matx33f::zeros();
    // Pixel coordinates squared reach 1e6 in the equations; single precision loses the
    // smallest singular vector to rounding there (errors near a pixel), so the system is
    // solved in double and only the result is rounded to the matrix type.
    cv::Mat a = cv::Mat::zeros(int(2 * count), 9, CV_64F);
    for (size_t i = 0; i < count; ++i) {
        const double x = source[i].x, y = source[i].y, tx = target[i].x, ty = target[i].y;
        const double rowX[9] = {x, y, 1, 0, 0, 0, -tx * x, -tx * y, -tx};
        const double rowY[9] = {0, 0, 0, x, y, 1, -ty * x, -ty * y, -ty};
        std::copy(rowX, rowX + 9, a.ptr<double>(int(2 * i)));
        std::copy(rowY, rowY + 9, a.ptr<double>(int(2 * i + 1)));
    }
    cv::Mat solution;
    SolveNullVector(a, solution);
    cv::Matx33f h;
    for (int k = 0; k < 9; ++k)
        h.val[k] = float(solution.at<double>(k));
    return h;
}

void DrawCheckerPattern(cv::Mat& image, cv::Size size, cv::Size squares, const cv::Scalar& first,
                        const cv::Scalar& second) {
    image.create(size.height, size.width, CV_8UC3);
    image.setTo(cv::Scalar::all(0));
    if (squares.width <= 0 || squares.height <= 0)
        return;
    const float edge = float(size.height) / float(squares.height);
    auto at = [edge](int k) { return int(float(k) * edge); };
    image(cv::Rect(0, 0, std::min(at(squares.width), size.width), std::min(at(squares.height), size.height)))
        .setTo(second);
    for (int b = 0; b < squares.height; ++b)
        for (int a = b % 2; a < squares.width; a += 2) {
            const cv::Rect square(cv::Point(at(a), at(b)), cv::Point(at(a + 1), at(b + 1)));
            image(square & cv::Rect(0, 0, size.width, size.height)).setTo(first);
        }
}

bool IsBorderBlack(const cv::Mat& image) {
    if (image.empty())
        return true;
    auto black = [](const cv::Mat& part) { return cv::countNonZero(part.reshape(1)) == 0; };
    return black(image.row(0)) && black(image.row(image.rows - 1)) && black(image.col(0)) &&
           black(image.col(image.cols - 1));
}

bool FindFirstLitRow(const cv::Mat& image, int& row) {
    for (int r = 0; r < image.rows; ++r)
        if (cv::countNonZero(image.row(r).reshape(1)) > 0) {
            row = std::max(r - 1, 0);
            return true;
        }
    return false;
}

cv::Mat WarpToDisplay(const cv::Mat& image, const cv::Matx33f& matrix, cv::Size size) {
    cv::Mat warped;
    cv::warpPerspective(image, warped, cv::Mat(matrix), size, cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                        cv::Scalar::all(0));
    return warped;
}

bool MeasureEvaluation(int projectors, cv::Size display, int bx, int by, const std::vector<cv::Point2d>& points,
                       ProjectorEvaluation (&result)[2]) {
    for (ProjectorEvaluation& evaluation : result)
        evaluation = {};
    if (bx <= 0 || by <= 0)
        return false;
    const int pitch = std::min(display.width / (bx + 1), display.height / (by + 1));
    const bool two = projectors == 2;
    const size_t needed = size_t(bx) * size_t(two ? 2 * by + 1 : by);
    if (points.size() < needed)
        return false;
    for (int p = 0; p < (two ? 2 : 1); ++p) {
        ProjectorEvaluation& evaluation = result[p];
        // Rows are those of the whole target: the second projector's checker starts below
        // the shared row, so its expected positions lie a full checker further down.
        const int firstRow = p == 0 ? 0 : by + 1;
        size_t next = size_t(firstRow) * bx;
        for (int t = firstRow; t < firstRow + by; ++t)
            for (int j = 0; j < bx; ++j) {
                const cv::Point2d point = points[next++];
                const cv::Point2d error = point - cv::Point2d((j + 1) * pitch, (t + 1) * pitch);
                evaluation.crossPoints.push_back(point);
                evaluation.errVect.push_back(error);
                evaluation.errDist.push_back(std::hypot(error.x, error.y));
            }
        cv::Scalar mean, stddev;
        cv::meanStdDev(evaluation.errDist, mean, stddev);
        evaluation.mean = mean[0];
        evaluation.stddev = stddev[0];
        cv::minMaxLoc(evaluation.errDist, nullptr, &evaluation.max);
        if (two) {
            // One outer edge row of each: the first projector's first row, the second's last.
            const size_t first = p == 0 ? 0 : size_t(by - 1) * bx;
            for (int j = 0; j < bx; ++j) {
                evaluation.meanVx += evaluation.errVect[first + j].x;
                evaluation.meanVy += evaluation.errVect[first + j].y;
            }
            evaluation.meanVx /= bx;
            evaluation.meanVy /= bx;
        }
    }
    return true;
}

namespace {
const char kSuccess[] = "Success!";                                                          // string 134
const char kFailure[] = "Failure!";                                                          // string 135
const char kSingleSuccess[] = "%s\n\nmean = %.2f\nstddev = %.2f\nmax = %.2f";               // string 136
const char kSingleFailure[] = "%s\n\nmax = %f\n\nThe maximum error is over %d pixels.\nPlease capture again.";
const char kProjectorVector[] = "%s\n\n[Projector #%d]\nmean vector X = %.2f\nmean vector Y = %.2f\nmax = %.2f";
const char kDifferentSign[] = "\n\n[Projector #%d]\nmean vector X = %.2f\nmean vector Y = %.2f\nmax = %.2f\n\n"
                              "Different vector sign in the projector #%d, #%d.\nPlease capture again.";
const char kProjectorMax[] = "%s\n\n[Projector #%d]\nmax = %.2f";
const char kProjectorOver[] = "\n\n[Projector #%d]\nmax = %.2f\n\nThe maximum error is over %d pixels.\n"
                              "Please capture again.";
const char kTotalOver[] = "%s\n\n[Projector #%d, #%d]\ntotal error = %.2f\n\nThe total error is over %d pixels.\n"
                          "Please capture again.";

constexpr double kSingleLimit = 6;
constexpr double kProjectorLimit = 5;
constexpr double kTotalLimit = 10;

template <class... Args>
std::string Format(const char* format, Args... args) {
    const int length = std::snprintf(nullptr, 0, format, args...);
    std::string text(size_t(std::max(length, 0)), '\0');
    std::snprintf(text.data(), text.size() + 1, format, args...);
    return text;
}

int Sign(double value) { return (value > 0) - (value < 0); }

std::string ProjectorVectorText(const char* head, int index, const ProjectorEvaluation& e) {
    return Format(kProjectorVector, head, index, e.meanVx, e.meanVy, e.max);
}
}  // namespace

EvaluationVerdict JudgeEvaluation(int projectors, const ProjectorEvaluation (&result)[2]) {
    const ProjectorEvaluation& p0 = result[0];
    const ProjectorEvaluation& p1 = result[1];
    if (projectors != 2) {
        if (p0.max < kSingleLimit)
            return {true, Format(kSingleSuccess, kSuccess, p0.mean, p0.stddev, p0.max)};
        return {false, Format(kSingleFailure, kFailure, p0.max, int(kSingleLimit))};
    }
    const double total = p0.max + p1.max;
    const std::string success = ProjectorVectorText(kSuccess, 0, p0) + ProjectorVectorText("", 1, p1);
    if (total < kProjectorLimit)
        return {true, success};
    // Also a total that is not a number: no comparison holds for it.
    if (!(total < kTotalLimit))
        return {false, Format(kTotalOver, kFailure, 0, 1, total, int(kTotalLimit))};
    if (p0.max < kProjectorLimit && p1.max < kProjectorLimit) {
        if (Sign(p0.meanVx) == Sign(p1.meanVx) && Sign(p0.meanVy) == Sign(p1.meanVy))
            return {true, success};
        return {false, ProjectorVectorText(kFailure, 0, p0) +
                           Format(kDifferentSign, 1, p1.meanVx, p1.meanVy, p1.max, 0, 1)};
    }
    return {false, Format(kProjectorMax, kFailure, 0, p0.max) +
                       Format(kProjectorOver, 1, p1.max, int(kProjectorLimit))};
}

namespace {
bool OpenResult(cv::FileStorage& fs, const std::string& path, const ResultHeader& header) {
    try {
        if (!fs.open(path, cv::FileStorage::WRITE))
            return false;
    } catch (const cv::Exception&) {
        return false;
    }
    fs << "LumetraApp_Version" << header.version;
    fs << "Printer" << header.printer;
    fs << "success_flag" << header.success;
    return true;
}

template <class T>
void WriteSequence(cv::FileStorage& fs, const char* key, const std::vector<T>& values) {
    fs << key << "[:";
    for (const T& value : values)
        fs << value;
    fs << "]";
}
// Pairs as consecutive reals.
std::vector<double> Flatten(const std::vector<cv::Point2d>& points) {
    std::vector<double> flat;
    for (const cv::Point2d& point : points)
        flat.insert(flat.end(), {point.x, point.y});
    return flat;
}
}  // namespace

bool WriteProjectionParamFile(const std::string& path, const ResultHeader& header, const cv::Matx33f& projection,
                              int projectableMaxPixel) {
    cv::FileStorage fs;
    if (!OpenResult(fs, path, header))
        return false;
    fs << "projection" << cv::Mat(projection);
    if (header.twoProjectors)
        fs << "projectable_max_pixel" << projectableMaxPixel;
    fs.release();
    return true;
}

bool WriteEvaluationReportFile(const std::string& path, const ResultHeader& header,
                               const ProjectorEvaluation& evaluation) {
    cv::FileStorage fs;
    if (!OpenResult(fs, path, header))
        return false;
    fs << "err_mean" << evaluation.mean << "err_stddev" << evaluation.stddev << "err_max" << evaluation.max;
    if (header.twoProjectors)
        fs << "err_mean_vx" << evaluation.meanVx << "err_mean_vy" << evaluation.meanVy;
    WriteSequence(fs, "err_dist", evaluation.errDist);
    WriteSequence(fs, "err_vect", Flatten(evaluation.errVect));
    WriteSequence(fs, "cross_points", Flatten(evaluation.crossPoints));
    fs.release();
    return true;
}

std::string ResultTimeStamp() {
    return QDateTime::currentDateTime().toString("yyyyMMddHHmmss").toStdString();
}

std::string GetModuleVersionString() {
#ifdef LUMETRA_PRODUCT_VERSION
    const std::string version = LUMETRA_PRODUCT_VERSION;
    if (!version.empty())
        return version;
#endif
    return "0.0";
}
