// The calibration run of the main dialog: capture of the Gray-code sequences, calculation
// and upload of the projectors' corrections, their evaluation and the result files.
#include "devapi/include/ILQB40ProductionAPI.h"
#include "devapi/include/IVSP30TControlAPI.h"
#include "devapi/include/IVSP30TProductionAPI.h"
#include "lumetra/app/LumetraApp.h"
#include "lumetra/app/LumetraDlg.h"
#include "lumetra/app/MachineInfo.h"
#include "lumetra/core/BoundaryGridDecode.h"
#include "lumetra/core/CheckerCrossPoint.h"
#include "lumetra/core/GrayCodeDecode.h"
#include "lumetra/core/PjCtrlDisplay.h"
#include "platform/SharedFolder.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstring>
#include <map>

// Runs the calibration and its evaluation for the main dialog. Capture puts each projector's
// Gray-code pictures into its own work folder. The calculation then chains steps through shared
// members: m_targetHomography from the target cross points, then m_projectiveMatrices and
// m_checkerImages, then m_projectableMaxPixels on VSP30T, then the upload and the result files
// named by m_resultTimeStamps. Each step runs under RunStep or Guarded, and the first failure
// stops the chain and keeps its text in m_calculationFailure. Evaluation is refused unless that
// chain saved a result on the current connection; its report is written beside that result.
const char kNothingToEvaluate[] = "The last calculation did not finish:\n%1\n\n"
                                  "There is no correction to evaluate.\nPlease capture again.";
const char kRunOfAnotherConnection[] = "The machine or its connection changed after the last calculation.\n\n"
                                       "There is no correction to evaluate.\nPlease capture again.";

namespace {
using Icon = lumetra::Prompt::Icon;

const char kPushPatternFirst[] = "Push a [Pattern ***] button first.";
const char kNoCapturedImage[] = "No captured image.";
const char kNoTargetCrossPoints[] = "[H1]: Failed to get target cross points.";
const char kNoProjectiveMatrix[] = "[H2]: Failed to get projective transformation matrix.";
const char kCheckSetup[] = "Please check the projector(s), checker sheet, and camera position.";
const char kProjectiveNotCorrect[] = "[Projector #%1]\nProjective transformation is not correct.";
const char kNoProjectableMaxPixel[] = "Failed to get projectable max pixel.\nPlease adjust the position of the "
                                      "projectors so that the two projection areas overlap more.";
const char kUploadFailed[] = "Failed to set projective transformation matrix to the firmware.";
const char kResultNotSaved[] = "Failed to save the result file.";
const char kResultSavedElsewhere[] = "%1: %2.\nThe result file was saved as %3.";
// Further names one result may take when its own is taken.
constexpr int kResultNameTries = 9;
const char kEvaluationCaptureFailed[] = "Failed to capture a evaluation image.";
const char kEvaluationPointsFailed[] = "Failed to get evaluation cross points.";
const char kEvaluationFailed[] = "Failed evaluation.";
const char kWorkDirUnusable[] = "[Work directory] %1 cannot be used: %2.\nBrowse the directory from the Preference.";

// Why a folder for the captures cannot be used, in words.
QString FolderProblem(const std::string& path) {
    // Opens the folder again to find the reason. If it opens now, the earlier failure is put down
    // to a change while in use; otherwise the open's own reason is given.
    const halvik::CFolder folder = halvik::CFolder::Open(path, halvik::FolderAccess::Private);
    return folder.IsOpen() ? QString("it changed while in use") : QString::fromStdString(folder.Reason());
}

// The rows of one projector's projectable-area search that count as lit from the top, and
// the scale from display rows to the machine's pixels.
constexpr int kMinLitRow = 20;
constexpr float kMaxPixelScale = 1.0714285f;

// The index is formatted with printf rules and appended to the folder. For example, folder
// "w/GrayCodeImages", pattern "_p%d/" and index 1 give "w/GrayCodeImages_p1/".
std::string Numbered(const std::string& folder, const char* pattern, int index) {
    return folder + QString::asprintf(pattern, index).toStdString();
}

// An OpenCV exception becomes a logged false. The callers in this file ignore the result, so each
// debug picture is written on a best-effort basis and an empty image costs nothing more than a log
// line.
bool Write(const std::string& path, const cv::Mat& image) {
    try {
        return cv::imwrite(path, image);
    } catch (const cv::Exception& e) {
        qDebug() << e.what();
        return false;
    }
}

// A result or report file that could not be saved: which one and why.
QString NotSaved(const std::string& path, const SaveOutcome& outcome) {
    // The message has three parts: the fixed "not saved" text, then the path, then the outcome's
    // reason.
    return QString("%1\n%2: %3.").arg(QString(kResultNotSaved), QString::fromStdString(path),
                                      QString::fromStdString(outcome.why));
}

// How one step of a run ended. Memory that runs out in a decode or a search (or any other
// exception from a step) breaks the step instead of ending the program.
enum class StepEnd { Passed, Failed, Broken };
// std::bad_alloc derives from std::exception, so running out of memory inside a step is logged and
// returns Broken. Any other thrown type is also caught, by the second handler.
template <class Step>
StepEnd RunStep(Step&& step) {
    try {
        return step() ? StepEnd::Passed : StepEnd::Failed;
    } catch (const std::exception& e) {
        qDebug() << "step broken:" << e.what();
    } catch (...) {
        qDebug() << "step broken";
    }
    return StepEnd::Broken;
}
// A broken step counts as a failed one.
template <class Step>
bool Guarded(Step&& step) {
    return RunStep(step) == StepEnd::Passed;
}

// The pictures of a sequence that camera 0 took into folder: the all-lit and all-dark pair,
// then every pair of both directions.
std::vector<std::string> CapturePaths(const std::string& folder, const CUVGrayCodePairArray& sequence) {
    // The pair list starts with m_pair, then every u pair, then every v pair. Null pairs are
    // skipped.
    std::vector<const CGrayCodePair*> pairs{&sequence.m_pair};
    for (const CGrayCodePairArray* direction : {&sequence.m_u, &sequence.m_v})
        for (int k = 0; k < direction->PairCount(); ++k)
            if (const CGrayCodePair* pair = direction->Pair(k))
                pairs.push_back(pair);
    std::vector<std::string> paths;
    // Only image 0 of each positive and inverted array is used, and only when it has a file name.
    // Images without a name add no path.
    for (const CGrayCodePair* pair : pairs)
        for (const CCapturedImageArray* images : {&pair->m_positive, &pair->m_inverted})
            if (const CCapturedImage* image = images->GetAt(0); image && image->HasFileName())
                paths.push_back(CapturedImagePath(folder, "", image->GetFileName()));
    return paths;
}

// The decode refuses a sequence whose pictures differ in size without saying which; after
// a decode that failed, each capture of another size than most of them goes to the log with
// both sizes.
void LogCapturesOfAnotherSize(const std::string& folder, const CUVGrayCodePairArray& sequence) {
    std::vector<std::pair<std::string, cv::Size>> found;
    cv::Mat buffer;
    for (const std::string& path : CapturePaths(folder, sequence)) {
        const cv::Mat bytes = ReadPictureFile(path, buffer);
        cv::Size size;
        if (!bytes.empty() && ReadPictureHeaderSize(bytes.ptr(), bytes.total(), size))
            found.emplace_back(path, size);
    }
    // Captures whose header could not be read are already left out of found, so they are neither
    // counted nor reported.
    std::map<std::pair<int, int>, int> counts;
    for (const auto& [path, size] : found)
        ++counts[{size.width, size.height}];
    // On a tie, max_element keeps the first maximum in map order, which is the smaller width (then
    // height). Example: ten captures of 1920 x 1080 and two of 1280 x 720 give 1920 x 1080 as
    // expected, and two warnings are logged.
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    if (most == counts.end())
        return;
    const cv::Size expected(most->first.first, most->first.second);
    for (const auto& [path, size] : found)
        if (size != expected)
            qWarning().noquote() << QString("capture %1 is %2 x %3, not %4 x %5 as the other captures")
                                        .arg(QString::fromStdString(path))
                                        .arg(size.width)
                                        .arg(size.height)
                                        .arg(expected.width)
                                        .arg(expected.height);
}

// Wait cursor for the lifetime of a step sequence.
struct WaitCursor {
    // The override cursor is restored on every exit from the scope, including early returns and
    // exceptions.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};
}  // namespace

// An unknown machine gives 0 projectors, so the per-projector loops in this file run zero times.
int CLumetraDlg::MachineProjectorCount() const {
    const tagMACHINE_INFO* info = FindMachineInfo(m_nMachine);
    return info ? info->projectorCount : 0;
}

int CLumetraDlg::MachineCameraRotation() const {
    const tagMACHINE_INFO* info = FindMachineInfo(m_nMachine);
    return info ? info->cameraRotation : 0;
}

// For example, projector 1 gives m_workFolder + "GrayCodeImages_p1/". CheckCapturedImages counts
// these folders.
std::string CLumetraDlg::GrayCodeFolder(int projector) const {
    return Numbered(m_workFolder + "GrayCodeImages", "_p%d/", projector);
}

// When undistortion fails, an empty Mat comes back. Both callers treat an empty Mat as no picture.
cv::Mat CLumetraDlg::CameraToTarget(const cv::Mat& image) const {
    cv::Mat undistorted;
    if (!m_calibParam.Intrinsic.UndistortImage(image, undistorted))
        return {};
    return RotateQuarterTurns(undistorted, MachineCameraRotation());
}

cv::Size CLumetraDlg::DisplaySize() const {
    return {m_param.ProjectionParam.PjInfo.width, m_param.ProjectionParam.PjInfo.height};
}

// Any machine other than MACHINE_LQB40 takes the "VSP-30T" printer name. The header records
// m_bSuccess as it stands when the file is written.
ResultHeader CLumetraDlg::MakeResultHeader() const {
    return {m_moduleVersion, PrinterNameOfModel(m_nMachine == MACHINE_LQB40 ? "LQB-40" : "VSP-30T"), m_bSuccess,
            m_nMachine == MACHINE_VSP30T};
}

// The order matters here. Devices must be ready and the settings valid, or the preference dialog
// opens instead. The preview is stopped before the camera is used for capture. The calculation
// runs only after a capture that passed. When the capture fails, the preview stays stopped.
void CLumetraDlg::OnBnClickedCapture() {
    if (!m_bDevicesReady) {
        m_app.Prompt().Message(kPushPatternFirst, Icon::Information);
        return;
    }
    if (!CheckSettings()) {
        OnBnClickedPreference();
        return;
    }
    EnableControls(false);
    {
        WaitCursor cursor;
        if (m_bPreviewRunning)
            StopCameraPreview();
        m_bSuccess = 0;
        ApplyPreferences();
        // A failed or broken capture shows no message here; only EnsureCaptureFolder prompts.
        if (Guarded([this] { return CaptureGrayCodeImages(); })) {
            if (!m_bPreviewRunning)
                StartCameraPreview();
            OnBnClickedCalculate();
        }
    }
    // Controls are re-enabled only after the wait cursor's scope has closed.
    EnableControls(true);
}

bool CLumetraDlg::CheckSettings() {
    lumetra::Prompt& prompt = m_app.Prompt();
    const CPreference& preference = m_app.m_Preference;
    try {
        cv::FileStorage fs;
        // A file that cannot be opened as storage and a file that throws while parsing get two
        // different messages.
        if (!OpenStorageXml(preference.CameraParam, fs)) {
            prompt.Message(kCameraParamMissing, Icon::Stop);
            return false;
        }
    } catch (const cv::Exception& e) {
        qDebug() << e.what();
        prompt.Message(kCameraParamWrong, Icon::Stop);
        return false;
    }
    auto isDir = [](const std::string& path) { return !path.empty() && QFileInfo(QString::fromStdString(path)).isDir(); };
    // If MakeDefaultFolder returns false, an existing directory is still accepted. An empty path
    // always fails.
    if (!MakeDefaultFolder(preference.SaveDir) && !isDir(preference.SaveDir)) {
        prompt.Message(kSaveDirMissing, Icon::Stop);
        return false;
    }
    if (!MakeDefaultFolder(preference.WorkDir) && !isDir(preference.WorkDir)) {
        prompt.Message(kWorkDirMissing, Icon::Stop);
        return false;
    }
    return true;
}

bool CLumetraDlg::EnsureCaptureFolder(const std::string& folder) {
    if (halvik::EnsurePrivateDirectory(folder))
        return true;
    // The captures cannot be kept: said, with the folder and why, never a silent return.
    m_app.Prompt().Message(QString(kWorkDirUnusable).arg(QString::fromStdString(folder), FolderProblem(folder)),
                           Icon::Stop);
    return false;
}

bool CLumetraDlg::CaptureGrayCodeImages() {
    const int projectors = MachineProjectorCount();
    // Every projector in the mask is switched to the off pattern before any folder is checked, so
    // no earlier pattern lights the captures.
    ShowPatterns(m_projectorMask, kPatternOff);
    if (!EnsureCaptureFolder(m_workFolder))
        return false;
    CCameraArrayCtrl* cameras = m_app.m_pCameraArrayCtrl.get();
    for (int i = 0; i < projectors; ++i) {
        const std::string folder = GrayCodeFolder(i);
        if (!EnsureCaptureFolder(folder))
            return false;
        // A projector that is not there (or a missing camera set) ends the capture as a
        // failure instead of reaching past the outputs.
        if (!cameras || i >= int(m_app.m_PjCtrls.size()))
            return false;
        IPjCtrl& output = *m_app.m_PjCtrls[i];
        auto* flippable = dynamic_cast<CFlippableEnabledDispPjCtrl*>(&output);
        // Rows and columns are mirrored for the only projector, or for the first of several,
        // during its capture.
        const bool flip = projectors == 1 || i == 0;
        if (flippable)
            flippable->m_bReverseRows = flippable->m_bReverseColumns = flip;

        output.ShowBlank(&m_param.ProjectionParam);
        // A negative wait time is clamped to zero, so there is no wait.
        m_app.Clock().Sleep(uint32_t(std::max(m_param.ProjectionParam.WaitTime, 0)));

        CUVGrayCodePairArray sequence;
        sequence.SetClock(m_app.Clock());
        // The && chain stops at the first false. Each projector gets a fresh sequence that lives
        // only for its own iteration.
        bool captured = sequence.Init(m_param.GrayCodeParam) &&
                        sequence.CreatePatterns(m_param.ProjectionParam, m_param.GrayCodeParam) &&
                        sequence.Capture(*cameras, output, {m_param}, m_param.ProjectionParam, {folder});
        // The mirroring is cleared before the failure check, so later Show calls are not mirrored
        // even after a failed capture.
        if (flippable)
            flippable->m_bReverseRows = flippable->m_bReverseColumns = false;
        if (!captured)
            return false;
    }
    return true;
}

// All state from the previous run is reset first. A run that stops part-way therefore leaves no
// stale result for OnBnClickedEvaluate. The reset covers the saved flag, the time stamps and the
// report flags.
void CLumetraDlg::OnBnClickedCalculate() {
    WaitCursor cursor;
    m_bSuccess = 0;
    // Whatever ends this calculation, it replaces the earlier one's correction.
    m_bResultSaved = false;
    m_calculationFailure.clear();
    for (std::string& stamp : m_resultTimeStamps)
        stamp.clear();
    std::fill(std::begin(m_reportSent), std::end(m_reportSent), false);
    lumetra::Prompt& prompt = m_app.Prompt();
    const int projectors = MachineProjectorCount();
    auto fail = [&](const char* text) {
        m_calculationFailure = text;
        prompt.Message(text, Icon::Stop);
    };

    // Each failing step records its text through fail, and OnBnClickedEvaluate shows that text
    // later. The steps depend on each other in order: the target homography feeds the projector
    // homographies, and those feed the check, the max-pixel search and the upload.
    if (!CheckCapturedImages(m_workFolder, projectors))
        return fail(kNoCapturedImage);
    CUVGrayCodePairArray sequence;
    sequence.Init(m_param.GrayCodeParam);
    if (!Guarded([&] { return DetectTargetCrossPoints(projectors, sequence); }))
        return fail(kNoTargetCrossPoints);
    if (!Guarded([&] { return ComputeProjectiveTransforms(projectors, sequence); }))
        return fail(kNoProjectiveMatrix);
    if (!Guarded([&] { return VerifyProjectiveTransforms(projectors); }))
        return fail(kCheckSetup);
    if (m_nMachine == MACHINE_VSP30T && !Guarded([&] { return FindProjectableMaxPixel(projectors); }))
        return fail(kNoProjectableMaxPixel);
    if (!Guarded([&] { return UploadProjectiveTransforms(projectors); }))
        return fail(kUploadFailed);
    // This is set before the write, so the result file's header records success.
    m_bSuccess = 1;
    // The write tells why a file was not saved, unless it was broken off.
    const StepEnd written = RunStep([&] { return WriteResultXml(projectors); });
    if (written == StepEnd::Broken)
        fail(kResultNotSaved);
    if (written != StepEnd::Passed)
        return;
    m_bResultSaved = true;
    // OnBnClickedEvaluate compares against this connection.
    m_resultConnection = m_connection;
    m_calculationFailure.clear();
    // A projector without a checker image is shown blank.
    for (int i = 0; i < projectors; ++i)
        ShowCorrectedImage(i, i < int(m_checkerImages.size()) ? m_checkerImages[i] : cv::Mat());
    StartCameraPreview();
}

bool CLumetraDlg::CheckCapturedImages(const std::string& workFolder, int projectors) {
    const QDir folder(QString::fromStdString(workFolder));
    // The "?" matches exactly one character, so "GrayCodeImages_p0" and "_p1" count but "_p10"
    // does not. Example: with two projectors and only "_p0" present, the check fails. A projector
    // count other than 1 or 2 passes without a check.
    const int found = int(folder.entryList({"GrayCodeImages_p?"}, QDir::Dirs | QDir::NoDotAndDotDot).size());
    return (projectors != 1 && projectors != 2) || found >= projectors;
}

// Only projector 0's first all-lit picture is used. Its file name comes from a sequence that Init
// built from the same GrayCodeParam.
bool CLumetraDlg::DetectTargetCrossPoints(int projectors, CUVGrayCodePairArray& sequence) {
    const CCapturedImage* lit = sequence.m_pair.m_positive.GetAt(0);
    if (!lit)
        return false;
    cv::Mat camera;
    if (!ReadPicture(GrayCodeFolder(0) + lit->GetFileName(), cv::IMREAD_GRAYSCALE, camera))
        return false;
    bool found = false;
    // A failed search leaves m_targetHomography at zeros and found false.
    m_targetHomography = FindTargetCrossPoints(CameraToTarget(camera), projectors, found);
    return found;
}

cv::Matx33f CLumetraDlg::FindTargetCrossPoints(const cv::Mat& cameraImage, int projectors, bool& found) {
    found = false;
    const int nx = m_param.CrossPointsX;
    // Two projectors stack vertically and share one row of cross points. For example, CrossPointsY
    // 5 gives 9 rows.
    const int ny = projectors == 1 ? m_param.CrossPointsY : 2 * m_param.CrossPointsY - 1;
    const CCheckerCrossPointInfo info(nx, ny, kCheckerPitch);
    std::vector<cv::Point2d> points;
    cv::Mat debug;
    // The ny > 1 check keeps the divisor of side above zero.
    const bool detected = !cameraImage.empty() && ny > 1 &&
                          FindCheckerCrossPoints(cameraImage, info, uint8_t(MachineCameraRotation()), points, debug);
    Write(m_workFolder + "imTarget.png", debug);
    if (!detected)
        return cv::Matx33f::zeros();

    const cv::Size display = DisplaySize();
    // The square side spreads all rows over the stacked height. Example: a height of 1080 with two
    // projectors and ny 9 gives a side of 2160 / 8 = 270. Target points are j*270, i*270 in
    // row-major order and are paired with the detected points by index.
    const float side = float(projectors * display.height) / float(ny - 1);
    std::vector<cv::Point2f> source, target;
    for (int i = 0; i < ny; ++i)
        for (int j = 0; j < nx; ++j)
            target.emplace_back(float(j) * side, float(i) * side);
    for (const cv::Point2d& point : points)
        source.emplace_back(point);
    // The matrix maps undistorted, rotated camera coordinates into the stacked display space,
    // which is display width by projectors times display height.
    const cv::Matx33f homography = EstimateHomographyDLT(source, target);
    Write(m_workFolder + "imTarget_projected.png",
          WarpToDisplay(cameraImage, homography, cv::Size(display.width, projectors * display.height)));
    found = true;
    return homography;
}

// Both output vectors are cleared first, so a decode failure leaves them empty.
// OnBnClickedEvaluate tests m_checkerImages for emptiness.
bool CLumetraDlg::ComputeProjectiveTransforms(int projectors, CUVGrayCodePairArray& sequence) {
    m_checkerImages.clear();
    m_projectiveMatrices.clear();
    const cv::Size display = DisplaySize();
    const int overlap = FindMachineInfo(m_nMachine) ? FindMachineInfo(m_nMachine)->checkerOverlap : 0;
    cv::Mat combined;
    // The checker has CrossPointsX-1 squares across and projectors*(CrossPointsY-1) down, and
    // covers the whole stacked area.
    DrawCheckerPattern(combined, cv::Size(display.width, projectors * display.height),
                       cv::Size(m_param.CrossPointsX - 1, projectors * (m_param.CrossPointsY - 1)),
                       cv::Scalar(255, 255, 255), cv::Scalar(0, 0, 0));
    const std::vector<CIntrinsicParam> calibrations{m_calibParam.Intrinsic};
    for (int i = 0; i < projectors; ++i) {
        // The projector is blanked while its pictures are decoded.
        ShowCorrectedImage(i, cv::Mat());
        std::vector<CCrossPointTable> tables;
        if (!DecodeGrayCodeCrossPoints(sequence, tables, {GrayCodeFolder(i)}, m_param.GrayCodeParam,
                                       MachineCameraRotation(), &calibrations) ||
            tables.empty()) {
            // The decode gives no reason for its failure, so mismatched capture sizes are logged
            // here before the step fails.
            LogCapturesOfAnotherSize(GrayCodeFolder(i), sequence);
            return false;
        }
        m_projectiveMatrices.push_back(ComputeProjectorHomography(tables[0], projectors, i));

        cv::Mat checker;
        // With LQB40 and one projector, the whole checker is turned by half a turn (flip code -1
        // flips both axes). Other machine and projector combinations leave the checker empty, so
        // it is shown blank.
        if (m_nMachine == MACHINE_LQB40 && projectors == 1) {
            cv::flip(combined, checker, -1);
        } else if (m_nMachine == MACHINE_VSP30T && projectors == 2) {
            // Each half is widened by the overlap toward the other. Example: a height of 1080 and
            // an overlap of 40 give projector 0 rows 0 to 1119, mirrored left to right, and
            // projector 1 rows 1040 to 2159, mirrored top to bottom. The intersection clips any
            // part outside the checker.
            const cv::Rect part(0, i == 0 ? 0 : display.height - overlap, display.width, display.height + overlap);
            const cv::Rect inside = part & cv::Rect(0, 0, combined.cols, combined.rows);
            cv::flip(combined(inside), checker, i == 0 ? 1 : 0);
        }
        m_checkerImages.push_back(checker);
        Write(Numbered(m_workFolder, "checker_p%d.png", i), checker);
    }
    return true;
}

cv::Matx33f CLumetraDlg::ComputeProjectorHomography(const CCrossPointTable& table, int projectors, int projector) {
    const cv::Size display = DisplaySize();
    const float cx = float(display.width) * 0.5f;
    const float cy = float(display.height) * 0.5f;
    // Projectors that need no turn or shift keep the identity.
    cv::Matx33f orientation = cv::Matx33f::eye();
    const bool secondOfTwo = m_nMachine == MACHINE_VSP30T && projectors == 2 && projector == 1;
    if ((m_nMachine == MACHINE_LQB40 && projectors == 1) ||
        (m_nMachine == MACHINE_VSP30T && projectors == 2 && projector == 0)) {
        // Half a turn about the display centre: the projector hangs upside down.
        const cv::Matx33f toCentre(1, 0, -cx, 0, 1, -cy, 0, 0, 1);
        const cv::Matx33f turn(-1, 0, 0, 0, -1, 0, 0, 0, 1);
        const cv::Matx33f back(1, 0, cx, 0, 1, cy, 0, 0, 1);
        orientation = back * turn * toCentre;
    } else if (secondOfTwo) {
        // The second of two projectors maps the lower half of the stacked target space up into its
        // own rows.
        orientation = cv::Matx33f(1, 0, 0, 0, 1, float(-display.height), 0, 0, 1);
    }

    // This is the integer ceiling of the size divided by 256. A width of 1920 gives (1920 + 255) /
    // 256 = 8.
    const int su = (display.width + 255) / 256;
    const int sv = (display.height + 255) / 256;
    std::vector<cv::Point2f> source, target;
    for (int m = 0; m < 32; ++m)
        for (int k = 0; k < 32; ++k) {
            // A 32 x 32 sample of stripe edges is used, every eighth edge in each direction. Cells
            // holding no cross point or more than one are skipped.
            const CCrossPointTable::Handle cell = table.AtStripeEdges(8 * k, 8 * m);
            if (!cell || cell->size() != 1)
                continue;
            // The camera point goes into the stacked target space with a perspective divide, then
            // through the same orientation as the pixel.
            cv::Vec3f t = m_targetHomography * cv::Vec3f(float((*cell)[0].x), float((*cell)[0].y), 1.f);
            t /= t[2];
            const cv::Vec3f s = orientation * t;
            source.emplace_back(s[0], s[1]);
            // Example: su 8 and k 2 give px = 8 + 128 = 136. For the second of two projectors,
            // display.height is added here and removed again by the orientation's shift.
            const float px = float(su + 8 * su * k);
            const float py = float(sv + 8 * sv * m + (secondOfTwo ? display.height : 0));
            const cv::Vec3f p = orientation * cv::Vec3f(px, py, 1.f);
            target.emplace_back(p[0], p[1]);
        }
    // The matrix maps oriented target coordinates to projector pixels.
    return EstimateHomographyDLT(source, target);
}

bool CLumetraDlg::VerifyProjectiveTransforms(int projectors) {
    const cv::Size display = DisplaySize();
    // The warped white frame shows where each projector's correction lands inside the display.
    const cv::Mat white(display, CV_8UC3, cv::Scalar::all(255));
    Write(m_workFolder + "imWhiteCheckProjective_org.png", white);
    bool correct = true;
    for (int i = 0; i < projectors && i < int(m_projectiveMatrices.size()); ++i) {
        const cv::Mat warped = WarpToDisplay(white, m_projectiveMatrices[i], display);
        Write(Numbered(m_workFolder, "imWhiteCheckProjective_p%d_projected.png", i), warped);
        // Every projector is checked, and each failing one is reported with its zero-based index,
        // before the single false result is returned. The loop stops at the number of projectors
        // or of matrices, whichever is smaller.
        if (!IsBorderBlack(warped)) {
            m_app.Prompt().Message(QString(kProjectiveNotCorrect).arg(i), Icon::Stop);
            correct = false;
        }
    }
    return correct;
}

bool CLumetraDlg::FindProjectableMaxPixel(int projectors) {
    const cv::Size display = DisplaySize();
    const int extra = FindMachineInfo(m_nMachine) ? FindMachineInfo(m_nMachine)->extraWidth : 0;
    // The white source is extraWidth columns wider than the display.
    const cv::Mat white(display.height, display.width + extra, CV_8UC3, cv::Scalar::all(255));
    Write(m_workFolder + "imWhiteMaxOver_org.png", white);
    cv::Matx33f shift = cv::Matx33f::eye();
    m_projectableMaxPixels.clear();
    for (int i = 0; i < projectors; ++i) {
        if (i >= int(m_projectiveMatrices.size()))
            return false;
        // For projector 1, x is shifted by -extra before its matrix, so the extra columns lie to
        // the left of its source. The shift is applied before the projective matrix.
        if (i == 1)
            shift(0, 2) = float(-extra);
        const cv::Mat warped = WarpToDisplay(white, m_projectiveMatrices[i] * shift, display);
        Write(Numbered(m_workFolder, "imWhiteMaxOver_p%d_projected.png", i), warped);
        int row = 0;
        // Having no lit row, or a first lit row above kMinLitRow, fails the step with the message
        // asking for more overlap.
        if (!FindFirstLitRow(warped, row) || row < kMinLitRow)
            return false;
        // The scaled row is truncated toward zero. Example: row 100 gives 107.14, which is stored
        // as 107.
        m_projectableMaxPixels.push_back(int32_t(float(row) * kMaxPixelScale));
    }
    return true;
}

bool CLumetraDlg::UploadProjectiveTransforms(int projectors) {
    const cv::Size display = DisplaySize();
    for (int i = 0; i < projectors; ++i) {
        if (!m_bDevicesReady || i >= int(m_projectiveMatrices.size()) || i >= int(m_checkerImages.size()))
            return false;
        // Each projector shows its corrected checker before anything is sent. When the firmware is
        // not ready, the step fails only after that.
        ShowCorrectedImage(i, m_checkerImages[i]);
        Write(Numbered(m_workFolder, "checker_p%d_projected.png", i),
              WarpToDisplay(m_checkerImages[i], m_projectiveMatrices[i] * m_offsetMatrices[i], display));
        if (!m_bFirmwareReady)
            return false;
        // The machine takes the elements' float bits as 32-bit values, in row order.
        int32_t values[9];
        // Matx33f keeps its elements in val in row order, and nine floats fill 36 bytes. For
        // example, 1.0f is sent as 0x3F800000.
        std::memcpy(values, m_projectiveMatrices[i].val, sizeof values);
        if (m_nMachine == MACHINE_LQB40) {
            if (!m_api.m_pLQB40ProductionAPI || !m_api.m_pLQB40ProductionAPI->SetProjectionMatrix(values, 9))
                return false;
        } else {
            // On VSP30T, projector i+1 (one-based) must be selected before its matrix and max
            // pixel are set. A failure stops the upload, and projectors already written keep their
            // new values.
            IVSP30TControlAPI* control = m_api.m_pVSP30TControlAPI;
            IVSP30TProductionAPI* production = m_api.m_pVSP30TProductionAPI;
            if (!control || !production || i >= int(m_projectableMaxPixels.size()) ||
                !control->SelectProjector(uint8_t(i + 1)) || !production->SetProjectionMatrix(values, 9) ||
                !production->SetProjectableMaxPixel(m_projectableMaxPixels[i]))
                return false;
        }
    }
    return true;
}

void CLumetraDlg::ShowCorrectedImage(int projector, const cv::Mat& image) {
    // A projector index outside the machine's count or the list of controllers shows nothing.
    if (projector < 0 || projector >= MachineProjectorCount() || projector >= int(m_app.m_PjCtrls.size()))
        return;
    IPjCtrl& output = *m_app.m_PjCtrls[projector];
    // An empty image gives blank. Without a matrix for the projector, the image is shown unwarped;
    // with one, it is warped by the projective matrix times the offset matrix.
    if (image.empty())
        output.ShowBlank(&m_param.ProjectionParam);
    else if (projector >= int(m_projectiveMatrices.size()))
        output.Show(image, m_param.ProjectionParam);
    else
        output.Show(WarpToDisplay(image, m_projectiveMatrices[projector] * m_offsetMatrices[projector], DisplaySize()),
                    m_param.ProjectionParam);
}

void CLumetraDlg::OnBnClickedEvaluate() {
    lumetra::Prompt& prompt = m_app.Prompt();
    // Only a calculation that completed has a correction to evaluate and a result for the
    // report to go beside; after one that did not, nothing is evaluated, reported or sent.
    if (!m_bResultSaved || m_checkerImages.empty()) {
        if (!m_calculationFailure.isEmpty())
            prompt.Message(QString(kNothingToEvaluate).arg(m_calculationFailure), Icon::Stop);
        return;
    }
    // The correction was sent to the machine the run was made on; another one (or another
    // unit behind the same queue) gets none of its values, nor a report of them.
    if (m_resultConnection != m_connection) {
        prompt.Message(kRunOfAnotherConnection, Icon::Stop);
        return;
    }
    const int projectors = MachineProjectorCount();
    EnableControls(false);
    if (m_bPreviewRunning)
        StopCameraPreview();
    m_bSuccess = 0;
    // Each early stop restores the preview and the controls that were taken away above.
    auto abandon = [&](const char* text) {
        prompt.Message(text, Icon::Stop);
        if (!m_bPreviewRunning)
            StartCameraPreview();
        EnableControls(true);
    };

    cv::Mat image;
    if (!Guarded([&] { return CaptureEvaluationImage(projectors, image); }))
        return abandon(kEvaluationCaptureFailed);
    const cv::Size display = DisplaySize();
    // The detection counts the inner corners of the combined checker: (X-1)-1 across and
    // projectors*(Y-1)-1 down. Example: X 9, Y 5 and two projectors give 7 x 7.
    const int X = m_param.CrossPointsX, Y = m_param.CrossPointsY;
    std::vector<cv::Point2d> points;
    if (!Guarded([&] {
            return DetectEvaluationCrossPoints(image, cv::Size(display.width, projectors * display.height),
                                               cv::Size(X - 2, (projectors == 1 ? Y : 2 * Y - 1) - 2), points);
        }))
        return abandon(kEvaluationPointsFailed);
    // Values the machine did not take are no success, whatever the verdict.
    if (!Guarded([&] { return EvaluateProjection(projectors, display, cv::Size(X - 2, Y - 2), points); })) {
        m_bSuccess = 0;
        prompt.Message(kEvaluationFailed, Icon::Stop);
    }
    // The report is written even after a failed evaluation, and then records m_bSuccess 0. A
    // Failed write has already prompted with its reason.
    if (RunStep([&] { return WriteReportXml(projectors); }) == StepEnd::Broken)
        prompt.Message(kResultNotSaved, Icon::Stop);
    for (int i = 0; i < projectors && i < int(m_checkerImages.size()); ++i)
        ShowCorrectedImage(i, m_checkerImages[i]);
    // Unlike the capture, this path re-enables the controls before it restarts the preview.
    EnableControls(true);
    StartCameraPreview();
}

bool CLumetraDlg::CaptureEvaluationImage(int projectors, cv::Mat& image) {
    // The corrected checkers are shown, then the set wait time passes before the frame is taken
    // from camera 0.
    for (int i = 0; i < projectors && i < int(m_checkerImages.size()); ++i)
        ShowCorrectedImage(i, m_checkerImages[i]);
    m_app.Clock().Sleep(uint32_t(std::max(m_param.ProjectionParam.WaitTime, 0)));
    CCameraArrayCtrl* cameras = m_app.m_pCameraArrayCtrl.get();
    if (!cameras || !cameras->BeginCapture(0))
        return false;
    const cv::Size frame = cameras->GetFrameSize(0);
    image.create(frame, CV_8UC1);
    cv::Mat colour(frame, CV_8UC3);
    // On failure, EndCapture is still called so the camera does not stay in capture. On success,
    // EndCapture's result decides the step.
    if (!cameras->Capture(0, colour) || colour.type() != CV_8UC3) {
        cameras->EndCapture(-1);
        return false;
    }
    cv::cvtColor(colour, image, cv::COLOR_BGR2GRAY);
    return cameras->EndCapture(-1);
}

bool CLumetraDlg::DetectEvaluationCrossPoints(const cv::Mat& image, cv::Size size, cv::Size counts,
                                              std::vector<cv::Point2d>& points) {
    const cv::Mat turned = CameraToTarget(image);
    if (turned.empty())
        return false;
    // Warping with the target homography puts the cross points into the same stacked display
    // coordinates as the calculation's target grid.
    const cv::Mat target = WarpToDisplay(turned, m_targetHomography, size);
    Write(m_workFolder + "eval.png", target);
    cv::Mat debug;
    const bool found = FindCheckerCrossPoints(target, CCheckerCrossPointInfo(counts.width, counts.height, kCheckerPitch),
                                              uint8_t(MachineCameraRotation()), points, debug);
    Write(m_workFolder + "imEvalTarget.png", debug);
    return found;
}

bool CLumetraDlg::EvaluateProjection(int projectors, cv::Size size, cv::Size counts,
                                     const std::vector<cv::Point2d>& points) {
    // All sent flags are reset first, so a failed measurement leaves every projector marked as
    // unsent.
    std::fill(std::begin(m_evaluationSent), std::end(m_evaluationSent), false);
    // A list too short for the projectors' rows is measured as far as nothing: no verdict
    // can come from points that are not there.
    if (!MeasureEvaluation(projectors, size, counts.width, counts.height, points, m_evaluation))
        return false;
    const EvaluationVerdict verdict = JudgeEvaluation(projectors, m_evaluation);
    m_bSuccess = verdict.success ? 1 : 0;
    // The verdict is shown only when m_modelName is empty.
    if (m_modelName.isEmpty())
        m_app.Prompt().Message(QString::fromStdString(verdict.text), verdict.success ? Icon::Information : Icon::Exclamation);

    // At most two projectors are sent, matching the two evaluation slots.
    for (int i = 0; i < projectors && i < 2; ++i) {
        const ProjectorEvaluation& e = m_evaluation[i];
        // LQB40 receives the mean, standard deviation and maximum. VSP30T receives the x and y
        // means and the maximum, after selecting projector i+1. Sending stops at the first
        // projector that is not sent, and later ones stay false.
        if (m_nMachine == MACHINE_LQB40) {
            const double values[3] = {e.mean, e.stddev, e.max};
            m_evaluationSent[i] = m_bFirmwareReady && m_api.m_pLQB40ProductionAPI &&
                                  m_api.m_pLQB40ProductionAPI->SetEvaluationResult(values, 3);
        } else {
            const double values[3] = {e.meanVx, e.meanVy, e.max};
            m_evaluationSent[i] = m_bFirmwareReady && m_api.m_pVSP30TControlAPI && m_api.m_pVSP30TProductionAPI &&
                                  m_api.m_pVSP30TControlAPI->SelectProjector(uint8_t(i + 1)) &&
                                  m_api.m_pVSP30TProductionAPI->SetEvaluationResult(values, 3);
        }
        if (!m_evaluationSent[i]) {
            // The report says no success for values the machine did not get.
            m_bSuccess = 0;
            return false;
        }
    }
    return true;
}

// Example: save folder "s/", stamp "T", projector 0 and ".xml" give "s/ProjectionParam_T_p0.xml".
// The stamp must already be set by WriteResultXml.
std::string CLumetraDlg::ResultPath(int projector, const char* suffix) const {
    return m_saveFolder + "ProjectionParam_" + m_resultTimeStamps[projector] + Numbered("", "_p%d", projector) + suffix;
}

bool CLumetraDlg::WriteResultXml(int projectors) {
    const ResultHeader header = MakeResultHeader();
    for (int i = 0; i < projectors && i < 2; ++i) {
        const cv::Matx33f projection = i < int(m_projectiveMatrices.size()) ? m_projectiveMatrices[i] : cv::Matx33f::zeros();
        const int maxPixel = i < int(m_projectableMaxPixels.size()) ? m_projectableMaxPixels[i] : 0;
        // A name already taken (by a link or a file someone put there) is left alone: the
        // result takes the next name of the same time, and the operator is told where it went.
        const std::string stamp = ResultTimeStamp();
        // first and firstPath hold the first name that was taken, for the message that tells where
        // the result went.
        SaveOutcome saved, first;
        std::string firstPath;
        // The loop tries up to ten names: stamp, then stamp_1 through stamp_9. Only EEXIST moves
        // on to the next name; any other error stops at once.
        for (int k = 0; k <= kResultNameTries; ++k) {
            m_resultTimeStamps[i] = k == 0 ? stamp : stamp + "_" + std::to_string(k);
            if (WriteProjectionParamFile(ResultPath(i, ".xml"), header, projection, maxPixel, &saved) ||
                saved.error != EEXIST)
                break;
            if (k == 0) {
                first = saved;
                firstPath = ResultPath(i, ".xml");
            }
        }
        // After ten taken names, or any other error, m_resultTimeStamps[i] keeps the last name
        // tried, and the message names that path.
        if (!saved) {
            m_calculationFailure = NotSaved(ResultPath(i, ".xml"), saved);
            m_app.Prompt().Message(m_calculationFailure, Icon::Stop);
            return false;
        }
        // Example: when "T" is taken and "T_1" is free, the operator is told the first path and
        // its reason, and that the result was saved as "..._T_1_p0.xml".
        if (!firstPath.empty())
            m_app.Prompt().Message(QString(kResultSavedElsewhere)
                                       .arg(QString::fromStdString(firstPath), QString::fromStdString(first.why),
                                            QString::fromStdString(ResultPath(i, ".xml"))),
                                   Icon::Exclamation);
    }
    return true;
}

bool CLumetraDlg::WriteReportXml(int projectors) {
    const ResultHeader header = MakeResultHeader();
    for (int i = 0; i < projectors && i < 2; ++i) {
        // The report of values the machine got stays under the result's name; one of values
        // it did not get goes beside it then, under a name no reader of reports takes.
        const bool aside = m_reportSent[i] && !m_evaluationSent[i];
        // Example: after Calculate, m_reportSent is false, so an unsent evaluation writes
        // "_report.xml" and the flag stays false. After a sent evaluation has written
        // "_report.xml", a later unsent one goes to "_report_unsent.xml" and leaves the first
        // report in place.
        const std::string path = ResultPath(i, aside ? "_report_unsent.xml" : "_report.xml");
        SaveOutcome saved;
        if (!WriteEvaluationReportFile(path, header, m_evaluation[i], &saved)) {
            m_app.Prompt().Message(NotSaved(path, saved), Icon::Stop);
            return false;
        }
        // The sent flag is updated only for reports under the result's own name.
        if (!aside)
            m_reportSent[i] = m_evaluationSent[i];
    }
    return true;
}
