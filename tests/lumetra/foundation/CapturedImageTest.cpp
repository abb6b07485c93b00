// Captured pictures and picture sets: paths, files, text and XML forms, capture through a
// camera set.
#include "lumetra/core/CameraCtrl.h"
#include "lumetra/core/CapturedImage.h"
#include "tests/support/calib/VirtualCamera.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Gives the array's NewImage hook plain CCapturedImage objects, so these tests can build picture
// sets without a picture kind of their own.
class PlainImageArray : public CCapturedImageArray {
public:
    CapturedImagePtr NewImage() const override { return std::make_shared<CCapturedImage>(); }
};

// Collects the file names in order, so two sets compare by count, order and spelling with one
// vector equality.
std::vector<std::string> Names(const CCapturedImageArray& a) {
    std::vector<std::string> names;
    for (const auto& image : a.Images()) {
        names.push_back(image->GetFileName());
    }
    return names;
}

// A folder of its own per test, removed afterwards whatever happened.
class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test's name and the process id keep this folder apart from other tests and from
        // other runs of the binary; remove_all first clears what a run that stopped before
        // TearDown left behind.
        dir = fs::temp_directory_path() /
              ("h8-captured-" + std::string(info->name()) + "-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string Dir() const { return dir.string(); }
    fs::path dir;
};

}  // namespace

// A trailing slash on the folder adds no second slash, the sub-path is glued to the name with no
// separator, and an empty folder leaves a path relative to the working folder.
TEST(CapturedImagePath, DirectorySubPathAndName) {
    struct Case {
        const char *dir, *sub, *name, *path;
    } cases[] = {
        {"/w/cam0", "vs1-", "02.bmp", "/w/cam0/vs1-02.bmp"},
        {"/w/cam0/", "vs1-", "02.bmp", "/w/cam0/vs1-02.bmp"},
        {"/w/cam0", "Debug/", "mask.png", "/w/cam0/Debug/mask.png"},
        {"", "", "02.bmp", "02.bmp"},
        {"", "pre", "a.png", "prea.png"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CapturedImagePath(c.dir, c.sub, c.name), c.path);
    }
}

// Save fails first for a missing name, then for missing pixels, and writes no file either time;
// Load fails while nothing is on disk.
TEST_F(TempDir, SaveAndLoadKeepDepthAndChannels) {
    CCapturedImage image;
    EXPECT_FALSE(image.Save(Dir(), "")) << "no name";
    image.SetFileName("a.png");
    EXPECT_FALSE(image.Save(Dir(), "")) << "no pixels";
    EXPECT_FALSE(fs::exists(dir / "a.png"));
    EXPECT_FALSE(image.Load(Dir(), ""));

    for (int channels : {1, 3}) {
        // The bit count is channels times eight: 8 gives one channel, 24 gives three.
        ASSERT_TRUE(image.CreateByBitCount({7, 5}, channels * 8));
        cv::randu(image.GetImage(), 0, 255);
        const cv::Mat original = image.GetImage().clone();
        // PNG is lossless, so after the round trip the type matches and the largest pixel
        // difference (NORM_INF) is exactly 0.
        ASSERT_TRUE(image.Save(Dir(), "p-"));
        EXPECT_TRUE(fs::exists(dir / "p-a.png"));
        image.ReleaseImage();
        EXPECT_FALSE(image.HasImage());
        // Loading with a trailing slash on the folder finds the same "p-a.png" that Save wrote.
        ASSERT_TRUE(image.Load(Dir() + "/", "p-"));
        ASSERT_EQ(image.GetImage().type(), original.type());
        EXPECT_EQ(cv::norm(image.GetImage(), original, cv::NORM_INF), 0.0);
    }
    image.SetFileName("a.unknown-format");
    EXPECT_FALSE(image.Save(Dir(), ""));
    image.SetFileName("missing.png");
    // A failed Load leaves no picture behind, not the one loaded before.
    EXPECT_FALSE(image.Load(Dir(), ""));
    EXPECT_FALSE(image.HasImage());
}

TEST(CapturedImage, CreateKeepsContentOfTheSameShapeAndResamplesInPlace) {
    CCapturedImage image;
    ASSERT_TRUE(image.Create({4, 3}, CV_8U, 1));
    image.GetImage().setTo(9);
    const uchar* data = image.GetImage().data;
    // A second Create of the same size, depth and channels keeps both the buffer address and the
    // value 9 written into it.
    ASSERT_TRUE(image.Create({4, 3}, CV_8U, 1));
    EXPECT_EQ(image.GetImage().data, data);
    EXPECT_EQ(image.GetImage().at<uchar>(2, 3), 9);
    EXPECT_FALSE(image.CreateByBitCount({4, 3}, 0));
    // 32 bits gives CV_8UC4; a four-channel picture is the one WarpPerspective is checked to
    // refuse.
    ASSERT_TRUE(image.CreateByBitCount({4, 3}, 32));
    EXPECT_EQ(image.GetImage().type(), CV_8UC4);
    EXPECT_FALSE(image.WarpPerspective(cv::Matx33d::eye())) << "four channels are not resampled";

    image.Create({6, 5}, CV_8U, 3);
    cv::randu(image.GetImage(), 0, 255);
    const cv::Mat before = image.GetImage().clone();
    // An identity homography and an identity lens must each leave every pixel exactly as it was.
    ASSERT_TRUE(image.WarpPerspective(cv::Matx33d::eye()));
    EXPECT_EQ(cv::norm(image.GetImage(), before, cv::NORM_INF), 0.0);
    CIntrinsicParam lens;
    lens.SetIdentity();
    ASSERT_TRUE(image.Undistort(lens));
    EXPECT_EQ(cv::norm(image.GetImage(), before, cv::NORM_INF), 0.0);
}

TEST(CapturedImageArray, TextFormIsUnambiguousAndReadsTheOlderForm) {
    PlainImageArray a;
    ASSERT_TRUE(a.Create({"02.bmp", "03.bmp"}));
    std::ostringstream out;
    ASSERT_TRUE(a.WriteText(out));
    // The count stands on a line of its own. That is what lets names begin with digits: in the
    // older form the count runs straight into the first name, so "2a.bmp" reads as count 2 and
    // name "a.bmp".
    EXPECT_EQ(out.str(), "2\r\n02.bmp\r\n03.bmp\r\n");

    struct Case {
        const char* what;
        std::string text;
        bool ok;
        std::vector<std::string> names;
    } cases[] = {
        {"own form, names with digits", out.str(), true, {"02.bmp", "03.bmp"}},
        {"older form", "2a.bmp\r\nb.bmp\r\n", true, {"a.bmp", "b.bmp"}},
        {"older form, LF only", "2a.bmp\nb.bmp", true, {"a.bmp", "b.bmp"}},
        {"empty set", "0\r\n", true, {}},
        {"older empty set", "0", true, {}},
        {"truncated", "3\r\na.bmp\r\n", false, {}},
        {"negative count", "-2\r\na\r\nb\r\n", false, {}},
        {"implausible count", "99999999999999999999\r\n", false, {}},
        {"no count", "a.bmp\r\n", false, {}},
        {"empty stream", "", false, {}},
    };
    for (const Case& c : cases) {
        PlainImageArray b;
        // Each set starts with one entry, "old", so a successful read has to replace it, and a
        // refused count of 3 or more must not leave that many entries (checked below).
        b.Resize(1, "old");
        std::istringstream in(c.text);
        EXPECT_EQ(b.ReadText(in), c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(Names(b), c.names) << c.what;
        }
        EXPECT_LE(b.GetCount(), 3) << c.what;
    }
    // Long lines are cut to the name length the files allow.
    PlainImageArray c;
    // 300 characters come back as 259.
    std::istringstream longLine("1\r\n" + std::string(300, 'x') + "\r\n");
    ASSERT_TRUE(c.ReadText(longLine));
    EXPECT_EQ(c.GetAt(0)->GetFileName().size(), 259u);
}

TEST(CapturedImageArray, XmlFormRoundTripAndCounts) {
    PlainImageArray a;
    ASSERT_TRUE(a.Create({"00.bmp", "01.bmp", "x y.png"}));
    // MEMORY storage writes into a string, so no file is needed.
    cv::FileStorage out(".xml", cv::FileStorage::WRITE | cv::FileStorage::MEMORY);
    ASSERT_TRUE(a.WriteXml(out, "Images"));
    const std::string text = out.releaseAndGetString();
    EXPECT_NE(text.find("<Num>3</Num>"), std::string::npos) << text;

    cv::FileStorage in(text, cv::FileStorage::READ | cv::FileStorage::MEMORY);
    PlainImageArray b;
    // ReadXml takes either a parent node together with the element's name, or the element itself
    // with an empty name.
    ASSERT_TRUE(b.ReadXml(in.root(), "Images"));
    EXPECT_EQ(Names(b), Names(a));
    PlainImageArray c;
    ASSERT_TRUE(c.ReadXml(in["Images"], ""));
    EXPECT_EQ(Names(c), Names(a));

    // A missing Num reads as zero items even though one item is present. Too few items fails, yet
    // the count of 2 is already set.
    struct Case {
        const char* what;
        std::string body;
        bool ok;
        int count;
    } cases[] = {
        {"Num as a real", "<Num>1.</Num><I><_><FileName>a.bmp</FileName></_></I>", true, 1},
        {"no Num", "<I><_><FileName>a.bmp</FileName></_></I>", true, 0},
        {"fewer items than Num", "<Num>2</Num><I><_><FileName>a.bmp</FileName></_></I>", false, 2},
        {"negative Num", "<Num>-1</Num>", false, 0},
        {"implausible Num", "<Num>1000000000</Num>", false, 0},
    };
    for (const Case& k : cases) {
        cv::FileStorage fsIn("<?xml version=\"1.0\"?>\n<opencv_storage><Images>" + k.body + "</Images></opencv_storage>",
                             cv::FileStorage::READ | cv::FileStorage::MEMORY);
        PlainImageArray d;
        EXPECT_EQ(d.ReadXml(fsIn.root(), "Images"), k.ok) << k.what;
        EXPECT_EQ(d.GetCount(), k.count) << k.what;
    }
}

TEST(CapturedImageArray, EmptyAndOutOfRange) {
    PlainImageArray a;
    // An empty set passes both checks, since no picture lacks pixels or a name; GetAt then gives
    // nullptr for 0, and after Resize(2) for 2 and -1.
    EXPECT_TRUE(a.HasImages());
    EXPECT_TRUE(a.HasFileNames());
    EXPECT_EQ(a.GetAt(0), nullptr);
    ASSERT_TRUE(a.Resize(2, "n.png"));
    EXPECT_EQ(a.GetAt(2), nullptr);
    EXPECT_EQ(a.GetAt(-1), nullptr);
    EXPECT_FALSE(a.HasImages());
    EXPECT_TRUE(a.CreateImagesByBitCount({3, 2}, 24));
    EXPECT_TRUE(a.HasImages());
    a.ReleaseImages();
    EXPECT_FALSE(a.HasImages());
    a.ClearFileNames();
    EXPECT_FALSE(a.HasFileNames());
    // Two pictures and no folders make LoadAll fail.
    EXPECT_TRUE(a.LoadAll({}, "") == false) << "fewer folders than pictures";
}

TEST_F(TempDir, CaptureRetrieveSaveAndLoadThroughACameraSet) {
    calibtest::CameraModel model;
    model.frameSize = {24, 16};
    // The two cameras see flat sheets of 50 and 150, so any pixel of a captured picture shows
    // which camera it came from.
    model.sheetToCamera = cv::Matx33d(3, 0, 0, 0, 2, 0, 0, 0, 1);
    calibtest::VirtualCameraArray cameras(model);
    ASSERT_TRUE(cameras.Init(2, model.frameSize));
    cameras.Camera(0)->SetSheet(cv::Mat(8, 8, CV_8UC1, cv::Scalar(50)));
    cameras.Camera(1)->SetSheet(cv::Mat(8, 8, CV_8UC1, cv::Scalar(150)));

    PlainImageArray one;
    one.Resize(1, "x.png");
    ASSERT_TRUE(cameras.BeginCapture(-1));
    // Two cameras and one picture make CaptureAll fail.
    EXPECT_FALSE(one.CaptureAll(cameras)) << "more cameras than pictures";

    PlainImageArray set;
    set.Resize(2, "07.png");
    ASSERT_TRUE(set.CaptureAll(cameras));
    EXPECT_TRUE(cameras.EndCapture(-1));
    // Picture 1 holds camera 1's grey of 150, spread over three channels: picture i comes from
    // camera i.
    EXPECT_EQ(set.GetAt(1)->GetImage().at<cv::Vec3b>(3, 3), cv::Vec3b(150, 150, 150));

    fs::create_directories(dir / "cam0");
    fs::create_directories(dir / "cam1");
    const std::vector<std::string> folders = {(dir / "cam0").string(), (dir / "cam1").string()};
    // Picture i is saved into folder i under the prefix, giving cam1/vs0-07.png.
    ASSERT_TRUE(set.RetrieveAndSaveAll(cameras, folders, "vs0-"));
    EXPECT_TRUE(fs::exists(dir / "cam1" / "vs0-07.png"));
    EXPECT_FALSE(set.SaveAll({folders[0]}, "")) << "fewer folders than pictures";

    PlainImageArray back;
    back.Resize(2, "07.png");
    ASSERT_TRUE(back.LoadAll(folders, "vs0-"));
    EXPECT_EQ(back.GetAt(0)->GetImage().at<cv::Vec3b>(3, 3), cv::Vec3b(50, 50, 50));
    back.Resize(2, "08.png");
    // No 08.png was saved, so LoadAll fails.
    EXPECT_FALSE(back.LoadAll(folders, "vs0-"));

    // What stands under a picture's name in the work folder may be no picture: a FIFO
    // without a writer, an endless device behind a link, a huge sparse file, a damaged
    // file. Each load fails at once (a block shows as this test's time-out); the good
    // picture beside it still loads.
    const fs::path bad = dir / "cam1" / "vs0-09.png";
    // The four plants are a FIFO, a link to /dev/zero, a sparse file of 6 << 30 = 6442450944
    // bytes, and a PNG signature followed by junk.
    const std::function<void()> plant[] = {
        [&] { ASSERT_EQ(::mkfifo(bad.c_str(), 0600), 0); },
        [&] { fs::create_symlink("/dev/zero", bad); },
        [&] {
            std::ofstream(bad) << "";
            ASSERT_EQ(::truncate(bad.c_str(), off_t{6} << 30), 0);
        },
        [&] { std::ofstream(bad) << "\x89PNG\r\n\x1a\n damaged"; },
    };
    // cam0 holds a good 09 picture, so picture 0 must still load while picture 1 fails.
    fs::copy_file(dir / "cam0" / "vs0-07.png", dir / "cam0" / "vs0-09.png");
    for (size_t i = 0; i < std::size(plant); ++i) {
        SCOPED_TRACE(i);
        // The previous plant goes first, because mkfifo and create_symlink fail when the path
        // already exists.
        fs::remove(bad);
        plant[i]();
        back.Resize(2, "09.png");
        EXPECT_FALSE(back.LoadAll(folders, "vs0-"));
        EXPECT_TRUE(back.GetAt(1)->GetImage().empty()) << "nothing decoded";
        EXPECT_EQ(back.GetAt(0)->GetImage().at<cv::Vec3b>(3, 3), cv::Vec3b(50, 50, 50));
    }
}
