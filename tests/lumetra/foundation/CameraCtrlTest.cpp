// Camera sets: logical order, -1 loops, defaults for bad indexes and orders; the
// video-capture camera without a device.
#include "lumetra/core/CameraCtrl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records what it is asked, and fails where told.
class FakeCamera : public ICameraCtrl {
public:
    // Each noted call appends its name and the camera id to the shared log, for example "Start1",
    // and returns the configured result. The log records the order of calls across every camera.
    FakeCamera(int id, std::vector<std::string>* log) : m_id(id), m_log(log) {}
    bool failOpen = false, failClose = false;
    cv::Size size;
    CameraSettings settings;

    bool Init(cv::Size s) override { size = s; return Note("Init", !failOpen); }
    bool SetDeviceIndex(int) override { return Note("SetDeviceIndex", true); }
    bool Close() override { return Note("Close", !failClose); }
    bool Reserved4() override { return true; }
    bool Reserved5() override { return true; }
    cv::Size GetFrameSize() const override { return size; }
    cv::Rect GetImageRect() const override { return {0, 0, size.width, size.height}; }
    int GetBitCount() const override { return 24; }
    bool Reserved9(int) override { return true; }
    // Exposure changes always fail on this fake camera.
    bool SetExposureTime(double) override { return Note("SetExposureTime", false); }
    bool IsStarted() const override { return false; }
    bool Start() override { return Note("Start", !failOpen); }
    bool Stop() override { return Note("Stop", true); }
    bool Reserved14() override { return false; }
    bool BeginCapture() override { return Note("BeginCapture", !failOpen); }
    bool EndCapture() override { return Note("EndCapture", true); }
    bool Capture(cv::Mat& image) override {
        // The pixel holds the camera's id, so a capture shows which created camera answered.
        image = cv::Mat(1, 1, CV_8UC3, cv::Scalar::all(m_id));
        return Note("Capture", true);
    }
    bool Retrieve(cv::Mat&) override { return true; }
    bool ShowPropertyDialog() override { return true; }
    void SetSettings(const CameraSettings& s) override { settings = s; }
    CameraSettings GetSettings() const override { return settings; }
    bool Reserved22() override { return true; }

private:
    bool Note(const char* what, bool result) {
        m_log->push_back(std::string(what) + std::to_string(m_id));
        return result;
    }
    int m_id;
    std::vector<std::string>* m_log;
};

// Init calls CreateCamera with each camera's number. The camera numbered failingInit fails Init,
// Start and BeginCapture. At looks a camera up by its position in creation order, not by its
// logical index.
class FakeArray : public CCameraArrayCtrl {
public:
    explicit FakeArray(std::vector<std::string>* log, int failingInit = -1) : m_log(log), m_failingInit(failingInit) {}
    std::unique_ptr<ICameraCtrl> CreateCamera(int n) override {
        auto camera = std::make_unique<FakeCamera>(n, m_log);
        camera->failOpen = (n == m_failingInit);
        return camera;
    }
    FakeCamera* At(int position) { return static_cast<FakeCamera*>(GetCameraByPosition(position)); }

private:
    std::vector<std::string>* m_log;
    int m_failingInit;
};

using Log = std::vector<std::string>;

}  // namespace

TEST(CameraArray, BadIndexesGiveDefaultsWithoutCallingACamera) {
    Log log;
    FakeArray set(&log);
    ASSERT_TRUE(set.Init(1, {1920, 1080}));
    log.clear();
    // With one camera, indexes 5, -1 and 1 get the defaults of -1, an empty size and an empty
    // rect. The log stays empty, which shows no camera was asked.
    EXPECT_EQ(set.GetBitCount(5), -1);
    EXPECT_EQ(set.GetFrameSize(-1), cv::Size(0, 0));
    EXPECT_EQ(set.GetImageRect(1), cv::Rect());
    EXPECT_FALSE(set.IsStarted(1));
    cv::Mat img;
    EXPECT_FALSE(set.Capture(1, img));
    EXPECT_FALSE(set.Start(2));
    EXPECT_FALSE(set.SetDeviceIndex(-5, 0));
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(set.GetFrameSize(0), cv::Size(1920, 1080));
    EXPECT_EQ(set.GetBitCount(0), 24);

    // A settings list whose length differs from the camera count is ignored.
    set.SetSettings({{1}, {2}});  // two blobs for one camera: nothing
    EXPECT_TRUE(set.At(0)->settings.empty());
    set.SetSettings({{7, 8}});
    EXPECT_EQ(set.GetSettings(), (std::vector<CameraSettings>{{7, 8}}));
}

TEST(CameraArray, OrderMapsIndexesAndLoopsKeepCreationOrder) {
    Log log;
    FakeArray set(&log);
    ASSERT_TRUE(set.Init(2, {64, 48}));
    // Order {1, 0} maps logical index 0 to the second created camera, so the capture's pixel is 1.
    ASSERT_TRUE(set.SetOrder({1, 0}));
    cv::Mat img;
    ASSERT_TRUE(set.Capture(0, img));
    EXPECT_EQ(img.at<cv::Vec3b>(0, 0)[0], 1) << "index 0 is the second camera";
    log.clear();
    // Index -1 reaches every camera in creation order, not in logical order.
    EXPECT_TRUE(set.BeginCapture(-1));
    EXPECT_EQ(log, (Log{"BeginCapture0", "BeginCapture1"}));

    // An order naming a missing camera is refused and the old one stays.
    EXPECT_FALSE(set.SetOrder({0, 2}));
    EXPECT_FALSE(set.SetOrder({-1}));
    EXPECT_EQ(set.GetOrder(), (std::vector<int>{1, 0}));
    // A shorter order leaves the unmapped indexes without a camera.
    ASSERT_TRUE(set.SetOrder({1}));
    EXPECT_FALSE(set.Capture(1, img));
    EXPECT_TRUE(set.Capture(0, img));
}

TEST(CameraArray, StartAllStopsAtTheFirstFailure) {
    Log log;
    FakeArray set(&log);
    ASSERT_TRUE(set.Init(2, {8, 8}));
    // Position 0 is the first created camera. Start(-1) stops at its failure, so the second camera
    // is never started.
    set.At(0)->failOpen = true;
    log.clear();
    EXPECT_FALSE(set.Start(-1));
    EXPECT_EQ(log, Log{"Start0"}) << "the second camera is not touched";
}

TEST(CameraArray, InitFailureKeepsEarlierCamerasAndDestructionClosesUntilAFailure) {
    Log log;
    {
        // Camera 1 fails Init. The count of 1 shows that the failed camera is not kept and camera
        // 2 is never created. On destruction the kept camera 0 is closed.
        FakeArray set(&log, 1);
        EXPECT_FALSE(set.Init(3, {8, 8}));
        EXPECT_EQ(set.GetCount(), 1);
        EXPECT_EQ(log, (Log{"Init0", "Init1"}));
    }
    EXPECT_EQ(log.back(), "Close0");
    log.clear();
    {
        FakeArray set(&log);
        ASSERT_TRUE(set.Init(3, {8, 8}));
        // Destruction closes cameras 0 and 1 and stops after camera 1 fails, so camera 2 is never
        // closed.
        set.At(1)->failClose = true;
        log.clear();
    }
    EXPECT_EQ(log, (Log{"Close0", "Close1"}));
}

TEST(VideoCaptureCamera, WithoutADeviceEverythingFailsAndNothingIsStored) {
    // No device has this number; the camera must fail, not report success.
    CVCCameraCtrl camera(9999);
    EXPECT_FALSE(camera.Init({1920, 1080}));
    EXPECT_EQ(camera.GetFrameSize(), cv::Size(0, 0));
    EXPECT_FALSE(camera.Start());
    EXPECT_FALSE(camera.IsStarted());
    EXPECT_FALSE(camera.BeginCapture());
    cv::Mat img(2, 2, CV_8UC3, cv::Scalar::all(3));
    EXPECT_FALSE(camera.Capture(img));
    // A failed capture leaves the caller's image untouched.
    EXPECT_EQ(img.at<cv::Vec3b>(0, 0), cv::Vec3b(3, 3, 3));
    EXPECT_TRUE(camera.EndCapture());
    EXPECT_TRUE(camera.Close());
    EXPECT_TRUE(camera.SetExposureTime(10.0));  // kept for the next open
    // An exposure time of zero is refused.
    EXPECT_FALSE(camera.SetExposureTime(0.0));
    EXPECT_TRUE(camera.Controls().empty());
    EXPECT_FALSE(camera.ShowPropertyDialog());  // no device to show the controls of
    // The bit count is 24 even without a device, while the image rect stays empty.
    EXPECT_EQ(camera.GetBitCount(), 24);
    EXPECT_EQ(camera.GetImageRect(), cv::Rect(0, 0, 0, 0));
}
