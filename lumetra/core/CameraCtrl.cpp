/*
 * Drives V4L2 cameras through the image library's capture back-end and groups them into an array
 * addressed by logical index. A CVCCameraCtrl opens its device through OpenDevice for Init, Start,
 * BeginCapture and the property dialog; OpenDevice checks the delivered frame size and replays the
 * remembered controls and exposure. Init only tests the device and closes it again, Start keeps it
 * open until Stop, and BeginCapture and EndCapture open and close it around captures when it is
 * not started. Operator edits from CCameraPropertyDlg and exposure steps from SetExposureTime
 * share that remembered state, and the later of the two decides the exposure. CCameraArrayCtrl
 * owns the cameras CreateCamera makes in Init, maps logical indices to creation positions through
 * a settable order, and forwards each call to one camera or, with index -1, to all of them.
 */
#include "lumetra/core/CameraCtrl.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The controls a V4L2 camera may offer through the capture back-end, in the dialog's order.
struct ControlKind {
    // Capture property id handed to set and get.
    int property;
    // Label shown in the dialog, and the key under which Editor finds the control's widget.
    const char* name;
    // True for switches, shown as a check box; false for values, shown in a spin box.
    bool onOff;
};
constexpr ControlKind kControlKinds[] = {
    {cv::CAP_PROP_AUTO_EXPOSURE, "Auto exposure", true},
    {cv::CAP_PROP_EXPOSURE, "Exposure", false},
    {cv::CAP_PROP_GAIN, "Gain", false},
    {cv::CAP_PROP_BRIGHTNESS, "Brightness", false},
    {cv::CAP_PROP_CONTRAST, "Contrast", false},
    {cv::CAP_PROP_SATURATION, "Saturation", false},
    {cv::CAP_PROP_SHARPNESS, "Sharpness", false},
    {cv::CAP_PROP_GAMMA, "Gamma", false},
    {cv::CAP_PROP_AUTO_WB, "Auto white balance", true},
    {cv::CAP_PROP_WB_TEMPERATURE, "White balance temperature", false},
    {cv::CAP_PROP_AUTOFOCUS, "Auto focus", true},
    {cv::CAP_PROP_FOCUS, "Focus", false},
};

}  // namespace

CVCCameraCtrl::~CVCCameraCtrl() { m_capture.release(); }

bool CVCCameraCtrl::OpenCapture(cv::VideoCapture& capture, int device) { return capture.open(device, cv::CAP_V4L2); }

bool CVCCameraCtrl::SetControl(int property, double value) { return m_capture.set(property, value); }

double CVCCameraCtrl::GetControl(int property) { return m_capture.get(property); }

bool CVCCameraCtrl::OpenDevice(int device, cv::Size size) {
    try {
        if (!OpenCapture(m_capture, device))
            return false;
        // Fewer queued buffers means fewer stale frames to drop on every capture.
        m_capture.set(cv::CAP_PROP_BUFFERSIZE, 1);
        // A driver may take another size than the one asked for, and what set() answers
        // differs between back-ends: the size the capture now delivers decides.
        m_capture.set(cv::CAP_PROP_FRAME_WIDTH, size.width);
        m_capture.set(cv::CAP_PROP_FRAME_HEIGHT, size.height);
        // For example, asking 1280x720 of a driver that delivers 640x480 closes the device and
        // fails, so no caller receives frames of another size.
        const cv::Size delivered(int(std::lround(m_capture.get(cv::CAP_PROP_FRAME_WIDTH))),
                                 int(std::lround(m_capture.get(cv::CAP_PROP_FRAME_HEIGHT))));
        if (delivered != size) {
            m_capture.release();
            return false;
        }
        ApplyControls();
        return true;
    } catch (const cv::Exception&) {
        m_capture.release();
        return false;
    }
}

// Operator values are replayed first, then an exposure time from SetExposureTime, with manual
// mode. SetExposureTime erases the operator's exposure entries and SetControlValue zeroes
// m_exposure, so at most one of them carries the exposure.
void CVCCameraCtrl::ApplyControls() {
    // The driver may have been reset since the last open (another program, a replug).
    for (const auto& [property, value] : m_controlValues)
        SetControl(property, value);
    if (m_exposure > 0) {
        SetControl(cv::CAP_PROP_AUTO_EXPOSURE, kManualExposure);
        SetControl(cv::CAP_PROP_EXPOSURE, m_exposure);
    } else if (!m_controlValues.count(cv::CAP_PROP_AUTO_EXPOSURE)) {
        // Plain and inverted pattern pictures must be exposed alike: hold the exposure the
        // camera has now instead of letting it follow each picture.
        SetControl(cv::CAP_PROP_AUTO_EXPOSURE, kManualExposure);
    }
}

bool CVCCameraCtrl::SetExposureTime(double exposure) {
    // The negated compare also rejects NaN, as well as zero and negative times.
    if (!(exposure > 0))
        return false;
    m_exposure = exposure;
    m_controlValues.erase(cv::CAP_PROP_EXPOSURE);
    m_controlValues.erase(cv::CAP_PROP_AUTO_EXPOSURE);
    // A closed device still answers true: ApplyControls sets the time at the next open.
    if (!m_capture.isOpened())
        return true;
    SetControl(cv::CAP_PROP_AUTO_EXPOSURE, kManualExposure);
    return SetControl(cv::CAP_PROP_EXPOSURE, exposure);
}

// Empty while the device is closed, so a dialog built then shows no controls.
std::vector<CameraControl> CVCCameraCtrl::Controls() {
    std::vector<CameraControl> controls;
    if (!m_capture.isOpened())
        return controls;
    for (const ControlKind& kind : kControlKinds) {
        // The V4L2 back-end answers -1 for a control the device does not have.
        const double value = GetControl(kind.property);
        // A control whose value really is -1 is left out as well.
        if (value == -1)
            continue;
        controls.push_back({kind.property, kind.name, value, kind.onOff});
    }
    return controls;
}

bool CVCCameraCtrl::SetControlValue(int property, double value) {
    // Stored before it is applied, so a closed device gets it at its next open; the call answers
    // false while closed even though the value is kept.
    m_controlValues[property] = value;
    if (property == cv::CAP_PROP_EXPOSURE || property == cv::CAP_PROP_AUTO_EXPOSURE)
        m_exposure = 0;  // the operator's choice now holds until the next exposure step
    return m_capture.isOpened() && SetControl(property, value);
}

// Opens the device only to prove that it delivers frameSize, records that size and closes it
// again; on failure the stored size stays as it was.
bool CVCCameraCtrl::Init(cv::Size frameSize) {
    if (!OpenDevice(m_deviceIndex, frameSize)) {
        return false;
    }
    m_width = frameSize.width;
    m_height = frameSize.height;
    m_capture.release();
    return true;
}

bool CVCCameraCtrl::SetDeviceIndex(int device) {
    // Opens m_capture on the new device directly, without OpenDevice's size check and controls,
    // and leaves it open; the index is kept only when that open succeeds.
    if (!OpenCapture(m_capture, device)) {
        return false;
    }
    m_deviceIndex = device;
    return true;
}

bool CVCCameraCtrl::Close() { return Stop(); }

cv::Rect CVCCameraCtrl::GetImageRect() const {
    const cv::Size size = GetFrameSize();
    return {0, 0, size.width, size.height};
}

bool CVCCameraCtrl::Start() {
    if (!OpenDevice(m_deviceIndex, GetFrameSize())) {
        return false;
    }
    // While running, BeginCapture and EndCapture leave the open device alone until Stop.
    m_running = true;
    return true;
}

bool CVCCameraCtrl::Stop() {
    m_capture.release();
    m_running = false;
    return true;
}

bool CVCCameraCtrl::BeginCapture() {
    if (m_running) {
        return true;
    }
    // Outside Start, each BeginCapture opens the device and the matching EndCapture closes it, so
    // a run of captures in between pays for one open.
    return OpenDevice(m_deviceIndex, GetFrameSize());
}

bool CVCCameraCtrl::EndCapture() {
    // A started device stays open; the call always answers true.
    if (!m_running) {
        m_capture.release();
    }
    return true;
}

bool CVCCameraCtrl::Capture(cv::Mat& image) {
    if (!m_capture.isOpened()) {
        return false;
    }
    // Frames the driver filled before this call wait in its queue: drop as many as it
    // holds, so the frame read below was exposed after the call began. Drivers may keep
    // more buffers than asked for, so drop at least four.
    const int queued = std::max(4, static_cast<int>(m_capture.get(cv::CAP_PROP_BUFFERSIZE)));
    // With BUFFERSIZE answering 1, as OpenDevice asks, four frames are grabbed and dropped and the
    // read takes the fifth; an answer of 6 drops six. A failed grab ends the capture with false.
    for (int i = 0; i < queued; ++i) {
        if (!m_capture.grab()) {
            return false;
        }
    }
    cv::Mat frame;
    if (!m_capture.read(frame) || frame.empty()) {
        return false;
    }
    // Callers size their pictures by GetFrameSize (none stored yet: nothing to hold to).
    if (m_width > 0 && frame.size() != GetFrameSize()) {
        return false;
    }
    image = frame;
    return true;
}

bool CVCCameraCtrl::Retrieve(cv::Mat&) { return true; }  // Capture already filled the image

bool CVCCameraCtrl::ShowPropertyDialog() {
    // The device may be closed (no preview): open it for the dialog's time.
    const bool wasOpen = m_capture.isOpened();
    if (!wasOpen && !OpenDevice(m_deviceIndex, GetFrameSize()))
        return false;
    {
        // The dialog lives in its own scope, so it is destroyed before the device is released; its
        // handlers hold a reference to this camera.
        CCameraPropertyDlg dialog(*this);
        // When set, runPropertyDialog is handed the dialog in place of the modal exec.
        if (runPropertyDialog)
            runPropertyDialog(dialog);
        else
            dialog.exec();
    }
    if (!wasOpen)
        m_capture.release();
    return true;
}

// Builds one editor for each control the camera reports now. Each change goes straight to
// SetControlValue, so it takes effect at once and is replayed at later opens, and an exposure edit
// cancels a pending exposure time.
CCameraPropertyDlg::CCameraPropertyDlg(CVCCameraCtrl& camera, QWidget* parent) : QDialog(parent) {
    setObjectName("cameraProperty");
    setWindowTitle("Camera property");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    const std::vector<CameraControl> controls = camera.Controls();
    if (controls.empty())
        form->addRow(new QLabel("The camera offers no adjustable controls.", this));
    for (const CameraControl& control : controls) {
        const QString name = QString::fromStdString(control.name);
        const int property = control.property;
        if (control.onOff) {
            auto* box = new QCheckBox(this);
            // The automatic exposure is a V4L2 menu: 1 manual, 3 automatic.
            const bool exposure = property == cv::CAP_PROP_AUTO_EXPOSURE;
            // Auto exposure reading 3 checks the box and 1 leaves it clear; other switches are
            // checked for any nonzero value.
            box->setChecked(exposure ? control.value == CVCCameraCtrl::kAutomaticExposure : control.value != 0);
            connect(box, &QCheckBox::toggled, this, [&camera, property, exposure](bool on) {
                camera.SetControlValue(property, exposure ? (on ? CVCCameraCtrl::kAutomaticExposure
                                                                : CVCCameraCtrl::kManualExposure)
                                                          : (on ? 1 : 0));
            });
            m_editors[control.name] = box;
            form->addRow(name, box);
        } else {
            // V4L2 controls are integers; their ranges are not told through the back-end.
            auto* spin = new QSpinBox(this);
            spin->setRange(-100000, 1000000);
            // Values outside the range set above are clamped by the spin box.
            spin->setValue(int(std::lround(control.value)));
            connect(spin, &QSpinBox::valueChanged, this,
                    [&camera, property](int value) { camera.SetControlValue(property, value); });
            m_editors[control.name] = spin;
            form->addRow(name, spin);
        }
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Edits take effect as they are made, so the dialog has only a Close button, mapped to reject.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QWidget* CCameraPropertyDlg::Editor(const std::string& name) const {
    const auto it = m_editors.find(name);
    // Null for a name the camera did not offer when the dialog was built.
    return it == m_editors.end() ? nullptr : it->second;
}

CCameraArrayCtrl::~CCameraArrayCtrl() {
    // Stops at the first camera whose Close fails; the cameras after it are not closed by this
    // loop.
    for (auto& camera : m_cameras) {
        if (!camera->Close()) {
            break;
        }
    }
}

// Index is logical: m_order[index] names the position in m_cameras. With order {1, 0}, index 0
// reaches the camera created second. Null past m_count, past the order, or for a position with no
// camera.
ICameraCtrl* CCameraArrayCtrl::CameraAt(int index) const {
    if (index < 0 || index >= m_count || index >= static_cast<int>(m_order.size())) {
        return nullptr;
    }
    return GetCameraByPosition(m_order[index]);
}

ICameraCtrl* CCameraArrayCtrl::GetCameraByPosition(int position) const {
    if (position < 0 || position >= static_cast<int>(m_cameras.size())) {
        return nullptr;
    }
    return m_cameras[position].get();
}

// index -1 runs op on every camera in creation order until one fails.
template <class Op>
bool CCameraArrayCtrl::ForCameras(int index, Op op) {
    // Index -1 follows creation order rather than m_order and stops at the first failure: if
    // Start(-1) fails on the second camera, the first stays started and the third is never tried.
    if (index == -1) {
        for (auto& camera : m_cameras) {
            if (!op(*camera)) {
                return false;
            }
        }
        return true;
    }
    ICameraCtrl* camera = CameraAt(index);
    return camera != nullptr && op(*camera);
}

bool CCameraArrayCtrl::Init(int count, cv::Size frameSize) {
    // m_count counts the cameras initialised so far. On failure the earlier cameras stay in the
    // array and in the count, and the failing one is dropped.
    m_count = 0;
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<ICameraCtrl> camera = CreateCamera(i);
        if (!camera || !camera->Init(frameSize)) {
            return false;
        }
        m_cameras.push_back(std::move(camera));
        // The initial order is the identity, so logical index i starts as creation position i.
        m_order.push_back(i);
        ++m_count;
    }
    return true;
}

bool CCameraArrayCtrl::SetDeviceIndex(int index, int device) {
    ICameraCtrl* camera = CameraAt(index);
    return camera != nullptr && camera->SetDeviceIndex(device);
}

bool CCameraArrayCtrl::Close() {
    // Stops at the first camera whose Close fails, answering false.
    for (auto& camera : m_cameras) {
        if (!camera->Close()) {
            return false;
        }
    }
    return true;
}

bool CCameraArrayCtrl::SetOrder(const std::vector<int>& order) {
    const int cameras = static_cast<int>(m_cameras.size());
    // Every entry must name an existing position; length and repeats are not checked, so one
    // camera can answer two indices, and an order shorter than m_count makes the later indices
    // answer null.
    if (std::any_of(order.begin(), order.end(), [cameras](int p) { return p < 0 || p >= cameras; })) {
        return false;
    }
    m_order = order;
    return true;
}

// Like the forwards below, this answers false when the logical index has no camera.
bool CCameraArrayCtrl::Reserved7(int index) {
    ICameraCtrl* camera = CameraAt(index);
    return camera != nullptr && camera->Reserved4();
}

bool CCameraArrayCtrl::Reserved8(int index) {
    ICameraCtrl* camera = CameraAt(index);
    return camera != nullptr && camera->Reserved5();
}

cv::Size CCameraArrayCtrl::GetFrameSize(int index) const {
    const ICameraCtrl* camera = CameraAt(index);
    return camera ? camera->GetFrameSize() : cv::Size(0, 0);
}

cv::Rect CCameraArrayCtrl::GetImageRect(int index) const {
    const ICameraCtrl* camera = CameraAt(index);
    return camera ? camera->GetImageRect() : cv::Rect();
}

int CCameraArrayCtrl::GetBitCount(int index) const {
    const ICameraCtrl* camera = CameraAt(index);
    // -1 when the logical index has no camera.
    return camera ? camera->GetBitCount() : -1;
}

void CCameraArrayCtrl::Reserved12(int index, int value) {
    if (ICameraCtrl* camera = CameraAt(index)) {
        camera->Reserved9(value);
    }
}

void CCameraArrayCtrl::SetExposureTime(int index, double exposure) {
    if (ICameraCtrl* camera = CameraAt(index)) {
        camera->SetExposureTime(exposure);
    }
}

bool CCameraArrayCtrl::IsStarted(int index) const {
    const ICameraCtrl* camera = CameraAt(index);
    return camera != nullptr && camera->IsStarted();
}

bool CCameraArrayCtrl::Start(int index) {
    return ForCameras(index, [](ICameraCtrl& c) { return c.Start(); });
}

bool CCameraArrayCtrl::Stop(int index) {
    return ForCameras(index, [](ICameraCtrl& c) { return c.Stop(); });
}

bool CCameraArrayCtrl::Reserved17(int index) {
    ICameraCtrl* camera = CameraAt(index);
    return camera != nullptr && camera->Reserved14();
}

bool CCameraArrayCtrl::BeginCapture(int index) {
    return ForCameras(index, [](ICameraCtrl& c) { return c.BeginCapture(); });
}

bool CCameraArrayCtrl::EndCapture(int index) {
    return ForCameras(index, [](ICameraCtrl& c) { return c.EndCapture(); });
}

bool CCameraArrayCtrl::Capture(int index, cv::Mat& image) {
    ICameraCtrl* camera = CameraAt(index);
    return camera != nullptr && camera->Capture(image);
}

bool CCameraArrayCtrl::Retrieve(int index, cv::Mat& image) {
    ICameraCtrl* camera = CameraAt(index);
    return camera != nullptr && camera->Retrieve(image);
}

bool CCameraArrayCtrl::ShowPropertyDialog(int index) {
    ICameraCtrl* camera = CameraAt(index);
    return camera != nullptr && camera->ShowPropertyDialog();
}

void CCameraArrayCtrl::SetSettings(const std::vector<CameraSettings>& settings) {
    // Ignored unless there is exactly one entry per logical index; entry i goes to the camera at
    // logical index i, so it follows m_order.
    if (m_count <= 0 || static_cast<int>(settings.size()) != m_count) {
        return;
    }
    for (int i = 0; i < m_count; ++i) {
        if (ICameraCtrl* camera = CameraAt(i)) {
            camera->SetSettings(settings[i]);
        }
    }
}

std::vector<CameraSettings> CCameraArrayCtrl::GetSettings() const {
    // Indices with no camera keep a default-constructed entry.
    std::vector<CameraSettings> settings(m_count > 0 ? m_count : 0);
    for (int i = 0; i < m_count; ++i) {
        if (const ICameraCtrl* camera = CameraAt(i)) {
            settings[i] = camera->GetSettings();
        }
    }
    return settings;
}

bool CCameraArrayCtrl::Reserved25(int index) {
    ICameraCtrl* camera = CameraAt(index);
    return camera != nullptr && camera->Reserved22();
}

std::unique_ptr<ICameraCtrl> CVCCameraArrayCtrl::CreateCamera(int cameraNumber) {
    // Each camera is constructed with its creation number.
    return std::make_unique<CVCCameraCtrl>(cameraNumber);
}
