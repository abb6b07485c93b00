/*
 * Reads, writes, checks and prints camera calibrations: an intrinsic part (camera matrix K with
 * its cached inverse Kinv and four distortion coefficients) and a list of extrinsic poses
 * (rotation vector and translation, with the rotation matrix and the camera-to-world inverse
 * derived from them). Each part has two stored forms, a raw binary record led by a magic tag and
 * OpenCV FileStorage XML, and each reader first resets its part to identity or zero and then fills
 * it. A CCalibParam read succeeds only when every part parsed and IsPlausible holds.
 * OpenStorageXml reads an XML file once through one descriptor and runs StorageXmlCheck on the
 * text, a strict grammar walk, before FileStorage parses that text from memory.
 */
#include "lumetra/core/CalibParam.h"

#include <opencv2/calib3d.hpp>

#include <bit>
#include <climits>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <istream>
#include <limits>
#include <ostream>

#include "platform/OutsideFile.h"

// Values are written by copying their bytes as they lie in memory, so a file only reads back
// correctly on a host of the same byte order; the assert keeps the build to such hosts.
static_assert(std::endian::native == std::endian::little, "the binary form is the host's little-endian layout");

namespace {

constexpr int32_t kIntrinsicMagic = 0x494E5041;  // "APNI"
constexpr int32_t kExtrinsicMagic = 0x45585041;  // "APXE"

// The result is the stream's state after the read, so a short read at the end of the file gives
// false.
template <typename T>
bool ReadRaw(std::istream& in, T& value) {
    in.read(reinterpret_cast<char*>(&value), sizeof(T));
    return static_cast<bool>(in);
}

// Nothing is returned; a failed write shows only in the stream's state.
template <typename T>
void WriteRaw(std::ostream& out, const T& value) {
    out.write(reinterpret_cast<const char*>(&value), sizeof(T));
}

// Stops at the first failed read, leaving the remaining entries unset, so callers must not use the
// array after false.
bool ReadDoubles(std::istream& in, double* values, int n) {
    for (int i = 0; i < n; ++i) {
        if (!ReadRaw(in, values[i])) {
            return false;
        }
    }
    return true;
}

// Rotation vector length in radians and in degrees, as the report prints it.
void PrintVectorWithAngle(std::ostream& os, const char* label, const cv::Vec3d& v) {
    const double angle = cv::norm(v);
    os << label << v[0] << "\t" << v[1] << "\t" << v[2] << "\t" << "Angle: " << angle << " ("
       << angle * 180.0 / 3.141592653589793 << " deg.)\n";
}

void PrintVector(std::ostream& os, const char* label, const cv::Vec3d& v) {
    os << label << v[0] << "\t" << v[1] << "\t" << v[2] << "\n";
}

// Three elements of a stored 3x1 matrix, row by row (a plain sequence of numbers is
// taken as well); false when there are fewer.
bool ReadVec3(const cv::FileNode& node, cv::Vec3d& v) {
    std::vector<double> values;
    if (node.isMap()) {
        cv::Mat m;
        cv::read(node, m);
        if (m.channels() == 1) {
            m.reshape(1, 1).convertTo(values, CV_64F);
        }
    } else if (node.isSeq()) {
        for (const cv::FileNode& e : node) {
            if (!e.isInt() && !e.isReal()) {
                return false;
            }
            values.push_back(static_cast<double>(e));
        }
    }
    if (values.size() < 3) {
        return false;
    }
    v = cv::Vec3d(values[0], values[1], values[2]);
    return true;
}

// Bounds of a plausible calibration, far outside any real camera: a focal length or
// principal point of a million pixels, radial coefficients of a hundred (already a picture
// folded onto itself at its corners), tangential ones of one, a rotation vector of a
// thousand radians and a translation of a billion units.
constexpr double kMinFocal = 1.0;
constexpr double kMaxPixels = 1e6;
constexpr double kMaxRadial = 100.0;
constexpr double kMaxTangential = 1.0;
constexpr double kMaxRotation = 1e3;
constexpr double kMaxTranslation = 1e9;

// The finiteness test rejects NaN and infinities; the bound holds on both sides, so a principal
// point of -5 passes and 2e6 fails.
bool Within(double value, double bound) { return std::isfinite(value) && std::fabs(value) <= bound; }

}  // namespace

// A zero focal length, for which InverseOfCameraMatrix divides by zero, fails the kMinFocal test.
bool CIntrinsicParam::IsPlausible() const {
    for (int i = 0; i < 9; ++i)
        if (!std::isfinite(K.val[i]))
            return false;
    return fx() >= kMinFocal && fy() >= kMinFocal && Within(fx(), kMaxPixels) && Within(fy(), kMaxPixels) &&
           Within(skew(), kMaxPixels) && Within(cx(), kMaxPixels) && Within(cy(), kMaxPixels) &&
           Within(Dist.k1, kMaxRadial) && Within(Dist.k2, kMaxRadial) && Within(Dist.p1, kMaxTangential) &&
           Within(Dist.p2, kMaxTangential);
}

// Only the stored vectors are bounded; the matrices are derived from them by SetPose.
bool CExtrinsicParam::IsPlausible() const {
    for (int i = 0; i < 3; ++i)
        if (!Within(Rvec[i], kMaxRotation) || !Within(T[i], kMaxTranslation))
            return false;
    return true;
}

// Indexing is done only on a map; otherwise an empty node comes back and the caller's read keeps
// its default.
cv::FileNode ChildNode(const cv::FileNode& node, const std::string& key) {
    return node.isMap() ? node[key] : cv::FileNode();
}

// 0 for a missing count, -1 for a non-number or a value outside 0..maxCount; reals are rounded, so
// 2.6 gives 3. The negated comparison also rejects NaN.
int ReadXmlCount(const cv::FileNode& node, int maxCount) {
    if (node.empty() || node.isNone()) {
        return 0;
    }
    if (!node.isInt() && !node.isReal()) {
        return -1;
    }
    const double value = node.isInt() ? static_cast<double>(static_cast<int>(node)) : std::nearbyint(node.real());
    if (!(value >= 0.0 && value <= maxCount)) {
        return -1;
    }
    return static_cast<int>(value);
}

// Closed-form inverse of an upper-triangular camera matrix; the bottom row is taken as (0, 0, 1)
// whatever K holds. With fx = fy = 100, s = 0, cx = 50, cy = 40 the rows are (0.01, 0, -0.5) and
// (0, 0.01, -0.4).
cv::Matx33d InverseOfCameraMatrix(const cv::Matx33d& K) {
    const double fx = K(0, 0), s = K(0, 1), cx = K(0, 2), fy = K(1, 1), cy = K(1, 2);
    return cv::Matx33d(1.0 / fx, -s / (fx * fy), (s * cy - cx * fy) / (fx * fy),
                       0.0, 1.0 / fy, -cy / fy,
                       0.0, 0.0, 1.0);
}

// K and Kinv are reset together so they stay each other's inverse.
void CIntrinsicParam::SetIdentity() {
    K = cv::Matx33d::eye();
    Kinv = cv::Matx33d::eye();
    Dist.k1 = Dist.k2 = Dist.p1 = Dist.p2 = 0.0;
}

// Must follow every change of K; the readers below call it as soon as K is filled.
void CIntrinsicParam::UpdateInverse() { Kinv = InverseOfCameraMatrix(K); }

// Always returns true: a missing Intrinsic or Distortion node leaves the identity and zero
// coefficients.
bool CIntrinsicParam::ReadXml(const cv::FileNode& node) {
    SetIdentity();
    cv::Mat k;
    cv::read(ChildNode(node, "Intrinsic"), k);
    if (!k.empty()) {
        k.convertTo(k, CV_64F);
        K = cv::Matx33d(k);  // another shape raises the library's error
    }
    UpdateInverse();
    const cv::FileNode dist = ChildNode(node, "Distortion");
    // Positions of a stored sequence map onto the fields in the order WriteXml writes them.
    double* coeffs[4] = {&Dist.k1, &Dist.k2, &Dist.p1, &Dist.p2};
    if (dist.isSeq()) {
        // A shorter sequence fills only the leading coefficients; non-number entries stay zero.
        for (int i = 0; i < 4 && i < static_cast<int>(dist.size()); ++i) {
            if (dist[i].isInt() || dist[i].isReal()) {
                *coeffs[i] = static_cast<double>(dist[i]);
            }
        }
    } else if (dist.isInt() || dist.isReal()) {
        // A single number is taken as k1 alone.
        Dist.k1 = static_cast<double>(dist);
    }
    return true;
}

void CIntrinsicParam::WriteXml(cv::FileStorage& fs) const {
    fs << "Intrinsic" << cv::Mat(K);
    // "[:" writes the coefficients as a flow sequence, the form ReadXml indexes.
    fs << "Distortion" << "[:" << Dist.k1 << Dist.k2 << Dist.p1 << Dist.p2 << "]";
}

// Record: magic, then fx, fy, skew, cx, cy, then k1, k2, p1, p2, the order WriteBinary writes. A
// failure after the matrix part leaves K read but the distortion zero.
bool CIntrinsicParam::ReadBinary(std::istream& in) {
    SetIdentity();
    int32_t magic = 0;
    if (!ReadRaw(in, magic) || magic != kIntrinsicMagic) {
        return false;
    }
    double v[5];
    if (!ReadDoubles(in, v, 5)) {
        return false;
    }
    // Only five entries are stored; the rest of K keeps the identity from SetIdentity, so K(2,2)
    // is 1.
    K(0, 0) = v[0];
    K(1, 1) = v[1];
    K(0, 1) = v[2];
    K(0, 2) = v[3];
    K(1, 2) = v[4];
    UpdateInverse();
    double d[4];
    if (!ReadDoubles(in, d, 4)) {
        return false;
    }
    Dist.k1 = d[0];
    Dist.k2 = d[1];
    Dist.p1 = d[2];
    Dist.p2 = d[3];
    return true;
}

// 4 bytes of magic and nine doubles: 76 bytes per record.
void CIntrinsicParam::WriteBinary(std::ostream& out) const {
    WriteRaw(out, kIntrinsicMagic);
    for (double v : {fx(), fy(), skew(), cx(), cy(), Dist.k1, Dist.k2, Dist.p1, Dist.p2}) {
        WriteRaw(out, v);
    }
}

// The rotation matrices are set to zero, not to the identity.
void CExtrinsicParam::Zero() {
    Rvec = T = Tc2w = cv::Vec3d();
    R = Rc2w = cv::Matx33d::zeros();
}

// Rodrigues turns the rotation vector into R; the camera-to-world pair is then derived from R and
// T.
void CExtrinsicParam::SetPose(const cv::Vec3d& rvec, const cv::Vec3d& tvec) {
    Rvec = rvec;
    T = tvec;
    cv::Rodrigues(rvec, R);
    UpdateInverse();
}

// R is a rotation, so its transpose is its inverse; Tc2w is the camera centre in world units. With
// R the identity and T = (0, 0, 5), Tc2w is (0, 0, -5).
void CExtrinsicParam::UpdateInverse() {
    Rc2w = R.t();
    Tc2w = -(Rc2w * T);
}

bool CExtrinsicParam::ReadXml(const cv::FileNode& node) {
    // Zeroed first, so every failing return leaves a zero pose.
    Zero();
    if (node.empty() || node.isNone()) {
        return false;
    }
    cv::Vec3d r, t;
    // A pose without both three-element vectors is not a pose: it stays zero.
    if (!ReadVec3(ChildNode(node, "Rw2c"), r) || !ReadVec3(ChildNode(node, "Tw2c"), t)) {
        return false;
    }
    SetPose(r, t);
    return true;
}

void CExtrinsicParam::WriteXml(cv::FileStorage& fs, const std::string& name) const {
    // The vectors are written as matrices, which ReadVec3 reads back through its map branch.
    fs << name << "{" << "Rw2c" << cv::Mat(Rvec) << "Tw2c" << cv::Mat(T) << "}";
}

// Record: magic, three rotation doubles, three translation doubles, 52 bytes in all.
bool CExtrinsicParam::ReadBinary(std::istream& in) {
    Zero();
    int32_t magic = 0;
    double v[6];
    if (!ReadRaw(in, magic) || magic != kExtrinsicMagic || !ReadDoubles(in, v, 6)) {
        return false;
    }
    SetPose(cv::Vec3d(v[0], v[1], v[2]), cv::Vec3d(v[3], v[4], v[5]));
    return true;
}

void CExtrinsicParam::WriteBinary(std::ostream& out) const {
    WriteRaw(out, kExtrinsicMagic);
    for (int i = 0; i < 3; ++i) {
        WriteRaw(out, Rvec[i]);
    }
    for (int i = 0; i < 3; ++i) {
        WriteRaw(out, T[i]);
    }
}

// Data is indexed by row (u, v, Euclid) and then by the statistic.
void CEvalData::Print(std::ostream& os) const {
    static const char* const rows[3] = {"  u      | ", "  v      | ", "  Euclid | "};
    os << "Evaluation Result:\n";
    os << "         | RMS\t\t\tMean\t\tStdDev\n";
    os << "  -------+---------------------------------------------------\n";
    for (int r = 0; r < 3; ++r) {
        os << rows[r] << Data[r][RMS] << "\t" << Data[r][Mean] << "\t" << Data[r][StdDev] << "\n";
    }
}

CCalibParam::~CCalibParam() { Extrinsics.clear(); }

bool CCalibParam::Clear() {
    Intrinsic.SetIdentity();
    Extrinsics.clear();
    return true;
}

// A calibration counts as valid only with at least one pose; Print relies on this.
bool CCalibParam::IsValid() const { return !Extrinsics.empty(); }

// Copied field by field; Kinv is taken as other holds it, not recomputed. Always returns true.
bool CCalibParam::Copy(const CCalibParam& other) {
    Version = other.Version;
    Intrinsic.K = other.Intrinsic.K;
    Intrinsic.Kinv = other.Intrinsic.Kinv;
    Intrinsic.Dist = other.Intrinsic.Dist;
    Extrinsics.resize(other.Extrinsics.size());
    for (size_t i = 0; i < Extrinsics.size(); ++i) {
        Extrinsics[i] = other.Extrinsics[i];
    }
    Eval = other.Eval;
    Eval2 = other.Eval2;
    return true;
}

bool CCalibParam::Assign(const CCalibParam& other) { return Copy(other); }

// Layout: int32 version, intrinsic record, uint32 pose count, that many pose records. A failure
// part-way leaves Version and the earlier poses already set.
bool CCalibParam::ReadBinary(std::istream& in) {
    int32_t version = 0;
    if (!ReadRaw(in, version)) {
        return false;
    }
    Version = version;
    if (!Intrinsic.ReadBinary(in)) {
        return false;
    }
    uint32_t count = 0;
    // A truncated or corrupt count must not turn into a huge allocation.
    if (!ReadRaw(in, count) || count > static_cast<uint32_t>(kMaxPoses)) {
        return false;
    }
    Extrinsics.resize(count);
    for (auto& pose : Extrinsics) {
        if (!pose.ReadBinary(in)) {
            return false;
        }
    }
    // Bounds are checked only once the whole record has been read.
    return IsPlausible();
}

bool CCalibParam::ReadXml(const cv::FileStorage& fs, const cv::FileNode& parent, const std::string& name) {
    // With no parent the calibration is looked up at the top of the storage.
    const cv::FileNode node = parent.empty() ? fs[name] : ChildNode(parent, name);
    if (node.empty() || node.isNone()) {
        return false;
    }
    Version = static_cast<int>(ChildNode(node, "Version"));
    // Both parts are read before the results are combined.
    const bool intrinsic = Intrinsic.ReadXml(ChildNode(node, "Intrinsic_Parameter"));
    const bool poses = ReadExtrinsicsXml(ChildNode(node, "Extrinsic_Parameters"));
    return intrinsic && poses && IsPlausible();
}

bool CCalibParam::IsPlausible() const {
    if (!Intrinsic.IsPlausible())
        return false;
    for (const auto& pose : Extrinsics)
        if (!pose.IsPlausible())
            return false;
    return true;
}

// A missing Num gives zero poses and true; poses are stored as _0, _1 and so on.
bool CCalibParam::ReadExtrinsicsXml(const cv::FileNode& node) {
    const int count = ReadXmlCount(ChildNode(node, "Num"), kMaxPoses);
    if (count < 0) {
        return false;
    }
    Extrinsics.resize(count);
    for (int i = 0; i < count; ++i) {
        if (!Extrinsics[i].ReadXml(ChildNode(node, cv::format("_%d", i)))) {
            // Pose i and all after it are zeroed; earlier poses keep their values and the vector
            // keeps count entries.
            for (int j = i; j < count; ++j) {
                Extrinsics[j].Zero();
            }
            return false;
        }
    }
    return true;
}

// Mirrors ReadBinary's layout; returns true whatever the stream's state.
bool CCalibParam::WriteBinary(std::ostream& out) const {
    WriteRaw(out, Version);
    Intrinsic.WriteBinary(out);
    WriteRaw(out, static_cast<uint32_t>(Extrinsics.size()));
    for (const auto& pose : Extrinsics) {
        pose.WriteBinary(out);
    }
    return true;
}

// Element names match those ReadXml and ReadExtrinsicsXml look up.
bool CCalibParam::WriteXml(cv::FileStorage& fs, const std::string& name) const {
    fs << name << "{";
    fs.writeComment("Calibration Parameter", false);
    fs << "Version" << Version;
    fs << "Intrinsic_Parameter" << "{";
    Intrinsic.WriteXml(fs);
    fs << "}";
    fs << "Extrinsic_Parameters" << "{" << "Num" << static_cast<int>(Extrinsics.size());
    for (size_t i = 0; i < Extrinsics.size(); ++i) {
        Extrinsics[i].WriteXml(fs, cv::format("_%d", static_cast<int>(i)));
    }
    fs << "}";
    fs << "}";
    return true;
}

// Prints nothing without a pose; the stream's flags and precision are saved here and restored at
// the end, so the caller's formatting is unchanged.
void CCalibParam::Print(std::ostream& os) const {
    if (!IsValid()) {
        return;
    }
    const std::ios::fmtflags flags = os.flags();
    const std::streamsize precision = os.precision();
    const CIntrinsicParam& ip = Intrinsic;
    const double s = ip.skew();
    // The angle between the image axes: a skew below double epsilon prints 90 degrees, while fx =
    // 100 and skew = 100 print 45.
    const double gammaDeg = std::fabs(s) < 2.220446049250313e-16 ? 90.0
                                                                  : std::atan2(ip.fx(), s) * 180.0 / 3.141592653589793;
    os << "Intrinsic:\n" << std::fixed << std::setprecision(6);
    os << "  alpha = " << ip.fx() << "\n";
    os << "  beta  = " << ip.fy() << "\n";
    os << "  gamma = " << s << " (" << gammaDeg << " deg.)\n";
    os << "  u0    = " << ip.cx() << "\n";
    os << "  v0    = " << ip.cy() << "\n";
    os << std::scientific << std::setprecision(6);
    os << "  k1,k2 = " << ip.Dist.k1 << ", " << ip.Dist.k2 << "\n";
    os << "  p1,p2 = " << ip.Dist.p1 << ", " << ip.Dist.p2 << "\n";
    for (size_t i = 0; i < Extrinsics.size(); ++i) {
        const CExtrinsicParam& e = Extrinsics[i];
        os << "Extrinsic #" << i << ":\n";
        PrintVectorWithAngle(os, "  Rw2c: ", e.Rvec);
        PrintVector(os, "  Tw2c: ", e.T);
        cv::Vec3d rc2w;
        // The camera-to-world rotation is turned back into a vector so it prints like Rw2c.
        cv::Rodrigues(e.Rc2w, rc2w);
        PrintVectorWithAngle(os, "  Rc2w: ", rc2w);
        PrintVector(os, "  Tc2w: ", e.Tc2w);
    }
    os << "3D -> 2D [pixel] \n";
    Eval.Print(os);
    os.flags(flags);
    os.precision(precision);
}

namespace {

// Bounds the explicit element stack in StorageXmlCheck::Element.
constexpr size_t kMaxXmlDepth = 64;
// Rows and columns above 2^20 are refused, which keeps rows times columns within 2^40 before the
// channel count multiplies it.
constexpr long long kMaxMatrixSide = 1 << 20;

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == ':'; }
bool IsNameChar(char c) {
    return IsNameStart(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.';
}

// A non-negative decimal number with optional blanks around it; -1 otherwise.
long long ParseCount(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && IsXmlSpace(text[b])) ++b;
    while (e > b && IsXmlSpace(text[e - 1])) --e;
    if (b == e || e - b > 9) return -1;
    long long value = 0;
    for (size_t i = b; i < e; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Counts blank-separated runs, "1 2\n3" gives 3; whether they are numbers is not checked.
size_t CountTokens(std::string_view text) {
    size_t count = 0;
    for (size_t i = 0; i < text.size();) {
        while (i < text.size() && IsXmlSpace(text[i])) ++i;
        if (i == text.size()) break;
        ++count;
        while (i < text.size() && !IsXmlSpace(text[i])) ++i;
    }
    return count;
}

// Channels of a one-type matrix format ("d", "3f", ...); 0 when it is not one.
int MatrixChannels(std::string_view dt) {
    size_t b = 0, e = dt.size();
    while (b < e && IsXmlSpace(dt[b])) ++b;
    while (e > b && IsXmlSpace(dt[e - 1])) --e;
    dt = dt.substr(b, e - b);
    int channels = 1;
    if (dt.size() == 2 && dt[0] >= '1' && dt[0] <= '4') {
        channels = dt[0] - '0';
        dt.remove_prefix(1);
    }
    return dt.size() == 1 && std::string_view("ucwsifd").find(dt[0]) != std::string_view::npos ? channels : 0;
}

// Shared by Run and OpenStorageXml, so both refusals carry the same message.
constexpr char kStorageXmlTooLarge[] = "file too large";

// One forward pass over the text with pos_ as cursor; error_ keeps the first failure, and Run
// returns an empty string when the text is accepted.
class StorageXmlCheck {
public:
    explicit StorageXmlCheck(std::string_view text) : t_(text) {}

    // Order enforced: size, "<?xml" followed by a blank, prolog attributes, "?>", blanks and
    // comments, one root element, blanks and comments, end of text.
    std::string Run() {
        if (t_.size() > kMaxStorageXmlSize) return kStorageXmlTooLarge;
        if (t_.substr(0, 5) != "<?xml" || t_.size() < 6 || !IsXmlSpace(t_[5])) return "no XML prolog";
        pos_ = 5;
        if (!Attributes(true)) return error_;
        if (!Skip("?>")) return "unterminated XML prolog";
        if (!Misc()) return error_;
        if (!At('<') || !Element()) return error_.empty() ? "no root element" : error_;
        if (!Misc()) return error_;
        if (pos_ != t_.size()) return "text after the root element";
        return {};
    }

private:
    // One open element; a matrix element's header fields are filled in as its children close.
    struct Frame {
        std::string name;
        bool matrix = false;
        long long rows = -1, cols = -1;
        int channels = 0;
        size_t numbers = 0;
        bool hasData = false;
        std::string_view text;  // the element's own text, when it holds no elements
        bool hasChildren = false;
    };

    // Only the first message is kept, so the innermost cause is reported rather than the failures
    // it sets off further out.
    bool Fail(const char* why) {
        if (error_.empty()) error_ = why;
        return false;
    }
    bool At(char c) const { return pos_ < t_.size() && t_[pos_] == c; }
    bool Skip(std::string_view s) {
        if (t_.substr(pos_, s.size()) != s) return false;
        pos_ += s.size();
        return true;
    }
    void Spaces() {
        while (pos_ < t_.size() && IsXmlSpace(t_[pos_])) ++pos_;
    }
    bool Name(std::string* out) {
        const size_t b = pos_;
        if (pos_ >= t_.size() || !IsNameStart(t_[pos_])) return Fail("bad element or attribute name");
        while (pos_ < t_.size() && IsNameChar(t_[pos_])) ++pos_;
        if (out) *out = std::string(t_.substr(b, pos_ - b));
        return true;
    }
    // The first "--" must begin "-->", so "<!-- a -- b -->" is refused.
    bool Comment() {
        pos_ += 4;  // "<!--"
        const size_t end = t_.find("--", pos_);
        if (end == std::string_view::npos || t_.substr(end, 3) != "-->") return Fail("bad comment");
        pos_ = end + 3;
        return true;
    }
    // Blanks and comments between the prolog, the root and the end.
    bool Misc() {
        for (;;) {
            Spaces();
            if (t_.substr(pos_, 4) != "<!--") return true;
            if (!Comment()) return false;
        }
    }
    // Attributes up to "?>", ">" or "/>"; in elements only type_id, and only for matrices.
    bool Attributes(bool prolog, Frame* frame = nullptr) {
        for (;;) {
            const size_t before = pos_;
            Spaces();
            if (At('?') || At('>') || At('/') || pos_ >= t_.size()) return true;
            if (pos_ == before) return Fail("attributes must be separated by blanks");
            std::string name;
            if (!Name(&name)) return false;
            Spaces();
            if (!Skip("=")) return Fail("attribute without a value");
            Spaces();
            if (!At('"') && !At('\'')) return Fail("unquoted attribute value");
            const char quote = t_[pos_++];
            const size_t end = t_.find(quote, pos_);
            if (end == std::string_view::npos) return Fail("unterminated attribute value");
            const std::string_view value = t_.substr(pos_, end - pos_);
            if (value.find_first_of("<&") != std::string_view::npos) return Fail("bad attribute value");
            pos_ = end + 1;
            if (!prolog) {
                if (name != "type_id" || value != "opencv-matrix") return Fail("unknown attribute or type");
                frame->matrix = true;
            }
        }
    }
    // Only the five named entities are let through. The first text run becomes the element's text;
    // a later run holding any token marks the element as mixed.
    bool Text(Frame& frame) {
        const size_t b = pos_;
        while (pos_ < t_.size() && t_[pos_] != '<') {
            if (t_[pos_] == '&') {
                static constexpr std::string_view kEntities[] = {"&lt;", "&gt;", "&amp;", "&quot;", "&apos;"};
                bool known = false;
                for (std::string_view e : kEntities)
                    known = known || t_.substr(pos_, e.size()) == e;
                if (!known) return Fail("unknown entity");
            }
            ++pos_;
        }
        const std::string_view text = t_.substr(b, pos_ - b);
        // Text containing the "$base64$" marker is refused.
        if (text.find("$base64$") != std::string_view::npos) return Fail("encoded block");
        if (frame.text.empty()) frame.text = text;
        else if (CountTokens(text) > 0) frame.hasChildren = true;  // text around elements
        return true;
    }
    // One whole element, nested elements kept on an explicit stack (no recursion).
    bool Element() {
        std::vector<Frame> stack;
        for (;;) {
            if (t_.substr(pos_, 4) == "<!--") {
                if (!Comment()) return false;
            } else if (t_.substr(pos_, 2) == "</") {
                pos_ += 2;
                std::string name;
                if (!Name(&name)) return false;
                Spaces();
                if (!Skip(">")) return Fail("bad closing tag");
                if (stack.empty() || stack.back().name != name) return Fail("mismatched closing tag");
                if (!Close(stack)) return false;
                if (stack.empty()) return true;
            } else if (At('<')) {
                if (t_.substr(pos_, 2) == "<!" || t_.substr(pos_, 2) == "<?") return Fail("declarations not allowed");
                ++pos_;
                Frame frame;
                if (!Name(&frame.name)) return false;
                if (stack.empty() && frame.name != "opencv_storage") return Fail("root is not opencv_storage");
                if (stack.size() >= kMaxXmlDepth) return Fail("nesting too deep");
                if (!Attributes(false, &frame)) return false;
                // A parent marked here cannot be read as a matrix header value.
                if (!stack.empty()) stack.back().hasChildren = true;
                if (Skip("/>")) {
                    stack.push_back(std::move(frame));
                    if (!Close(stack)) return false;
                    if (stack.empty()) return true;
                } else if (Skip(">")) {
                    stack.push_back(std::move(frame));
                } else {
                    return Fail("unterminated tag");
                }
            } else if (pos_ >= t_.size()) {
                return Fail("truncated: element not closed");
            } else if (stack.empty()) {
                return Fail("no root element");
            } else if (!Text(stack.back())) {
                return false;
            }
        }
    }
    // Pops the top element; a matrix element checks its header against its numbers, and
    // a header field is recorded in the matrix element around it.
    bool Close(std::vector<Frame>& stack) {
        Frame frame = std::move(stack.back());
        stack.pop_back();
        if (frame.matrix &&
            (frame.rows < 0 || frame.cols < 0 || frame.channels == 0 || !frame.hasData ||
             frame.rows > kMaxMatrixSide || frame.cols > kMaxMatrixSide ||
             static_cast<unsigned long long>(frame.rows * frame.cols) * static_cast<unsigned>(frame.channels) !=
                 frame.numbers))
            return Fail("matrix header does not match its data");
        if (stack.empty() || !stack.back().matrix) return true;
        Frame& matrix = stack.back();
        // A field with child elements reads as empty text, so its count becomes -1 and the
        // enclosing matrix fails when it closes.
        const std::string_view text = frame.hasChildren ? std::string_view() : frame.text;
        if (frame.name == "rows") matrix.rows = ParseCount(text);
        else if (frame.name == "cols") matrix.cols = ParseCount(text);
        else if (frame.name == "dt") matrix.channels = MatrixChannels(text);
        else if (frame.name == "data") {
            matrix.hasData = !frame.hasChildren;
            matrix.numbers = CountTokens(text);
        } else return Fail("unknown matrix field");
        return true;
    }

    std::string_view t_;
    size_t pos_ = 0;
    std::string error_;
};

}  // namespace

// An empty result means the text is accepted.
std::string CheckStorageXml(std::string_view text) { return StorageXmlCheck(text).Run(); }

bool OpenStorageXml(const std::string& path, cv::FileStorage& fs) {
    // Released first, so on any false return fs holds no storage.
    fs.release();
    // Opened once without waiting and checked on that descriptor: a pipe or a device under
    // the name would hold the program in the open or the read, and a name checked first and
    // opened again could be swapped for one in between. Only that descriptor is read.
    const halvik::OutsideFile file = halvik::OutsideFile::Open(path, std::numeric_limits<uint64_t>::max());
    if (!file) {
        return false;
    }
    // The size is checked before anything is read; CV_Error throws cv::Exception, so an oversized
    // or refused file throws while an unopenable or unreadable one returns false.
    if (file.Size() > kMaxStorageXmlSize) {
        CV_Error(cv::Error::StsParseError, path + ": " + kStorageXmlTooLarge);  // refused unread
    }
    std::string text;
    if (!file.ReadAll(text)) {
        return false;
    }
    const std::string refused = CheckStorageXml(text);
    if (!refused.empty()) {
        CV_Error(cv::Error::StsParseError, path + ": " + refused);
    }
    // FileStorage parses the checked text from memory and does not open the path again.
    return fs.open(text, cv::FileStorage::READ | cv::FileStorage::MEMORY | cv::FileStorage::FORMAT_XML);
}
