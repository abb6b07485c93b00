#pragma once
// Camera calibration records: intrinsic matrix with its inverse, lens distortion, camera
// poses and evaluation figures, with their XML, binary and text forms.
#include <opencv2/core.hpp>

#include <cstdint>
#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

class CDistCoeffs {
public:
    virtual ~CDistCoeffs() = default;
    double k1 = 0.0;  // radial
    double k2 = 0.0;
    double p1 = 0.0;  // tangential; carried in the files, not used by the resampling
    double p2 = 0.0;
};

class CIntrinsicParam {
public:
    virtual ~CIntrinsicParam() = default;

    cv::Matx33d K = cv::Matx33d::zeros();     // [fx s cx; 0 fy cy; 0 0 1]
    cv::Matx33d Kinv = cv::Matx33d::zeros();  // always InverseOfCameraMatrix(K) after a load
    CDistCoeffs Dist;

    double fx() const { return K(0, 0); }
    double fy() const { return K(1, 1); }
    double skew() const { return K(0, 1); }
    double cx() const { return K(0, 2); }
    double cy() const { return K(1, 2); }

    // K and Kinv to identity, coefficients to 0.
    void SetIdentity();
    // Recomputes Kinv from fx, s, cx, fy, cy (the bottom row of K is taken as 0 0 1).
    void UpdateInverse();

    // Undistortion of a whole picture (defined with the image utilities). Target pixels
    // whose source point cannot be sampled keep their value; an empty target, or one of
    // the wrong type, is allocated with the source's size and zeroed first.
    bool UndistortImage(const cv::Mat& src, cv::Mat& dst) const;       // gray -> gray
    bool UndistortImageBGR(const cv::Mat& src, cv::Mat& dst) const;    // colour -> colour
    bool UndistortImageToF64(const cv::Mat& src, cv::Mat& dst) const;  // gray -> doubles

    // The source point (index coordinates) that undistorted pixel centre p (pixel (x, y)
    // has centre (x + 0.5, y + 0.5)) is taken from.
    cv::Point2d DistortedSourcePoint(cv::Point2d p) const;

    bool ReadXml(const cv::FileNode& node);  // always true
    void WriteXml(cv::FileStorage& fs) const;
    bool ReadBinary(std::istream& in);
    void WriteBinary(std::ostream& out) const;

    // Whether the values could belong to a real lens: every number finite, focal lengths
    // of at least a pixel, and the skew, centre and distortion within bounds far beyond
    // any real camera's. A file with other values is damaged.
    bool IsPlausible() const;
};

cv::Matx33d InverseOfCameraMatrix(const cv::Matx33d& K);

// One camera pose, world to camera, with its inverse.
class CExtrinsicParam {
public:
    virtual ~CExtrinsicParam() = default;

    cv::Vec3d Rvec;                           // rotation vector (axis times angle, radians)
    cv::Matx33d R = cv::Matx33d::zeros();     // Rodrigues form of Rvec
    cv::Vec3d T;                              // Tw2c
    cv::Matx33d Rc2w = cv::Matx33d::zeros();  // transpose of R
    cv::Vec3d Tc2w;                           // -Rc2w T

    void Zero();
    void SetPose(const cv::Vec3d& rvec, const cv::Vec3d& tvec);
    void UpdateInverse();

    bool ReadXml(const cv::FileNode& node);
    void WriteXml(cv::FileStorage& fs, const std::string& name) const;
    bool ReadBinary(std::istream& in);
    void WriteBinary(std::ostream& out) const;

    // Every number finite and within bounds far beyond any real pose.
    bool IsPlausible() const;
};

class CExtrinsicParamArray : public std::vector<CExtrinsicParam> {
public:
    virtual ~CExtrinsicParamArray() = default;
};

// Rows u, v, Euclid; columns RMS, Mean, StdDev.
class CEvalData {
public:
    virtual ~CEvalData() = default;
    enum Row { U = 0, V = 1, Euclid = 2 };
    enum Column { RMS = 0, Mean = 1, StdDev = 2 };
    double Data[3][3] = {};
    void Print(std::ostream& os) const;
};

class CCalibParam {
public:
    // Largest pose count a file may announce; beyond it the file is taken as corrupt.
    static constexpr int kMaxPoses = 10000;

    virtual ~CCalibParam();
    virtual bool Clear();
    virtual bool IsValid() const;
    virtual bool Copy(const CCalibParam& other);
    virtual bool Assign(const CCalibParam& other);
    virtual bool ReadBinary(std::istream& in);
    // Reads parent[name], or the storage's top-level node name when parent is empty.
    virtual bool ReadXml(const cv::FileStorage& fs, const cv::FileNode& parent, const std::string& name);
    virtual bool WriteBinary(std::ostream& out) const;
    virtual bool WriteXml(cv::FileStorage& fs, const std::string& name) const;
    virtual void Print(std::ostream& os) const;
    // Whether the lens and every pose are plausible (see CIntrinsicParam::IsPlausible);
    // the readers refuse a file that is not, as a damaged one.
    bool IsPlausible() const;

    int32_t Version = 0;
    CIntrinsicParam Intrinsic;
    CExtrinsicParamArray Extrinsics;
    CEvalData Eval;    // printed under "3D -> 2D [pixel] "
    CEvalData Eval2;   // carried by Copy only

private:
    bool ReadExtrinsicsXml(const cv::FileNode& node);
};

// node[key], or an empty node when node is not a map (the library asserts on those).
cv::FileNode ChildNode(const cv::FileNode& node, const std::string& key);

// A count stored in a file ("Num" and the like): the node read as an int (a real is
// rounded, a missing key gives 0). -1 when it is negative, not a number or above maxCount.
int ReadXmlCount(const cv::FileNode& node, int maxCount);

// Largest calibration or image-list XML file the readers take (the files are a few KB).
inline constexpr size_t kMaxStorageXmlSize = 16u << 20;

// Why an XML text must not reach the storage reader, or empty when it may. The image
// library's XML reader crashes on malformed input and allocates whatever a matrix header
// asks for, so only what our files are made of passes: a complete "<?xml ...?>" prolog,
// one "opencv_storage" root, properly nested and closed elements with quoted attributes
// (type_id only), comments, known entities, no encoded blocks, limited nesting, and
// "opencv-matrix" elements whose rows x cols x channels equals the numbers they hold.
std::string CheckStorageXml(std::string_view text);

// Opens a calibration or image-list XML file for reading: reads it whole, checks it with
// CheckStorageXml and hands it to the storage reader from memory, always as XML (never by
// the file's extension). False, with fs closed, when the file cannot be opened or read; a
// refused file raises the image library's parse error, as a damaged file that the reader
// caught itself would.
bool OpenStorageXml(const std::string& path, cv::FileStorage& fs);
