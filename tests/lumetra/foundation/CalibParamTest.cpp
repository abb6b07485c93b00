// Camera calibration records: XML and binary round trips, tolerant and strict reading,
// corrupt input, and the text report.
#include "lumetra/core/CalibParam.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// The values are deliberately not round, for example 10/3 and 0.3/7, so that the round trips below
// test exact equality of doubles rather than agreement to a few printed digits. Each pose i gets
// its own rotation and translation.
CCalibParam Sample(int poses) {
    CCalibParam p;
    // A default record has an all-zero K, and Clear sets it to identity, so the sample starts from
    // the cleared state just like the read targets do.
    p.Clear();
    p.Version = 3;
    p.Intrinsic.K = cv::Matx33d(1402.123456789012, 0.37, 961.5, 0, 1398.9, 540.25, 0, 0, 1);
    // Kinv is compared in ExpectSameRecord, so it has to be recomputed after K is set.
    p.Intrinsic.UpdateInverse();
    p.Intrinsic.Dist.k1 = -0.123456789;
    p.Intrinsic.Dist.k2 = 0.0456;
    p.Intrinsic.Dist.p1 = 1e-4;
    p.Intrinsic.Dist.p2 = -3e-5;
    for (int i = 0; i < poses; ++i) {
        CExtrinsicParam e;
        // ExpectSameRecord also compares R, Rc2w and Tc2w, so SetPose has to fill those from the
        // rotation vector and T.
        e.SetPose(cv::Vec3d(0.1 * i + 0.01, -0.2, 0.3 / 7), cv::Vec3d(10.0 / 3, -20.5 * i, 500.125));
        p.Extrinsics.push_back(e);
    }
    p.Eval.Data[0][0] = 0.5;
    p.Eval2.Data[2][2] = 0.25;
    return p;
}

// Every matrix and vector is compared exactly, using an infinity norm of zero or ==, with no
// tolerance. Eval and Eval2 are not compared here.
void ExpectSameRecord(const CCalibParam& a, const CCalibParam& b) {
    EXPECT_EQ(a.Version, b.Version);
    EXPECT_EQ(cv::norm(cv::Mat(a.Intrinsic.K), cv::Mat(b.Intrinsic.K), cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(cv::Mat(a.Intrinsic.Kinv), cv::Mat(b.Intrinsic.Kinv), cv::NORM_INF), 0.0);
    EXPECT_EQ(a.Intrinsic.Dist.k1, b.Intrinsic.Dist.k1);
    EXPECT_EQ(a.Intrinsic.Dist.k2, b.Intrinsic.Dist.k2);
    EXPECT_EQ(a.Intrinsic.Dist.p1, b.Intrinsic.Dist.p1);
    EXPECT_EQ(a.Intrinsic.Dist.p2, b.Intrinsic.Dist.p2);
    // This is an ASSERT so that the loop never indexes past the shorter list.
    ASSERT_EQ(a.Extrinsics.size(), b.Extrinsics.size());
    for (size_t i = 0; i < a.Extrinsics.size(); ++i) {
        const CExtrinsicParam &x = a.Extrinsics[i], &y = b.Extrinsics[i];
        EXPECT_EQ(x.Rvec, y.Rvec) << i;
        EXPECT_EQ(x.T, y.T) << i;
        EXPECT_EQ(cv::norm(cv::Mat(x.R), cv::Mat(y.R), cv::NORM_INF), 0.0);
        EXPECT_EQ(cv::norm(cv::Mat(x.Rc2w), cv::Mat(y.Rc2w), cv::NORM_INF), 0.0);
        EXPECT_EQ(x.Tc2w, y.Tc2w) << i;
    }
}

std::string WriteXmlText(const CCalibParam& p) {
    // In memory mode the ".xml" name only selects the XML format; no file is written.
    cv::FileStorage fs(".xml", cv::FileStorage::WRITE | cv::FileStorage::MEMORY);
    EXPECT_TRUE(p.WriteXml(fs, "CameraParam"));
    return fs.releaseAndGetString();
}

bool ReadXmlText(CCalibParam& p, const std::string& text) {
    cv::FileStorage fs(text, cv::FileStorage::READ | cv::FileStorage::MEMORY);
    // An empty parent node makes the lookup start at the top level; the nested test below passes a
    // real parent instead.
    return p.ReadXml(fs, cv::FileNode(), "CameraParam");
}

// The body is wrapped in the storage root and a CameraParam node, so the partial bodies below can
// be read through ReadXmlText.
std::string Document(const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<opencv_storage>\n<CameraParam>\n" + body + "</CameraParam>\n</opencv_storage>\n";
}

const char* const kIntrinsic =
    "<Intrinsic type_id=\"opencv-matrix\"><rows>3</rows><cols>3</cols><dt>d</dt>"
    "<data>800. 0. 320. 0. 810. 240. 0. 0. 1.</data></Intrinsic>";

}  // namespace

TEST(CalibParam, XmlRoundTripIsExactAndKeepsTheLayout) {
    // The record counts as valid only when it has at least one pose, so the zero-pose round trip
    // reads back exactly but is not valid.
    for (int poses : {0, 1, 3}) {
        const CCalibParam original = Sample(poses);
        const std::string text = WriteXmlText(original);
        CCalibParam back;
        back.Clear();
        ASSERT_TRUE(ReadXmlText(back, text)) << text;
        ExpectSameRecord(original, back);
        EXPECT_EQ(back.IsValid(), poses > 0);
        if (poses == 3) {
            // Beyond exactness, the text must keep the node names and nesting, with poses named
            // _0, _1, _2 under a Num count.
            for (const char* node : {"<!-- Calibration Parameter -->", "<Version>3</Version>", "<Intrinsic_Parameter>",
                                     "<Intrinsic type_id=\"opencv-matrix\">", "<Distortion>", "<Extrinsic_Parameters>",
                                     "<Num>3</Num>", "<_2>", "<Rw2c type_id=\"opencv-matrix\">", "<Tw2c"}) {
                EXPECT_NE(text.find(node), std::string::npos) << node << "\n" << text;
            }
        }
    }
}

// Each case is read into a cleared record. Parts that are missing keep the cleared defaults, which
// are an identity K and zero distortion, and a short distortion list fills only its leading terms.
// The missing-pose case sizes the list to Num = 3 but fails. A negative, implausible or
// non-numeric Num fails with no poses.
TEST(CalibParam, XmlReadsPartialFilesAsBefore) {
    struct Case {
        const char* what;
        std::string body;
        bool ok;
        cv::Matx33d K;
        cv::Vec4d dist;
        size_t poses;
    } cases[] = {
        {"no distortion", std::string("<Intrinsic_Parameter>") + kIntrinsic + "</Intrinsic_Parameter>", true,
         cv::Matx33d(800, 0, 320, 0, 810, 240, 0, 0, 1), {0, 0, 0, 0}, 0},
        {"no intrinsic matrix", "<Intrinsic_Parameter><Distortion>0.1 0.2 0.3 0.4</Distortion></Intrinsic_Parameter>", true,
         cv::Matx33d::eye(), {0.1, 0.2, 0.3, 0.4}, 0},
        {"short distortion list", "<Intrinsic_Parameter><Distortion>0.1 0.2</Distortion></Intrinsic_Parameter>", true,
         cv::Matx33d::eye(), {0.1, 0.2, 0, 0}, 0},
        {"Num as a real", "<Extrinsic_Parameters><Num>2.</Num><_0><Rw2c>0.1 0 0</Rw2c><Tw2c>1 2 3</Tw2c></_0>"
                          "<_1><Rw2c>0 0.2 0</Rw2c><Tw2c>4 5 6</Tw2c></_1></Extrinsic_Parameters>",
         true, cv::Matx33d::eye(), {0, 0, 0, 0}, 2},
        {"missing pose", "<Extrinsic_Parameters><Num>3</Num><_0><Rw2c>0.1 0 0</Rw2c><Tw2c>1 2 3</Tw2c></_0>"
                         "</Extrinsic_Parameters>",
         false, cv::Matx33d::eye(), {0, 0, 0, 0}, 3},
        {"pose vector too short", "<Extrinsic_Parameters><Num>1</Num><_0><Rw2c>0.1 0</Rw2c><Tw2c>1 2 3</Tw2c></_0>"
                                  "</Extrinsic_Parameters>",
         false, cv::Matx33d::eye(), {0, 0, 0, 0}, 1},
        {"negative Num", "<Extrinsic_Parameters><Num>-1</Num></Extrinsic_Parameters>", false, cv::Matx33d::eye(),
         {0, 0, 0, 0}, 0},
        {"implausible Num", "<Extrinsic_Parameters><Num>2000000000</Num></Extrinsic_Parameters>", false,
         cv::Matx33d::eye(), {0, 0, 0, 0}, 0},
        {"Num not a number", "<Extrinsic_Parameters><Num>many</Num></Extrinsic_Parameters>", false, cv::Matx33d::eye(),
         {0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        CCalibParam p;
        p.Clear();
        EXPECT_EQ(ReadXmlText(p, Document(c.body)), c.ok) << c.what;
        EXPECT_EQ(cv::norm(cv::Mat(p.Intrinsic.K), cv::Mat(c.K), cv::NORM_INF), 0.0) << c.what;
        // Kinv is checked against the inverse of the expected K, so the reader must recompute it
        // even when K stays the identity.
        EXPECT_EQ(cv::norm(cv::Mat(p.Intrinsic.Kinv), cv::Mat(InverseOfCameraMatrix(c.K)), cv::NORM_INF), 0.0) << c.what;
        EXPECT_EQ(cv::Vec4d(p.Intrinsic.Dist.k1, p.Intrinsic.Dist.k2, p.Intrinsic.Dist.p1, p.Intrinsic.Dist.p2), c.dist)
            << c.what;
        EXPECT_EQ(p.Extrinsics.size(), c.poses) << c.what;
    }
    // The failing pose and those after it stay zero; the ones before are read.
    CCalibParam p;
    p.Clear();
    // The fifth case is the missing-pose one: pose 0 is read, while poses 1 and 2 stay zero.
    ASSERT_FALSE(ReadXmlText(p, Document(cases[4].body)));
    EXPECT_EQ(p.Extrinsics[0].T, cv::Vec3d(1, 2, 3));
    EXPECT_EQ(p.Extrinsics[1].T, cv::Vec3d());
    EXPECT_EQ(cv::norm(cv::Mat(p.Extrinsics[2].R)), 0.0);
}

TEST(CalibParam, XmlMissingNodeChangesNothingAndWrongShapeRaises) {
    CCalibParam p = Sample(1);
    cv::FileStorage fs(Document(""), cv::FileStorage::READ | cv::FileStorage::MEMORY);
    // A node name that is not present returns false and leaves the record exactly as Sample(1).
    EXPECT_FALSE(p.ReadXml(fs, cv::FileNode(), "OtherParam"));
    ExpectSameRecord(p, Sample(1));
    // Looked up below a parent node when one is given.
    cv::FileStorage nested("<?xml version=\"1.0\"?>\n<opencv_storage><Outer><CameraParam><Version>9</Version>"
                           "</CameraParam></Outer></opencv_storage>",
                           cv::FileStorage::READ | cv::FileStorage::MEMORY);
    // Only Version is present under Outer, and it is still found and read as 9.
    EXPECT_TRUE(p.ReadXml(nested, nested["Outer"], "CameraParam"));
    EXPECT_EQ(p.Version, 9);

    const std::string wrongShape = Document(
        "<Intrinsic_Parameter><Intrinsic type_id=\"opencv-matrix\"><rows>2</rows><cols>2</cols><dt>d</dt>"
        "<data>1. 2. 3. 4.</data></Intrinsic></Intrinsic_Parameter>");
    // An intrinsic matrix with the wrong shape throws a cv::Exception instead of returning false.
    EXPECT_THROW(ReadXmlText(p, wrongShape), cv::Exception);
}

TEST(CalibParam, BinaryRoundTripSizesAndCorruptStreams) {
    for (int poses : {0, 2}) {
        const CCalibParam original = Sample(poses);
        std::ostringstream out;
        EXPECT_TRUE(original.WriteBinary(out));
        const std::string bytes = out.str();
        // A record is 84 bytes plus 52 per pose, so two poses give 84 + 104 = 188 bytes. The
        // intrinsic block's tag sits at offset 4.
        EXPECT_EQ(bytes.size(), 84u + 52u * poses);
        EXPECT_EQ(bytes.substr(4, 4), "APNI");
        CCalibParam back;
        std::istringstream in(bytes);
        ASSERT_TRUE(back.ReadBinary(in));
        ExpectSameRecord(original, back);
        // Every truncation fails cleanly.
        for (size_t len = 0; len < bytes.size(); ++len) {
            CCalibParam t;
            std::istringstream cut(bytes.substr(0, len));
            EXPECT_FALSE(t.ReadBinary(cut)) << "length " << len;
        }
    }
    // This one-pose stream is 136 bytes: the pose count is at offset 80 and the pose block starts
    // at 84.
    const std::string good = [] {
        std::ostringstream o;
        Sample(1).WriteBinary(o);
        return o.str();
    }();
    struct Case {
        const char* what;
        size_t offset;
        std::string bytes;
    } cases[] = {
        {"intrinsic magic", 4, "XPNI"},
        {"pose magic", 84, "APXX"},
        {"huge pose count", 80, std::string("\xff\xff\xff\x7f", 4)},
        {"count above the limit", 80, std::string("\x11\x27\x00\x00", 4)},  // 10001
    };
    // Each case overwrites a few bytes of the good stream at its offset. The two count cases write
    // 0x7fffffff and a value just over the limit.
    for (const Case& c : cases) {
        std::string bytes = good;
        bytes.replace(c.offset, c.bytes.size(), c.bytes);
        CCalibParam p;
        std::istringstream in(bytes);
        EXPECT_FALSE(p.ReadBinary(in)) << c.what;
        // A rejected count must not size the pose list to that count.
        EXPECT_LE(p.Extrinsics.size(), 1u) << c.what;
    }
}

TEST(CalibParam, InverseClearAndCopy) {
    CIntrinsicParam ip;
    ip.K = cv::Matx33d(1200, 0, 640, 0, 1100, 360, 0, 0, 1);
    ip.UpdateInverse();
    // With K = (1200, 0, 640; 0, 1100, 360), Kinv(0,0) is exactly 1/1200 and Kinv(0,2) is
    // -640/1200 = -0.5333...
    EXPECT_EQ(ip.Kinv(0, 0), 1.0 / 1200);
    EXPECT_EQ(ip.Kinv(0, 1), 0.0);
    EXPECT_DOUBLE_EQ(ip.Kinv(0, 2), -640.0 / 1200);
    ip.K(0, 1) = 3.5;
    ip.K(2, 0) = 7;  // the bottom row is taken as 0 0 1
    ip.UpdateInverse();
    cv::Matx33d K = ip.K;
    // The 7 is cleared in a copy before the product check, so the inverse is checked against K
    // with the bottom row 0 0 1.
    K(2, 0) = 0;
    EXPECT_LT(cv::norm(cv::Mat(K * ip.Kinv), cv::Mat(cv::Matx33d::eye()), cv::NORM_INF), 1e-15);

    CCalibParam fresh;
    EXPECT_EQ(cv::norm(cv::Mat(fresh.Intrinsic.K)), 0.0);  // all zero until cleared
    CCalibParam p = Sample(2);
    // Clear resets the intrinsics, distortion and poses, but Version stays 3 and Eval keeps its
    // 0.5.
    p.Clear();
    EXPECT_EQ(p.Intrinsic.K, cv::Matx33d::eye());
    EXPECT_EQ(p.Intrinsic.Dist.k1, 0.0);
    EXPECT_TRUE(p.Extrinsics.empty());
    EXPECT_EQ(p.Version, 3);
    EXPECT_EQ(p.Eval.Data[0][0], 0.5);

    CCalibParam copy;
    // The target starts with 5 poses, and Assign must replace them with the source's 2.
    copy.Extrinsics.resize(5);
    EXPECT_TRUE(copy.Assign(Sample(2)));
    ExpectSameRecord(copy, Sample(2));
    // Assign also carries Eval2, which ExpectSameRecord does not compare.
    EXPECT_EQ(copy.Eval2.Data[2][2], 0.25);
}

TEST(CalibParam, TextReport) {
    std::ostringstream empty;
    // With no poses, Print writes nothing at all, even though the intrinsics are set.
    Sample(0).Print(empty);
    EXPECT_EQ(empty.str(), "");

    CCalibParam p;
    p.Clear();
    p.Intrinsic.K = cv::Matx33d(1000, 0, 320, 0, 1001, 240, 0, 0, 1);
    p.Intrinsic.Dist.k1 = -0.25;
    CExtrinsicParam e;
    e.SetPose(cv::Vec3d(0, 0, 0.5), cv::Vec3d(1, 2, 3));
    p.Extrinsics.push_back(e);
    p.Eval.Data[2][0] = 0.125;
    std::ostringstream out;
    p.Print(out);
    const std::string text = out.str();
    // Each block may appear anywhere in the report. gamma is K(0,1) with its angle, which is 90
    // degrees at zero. Rc2w is the negated rotation vector, and 0.5 rad prints as 28.64789 deg.
    // Eval.Data[2][0] = 0.125 appears as the Euclid RMS.
    const char* const lines[] = {
        "Intrinsic:\n  alpha = 1000.000000\n  beta  = 1001.000000\n  gamma = 0.000000 (90.000000 deg.)\n"
        "  u0    = 320.000000\n  v0    = 240.000000\n",
        "  k1,k2 = -2.500000e-01, 0.000000e+00\n  p1,p2 = 0.000000e+00, 0.000000e+00\n",
        "Extrinsic #0:\n  Rw2c: 0.000000e+00\t0.000000e+00\t5.000000e-01\tAngle: 5.000000e-01 (2.864789e+01 deg.)\n"
        "  Tw2c: 1.000000e+00\t2.000000e+00\t3.000000e+00\n",
        "  Rc2w: 0.000000e+00\t0.000000e+00\t-5.000000e-01\tAngle: 5.000000e-01 (2.864789e+01 deg.)\n",
        "3D -> 2D [pixel] \nEvaluation Result:\n         | RMS\t\t\tMean\t\tStdDev\n"
        "  -------+---------------------------------------------------\n"
        "  u      | 0.000000e+00\t0.000000e+00\t0.000000e+00\n",
        "  Euclid | 1.250000e-01\t0.000000e+00\t0.000000e+00\n",
    };
    for (const char* line : lines) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n--- in ---\n" << text;
    }
    // The angle follows tan = alpha / gamma, so 1000 / 1000 gives 45 degrees, and a gamma of zero
    // gives 90.
    p.Intrinsic.K(0, 1) = 1000;  // 45 degrees of skew
    std::ostringstream skewed;
    p.Print(skewed);
    EXPECT_NE(skewed.str().find("  gamma = 1000.000000 (45.000000 deg.)"), std::string::npos);
}
