#pragma once
// The calibration program's main window: the machine, the binding and connection of its
// device library, the projector and camera set-up, test patterns, the live camera preview
// and the preferences. The capture, calculation and evaluation steps hang off its buttons.
#include "lumetra/app/DeviceApi.h"
#include "lumetra/app/Pipeline.h"
#include "lumetra/core/CalibParam.h"
#include "lumetra/core/GrayCodeSequence.h"

#include <QDialog>
#include <QFrame>
#include <QString>
#include <opencv2/core.hpp>

#include <functional>
#include <memory>
#include <string>

class CCrossPointTable;
class CLumetraApp;
class CPrefDlg;
class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;

// True when the main dialog was started for one model.
extern bool g_bProductionUi;

extern const char kProductionTitle[];
extern const char kFirmwareConnectionFailed[];  // string 114
extern const char kNoApi[];                     // string 113
extern const char kCannotStartCamera[];
extern const char kCameraParamMissing[];        // string 115
extern const char kCameraParamWrong[];          // string 116
extern const char kCameraParamLoadFailed[];
extern const char kSaveDirMissing[];            // string 117
extern const char kWorkDirMissing[];            // string 118
// Evaluate after a calculation that did not finish; %1 is what ended it.
extern const char kNothingToEvaluate[];
// Evaluate after the machine was chosen again or the device library bound, connected or
// released since the last calculation.
extern const char kRunOfAnotherConnection[];
// A button's work that an exception broke off; %1 is the control, %2 why.
extern const char kWorkBroken[];

// How reading the camera-parameter file ended.
enum class CameraParamRead { Loaded, NotOpened, Failed, Error };
// Opens the XML file and reads its "CameraParam" node into `param`, which changes only when
// the read succeeds. An image-library error goes to the debug output.
CameraParamRead ReadCameraParamFile(const std::string& path, CCalibParam& param);

// The live camera picture, turned by half a turn as the camera hangs, across the frame's
// full width.
class CPreviewFrame : public QFrame {
public:
    explicit CPreviewFrame(QWidget* parent);
    void SetImage(const cv::Mat* image) { m_image = image; }
    // Where the picture goes in a frame: full width, and a height that keeps the picture's
    // aspect when it is wider in proportion than the frame.
    static QRect PaintRect(const QRect& frame, const cv::Size& image);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const cv::Mat* m_image = nullptr;
};

class CLumetraDlg : public QDialog {
public:
    static constexpr int kPreviewPeriodMs = 500;
    // Patterns of the three Pattern buttons: all dark, all lit, stripes.
    static constexpr int kPatternOff = 1;
    static constexpr int kPatternAll = 0;
    static constexpr int kPatternStripe = 16;

    // modelName: the command-line model, empty in normal mode.
    CLumetraDlg(CLumetraApp& app, const QString& modelName, QWidget* parent = nullptr);
    ~CLumetraDlg() override;

    void OnInitDialog();

    // Handlers of the controls.
    void OnCbnSelchangeMachine();
    void OnBnClickedConnectMode(QAbstractButton* button);
    void OnBnClickedPattern(int pattern);
    void OnBnClickedCameraProperty();
    void OnBnClickedPreference();
    void OnBnClickedCancel();
    void OnTimer(int timerId);
    void OnAbout();

    // The capture, calculation and evaluation steps of a calibration run.
    virtual void OnBnClickedCapture();
    virtual void OnBnClickedCalculate();
    virtual void OnBnClickedEvaluate();

    // The preference dialog's modal run; tests replace it to fill in and confirm the dialog.
    std::function<int(CPrefDlg&)> runPreferenceDialog;

    // State, read by the steps of a run.
    int Machine() const { return m_nMachine; }
    int ConnectMode() const { return m_nConnectMode; }
    bool FirmwareReady() const { return m_bFirmwareReady; }
    bool ProjectorsReady() const { return m_bProjectorsReady; }
    bool DevicesReady() const { return m_bDevicesReady; }
    bool PreviewRunning() const { return m_bPreviewRunning; }
    int ProjectorMask() const { return m_projectorMask; }
    int ProjectorCount() const { return m_projectorCount; }
    const std::string& PrinterName() const { return m_printerName; }
    const CCaptureParam& WorkingParam() const { return m_param; }
    const std::string& WorkFolder() const { return m_workFolder; }
    const std::string& SaveFolder() const { return m_saveFolder; }
    const CCalibParam& CameraCalibration() const { return m_calibParam; }
    const cv::Matx33f& OffsetMatrix(int projector) const { return m_offsetMatrices[projector]; }
    const CDeviceApiBinding& Api() const { return m_api; }
    const CUVGrayCodePairArray& Patterns() const { return *m_patterns; }
    const cv::Mat& PreviewImage() const { return m_previewGray; }
    int PreviewTimerId() const { return m_previewTimerId; }
    // Results of the last calculation and evaluation.
    int Success() const { return m_bSuccess; }
    const std::vector<cv::Mat>& CheckerImages() const { return m_checkerImages; }
    const cv::Matx33f& TargetHomography() const { return m_targetHomography; }
    const std::vector<cv::Matx33f>& ProjectiveMatrices() const { return m_projectiveMatrices; }
    const std::vector<int32_t>& ProjectableMaxPixels() const { return m_projectableMaxPixels; }
    const ProjectorEvaluation& Evaluation(int projector) const { return m_evaluation[projector]; }
    const std::string& ResultTimeStampOf(int projector) const { return m_resultTimeStamps[projector]; }
    QColor BackgroundColor() const;

protected:
    void reject() override;
    void timerEvent(QTimerEvent* event) override;

    bool LoadDll();
    void UnloadDll();
    bool SetupDevices(int connectMode);
    bool StartCameraPreview();
    void StopCameraPreview();
    void ShowPatterns(int projectorMask, int pattern);
    void EnableControls(bool enable);
    void ApplyPreferences();

    // Steps of a calibration run; each true when the run may go on.
    bool CheckSettings();
    bool CaptureGrayCodeImages();
    // Makes or opens a folder of the captures, owner-only; one that cannot be used is
    // reported with the reason.
    bool EnsureCaptureFolder(const std::string& folder);
    bool CheckCapturedImages(const std::string& workFolder, int projectors);
    bool DetectTargetCrossPoints(int projectors, CUVGrayCodePairArray& sequence);
    cv::Matx33f FindTargetCrossPoints(const cv::Mat& cameraImage, int projectors, bool& found);
    bool ComputeProjectiveTransforms(int projectors, CUVGrayCodePairArray& sequence);
    cv::Matx33f ComputeProjectorHomography(const CCrossPointTable& table, int projectors, int projector);
    bool VerifyProjectiveTransforms(int projectors);
    bool FindProjectableMaxPixel(int projectors);
    bool UploadProjectiveTransforms(int projectors);
    void ShowCorrectedImage(int projector, const cv::Mat& image);
    bool CaptureEvaluationImage(int projectors, cv::Mat& image);
    bool DetectEvaluationCrossPoints(const cv::Mat& image, cv::Size size, cv::Size counts,
                                     std::vector<cv::Point2d>& points);
    bool EvaluateProjection(int projectors, cv::Size size, cv::Size counts, const std::vector<cv::Point2d>& points);
    // Each saves its files of every projector in the save folder; a file that cannot be
    // saved, or a result that had to take another name, is told to the operator here.
    bool WriteResultXml(int projectors);
    bool WriteReportXml(int projectors);
    // The save folder's file of a projector's result, of the time stamp of its result.
    std::string ResultPath(int projector, const char* suffix) const;
    // The projectors of the chosen machine; 0 without one.
    int MachineProjectorCount() const;
    int MachineCameraRotation() const;
    std::string GrayCodeFolder(int projector) const;
    // Camera picture undistorted and turned as the camera hangs.
    cv::Mat CameraToTarget(const cv::Mat& image) const;
    ResultHeader MakeResultHeader() const;
    // The working display mode W x H.
    cv::Size DisplaySize() const;

    // Runs the work of a control (or of the preview's timer). An exception from it (memory
    // that runs out) ends that work, not the program: brokenOff runs, the operator is told,
    // and the controls are on again; what the work did or did not do stays as its own steps
    // left it.
    void RunControlWork(const QString& control, const std::function<void()>& work,
                        const std::function<void()>& brokenOff = {});
    // Every machine choice and every binding, connection or release of the device library
    // makes another connection: the firmware is no longer taken as ready, and a run made
    // before belongs to another machine or connection.
    void NewConnection();

    // Data exchange: towards the controls (true) or from them.
    void UpdateData(bool toControls);
    // The pattern set of the application's Gray-code and projection settings.
    void BuildPatterns();
    // The window colour of the chosen machine.
    void UpdateBackground();

    CLumetraApp& m_app;
    CDeviceApiBinding m_api;
    std::string m_printerName;
    std::unique_ptr<CUVGrayCodePairArray> m_patterns;  // rebuilt whole, never re-initialised
    CCalibParam m_calibParam;
    QString m_modelName;

    int m_nMachine = -1;
    int m_nConnectMode = -1;
    bool m_bFirmwareReady = false;
    bool m_bProjectorsReady = false;
    bool m_bDevicesReady = false;
    bool m_bPreviewRunning = false;
    int m_projectorMask = 0;
    int m_projectorCount = 0;
    cv::Mat m_previewGray;
    cv::Mat m_previewColor;

    // The preferences as ApplyPreferences copied them, with the folders ending in "/".
    CCaptureParam m_param;
    std::string m_workFolder;
    std::string m_saveFolder;

    // Pipeline state.
    cv::Matx33f m_targetHomography = cv::Matx33f::eye();
    cv::Matx33f m_offsetMatrices[2] = {cv::Matx33f::eye(), cv::Matx33f::eye()};
    std::vector<cv::Mat> m_checkerImages;
    std::vector<cv::Matx33f> m_projectiveMatrices;
    std::vector<int32_t> m_projectableMaxPixels;
    ProjectorEvaluation m_evaluation[2];
    std::string m_resultTimeStamps[2];
    // A report belongs to its result: only the correction of the last calculation that
    // completed (verified, sent and saved) is evaluated. Set when its result is saved;
    // otherwise the failure that ended the last calculation, told when Evaluate is pressed.
    bool m_bResultSaved = false;
    QString m_calculationFailure;
    // A run belongs to the machine and connection it was made on: the connection its result
    // was saved under, against the one in force now.
    unsigned m_connection = 0;
    unsigned m_resultConnection = 0;
    // Per projector: whether the machine took the last evaluation's values, and whether the
    // report under its result's name holds values the machine took. A report of values the
    // machine did not get never takes the place of one whose values it got.
    bool m_evaluationSent[2] = {false, false};
    bool m_reportSent[2] = {false, false};
    std::string m_moduleVersion = GetModuleVersionString();
    int m_bSuccess = 0;
    int m_previewTimerId = 0;

    // Controls.
    CPreviewFrame* m_preview;
    QComboBox* m_machineCombo;
    QRadioButton* m_connectProjector;
    QRadioButton* m_connectProjectorCamera;
    QLabel* m_projectorCountLabel;
    QCheckBox* m_projector1;
    QCheckBox* m_projector2;
    QPushButton* m_patternOff;
    QPushButton* m_patternAll;
    QPushButton* m_patternStripe;
    QPushButton* m_cameraProperty;
    QPushButton* m_capture;
    QPushButton* m_calculate;
    QPushButton* m_evaluate;
    QPushButton* m_preference;
};
