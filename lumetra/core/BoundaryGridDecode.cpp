#include "lumetra/core/BoundaryGridDecode.h"

#include "platform/SharedFolder.h"

#include <QDebug>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cstdint>
#include <malloc.h>
#include <new>
#include <sys/mman.h>

namespace {

const CIntrinsicParam* CalibrationOf(Calibrations calibrations, size_t camera) {
    return calibrations && camera < calibrations->size() ? &(*calibrations)[camera] : nullptr;
}

// The camera folder's "Debug/" sub-folder (the user's own, like the work folder), made
// when missing; empty when it cannot be made.
std::string DebugFolder(const std::string& folder) {
    const std::string debug = CapturedImagePath(folder, "Debug/", "");
    return halvik::EnsurePrivateDirectory(debug) ? debug : std::string();
}

void WriteImageQuietly(const std::string& path, const cv::Mat& image) {
    try {
        cv::imwrite(path, image);
    } catch (const cv::Exception&) {
        // Debug pictures that cannot be written are skipped.
    }
}

// A picture the way the search wants it, into profile: undistorted doubles with a
// calibration (reusing profile's memory), else the 8-bit picture itself, masked where it
// lies (the picture was read for this alone; a copy would hold a third picture).
bool ToProfile(cv::Mat& picture, const cv::Mat& mask, const CIntrinsicParam* calibration, cv::Mat& profile) {
    if (picture.empty() || picture.type() != CV_8UC1 || (!mask.empty() && mask.size() != picture.size()))
        return false;
    if (calibration) {
        // Pixels the undistortion cannot sample stay 0, which the search treats as unlit.
        profile.create(picture.size(), CV_64FC1);
        profile.setTo(0);
        calibration->UndistortImageToF64(picture, profile);
        if (!mask.empty())
            profile.setTo(0, mask == 0);
        return true;
    }
    // Without undistortion the search reads the 8-bit picture itself: a double copy would
    // be eight times the memory traffic for the same values.
    if (!mask.empty())
        cv::bitwise_and(picture, mask, picture);
    profile = picture;
    return true;
}

// Pictures of a sequence and their profiles take their memory straight from the system
// and give it straight back: megabytes at a time, they would otherwise be placed on the
// heap among the boundaries' cells growing there, and a block once freed would stay part
// of the process until the heap is trimmed.
class PageAllocator final : public cv::MatAllocator {
public:
    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data0, size_t* step, cv::AccessFlag,
                           cv::UMatUsageFlags) const override {
        size_t total = CV_ELEM_SIZE(type);
        for (int i = dims - 1; i >= 0; --i) {
            if (step) {
                if (data0 && step[i] != cv::Mat::AUTO_STEP)
                    total = std::max(total, step[i]);
                else
                    step[i] = total;
            }
            total *= size_t(sizes[i]);
        }
        uchar* data = static_cast<uchar*>(data0);
        if (!data && total > 0) {
            void* pages = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (pages == MAP_FAILED)
                throw std::bad_alloc();
            data = static_cast<uchar*>(pages);
        }
        auto* u = new cv::UMatData(this);
        u->data = u->origdata = data;
        u->size = total;
        if (data0)
            u->flags |= cv::UMatData::USER_ALLOCATED;
        return u;
    }
    bool allocate(cv::UMatData* u, cv::AccessFlag, cv::UMatUsageFlags) const override { return u != nullptr; }
    void deallocate(cv::UMatData* u) const override {
        if (!u)
            return;
        if (!(u->flags & cv::UMatData::USER_ALLOCATED) && u->origdata && u->size > 0)
            ::munmap(u->origdata, u->size);
        delete u;
    }
};

cv::MatAllocator* Pages() {
    static PageAllocator allocator;
    return &allocator;
}

// What a sequence's reads keep from one to the next (one read at a time): a read of dozens
// of pictures reuses the same memory.
struct PictureReader {
    cv::Mat bytes;    // the file as stored
    cv::Mat picture;  // decoded, when it is undistorted into a profile rather than searched as read

    // The picture at path into image, reusing image's memory when it is of the same size.
    // The file is read as every picture is (one descriptor, refused from its first megabyte
    // when larger than its header's picture can take), into the reused bytes.
    bool Read(const std::string& path, cv::Mat& image) {
        if (bytes.empty())
            bytes.allocator = Pages();
        std::string why;
        const cv::Mat file = ReadPictureFile(path, bytes, &why);
        if (!file.empty()) {
            if (image.empty())
                image.allocator = Pages();
            if (DecodePicture(file, cv::IMREAD_UNCHANGED, image, &why))
                return true;
        }
        qWarning().noquote() << QString::fromStdString("picture " + path + " not read: " + why);
        return false;
    }
};

// One picture of a pair as the search wants it, into profile, read through reader.
bool LoadProfile(const CCapturedImage* image, const std::string& folder, const cv::Mat& mask,
                 const CIntrinsicParam* calibration, cv::Mat& profile, PictureReader& reader) {
    if (!image || image->GetFileName().empty())
        return false;
    const std::string path = CapturedImagePath(folder, "", image->GetFileName());
    // Without undistortion the picture is searched as read: it goes straight into the
    // profile's memory.
    cv::Mat& target = calibration ? reader.picture : profile;
    if (!calibration && (profile.type() != CV_8UC1 || profile.u == nullptr || profile.u->refcount > 1))
        profile.release();
    if (!reader.Read(path, target))
        return false;
    if (calibration && profile.empty())
        profile.allocator = Pages();
    return ToProfile(target, mask, calibration, profile);
}

bool LoadPairProfiles(CGrayCodePair& pair, int camera, const std::string& folder, const cv::Mat& mask,
                      int orientation, const CIntrinsicParam* calibration, cv::Mat& positive, cv::Mat& inverted,
                      PictureReader& reader) {
    if (!LoadProfile(pair.m_positive.GetAt(camera), folder, mask, calibration, positive, reader) ||
        !LoadProfile(pair.m_inverted.GetAt(camera), folder, mask, calibration, inverted, reader))
        return false;
    positive = RotateQuarterTurns(positive, orientation);
    inverted = RotateQuarterTurns(inverted, orientation);
    return true;
}

bool DecodeDirection(int direction, CGrayCodePairArray& pairs, std::vector<CScBoundArray>& grids,
                     std::vector<cv::Mat>& spaceCodes, const CGrayCodeParam& param, const Folders& folders,
                     const std::vector<cv::Mat>& masks, int orientation, Calibrations calibrations,
                     bool codeImages = true) {
    grids.clear();
    spaceCodes.clear();
    for (size_t i = 0; i < folders.size(); ++i) {
        const cv::Mat mask = i < masks.size() ? masks[i] : cv::Mat();
        const CIntrinsicParam* calibration = CalibrationOf(calibrations, i);
        // The decode reads one pair at a time (ahead of the search, never two at once).
        PictureReader reader;
        auto source = [&](int index, cv::Mat& positive, cv::Mat& inverted) {
            CGrayCodePair* pair = pairs.Pair(index < 8 ? index : int(pairs.m_bits.size()) + index - 8);
            return pair && LoadPairProfiles(*pair, int(i), folders[i], mask, orientation, calibration, positive,
                                            inverted, reader);
        };
        DebugImageSink debug;
        if (param.SaveDebugImage) {
            const std::string folder = DebugFolder(folders[i]);
            if (folder.empty())
                return false;
            debug = [folder](const std::string& name, const cv::Mat& image) { WriteImageQuietly(folder + name, image); };
        }
        CScBoundArray grid;
        cv::Mat codes;
        // With phase shift the V decode runs beside the finished U boundaries, the decode's
        // fullest moment: it holds one pair at a time. Otherwise, and for U, the next pair is
        // read while this one is searched.
        const bool readAhead = direction == GRAYCODE_U || !param.CalcPhaseShift;
        if (!DecodeSpaceCode(direction, param, int(pairs.m_phases.size()), source, grid, codes, debug, codeImages,
                             readAhead))
            return false;
        grids.push_back(std::move(grid));
        spaceCodes.push_back(std::move(codes));
    }
    return true;
}

bool FindBoundaries(CUVGrayCodePairArray& sequence, int direction, std::vector<CScBoundArray>& grids,
                    const std::vector<cv::Mat>& masks, const Folders& folders, const CGrayCodeParam& param,
                    int orientation, Calibrations calibrations, const std::vector<EdgeReach>* reaches) {
    std::vector<EdgeReach> measured;
    if (!reaches) {
        std::vector<cv::Mat> unused;
        if (!MakeMask(sequence.m_pair, unused, param.MaskThres, folders, calibrations, &measured))
            return false;
        reaches = &measured;
    }
    // Only the boundaries' codes are wanted here, not the space-code images.
    std::vector<cv::Mat> spaceCodes;
    CGrayCodePairArray& pairs = direction == GRAYCODE_U ? sequence.m_u : sequence.m_v;
    if (!DecodeDirection(direction, pairs, grids, spaceCodes, param, folders, masks, orientation, calibrations, false))
        return false;
    // Every quarter turn transposes, so rows of the searched pictures are camera columns.
    const bool searchesCameraRows = (direction == GRAYCODE_U) == (orientation < 1 || orientation > 3);
    for (size_t i = 0; i < grids.size(); ++i) {
        if (param.CalcPhaseShift)
            ScaleBoundaryPositions(grids[i], 0.125);
        FilterBoundaryRuns(grids[i]);
        const EdgeReach reach = i < reaches->size() ? (*reaches)[i] : EdgeReach{};
        DropMisplacedCodes(grids[i], i < masks.size() ? RotateQuarterTurns(masks[i], orientation) : cv::Mat(),
                           searchesCameraRows ? reach.alongRows : reach.alongColumns);
        // The checks dropped cells in place; the other direction's decode and the crossings
        // should not find their room still taken.
        grids[i].ShrinkLines();
        if (param.SaveDebugImage) {
            const std::string folder = DebugFolder(folders[i]);
            if (!folder.empty())
                grids[i].WriteText(folder + (direction == GRAYCODE_U ? "bound_u.txt" : "bound_v.txt"));
        }
    }
    // The planes and the lines the checks replaced were freed on the heaps of many threads,
    // between cells still in use; their pages go back to the system now, or the next
    // direction and the crossings would grow beside them.
    malloc_trim(0);
    return true;
}

}  // namespace

namespace {

// A blurred edge of the lit area read along one line: where lit minus dark crosses levels
// of the lit level, counted as the samples of a window across the edge that lie below each
// level (noise moves single samples across a level both ways, so a count holds where a
// first crossing would not).
constexpr double kLowLevel = 0.2, kHighLevel = 0.8;
// Crossings of 20 % and 80 % of a Gaussian-blurred step lie this many sigmas apart.
constexpr double kSigmasBetweenLevels = 1.6832;
// Sigmas beyond the edge's half-way point from which on the surround no longer pulls a
// stripe edge (what is left of the blur there shifts it by a few hundredths of a pixel).
constexpr double kSigmasOfReach = 2.5;
// Without any edge to read the reach from (the lit area fills the picture), the clearance
// for small unlit spots.
constexpr double kUnmeasuredReach = 3.0;
// However sharp the picture, a stripe edge is read from the pixels beside it.
constexpr double kLeastReach = 2.0;

struct EdgeReadings {
    std::vector<double> halfWay;  // the 50 % crossing's distance inside the first lit pixel
    std::vector<double> widths;   // from the 20 % to the 80 % crossing
};

// Both ends of every long lit run along the rows (every other row) of diff (lit minus dark,
// 16-bit signed) and mask, read over a window of w pixels to either side of the edge.
void ReadEdgesAlongRows(const cv::Mat& diff, const cv::Mat& mask, int w, EdgeReadings& out) {
    const int cols = diff.cols;
    for (int y = 0; y < diff.rows; y += 2) {
        const int16_t* d = diff.ptr<int16_t>(y);
        const uint8_t* m = mask.ptr<uint8_t>(y);
        // dir +1: the run starts at edge and goes right; -1: it ends at edge.
        auto read = [&](int edge, int dir) {
            const int outside = edge - dir * w, inside = edge + dir * 2 * w;
            if (std::min(outside, inside) < 0 || std::max(outside, inside) >= cols)
                return;
            double level = 0, surround = 0;
            for (int k = 0; k < w; ++k)
                level += d[edge + dir * (w + k)];
            for (int k = 0; k < w / 2; ++k)
                surround += d[outside + dir * k];
            level /= w;
            surround /= w / 2;
            // Another lit area or no contrast: nothing to read.
            if (level < 8 || surround > 0.1 * level)
                return;
            int below[3] = {0, 0, 0};
            const double levels[3] = {kLowLevel * level, 0.5 * level, kHighLevel * level};
            for (int k = -w; k < w; ++k)
                for (int j = 0; j < 3; ++j)
                    below[j] += d[edge + dir * k] < levels[j];
            out.halfWay.push_back(below[1] - w);
            out.widths.push_back(below[2] - below[0]);
        };
        // Runs of at least three windows: a speck of noise in the surround is no edge.
        for (int x = 0; x < cols;) {
            while (x < cols && !m[x])
                ++x;
            const int start = x;
            while (x < cols && m[x])
                ++x;
            if (x - start >= 3 * w) {
                read(start, 1);
                read(x - 1, -1);
            }
        }
    }
}

// The mean of the middle half: as robust as the median against edges read wrongly (a
// corner, an edge nearly along the line), finer than the whole pixels each reading counts.
double MiddleMean(std::vector<double>& values) {
    std::sort(values.begin(), values.end());
    const size_t from = values.size() / 4, to = values.size() - values.size() / 4;
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += values[i];
    return sum / double(to - from);
}

// The reach along rows of diff and mask; a wider window when the blur outgrows it.
double ReachAlongRows(const cv::Mat& diff, const cv::Mat& mask) {
    double reach = kUnmeasuredReach;
    for (int w = 16; w <= 64; w *= 2) {
        EdgeReadings readings;
        ReadEdgesAlongRows(diff, mask, w, readings);
        if (readings.widths.size() < 16)
            return reach;
        const double sigma = MiddleMean(readings.widths) / kSigmasBetweenLevels;
        reach = std::max(kLeastReach, std::max(0.0, MiddleMean(readings.halfWay)) + kSigmasOfReach * sigma);
        if (reach + 0.5 * sigma < w)
            break;
    }
    return reach;
}

}  // namespace

EdgeReach MeasureEdgeReach(const cv::Mat& lit, const cv::Mat& dark, const cv::Mat& mask) {
    EdgeReach reach{kUnmeasuredReach, kUnmeasuredReach};
    if (lit.empty() || lit.type() != CV_8UC1 || dark.type() != CV_8UC1 || lit.size() != dark.size() ||
        mask.size() != lit.size() || mask.type() != CV_8UC1)
        return reach;
    cv::Mat diff;
    cv::subtract(lit, dark, diff, cv::noArray(), CV_16S);
    reach.alongRows = ReachAlongRows(diff, mask);
    cv::Mat diffT, maskT;
    cv::transpose(diff, diffT);
    cv::transpose(mask, maskT);
    reach.alongColumns = ReachAlongRows(diffT, maskT);
    return reach;
}

namespace {

// Lit and dark as the mask compares them: undistorted with a calibration.
void UndistortPair(const cv::Mat& lit, const cv::Mat& dark, const CIntrinsicParam* calibration, cv::Mat& a,
                   cv::Mat& b) {
    a = lit;
    b = dark;
    if (calibration && lit.type() == CV_8UC1) {
        // Both start black, so pixels the undistortion cannot sample never count as lit.
        cv::Mat ua = cv::Mat::zeros(lit.size(), lit.type()), ub = cv::Mat::zeros(dark.size(), dark.type());
        calibration->UndistortImage(lit, ua);
        calibration->UndistortImage(dark, ub);
        if (!ua.empty())
            a = ua;
        if (!ub.empty())
            b = ub;
    }
}

// The mask, and with reach the edge reach read from the same pictures.
bool CompareAndMeasure(const cv::Mat& lit, cv::Mat& mask, const cv::Mat& dark, int threshold,
                       const CIntrinsicParam* calibration, EdgeReach* reach) {
    if (lit.empty() || dark.empty() || lit.size() != dark.size() || lit.type() != dark.type())
        return false;
    cv::Mat a, b;
    UndistortPair(lit, dark, calibration, a, b);
    cv::Mat diff;
    cv::absdiff(a, b, diff);
    cv::compare(diff, cv::Scalar::all(threshold), mask, cv::CMP_GE);
    if (reach)
        *reach = MeasureEdgeReach(a, b, mask);
    return true;
}

}  // namespace

bool CompareImages(const cv::Mat& lit, cv::Mat& mask, const cv::Mat& dark, int threshold,
                   const CIntrinsicParam* calibration) {
    return CompareAndMeasure(lit, mask, dark, threshold, calibration, nullptr);
}

bool MakeMask(CGrayCodePair& litDark, std::vector<cv::Mat>& masks, int threshold, const Folders& folders,
              Calibrations calibrations, std::vector<EdgeReach>* reaches) {
    masks.clear();
    if (reaches)
        reaches->clear();
    const bool loaded = litDark.m_positive.LoadAll(folders, "") && litDark.m_inverted.LoadAll(folders, "");
    bool ok = loaded;
    for (size_t i = 0; ok && i < folders.size(); ++i) {
        const CCapturedImage* lit = litDark.m_positive.GetAt(int(i));
        const CCapturedImage* dark = litDark.m_inverted.GetAt(int(i));
        cv::Mat mask;
        EdgeReach reach;
        ok = lit && dark && CompareAndMeasure(lit->GetImage(), mask, dark->GetImage(), threshold,
                                              CalibrationOf(calibrations, i), reaches ? &reach : nullptr);
        masks.push_back(mask);
        if (reaches)
            reaches->push_back(reach);
    }
    litDark.m_positive.ReleaseImages();
    litDark.m_inverted.ReleaseImages();
    return ok;
}

bool LoadPairProfiles(CGrayCodePair& pair, int camera, const std::string& folder, const cv::Mat& mask,
                      int orientation, const CIntrinsicParam* calibration, cv::Mat& positive, cv::Mat& inverted) {
    PictureReader reader;
    return LoadPairProfiles(pair, camera, folder, mask, orientation, calibration, positive, inverted, reader);
}

bool DecodeSpaceCodeU(CGrayCodePairArray& pairs, std::vector<CScBoundArray>& grids, std::vector<cv::Mat>& spaceCodes,
                      const CGrayCodeParam& param, const Folders& folders, const std::vector<cv::Mat>& masks,
                      int orientation, Calibrations calibrations) {
    return DecodeDirection(GRAYCODE_U, pairs, grids, spaceCodes, param, folders, masks, orientation, calibrations);
}

bool DecodeSpaceCodeV(CGrayCodePairArray& pairs, std::vector<CScBoundArray>& grids, std::vector<cv::Mat>& spaceCodes,
                      const CGrayCodeParam& param, const Folders& folders, const std::vector<cv::Mat>& masks,
                      int orientation, Calibrations calibrations) {
    return DecodeDirection(GRAYCODE_V, pairs, grids, spaceCodes, param, folders, masks, orientation, calibrations);
}

bool FindSpaceCodeBoundariesU(CUVGrayCodePairArray& sequence, std::vector<CScBoundArray>& grids,
                              const std::vector<cv::Mat>& masks, const Folders& folders, const CGrayCodeParam& param,
                              int orientation, Calibrations calibrations, const std::vector<EdgeReach>* reaches) {
    return FindBoundaries(sequence, GRAYCODE_U, grids, masks, folders, param, orientation, calibrations, reaches);
}

bool FindSpaceCodeBoundariesV(CUVGrayCodePairArray& sequence, std::vector<CScBoundArray>& grids,
                              const std::vector<cv::Mat>& masks, const Folders& folders, const CGrayCodeParam& param,
                              int orientation, Calibrations calibrations, const std::vector<EdgeReach>* reaches) {
    return FindBoundaries(sequence, GRAYCODE_V, grids, masks, folders, param, orientation, calibrations, reaches);
}

bool DecodeGrayCodeCrossPoints(CUVGrayCodePairArray& sequence, std::vector<CCrossPointTable>& tables,
                               const Folders& folders, const CGrayCodeParam& param, int orientation,
                               Calibrations calibrations) {
    tables.clear();
    std::vector<cv::Mat> masks;
    std::vector<EdgeReach> reaches;
    if (!MakeMask(sequence.m_pair, masks, param.MaskThres, folders, calibrations, &reaches))
        return false;
    if (param.SaveDebugImage)
        for (size_t i = 0; i < folders.size() && i < masks.size(); ++i) {
            DebugFolder(folders[i]);
            WriteImageQuietly(CapturedImagePath(folders[i], "Debug/", "mask.png"), masks[i]);
        }
    std::vector<CScBoundArray> u, v;
    const bool okU = FindSpaceCodeBoundariesU(sequence, u, masks, folders, param, orientation, calibrations, &reaches);
    // The U boundaries wait for the V ones packed; without phase shift they are a few
    // hundred a row, not worth the packing.
    for (auto& grid : u)
        if (param.CalcPhaseShift)
            grid.Pack();
    const bool okV = FindSpaceCodeBoundariesV(sequence, v, masks, folders, param, orientation, calibrations, &reaches);
    if (!okU || !okV)
        return false;
    masks.clear();
    for (size_t i = 0; i < folders.size(); ++i) {
        CCrossPointTable table;
        if (!IntersectBoundaryLines(table, std::move(u[i]), std::move(v[i]), param))
            return false;
        if (param.SaveDebugImage) {
            const std::string folder = DebugFolder(folders[i]);
            if (!folder.empty())
                table.WriteText(folder + "crosspoints.txt");
        }
        tables.push_back(std::move(table));
    }
    return true;
}
