// Damaged calibration and image-list files on disk: each is refused before the image
// library's XML reader sees it, or fails in the reader without a crash; a good file loads.
#include "lumetra/core/CalibParam.h"
#include "lumetra/core/CapturedImage.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <atomic>

#include <filesystem>
#include <functional>
#include <limits>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

enum class Outcome { NotOpened, Refused, Failed, Loaded };

const char* Name(Outcome o) {
    static const char* const names[] = {"not opened", "refused", "failed", "loaded"};
    return names[static_cast<int>(o)];
}

class DamagedFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/lumetra-damaged-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    std::string Put(const std::string& name, const std::string& bytes) const {
        const std::string path = root_ + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // The camera-parameter file as the calibration program reads it.
    static Outcome ReadCameraParam(const std::string& path, CCalibParam& param) {
        try {
            cv::FileStorage fs;
            if (!OpenStorageXml(path, fs))
                return Outcome::NotOpened;
            param.Clear();
            return param.ReadXml(fs, cv::FileNode(), "CameraParam") ? Outcome::Loaded : Outcome::Failed;
        } catch (const cv::Exception& e) {
            return e.code == cv::Error::StsParseError && std::string(e.what()).find(path) != std::string::npos
                       ? Outcome::Refused
                       : Outcome::Failed;
        }
    }

    std::string root_;
};

// A typical camera's calibration with two poses.
CCalibParam GoodParam() {
    CCalibParam p;
    p.Clear();
    p.Version = 2;
    p.Intrinsic.K = cv::Matx33d(1400, 0.5, 960, 0, 1390, 540, 0, 0, 1);
    p.Intrinsic.Dist.k1 = -0.12;
    for (int i = 0; i < 2; ++i) {
        CExtrinsicParam e;
        e.SetPose(cv::Vec3d(0.1, -0.2 * i, 0.3), cv::Vec3d(10, 20, 500 + i));
        p.Extrinsics.push_back(e);
    }
    return p;
}

std::string GoodCameraParam() {
    const CCalibParam p = GoodParam();
    cv::FileStorage fs(".xml", cv::FileStorage::WRITE | cv::FileStorage::MEMORY);
    p.WriteXml(fs, "CameraParam");
    return fs.releaseAndGetString();
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

}  // namespace

TEST_F(DamagedFiles, CameraParameterFilesAreRefusedOrFailWithoutCrashing) {
    const std::string good = GoodCameraParam();
    std::mt19937 random(19);
    std::string noise(4096, '\0');
    for (char& c : noise)
        c = static_cast<char>(random());
    std::string xmlNoise = "<?xml version=\"1.0\"?>\n";
    for (int i = 0; i < 400; ++i)
        xmlNoise += "<>/?=\"' \n&;!-abc"[random() % 17];

    std::string deep;
    for (int i = 0; i < 20000; ++i)
        deep += "<a>";

    struct Case {
        const char* what;
        std::string bytes;
        Outcome outcome;
    };
    const Case cases[] = {
        {"good file", good, Outcome::Loaded},
        {"empty", "", Outcome::Refused},
        {"truncated prolog", "<?xml s=", Outcome::Refused},
        {"prolog only", "<?xml version=\"1.0\"?>", Outcome::Refused},
        {"truncated in the data", good.substr(0, good.find("</data>") - 3), Outcome::Refused},
        {"truncated before the root ends", good.substr(0, good.rfind("</opencv_storage>")), Outcome::Refused},
        {"truncated inside a tag", good.substr(0, good.find("<cols>") + 3), Outcome::Refused},
        {"huge matrix", Replaced(Replaced(good, "<rows>3</rows>", "<rows>100000</rows>"), "<cols>3</cols>", "<cols>100000</cols>"),
         Outcome::Refused},
        {"more numbers claimed than held", Replaced(good, "<rows>3</rows>", "<rows>4</rows>"), Outcome::Refused},
        {"multi-channel huge matrix", Replaced(Replaced(good, "<dt>d</dt>", "<dt>4d</dt>"), "<rows>3</rows>", "<rows>70000</rows>"),
         Outcome::Refused},
        {"matrix without a type", Replaced(good, "<dt>d</dt>", "<dt>x</dt>"), Outcome::Refused},
        {"an unknown element type", Replaced(good, "opencv-matrix", "opencv-nd-matrix"), Outcome::Refused},
        {"encoded block", Replaced(good, "<data>", "<data>$base64$AAAA"), Outcome::Refused},
        {"mismatched tags", Replaced(good, "</Version>", "</Versio>"), Outcome::Refused},
        {"deep nesting", "<?xml version=\"1.0\"?>\n<opencv_storage>" + deep + "</opencv_storage>", Outcome::Refused},
        {"binary noise", noise, Outcome::Refused},
        {"XML-like noise", xmlNoise, Outcome::Refused},
        {"a camera matrix of the wrong shape reaches the reader and fails there",
         Replaced(Replaced(good, "<rows>3</rows>", "<rows>1</rows>"), "<cols>3</cols>", "<cols>9</cols>"), Outcome::Failed},
        {"a pose missing", Replaced(good, "<Num>2</Num>", "<Num>3</Num>"), Outcome::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CCalibParam param;
        EXPECT_STREQ(Name(ReadCameraParam(Put("camera.xml", c.bytes), param)), Name(c.outcome));
    }
    CCalibParam param;
    EXPECT_EQ(ReadCameraParam(root_ + "/absent.xml", param), Outcome::NotOpened);
    ASSERT_EQ(::mkfifo((root_ + "/pipe.xml").c_str(), 0600), 0);
    EXPECT_EQ(ReadCameraParam(root_ + "/pipe.xml", param), Outcome::NotOpened) << "and does not wait for a writer";
    // The file's name does not choose another reader: a good file named .yml is read as XML.
    EXPECT_EQ(ReadCameraParam(Put("camera.yml", good), param), Outcome::Loaded);
    EXPECT_EQ(param.Extrinsics.size(), 2u);
    EXPECT_EQ(ReadCameraParam(Put("big.xml", std::string(kMaxStorageXmlSize + 1, ' ')), param), Outcome::Refused);
    // An endless device, also behind a link, and a huge sparse file end at once, unread.
    EXPECT_EQ(ReadCameraParam("/dev/zero", param), Outcome::NotOpened);
    ASSERT_EQ(::symlink("/dev/zero", (root_ + "/zero.xml").c_str()), 0);
    EXPECT_EQ(ReadCameraParam(root_ + "/zero.xml", param), Outcome::NotOpened);
    const std::string huge = Put("huge.xml", "");
    ASSERT_EQ(::truncate(huge.c_str(), off_t{6} << 30), 0);
    EXPECT_EQ(ReadCameraParam(huge, param), Outcome::Refused);
}

TEST_F(DamagedFiles, ImageListsAreRefusedOrFailWithoutCrashing) {
    struct Images : CCapturedImageArray {
        CapturedImagePtr NewImage() const override { return std::make_shared<CCapturedImage>(); }
    };
    const std::string head = "<?xml version=\"1.0\"?>\n<opencv_storage>\n<Images>";
    const std::string tail = "</Images>\n</opencv_storage>\n";
    struct Case {
        const char* what;
        std::string bytes;
        Outcome outcome;
    };
    const Case cases[] = {
        {"good list", head + "<Num>2</Num><I><_><FileName>a.png</FileName></_><_><FileName>b.png</FileName></_></I>" + tail,
         Outcome::Loaded},
        {"count beyond the items", head + "<Num>4096</Num><I></I>" + tail, Outcome::Failed},
        {"count beyond the limit", head + "<Num>99999999</Num>" + tail, Outcome::Failed},
        {"unclosed list", head + "<Num>1</Num><I><_><FileName>a.png", Outcome::Refused},
        {"unknown entity", head + "<Num>1</Num><I><_><FileName>&foo;</FileName></_></I>" + tail, Outcome::Refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome outcome = Outcome::Failed;
        try {
            cv::FileStorage fs;
            Images images;
            outcome = !OpenStorageXml(Put("list.xml", c.bytes), fs) ? Outcome::NotOpened
                      : images.ReadXml(fs.root(), "Images")          ? Outcome::Loaded
                                                                     : Outcome::Failed;
        } catch (const cv::Exception& e) {
            outcome = e.code == cv::Error::StsParseError ? Outcome::Refused : Outcome::Failed;
        }
        EXPECT_STREQ(Name(outcome), Name(c.outcome));
    }
}

// Well-formed files whose numbers no real lens or pose has: the undistortion would come
// out black or meaningless, so they are refused like damaged files, in both file forms.
// Unusual but real lenses still load.
TEST_F(DamagedFiles, ParameterFilesWithImpossibleValuesAreRefused) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        std::function<void(CCalibParam&)> change;
        bool loads;
    };
    const Case cases[] = {
        {"a typical camera", [](CCalibParam&) {}, true},
        {"a long lens of a large sensor with strong distortion",
         [](CCalibParam& p) {
             p.Intrinsic.K = cv::Matx33d(42000, 0, 4000, 0, 42000, 3000, 0, 0, 1);
             p.Intrinsic.Dist.k1 = 4.5;
             p.Intrinsic.Dist.k2 = -30;
             p.Intrinsic.Dist.p1 = 0.01;
         },
         true},
        {"a wide lens with a small picture", [](CCalibParam& p) { p.Intrinsic.K = cv::Matx33d(80, 0, 160, 0, 80, 120, 0, 0, 1); },
         true},
        {"focal length 0", [](CCalibParam& p) { p.Intrinsic.K(0, 0) = 0; }, false},
        {"negative focal length", [](CCalibParam& p) { p.Intrinsic.K(1, 1) = -1390; }, false},
        {"focal length below a pixel", [](CCalibParam& p) { p.Intrinsic.K(1, 1) = 1e-9; }, false},
        {"focal length not a number", [&](CCalibParam& p) { p.Intrinsic.K(0, 0) = nan; }, false},
        {"huge focal length", [](CCalibParam& p) { p.Intrinsic.K(0, 0) = 1e12; }, false},
        {"principal point at infinity", [&](CCalibParam& p) { p.Intrinsic.K(1, 2) = inf; }, false},
        {"principal point far outside any picture", [](CCalibParam& p) { p.Intrinsic.K(0, 2) = -5e7; }, false},
        {"huge skew", [](CCalibParam& p) { p.Intrinsic.K(0, 1) = 1e300; }, false},
        {"radial distortion 1e300", [](CCalibParam& p) { p.Intrinsic.Dist.k1 = 1e300; }, false},
        {"second radial coefficient -infinity", [&](CCalibParam& p) { p.Intrinsic.Dist.k2 = -inf; }, false},
        {"tangential distortion of a folded picture", [](CCalibParam& p) { p.Intrinsic.Dist.p2 = 40; }, false},
        {"first tangential coefficient alone", [](CCalibParam& p) { p.Intrinsic.Dist.p1 = -40; }, false},
        {"huge vertical focal length", [](CCalibParam& p) { p.Intrinsic.K(1, 1) = 1e12; }, false},
        {"a pose not a number", [&](CCalibParam& p) { p.Extrinsics[1].SetPose(cv::Vec3d(nan, 0, 0), cv::Vec3d(0, 0, 1)); },
         false},
        {"a pose at 1e300", [](CCalibParam& p) { p.Extrinsics[0].SetPose(cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 1e300)); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CCalibParam written = GoodParam();
        c.change(written);

        cv::FileStorage fs(".xml", cv::FileStorage::WRITE | cv::FileStorage::MEMORY);
        written.WriteXml(fs, "CameraParam");
        CCalibParam fromXml;
        EXPECT_STREQ(Name(ReadCameraParam(Put("camera.xml", fs.releaseAndGetString()), fromXml)),
                     Name(c.loads ? Outcome::Loaded : Outcome::Failed));

        std::stringstream binary;
        written.WriteBinary(binary);
        CCalibParam fromBinary;
        EXPECT_EQ(fromBinary.ReadBinary(binary), c.loads);
    }
}

namespace {

// Every matrix the process allocates goes through it while it is installed; it keeps the
// largest request, so a picture that was decoded shows in what its decoder asked for.
class WatchingAllocator : public cv::MatAllocator {
public:
    WatchingAllocator() : base_(cv::Mat::getDefaultAllocator()) { cv::Mat::setDefaultAllocator(this); }
    ~WatchingAllocator() override { cv::Mat::setDefaultAllocator(base_); }
    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step, cv::AccessFlag flags,
                           cv::UMatUsageFlags usage) const override {
        size_t total = CV_ELEM_SIZE(type);
        for (int i = 0; i < dims; ++i)
            total *= size_t(sizes[i]);
        size_t seen = largest_.load();
        while (total > seen && !largest_.compare_exchange_weak(seen, total)) {
        }
        return base_->allocate(dims, sizes, type, data, step, flags, usage);
    }
    bool allocate(cv::UMatData* u, cv::AccessFlag flags, cv::UMatUsageFlags usage) const override {
        return base_->allocate(u, flags, usage);
    }
    void deallocate(cv::UMatData* u) const override { base_->deallocate(u); }
    size_t Largest() const { return largest_.load(); }

private:
    cv::MatAllocator* base_;
    mutable std::atomic<size_t> largest_{0};
};

uint32_t Crc32(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void PutBigEndian32(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = char(value >> (24 - 8 * i));
}
void PutLittleEndian32(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = char(value >> (8 * i));
}

std::string Encoded(const char* extension, cv::Size size) {
    std::vector<uint8_t> bytes;
    cv::imencode(extension, cv::Mat(size, CV_8UC1, cv::Scalar(90)), bytes);
    return std::string(bytes.begin(), bytes.end());
}

// A small picture of each format whose header claims width x height: the decoders would
// allocate the whole picture before they find the data too short for it.
std::string Claiming(const std::string& format, uint32_t width, uint32_t height) {
    if (format == "PNG") {
        std::string png = Encoded(".png", {8, 8});
        PutBigEndian32(png, 16, width);
        PutBigEndian32(png, 20, height);
        // The header's checksum, so the claim is believed.
        PutBigEndian32(png, 29, Crc32(reinterpret_cast<const uint8_t*>(png.data()) + 12, 17));
        return png;
    }
    if (format == "BMP") {
        std::string bmp = Encoded(".bmp", {8, 8});
        PutLittleEndian32(bmp, 18, width);
        PutLittleEndian32(bmp, 22, height);
        return bmp;
    }
    if (format == "JPEG") {
        std::string jpeg = Encoded(".jpg", {8, 8});
        const size_t frame = jpeg.find("\xFF\xC0");
        jpeg[frame + 5] = char(height >> 8);
        jpeg[frame + 6] = char(height);
        jpeg[frame + 7] = char(width >> 8);
        jpeg[frame + 8] = char(width);
        return jpeg;
    }
    return "P5\n# planted\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n" + std::string(64, 'x');
}

}  // namespace

// A picture file of a few bytes may claim a picture of gigabytes; its header is read first
// and a picture larger than any camera or projector of the program gives is refused before
// the decoder allocates anything for it. Pictures up to that size, either way up, load.
TEST_F(DamagedFiles, PicturesLargerThanAnyCameraOrProjectorGivesAreRefusedFromTheirHeader) {
    const int side = LargestPictureSide();
    ASSERT_EQ(side, 1920) << "the camera's frame and the largest display mode";
    for (const char* format : {"PNG", "BMP", "JPEG", "PNM"}) {
        for (const cv::Size claim : {cv::Size(32768, 32768), cv::Size(side + 1, 4), cv::Size(4, side + 1)}) {
            SCOPED_TRACE(std::string(format) + " claiming " + std::to_string(claim.width) + " x " +
                         std::to_string(claim.height));
            const std::string path = Put("claim", Claiming(format, uint32_t(claim.width), uint32_t(claim.height)));
            cv::Size read;
            const std::string bytes = Claiming(format, uint32_t(claim.width), uint32_t(claim.height));
            ASSERT_TRUE(ReadPictureHeaderSize(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), read));
            EXPECT_EQ(read, claim);

            WatchingAllocator watch;
            CCapturedImage image;
            ASSERT_TRUE(image.SetFileName("claim"));
            EXPECT_FALSE(image.Load(root_, ""));
            EXPECT_LT(watch.Largest(), size_t(1) << 20) << "nothing of the picture's size was allocated";

            cv::Mat decoded;
            std::string why;
            EXPECT_FALSE(ReadPicture(path, cv::IMREAD_GRAYSCALE, decoded, &why));
            EXPECT_NE(why.find(std::to_string(claim.width) + " x " + std::to_string(claim.height) +
                               " pixels is larger than any camera or projector"),
                      std::string::npos)
                << why;
        }
    }
    for (const cv::Size size : {cv::Size(1920, 1080), cv::Size(1080, 1920), cv::Size(1600, 1200)}) {
        for (const char* extension : {".png", ".bmp", ".jpg", ".pgm"}) {
            SCOPED_TRACE(std::string(extension) + " " + std::to_string(size.width) + " x " + std::to_string(size.height));
            Put("good", Encoded(extension, size));
            CCapturedImage image;
            ASSERT_TRUE(image.SetFileName("good"));
            ASSERT_TRUE(image.Load(root_, ""));
            EXPECT_EQ(image.GetImage().size(), size);
        }
    }
    // Other formats are not read at all: among them a medical-image signature 128 bytes in,
    // behind what looks like a PNM magic, whose decoder crashes on a few bytes of this kind.
    const std::string others[] = {"GIF89a" + std::string(64, '\0'),
                                  "P51\n6" + std::string(123, '#') + "DICM\n" + std::string(64, '#')};
    for (const std::string& other : others) {
        cv::Mat decoded;
        std::string why;
        EXPECT_FALSE(ReadPicture(Put("other", other), cv::IMREAD_UNCHANGED, decoded, &why));
        EXPECT_EQ(why, "not a PNG, BMP, JPEG or PNM picture");
    }
}

namespace {

// A picture of noise, so that a compressed format holds data all the way through.
std::string EncodedNoise(const char* extension, cv::Size size, int type, std::vector<int> parameters = {}) {
    cv::Mat picture(size, type);
    cv::randu(picture, 0, 256);
    std::vector<uint8_t> bytes;
    cv::imencode(extension, picture, bytes, parameters);
    return std::string(bytes.begin(), bytes.end());
}

std::string Segment(uint8_t marker, const std::string& body) {
    const size_t length = body.size() + 2;
    return std::string{'\xFF', char(marker), char(length >> 8), char(length)} + body;
}

// Bits into entropy-coded bytes: most significant first, a 0 stuffed after each 0xFF, the
// last byte filled with ones.
class EntropyBits {
public:
    void Put(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            byte_ = (byte_ << 1 | (value >> i & 1u)) & 0xFFu;
            if (++filled_ == 8) {
                bytes_ += char(byte_);
                if (byte_ == 0xFF)
                    bytes_ += '\0';
                filled_ = 0;
            }
        }
    }
    std::string Finish() {
        while (filled_ != 0)
            Put(1, 1);
        return std::move(bytes_);
    }

private:
    std::string bytes_;
    uint32_t byte_ = 0;
    int filled_ = 0;
};

// A progressive one-channel JPEG whose coefficients are all 0 (flat grey), spread over
// `scans` scans that keep every rule of the progression: the DC coefficient, then the AC
// coefficients one at a time, each first at its highest bit and then refined bit by bit.
// More scans give the decoder more passes over the whole picture for the same picture.
// Then `emptyScans` scan headers with no data behind them.
// With more than one component, each component's scans follow the last one's, so there
// can be 896 scans a component.
std::string ManyScanJpeg(cv::Size size, int scans, int emptyScans = 0, int components = 1,
                         std::vector<size_t>* scanStarts = nullptr) {
    const int blocks = ((size.width + 7) / 8) * ((size.height + 7) / 8);
    std::string jpeg = "\xFF\xD8";
    jpeg += Segment(0xDB, std::string(1, '\0') + std::string(64, '\x01'));
    std::string frame = {8, char(size.height >> 8), char(size.height), char(size.width >> 8), char(size.width),
                         char(components)};
    for (int c = 1; c <= components; ++c)
        frame += std::string{char(c), 0x11, 0};
    jpeg += Segment(0xC2, frame);
    // DC table: one code, "0", for a difference of 0. AC table: runs of 2^r to 2^(r+1)-1
    // empty blocks, r = 0..14, code r in four bits.
    std::string dc = {0x00, 1};
    dc += std::string(15, '\0') + std::string(1, '\0');
    std::string ac = {0x10, 0, 0, 0, 15};
    ac += std::string(12, '\0');
    for (int r = 0; r < 15; ++r)
        ac += char(r << 4);
    jpeg += Segment(0xC4, dc) + Segment(0xC4, ac);
    const auto scan = [&](int component, int first, int last, int high, int low) {
        if (scanStarts)
            scanStarts->push_back(jpeg.size());
        jpeg += Segment(0xDA, {1, char(component), 0, char(first), char(last), char(high << 4 | low)});
    };
    for (int done = 0; done < scans; ++done) {
        const int coefficient = done % 896 / 14, bit = 13 - done % 14;
        const int high = bit == 13 ? 0 : bit + 1;
        scan(1 + done / 896, coefficient, coefficient, high, bit);
        EntropyBits bits;
        if (coefficient == 0) {
            for (int b = 0; b < blocks; ++b)  // a difference of 0, or a refining bit of 0
                bits.Put(0, 1);
        } else {
            for (int left = blocks; left > 0;) {
                const int run = std::min(left, 32767);
                int r = 0;
                while ((2 << r) <= run)
                    ++r;
                bits.Put(uint32_t(r), 4);
                bits.Put(uint32_t(run - (1 << r)), r);
                left -= run;
            }
        }
        jpeg += bits.Finish();
    }
    for (int i = 0; i < emptyScans; ++i)
        scan(1, 0, 0, 0, 0);
    return jpeg + "\xFF\xD9";
}

}  // namespace

// A file far larger than the picture its header announces can take in its format is
// refused from its first bytes: the rest is never read, and nothing of its size is
// allocated. A little more than the picture needs (metadata, a tail) still loads.
TEST_F(DamagedFiles, PictureFilesLargerThanTheirPictureCanTakeAreRefusedBeforeTheyAreRead) {
    for (const char* extension : {".png", ".bmp", ".jpg", ".pgm"}) {
        SCOPED_TRACE(extension);
        const std::string picture = Encoded(extension, {16, 16});
        const std::string path = Put("tail", picture + std::string(4096, '\0'));
        cv::Mat decoded;
        std::string why;
        EXPECT_TRUE(ReadPicture(path, cv::IMREAD_UNCHANGED, decoded, &why)) << why;

        ASSERT_EQ(::truncate(path.c_str(), off_t{500} << 20), 0);
        WatchingAllocator watch;
        EXPECT_FALSE(ReadPicture(path, cv::IMREAD_UNCHANGED, decoded, &why));
        EXPECT_NE(why.find("holds 524288000 bytes, more than a 16 x 16"), std::string::npos) << why;
        EXPECT_LT(watch.Largest(), size_t(2) << 20) << "the file was not read whole";
        EXPECT_TRUE(decoded.empty());

        // The same bytes already in memory are refused as well.
        const std::string inMemory = picture + std::string(size_t(3) << 20, '\0');
        EXPECT_FALSE(DecodePicture(cv::Mat(1, int(inMemory.size()), CV_8UC1, const_cast<char*>(inMemory.data())),
                                   cv::IMREAD_UNCHANGED, decoded, &why));
        EXPECT_NE(why.find("more than a 16 x 16"), std::string::npos) << why;
    }
}

// The decoder's work on a JPEG is bounded by a number of scans: each scan is a pass over
// the whole picture, and a small file can hold a hundred thousand of them. Scans up to the
// bound decode; one more is refused, as is a file of empty scans, as soon as it shows.
TEST_F(DamagedFiles, JpegDecodingStopsAtItsScanBound) {
    const cv::Size size(1920, 1920);
    cv::Mat decoded;
    std::string why;
    ASSERT_TRUE(ReadPicture(Put("scans.jpg", ManyScanJpeg(size, kLargestJpegScanCount)), cv::IMREAD_UNCHANGED,
                            decoded, &why))
        << why;
    EXPECT_EQ(decoded.size(), size);
    EXPECT_EQ(cv::countNonZero(decoded != 128), 0) << "all coefficients 0: flat grey";

    EXPECT_FALSE(ReadPicture(Put("scans.jpg", ManyScanJpeg(size, kLargestJpegScanCount + 1)), cv::IMREAD_UNCHANGED,
                             decoded, &why));
    EXPECT_NE(why.find("more than " + std::to_string(kLargestJpegScanCount) + " scans"), std::string::npos) << why;
    EXPECT_TRUE(decoded.empty());

    const std::string bomb = ManyScanJpeg(size, 14, 100000);
    EXPECT_LT(bomb.size(), size_t(2) << 20);
    EXPECT_FALSE(ReadPicture(Put("bomb.jpg", bomb), cv::IMREAD_UNCHANGED, decoded, &why));
    EXPECT_NE(why.find("does not decode whole"), std::string::npos) << why;
}

// A picture cut short is refused in every format, a JPEG too (its decoder would fill the
// missing rows with grey and go on), also when only its end marker is missing.
TEST_F(DamagedFiles, PicturesCutShortAreRefused) {
    struct Case {
        const char* extension;
        int type;
        std::vector<int> parameters;
    };
    const Case cases[] = {
        {".png", CV_8UC1, {}},
        {".png", CV_16UC3, {}},
        {".bmp", CV_8UC3, {}},
        {".pgm", CV_8UC1, {}},
        {".ppm", CV_8UC3, {}},
        {".jpg", CV_8UC1, {}},
        {".jpg", CV_8UC3, {}},
        {".jpg", CV_8UC3, {cv::IMWRITE_JPEG_PROGRESSIVE, 1}},
    };
    for (const Case& c : cases) {
        const std::string whole = EncodedNoise(c.extension, {320, 240}, c.type, c.parameters);
        std::vector<size_t> cuts = {whole.size() * 6 / 10, whole.size() / 10};
        if (std::string(c.extension) == ".jpg")
            cuts.push_back(whole.size() - 2);
        cv::Mat decoded;
        std::string why;
        ASSERT_TRUE(ReadPicture(Put("whole", whole), cv::IMREAD_UNCHANGED, decoded, &why)) << why;
        for (const size_t cut : cuts) {
            SCOPED_TRACE(std::string(c.extension) + " " + std::to_string(c.type) + " cut at " + std::to_string(cut) +
                         " of " + std::to_string(whole.size()));
            EXPECT_FALSE(ReadPicture(Put("cut", whole.substr(0, cut)), cv::IMREAD_UNCHANGED, decoded, &why));
            EXPECT_FALSE(why.empty());
            EXPECT_TRUE(decoded.empty());
        }
    }
}

// A header whose size no picture has is refused with what is wrong with it, not as a file
// of another kind.
TEST_F(DamagedFiles, PictureHeadersWithImpossibleSizesSayWhatIsWrong) {
    std::string topDown = Encoded(".bmp", {8, 8});
    PutLittleEndian32(topDown, 22, 0x80000000u);
    std::string leftward = Encoded(".bmp", {8, 8});
    PutLittleEndian32(leftward, 18, uint32_t(-8));
    std::string wide = Encoded(".png", {8, 8});
    PutBigEndian32(wide, 16, 0x80000000u);
    struct Case {
        std::string bytes;
        const char* reason;
    };
    const Case cases[] = {
        {topDown, "BMP header with a height of -2147483648"},
        {leftward, "BMP header with a width of -8"},
        {wide, "PNG header with a width of 2147483648"},
        {"P5\n8 99999999999\n255\n", "PNM header with a height beyond"},
        {"\x89PNG\r\n\x1A\n", "PNG header cut short"},
        {std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10), "JPEG header cut short"},
        {"\xFF\xD8\xFF\xD9", "JPEG without a frame header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        cv::Mat decoded;
        std::string why;
        EXPECT_FALSE(ReadPicture(Put("odd", c.bytes), cv::IMREAD_UNCHANGED, decoded, &why));
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
}

namespace {

// An Exif block (from its TIFF header on) whose first directory holds only an orientation.
std::string ExifWithOrientation(int orientation) {
    return std::string("MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0", 19) + char(orientation) +
           std::string(6, '\0');
}

const std::vector<int> kAllReadFlags = {cv::IMREAD_UNCHANGED,
                                        cv::IMREAD_GRAYSCALE,
                                        cv::IMREAD_COLOR,
                                        cv::IMREAD_ANYDEPTH | cv::IMREAD_ANYCOLOR,
                                        cv::IMREAD_ANYDEPTH,
                                        cv::IMREAD_REDUCED_GRAYSCALE_2,
                                        cv::IMREAD_REDUCED_COLOR_4,
                                        cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION};

// The picture decodes as the image library decodes it, for each of the read flags.
void ExpectDecodedAsTheImageLibraryDecodes(const std::string& bytes, const std::vector<int>& flagsList) {
    const cv::Mat row(1, int(bytes.size()), CV_8UC1, const_cast<char*>(bytes.data()));
    for (const int flags : flagsList) {
        SCOPED_TRACE("flags " + std::to_string(flags));
        const cv::Mat expected = cv::imdecode(row, flags);
        ASSERT_FALSE(expected.empty());
        cv::Mat decoded;
        std::string why;
        ASSERT_TRUE(DecodePicture(row, flags, decoded, &why)) << why;
        ASSERT_EQ(decoded.type(), expected.type());
        ASSERT_EQ(decoded.size(), expected.size());
        EXPECT_EQ(cv::norm(decoded, expected, cv::NORM_INF), 0.0);
    }
}

}  // namespace

// JPEG pictures are decoded by the reader's own bounded decoder; what comes out is what the
// image library gives for the same bytes, in every channel layout and scale asked for,
// turned as an Exif block says.
TEST_F(DamagedFiles, JpegPicturesDecodeAsTheImageLibraryDecodesThem) {
    for (const int type : {CV_8UC1, CV_8UC3}) {
        for (const int progressive : {0, 1}) {
            const std::string bytes =
                EncodedNoise(".jpg", {97, 61}, type, {cv::IMWRITE_JPEG_PROGRESSIVE, progressive});
            SCOPED_TRACE(std::to_string(type) + (progressive ? " progressive" : " baseline"));
            ExpectDecodedAsTheImageLibraryDecodes(bytes, kAllReadFlags);
            // Turned as its Exif block says, unless kept as stored.
            for (int orientation = 1; orientation <= 8; ++orientation) {
                SCOPED_TRACE("orientation " + std::to_string(orientation));
                ExpectDecodedAsTheImageLibraryDecodes(
                    bytes.substr(0, 2) + Segment(0xE1, std::string("Exif\0\0", 6) + ExifWithOrientation(orientation)) +
                        bytes.substr(2),
                    kAllReadFlags);
            }
        }
    }
}

namespace {

std::string PngChunk(const char* type, const std::string& data) {
    std::string chunk(4, '\0');
    PutBigEndian32(chunk, 0, uint32_t(data.size()));
    chunk += std::string(type, 4) + data;
    std::string crc(4, '\0');
    PutBigEndian32(crc, 0, Crc32(reinterpret_cast<const uint8_t*>(chunk.data()) + 4, chunk.size() - 4));
    return chunk + crc;
}

// A PNG's header and the rows of noise it gives, as stored before compression: each row a
// filter byte of none and its packed samples, pass after pass when interlaced.
struct PngRows {
    std::string header;  // signature, header chunk and, for a palette, the palette
    std::string raw;
};

PngRows NoisePngRows(uint32_t width, uint32_t height, int depth, int colour, bool interlaced,
                     bool transparency = false, bool flat = false) {
    const int channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
    std::string ihdr(13, '\0');
    PutBigEndian32(ihdr, 0, width);
    PutBigEndian32(ihdr, 4, height);
    ihdr[8] = char(depth);
    ihdr[9] = char(colour);
    ihdr[12] = char(interlaced);
    PngRows png{std::string("\x89PNG\r\n\x1A\n", 8) + PngChunk("IHDR", ihdr), {}};
    std::mt19937 random(depth * 16 + colour);
    if (colour == 3) {
        std::string palette;
        for (int i = 0; i < (1 << depth) * 3; ++i)
            palette += char(random());
        png.header += PngChunk("PLTE", palette);
    }
    if (transparency)
        png.header += PngChunk("tRNS", colour == 3 ? std::string("\x20\x80\xFF", 3)
                                       : colour == 0 ? std::string("\x00\x01", 2)
                                                     : std::string("\x00\x01\x00\x02\x00\x03", 6));
    struct Pass {
        uint32_t x, y, dx, dy;
    };
    const std::vector<Pass> passes = interlaced ? std::vector<Pass>{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                                                    {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}
                                               : std::vector<Pass>{{0, 0, 1, 1}};
    for (const Pass& p : passes) {
        const uint32_t columns = (width + p.dx - 1 - p.x) / p.dx, rows = (height + p.dy - 1 - p.y) / p.dy;
        if (columns == 0 || rows == 0)
            continue;
        const size_t rowBytes = (size_t(columns) * size_t(depth * channels) + 7) / 8;
        for (uint32_t y = 0; y < rows; ++y) {
            png.raw += '\0';
            for (size_t i = 0; i < rowBytes; ++i)
                png.raw += flat ? '\0' : char(random());
        }
    }
    return png;
}

std::string Deflated(const std::string& raw) {
    uLongf size = compressBound(uLong(raw.size()));
    std::string packed(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                        uLong(raw.size()), 6),
              Z_OK);
    packed.resize(size);
    return packed;
}

// The compressed stream in chunks of at most `piece` bytes, then the end chunk.
std::string PngTail(const std::string& packed, size_t piece = std::string::npos) {
    std::string chunks;
    for (size_t at = 0; at < packed.size(); at += piece)
        chunks += PngChunk("IDAT", packed.substr(at, piece));
    return chunks + PngChunk("IEND", "");
}

// One compressed stream holding the rows, then `extra` zero bytes the header has no room
// for. `rowsEnd` is where the rows' compressed data ends in it.
std::string DeflatedWithExtra(const std::string& raw, size_t extra, size_t& rowsEnd) {
    z_stream zip{};
    EXPECT_EQ(deflateInit(&zip, 9), Z_OK);
    std::string packed;
    std::vector<Bytef> out(size_t(1) << 20);
    const std::string zeros(size_t(1) << 20, '\0');
    const auto feed = [&](const std::string& in, size_t count, int flush) {
        zip.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        zip.avail_in = uInt(count);
        do {
            zip.next_out = out.data();
            zip.avail_out = uInt(out.size());
            deflate(&zip, flush);
            packed.append(reinterpret_cast<char*>(out.data()), out.size() - zip.avail_out);
        } while (zip.avail_out == 0);
    };
    feed(raw, raw.size(), Z_FULL_FLUSH);
    rowsEnd = packed.size();
    for (size_t left = extra; left > 0;) {
        const size_t count = std::min(left, zeros.size());
        left -= count;
        feed(zeros, count, left > 0 ? Z_NO_FLUSH : Z_FINISH);
    }
    if (extra == 0)
        feed(zeros, 0, Z_FINISH);
    deflateEnd(&zip);
    return packed;
}

// A copy of bytes in memory that may be read only up to `readable` (rounded up to a whole
// page): a decoder that reads further stops with a fault. It shows how far a decode read.
class GuardedBytes {
public:
    GuardedBytes(const std::string& bytes, size_t readable) {
        const size_t page = size_t(::sysconf(_SC_PAGESIZE));
        size_ = (bytes.size() + page - 1) / page * page;
        base_ = static_cast<uint8_t*>(::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        EXPECT_NE(base_, MAP_FAILED);
        std::memcpy(base_, bytes.data(), bytes.size());
        const size_t open = std::min(size_, (readable + page - 1) / page * page);
        EXPECT_LT(open, size_) << "the guard must cover part of the bytes";
        EXPECT_EQ(::mprotect(base_ + open, size_ - open, PROT_NONE), 0);
        bytes_ = cv::Mat(1, int(bytes.size()), CV_8UC1, base_);
    }
    ~GuardedBytes() { ::munmap(base_, size_); }
    const cv::Mat& Row() const { return bytes_; }

private:
    uint8_t* base_ = nullptr;
    size_t size_ = 0;
    cv::Mat bytes_;
};

// Decodes guarded bytes in a child process, which ends with 0 when the picture is refused
// with a reason holding `reason`; a read past the guard ends it with a fault.
void ExpectRefusedWithin(const GuardedBytes& guarded, const std::string& reason) {
    EXPECT_EXIT(
        {
            cv::Mat decoded;
            std::string why;
            const bool read = DecodePicture(guarded.Row(), cv::IMREAD_UNCHANGED, decoded, &why);
            std::fprintf(stderr, "%s\n", why.c_str());
            std::_Exit(!read && why.find(reason) != std::string::npos ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace

// PNG pictures are decoded by the reader's own decoder; what comes out is what the image
// library gives for the same bytes, for every colour type, bit depth and interlacing, in
// every channel layout and scale asked for, turned as an Exif block says.
TEST_F(DamagedFiles, PngPicturesDecodeAsTheImageLibraryDecodesThem) {
    struct Kind {
        int depth, colour;
        bool transparency;
    };
    const Kind kinds[] = {{1, 0, false}, {2, 0, false}, {4, 0, false}, {8, 0, false}, {16, 0, false}, {8, 0, true},
                          {8, 2, false}, {16, 2, false}, {8, 2, true},  {1, 3, false}, {4, 3, true},  {8, 3, false},
                          {8, 4, false}, {16, 4, false}, {8, 6, false}, {16, 6, false}};
    for (const Kind& kind : kinds) {
        for (const bool interlaced : {false, true}) {
            const PngRows rows = NoisePngRows(37, 23, kind.depth, kind.colour, interlaced, kind.transparency);
            const std::string bytes = rows.header + PngTail(Deflated(rows.raw), 100);
            SCOPED_TRACE("depth " + std::to_string(kind.depth) + " colour type " + std::to_string(kind.colour) +
                         (kind.transparency ? " with transparency" : "") + (interlaced ? " interlaced" : ""));
            ExpectDecodedAsTheImageLibraryDecodes(bytes, kAllReadFlags);
        }
    }
    const PngRows rows = NoisePngRows(37, 23, 8, 2, false);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE("orientation " + std::to_string(orientation));
        ExpectDecodedAsTheImageLibraryDecodes(
            rows.header + PngChunk("eXIf", ExifWithOrientation(orientation)) + PngTail(Deflated(rows.raw)), kAllReadFlags);
    }
}

// A PNG's compressed image data that goes on past the rows its header gives (a thousand
// times its size once inflated) is refused once the rows are read, with only a few bytes
// read past them, whatever the size and kind of the picture and however the data is
// split into chunks. The neighbours that end where the rows end load, also when the
// stream's last bytes come in chunks of their own.
TEST_F(DamagedFiles, PngImageDataPastTheRowsIsRefusedAsSoonAsTheRowsAreRead) {
    struct Case {
        const char* what;
        uint32_t width, height;
        int depth, colour;
        bool interlaced;
        size_t piece;  // IDAT chunk size
    };
    const Case cases[] = {
        {"1920 x 1080 gray in one chunk", 1920, 1080, 8, 0, false, std::string::npos},
        {"1920 x 1920 16-bit colour and alpha in chunks of 8 KB", 1920, 1920, 16, 6, false, 8192},
        {"interlaced colour in chunks of 100 bytes", 640, 480, 8, 2, true, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Flat rows: the rows' data is small and the rest of the file is the bomb.
        const PngRows rows = NoisePngRows(c.width, c.height, c.depth, c.colour, c.interlaced, false, true);
        size_t rowsEnd = 0;
        const std::string whole = rows.header + PngTail(DeflatedWithExtra(rows.raw, 0, rowsEnd), c.piece);
        cv::Mat decoded;
        std::string why;
        ASSERT_TRUE(ReadPicture(Put("whole.png", whole), cv::IMREAD_UNCHANGED, decoded, &why)) << why;
        EXPECT_EQ(decoded.size(), cv::Size(int(c.width), int(c.height)));

        const std::string bomb =
            rows.header + PngTail(DeflatedWithExtra(rows.raw, size_t(64) << 20, rowsEnd), c.piece);
        EXPECT_FALSE(ReadPicture(Put("bomb.png", bomb), cv::IMREAD_UNCHANGED, decoded, &why));
        EXPECT_NE(why.find("image data goes on past its rows"), std::string::npos) << why;
        EXPECT_TRUE(decoded.empty());
        // The decoder holds at most 8 KB of compressed data at once, and may read 1 KB more.
        const size_t chunking = c.piece == std::string::npos ? 0 : (rowsEnd / c.piece + 2) * 12;
        ExpectRefusedWithin(GuardedBytes(bomb, rows.header.size() + 8 + rowsEnd + chunking + 8192 + 1024 + 64),
                            "image data goes on past its rows");
    }

    // The stream's checksum in a chunk of its own, and the stream in chunks of one byte.
    const PngRows rows = NoisePngRows(64, 48, 8, 0, false);
    const std::string packed = Deflated(rows.raw);
    const std::string splits[] = {
        rows.header + PngChunk("IDAT", packed.substr(0, packed.size() - 4)) + PngTail(packed.substr(packed.size() - 4)),
        rows.header + PngTail(packed, 1)};
    for (const std::string& split : splits) {
        cv::Mat decoded;
        std::string why;
        EXPECT_TRUE(ReadPicture(Put("split.png", split), cv::IMREAD_UNCHANGED, decoded, &why)) << why;
    }
    // Data after the stream's end in its last chunk.
    cv::Mat decoded;
    std::string why;
    EXPECT_FALSE(ReadPicture(Put("after.png", rows.header + PngTail(packed + std::string(16, '\x55'))),
                             cv::IMREAD_UNCHANGED, decoded, &why));
    EXPECT_NE(why.find("does not decode as its header says"), std::string::npos) << why;
}

namespace {

std::string WithFrameHeight(std::string bytes, const char* frameMarker, int height) {
    const size_t frame = bytes.find(frameMarker);
    EXPECT_NE(frame, std::string::npos);
    bytes[frame + 5] = char(height >> 8);
    bytes[frame + 6] = char(height);
    return bytes;
}

std::string WithFrameType(std::string bytes, const char* from, char to) {
    const size_t frame = bytes.find(from);
    EXPECT_NE(frame, std::string::npos);
    bytes[frame + 1] = to;
    return bytes;
}

}  // namespace

// A picture that does not decode exactly as its header says is refused: rows of data
// beyond the rows its header gives within the picture's own data, and data coded
// otherwise than its frame says (the decoder would make noise of it and skip what it did
// not take). A binary PNM's rows are not framed: bytes after them are a tail, as in the
// other formats after their end.
TEST_F(DamagedFiles, PicturesThatDoNotDecodeAsTheirHeaderSaysAreRefused) {
    const cv::Size tall(1920, 1920);
    const int shorter = 1080;
    std::string bmp = EncodedNoise(".bmp", tall, CV_8UC1);
    PutLittleEndian32(bmp, 22, uint32_t(shorter));
    // Rows under a shorter header, flat so that the file is not larger than the shorter
    // picture can take.
    const PngRows flat = NoisePngRows(1920, 1920, 8, 0, false);
    std::string flatHeader = flat.header;
    PutBigEndian32(flatHeader, 20, uint32_t(shorter));
    PutBigEndian32(flatHeader, 29, Crc32(reinterpret_cast<const uint8_t*>(flatHeader.data()) + 12, 17));
    std::string flatRaw = flat.raw;
    std::fill(flatRaw.begin(), flatRaw.end(), '\0');
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"baseline JPEG of 1920 rows under a header of 1080",
         WithFrameHeight(EncodedNoise(".jpg", tall, CV_8UC1), "\xFF\xC0", shorter)},
        {"progressive colour JPEG of 1920 rows under a header of 1080",
         WithFrameHeight(EncodedNoise(".jpg", tall, CV_8UC3, {cv::IMWRITE_JPEG_PROGRESSIVE, 1}), "\xFF\xC2", shorter)},
        {"baseline JPEG labelled as arithmetic-coded",
         WithFrameType(EncodedNoise(".jpg", {640, 480}, CV_8UC1), "\xFF\xC0", '\xC9')},
        {"progressive JPEG labelled as arithmetic-coded",
         WithFrameType(EncodedNoise(".jpg", {640, 480}, CV_8UC3, {cv::IMWRITE_JPEG_PROGRESSIVE, 1}), "\xFF\xC2",
                       '\xCA')},
        {"PNG of 1920 rows under a header of 1080", flatHeader + PngTail(Deflated(flatRaw))},
        {"BMP of 1920 rows under a header of 1080", bmp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cv::Mat decoded;
        std::string why;
        EXPECT_FALSE(ReadPicture(Put("lie", c.bytes), cv::IMREAD_UNCHANGED, decoded, &why));
        EXPECT_FALSE(why.empty());
        EXPECT_TRUE(decoded.empty());
    }
    // Bytes between the segments before the first scan leave a picture whole.
    std::string padded = EncodedNoise(".jpg", {64, 48}, CV_8UC1);
    padded.insert(padded.find("\xFF\xDB"), "\x00\x00");
    cv::Mat decoded;
    std::string why;
    EXPECT_TRUE(ReadPicture(Put("padded.jpg", padded), cv::IMREAD_UNCHANGED, decoded, &why)) << why;
}

// The scan bound is what stops the decoder: a small file of thousands of valid scans is
// refused at the bound, and the decoder reads no further than a few scans past it.
TEST_F(DamagedFiles, JpegOfThousandsOfScansIsRefusedAtTheBound) {
    std::vector<size_t> starts;
    const std::string jpeg = ManyScanJpeg({256, 256}, 3 * 896, 0, 3, &starts);
    ASSERT_EQ(starts.size(), 3u * 896);
    EXPECT_LT(jpeg.size(), size_t(1) << 20);
    cv::Mat decoded;
    std::string why;
    EXPECT_FALSE(ReadPicture(Put("scans.jpg", jpeg), cv::IMREAD_UNCHANGED, decoded, &why));
    EXPECT_NE(why.find("more than " + std::to_string(kLargestJpegScanCount) + " scans"), std::string::npos) << why;
    ExpectRefusedWithin(GuardedBytes(jpeg, starts[size_t(kLargestJpegScanCount) + 10]),
                        "more than " + std::to_string(kLargestJpegScanCount) + " scans");
}
