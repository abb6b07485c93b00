// The video-capture camera through the real capture back-end: a video file stands in for the
// device, so the frame size the camera delivers is the file's. The camera's controls are
// kept in a table that answers as a V4L2 device does (-1 for a control it lacks).
#include "lumetra/core/CameraCtrl.h"
#include "lumetra/core/GrayCodeSequence.h"
#include "tests/support/rig/VideoFileCamera.h"
#include "tests/support/rig/VirtualRig.h"
#include "tests/support/tecuma/QtTestApp.h"

#include <QCheckBox>
#include <QSpinBox>
#include <gtest/gtest.h>
#include <opencv2/videoio.hpp>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using calibrig::FileCamera;
using calibrig::FileCameraArray;
using calibrig::VideoFile;

std::map<int, double> Webcam() {
    return {{cv::CAP_PROP_AUTO_EXPOSURE, 3}, {cv::CAP_PROP_EXPOSURE, 156}, {cv::CAP_PROP_GAIN, 0},
            {cv::CAP_PROP_BRIGHTNESS, 128}};
}

class VideoCamera : public ::testing::Test {
protected:
    calibrig::ScratchFolder folder{"lumetra_video_camera"};
    VideoFile video{folder};
};

TEST_F(VideoCamera, AFrameSizeTheCameraDoesNotDeliverIsRefused) {
    struct Case {
        cv::Size asked;
        bool accepted;
    } cases[] = {{{1920, 1080}, false}, {{320, 200}, false}, {{320, 240}, true}};
    for (const Case& c : cases) {
        FileCamera camera(video.Path());
        EXPECT_EQ(camera.Init(c.asked), c.accepted) << c.asked;
        EXPECT_EQ(camera.GetFrameSize(), c.accepted ? c.asked : cv::Size(0, 0)) << c.asked;
        EXPECT_EQ(camera.Start(), c.accepted) << c.asked;
        if (!c.accepted)
            continue;
        cv::Mat frame;
        ASSERT_TRUE(camera.Capture(frame));
        EXPECT_EQ(frame.size(), c.asked);
        EXPECT_EQ(frame.type(), CV_8UC3);
    }
    // The set reports the failure of its only camera; the application then shows its message.
    FileCameraArray cameras(video.Path());
    EXPECT_FALSE(cameras.Init(1, {1920, 1080}));
}

TEST_F(VideoCamera, ExposureIsHeldManualAndPutBackOnEveryOpen) {
    FileCamera camera(video.Path(), Webcam());
    ASSERT_TRUE(camera.Init({320, 240}));
    // Opened without an exposure asked for: the automatic exposure goes off.
    EXPECT_EQ(camera.device[cv::CAP_PROP_AUTO_EXPOSURE], CVCCameraCtrl::kManualExposure);
    EXPECT_EQ(camera.device[cv::CAP_PROP_EXPOSURE], 156);

    // Asked while closed: kept for the next open.
    EXPECT_TRUE(camera.SetExposureTime(30));
    camera.device[cv::CAP_PROP_AUTO_EXPOSURE] = 3;  // another program turned it back on
    ASSERT_TRUE(camera.BeginCapture());
    EXPECT_EQ(camera.device[cv::CAP_PROP_AUTO_EXPOSURE], CVCCameraCtrl::kManualExposure);
    EXPECT_EQ(camera.device[cv::CAP_PROP_EXPOSURE], 30);
    // Asked while open: at once.
    camera.writes.clear();
    EXPECT_TRUE(camera.SetExposureTime(12));
    EXPECT_EQ(camera.writes, (std::vector<std::pair<int, double>>{{cv::CAP_PROP_AUTO_EXPOSURE, 1},
                                                                  {cv::CAP_PROP_EXPOSURE, 12}}));
    EXPECT_TRUE(camera.EndCapture());
    EXPECT_FALSE(camera.SetExposureTime(0));

    // A camera without exposure controls still opens and captures.
    FileCamera plain(video.Path());
    ASSERT_TRUE(plain.Init({320, 240}));
    ASSERT_TRUE(plain.Start());
    EXPECT_FALSE(plain.SetExposureTime(30));
    cv::Mat frame;
    EXPECT_TRUE(plain.Capture(frame));
}

TEST_F(VideoCamera, PropertyDialogOffersTheCamerasControlsAndSetsThemAtOnce) {
    FileCamera camera(video.Path(), Webcam());
    ASSERT_TRUE(camera.Init({320, 240}));
    int shown = 0;
    camera.runPropertyDialog = [&](CCameraPropertyDlg& dialog) {
        ++shown;
        EXPECT_EQ(camera.Controls().size(), 4u) << "the device is open while it shows";
        for (const char* name : {"Auto exposure", "Exposure", "Gain", "Brightness"})
            EXPECT_NE(dialog.Editor(name), nullptr) << name;
        EXPECT_EQ(dialog.Editor("Focus"), nullptr) << "a control the camera lacks is not offered";
        dialog.show();
        for (const char* name : {"Auto exposure", "Exposure", "Gain", "Brightness"}) {
            const QWidget* editor = dialog.Editor(name);
            EXPECT_TRUE(dialog.rect().contains(editor->geometry())) << name;
            EXPECT_GE(editor->width(), editor->minimumSizeHint().width()) << name;
        }
        auto* automatic = qobject_cast<QCheckBox*>(dialog.Editor("Auto exposure"));
        auto* gain = qobject_cast<QSpinBox*>(dialog.Editor("Gain"));
        auto* exposure = qobject_cast<QSpinBox*>(dialog.Editor("Exposure"));
        ASSERT_TRUE(automatic && gain && exposure);
        EXPECT_FALSE(automatic->isChecked());
        EXPECT_EQ(exposure->value(), 156);
        gain->setValue(7);
        EXPECT_EQ(camera.device[cv::CAP_PROP_GAIN], 7);
        exposure->setValue(80);
        EXPECT_EQ(camera.device[cv::CAP_PROP_EXPOSURE], 80);
    };
    // Without a preview the device is opened for the dialog and closed again.
    const int opens = camera.opens;
    EXPECT_TRUE(camera.ShowPropertyDialog());
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(camera.opens, opens + 1);
    EXPECT_TRUE(camera.Controls().empty()) << "closed again";

    // What was set there holds at the next open, even when the driver lost it.
    camera.device[cv::CAP_PROP_GAIN] = 0;
    camera.device[cv::CAP_PROP_EXPOSURE] = 156;
    ASSERT_TRUE(camera.Start());
    EXPECT_EQ(camera.device[cv::CAP_PROP_GAIN], 7);
    EXPECT_EQ(camera.device[cv::CAP_PROP_EXPOSURE], 80);
    EXPECT_EQ(camera.device[cv::CAP_PROP_AUTO_EXPOSURE], CVCCameraCtrl::kManualExposure);

    // Automatic exposure on from the dialog, while the preview runs.
    camera.runPropertyDialog = [&](CCameraPropertyDlg& dialog) {
        qobject_cast<QCheckBox*>(dialog.Editor("Auto exposure"))->setChecked(true);
    };
    EXPECT_TRUE(camera.ShowPropertyDialog());
    EXPECT_TRUE(camera.IsStarted());
    EXPECT_EQ(camera.device[cv::CAP_PROP_AUTO_EXPOSURE], CVCCameraCtrl::kAutomaticExposure);
}

TEST_F(VideoCamera, EveryExposureStepOfTheMergeIsSetOnTheCamera) {
    halvik::FakeClock clock;
    calibrig::FakeProjector projector(clock);
    CProjectionParam projection;
    projection.PjInfo.width = 256;
    projection.PjInfo.height = 192;
    projection.WaitTime = 0;
    CGrayCodeParam param;
    param.ImageSize.width = 256;
    param.ImageSize.height = 192;
    CUVGrayCodePairArray sequence;
    ASSERT_TRUE(sequence.Init(param));
    ASSERT_TRUE(sequence.CreatePatterns(projection, param));

    FileCameraArray cameras(video.Path());
    ASSERT_TRUE(cameras.Init(1, {320, 240}));
    CCaptureParam capture;
    capture.MaxExposureTime = 30;
    capture.MinExposureTime = 6;
    capture.VarExposureStep = 2;
    sequence.SetClock(clock);
    EXPECT_TRUE(sequence.Capture(cameras, projector, {capture}, projection, {folder.Path()}));
    // Each step's pictures were all taken at that step's exposure, longest first.
    const std::vector<double>& seen = cameras.Camera().exposureOfCaptures;
    ASSERT_EQ(seen.size(), size_t(3 * sequence.PatternCount()));
    std::vector<double> steps;
    for (double exposure : seen)
        if (steps.empty() || steps.back() != exposure)
            steps.push_back(exposure);
    EXPECT_EQ(steps, (std::vector<double>{30, 18, 6}));
    EXPECT_EQ(cameras.Camera().device[cv::CAP_PROP_AUTO_EXPOSURE], CVCCameraCtrl::kManualExposure);
}

}  // namespace
