#include "lumetra/core/CapturedImage.h"

#include "lumetra/core/CameraCtrl.h"
#include "lumetra/core/ImgUtils.h"
#include "lumetra/core/PjCtrl.h"

#include <QDebug>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <istream>
#include <ostream>
#include <vector>

#include "platform/OutsideFile.h"

namespace {

constexpr size_t kMaxNameLength = 259;
// Far above any picture a camera of the rigs takes, even uncompressed at 16 bits.
constexpr uint64_t kMaxImageFileBytes = uint64_t{512} << 20;

std::atomic<int> g_largestPictureSide{
    std::max({kCameraFrameWidth, kCameraFrameHeight, LargestPjInfoPresetSide()})};

uint32_t BigEndian32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t BigEndian16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t LittleEndian32(const uint8_t* p) { return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }
uint32_t LittleEndian16(const uint8_t* p) { return uint32_t(p[1]) << 8 | p[0]; }

// A size that fits an int (what the decoders take it as); false for one that does not.
bool TakeSize(int64_t width, int64_t height, cv::Size& picture) {
    if (width < 0 || height < 0 || width > INT32_MAX || height > INT32_MAX)
        return false;
    picture = cv::Size(int(width), int(height));
    return true;
}

// PNG: the first chunk after the signature is the header, width and height first.
bool PngSize(const uint8_t* b, size_t n, cv::Size& picture) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (n < 24 || std::memcmp(b, kSignature, 8) != 0 || std::memcmp(b + 12, "IHDR", 4) != 0)
        return false;
    return TakeSize(BigEndian32(b + 16), BigEndian32(b + 20), picture);
}

// BMP: the info header follows the 14-byte file header; the oldest form holds 16-bit
// sizes, the others 32-bit ones with a negative height for rows stored top down.
bool BmpSize(const uint8_t* b, size_t n, cv::Size& picture) {
    if (n < 26 || b[0] != 'B' || b[1] != 'M')
        return false;
    if (LittleEndian32(b + 14) == 12)
        return TakeSize(LittleEndian16(b + 18), LittleEndian16(b + 20), picture);
    const int64_t width = int32_t(LittleEndian32(b + 18));
    const int64_t height = int32_t(LittleEndian32(b + 22));
    return TakeSize(width, height < 0 ? -height : height, picture);
}

// JPEG: the segments up to the first start of frame, which holds height and width.
bool JpegSize(const uint8_t* b, size_t n, cv::Size& picture) {
    if (n < 4 || b[0] != 0xFF || b[1] != 0xD8)
        return false;
    size_t at = 2;
    while (at + 4 <= n) {
        if (b[at] != 0xFF)
            return false;
        const uint8_t marker = b[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // no length follows
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA)  // end of picture or of the headers: no frame
            return false;
        const size_t length = BigEndian16(b + at + 2);
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame)
            return at + 9 <= n && length >= 7 && TakeSize(BigEndian16(b + at + 7), BigEndian16(b + at + 5), picture);
        if (length < 2)
            return false;
        at += 2 + length;
    }
    return false;
}

// PNM (P1 to P6): the magic and a white space (as the decoder wants it: anything else is
// taken for another format), then width and height in decimal, '#' comments between.
bool PnmSize(const uint8_t* b, size_t n, cv::Size& picture) {
    if (n < 3 || b[0] != 'P' || b[1] < '1' || b[1] > '6' || !std::isspace(b[2]))
        return false;
    size_t at = 2;
    int64_t values[2] = {0, 0};
    for (int64_t& value : values) {
        while (at < n && (std::isspace(b[at]) || b[at] == '#')) {
            if (b[at] == '#')
                while (at < n && b[at] != '\n' && b[at] != '\r')
                    ++at;
            else
                ++at;
        }
        if (at >= n || !std::isdigit(b[at]))
            return false;
        for (; at < n && std::isdigit(b[at]); ++at) {
            value = value * 10 + (b[at] - '0');
            if (value > INT32_MAX)
                return false;
        }
    }
    return TakeSize(values[0], values[1], picture);
}

// One line as a file name: at most kMaxNameLength characters, trailing CR dropped.
// False when the stream has no line left.
bool ReadNameLine(std::istream& in, std::string& name) {
    if (!std::getline(in, name) && name.empty()) {
        return false;
    }
    if (!name.empty() && name.back() == '\r') {
        name.pop_back();
    }
    if (name.size() > kMaxNameLength) {
        name.resize(kMaxNameLength);
    }
    in.clear(in.rdstate() & ~std::ios::failbit);
    return true;
}

// The resampled picture replaces the old one only when there is one.
template <class Resample>
bool ReplaceByResampled(cv::Mat& image, Resample resample) {
    if (image.type() != CV_8UC1 && image.type() != CV_8UC3) {
        return false;
    }
    cv::Mat out = cv::Mat::zeros(image.size(), image.type());
    resample(image, out);
    if (out.empty()) {
        return false;
    }
    image = out;
    return true;
}

}  // namespace

std::string CapturedImagePath(const std::string& directory, const std::string& subPath,
                              const std::string& name) {
    std::string path = directory;
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    return path + subPath + name;
}

int LargestPictureSide() { return g_largestPictureSide.load(); }

void SetLargestPictureSide(int side) { g_largestPictureSide.store(side); }

bool ReadPictureHeaderSize(const uint8_t* bytes, size_t size, cv::Size& picture) {
    return bytes && (PngSize(bytes, size, picture) || BmpSize(bytes, size, picture) ||
                     JpegSize(bytes, size, picture) || PnmSize(bytes, size, picture));
}

bool DecodePicture(const cv::Mat& bytes, int flags, cv::Mat& image, std::string* why) {
    auto refuse = [&](const std::string& reason) {
        image.release();
        if (why)
            *why = reason;
        return false;
    };
    cv::Size size;
    if (bytes.empty() || !bytes.isContinuous() || bytes.elemSize() != 1 ||
        !ReadPictureHeaderSize(bytes.data, bytes.total(), size))
        return refuse("not a PNG, BMP, JPEG or PNM picture");
    const int side = LargestPictureSide();
    if (size.width > side || size.height > side)
        return refuse(std::to_string(size.width) + " x " + std::to_string(size.height) +
                      " pixels is larger than any camera or projector of the program gives (at most " +
                      std::to_string(side) + " on a side)");
    try {
        cv::imdecode(bytes, flags, &image);
    } catch (const cv::Exception&) {
        image.release();
    }
    return !image.empty() || refuse("the picture does not decode");
}

bool ReadPicture(const std::string& path, int flags, cv::Mat& image, std::string* why) {
    // Read from one checked descriptor and decoded from memory: a FIFO or a device put under
    // a picture's name in the work folder would hold the decoder in its open or read.
    std::vector<uint8_t> bytes;
    std::string reason;
    if (!halvik::ReadOutsideFile(path, kMaxImageFileBytes, bytes, &reason))
        image.release();
    else if (DecodePicture(cv::Mat(1, int(bytes.size()), CV_8UC1, bytes.data()), flags, image, &reason))
        return true;
    qWarning().noquote() << QString::fromStdString("picture " + path + " not read: " + reason);
    if (why)
        *why = reason;
    return false;
}

bool CCapturedImage::SetFileName(const std::string& name) {
    m_fileName = name;
    return true;
}

bool CCapturedImage::Create(cv::Size size, int depth, int channels) {
    if (channels < 1 || channels > CV_CN_MAX || size.width < 0 || size.height < 0) {
        return false;
    }
    m_image.create(size, CV_MAKETYPE(depth, channels));  // keeps a picture of that shape
    return !m_image.empty();
}

bool CCapturedImage::CreateByBitCount(cv::Size size, int bitsPerPixel) {
    return Create(size, CV_8U, bitsPerPixel / 8);
}

bool CCapturedImage::Undistort(const CIntrinsicParam& intrinsic) {
    return ReplaceByResampled(m_image, [&](const cv::Mat& src, cv::Mat& dst) {
        if (src.channels() == 1) {
            intrinsic.UndistortImage(src, dst);
        } else {
            intrinsic.UndistortImageBGR(src, dst);
        }
    });
}

bool CCapturedImage::WarpPerspective(const cv::Matx33d& H) {
    return ReplaceByResampled(m_image, [&](const cv::Mat& src, cv::Mat& dst) {
        if (src.channels() == 1) {
            WarpImageProjective(src, dst, H);
        } else {
            WarpImageProjectiveBGR(src, dst, H);
        }
    });
}

bool CCapturedImage::Capture(CCameraArrayCtrl& cameras, int index) { return cameras.Capture(index, m_image); }

bool CCapturedImage::Retrieve(CCameraArrayCtrl& cameras, int index) { return cameras.Retrieve(index, m_image); }

bool CCapturedImage::Load(const std::string& directory, const std::string& subPath) {
    if (m_fileName.empty()) {
        return false;
    }
    m_image.release();
    return ReadPicture(CapturedImagePath(directory, subPath, m_fileName), cv::IMREAD_UNCHANGED, m_image);
}

bool CCapturedImage::Save(const std::string& directory, const std::string& subPath) const {
    if (m_fileName.empty() || m_image.empty()) {
        return false;
    }
    try {
        return cv::imwrite(CapturedImagePath(directory, subPath, m_fileName), m_image);
    } catch (const cv::Exception&) {
        return false;  // no encoder for the name's extension
    }
}

bool CCapturedImage::ReadText(std::istream& in) {
    m_image.release();
    return ReadNameLine(in, m_fileName);
}

bool CCapturedImage::ReadXml(const cv::FileNode& node) {
    m_image.release();
    if (node.empty() || node.isNone()) {
        return false;  // an element the count promised is missing
    }
    m_fileName = static_cast<std::string>(ChildNode(node, "FileName"));
    return true;
}

bool CCapturedImage::WriteText(std::ostream& out) const {
    out << m_fileName << "\r\n";
    return static_cast<bool>(out);
}

bool CCapturedImage::WriteXml(cv::FileStorage& fs) const {
    fs << "{" << "FileName" << m_fileName << "}";
    return true;
}

CCapturedImageArray::~CCapturedImageArray() { ReleaseImages(); }

bool CCapturedImageArray::Create(const std::vector<std::string>& names) {
    m_images.clear();
    for (const auto& name : names) {
        CapturedImagePtr image = NewImage();
        m_images.push_back(image);
        if (!image->SetFileName(name)) {
            return false;
        }
    }
    return true;
}

bool CCapturedImageArray::Resize(int count, const std::string& name) {
    return Create(std::vector<std::string>(count > 0 ? count : 0, name));
}

void CCapturedImageArray::ClearFileNames() {
    for (auto& image : m_images) {
        image->ClearFileName();
    }
}

template <class Op>
bool CCapturedImageArray::All(Op op) const {
    for (size_t i = 0; i < m_images.size(); ++i) {
        if (!op(*m_images[i], i)) {
            return false;
        }
    }
    return true;
}

bool CCapturedImageArray::HasFileNames() const {
    return All([](const CCapturedImage& image, size_t) { return image.HasFileName(); });
}

CCapturedImage* CCapturedImageArray::GetAt(int index) const {
    if (index < 0 || index >= GetCount()) {
        return nullptr;
    }
    return m_images[index].get();
}

bool CCapturedImageArray::HasImages() const {
    return All([](const CCapturedImage& image, size_t) { return image.HasImage(); });
}

bool CCapturedImageArray::CreateImages(cv::Size size, int depth, int channels) {
    return All([&](CCapturedImage& image, size_t) { return image.Create(size, depth, channels); });
}

bool CCapturedImageArray::CreateImagesByBitCount(cv::Size size, int bitsPerPixel) {
    return All([&](CCapturedImage& image, size_t) { return image.CreateByBitCount(size, bitsPerPixel); });
}

void CCapturedImageArray::ReleaseImages() {
    for (auto& image : m_images) {
        image->ReleaseImage();
    }
}

bool CCapturedImageArray::CaptureAll(CCameraArrayCtrl& cameras) {
    const int count = cameras.GetCount();
    if (count > GetCount()) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        if (!m_images[i]->Capture(cameras, i)) {
            return false;
        }
    }
    return true;
}

bool CCapturedImageArray::RetrieveAndSaveAll(CCameraArrayCtrl& cameras, const std::vector<std::string>& directories,
                                             const std::string& subPath) {
    const int count = cameras.GetCount();
    if (count > GetCount()) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        m_images[i]->Retrieve(cameras, i);
    }
    return SaveAll(directories, subPath);
}

bool CCapturedImageArray::LoadAll(const std::vector<std::string>& directories, const std::string& subPath) {
    return directories.size() >= m_images.size() &&
           All([&](CCapturedImage& image, size_t i) { return image.Load(directories[i], subPath); });
}

bool CCapturedImageArray::SaveAll(const std::vector<std::string>& directories, const std::string& subPath) const {
    return directories.size() >= m_images.size() &&
           All([&](const CCapturedImage& image, size_t i) { return image.Save(directories[i], subPath); });
}

bool CCapturedImageArray::ReadText(std::istream& in) {
    ReleaseImages();
    m_images.clear();
    std::string line;
    if (!ReadNameLine(in, line)) {
        return false;
    }
    size_t pos = 0;
    while (pos < line.size() && std::isspace(static_cast<unsigned char>(line[pos]))) {
        ++pos;
    }
    const size_t digits = pos;
    long long count = 0;
    while (pos < line.size() && std::isdigit(static_cast<unsigned char>(line[pos])) && count <= kMaxImages) {
        count = count * 10 + (line[pos] - '0');
        ++pos;
    }
    if (pos == digits || count > kMaxImages) {
        return false;
    }
    // The older form carries the first name right after the count on the same line.
    std::string first = line.substr(pos);
    const bool oldForm = !first.empty();
    for (long long i = 0; i < count; ++i) {
        CapturedImagePtr image = NewImage();
        if (i == 0 && oldForm) {
            image->SetFileName(first);
        } else if (!image->ReadText(in)) {
            return false;
        }
        m_images.push_back(image);
    }
    return true;
}

bool CCapturedImageArray::ReadXml(const cv::FileNode& node, const std::string& name) {
    const cv::FileNode map = name.empty() ? node : ChildNode(node, name);
    ReleaseImages();
    m_images.clear();
    const int count = ReadXmlCount(ChildNode(map, "Num"), kMaxImages);
    if (count < 0) {
        return false;
    }
    const cv::FileNode items = ChildNode(map, "I");
    for (int i = 0; i < count; ++i) {
        m_images.push_back(NewImage());
    }
    for (int i = 0; i < count; ++i) {
        CapturedImagePtr image = NewImage();
        const cv::FileNode item = (items.isSeq() && i < static_cast<int>(items.size())) ? items[i] : cv::FileNode();
        if (!image->ReadXml(item)) {
            return false;
        }
        m_images[i] = image;
    }
    return true;
}

bool CCapturedImageArray::WriteText(std::ostream& out) const {
    out << GetCount() << "\r\n";
    for (const auto& image : m_images) {
        if (!image->WriteText(out)) {
            return false;
        }
    }
    return true;
}

bool CCapturedImageArray::WriteXml(cv::FileStorage& fs, const std::string& name) const {
    fs << name << "{" << "Num" << GetCount() << "I" << "[";
    for (const auto& image : m_images) {
        if (!image->WriteXml(fs)) {
            return false;
        }
    }
    fs << "]" << "}";
    return true;
}
