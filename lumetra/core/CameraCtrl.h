#pragma once
// Cameras: one camera (ICameraCtrl), an ordered set of cameras addressed by logical index
// (CCameraArrayCtrl), and the video-capture camera opened by device index.
#include <QDialog>
#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CCameraPropertyDlg;

using CameraSettings = std::vector<uint8_t>;

// The frame size the program opens its camera at (a camera giving another is refused).
inline constexpr int kCameraFrameWidth = 1920;
inline constexpr int kCameraFrameHeight = 1080;

class ICameraCtrl {
public:
    virtual ~ICameraCtrl() = default;
    virtual bool Init(cv::Size frameSize) = 0;
    virtual bool SetDeviceIndex(int device) = 0;
    virtual bool Close() = 0;
    virtual bool Reserved4() = 0;
    virtual bool Reserved5() = 0;
    virtual cv::Size GetFrameSize() const = 0;
    virtual cv::Rect GetImageRect() const = 0;
    virtual int GetBitCount() const = 0;
    virtual bool Reserved9(int value) = 0;
    virtual bool SetExposureTime(double exposure) = 0;
    virtual bool IsStarted() const = 0;
    virtual bool Start() = 0;
    virtual bool Stop() = 0;
    virtual bool Reserved14() = 0;
    virtual bool BeginCapture() = 0;
    virtual bool EndCapture() = 0;
    // Fills image with a frame taken after the call began.
    virtual bool Capture(cv::Mat& image) = 0;
    virtual bool Retrieve(cv::Mat& image) = 0;
    virtual bool ShowPropertyDialog() = 0;
    virtual void SetSettings(const CameraSettings& settings) = 0;
    virtual CameraSettings GetSettings() const = 0;
    virtual bool Reserved22() = 0;
};

// One control a camera offers, as the property dialog shows it.
struct CameraControl {
    int property = 0;  // the capture back-end's property id
    std::string name;
    double value = 0;
    bool onOff = false;  // a switch rather than a number
};

// A camera of the image library's video capture (V4L2), opened by device index. The
// device is open only while started, between BeginCapture and EndCapture, and after
// SetDeviceIndex. Every open checks the frame size the device really delivers and puts
// back the exposure and the controls set through this object, with automatic exposure off,
// so the pictures of one series are exposed alike.
class CVCCameraCtrl : public ICameraCtrl {
public:
    // The V4L2 value of the automatic-exposure control for manual exposure.
    static constexpr double kManualExposure = 1;
    static constexpr double kAutomaticExposure = 3;

    explicit CVCCameraCtrl(int deviceIndex) : m_deviceIndex(deviceIndex) {}
    ~CVCCameraCtrl() override;

    bool Init(cv::Size frameSize) override;
    bool SetDeviceIndex(int device) override;
    bool Close() override;
    bool Reserved4() override { return true; }
    bool Reserved5() override { return true; }
    cv::Size GetFrameSize() const override { return {m_width, m_height}; }
    cv::Rect GetImageRect() const override;
    int GetBitCount() const override { return 24; }
    bool Reserved9(int) override { return true; }
    // Manual exposure of this length, now when open, else at the next open.
    bool SetExposureTime(double exposure) override;
    bool IsStarted() const override { return m_running; }
    bool Start() override;
    bool Stop() override;
    bool Reserved14() override { return false; }
    bool BeginCapture() override;
    bool EndCapture() override;
    bool Capture(cv::Mat& image) override;
    bool Retrieve(cv::Mat& image) override;
    bool ShowPropertyDialog() override;
    void SetSettings(const CameraSettings& settings) override { m_settings = settings; }
    CameraSettings GetSettings() const override { return m_settings; }
    bool Reserved22() override { return true; }
    virtual bool Reserved23(int) { return false; }

    int DeviceIndex() const { return m_deviceIndex; }

    // The controls of the open device that it answers for, with their values now.
    std::vector<CameraControl> Controls();
    // Sets a control now and keeps it for every later open; false when the device refuses.
    bool SetControlValue(int property, double value);
    // Runs the property dialog; null: modal until closed. Tests fill it in instead.
    std::function<void(CCameraPropertyDlg&)> runPropertyDialog;

protected:
    // Opens the capture of a device; tests open a video file through the same back-end.
    virtual bool OpenCapture(cv::VideoCapture& capture, int device);
    // One control of the open capture; the frame size does not go through here.
    virtual bool SetControl(int property, double value);
    virtual double GetControl(int property);

private:
    bool OpenDevice(int device, cv::Size size);
    void ApplyControls();

    int m_deviceIndex;
    bool m_running = false;
    cv::VideoCapture m_capture;
    int m_width = 0;
    int m_height = 0;
    CameraSettings m_settings;
    double m_exposure = 0;                  // 0: none asked for yet
    std::map<int, double> m_controlValues;  // set through the property dialog
};

// The property dialog of a camera: one row per control the open device offers; a change
// goes to the camera at once.
class CCameraPropertyDlg : public QDialog {
public:
    explicit CCameraPropertyDlg(CVCCameraCtrl& camera, QWidget* parent = nullptr);
    // The rows' editors by control name ("Exposure", "Auto exposure", ...).
    QWidget* Editor(const std::string& name) const;

private:
    std::map<std::string, QWidget*> m_editors;
};

// An ordered set of cameras. The camera of logical index i is cameras[order[i]]; an index
// outside 0..count-1, or an order entry that names no camera, gives the operation's default.
class CCameraArrayCtrl {
public:
    virtual ~CCameraArrayCtrl();
    CCameraArrayCtrl() = default;
    CCameraArrayCtrl(const CCameraArrayCtrl&) = delete;
    CCameraArrayCtrl& operator=(const CCameraArrayCtrl&) = delete;

    virtual bool Init(int count, cv::Size frameSize);
    virtual bool SetDeviceIndex(int index, int device);
    virtual bool Close();
    virtual bool Reserved4(int) { return true; }
    virtual int GetCount() const { return m_count; }
    // False, order unchanged, when an entry names no camera of the set.
    virtual bool SetOrder(const std::vector<int>& order);
    virtual bool Reserved7(int index);
    virtual bool Reserved8(int index);
    virtual cv::Size GetFrameSize(int index) const;
    virtual cv::Rect GetImageRect(int index) const;
    virtual int GetBitCount(int index) const;
    virtual void Reserved12(int index, int value);
    virtual void SetExposureTime(int index, double exposure);
    virtual bool IsStarted(int index) const;
    // index -1: every camera in creation order, stopping at the first failure.
    virtual bool Start(int index);
    virtual bool Stop(int index);
    virtual bool Reserved17(int index);
    virtual bool BeginCapture(int index);
    virtual bool EndCapture(int index);
    virtual bool Capture(int index, cv::Mat& image);
    virtual bool Retrieve(int index, cv::Mat& image);
    virtual bool ShowPropertyDialog(int index);
    // Only when there are exactly count entries and count > 0.
    virtual void SetSettings(const std::vector<CameraSettings>& settings);
    virtual std::vector<CameraSettings> GetSettings() const;
    virtual bool Reserved25(int index);
    virtual std::unique_ptr<ICameraCtrl> CreateCamera(int cameraNumber) = 0;

    const std::vector<int>& GetOrder() const { return m_order; }
    // Camera by creation order, bypassing the logical order; null beyond the end.
    ICameraCtrl* GetCameraByPosition(int position) const;

protected:
    ICameraCtrl* CameraAt(int index) const;

private:
    template <class Op>
    bool ForCameras(int index, Op op);

    std::vector<std::unique_ptr<ICameraCtrl>> m_cameras;
    std::vector<int> m_order;
    int m_count = 0;
};

class CVCCameraArrayCtrl : public CCameraArrayCtrl {
public:
    ~CVCCameraArrayCtrl() override = default;
    std::unique_ptr<ICameraCtrl> CreateCamera(int cameraNumber) override;
};
