#include "lumetra/core/GrayCodeDecode.h"

#include <algorithm>
#include <cmath>
#include <bit>
#include <cstdint>
#include <cstring>
#include <future>
#include <system_error>
#include <limits>
#include <type_traits>
#include <vector>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/core/utility.hpp>

namespace {

constexpr double kEps = 2.220446049250313e-16;

// Profiles are 8-bit pictures (as taken) or doubles (undistorted); every sum and
// difference is formed in double either way, so both give the same boundaries.
template <typename T>
double SquaredDifferenceOf(const T* p, const T* n, int k, std::ptrdiff_t stride) {
    const double d = double(p[k * stride]) - double(n[k * stride]);
    return d * d;
}

template <typename T>
double SquaredMidpointDifferenceOf(const T* p, const T* n, int k, std::ptrdiff_t stride) {
    const double d = (double(p[(k - 1) * stride]) + double(p[k * stride])) / 2 -
                     (double(n[(k - 1) * stride]) + double(n[k * stride])) / 2;
    return d * d;
}

template <typename T>
double FindSubPixelMinimumOf(const T* p, const T* n, int idx, std::ptrdiff_t stride) {
    const double a = SquaredMidpointDifferenceOf(p, n, idx, stride);
    const double b = SquaredMidpointDifferenceOf(p, n, idx + 1, stride);
    const double c = SquaredMidpointDifferenceOf(p, n, idx + 2, stride);
    return IsMinimumOfThree(a, b, c) ? ParabolaVertexOffset(a, b, c) : 0;
}

// One search line of the two profiles. Rows (U) are judged on the raw profiles, columns (V)
// on profiles smoothed along the column; the sub-pixel vertices use the raw ones in both.
// A template so each search compiles to its own tight loop.
template <bool Column, typename T = double>
struct ProfileLine {
    const T* p;
    const T* n;
    std::ptrdiff_t stride;
    int length;
    const double* sp = nullptr;  // columns: the smoothed profiles, computed once per line
    const double* sn = nullptr;

    std::ptrdiff_t At(int k) const { return Column ? k * stride : k; }
    double P(int k) const { return double(p[At(k)]); }
    double N(int k) const { return double(n[At(k)]); }
    double SP(int k) const { return Column ? sp[k] : P(k); }
    double SN(int k) const { return Column ? sn[k] : N(k); }
    double Diff(int k) const { return SP(k) - SN(k); }
    static bool IsZero(double d) { return Column ? std::abs(d) < kEps : d == 0; }
    bool Unlit(int k) const { return IsZero(SP(k)) && IsZero(SN(k)); }
    static double SignTolerance() { return Column ? kEps : 0; }
    double D(int k) const { return SquaredDifferenceOf(p, n, k, stride); }
};

// Writes a line of the bit image and the grid's cells along it.
struct LineOutput {
    uint8_t* bits;
    std::ptrdiff_t stride;
    int length;  // samples of the bit image along the line
    CScBoundArray* grid;
    int line;
    bool alongRows;
    // Without snapping the search never reads the line back, so its boundaries are gathered
    // here and merged into the grid once the line is done.
    std::vector<CScBoundArray::Cell>* found = nullptr;

    void Fill(int from, int to, uint8_t value) const {
        from = std::max(from, 0);
        to = std::min(to, length - 1);
        for (int i = from; i <= to; ++i)
            bits[i * stride] = value;
    }
    void Set(double position, int index) const {
        if (found)
            found->push_back({{position, 0xFFFF}});
        else if (alongRows)
            grid->SetAt(position, index, line);
        else
            grid->SetAt(position, line, index);
    }
    const CScBoundArray::Cells& Cells() const { return grid->Line(line); }
};

// The vertex offset a of three squared differences at j, j + 1, j + 2 averaged with the
// estimate of the midpoint differences beside it; a alone where those would leave the line.
template <bool Column, typename T>
double RefineVertex(const ProfileLine<Column, T>& l, double a, int j) {
    const int idx = a < -kEps ? j : j + 1;
    if (idx - 1 < 0 || idx + 2 > l.length - 1)
        return a;
    const double y = FindSubPixelMinimumOf(l.p, l.n, idx, l.stride);
    if (std::abs(y) < kEps)
        return a;
    return a + ((a < 0 ? y - 0.5 : y + 0.5) - a) * 0.5;
}

template <bool Column, typename T>
bool VertexAt(const ProfileLine<Column, T>& l, int j, double& offset) {
    const double a = l.D(j), b = l.D(j + 1), c = l.D(j + 2);
    if (!IsMinimumOfThree(a, b, c))
        return false;
    offset = RefineVertex(l, ParabolaVertexOffset(a, b, c), j);
    return true;
}

template <bool Column, typename T>
void ScanLine(const ProfileLine<Column, T>& l, const LineOutput& out, int first, int end, int s, bool snap) {
    int x = first;
    int knownAt = -1;  // the difference at the column the search stopped at is kept
    double known = 0;
    while (x < end) {
        const double d0 = x == knownAt ? known : l.Diff(x);
        if (l.IsZero(d0)) {
            ++x;
            continue;
        }
        int t = x + 1;
        double e = 0;
        bool found = false;
        for (; t < l.length - 1; ++t) {
            if (l.Unlit(t))
                break;
            e = l.Diff(t);
            if (!l.IsZero(e)) {
                found = true;
                knownAt = t;
                known = e;
                break;
            }
        }
        if (!found) {
            x = t;
            continue;
        }
        const uint8_t before = d0 > 0 ? 255 : 0;
        if (e * d0 > l.SignTolerance()) {
            out.Fill(x * s, (t + 1) * s - 1, before);
            x = t;
            continue;
        }
        double offset = 0;
        int base = x, lo = x * s, hi = t * s, next = t;
        if (t > x + 1) {
            offset = d0 / (d0 - e) * (t - x);
            // Only a true change of sign puts the crossing inside the stretch; the column
            // tolerance also lets through two tiny differences of one sign.
            if (!(offset >= 0 && offset <= t - x)) {
                x = t;
                continue;
            }
        } else if (VertexAt(l, x, offset)) {
            base = x + 1, lo = x * s, hi = (x + 2) * s, next = x + 2;
        } else if (VertexAt(l, x - 1, offset)) {
            base = x, lo = (x - 1) * s, hi = (x + 1) * s, next = x + 1;
        } else {
            offset = d0 / (d0 - e);
            if (offset < 0 || offset > 1) {
                x = t;
                continue;
            }
        }
        const double pos = (base + offset) * s;
        int q = int(std::floor(pos));
        if (out.grid) {
            const CScBoundArray::Cell* near = nullptr;
            if (snap) {
                const int reach = std::max(q - lo - 1, hi - q - 1);
                near = out.grid->NearestCell(out.Cells(), q, std::max(lo, q - reach), std::min(hi, q + reach));
            }
            if (near)
                q = int(std::floor(near->bound.position));
            else
                out.Set(pos, q);
        }
        out.Fill(lo, q, before);
        out.Fill(std::min(hi, q + 1), hi + s - 1, uint8_t(255 - before));
        x = next;
    }
}

// Runs body(y) for every row; the per-pixel passes over the eight-times-wide planes are
// memory-bound and rows never share pixels, so they are split across the cores.
template <typename Body>
void ForEachRow(const cv::Mat& image, const Body& body) {
    cv::parallel_for_(cv::Range(0, image.rows), [&](const cv::Range& range) {
        for (int y = range.start; y < range.end; ++y)
            body(y);
    });
}

// Both folds run over planes eight times the camera width, so they work on eight pixels
// per machine word: the pixels' sums never carry from one byte into the next.
constexpr uint64_t kLowBits = 0x0101010101010101ull;

uint64_t LoadWord(const uint8_t* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

void StoreWord(uint8_t* p, uint64_t w) {
    std::memcpy(p, &w, sizeof w);
}

// dst = src transposed, for 8-bit images (dst sized already, possibly a part of a larger
// image). The column search turns every plane eight times the camera height around, so
// it moves 8 x 8 tiles as eight machine words instead of byte by byte.
template <int Shift>
void SwapAcross(uint64_t& upper, uint64_t& lower, uint64_t keep) {
    const uint64_t t = ((upper >> Shift) ^ lower) & keep;
    lower ^= t;
    upper ^= t << Shift;
}

void TransposeBytes(const cv::Mat& src, cv::Mat& dst) {
    const int rows = src.rows, cols = src.cols;
    const size_t srcStep = src.step, dstStep = dst.step;
    int b = 0;
    for (; b + 8 <= rows; b += 8) {
        const uint8_t* in = src.ptr<uint8_t>(b);
        int y = 0;
        for (; y + 8 <= cols; y += 8) {
            uint64_t r0 = LoadWord(in + y), r1 = LoadWord(in + srcStep + y), r2 = LoadWord(in + 2 * srcStep + y),
                     r3 = LoadWord(in + 3 * srcStep + y), r4 = LoadWord(in + 4 * srcStep + y),
                     r5 = LoadWord(in + 5 * srcStep + y), r6 = LoadWord(in + 6 * srcStep + y),
                     r7 = LoadWord(in + 7 * srcStep + y);
            // Swap ever larger blocks across the diagonal: bytes, then pairs, then quads.
            constexpr uint64_t k8 = 0x00FF00FF00FF00FFull, k16 = 0x0000FFFF0000FFFFull, k32 = 0x00000000FFFFFFFFull;
            SwapAcross<8>(r0, r1, k8), SwapAcross<8>(r2, r3, k8), SwapAcross<8>(r4, r5, k8), SwapAcross<8>(r6, r7, k8);
            SwapAcross<16>(r0, r2, k16), SwapAcross<16>(r1, r3, k16), SwapAcross<16>(r4, r6, k16),
                SwapAcross<16>(r5, r7, k16);
            SwapAcross<32>(r0, r4, k32), SwapAcross<32>(r1, r5, k32), SwapAcross<32>(r2, r6, k32),
                SwapAcross<32>(r3, r7, k32);
            uint8_t* out = dst.ptr<uint8_t>(y) + b;
            StoreWord(out, r0), StoreWord(out + dstStep, r1), StoreWord(out + 2 * dstStep, r2),
                StoreWord(out + 3 * dstStep, r3), StoreWord(out + 4 * dstStep, r4), StoreWord(out + 5 * dstStep, r5),
                StoreWord(out + 6 * dstStep, r6), StoreWord(out + 7 * dstStep, r7);
        }
        for (; y < cols; ++y)
            for (int i = 0; i < 8; ++i)
                dst.ptr<uint8_t>(y)[b + i] = src.ptr<uint8_t>(b + i)[y];
    }
    for (; b < rows; ++b)
        for (int y = 0; y < cols; ++y)
            dst.ptr<uint8_t>(y)[b] = src.ptr<uint8_t>(b)[y];
}

// count pixels of a bit image's row folded into the Gray value image.
void FoldGrayRow(uint8_t* g, const uint8_t* b, int count, int bit) {
    const uint8_t value = uint8_t(1u << (7 - bit));
    int x = 0;
    for (; x + 8 <= count; x += 8)
        StoreWord(g + x, LoadWord(g + x) | ((LoadWord(b + x) >> 7) & kLowBits) * value);
    for (; x < count; ++x)
        g[x] |= (b[x] & 0x80) ? value : 0;
}

// count pixels of a shifted pattern's bit image folded into the phase votes.
void FoldPhaseRow(uint8_t* v, const uint8_t* f, const uint8_t* m, int count) {
    int x = 0;
    for (; x + 8 <= count; x += 8)
        StoreWord(v + x, LoadWord(v + x) + (~(LoadWord(f + x) ^ LoadWord(m + x)) & kLowBits));
    for (; x < count; ++x)
        v[x] += ((f[x] ^ m[x]) & 1) == 0;
}

// A bit plane kept for the boundaries' cells alone, as the indexes along each line where
// its value flips (from 0 at the line's start): a plane of eighths of a pixel flips only at
// its stripe edges, so this holds a small part of even a plane packed one bit a sample.
// Each flip is kept as its rise from the one before, seven bits a byte (low bits first, the
// high bit saying more follow): stripe edges lie a few dozen samples apart, a byte each.
struct PlaneFlips {
    std::vector<std::vector<uint8_t>> lines;

    void Create(int lineCount) { lines.assign(size_t(lineCount), {}); }
    size_t LineCount() const { return lines.size(); }
    void Store(int line, const std::vector<int32_t>& flips) {
        auto riseAt = [&flips](size_t i) { return uint32_t(flips[i] - (i > 0 ? flips[i - 1] : 0)); };
        // Counted first, so the line takes its room once and exactly.
        size_t count = 0;
        for (size_t i = 0; i < flips.size(); ++i)
            count += size_t(std::max(1, (int(std::bit_width(riseAt(i))) + 6) / 7));
        auto& bytes = lines[size_t(line)];
        std::vector<uint8_t>(count).swap(bytes);
        uint8_t* out = bytes.data();
        for (size_t i = 0; i < flips.size(); ++i) {
            uint32_t rise = riseAt(i);
            for (; rise >= 0x80; rise >>= 7)
                *out++ = uint8_t(rise | 0x80);
            *out++ = uint8_t(rise);
        }
    }
};

// One line of a plane read along it: the plane's bit at indexes asked in rising order.
class FlipWalk {
public:
    void Start(const std::vector<uint8_t>& bytes) {
        m_bytes = &bytes;
        m_at = 0;
        m_flip = 0;
        m_passed = 0;
        Next();
    }
    int BitAt(int index) {
        while (m_next <= index) {
            ++m_passed;
            Next();
        }
        return m_passed & 1;
    }

private:
    void Next() {
        if (m_at >= m_bytes->size()) {
            m_next = std::numeric_limits<int64_t>::max();
            return;
        }
        uint32_t rise = 0;
        for (int shift = 0; m_at < m_bytes->size(); shift += 7) {
            const uint8_t b = (*m_bytes)[m_at++];
            rise |= uint32_t(b & 0x7F) << shift;
            if (!(b & 0x80))
                break;
        }
        m_flip += rise;
        m_next = m_flip;
    }
    const std::vector<uint8_t>* m_bytes = nullptr;
    size_t m_at = 0;
    int64_t m_flip = 0;
    int64_t m_next = 0;
    int m_passed = 0;
};

// The flips of count pixels of a bit image's row (bytes 0 or 255) into out.
void FlipsOfRow(const uint8_t* b, int count, std::vector<int32_t>& out) {
    out.clear();
    bool current = false;
    int x = 0;
    while (x < count) {
        // Whole words of the current value are stepped over at once.
        const uint64_t same = current ? ~uint64_t(0) : 0;
        while (x + 8 <= count && LoadWord(b + x) == same)
            x += 8;
        for (const int end = std::min(count, x + 8); x < end; ++x)
            if (((b[x] & 0x80) != 0) != current) {
                out.push_back(x);
                current = !current;
            }
    }
}

// Folds a finished part of a bit image, whose first pixel lies at (x0, y0) of the plane,
// called by the search as soon as that part is written, while it is still in the cache.
// A fold along the lines takes the parts of a column search as searched, a column's bits
// as a row (first column x0 as row y0), without turning them back.
using BitFold = std::function<void(const cv::Mat& part, int y0, int x0)>;

int HalfOfVotes(int imageCount) {
    return (imageCount + 1) / 2;
}

uint8_t PhaseOfVotes(uint8_t votes, int half) {
    return uint8_t(votes >= half ? votes - half : votes);
}

uint16_t SpaceCodeOf(uint8_t stripe, uint8_t phase, int stripeWidth) {
    return uint16_t(stripe * stripeWidth + phase);
}

int Scale(const CGrayCodeParam& param) {
    return param.CalcPhaseShift ? 8 : 1;
}

// Sizes an empty grid for a search; false for a grid of other dimensions, whose lines are
// not the lines searched.
bool PrepareGrid(CScBoundArray* grid, int direction, int width, int height) {
    if (!grid)
        return true;
    if (grid->IsEmpty()) {
        grid->Create(direction, width, height);
        return true;
    }
    return grid->Direction() == direction && grid->Width() == width && grid->Height() == height;
}

bool ProfilesUsable(const cv::Mat& positive, const cv::Mat& inverted) {
    return !positive.empty() && (positive.type() == CV_64FC1 || positive.type() == CV_8UC1) &&
           inverted.type() == positive.type() && positive.size() == inverted.size();
}

// bits empty: the plane is not kept, each row is written to a row of scratch and folded.
template <typename T>
void SearchRows(const cv::Mat& positive, const cv::Mat& inverted, cv::Mat& bits, CScBoundArray* grid, int s,
                bool snap, const BitFold& fold) {
    const int rows = positive.rows, cols = positive.cols;
    const bool kept = !bits.empty();
    // Rows are independent (each has its own bits and its own grid line), so they are
    // searched in parallel. The first and last rows are never searched: they stay 0 and
    // fold as such.
    cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& range) {
        cv::Mat scratch;
        std::vector<CScBoundArray::Cell> found;
        if (!kept)
            scratch.create(1, cols * s, CV_8UC1);
        for (int y = range.start; y < range.end; ++y) {
            if (!kept)
                scratch.setTo(0);
            if (y >= 1 && y < rows - 1) {
                const ProfileLine<false, T> line{positive.ptr<T>(y), inverted.ptr<T>(y), 1, cols};
                found.clear();
                const LineOutput out{kept ? bits.ptr<uint8_t>(y) : scratch.ptr<uint8_t>(), 1, cols * s, grid, y, true,
                                     snap ? nullptr : &found};
                ScanLine(line, out, 2, cols - 2, s, snap);
                if (grid)
                    grid->MergeIntoLine(y, found);
            }
            if (!kept)
                fold(scratch, y, 0);
        }
        if (kept && fold)
            fold(bits.rowRange(range.start, range.end), range.start, 0);
    });
}

template <typename T>
void SearchColumns(const cv::Mat& positive, const cv::Mat& inverted, cv::Mat& bits, CScBoundArray* grid, int s,
                   bool snap, const BitFold& fold, bool alongLines) {
    const int rows = positive.rows, cols = positive.cols;
    // Columns are searched in blocks turned into contiguous lines (and their bits written
    // the same way, then put back): walking a column in place would fetch a new cache line
    // for every sample.
    // Wide blocks share the cache lines they turn; a block's bits take s times its samples,
    // so with eighths (s = 8) it is narrowed to keep each thread's bits small.
    const int blockColumns = s > 1 ? 8 : 32;
    const int blocks = (cols + blockColumns - 1) / blockColumns;
    // Blocks are independent (their own columns of bits, their own grid lines). They are
    // handed out a few runs per thread, not one by one: each run takes its turned blocks and
    // bits (hundreds of kilobytes) once, where a new set per block would be taken and given
    // back on the heap in the middle of the grid lines growing there.
    const bool kept = !bits.empty();
    const double runs = std::min(double(blocks), 4.0 * std::max(1, cv::getNumThreads()));
    cv::parallel_for_(cv::Range(0, blocks), [&](const cv::Range& range) {
        cv::Mat blockP, blockN, blockBits, scratch;
        std::vector<CScBoundArray::Cell> found;
        std::vector<double> smoothP(size_t(rows), 0.0), smoothN(size_t(rows), 0.0);
        for (int block = range.start; block < range.end; ++block) {
            const int x0 = block * blockColumns, width = std::min(blockColumns, cols - x0);
            if constexpr (std::is_same_v<T, uint8_t>) {
                blockP.create(width, rows, CV_8UC1);
                blockN.create(width, rows, CV_8UC1);
                TransposeBytes(positive.colRange(x0, x0 + width), blockP);
                TransposeBytes(inverted.colRange(x0, x0 + width), blockN);
            } else {
                cv::transpose(positive.colRange(x0, x0 + width), blockP);
                cv::transpose(inverted.colRange(x0, x0 + width), blockN);
            }
            blockBits.create(width, rows * s, CV_8UC1);
            blockBits.setTo(0);
            for (int b = 0; b < width; ++b) {
                const T* p = blockP.ptr<T>(b);
                const T* n = blockN.ptr<T>(b);
                for (int j = 1; j < rows - 1; ++j) {
                    smoothP[size_t(j)] = (double(p[j - 1]) + 2 * double(p[j]) + double(p[j + 1])) / 4;
                    smoothN[size_t(j)] = (double(n[j - 1]) + 2 * double(n[j]) + double(n[j + 1])) / 4;
                }
                const ProfileLine<true, T> line{p, n, 1, rows, smoothP.data(), smoothN.data()};
                found.clear();
                const LineOutput out{blockBits.ptr<uint8_t>(b), 1, rows * s, grid, x0 + b, false, snap ? nullptr : &found};
                ScanLine(line, out, 3, rows - 3, s, snap);
                if (grid)
                    grid->MergeIntoLine(x0 + b, found);
            }
            if (alongLines && !kept) {
                fold(blockBits, x0, 0);
                continue;
            }
            // A plane not kept is turned back into scratch only, to be folded.
            cv::Mat target;
            if (kept)
                target = bits.colRange(x0, x0 + width);
            else {
                scratch.create(rows * s, width, CV_8UC1);
                target = scratch;
            }
            TransposeBytes(blockBits, target);
            if (fold)
                fold(target, 0, x0);
        }
    }, runs);
}

// keep: the bit image is written into bits; else the search only folds it (fold given).
bool FindBoundaries(bool alongRows, const CGrayCodeParam& param, const cv::Mat& positive, const cv::Mat& inverted,
                    CScBoundArray* grid, bool snap, const BitFold& fold, bool keep, cv::Mat& bits,
                    bool alongLines = false) {
    bits.release();
    if (!ProfilesUsable(positive, inverted) || (!keep && !fold))
        return false;
    const int s = Scale(param), rows = positive.rows, cols = positive.cols;
    if (!PrepareGrid(grid, alongRows ? GRAYCODE_U : GRAYCODE_V, alongRows ? cols * s : cols, alongRows ? rows : rows * s))
        return false;
    if (keep) {
        bits.create(alongRows ? rows : rows * s, alongRows ? cols * s : cols, CV_8UC1);
        // The column search writes every pixel; the row search only the stretches it finds.
        if (alongRows)
            bits.setTo(0);
    }
    const bool bytes = positive.type() == CV_8UC1;
    if (alongRows)
        bytes ? SearchRows<uint8_t>(positive, inverted, bits, grid, s, snap, fold)
              : SearchRows<double>(positive, inverted, bits, grid, s, snap, fold);
    else
        bytes ? SearchColumns<uint8_t>(positive, inverted, bits, grid, s, snap, fold, alongLines)
              : SearchColumns<double>(positive, inverted, bits, grid, s, snap, fold, alongLines);
    return true;
}

}  // namespace

double ParabolaVertexOffset(double a, double b, double c) {
    return (a - c) / (2 * a - 4 * b + 2 * c);
}

bool IsMinimumOfThree(double a, double b, double c) {
    return a >= b && (c > b || (a > b && c >= b));
}

double SquaredDifference(const double* p, const double* n, int k, std::ptrdiff_t stride) {
    return SquaredDifferenceOf(p, n, k, stride);
}

double SquaredMidpointDifference(const double* p, const double* n, int k, std::ptrdiff_t stride) {
    return SquaredMidpointDifferenceOf(p, n, k, stride);
}

double FindSubPixelMinimum(const double* p, const double* n, int idx, std::ptrdiff_t stride) {
    return FindSubPixelMinimumOf(p, n, idx, stride);
}

bool FindSubPixelMinimumV(const double* p, const double* n, int j, int length, std::ptrdiff_t stride,
                          double& offset) {
    return VertexAt(ProfileLine<true>{p, n, stride, length}, j, offset);
}

cv::Mat RotateQuarterTurns(const cv::Mat& image, int code) {
    if (code < 1 || code > 3 || image.empty())
        return image;
    cv::Mat transposed, result;
    cv::transpose(image, transposed);
    cv::flip(transposed, result, code == 1 ? 0 : (code == 2 ? 1 : -1));
    return result;
}

cv::Mat FindBoundariesInRowU(const CGrayCodeParam& param, const cv::Mat& positive, const cv::Mat& inverted,
                             CScBoundArray* grid, bool snap) {
    cv::Mat bits;
    FindBoundaries(true, param, positive, inverted, grid, snap, nullptr, true, bits);
    return bits;
}

cv::Mat FindBoundariesInColumnV(const CGrayCodeParam& param, const cv::Mat& positive, const cv::Mat& inverted,
                                CScBoundArray* grid, bool snap) {
    cv::Mat bits;
    FindBoundaries(false, param, positive, inverted, grid, snap, nullptr, true, bits);
    return bits;
}

void AccumulateGrayBit(cv::Mat& gray, const cv::Mat& bitImage, int bit) {
    if (gray.empty())
        gray = cv::Mat::zeros(bitImage.size(), CV_8UC1);
    ForEachRow(gray, [&](int y) { FoldGrayRow(gray.ptr<uint8_t>(y), bitImage.ptr<uint8_t>(y), gray.cols, bit); });
}

cv::Mat GrayToCode(const cv::Mat& gray) {
    cv::Mat codes;
    const auto& inverse = InverseGrayTable();
    cv::LUT(gray, cv::Mat(1, 256, CV_8UC1, const_cast<uint8_t*>(inverse.data())), codes);
    return codes;
}

cv::Mat ComposeCodeImage(const std::vector<cv::Mat>& bitImages) {
    if (bitImages.size() < 8)
        return {};
    cv::Mat gray;
    for (int k = 0; k < 8; ++k)
        AccumulateGrayBit(gray, bitImages[size_t(k)], k);
    return GrayToCode(gray);
}

void AccumulatePhaseVote(cv::Mat& votes, const cv::Mat& first, const cv::Mat& image) {
    if (votes.empty())
        votes = cv::Mat::zeros(first.size(), CV_8UC1);
    ForEachRow(votes, [&](int y) {
        FoldPhaseRow(votes.ptr<uint8_t>(y), first.ptr<uint8_t>(y), image.ptr<uint8_t>(y), votes.cols);
    });
}

cv::Mat PhaseFromVotes(const cv::Mat& votes, int imageCount) {
    const int h = HalfOfVotes(imageCount);
    cv::Mat phases(votes.size(), CV_8UC1);
    ForEachRow(votes, [&](int y) {
        const uint8_t* a = votes.ptr<uint8_t>(y);
        uint8_t* p = phases.ptr<uint8_t>(y);
        for (int x = 0; x < votes.cols; ++x)
            p[x] = PhaseOfVotes(a[x], h);
    });
    return phases;
}

cv::Mat ComposePhaseShiftCodeImage(const std::vector<cv::Mat>& images) {
    if (images.empty())
        return {};
    cv::Mat votes = cv::Mat::zeros(images[0].size(), CV_8UC1);
    for (size_t i = 1; i < images.size(); ++i)
        AccumulatePhaseVote(votes, images[0], images[i]);
    return PhaseFromVotes(votes, int(images.size()));
}

cv::Mat CombineSpaceCode(const cv::Mat& codes, const cv::Mat& phases, int stripeWidth) {
    if (codes.empty())
        return {};
    cv::Mat space(codes.size(), CV_16UC1);
    ForEachRow(codes, [&](int y) {
        const uint8_t* k = codes.ptr<uint8_t>(y);
        const uint8_t* p = phases.empty() ? nullptr : phases.ptr<uint8_t>(y);
        uint16_t* out = space.ptr<uint16_t>(y);
        for (int x = 0; x < codes.cols; ++x)
            out[x] = p ? SpaceCodeOf(k[x], p[x], stripeWidth) : k[x];
    });
    return space;
}

bool DecodeSpaceCode(int direction, const CGrayCodeParam& param, int phaseShiftPairs,
                     const PairProfileSource& source, CScBoundArray& grid, cv::Mat& spaceCodes,
                     const DebugImageSink& debug, bool codeImage, bool readAhead) {
    spaceCodes.release();
    grid = CScBoundArray();
    const bool u = direction == GRAYCODE_U;
    const std::string letter = u ? "U" : "V";
    const bool phaseShift = param.CalcPhaseShift;
    if (phaseShift && phaseShiftPairs < 1)
        return false;
    // The pairs in the order they are searched: with phase shift the middle shifted pair
    // first (it seeds the bit planes), then the bit planes, then the other shifted pairs.
    std::vector<int> order;
    if (phaseShift)
        order.push_back(8 + phaseShiftPairs / 2);
    for (int bit = 0; bit < 8; ++bit)
        order.push_back(bit);
    for (int j = 0; phaseShift && j < phaseShiftPairs; ++j)
        if (j != phaseShiftPairs / 2)
            order.push_back(8 + j);
    // With readAhead the next pair is read on a thread of its own while the search works on
    // this one; else each pair is read in turn and only one is held at a time.
    struct Read {
        bool ok = false;
        cv::Mat positive, inverted;
    };
    std::future<Read> ahead;
    int aheadIndex = -1;
    // Each read fills the memory of the pair searched before the last, which is done with.
    auto read = [&source](int index, Read r) {
        r.ok = source(index, r.positive, r.inverted);
        return r;
    };
    cv::Mat positive, inverted;
    auto fetch = [&](int index) {
        Read spare{false, positive, inverted};
        positive.release();
        inverted.release();
        Read r = ahead.valid() && aheadIndex == index ? ahead.get() : (ahead = {}, read(index, std::move(spare)));
        positive = r.positive;
        inverted = r.inverted;
        const auto at = std::find(order.begin(), order.end(), index);
        if (readAhead && r.ok && at != order.end() && at + 1 != order.end()) {
            aheadIndex = *(at + 1);
            try {
                ahead = std::async(std::launch::async, read, aheadIndex, std::move(spare));
            } catch (const std::system_error&) {
                ahead = {};  // no thread to read on: the next pair is read when it is wanted
            }
        }
        return r.ok;
    };
    cv::Mat gray, finest, votes;
    // Without debug pictures each plane is folded into the code (or the phase votes) by the
    // search itself, part by part while it is in the cache, instead of in a pass of its own.
    const bool fused = !debug;
    // Without pictures to show, only the boundaries' cells need a code: each plane is kept
    // as its flips (by pair index), and read at the cells once all are found, instead of
    // folded into code, phase and space-code images eight times the camera size. Flips run
    // along the search lines (a V plane's lines are camera columns), so a column search
    // hands its bits over as found and the cells of a line are read in order.
    const bool cellsOnly = !codeImage && !debug;
    std::vector<PlaneFlips> flips(size_t(8 + (phaseShift ? phaseShiftPairs : 0)));
    auto decodePair = [&](int index, bool snap, cv::Mat& bits, int bit, bool vote) {
        if (!fetch(index))
            return false;
        const int s = Scale(param);
        const cv::Size size = u ? cv::Size(positive.cols * s, positive.rows) : cv::Size(positive.cols, positive.rows * s);
        BitFold fold;
        if (cellsOnly) {
            const int lines = u ? size.height : size.width, length = u ? size.width : size.height;
            PlaneFlips& plane = flips[size_t(index)];
            plane.Create(lines);
            // Parts come as whole lines (a row, or a column searched along itself).
            fold = [&plane, length](const cv::Mat& part, int y0, int x0) {
                thread_local std::vector<int32_t> found;
                if (x0 != 0 || part.cols != length)
                    return;
                for (int r = 0; r < part.rows; ++r) {
                    FlipsOfRow(part.ptr<uint8_t>(r), part.cols, found);
                    plane.Store(y0 + r, found);
                }
            };
            return FindBoundaries(u, param, positive, inverted, &grid, snap, fold, false, bits, true);
        }
        if (fused && bit >= 0) {
            if (gray.empty())
                gray = cv::Mat::zeros(size, CV_8UC1);
            if (gray.size() != size)
                return false;
            fold = [&gray, bit](const cv::Mat& part, int y0, int x0) {
                for (int r = 0; r < part.rows; ++r)
                    FoldGrayRow(gray.ptr<uint8_t>(y0 + r) + x0, part.ptr<uint8_t>(r), part.cols, bit);
            };
        } else if (fused && vote) {
            if (votes.empty())
                votes = cv::Mat::zeros(size, CV_8UC1);
            if (votes.size() != size || finest.size() != size)
                return false;
            fold = [&votes, &finest](const cv::Mat& part, int y0, int x0) {
                for (int r = 0; r < part.rows; ++r)
                    FoldPhaseRow(votes.ptr<uint8_t>(y0 + r) + x0, finest.ptr<uint8_t>(y0 + r) + x0,
                                 part.ptr<uint8_t>(r), part.cols);
            };
        }
        // Planes folded away (all but the finest) are never held whole.
        const bool kept = !fold || bit == 7;
        return FindBoundaries(u, param, positive, inverted, &grid, snap, fold, kept, bits);
    };
    auto write = [&](const std::string& name, const cv::Mat& image) {
        if (debug)
            debug(name, image);
    };

    // The middle shifted pattern has an edge wherever a coarser plane has one; the bit planes
    // take its positions so no plane leaves slivers where the planes disagree.
    cv::Mat seed;
    if (phaseShift && !decodePair(8 + phaseShiftPairs / 2, false, seed, -1, false))
        return false;

    for (int bit = 0; bit < 8; ++bit) {
        cv::Mat bits;
        if (!decodePair(bit, phaseShift, bits, bit, false))
            return false;
        write(letter + "Bin" + std::to_string(bit) + ".png", bits);
        if (!fused)
            AccumulateGrayBit(gray, bits, bit);
        if (bit == 7)
            finest = bits;
    }
    cv::Mat codes;
    if (!cellsOnly) {
        codes = GrayToCode(gray);
        gray.release();
        write(letter + "code.png", codes);
    }

    cv::Mat phases;
    if (phaseShift) {
        write("PS" + letter + "Bin0.png", finest);
        for (int j = 0; j < phaseShiftPairs; ++j) {
            cv::Mat bits;
            if (j == phaseShiftPairs / 2) {
                bits = seed;
                if (!cellsOnly)
                    AccumulatePhaseVote(votes, finest, bits);
            } else {
                if (!decodePair(8 + j, false, bits, -1, true))
                    return false;
                if (!fused)
                    AccumulatePhaseVote(votes, finest, bits);
            }
            write("PS" + letter + "Bin" + std::to_string(j + 1) + ".png", bits);
        }
        seed.release();
        if (!cellsOnly) {
            phases = PhaseFromVotes(votes, phaseShiftPairs + 1);
            write("PS" + letter + "code.png", phases * 64);
        }
    }
    const int stripeWidth = GrayCodeStripeWidth(u ? param.ImageSize.width : param.ImageSize.height);
    if (cellsOnly) {
        for (const auto& plane : flips)
            if (int(plane.LineCount()) != grid.LineCount())
                return false;
        const auto& inverse = InverseGrayTable();
        const int half = HalfOfVotes(phaseShiftPairs + 1);
        cv::parallel_for_(cv::Range(0, grid.LineCount()), [&](const cv::Range& range) {
            // Per plane, the line walked up to the cell reached: cells come in order.
            std::vector<FlipWalk> walks(flips.size());
            for (int l = range.start; l < range.end; ++l) {
                for (size_t plane = 0; plane < flips.size(); ++plane)
                    walks[plane].Start(flips[plane].lines[size_t(l)]);
                for (auto& cell : grid.Line(l)) {
                    const int index = grid.Index(cell);
                    auto bitOf = [&](size_t plane) { return walks[plane].BitAt(index); };
                    // Plane k is bit 7 - k of the Gray value, as the fold puts it.
                    int value = 0;
                    for (size_t k = 0; k < 8; ++k)
                        value |= bitOf(k) << (7 - k);
                    const uint8_t stripe = inverse[size_t(value)];
                    if (!phaseShift) {
                        cell.bound.code = stripe;
                        continue;
                    }
                    // A vote for every shifted plane that agrees with the finest bit plane.
                    const int finestBit = bitOf(7);
                    int voteCount = 0;
                    for (int j = 0; j < phaseShiftPairs; ++j)
                        voteCount += bitOf(size_t(8 + j)) == finestBit;
                    cell.bound.code = SpaceCodeOf(stripe, PhaseOfVotes(uint8_t(voteCount), half), stripeWidth);
                }
            }
        });
        return true;
    }
    spaceCodes = CombineSpaceCode(codes, phases, stripeWidth);
    if (spaceCodes.empty())
        return false;
    grid.BuildFromCodeImage(spaceCodes);
    return true;
}
