#include "lumetra/core/CapturedImage.h"

#include "lumetra/core/CameraCtrl.h"
#include "lumetra/core/ImgUtils.h"

#include <opencv2/imgcodecs.hpp>

#include <cctype>
#include <cstdint>
#include <istream>
#include <ostream>
#include <vector>

#include "platform/OutsideFile.h"

namespace {

constexpr size_t kMaxNameLength = 259;
// Far above any picture a camera of the rigs takes, even uncompressed at 16 bits.
constexpr uint64_t kMaxImageFileBytes = uint64_t{512} << 20;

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
    // Read from one checked descriptor and decoded from memory: a FIFO or a device put under
    // a picture's name in the work folder would hold the decoder in its open or read.
    std::vector<uint8_t> bytes;
    if (!halvik::ReadOutsideFile(CapturedImagePath(directory, subPath, m_fileName), kMaxImageFileBytes, bytes) ||
        bytes.empty()) {
        return false;
    }
    try {
        m_image = cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
    } catch (const cv::Exception&) {
        m_image.release();  // a damaged picture is no picture
    }
    return !m_image.empty();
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
