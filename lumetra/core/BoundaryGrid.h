#pragma once
// Stripe boundaries of one direction and camera, and the camera points where a projector
// column boundary (U) crosses a projector row boundary (V).
#include "lumetra/core/GrayCodePattern.h"

#include <opencv2/core.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct tagSC_BOUND {
    double position = 0;    // camera x (U) or y (V) of the boundary
    uint16_t code = 0xFFFF; // space code of the pixel before the boundary; 0xFFFF until set
};

// A grid of cells, one per bit-image pixel, each empty or holding one boundary. A boundary
// lies roughly once per projector pixel along a line of thousands of cells, so each search
// line (a row of a U grid, a column of a V grid) keeps only its filled cells, in order.
class CScBoundArray {
public:
    CScBoundArray() = default;
    CScBoundArray(const CScBoundArray&) = default;
    CScBoundArray& operator=(const CScBoundArray&) = default;
    // A grid holds millions of cells: handing one on must move them, not copy them (a
    // declared destructor alone would turn every move into a copy).
    CScBoundArray(CScBoundArray&&) noexcept = default;
    CScBoundArray& operator=(CScBoundArray&&) noexcept = default;
    virtual ~CScBoundArray() = default;

    void Create(int direction, int width, int height);
    bool IsEmpty() const { return m_lines.empty(); }
    int Direction() const { return m_direction; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }

    // Stores {position, 0xFFFF} in the cell, replacing what was there; false beyond the grid.
    bool SetAt(double position, int column, int row);
    // The cell's boundary, null when empty or beyond the grid. Valid until the grid changes.
    tagSC_BOUND* GetAt(int column, int row);
    const tagSC_BOUND* GetAt(int column, int row) const;
    // Codes every boundary from the 16-bit space-code image of the grid's size.
    void BuildFromCodeImage(const cv::Mat& spaceCodes);
    // Debug table: "x\ty\tSpaceCode", then position, row (column for V) and code per boundary.
    bool WriteText(const std::string& fileName) const;

    // Search lines and their filled cells in order: the boundary, then its index along the
    // line, which lies in the boundary's padding (millions of cells per grid).
    struct Cell {
        [[no_unique_address]] tagSC_BOUND bound;
        int index;
    };
    int LineCount() const { return int(m_lines.size()); }
    // Stores the boundaries found along one line, in the order found, as SetAt would one by
    // one (the last of an index wins; cells beyond the grid are left out), but in one merge:
    // boundaries that fall between those already stored would each shift the rest of the line.
    void MergeIntoLine(int line, std::vector<Cell>& found);
    std::vector<Cell>& Line(int line) { return m_lines[size_t(line)]; }
    const std::vector<Cell>& Line(int line) const { return m_lines[size_t(line)]; }
    size_t Count() const;

private:
    bool ToLine(int column, int row, int& line, int& index) const;
    static_assert(sizeof(Cell) == 16, "a cell's index must fit in its boundary's padding");

    std::vector<std::vector<Cell>> m_lines;
    int m_direction = GRAYCODE_U;
    int m_width = 0;
    int m_height = 0;
};

// The filled cell of a line nearest to index within [lo, hi], looked for at index, index - 1,
// index + 1, index - 2, ... in that order; with code >= 0 only cells of that code. Null when none.
const CScBoundArray::Cell* NearestCell(const std::vector<CScBoundArray::Cell>& line, int index, int lo, int hi,
                                       int code = -1);
// The same for callers whose lo only grows from call to call: from is where the cells at lo
// or beyond begin, walked on from the last call's value (start at 0).
const CScBoundArray::Cell* NearestCellFrom(const std::vector<CScBoundArray::Cell>& line, size_t& from, int index,
                                           int lo, int hi, int code = -1);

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
// The camera point of one (u, v) entry, or none. A table holds a million entries or more,
// so an entry is its point alone, empty while x is NaN; it reads as a list of at most one.
class CCrossPoints {
public:
    size_t size() const { return std::isnan(m_point.x) ? 0 : 1; }
    bool empty() const { return size() == 0; }
    const cv::Point2d* data() const { return &m_point; }
    const cv::Point2d* begin() const { return data(); }
    const cv::Point2d* end() const { return data() + size(); }
    const cv::Point2d& operator[](size_t) const { return m_point; }
    const cv::Point2d& front() const { return m_point; }

private:
    friend class CCrossPointTable;
    cv::Point2d m_point{std::numeric_limits<double>::quiet_NaN(), 0.0};
};

class CCrossPointTable {
public:
    using Points = CCrossPoints;

    void Create(const CGrayCodeParam& param);
    // A crossing as the search hands it over.
    struct Crossing {
        int uCode, vCode;
        cv::Point2d point;
    };
    // Create, then Append of every crossing of the batches in order, each batch let go of
    // once filed; the table then keeps only the entries found (most of a phase-shift table
    // stays empty), and reads the same.
    void CreateFilled(const CGrayCodeParam& param, std::vector<std::vector<Crossing>>& batches);
    int UCount() const { return m_uCount; }
    int VCount() const { return m_vCount; }
    size_t Size() const { return size_t(m_uCount) * size_t(m_vCount); }
    bool PhaseShift() const { return m_phaseShift; }
    int StripeWidthU() const { return m_stripeU; }
    int StripeWidthV() const { return m_stripeV; }

    int StripeEdgeCodeU(int stripe) const { return m_phaseShift ? (stripe + 1) * m_stripeU - 1 : stripe; }
    int StripeEdgeCodeV(int stripe) const { return m_phaseShift ? (stripe + 1) * m_stripeV - 1 : stripe; }

    // Entry v * UCount() + u; null when nothing was found there or the codes are out of range.
    const Points* At(int uCode, int vCode) const;
    const Points* AtStripeEdges(int uStripe, int vStripe) const {
        return At(StripeEdgeCodeU(uStripe), StripeEdgeCodeV(vStripe));
    }
    const Points* Entry(size_t index) const;
    // Files a crossing. The first of an entry is its point; later ones of the same entry
    // wait beside the table until KeepOnePointPerEntry settles them.
    void Append(int uCode, int vCode, const cv::Point2d& point);
    // Settles the entries found more than once: of points that agree within a pixel the one
    // nearest where the entry's neighbours along its U and V lines put it stays (the
    // uppermost when no neighbour tells); points that disagree by more leave the entry empty.
    void KeepOnePointPerEntry();
    // "crosspoints.txt": x, tab, y per point, entries in index order.
    bool WriteText(const std::string& fileName) const;

private:
    void SetShape(const CGrayCodeParam& param);
    // The entry's own point; index must have one when the table is held compact.
    Points& Slot(size_t index);
    const Points* Stored(size_t index) const;
    // Every entry; or, once filled compact, only the entries found, in index order, with a
    // bit per entry saying which were found and the count of those before each 64 entries.
    std::vector<Points> m_entries;
    std::vector<uint64_t> m_found;
    std::vector<uint32_t> m_foundBefore;
    std::vector<std::pair<size_t, cv::Point2d>> m_later;  // further points, by entry, in order filed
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
// resulting segments; positions must be in pixels.
bool IntersectBoundaryLines(CCrossPointTable& table, const CScBoundArray& u, const CScBoundArray& v,
                            const CGrayCodeParam& param);
// The same, letting go of each grid's boundaries as soon as they have been used (the grids
// are left empty).
bool IntersectBoundaryLines(CCrossPointTable& table, CScBoundArray&& u, CScBoundArray&& v,
                            const CGrayCodeParam& param);
