#pragma once
// Stripe boundaries of one direction and camera, and the camera points where a projector
// column boundary (U) crosses a projector row boundary (V).
#include "lumetra/core/GrayCodePattern.h"

#include <opencv2/core.hpp>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <limits>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

// Packed: a grid holds millions of them, and the padding a double's alignment asks for would
// add another six bytes to each.
struct [[gnu::packed]] tagSC_BOUND {
    double position = 0;    // camera x (U) or y (V) of the boundary
    uint16_t code = 0xFFFF; // space code of the pixel before the boundary; 0xFFFF until set
};

// Address space taken at once, whose pages the system provides as they are first written:
// room for the most a structure can hold, of which only what is used costs memory. Room
// laid out at fixed places never moves and leaves no freed blocks between others' memory.
class CReservedRoom {
public:
    CReservedRoom() = default;
    // Throws std::bad_alloc when the address space cannot be had.
    explicit CReservedRoom(size_t bytes);
    CReservedRoom(CReservedRoom&& other) noexcept { Swap(other); }
    CReservedRoom& operator=(CReservedRoom&& other) noexcept {
        CReservedRoom(std::move(other)).Swap(*this);
        return *this;
    }
    ~CReservedRoom();
    char* Data() const { return m_data; }
    // The whole pages within [from, from + bytes) go back to the system (and read as zeros).
    static void GiveBack(void* from, size_t bytes);
    static size_t WholePages(size_t bytes);

private:
    void Swap(CReservedRoom& other) noexcept {
        std::swap(m_data, other.m_data);
        std::swap(m_bytes, other.m_bytes);
    }
    char* m_data = nullptr;
    size_t m_bytes = 0;
};

// A grid of cells, one per bit-image pixel, each empty or holding one boundary. A boundary
// lies roughly once per projector pixel along a line of thousands of cells, so each search
// line (a row of a U grid, a column of a V grid) keeps only its filled cells, in order. A
// cell's index along its line is where its boundary lies (the whole cells below its
// position), so it is not stored beside it.
//
// The grid owns its lines' room: one mapping with room for a cell at every index of every
// line, whose pages the system provides as cells are stored. A decode grows millions of
// cells on many threads a pattern at a time: lines that never move leave no freed blocks
// between each other, and what the checks drop goes straight back. A line lives in its
// grid alone: it is reached through the grid, never copied or moved out of it.
class CScBoundArray {
public:
    CScBoundArray() = default;
    CScBoundArray(const CScBoundArray& other);
    // A grid holds millions of cells: handing one on must move them, not copy them. The
    // room goes with the lines that point into it; the grid moved from is empty.
    CScBoundArray(CScBoundArray&& other) noexcept { Swap(other); }
    // Copied or moved into other first.
    CScBoundArray& operator=(CScBoundArray other) noexcept {
        Swap(other);
        return *this;
    }
    virtual ~CScBoundArray() = default;

    // Empty lines, each with room for a cell at every index; throws std::bad_alloc when the
    // room cannot be had.
    void Create(int direction, int width, int height);
    bool IsEmpty() const { return m_lines.empty(); }
    int Direction() const { return m_direction; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }

    // Stores {position, 0xFFFF} in the cell, replacing what was there; false beyond the grid
    // or where the position does not lie in that cell.
    bool SetAt(double position, int column, int row);
    // The cell's boundary, null when empty or beyond the grid. Valid until the grid changes.
    tagSC_BOUND* GetAt(int column, int row);
    const tagSC_BOUND* GetAt(int column, int row) const;
    // Codes every boundary from the 16-bit space-code image of the grid's size.
    void BuildFromCodeImage(const cv::Mat& spaceCodes);
    // Debug table: "x\ty\tSpaceCode", then position, row (column for V) and code per boundary.
    bool WriteText(const std::string& fileName) const;

    // Search lines and their filled cells in order.
    struct Cell {
        tagSC_BOUND bound;
    };
    using CellSpan = std::span<const Cell>;
    // The cells of one line, in the grid's room: as many as the line has indexes at most.
    class Cells {
    public:
        Cells() = default;
        Cells(const Cells&) = delete;
        Cells& operator=(const Cells&) = delete;

        size_t size() const { return m_size; }
        bool empty() const { return m_size == 0; }
        size_t capacity() const { return m_capacity; }
        Cell* data() { return m_data; }
        const Cell* data() const { return m_data; }
        Cell* begin() { return m_data; }
        Cell* end() { return m_data + m_size; }
        const Cell* begin() const { return m_data; }
        const Cell* end() const { return m_data + m_size; }
        Cell& operator[](size_t i) { return m_data[i]; }
        const Cell& operator[](size_t i) const { return m_data[i]; }
        Cell& back() { return m_data[m_size - 1]; }
        const Cell& back() const { return m_data[m_size - 1]; }

        void push_back(const Cell& cell);
        Cell* insert(Cell* at, const Cell& cell);
        // New cells hold {0, 0xFFFF}.
        void resize(size_t n);
        void assign(CellSpan cells);
        // Gives the room beyond the cells held back to the system.
        void shrink_to_fit();
        // Lets go of the cells and their room.
        void release();

    private:
        friend class CScBoundArray;
        // Room for n cells, whose new ones the merge writes before any is read.
        void grow_for_overwrite(size_t n);
        // Beyond the line's room: a cell for every index would not fit there either.
        void Fits(size_t n) const;
        Cell* m_data = nullptr;
        size_t m_size = 0;
        size_t m_capacity = 0;
        size_t m_touched = 0;  // the most cells held since pages were last given back
    };
    int LineCount() const { return int(m_lines.size()); }
    // The index along its line of the cell a position lies in.
    int IndexOf(double position) const {
        // floor without a call: the search asks this of every cell it passes.
        const double at = position * m_cellsPerUnit;
        const int whole = int(at);
        return whole - (at < whole);
    }
    int Index(const Cell& cell) const { return IndexOf(cell.bound.position); }
    // The lowest position of the cell at index: a cell lies below index exactly when its
    // position lies below this (cells per unit are a power of two).
    double StartOf(int index) const { return index / m_cellsPerUnit; }
    // Positions times factor from now on (a power of two, so every cell keeps its index and
    // a packed position its bits); throws std::invalid_argument for any other factor.
    void ScalePositions(double factor);
    // Stores the boundaries found along one line, in the order found, as SetAt would one by
    // one (the last of an index wins; cells beyond the grid are left out), but in one merge:
    // boundaries that fall between those already stored would each shift the rest of the line.
    void MergeIntoLine(int line, std::vector<Cell>& found);
    Cells& Line(int line) { return m_lines[size_t(line)]; }
    const Cells& Line(int line) const { return m_lines[size_t(line)]; }
    // Lets go of the room lines kept beyond their cells, once cells have been dropped.
    void ShrinkLines();
    size_t Count() const;

    // A finished grid waiting for its crossings: the lines are emptied, their cells kept back
    // to back, each as the rise of its index, the bits of its position its index does not
    // tell and the rise of its code (codes rise along a line): seven or eight bytes a cell
    // where an eighth of a pixel is a cell, and no partly used pages. A packed line is read
    // through UnpackLine; the leading lines' memory can be let go of in order. With piece > 0
    // each line is cut at start + piece, start + 2 * piece, ... and kept piece by piece,
    // every line's first piece first (piece k of line l is packed line k * LineCount() + l),
    // so the memory of the leading indexes of all lines can be let go of in order. A grid
    // packed otherwise is unpacked first.
    void Pack(int piece = 0, int start = 0);
    bool IsPacked() const { return m_packed != nullptr; }
    void UnpackLine(int line, std::vector<Cell>& cells) const;
    // Appends the line's cells of indexes lo to hi, packed or not.
    void AppendLine(int line, int lo, int hi, std::vector<Cell>& cells) const;
    // Lets go of the packed lines before packedLine.
    void ReleasePackedBefore(int packedLine);

    // The filled cell of a line nearest to index within [lo, hi], looked for at index,
    // index - 1, index + 1, index - 2, ... in that order; with code >= 0 only cells of that
    // code. Null when none.
    const Cell* NearestCell(CellSpan line, int index, int lo, int hi, int code = -1) const;
    // The same for callers whose lo only grows from call to call: from is where the cells at
    // lo or beyond begin, walked on from the last call's value (start at 0).
    const Cell* NearestCellFrom(CellSpan line, size_t& from, int index, int lo, int hi, int code = -1) const;
    // Where the cells at index or beyond begin. Told by positions alone: the search asks
    // this of every line it passes, and a position compares where an index would need its
    // floor taken first.
    size_t LowerBound(CellSpan line, int index) const {
        const double start = StartOf(index);
        size_t lo = 0, count = line.size();
        while (count > 0) {
            const size_t half = count / 2;
            if (line[lo + half].bound.position < start) {
                lo += half + 1;
                count -= half + 1;
            } else {
                count = half;
            }
        }
        return lo;
    }

private:
    bool ToLine(int column, int row, int& line, int& index) const;
    int LineLength() const { return m_direction == GRAYCODE_U ? m_width : m_height; }
    static_assert(sizeof(Cell) == 10, "a cell is its position and code alone");
    static_assert(std::is_trivially_copyable_v<Cell>, "lines move their cells as bytes");

    struct Packed;
    void Swap(CScBoundArray& other) noexcept {
        std::swap(m_packed, other.m_packed);
        std::swap(m_lines, other.m_lines);
        std::swap(m_room, other.m_room);
        std::swap(m_direction, other.m_direction);
        std::swap(m_width, other.m_width);
        std::swap(m_height, other.m_height);
        std::swap(m_cellsPerUnit, other.m_cellsPerUnit);
    }

    // The room before the lines that point into it: it is let go of after them.
    CReservedRoom m_room;
    std::vector<Cells> m_lines;
    std::shared_ptr<Packed> m_packed;
    int m_direction = GRAYCODE_U;
    int m_width = 0;
    int m_height = 0;
    double m_cellsPerUnit = 1;  // cells per unit of position
};

// Keeps only boundaries whose codes rise by one over at least three consecutive boundaries
// along their line.
void FilterBoundaryRuns(CScBoundArray& grid);
// Drops boundaries whose code differs from the one their neighbours along the line (and a
// neighbouring line, where it can tell) put at their position, and those within clearance
// pixels along their line of the unlit area of the mask (camera-sized, in the grid's
// orientation; empty: no check). Positions in pixels.
void DropMisplacedCodes(CScBoundArray& grid, const cv::Mat& mask, double clearance);
// Turns positions held in eighths of a pixel into pixels.
void ScaleBoundaryPositions(CScBoundArray& grid, double factor);

// Camera points of every (U code, V code) crossing of one camera.
//
// Codes are the space codes of the pixel just before a boundary (left of a U boundary,
// above a V one): stripe indexes without phase shift, projector pixels of the pattern area
// with it. The boundary at the far edge of stripe k therefore lies at projector pixel
// (k + 1) * stripe width and carries the code StripeEdgeCode(k): k without phase shift,
// (k + 1) * stripe width - 1 with it. Read stripe-edge crossings through AtStripeEdges so
// both decodings give the same projector points.
// The camera point of one (u, v) entry, read out of the table: a list of at most one point,
// empty while x is NaN.
class CCrossPoints {
public:
    // Gives points by value, so that a range read from two copies of the same entry holds.
    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = cv::Point2d;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = cv::Point2d;
        const_iterator() = default;
        const_iterator(const cv::Point2d& point, size_t at) : m_point(point), m_at(at) {}
        cv::Point2d operator*() const { return m_point; }
        const_iterator& operator++() {
            ++m_at;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator was = *this;
            ++m_at;
            return was;
        }
        bool operator==(const const_iterator& other) const { return m_at == other.m_at; }

    private:
        cv::Point2d m_point;
        size_t m_at = 0;
    };

    CCrossPoints() = default;
    explicit CCrossPoints(const cv::Point2d& point) : m_point(point) {}
    size_t size() const { return std::isnan(m_point.x) ? 0 : 1; }
    bool empty() const { return size() == 0; }
    const_iterator begin() const { return {m_point, 0}; }
    const_iterator end() const { return {m_point, size()}; }
    cv::Point2d operator[](size_t) const { return m_point; }
    cv::Point2d front() const { return m_point; }

private:
    cv::Point2d m_point{std::numeric_limits<double>::quiet_NaN(), 0.0};
};

// What the table hands out for an entry: null when nothing was found there, else its points
// (a copy: the table holds points packed).
class CCrossPointsHandle {
public:
    CCrossPointsHandle() = default;
    CCrossPointsHandle(std::nullptr_t) {}
    explicit CCrossPointsHandle(const CCrossPoints& points) : m_points(points) {}
    explicit operator bool() const { return !m_points.empty(); }
    const CCrossPoints* operator->() const { return &m_points; }
    // By value: a loop over *table.At(u, v) holds the points after the handle is gone.
    CCrossPoints operator*() const { return m_points; }
    friend bool operator==(const CCrossPointsHandle& a, std::nullptr_t) { return !a; }
    // The same point to the bit, or both null.
    friend bool operator==(const CCrossPointsHandle& a, const CCrossPointsHandle& b) {
        if (!a || !b)
            return !a && !b;
        auto bits = [](const cv::Point2d& p) {
            return std::pair(std::bit_cast<uint64_t>(p.x), std::bit_cast<uint64_t>(p.y));
        };
        return bits(a->front()) == bits(b->front());
    }
    friend std::ostream& operator<<(std::ostream& out, const CCrossPointsHandle& h) {
        return h ? out << h->front() : out << "null";
    }

private:
    CCrossPoints m_points;
};

class CCrossPointTable {
public:
    using Points = CCrossPoints;
    using Handle = CCrossPointsHandle;

    CCrossPointTable() = default;
    // A copy takes room of its own.
    CCrossPointTable(const CCrossPointTable& other);
    CCrossPointTable(CCrossPointTable&& other) noexcept { Swap(other); }
    CCrossPointTable& operator=(CCrossPointTable other) noexcept {
        Swap(other);
        return *this;
    }

    // The table's shape, every entry empty.
    void Create(const CGrayCodeParam& param);
    int UCount() const { return m_uCount; }
    int VCount() const { return m_vCount; }
    size_t Size() const { return size_t(m_uCount) * size_t(m_vCount); }
    bool PhaseShift() const { return m_phaseShift; }
    int StripeWidthU() const { return m_stripeU; }
    int StripeWidthV() const { return m_stripeV; }

    int StripeEdgeCodeU(int stripe) const { return m_phaseShift ? (stripe + 1) * m_stripeU - 1 : stripe; }
    int StripeEdgeCodeV(int stripe) const { return m_phaseShift ? (stripe + 1) * m_stripeV - 1 : stripe; }

    // Entry v * UCount() + u; null when nothing was found there or the codes are out of range.
    Handle At(int uCode, int vCode) const;
    Handle AtStripeEdges(int uStripe, int vStripe) const {
        return At(StripeEdgeCodeU(uStripe), StripeEdgeCodeV(vStripe));
    }
    Handle Entry(size_t index) const { return Handle(Stored(index)); }
    // Files a crossing. The first of an entry is its point; later ones of the same entry
    // wait beside it until KeepOnePointPerEntry settles them.
    void Append(int uCode, int vCode, const cv::Point2d& point);
    // Files crossings of one V code at once, given in rising U order (U code, point): each
    // point already held moves once. Different V codes may be filed from different threads
    // at once: each touches its own line alone.
    void AppendLine(int vCode, std::span<const std::pair<int, cv::Point2d>> crossings);
    // Settles the entries found more than once: of points that agree within a pixel the one
    // nearest where the entry's neighbours along its U and V lines put it stays (the
    // uppermost when no neighbour tells); points that disagree by more leave the entry empty.
    void KeepOnePointPerEntry();
    // "crosspoints.txt": x, tab, y per point, entries in index order.
    bool WriteText(const std::string& fileName) const;

private:
    // A point is held in 14 bytes, 7 a coordinate: the 52 mantissa bits of the double and 4
    // bits naming its binade among [0.25, 0.5) ... [4096, 8192), where every camera
    // coordinate but those of the first quarter pixel lies. Any other value is held exactly
    // in its line's side list, and its field gives the place there.
    static constexpr size_t kRecordBytes = 14;
    static constexpr size_t kFieldBytes = 7;
    // A line's points lie in blocks of this many, taken from the table's room as it grows
    // (the last block of each line is all it leaves unused).
    static constexpr uint32_t kBlockPoints = 64;
    static constexpr size_t kBlockBytes = kBlockPoints * kRecordBytes;

    // The entries of one V code, taking room as crossings are filed (most of a phase-shift
    // table stays empty): a bit per U code says which were found, and the points of those
    // are held in U order across the line's blocks.
    struct Line {
        std::vector<uint64_t> found;
        std::vector<uint32_t> before;  // points before each word of found (words up to the last used)
        std::vector<uint32_t> blocks;  // the line's blocks in the table's room, in order
        std::vector<double> outside;   // coordinates held apart, by place
        std::vector<std::pair<size_t, cv::Point2d>> later;  // further points, by entry, in order filed
        uint32_t count = 0;
        int lastWord = -1;  // the last word of found with a bit
    };
    // Every entry filled: each line's blocks hold all its U codes.
    size_t RoomBytes() const {
        return size_t(m_vCount) * ((size_t(m_uCount) + kBlockPoints - 1) / kBlockPoints) * kBlockBytes;
    }
    // The place of a line's rank-th point.
    char* Record(const Line& line, uint32_t rank) const {
        const size_t block = line.blocks[rank / kBlockPoints];
        return m_room.Data() + block * kBlockBytes + (rank % kBlockPoints) * kRecordBytes;
    }
    // A coordinate's field: the top 4 of its 56 bits name the binade (exponent 2^-2 + binade)
    // or say it is held apart; the low 52 are the mantissa, or the place in the side list.
    static constexpr uint64_t kMantissa = (uint64_t(1) << 52) - 1;
    static constexpr uint64_t kFirstExponent = 1023 - 2;  // biased exponent of 0.25
    static constexpr uint64_t kBinades = 15;
    static constexpr uint64_t kOutside = 15;
    // x of an entry without a point (left empty by KeepOnePointPerEntry, or filed with x NaN,
    // which reads as empty): no place in a side list.
    static constexpr uint64_t kEmptyField = kOutside << 52 | kMantissa;
    static constexpr uint64_t kFieldMask = (uint64_t(1) << (8 * kFieldBytes)) - 1;
    static_assert(std::endian::native == std::endian::little, "a record's fields are read as little-endian words");

    static uint64_t Field(double value, std::vector<double>& outside);
    static void Put(char* record, const cv::Point2d& point, std::vector<double>& outside);
    // Inline, as Find: a reader may walk every entry.
    static double Value(uint64_t field, const std::vector<double>& outside) {
        const uint64_t binade = field >> 52;
        if (binade < kBinades)
            return std::bit_cast<double>((binade + kFirstExponent) << 52 | (field & kMantissa));
        return outside[field & kMantissa];
    }
    static Points Get(const char* record, const std::vector<double>& outside) {
        // Whole words: y's read from a byte before it, within the record.
        uint64_t x = 0, y = 0;
        std::memcpy(&x, record, sizeof x);
        std::memcpy(&y, record + kRecordBytes - sizeof y, sizeof y);
        x &= kFieldMask;
        y >>= 8 * (sizeof y - kFieldBytes);
        if (x == kEmptyField)
            return Points();
        return Points(cv::Point2d(Value(x, outside), Value(y, outside)));
    }
    // Moves a line's points of ranks [from, from + n) up by shift, across block edges.
    void MoveUp(const Line& line, uint32_t from, uint32_t n, uint32_t shift) const;
    // The line of an entry and its point's rank there; null where nothing was filed.
    // Inline: a reader may walk every entry.
    const Line* Find(size_t index, uint32_t& rank) const {
        if (index >= Size())
            return nullptr;
        // Entries number below 2^32: a 32-bit division is the cheaper one.
        const uint32_t v = uint32_t(index) / uint32_t(m_uCount), u = uint32_t(index) - v * uint32_t(m_uCount);
        const Line& line = m_lines[v];
        const uint64_t bit = uint64_t(1) << (u % 64);
        if (line.found.empty() || !(line.found[u / 64] & bit))
            return nullptr;
        rank = line.before[u / 64] + uint32_t(std::popcount(line.found[u / 64] & (bit - 1)));
        return &line;
    }
    // The entry's points, empty where nothing was filed.
    Points Stored(size_t index) const {
        uint32_t rank = 0;
        const Line* line = Find(index, rank);
        return line ? Get(Record(*line, rank), line->outside) : Points();
    }
    void Swap(CCrossPointTable& other) noexcept {
        auto members = [](CCrossPointTable& t) {
            return std::tie(t.m_room, t.m_lines, t.m_blocksTaken, t.m_uCount, t.m_vCount, t.m_stripeU, t.m_stripeV,
                            t.m_phaseShift);
        };
        auto mine = members(*this), theirs = members(other);
        mine.swap(theirs);
    }
    CReservedRoom m_room;  // blocks enough for every entry
    std::vector<Line> m_lines;
    alignas(std::atomic_ref<uint32_t>::required_alignment) uint32_t m_blocksTaken = 0;  // taken by atomic_ref
    int m_uCount = 0;
    int m_vCount = 0;
    int m_stripeU = 1;
    int m_stripeV = 1;
    bool m_phaseShift = false;
};

// Intersection of segments A-B and C-D; false for parallel segments or a crossing off either.
bool IntersectSegments(const cv::Point2d& a, const cv::Point2d& b, const cv::Point2d& c, const cv::Point2d& d,
                       cv::Point2d& point);
// Links each boundary to its neighbour in the next row (U) or column (V) and intersects the
// resulting segments into a new table; positions must be in pixels.
bool IntersectBoundaryLines(CCrossPointTable& table, const CScBoundArray& u, const CScBoundArray& v,
                            const CGrayCodeParam& param);
// The same, letting go of each grid's boundaries as soon as they have been used (the grids
// are left empty); u may be packed.
bool IntersectBoundaryLines(CCrossPointTable& table, CScBoundArray&& u, CScBoundArray&& v,
                            const CGrayCodeParam& param);
