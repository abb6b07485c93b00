#include "CameraCtrl.h"

#include <algorithm>

CVCCameraCtrl::~CVCCameraCtrl() { m_capture.release(); }

bool CVCCameraCtrl::OpenDevice(int device, cv::Size size) {
    if (!m_capture.open(device, cv::CAP_V4L2)) {
        return false;
    }
    // Fewer queued buffers means fewer stale frames to drop on every capture.
    m_capture.set(cv::CAP_PROP_BUFFERSIZE, 1);
    if (!m_capture.set(cv::CAP_PROP_FRAME_WIDTH, size.width) ||
        !m_capture.set(cv::CAP_PROP_FRAME_HEIGHT, size.height)) {
        m_capture.release();
        return false;
    }
    return true;
}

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
    if (!m_capture.open(device, cv::CAP_V4L2)) {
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
    return OpenDevice(m_deviceIndex, GetFrameSize());
}

bool CVCCameraCtrl::EndCapture() {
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
    for (int i = 0; i < queued; ++i) {
        if (!m_capture.grab()) {
            return false;
        }
    }
    cv::Mat frame;
    if (!m_capture.read(frame) || frame.empty()) {
        return false;
    }
    image = frame;
    return true;
}

bool CVCCameraCtrl::Retrieve(cv::Mat&) { return true; }  // Capture already filled the image

bool CVCCameraCtrl::ShowPropertyDialog() { return m_capture.set(cv::CAP_PROP_SETTINGS, 0); }

CCameraArrayCtrl::~CCameraArrayCtrl() {
    for (auto& camera : m_cameras) {
        if (!camera->Close()) {
            break;
        }
    }
}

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
    m_count = 0;
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<ICameraCtrl> camera = CreateCamera(i);
        if (!camera || !camera->Init(frameSize)) {
            return false;
        }
        m_cameras.push_back(std::move(camera));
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
    for (auto& camera : m_cameras) {
        if (!camera->Close()) {
            return false;
        }
    }
    return true;
}

bool CCameraArrayCtrl::SetOrder(const std::vector<int>& order) {
    const int cameras = static_cast<int>(m_cameras.size());
    if (std::any_of(order.begin(), order.end(), [cameras](int p) { return p < 0 || p >= cameras; })) {
        return false;
    }
    m_order = order;
    return true;
}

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
    return std::make_unique<CVCCameraCtrl>(cameraNumber);
}
