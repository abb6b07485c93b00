#pragma once
// The video-capture camera on a video file: the real capture back-end delivers the file's
// frames, so the frame size the camera gets is the file's. Its controls live in a table
// that answers as a V4L2 device does (-1 for a control it lacks).
#include "lumetra/core/CameraCtrl.h"
#include "tests/support/rig/VirtualRig.h"

#include <opencv2/videoio.hpp>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace calibrig {

// A 320 x 240 motion-JPEG file of numbered grey frames, enough for a few hundred captures.
class VideoFile {
public:
    explicit VideoFile(const ScratchFolder& folder, int frames = 700)
        : m_path(folder.Path() + "camera.avi") {
        cv::VideoWriter writer(m_path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30, cv::Size(320, 240));
        for (int i = 0; i < frames; ++i)
            writer.write(cv::Mat(240, 320, CV_8UC3, cv::Scalar::all(i % 256)));
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// The camera on a video file; its controls live in a table.
class FileCamera : public CVCCameraCtrl {
public:
    FileCamera(std::string path, std::map<int, double> controls = {})
        : CVCCameraCtrl(0), device(std::move(controls)), m_path(std::move(path)) {}

    std::map<int, double> device;                // control values as the driver holds them
    std::vector<std::pair<int, double>> writes;  // every control written, in order
    std::vector<double> exposureOfCaptures;      // the driver's exposure at every capture
    int opens = 0;

    bool Capture(cv::Mat& image) override {
        if (device.count(cv::CAP_PROP_EXPOSURE))
            exposureOfCaptures.push_back(device[cv::CAP_PROP_EXPOSURE]);
        return CVCCameraCtrl::Capture(image);
    }

protected:
    bool OpenCapture(cv::VideoCapture& capture, int) override {
        ++opens;
        return capture.open(m_path, cv::CAP_ANY);
    }
    bool SetControl(int property, double value) override {
        writes.emplace_back(property, value);
        const auto it = device.find(property);
        if (it == device.end())
            return false;
        it->second = value;
        return true;
    }
    double GetControl(int property) override {
        const auto it = device.find(property);
        return it == device.end() ? -1 : it->second;
    }

private:
    std::string m_path;
};

// A set of file cameras, as the application's set of device cameras.
class FileCameraArray : public CCameraArrayCtrl {
public:
    explicit FileCameraArray(std::string path) : m_path(std::move(path)) {}
    std::unique_ptr<ICameraCtrl> CreateCamera(int) override {
        return std::make_unique<FileCamera>(m_path, std::map<int, double>{{cv::CAP_PROP_AUTO_EXPOSURE, 3},
                                                                          {cv::CAP_PROP_EXPOSURE, 156}});
    }
    FileCamera& Camera() { return static_cast<FileCamera&>(*GetCameraByPosition(0)); }

private:
    std::string m_path;
};

}  // namespace calibrig
