/*
 * Estimates a homography from point pairs, draws and inspects check images, and measures each
 * projector's cross-point errors against a regular grid before judging them. MeasureEvaluation
 * fills the pair of ProjectorEvaluation records that JudgeEvaluation reads and
 * WriteEvaluationReportFile saves. Both result writers build their XML in memory through
 * OpenResult, so nothing reaches the disk until SaveStorage hands the finished text to
 * SaveNewFile. SaveNewFile creates the file relative to a checked folder descriptor and deletes it
 * again if writing fails.
 */
#include "lumetra/app/Pipeline.h"

#include <opencv2/imgproc.hpp>

#include "platform/SharedFolder.h"

#include <QDateTime>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

void SolveNullVector(const cv::Mat& a, cv::Mat& vector) {
    cv::Mat w, u, vt;
    // With fewer equations than unknowns the null space lies only in the full decomposition.
    cv::SVD::compute(a, w, u, vt, a.rows < a.cols ? cv::SVD::FULL_UV : 0);
    // Singular values come sorted in descending order, so the last row of vt belongs to the
    // smallest one; the result is a 1 x n row of unit length.
    vt.row(vt.rows - 1).copyTo(vector);
}

cv::Matx33f EstimateHomographyDLT(const std::vector<cv::Point2f>& source, const std::vector<cv::Point2f>& target) {
    // Points beyond the shorter list are ignored.
    const size_t count = std::min(source.size(), target.size());
    if (count == 0)
        return cv::Matx33f::zeros();
    // Pixel coordinates squared reach 1e6 in the equations; single precision loses the
    // smallest singular vector to rounding there (errors near a pixel), so the system is
    // solved in double and only the result is rounded to the matrix type.
    cv::Mat a = cv::Mat::zeros(int(2 * count), 9, CV_64F);
    // Each pair gives two rows, h1 x + h2 y + h3 - tx (h7 x + h8 y + h9) = 0 and the same with ty
    // and h4..h6. Four pairs in general position give eight rows, which is enough to fix the nine
    // entries up to scale.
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
    // The solution is row-major, so entries 0..2 form the first row of h; it keeps its unit-vector
    // scale and is not divided by its last entry.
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
    // The side comes from the height alone, so the width is covered only as far as squares.width
    // sides reach. For example, 600 rows and 8 squares give a side of 75, and 10 columns then span
    // 750 pixels, clipped to the image.
    const float edge = float(size.height) / float(squares.height);
    // Each corner is rounded down on its own; a side of 37.5 puts corners at 0, 37, 75 and 112.
    auto at = [edge](int k) { return int(float(k) * edge); };
    // The whole checker area first takes the second colour, and then every other square is painted
    // in the first. Pixels to the right of or below the checker stay black.
    image(cv::Rect(0, 0, std::min(at(squares.width), size.width), std::min(at(squares.height), size.height)))
        .setTo(second);
    for (int b = 0; b < squares.height; ++b)
        for (int a = b % 2; a < squares.width; a += 2) {
            // Corners taken from at(k) and at(k + 1) make neighbouring squares meet without gaps
            // even though the side is fractional; the intersection clips squares that run past the
            // image edge.
            const cv::Rect square(cv::Point(at(a), at(b)), cv::Point(at(a + 1), at(b + 1)));
            image(square & cv::Rect(0, 0, size.width, size.height)).setTo(first);
        }
}

bool IsBorderBlack(const cv::Mat& image) {
    // An empty image counts as having a black border.
    if (image.empty())
        return true;
    // reshape(1) splits the channels apart, so a pixel counts as lit when any channel is non-zero;
    // countNonZero needs a single-channel input.
    auto black = [](const cv::Mat& part) { return cv::countNonZero(part.reshape(1)) == 0; };
    return black(image.row(0)) && black(image.row(image.rows - 1)) && black(image.col(0)) &&
           black(image.col(image.cols - 1));
}

bool FindFirstLitRow(const cv::Mat& image, int& row) {
    for (int r = 0; r < image.rows; ++r)
        if (cv::countNonZero(image.row(r).reshape(1)) > 0) {
            // Keeps one row of margin above the lit row: lit row 10 gives 9, and lit row 0 gives
            // 0.
            row = std::max(r - 1, 0);
            return true;
        }
    return false;
}

cv::Mat WarpToDisplay(const cv::Mat& image, const cv::Matx33f& matrix, cv::Size size) {
    cv::Mat warped;
    // matrix maps image pixels to display pixels; display pixels that no image pixel reaches are
    // filled with black.
    cv::warpPerspective(image, warped, cv::Mat(matrix), size, cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                        cv::Scalar::all(0));
    return warped;
}

bool MeasureEvaluation(int projectors, cv::Size display, int bx, int by, const std::vector<cv::Point2d>& points,
                       ProjectorEvaluation (&result)[2]) {
    // Cleared first, so a false return leaves both evaluations empty with zero statistics.
    for (ProjectorEvaluation& evaluation : result)
        evaluation = {};
    if (bx <= 0 || by <= 0)
        return false;
    // Cross points are expected at whole multiples of this pitch, with one pitch of margin at the
    // edges. For example, 1920 x 1080 with bx 11 and by 7 gives min(160, 135) = 135.
    const int pitch = std::min(display.width / (bx + 1), display.height / (by + 1));
    const bool two = projectors == 2;
    // Two projectors take 2 * by + 1 rows, the shared row included; with bx 11 and by 7 that is 11
    // * 15 = 165 points.
    const size_t needed = size_t(bx) * size_t(two ? 2 * by + 1 : by);
    if (points.size() < needed)
        return false;
    for (int p = 0; p < (two ? 2 : 1); ++p) {
        ProjectorEvaluation& evaluation = result[p];
        // Rows are those of the whole target: the second projector's checker starts below
        // the shared row, so its expected positions lie a full checker further down.
        const int firstRow = p == 0 ? 0 : by + 1;
        // Index of this projector's first point. For p 1 with bx 11 and by 7 that is row 8 and
        // point 88, so the shared row 7 (points 77..87) is skipped.
        size_t next = size_t(firstRow) * bx;
        for (int t = firstRow; t < firstRow + by; ++t)
            for (int j = 0; j < bx; ++j) {
                const cv::Point2d point = points[next++];
                // Column j of row t is expected at ((j + 1) pitch, (t + 1) pitch); with pitch 135,
                // j 0 and t 0 that is (135, 135).
                const cv::Point2d error = point - cv::Point2d((j + 1) * pitch, (t + 1) * pitch);
                evaluation.crossPoints.push_back(point);
                evaluation.errVect.push_back(error);
                evaluation.errDist.push_back(std::hypot(error.x, error.y));
            }
        cv::Scalar mean, stddev;
        // Mean and standard deviation of the error distances, read as one column of values;
        // minMaxLoc then takes their largest.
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
            // bx is positive here, having passed the check at the top.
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
    // A first call with no buffer measures the length and the second writes the text. size + 1
    // counts the terminating null, which goes into the place std::string keeps for it; a negative
    // length from a bad format gives an empty string.
    const int length = std::snprintf(nullptr, 0, format, args...);
    std::string text(size_t(std::max(length, 0)), '\0');
    std::snprintf(text.data(), text.size() + 1, format, args...);
    return text;
}

// Returns -1, 0 or 1; NaN gives 0 because both comparisons fail.
int Sign(double value) { return (value > 0) - (value < 0); }

std::string ProjectorVectorText(const char* head, int index, const ProjectorEvaluation& e) {
    return Format(kProjectorVector, head, index, e.meanVx, e.meanVy, e.max);
}
}  // namespace

EvaluationVerdict JudgeEvaluation(int projectors, const ProjectorEvaluation (&result)[2]) {
    const ProjectorEvaluation& p0 = result[0];
    const ProjectorEvaluation& p1 = result[1];
    // Any count other than 2 is judged as one projector from result[0] alone, and a maximum error
    // under 6 pixels passes.
    if (projectors != 2) {
        if (p0.max < kSingleLimit)
            return {true, Format(kSingleSuccess, kSuccess, p0.mean, p0.stddev, p0.max)};
        return {false, Format(kSingleFailure, kFailure, p0.max, int(kSingleLimit))};
    }
    // Sum of both maxima: 2.1 + 2.5 = 4.6 is under 5 and passes at once, while 3 + 4 = 7 goes on
    // to the checks below.
    const double total = p0.max + p1.max;
    // Joins both projectors' blocks; the second has an empty head, so only the first carries the
    // word of success.
    const std::string success = ProjectorVectorText(kSuccess, 0, p0) + ProjectorVectorText("", 1, p1);
    if (total < kProjectorLimit)
        return {true, success};
    // Also a total that is not a number: no comparison holds for it.
    if (!(total < kTotalLimit))
        return {false, Format(kTotalOver, kFailure, 0, 1, total, int(kTotalLimit))};
    // With a total between 5 and 10, both maxima under 5 pass only when the edge rows' mean
    // vectors share their sign, each -1, 0 or 1, in x and in y.
    if (p0.max < kProjectorLimit && p1.max < kProjectorLimit) {
        if (Sign(p0.meanVx) == Sign(p1.meanVx) && Sign(p0.meanVy) == Sign(p1.meanVy))
            return {true, success};
        return {false, ProjectorVectorText(kFailure, 0, p0) +
                           Format(kDifferentSign, 1, p1.meanVx, p1.meanVy, p1.max, 0, 1)};
    }
    // Reached when one maximum is 5 or more while the sum stays under 10; the text shows both
    // maxima and the 5-pixel limit.
    return {false, Format(kProjectorMax, kFailure, 0, p0.max) +
                       Format(kProjectorOver, 1, p1.max, int(kProjectorLimit))};
}

namespace {
// The header both result files begin with, into a storage that writes to memory: the text
// reaches the disk only through SaveNewFile.
bool OpenResult(cv::FileStorage& fs, const ResultHeader& header) {
    try {
        // With MEMORY the storage gathers its text instead of opening a file, and the ".xml" name
        // only selects the XML format.
        if (!fs.open(".xml", cv::FileStorage::WRITE | cv::FileStorage::MEMORY))
            return false;
    } catch (const cv::Exception&) {
        return false;
    }
    // Key order here is the order in the file: version, printer and success flag, followed by each
    // writer's own keys.
    fs << "LumetraApp_Version" << header.version;
    fs << "Printer" << header.printer;
    fs << "success_flag" << header.success;
    return true;
}

template <class T>
void WriteSequence(cv::FileStorage& fs, const char* key, const std::vector<T>& values) {
    // "[:" opens an inline sequence that the closing "]" ends; the values go in between without
    // keys.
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

SaveOutcome Failed(int error, std::string why) { return {error, std::move(why)}; }

// What stands under a name that is taken, in words.
std::string Occupant(int folder, const std::string& name) {
    struct stat st {};
    // The call does not follow links, so a link is described as a link and not as what it points
    // to; an entry that cannot be examined is just "something".
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return "something";
    if (S_ISLNK(st.st_mode))
        return "a symbolic link";
    if (st.st_uid != ::geteuid())
        return "a file of another user";
    return S_ISREG(st.st_mode) ? "a file" : "something that is no file";
}

// True when the name holds an earlier file of ours that may give way to a new one: a
// regular file we own with no second name.
bool IsOwnEarlierFile(int folder, const std::string& name) {
    struct stat st {};
    // A link count of 1 means no other name shares the file, so removing this name does not leave
    // the data reachable under a second name.
    return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
           st.st_uid == ::geteuid() && st.st_nlink == 1;
}

bool WriteAll(int fd, const std::string& content) {
    // write may take fewer bytes than asked, so the loop goes on until every byte is out. An
    // interrupted call is retried, and a call that writes nothing counts as failure, which keeps
    // the loop from spinning; empty content succeeds without a write.
    for (size_t done = 0; done < content.size();) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// path split into its folder and its last component.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
    const size_t slash = path.rfind('/');
    // A bare name lies in the current folder. "/r.xml" splits into "/" and "r.xml", and
    // "a/b/r.xml" into "a/b" and "r.xml"; a trailing slash leaves an empty name, which SaveNewFile
    // refuses.
    if (slash == std::string::npos)
        return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

SaveOutcome SaveStorage(const std::string& path, cv::FileStorage& fs, SaveOver over) {
    std::string text;
    try {
        // Ends the storage and returns its text, so fs holds nothing afterwards.
        text = fs.releaseAndGetString();
    } catch (const cv::Exception& e) {
        return Failed(EIO, e.what());
    }
    const auto [folder, name] = SplitPath(path);
    return SaveNewFile(folder, name, text, over);
}
}  // namespace

SaveOutcome SaveNewFile(const std::string& folderPath, const std::string& name, const std::string& content,
                        SaveOver over) {
    // Only a single plain component is accepted, so the file always lands directly in the opened
    // folder.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return Failed(EINVAL, "no file name");
    // Every later step works relative to this descriptor, so the folder checked below is the one
    // written to even if its path changes meanwhile.
    const int folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        const int error = errno;
        return Failed(error, "the folder cannot be opened: " + halvik::FolderErrorText(error));
    }
    // Whoever owns the folder, or may add to it without the sticky bit, may swap the file
    // for another once it is written.
    struct stat st {};
    std::string refusal;
    // With the sticky bit set, others who may write to the folder still cannot remove or rename an
    // entry they do not own, so only group or other write access without that bit is refused.
    if (::fstat(folder, &st) != 0)
        refusal = std::strerror(errno);
    else if (st.st_uid != ::geteuid() && st.st_uid != 0)
        refusal = "the folder belongs to another user";
    else if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX))
        refusal = "other users may change what is in the folder";
    if (!refusal.empty()) {
        ::close(folder);
        return Failed(EPERM, refusal);
    }
    // Created new, never through a link and never into a file that is already there, so no
    // one else's file or link under a name they could guess receives the result.
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    constexpr mode_t kMode = 0644;
    int fd = ::openat(folder, name.c_str(), kFlags, kMode);
    // Only for OwnEarlierFile, and only when the entry passes IsOwnEarlierFile, is it removed and
    // the create tried once more, again with O_EXCL. Anything else under the name stays in place.
    if (fd < 0 && errno == EEXIST && over == SaveOver::OwnEarlierFile && IsOwnEarlierFile(folder, name) &&
        ::unlinkat(folder, name.c_str(), 0) == 0)
        fd = ::openat(folder, name.c_str(), kFlags, kMode);
    if (fd < 0) {
        const int error = errno;
        const std::string why =
            error == EEXIST ? Occupant(folder, name) + " is already there" : halvik::FolderErrorText(error);
        ::close(folder);
        return Failed(error, why);
    }
    const bool written = WriteAll(fd, content);
    // errno is read straight after WriteAll, before close can change it.
    const int writeError = errno;
    const bool closed = ::close(fd) == 0;
    // A failed close counts as well, because close can also report a failed write.
    if (!written || !closed) {
        // Half a result is no result: the file made here goes again.
        ::unlinkat(folder, name.c_str(), 0);
        ::close(folder);
        // When the writes succeeded and only close failed, EIO is reported, because writeError
        // holds nothing from the close.
        return Failed(written ? EIO : writeError, std::string("it could not be written: ") +
                                                      std::strerror(written ? EIO : writeError));
    }
    ::close(folder);
    // A default outcome has error 0 and converts to true.
    return {};
}

bool WriteProjectionParamFile(const std::string& path, const ResultHeader& header, const cv::Matx33f& projection,
                              int projectableMaxPixel, SaveOutcome* outcome) {
    cv::FileStorage fs;
    // Stays this failure when OpenResult fails, so a given outcome pointer is set on every path.
    SaveOutcome saved = Failed(EIO, "the result could not be put into words");
    if (OpenResult(fs, header)) {
        fs << "projection" << cv::Mat(projection);
        // projectable_max_pixel is written only for two-projector machines.
        if (header.twoProjectors)
            fs << "projectable_max_pixel" << projectableMaxPixel;
        // With SaveOver::Nothing any entry already under the name, an earlier result included,
        // makes the save fail with EEXIST.
        saved = SaveStorage(path, fs, SaveOver::Nothing);
    }
    if (outcome)
        *outcome = saved;
    return bool(saved);
}

bool WriteEvaluationReportFile(const std::string& path, const ResultHeader& header,
                               const ProjectorEvaluation& evaluation, SaveOutcome* outcome) {
    cv::FileStorage fs;
    SaveOutcome saved = Failed(EIO, "the report could not be put into words");
    if (OpenResult(fs, header)) {
        fs << "err_mean" << evaluation.mean << "err_stddev" << evaluation.stddev << "err_max" << evaluation.max;
        if (header.twoProjectors)
            fs << "err_mean_vx" << evaluation.meanVx << "err_mean_vy" << evaluation.meanVy;
        WriteSequence(fs, "err_dist", evaluation.errDist);
        WriteSequence(fs, "err_vect", Flatten(evaluation.errVect));
        WriteSequence(fs, "cross_points", Flatten(evaluation.crossPoints));
        // An evaluation run again replaces the report it wrote before.
        saved = SaveStorage(path, fs, SaveOver::OwnEarlierFile);
    }
    if (outcome)
        *outcome = saved;
    return bool(saved);
}

std::string ResultTimeStamp() {
    // Hours use the 24-hour clock, so 14:05:09 ends the stamp in 140509.
    return QDateTime::currentDateTime().toString("yyyyMMddHHmmss").toStdString();
}

std::string GetModuleVersionString() {
#ifdef LUMETRA_PRODUCT_VERSION
    const std::string version = LUMETRA_PRODUCT_VERSION;
    // An empty macro value also falls back to "0.0".
    if (!version.empty())
        return version;
#endif
    return "0.0";
}
