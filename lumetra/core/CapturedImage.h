#pragma once
// Captured pictures: one picture with the file name it is stored under, and a set of
// pictures with one element per camera of a camera set.
#include "lumetra/core/CalibParam.h"

#include <opencv2/core.hpp>

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class CCameraArrayCtrl;

// directory + "/" (unless the directory is empty or already ends in "/") + subPath + name.
// The sub-path is taken as it stands, so it may be a folder ending in "/" or a file-name prefix.
std::string CapturedImagePath(const std::string& directory, const std::string& subPath,
                              const std::string& name);

// The longest side of a picture the program reads back: that of the camera's frame or of
// the largest display mode of the preset table, whichever is longer, in either orientation.
// A picture larger than that square is none of the program's and is refused from its
// header, before anything is decoded: a small file may claim a picture of gigabytes.
int LargestPictureSide();
// Tools that read pictures of other cameras (the benchmarks) raise the bound here.
void SetLargestPictureSide(int side);
// The most scans a JPEG picture may have. Each scan is a pass over the whole picture, and
// a small file can hold a hundred thousand; encoders write about ten.
constexpr int kLargestJpegScanCount = 100;
// Width and height from the header of a PNG, BMP, JPEG or PNM picture, without decoding;
// false for any other format or a header cut short. Each format is known by the signature
// the image library chooses its decoder by, so the decoder that runs is the one whose
// header was read; the library's other decoders (some of them fragile) are never reached.
bool ReadPictureHeaderSize(const uint8_t* bytes, size_t size, cv::Size& picture);
// Decodes a picture file's bytes (one row of 8-bit elements) into image (its memory reused
// when it fits), after its header has shown a size within LargestPictureSide and no more
// bytes than such a picture can take in its format. JPEG pictures are decoded with at most
// kLargestJpegScanCount scans, PNG pictures without inflating image data past their rows.
// False, with why (when given) in words, for a refused header or file, or a picture that
// does not decode whole or not as its header says (data left after a JPEG scan or a PNG's
// rows).
bool DecodePicture(const cv::Mat& bytes, int flags, cv::Mat& image, std::string* why = nullptr);
// The bytes of the picture file at path, opened once and read from that descriptor (a
// regular file), as a row of buffer (its memory and allocator reused when large enough).
// A file larger than its header's picture can take is refused from its first megabyte,
// before the rest is read. Empty, with why (when given), on refusal.
cv::Mat ReadPictureFile(const std::string& path, cv::Mat& buffer, std::string* why = nullptr);
// The picture file at path read as ReadPictureFile does, then decoded as DecodePicture does.
bool ReadPicture(const std::string& path, int flags, cv::Mat& image, std::string* why = nullptr);

class CCapturedImage {
public:
    virtual ~CCapturedImage() = default;

    virtual bool SetFileName(const std::string& name);
    virtual void ClearFileName() { m_fileName.clear(); }
    virtual bool HasFileName() const { return !m_fileName.empty(); }
    virtual bool HasImage() const { return !m_image.empty(); }
    // (Re)allocates unless the picture already has that size and type; content kept.
    virtual bool Create(cv::Size size, int depth, int channels);
    virtual bool CreateByBitCount(cv::Size size, int bitsPerPixel);
    virtual void ReleaseImage() { m_image.release(); }
    virtual bool Undistort(const CIntrinsicParam& intrinsic);
    virtual bool WarpPerspective(const cv::Matx33d& H);
    virtual bool Capture(CCameraArrayCtrl& cameras, int index);
    virtual bool Retrieve(CCameraArrayCtrl& cameras, int index);
    virtual bool Load(const std::string& directory, const std::string& subPath);
    virtual bool Save(const std::string& directory, const std::string& subPath) const;
    virtual bool ReadText(std::istream& in);
    virtual bool ReadXml(const cv::FileNode& node);
    virtual bool WriteText(std::ostream& out) const;
    virtual bool WriteXml(cv::FileStorage& fs) const;

    cv::Mat& GetImage() { return m_image; }
    const cv::Mat& GetImage() const { return m_image; }
    const std::string& GetFileName() const { return m_fileName; }

protected:
    cv::Mat m_image;
    std::string m_fileName;  // relative; the directory is given on load and save
};

using CapturedImagePtr = std::shared_ptr<CCapturedImage>;

class CCapturedImageArray {
public:
    // Largest image count a file may announce; beyond it the file is taken as corrupt.
    static constexpr int kMaxImages = 4096;

    virtual ~CCapturedImageArray();

    virtual bool Create(const std::vector<std::string>& names);
    virtual bool Resize(int count, const std::string& name);
    virtual void ClearFileNames();
    virtual bool HasFileNames() const;
    virtual CCapturedImage* GetAt(int index) const;  // null at or beyond the end
    virtual bool HasImages() const;
    virtual bool CreateImages(cv::Size size, int depth, int channels);
    virtual bool CreateImagesByBitCount(cv::Size size, int bitsPerPixel);
    virtual void ReleaseImages();
    // Image i from camera i for every camera of the set; false when the set has more
    // cameras than the array has images.
    virtual bool CaptureAll(CCameraArrayCtrl& cameras);
    virtual bool RetrieveAndSaveAll(CCameraArrayCtrl& cameras, const std::vector<std::string>& directories,
                                    const std::string& subPath);
    // Image i from/to directories[i]; false when there are fewer directories than images.
    virtual bool LoadAll(const std::vector<std::string>& directories, const std::string& subPath);
    virtual bool SaveAll(const std::vector<std::string>& directories, const std::string& subPath) const;
    // The text form is the count on a line of its own, then one name per line. The older
    // form, the count directly followed by the first name, is still read.
    virtual bool ReadText(std::istream& in);
    // Reads node[name], or node itself when name is empty.
    virtual bool ReadXml(const cv::FileNode& node, const std::string& name);
    virtual bool WriteText(std::ostream& out) const;
    virtual bool WriteXml(cv::FileStorage& fs, const std::string& name) const;
    virtual CapturedImagePtr NewImage() const = 0;

    int GetCount() const { return static_cast<int>(m_images.size()); }
    const std::vector<CapturedImagePtr>& Images() const { return m_images; }

protected:
    // op(image, index) on every image in index order; false at the first false.
    template <class Op>
    bool All(Op op) const;

    std::vector<CapturedImagePtr> m_images;
};
