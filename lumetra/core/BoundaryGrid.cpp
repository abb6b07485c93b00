#include "lumetra/core/BoundaryGrid.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>
#include <fstream>
#include <iomanip>
#include <limits>
#include <mutex>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <opencv2/core/utility.hpp>

namespace {

constexpr double kEps = 2.220446049250313e-16;

// Consecutive segments of a line share their end points; a crossing there belongs to the
// segment that starts there, so it is filed once. The tolerance covers the rounding of the
// two segments' own intersection formulas.
bool BeforeEnd(double coordinate, int end) {
    return coordinate < end - 1e-9;
}

// Far more than the rounding of a crossing's coordinates, far less than a pixel.
constexpr double kRowSlack = 1e-6;

bool OnSegment(const cv::Point2d& p, const cv::Point2d& a, const cv::Point2d& b) {
    const bool alongX = std::abs(a.x - b.x) > std::abs(a.y - b.y);
    return alongX ? (p.x - a.x) * (p.x - b.x) <= 0 : (p.y - a.y) * (p.y - b.y) <= 0;
}

}  // namespace

namespace {

size_t PageSize() {
    static const size_t size = size_t(sysconf(_SC_PAGESIZE));
    return size;
}

size_t WholePages(size_t bytes) {
    return (bytes + PageSize() - 1) / PageSize() * PageSize();
}

}  // namespace

CScBoundArray::Cells& CScBoundArray::Cells::operator=(const Cells& other) {
    if (this != &other) {
        // Reserved room is kept as it is: its pages are about to be written again.
        if (!m_reserved || other.m_size > m_capacity) {
            m_size = 0;
            Reallocate(other.m_size);
        }
        if (other.m_size > 0)
            std::memcpy(m_data, other.m_data, other.m_size * sizeof(Cell));
        m_size = other.m_size;
        m_touched = std::max(m_touched, m_size);
    }
    return *this;
}

void CScBoundArray::Cells::GiveBackBeyond(size_t cells) {
    // Pages beyond the most cells held were never touched: each call costs every core a
    // flush of its address cache, so only pages that hold something are given back.
    const size_t from = WholePages(cells * sizeof(Cell)), to = WholePages(m_touched * sizeof(Cell));
    if (to > from)
        ::madvise(reinterpret_cast<char*>(m_data) + from, to - from, MADV_DONTNEED);
    m_touched = std::min(m_touched, cells);
}

void CScBoundArray::Cells::release() {
    if (!m_reserved) {
        Cells().swap(*this);
        return;
    }
    m_size = 0;
    GiveBackBeyond(0);
}

void CScBoundArray::Cells::Reallocate(size_t capacity) {
    capacity = std::max(capacity, m_size);
    if (m_reserved) {
        // The room is the line's whole length, one cell per index: it never needs more.
        if (capacity > m_capacity)
            throw std::length_error("more cells than the line has indexes");
        GiveBackBeyond(m_size);
        return;
    }
    if (capacity == m_capacity)
        return;
    if (capacity == 0) {
        std::free(m_data);
        m_data = nullptr;
        m_capacity = 0;
        return;
    }
    void* data = std::realloc(m_data, capacity * sizeof(Cell));
    if (!data)
        throw std::bad_alloc();
    m_data = static_cast<Cell*>(data);
    m_capacity = capacity;
}

void CScBoundArray::Cells::reserve(size_t n) {
    if (n > m_capacity)
        Reallocate(n);
}

void CScBoundArray::Cells::resize(size_t n) {
    reserve(n);
    for (size_t i = m_size; i < n; ++i)
        m_data[i] = Cell{};
    m_size = n;
    m_touched = std::max(m_touched, m_size);
}

void CScBoundArray::Cells::push_back(const Cell& cell) {
    if (m_size == m_capacity)
        Reallocate(std::max<size_t>(16, m_capacity + m_capacity / 2));
    m_data[m_size++] = cell;
    m_touched = std::max(m_touched, m_size);
}

CScBoundArray::Cell* CScBoundArray::Cells::insert(Cell* at, const Cell& cell) {
    const size_t i = size_t(at - m_data);
    push_back(cell);
    std::memmove(m_data + i + 1, m_data + i, (m_size - 1 - i) * sizeof(Cell));
    m_data[i] = cell;
    return m_data + i;
}

void CScBoundArray::Cells::erase_front(size_t n) {
    n = std::min(n, m_size);
    if (n == 0)
        return;
    std::memmove(m_data, m_data + n, (m_size - n) * sizeof(Cell));
    m_size -= n;
}

size_t CScBoundArray::LowerBound(const Cells& line, int index) const {
    return size_t(std::partition_point(line.begin(), line.end(), [&](const Cell& c) { return Index(c) < index; }) -
                  line.begin());
}

const CScBoundArray::Cell* CScBoundArray::NearestCell(const Cells& line, int index, int lo, int hi,
                                                      int code) const {
    size_t from = LowerBound(line, lo);
    return NearestCellFrom(line, from, index, lo, hi, code);
}

const CScBoundArray::Cell* CScBoundArray::NearestCellFrom(const Cells& line, size_t& from, int index, int lo,
                                                          int hi, int code) const {
    while (from < line.size() && Index(line[from]) < lo)
        ++from;
    const Cell* best = nullptr;
    int bestRank = 0;
    for (auto it = line.begin() + long(from); it != line.end(); ++it) {
        const int at = Index(*it);
        if (at > hi)
            break;
        if (code >= 0 && it->bound.code != code)
            continue;
        const int d = at - index;
        const int rank = d <= 0 ? -2 * d : 2 * d - 1;  // 0, -1, +1, -2, +2 ...
        if (!best || rank < bestRank) {
            best = &*it;
            bestRank = rank;
        }
    }
    return best;
}

CScBoundArray::CScBoundArray(const CScBoundArray& other) {
    *this = other;
}

CScBoundArray& CScBoundArray::operator=(const CScBoundArray& other) {
    if (this != &other) {
        std::vector<Cells> lines(other.m_lines);
        for (size_t l = 0; other.m_packed && l < lines.size(); ++l)
            other.UnpackLine(int(l), lines[l]);
        Unreserve();
        m_lines.swap(lines);
        m_packed.reset();
        m_direction = other.m_direction;
        m_width = other.m_width;
        m_height = other.m_height;
        m_cellsPerUnit = other.m_cellsPerUnit;
    }
    return *this;
}

CScBoundArray::~CScBoundArray() {
    Unreserve();
}

void CScBoundArray::Unreserve() {
    if (!m_room)
        return;
    m_lines.clear();
    ::munmap(m_room, m_roomBytes);
    m_room = nullptr;
    m_roomBytes = 0;
}

void CScBoundArray::ReserveLines() {
    const size_t length = size_t(m_direction == GRAYCODE_U ? m_width : m_height);
    const size_t lineBytes = WholePages(length * sizeof(Cell));
    if (m_lines.empty() || lineBytes == 0)
        return;
    // Address space only: nothing is committed until a line's cells are stored.
    void* room = ::mmap(nullptr, lineBytes * m_lines.size(), PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED)
        return;  // the lines stay on the heap
    std::vector<Cells> lines(m_lines.size());
    for (size_t l = 0; l < lines.size(); ++l) {
        Cells& line = lines[l];
        line.m_data = reinterpret_cast<Cell*>(static_cast<char*>(room) + l * lineBytes);
        line.m_capacity = length;
        line.m_reserved = true;
        line = m_lines[l];
    }
    Unreserve();
    m_lines.swap(lines);
    m_room = room;
    m_roomBytes = lineBytes * m_lines.size();
}

void CScBoundArray::Create(int direction, int width, int height) {
    Unreserve();
    m_packed.reset();
    m_cellsPerUnit = 1;
    m_direction = direction;
    m_width = width;
    m_height = height;
    m_lines.assign(size_t(direction == GRAYCODE_U ? height : width), {});
}

bool CScBoundArray::ToLine(int column, int row, int& line, int& index) const {
    if (column < 0 || row < 0 || column >= m_width || row >= m_height || m_lines.empty())
        return false;
    line = m_direction == GRAYCODE_U ? row : column;
    index = m_direction == GRAYCODE_U ? column : row;
    return true;
}

bool CScBoundArray::SetAt(double position, int column, int row) {
    int line = 0, index = 0;
    if (!ToLine(column, row, line, index) || IndexOf(position) != index)
        return false;
    auto& cells = m_lines[size_t(line)];
    // Boundaries mostly arrive in order along the line.
    if (cells.empty() || Index(cells.back()) < index) {
        cells.push_back({{position, 0xFFFF}});
        return true;
    }
    auto it = cells.begin() + long(LowerBound(cells, index));
    if (it != cells.end() && Index(*it) == index)
        it->bound = {position, 0xFFFF};
    else
        cells.insert(it, {{position, 0xFFFF}});
    return true;
}

void CScBoundArray::MergeIntoLine(int line, std::vector<Cell>& found) {
    if (line < 0 || line >= LineCount() || found.empty())
        return;
    const int length = m_direction == GRAYCODE_U ? m_width : m_height;
    std::erase_if(found, [this, length](const Cell& cell) { return Index(cell) < 0 || Index(cell) >= length; });
    auto indexLess = [this](const Cell& a, const Cell& b) { return Index(a) < Index(b); };
    // A search finds its boundaries in order along the line nearly always.
    if (!std::is_sorted(found.begin(), found.end(), indexLess))
        std::stable_sort(found.begin(), found.end(), indexLess);
    // Of boundaries of one index the last found replaced the others.
    size_t unique = 0;
    for (size_t i = 0; i < found.size(); ++i) {
        if (i + 1 < found.size() && Index(found[i + 1]) == Index(found[i]))
            continue;
        found[unique++] = {{found[i].bound.position, 0xFFFF}};
    }
    found.resize(unique);
    auto& cells = m_lines[size_t(line)];
    const size_t before = cells.size();
    // Merged from the back within the line itself, each cell moved once; a boundary
    // replacing a stored one would leave a hole, so that rare case merges into a new line.
    bool replaces = false;
    for (size_t i = 0, j = 0; i < before && j < found.size() && !replaces;) {
        replaces = Index(cells[i]) == Index(found[j]);
        Index(cells[i]) < Index(found[j]) ? ++i : ++j;
    }
    if (!replaces) {
        // A line grows by one pattern's boundaries at a time, a few times in all: room for
        // exactly those, not the double a growing vector takes, which across millions of
        // cells would be the largest part of the decoding's memory.
        cells.reserve(before + found.size());
        cells.resize(before + found.size());
        size_t i = before, j = found.size(), w = cells.size();
        while (j > 0) {
            if (i > 0 && Index(cells[i - 1]) > Index(found[j - 1]))
                cells[--w] = cells[--i];
            else
                cells[--w] = found[--j];
        }
        return;
    }
    Cells merged;
    merged.reserve(before + found.size());
    auto old = cells.begin();
    for (const auto& cell : found) {
        for (; old != cells.end() && Index(*old) < Index(cell); ++old)
            merged.push_back(*old);
        if (old != cells.end() && Index(*old) == Index(cell))
            ++old;
        merged.push_back(cell);
    }
    for (; old != cells.end(); ++old)
        merged.push_back(*old);
    cells = merged;
}

tagSC_BOUND* CScBoundArray::GetAt(int column, int row) {
    return const_cast<tagSC_BOUND*>(std::as_const(*this).GetAt(column, row));
}

const tagSC_BOUND* CScBoundArray::GetAt(int column, int row) const {
    int line = 0, index = 0;
    if (!ToLine(column, row, line, index))
        return nullptr;
    const auto& cells = m_lines[size_t(line)];
    auto it = cells.begin() + long(LowerBound(cells, index));
    return it != cells.end() && Index(*it) == index ? &it->bound : nullptr;
}

void CScBoundArray::ShrinkLines() {
    for (auto& line : m_lines)
        line.shrink_to_fit();
}

void CScBoundArray::ScalePositions(double factor) {
    for (auto& line : m_lines)
        for (auto& cell : line)
            cell.bound.position *= factor;
    m_cellsPerUnit /= factor;
}

struct CScBoundArray::Packed {
    // One mapping of its own, positions then rises, so the leading lines can be given back.
    void* room = nullptr;
    size_t bytes = 0;
    double* positions = nullptr;
    // Codes rise along a line by a few at a time: each is its rise from the cell before (from
    // 0 at a line's start), a byte, or kEscape and the code itself among the escapes.
    static constexpr uint8_t kEscape = 255;
    uint8_t* rises = nullptr;
    std::vector<std::pair<uint32_t, uint16_t>> escapes;  // cell, code; in cell order
    std::vector<uint32_t> lineStart;                     // per line, then the end
    ~Packed() {
        if (room)
            ::munmap(room, bytes);
    }
};

void CScBoundArray::Pack() {
    if (m_packed)
        return;
    auto packed = std::make_shared<Packed>();
    const size_t total = Count();
    const size_t positionBytes = WholePages(std::max<size_t>(1, total) * sizeof(double));
    packed->bytes = positionBytes + WholePages(std::max<size_t>(1, total));
    void* room = ::mmap(nullptr, packed->bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (room == MAP_FAILED)
        return;  // the grid stays as it is
    packed->room = room;
    packed->positions = static_cast<double*>(room);
    packed->rises = static_cast<uint8_t*>(room) + positionBytes;
    auto rise = [](const Cells& line, size_t i) {
        const int previous = i == 0 ? 0 : line[i - 1].bound.code;
        const int r = int(line[i].bound.code) - previous;
        return r >= 0 && r < Packed::kEscape ? uint8_t(r) : Packed::kEscape;
    };
    size_t escapes = 0;
    for (const auto& line : m_lines)
        for (size_t i = 0; i < line.size(); ++i)
            escapes += rise(line, i) == Packed::kEscape;
    packed->lineStart.reserve(m_lines.size() + 1);
    packed->escapes.reserve(escapes);
    size_t at = 0;
    for (auto& line : m_lines) {
        packed->lineStart.push_back(uint32_t(at));
        for (size_t i = 0; i < line.size(); ++i, ++at) {
            packed->positions[at] = line[i].bound.position;
            packed->rises[at] = rise(line, i);
            if (packed->rises[at] == Packed::kEscape)
                packed->escapes.emplace_back(uint32_t(at), uint16_t(line[i].bound.code));
        }
        // Each line goes as soon as it is packed: the grid is never held twice.
        line.release();
    }
    packed->lineStart.push_back(uint32_t(at));
    std::vector<Cells> lines(m_lines.size());
    Unreserve();
    m_lines.swap(lines);
    m_packed = std::move(packed);
}

void CScBoundArray::UnpackLine(int line, Cells& cells) const {
    if (!m_packed) {
        cells = m_lines[size_t(line)];
        return;
    }
    const Packed& p = *m_packed;
    const uint32_t first = p.lineStart[size_t(line)], end = p.lineStart[size_t(line) + 1];
    cells.resize(end - first);
    auto escape = std::lower_bound(p.escapes.begin(), p.escapes.end(), std::pair<uint32_t, uint16_t>(first, 0));
    int code = 0;
    for (uint32_t at = first; at < end; ++at) {
        if (p.rises[at] != Packed::kEscape)
            code += p.rises[at];
        else
            code = (escape++)->second;
        cells[at - first] = {{p.positions[at], uint16_t(code)}};
    }
}

void CScBoundArray::ReleasePackedBefore(int line) {
    if (!m_packed || line <= 0)
        return;
    const size_t cells = m_packed->lineStart[size_t(std::min(line, LineCount()))];
    for (auto [start, bytes] : {std::pair{static_cast<void*>(m_packed->positions), cells * sizeof(double)},
                                std::pair{static_cast<void*>(m_packed->rises), cells}}) {
        const size_t whole = bytes / PageSize() * PageSize();
        if (whole > 0)
            ::madvise(start, whole, MADV_DONTNEED);
    }
}

size_t CScBoundArray::Count() const {
    if (m_packed)
        return m_packed->lineStart.back();
    size_t n = 0;
    for (const auto& line : m_lines)
        n += line.size();
    return n;
}

void CScBoundArray::BuildFromCodeImage(const cv::Mat& spaceCodes) {
    if (spaceCodes.type() != CV_16UC1 || spaceCodes.cols != m_width || spaceCodes.rows != m_height)
        return;
    for (size_t line = 0; line < m_lines.size(); ++line)
        for (auto& cell : m_lines[line]) {
            const int column = m_direction == GRAYCODE_U ? Index(cell) : int(line);
            const int row = m_direction == GRAYCODE_U ? int(line) : Index(cell);
            cell.bound.code = spaceCodes.at<uint16_t>(row, column);
        }
}

bool CScBoundArray::WriteText(const std::string& fileName) const {
    std::ofstream out(fileName);
    if (!out)
        return false;
    out << "x\ty\tSpaceCode\n" << std::fixed << std::setprecision(10);
    for (size_t line = 0; line < m_lines.size(); ++line)
        for (const auto& cell : m_lines[line]) {
            if (m_direction == GRAYCODE_U)
                out << cell.bound.position << '\t' << line << '\t' << cell.bound.code << '\n';
            else
                out << line << '\t' << cell.bound.position << '\t' << cell.bound.code << '\n';
        }
    return bool(out);
}

void FilterBoundaryRuns(CScBoundArray& grid) {
    // Lines are independent; each keeps its runs in place, moved forward over those dropped
    // (a run is written only below the cells still to be compared).
    cv::parallel_for_(cv::Range(0, grid.LineCount()), [&](const cv::Range& range) {
        for (int l = range.start; l < range.end; ++l) {
            auto& cells = grid.Line(l);
            size_t kept = 0, runStart = 0;
            auto closeRun = [&](size_t end) {
                if (end - runStart >= 3) {
                    std::copy(cells.begin() + long(runStart), cells.begin() + long(end), cells.begin() + long(kept));
                    kept += end - runStart;
                }
            };
            for (size_t i = 1; i < cells.size(); ++i) {
                if (cells[i].bound.code != uint16_t(cells[i - 1].bound.code + 1)) {
                    closeRun(i);
                    runStart = i;
                }
            }
            closeRun(cells.size());
            cells.resize(kept);
        }
    });
}

namespace {

// The code that the boundaries of a line put at a position, from the two that bracket it;
// false where none bracket it closely (a gap, an end of the line).
// Two neighbouring boundaries of a line this many typical steps apart are not one stretch.
constexpr double kGapFactor = 3.0;
// Codes between two neighbouring boundaries beyond which a line cannot tell the code between.
constexpr int kLongestCodeStep = 2;

// The code that the trusted boundaries of a line put at a position, from the two that
// bracket it closely; false where none do (a gap, an end of the line). Positions are asked
// in rising order: next is where the search goes on from.
bool CodeAt(const CScBoundArray::Cells& cells, const std::vector<unsigned char>& trusted,
            double position, size_t& next, double& code) {
    while (next < cells.size() && cells[next].bound.position < position)
        ++next;
    size_t after = next;
    while (after < cells.size() && !trusted[after])
        ++after;
    if (after == cells.size() || next == 0)
        return false;
    size_t before = next - 1;
    while (before > 0 && !trusted[before])
        --before;
    if (!trusted[before])
        return false;
    const tagSC_BOUND& a = cells[before].bound;
    const tagSC_BOUND& b = cells[after].bound;
    const double span = b.position - a.position;
    if (span <= 0 || b.code <= a.code || b.code - a.code > kLongestCodeStep)
        return false;
    code = a.code + (position - a.position) / span * (b.code - a.code);
    return true;
}

// Every pixel of the line within the clearance of the position is lit.
bool Clear(const cv::Mat& mask, bool alongRows, int line, double position, double clearance) {
    const int length = alongRows ? mask.cols : mask.rows;
    if (line < 0 || line >= (alongRows ? mask.rows : mask.cols))
        return false;
    const int from = int(std::floor(position - clearance)), to = int(std::ceil(position + clearance));
    if (from < 0 || to >= length)
        return false;
    for (int k = from; k <= to; ++k)
        if (!(alongRows ? mask.at<uint8_t>(line, k) : mask.at<uint8_t>(k, line)))
            return false;
    return true;
}

}  // namespace

void DropMisplacedCodes(CScBoundArray& grid, const cv::Mat& mask, double clearance) {
    // Along a line the code grows smoothly with the position. A boundary whose code is not the
    // one its neighbours on both sides put at its position took a misread pixel code (one off
    // beside an edge of another plane, or a far one from a misread coarse plane); its segment
    // would link it to the true boundary of that code and file a crossing a pixel or more
    // away. A stretch misread as a whole agrees with itself along the line, so a boundary
    // must also agree with a neighbouring line wherever one can tell.
    constexpr int kReach = 3;
    const int lines = grid.LineCount();
    const bool alongRows = grid.Direction() == GRAYCODE_U;
    std::vector<std::vector<unsigned char>> along{size_t(lines)};
    cv::parallel_for_(cv::Range(0, lines), [&](const cv::Range& range) {
        std::vector<double> predictions;
        for (int l = range.start; l < range.end; ++l) {
            const auto& cells = grid.Line(l);
            const int n = int(cells.size());
            auto& keep = along[size_t(l)];
            keep.assign(size_t(n), 0);
            for (int i = 0; i < n; ++i) {
                // Next to the unlit area blur darkens one picture of a pair and shifts the edges.
                const double x = cells[size_t(i)].bound.position;
                if (!mask.empty() && !Clear(mask, alongRows, l, x, clearance))
                    continue;
                const int lo = std::max(0, i - kReach), hi = std::min(n - 1, i + kReach);
                if (hi - lo < 2)
                    continue;
                // Codes one apart all through the window leave nothing to judge.
                bool stepByOne = true;
                for (int j = lo; j < hi && stepByOne; ++j)
                    stepByOne = cells[size_t(j + 1)].bound.code == cells[size_t(j)].bound.code + 1;
                if (stepByOne) {
                    keep[size_t(i)] = 1;
                    continue;
                }
                double steps[2 * kReach];
                for (int j = lo; j < hi; ++j)
                    steps[j - lo] = cells[size_t(j + 1)].bound.position - cells[size_t(j)].bound.position;
                const int stepCount = hi - lo;
                std::nth_element(steps, steps + stepCount / 2, steps + stepCount);
                const double typical = steps[stepCount / 2];
                // Boundaries across a gap (an occluded stretch) are no company.
                bool gap = false;
                for (int j = lo; j < hi && !gap; ++j)
                    gap = cells[size_t(j + 1)].bound.position - cells[size_t(j)].bound.position > kGapFactor * typical;
                if (gap)
                    continue;
                // The code's rise per pixel: the median over the window's steps, stepping over
                // the boundary judged, so one wrong code cannot tilt it.
                double rises[2 * kReach];
                int rising = 0;
                for (int j = lo; j < hi; ++j) {
                    const int k = j + 1 == i ? i + 1 : j + 1;
                    if (j == i || k > hi)
                        continue;
                    const double run = cells[size_t(k)].bound.position - cells[size_t(j)].bound.position;
                    if (run > 0)
                        rises[rising++] = (double(cells[size_t(k)].bound.code) - double(cells[size_t(j)].bound.code)) / run;
                }
                if (rising == 0)
                    continue;
                std::nth_element(rises, rises + rising / 2, rises + rising);
                const double slope = rises[rising / 2];
                if (slope <= 0)
                    continue;
                predictions.clear();
                for (int j = lo; j <= hi; ++j)
                    if (j != i)
                        predictions.push_back(double(cells[size_t(j)].bound.code) +
                                              slope * (cells[size_t(i)].bound.position - cells[size_t(j)].bound.position));
                std::nth_element(predictions.begin(), predictions.begin() + long(predictions.size() / 2),
                                 predictions.end());
                keep[size_t(i)] = std::abs(double(cells[size_t(i)].bound.code) - predictions[predictions.size() / 2]) < 0.5;
            }
        }
    });
    // The verdicts of every line are settled before any line changes, as each line is judged
    // against its neighbours as found; then each line keeps its cells in place, moved forward
    // over those dropped (a copy of the grid's millions of cells would double its memory).
    std::vector<std::vector<unsigned char>> keeps{size_t(lines)};
    cv::parallel_for_(cv::Range(0, lines), [&](const cv::Range& range) {
        for (int l = range.start; l < range.end; ++l) {
            const auto& cells = grid.Line(l);
            auto& keep = keeps[size_t(l)];
            keep.assign(cells.size(), 0);
            size_t next[2] = {0, 0};
            for (size_t i = 0; i < cells.size(); ++i) {
                if (!along[size_t(l)][i])
                    continue;
                int agree = 0, disagree = 0;
                for (int side = 0; side < 2; ++side) {
                    const int m = side ? l + 1 : l - 1;
                    double code = 0;
                    if (m < 0 || m >= lines ||
                        !CodeAt(grid.Line(m), along[size_t(m)], cells[i].bound.position, next[side], code))
                        continue;
                    (std::abs(code - cells[i].bound.code) < 0.5 ? agree : disagree) += 1;
                }
                keep[i] = agree > 0 || disagree == 0;
            }
        }
    });
    along.clear();
    cv::parallel_for_(cv::Range(0, lines), [&](const cv::Range& range) {
        for (int l = range.start; l < range.end; ++l) {
            auto& cells = grid.Line(l);
            const auto& keep = keeps[size_t(l)];
            size_t kept = 0;
            for (size_t i = 0; i < cells.size(); ++i)
                if (keep[i])
                    cells[kept++] = cells[i];
            cells.resize(kept);
        }
    });
}

void ScaleBoundaryPositions(CScBoundArray& grid, double factor) {
    grid.ScalePositions(factor);
}

void CCrossPointTable::SetShape(const CGrayCodeParam& param) {
    m_phaseShift = param.CalcPhaseShift;
    m_stripeU = GrayCodeStripeWidth(param.ImageSize.width);
    m_stripeV = GrayCodeStripeWidth(param.ImageSize.height);
    m_uCount = m_phaseShift ? 256 * m_stripeU : 256;
    m_vCount = m_phaseShift ? 256 * m_stripeV : 256;
    m_entries.clear();
    m_found.clear();
    m_twice.clear();
    m_foundBefore.clear();
    m_later.clear();
}

void CCrossPointTable::Create(const CGrayCodeParam& param) {
    SetShape(param);
    m_entries.assign(Size(), Points());
}

void CCrossPointTable::BeginMarking(const CGrayCodeParam& param) {
    SetShape(param);
    m_found.assign((Size() + 63) / 64, 0);
    m_twice.assign(m_found.size(), 0);
}

void CCrossPointTable::Mark(int uCode, int vCode) {
    if (uCode < 0 || vCode < 0 || uCode >= m_uCount || vCode >= m_vCount || m_found.empty())
        return;
    const size_t index = size_t(vCode) * size_t(m_uCount) + size_t(uCode);
    const uint64_t bit = uint64_t(1) << (index % 64);
    if (std::atomic_ref<uint64_t>(m_found[index / 64]).fetch_or(bit, std::memory_order_relaxed) & bit)
        std::atomic_ref<uint64_t>(m_twice[index / 64]).fetch_or(bit, std::memory_order_relaxed);
}

void CCrossPointTable::EndMarking() {
    m_foundBefore.resize(m_found.size());
    uint32_t count = 0;
    for (size_t w = 0; w < m_found.size(); ++w) {
        m_foundBefore[w] = count;
        count += uint32_t(std::popcount(m_found[w]));
    }
    m_entries.resize(count);
}

void CCrossPointTable::Place(int uCode, int vCode, const cv::Point2d& point, Placing& placing) {
    if (uCode < 0 || vCode < 0 || uCode >= m_uCount || vCode >= m_vCount || m_twice.empty())
        return;
    const size_t index = size_t(vCode) * size_t(m_uCount) + size_t(uCode);
    if (m_twice[index / 64] & (uint64_t(1) << (index % 64))) {
        placing.more.emplace_back(index, point);
    } else if (const Points* entry = Stored(index)) {
        const_cast<Points*>(entry)->m_point = point;
        ++placing.placed;
    }
}

bool CCrossPointTable::EndPlacing(std::vector<Placing>& placings) {
    std::vector<std::pair<size_t, cv::Point2d>> more;
    size_t placed = 0;
    for (auto& p : placings) {
        placed += p.placed;
        more.insert(more.end(), p.more.begin(), p.more.end());
        p = Placing();
    }
    // Which of an entry's points came first does not matter: KeepOnePointPerEntry settles
    // them by where they lie.
    std::sort(more.begin(), more.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < more.size(); ++i) {
        if (i > 0 && more[i].first == more[i - 1].first) {
            m_later.push_back(more[i]);
            continue;
        }
        if (const Points* entry = Stored(more[i].first)) {
            const_cast<Points*>(entry)->m_point = more[i].second;
            ++placed;
        }
    }
    std::vector<uint64_t>().swap(m_twice);
    if (placed == m_entries.size())
        return true;
    // An entry never placed would read whatever its memory held.
    m_entries.clear();
    std::fill(m_found.begin(), m_found.end(), 0);
    std::fill(m_foundBefore.begin(), m_foundBefore.end(), 0);
    m_later.clear();
    return false;
}

const CCrossPointTable::Points* CCrossPointTable::Stored(size_t index) const {
    if (index >= Size())
        return nullptr;
    if (m_found.empty())
        return &m_entries[index];
    const uint64_t word = m_found[index / 64], bit = uint64_t(1) << (index % 64);
    if (!(word & bit))
        return nullptr;
    return &m_entries[m_foundBefore[index / 64] + uint32_t(std::popcount(word & (bit - 1)))];
}

CCrossPointTable::Points& CCrossPointTable::Slot(size_t index) {
    if (!m_found.empty() && !Stored(index)) {
        // A crossing filed after a compact filling: every entry gets its place again.
        std::vector<Points, Untouched<Points>> all(Size(), Points());
        for (size_t i = 0; i < all.size(); ++i)
            if (const Points* p = Stored(i))
                all[i] = *p;
        m_entries.swap(all);
        m_found.clear();
        m_foundBefore.clear();
    }
    return *const_cast<Points*>(Stored(index));
}

const CCrossPointTable::Points* CCrossPointTable::Entry(size_t index) const {
    const Points* p = Stored(index);
    return p && !p->empty() ? p : nullptr;
}

const CCrossPointTable::Points* CCrossPointTable::At(int uCode, int vCode) const {
    if (uCode < 0 || vCode < 0 || uCode >= m_uCount || vCode >= m_vCount)
        return nullptr;
    return Entry(size_t(vCode) * size_t(m_uCount) + size_t(uCode));
}

void CCrossPointTable::Append(int uCode, int vCode, const cv::Point2d& point) {
    if (uCode < 0 || vCode < 0 || uCode >= m_uCount || vCode >= m_vCount)
        return;
    const size_t index = size_t(vCode) * size_t(m_uCount) + size_t(uCode);
    Points& entry = Slot(index);
    if (entry.empty())
        entry.m_point = point;
    else
        m_later.emplace_back(index, point);
}

void CCrossPointTable::KeepOnePointPerEntry() {
    // A noisy boundary can cross the same line twice a fraction of a pixel apart; the table
    // must name one camera point per projector point.
    constexpr double kAgreement = 1.0;
    std::stable_sort(m_later.begin(), m_later.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Neighbours are judged as filed first, before any entry here is settled.
    const std::vector<std::pair<size_t, cv::Point2d>> later = std::move(m_later);
    m_later.clear();
    std::vector<std::pair<size_t, cv::Point2d>> settled;
    std::vector<cv::Point2d> points;
    auto single = [this, &later](int u, int v) -> const cv::Point2d* {
        const Points* p = At(u, v);
        if (!p)
            return nullptr;
        const size_t index = size_t(v) * size_t(m_uCount) + size_t(u);
        const bool more = std::binary_search(later.begin(), later.end(), std::pair{index, cv::Point2d()},
                                             [](const auto& a, const auto& b) { return a.first < b.first; });
        return more ? nullptr : &p->front();
    };
    for (size_t i = 0; i < later.size();) {
        const size_t index = later[i].first;
        points.assign(1, Slot(index).front());
        for (; i < later.size() && later[i].first == index; ++i)
            points.push_back(later[i].second);
        // Top to bottom, then left to right: the same answer whatever order they were filed in.
        std::sort(points.begin(), points.end(), [](const cv::Point2d& a, const cv::Point2d& b) {
            return a.y != b.y ? a.y < b.y : a.x < b.x;
        });
        bool agree = true;
        for (size_t a = 0; a < points.size() && agree; ++a)
            for (size_t b = a + 1; b < points.size() && agree; ++b)
                agree = cv::norm(points[a] - points[b]) <= kAgreement;
        if (!agree) {
            settled.emplace_back(index, Points().m_point);
            continue;
        }
        // Where the neighbours on both sides along each line put the crossing.
        const int u = int(index % size_t(m_uCount)), v = int(index / size_t(m_uCount));
        cv::Point2d sum(0, 0);
        int predictions = 0;
        for (const auto& [a, b] : {std::pair{single(u - 1, v), single(u + 1, v)},
                                   std::pair{single(u, v - 1), single(u, v + 1)}})
            if (a && b) {
                sum += (*a + *b) * 0.5;
                ++predictions;
            }
        cv::Point2d kept = points.front();
        if (predictions > 0) {
            const cv::Point2d predicted = sum * (1.0 / predictions);
            for (const auto& p : points)
                if (cv::norm(p - predicted) < cv::norm(kept - predicted))
                    kept = p;
        }
        settled.emplace_back(index, kept);
    }
    for (const auto& [index, point] : settled)
        Slot(index).m_point = point;
}

bool CCrossPointTable::WriteText(const std::string& fileName) const {
    std::ofstream out(fileName);
    if (!out)
        return false;
    out << std::fixed << std::setprecision(6);
    // Entries are held in index order either way.
    for (const auto& entry : m_entries)
        for (const auto& p : entry)
            out << p.x << '\t' << p.y << '\n';
    return bool(out);
}

bool IntersectSegments(const cv::Point2d& a, const cv::Point2d& b, const cv::Point2d& c, const cv::Point2d& d,
                       cv::Point2d& point) {
    cv::Point2d p;
    if (std::abs(a.x - b.x) < kEps) {
        if (std::abs(c.x - d.x) < kEps)
            return false;
        p.x = a.x;
        p.y = (d.y * c.x - c.y * d.x) / (c.x - d.x) + (c.y - d.y) / (c.x - d.x) * p.x;
    } else if (std::abs(c.x - d.x) < kEps) {
        p.x = c.x;
        p.y = (a.x * b.y - b.x * a.y) / (a.x - b.x) + (a.y - b.y) / (a.x - b.x) * p.x;
    } else {
        const double m1 = (a.y - b.y) / (a.x - b.x);
        const double m2 = (c.y - d.y) / (c.x - d.x);
        if (std::abs(m1 - m2) < kEps)
            return false;
        const double b1 = (b.y * a.x - a.y * b.x) / (a.x - b.x);
        const double b2 = (d.y * c.x - c.y * d.x) / (c.x - d.x);
        p.x = (b2 - b1) / (m1 - m2);
        p.y = (b2 * m1 - m2 * b1) / (m1 - m2);
    }
    if (!OnSegment(p, a, b) || !OnSegment(p, c, d))
        return false;
    point = p;
    return true;
}

namespace {

// A boundary's segment runs to the boundary of its code nearest to it on the next line, at
// most this many cells along.
int SegmentReach(const CGrayCodeParam& param) {
    return param.CalcPhaseShift ? 16 : 2;
}

}  // namespace

void DropUnlinkedCells(CScBoundArray& grid, const CGrayCodeParam& param) {
    const int n = SegmentReach(param);
    const int lines = grid.LineCount();
    // A cell is used where its segment starts, or where the segment of the line before ends.
    std::vector<std::vector<unsigned char>> used{size_t(lines)};
    for (int l = 0; l < lines; ++l)
        used[size_t(l)].assign(grid.Line(l).size(), 0);
    cv::parallel_for_(cv::Range(0, std::max(0, lines - 1)), [&](const cv::Range& range) {
        for (int l = range.start; l < range.end; ++l) {
            const auto& line = grid.Line(l);
            const auto& next = grid.Line(l + 1);
            size_t from = 0;
            for (size_t i = 0; i < line.size(); ++i) {
                const int at = grid.Index(line[i]);
                if (const auto* partner = grid.NearestCellFrom(next, from, at, at - n, at + n, line[i].bound.code)) {
                    used[size_t(l)][i] = 1;
                    // Lines are marked as segment ends by the line before alone: one writer each.
                    std::atomic_ref<unsigned char>(used[size_t(l) + 1][size_t(partner - next.begin())])
                        .store(1, std::memory_order_relaxed);
                }
            }
        }
    });
    for (int l = 0; l < lines; ++l) {
        auto& line = grid.Line(l);
        size_t kept = 0;
        for (size_t i = 0; i < line.size(); ++i)
            if (used[size_t(l)][i])
                line[kept++] = line[i];
        line.resize(kept);
    }
    grid.ShrinkLines();
}

namespace {

// spentU and spentV, when given, are u and v themselves, handed over to be let go of as
// soon as the search is done with them. u may be packed.
bool IntersectLines(CCrossPointTable& table, const CScBoundArray& u, const CScBoundArray& v,
                    const CGrayCodeParam& param, CScBoundArray* spentU, CScBoundArray* spentV) {
    const int n = SegmentReach(param);
    const int rowScale = param.CalcPhaseShift ? 8 : 1;
    // The second run goes down kStepRows rows at a time whatever the number of threads: the
    // table's pages a step fills are held beside the grids until the step ends. Each thread
    // searches a band of the step's rows.
    constexpr int kStepRows = 64;
    const int bandRows = std::max(1, kStepRows / std::max(1, cv::getNumThreads()));
    const int rows = std::max(0, u.Height() - 1);
    const int bands = (rows + bandRows - 1) / bandRows;
    const int vColumns = std::max(0, v.Width() - 1);
    // A V segment reaches at most n cells from its first boundary's cell, so only cells that
    // near rows r to r + 1 can cross a U segment there.
    auto windowStart = [&](int r) { return std::max({0, (r - n) * rowScale, r * rowScale - n - 2}); };
    auto windowEnd = [&](int r) { return std::min({v.Height() - 1, (r + n) * rowScale, (r + 1) * rowScale + n + 2}); };
    // Each V boundary's partner in the next column, found once for the bands searched at a
    // time (every U segment nearby would otherwise look it up again), kept as the rise to
    // the position there, the segment's other end (a rise of a few pixels at most, which a
    // float holds to a ten-millionth of a pixel in half the memory); NaN where there is none
    // and so no segment. partnerFrom: the column's first cell that has its partner here.
    std::vector<std::vector<float>> partnerAt{size_t(vColumns)};
    std::vector<size_t> partnerFrom(size_t(vColumns), 0);
    auto findPartners = [&](int firstBand, int lastBand) {
        const int lo = windowStart(firstBand * bandRows), hi = windowEnd(std::min(rows, lastBand * bandRows) - 1);
        cv::parallel_for_(cv::Range(0, vColumns), [&](const cv::Range& range) {
            for (int j = range.start; j < range.end; ++j) {
                const auto& column = v.Line(j);
                const auto& next = v.Line(j + 1);
                const size_t first = v.LowerBound(column, lo), end = v.LowerBound(column, hi + 1);
                auto& out = partnerAt[size_t(j)];
                out.assign(end - first, 0.0f);
                partnerFrom[size_t(j)] = first;
                size_t from = v.LowerBound(next, lo - n);
                for (size_t k = first; k < end; ++k) {
                    const auto& cell = column[k];
                    const int at = v.Index(cell);
                    const auto* q = v.NearestCellFrom(next, from, at, at - n, at + n, cell.bound.code);
                    out[k - first] =
                        q ? float(q->bound.position - cell.bound.position) : std::numeric_limits<float>::quiet_NaN();
                }
            }
        });
    };
    struct Candidate {
        int row, column;
        const tagSC_BOUND* bound;
        double to;
    };
    // Bands of U rows are searched in parallel, a few bands at a time down the rows. The
    // search runs twice over the same crossings: the first run only marks the table's
    // entries found, so that the table takes room for those alone (most of a phase-shift
    // table stays empty); the second files each crossing's point straight into its place.
    // Nothing waits between the two but a bit per entry, and the second run lets go of the
    // grids as it goes down while the table's pages fill.
    std::mutex filing;
    std::vector<CCrossPointTable::Placing> placings;
    auto search = [&](int firstBand, int lastBand, bool place) {
        cv::parallel_for_(cv::Range(firstBand, lastBand), [&](const cv::Range& range) {
            std::vector<Candidate> candidates;
            CCrossPointTable::Placing placing;
            CScBoundArray::Cells rowCells, nextCells;
            // Where each V column's window starts: the window only moves down as the rows go
            // down, so within a band it is walked on from the last row's start instead of being
            // searched again for every U segment.
            std::vector<size_t> start(size_t(vColumns), 0);
            std::vector<int> startRow(size_t(vColumns), -1);
            for (int band = range.start; band < range.end; ++band) {
                const int firstRow = band * bandRows;
                for (int r = firstRow; r < std::min(rows, (band + 1) * bandRows); ++r) {
                    const auto& row = u.IsPacked() ? (u.UnpackLine(r, rowCells), rowCells) : u.Line(r);
                    const auto& next = u.IsPacked() ? (u.UnpackLine(r + 1, nextCells), nextCells) : u.Line(r + 1);
                    const int k0 = windowStart(r), k1 = windowEnd(r);
                    size_t from = 0;
                    for (const auto& cellA : row) {
                        const int atA = u.Index(cellA);
                        const auto* cellB = u.NearestCellFrom(next, from, atA, atA - n, atA + n, cellA.bound.code);
                        if (!cellB)
                            continue;
                        const cv::Point2d a(cellA.bound.position, r), b(cellB->bound.position, r + 1);
                        const int j0 = std::max(0, int(std::floor(std::min(a.x, b.x))));
                        const int j1 = std::min(vColumns - 1, int(std::ceil(std::max(a.x, b.x))));
                        candidates.clear();
                        for (int j = j0; j <= j1; ++j) {
                            const auto& column = v.Line(j);
                            const auto& to = partnerAt[size_t(j)];
                            const size_t toFrom = partnerFrom[size_t(j)];
                            size_t& first = start[size_t(j)];
                            if (startRow[size_t(j)] < firstRow)
                                first = v.LowerBound(column, k0);
                            startRow[size_t(j)] = r;
                            while (first < column.size() && v.Index(column[first]) < k0)
                                ++first;
                            for (size_t k = first; k < column.size(); ++k) {
                                const int at = v.Index(column[k]);
                                if (at > k1)
                                    break;
                                // Most V segments of the window pass above or below rows r to
                                // r + 1, where the U segment lies; they cannot cross it.
                                const double p = column[k].bound.position, q = p + double(to[k - toFrom]);
                                if (std::isnan(q) || std::max(p, q) < r - kRowSlack || std::min(p, q) > r + 1 + kRowSlack)
                                    continue;
                                candidates.push_back({at, j, &column[k].bound, q});
                            }
                        }
                        // Rows first, then columns: the order a search from the top meets them.
                        std::sort(candidates.begin(), candidates.end(), [](const Candidate& x, const Candidate& y) {
                            return x.row != y.row ? x.row < y.row : x.column < y.column;
                        });
                        for (const auto& cand : candidates) {
                            cv::Point2d point;
                            if (!IntersectSegments(a, b, cv::Point2d(cand.column, cand.bound->position),
                                                   cv::Point2d(cand.column + 1, cand.to), point) ||
                                !BeforeEnd(point.y, r + 1) || !BeforeEnd(point.x, cand.column + 1))
                                continue;
                            if (place)
                                table.Place(cellA.bound.code, cand.bound->code, point, placing);
                            else
                                table.Mark(cellA.bound.code, cand.bound->code);
                        }
                    }
                }
            }
            if (place) {
                std::lock_guard<std::mutex> lock(filing);
                placings.push_back(std::move(placing));
            }
        });
    };
    const int step = std::max(1, kStepRows / bandRows);
    table.BeginMarking(param);
    for (int firstBand = 0; firstBand < bands; firstBand += step) {
        findPartners(firstBand, std::min(bands, firstBand + step));
        search(firstBand, std::min(bands, firstBand + step), false);
    }
    table.EndMarking();
    for (int firstBand = 0; firstBand < bands; firstBand += step) {
        const int lastBand = std::min(bands, firstBand + step);
        findPartners(firstBand, lastBand);
        search(firstBand, lastBand, true);
        if (!spentU && !spentV)
            continue;
        // What is still to come starts at row nextRow: the U rows above it and the V cells
        // above its window (and their partners' reach) go.
        const int nextRow = lastBand * bandRows;
        if (spentU) {
            spentU->ReleasePackedBefore(nextRow);
            for (int line = firstBand * bandRows; line < std::min(nextRow, u.LineCount()); ++line)
                spentU->Line(line).release();
        }
        if (spentV) {
            const int keep = lastBand < bands ? windowStart(nextRow) - n : v.Height();
            cv::parallel_for_(cv::Range(0, v.LineCount()), [&](const cv::Range& range) {
                for (int j = range.start; j < range.end; ++j) {
                    auto& column = spentV->Line(j);
                    column.erase_front(v.LowerBound(column, keep));
                    column.shrink_to_fit();
                }
            });
        }
        // What the step's searches freed on the heaps of many threads goes back before the
        // next step fills more of the table.
        malloc_trim(0);
    }
    std::vector<std::vector<float>>().swap(partnerAt);
    if (spentU)
        *spentU = CScBoundArray();
    if (spentV)
        *spentV = CScBoundArray();
    malloc_trim(0);
    const bool placed = table.EndPlacing(placings);
    table.KeepOnePointPerEntry();
    return placed;
}

}  // namespace

bool IntersectBoundaryLines(CCrossPointTable& table, const CScBoundArray& u, const CScBoundArray& v,
                            const CGrayCodeParam& param) {
    return IntersectLines(table, u, v, param, nullptr, nullptr);
}

bool IntersectBoundaryLines(CCrossPointTable& table, CScBoundArray&& u, CScBoundArray&& v,
                            const CGrayCodeParam& param) {
    return IntersectLines(table, u, v, param, &u, &v);
}
