#pragma once
// The pure steps of a calibration run: homography estimation, check images, the error
// statistics and verdict of an evaluation, and the two result files of a run.
#include <opencv2/core.hpp>

#include <string>
#include <vector>

// Pitch of the printed checker sheet; it travels with the checker description.
constexpr double kCheckerPitch = 29.988;

// Null vector of A: the right singular vector of the smallest singular value.
void SolveNullVector(const cv::Mat& a, cv::Mat& vector);
// Homography taking source onto target by direct linear transform; its scale is that of a
// unit vector. Zero without pairs.
cv::Matx33f EstimateHomographyDLT(const std::vector<cv::Point2f>& source, const std::vector<cv::Point2f>& target);
// A w x h colour image, black, with cx x cy squares of side h / cy from the top left corner,
// the top-left square in the first colour.
void DrawCheckerPattern(cv::Mat& image, cv::Size size, cv::Size squares, const cv::Scalar& first,
                        const cv::Scalar& second);
// True when every pixel of the outermost rows and columns is black.
bool IsBorderBlack(const cv::Mat& image);
// The row just above the first row that holds a lit pixel (not below 0); false for a black image.
bool FindFirstLitRow(const cv::Mat& image, int& row);
// The projector's correction warped into its display: linear, black outside.
cv::Mat WarpToDisplay(const cv::Mat& image, const cv::Matx33f& matrix, cv::Size size);

// Errors of one projector's checker cross points against where they belong.
struct ProjectorEvaluation {
    std::vector<cv::Point2d> crossPoints;
    std::vector<cv::Point2d> errVect;
    std::vector<double> errDist;
    double mean = 0;
    double stddev = 0;
    double max = 0;
    double meanVx = 0;  // mean error vector of one edge row; two-projector machines only
    double meanVy = 0;
};

// Splits the detected points (bx per row, grid order) between the projectors and measures
// each one's errors against the grid of pitch min(W / (bx + 1), H / (by + 1)). With two
// projectors the row between their checkers belongs to neither. False when the list holds
// fewer points than the projectors' rows need.
bool MeasureEvaluation(int projectors, cv::Size display, int bx, int by, const std::vector<cv::Point2d>& points,
                       ProjectorEvaluation (&result)[2]);

// The verdict of an evaluation and its message text.
struct EvaluationVerdict {
    bool success = false;
    std::string text;
};
// One projector is judged by its maximum error; two by the sum of their maxima and the signs
// of their edge rows' mean error vectors.
EvaluationVerdict JudgeEvaluation(int projectors, const ProjectorEvaluation (&result)[2]);

// What both result files of one projector begin with.
struct ResultHeader {
    std::string version;
    std::string printer;
    int success = 0;
    bool twoProjectors = false;  // the machine takes a projectable maximum pixel and mean vectors
};

// How a file of the save folder came out.
struct SaveOutcome {
    int error = 0;    // 0: saved; EEXIST: the name was taken and what holds it left alone
    std::string why;  // in words, for the operator; empty when saved
    explicit operator bool() const { return error == 0; }
};
// What a new file may take the place of.
enum class SaveOver {
    Nothing,         // a result: always a new file
    OwnEarlierFile,  // a report: an earlier one of ours (regular, ours, one name) gives way
};
// Saves content as file `name` of `folder`. The folder is opened once and must be ours or
// root's, open to others only with the sticky bit; the file is created new relative to it,
// never through a link and never into a file someone else has put there.
SaveOutcome SaveNewFile(const std::string& folder, const std::string& name, const std::string& content,
                        SaveOver over);
// The result files of one projector, saved by SaveNewFile (the report replaces an earlier
// report of ours under its name). The outcome says why one was not saved.
bool WriteProjectionParamFile(const std::string& path, const ResultHeader& header, const cv::Matx33f& projection,
                              int projectableMaxPixel, SaveOutcome* outcome = nullptr);
bool WriteEvaluationReportFile(const std::string& path, const ResultHeader& header,
                               const ProjectorEvaluation& evaluation, SaveOutcome* outcome = nullptr);
// Local time as 14 digits, year first.
std::string ResultTimeStamp();
// The program's product version; "0.0" when the build carries none.
std::string GetModuleVersionString();
