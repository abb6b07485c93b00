#include "lumetra/core/BoundaryGrid.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <numeric>
#include <stdexcept>
#include <fstream>
#include <iomanip>
#include <atomic>
#include <limits>
#include <optional>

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

size_t PageSize() {
    static const size_t size = size_t(sysconf(_SC_PAGESIZE));
    return size;
}

}  // namespace

size_t CReservedRoom::WholePages(size_t bytes) {
    return (bytes + PageSize() - 1) / PageSize() * PageSize();
}

CReservedRoom::CReservedRoom(size_t bytes) {
    if (bytes == 0)
        return;
    void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    m_data = static_cast<char*>(mapped);
    m_bytes = bytes;
}

CReservedRoom::~CReservedRoom() {
    if (m_data)
        ::munmap(m_data, m_bytes);
}

void CReservedRoom::GiveBack(void* from, size_t bytes) {
    // Each call costs every core a flush of its address cache: callers give back only pages
    // that held something.
    char* const start = static_cast<char*>(from);
    char* const first = reinterpret_cast<char*>(WholePages(reinterpret_cast<uintptr_t>(start)));
    char* const end = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(start) + bytes) / PageSize() * PageSize());
    if (end > first)
        ::madvise(first, size_t(end - first), MADV_DONTNEED);
}

void CScBoundArray::Cells::Fits(size_t n) const {
    if (n > m_capacity)
        throw std::length_error("more cells than the line has indexes");
}

void CScBoundArray::Cells::shrink_to_fit() {
    // Pages beyond the most cells held were never touched.
    const size_t from = CReservedRoom::WholePages(m_size * sizeof(Cell));
    const size_t to = CReservedRoom::WholePages(m_touched * sizeof(Cell));
    if (to > from)
        CReservedRoom::GiveBack(reinterpret_cast<char*>(m_data) + from, to - from);
    m_touched = m_size;
}

void CScBoundArray::Cells::release() {
    m_size = 0;
    shrink_to_fit();
}

void CScBoundArray::Cells::resize(size_t n) {
    Fits(n);
    for (size_t i = m_size; i < n; ++i)
        m_data[i] = Cell{};
    m_size = n;
    m_touched = std::max(m_touched, m_size);
}

void CScBoundArray::Cells::grow_for_overwrite(size_t n) {
    Fits(n);
    m_size = std::max(m_size, n);
    m_touched = std::max(m_touched, m_size);
}

void CScBoundArray::Cells::assign(CellSpan cells) {
    Fits(cells.size());
    if (!cells.empty())
        std::memmove(m_data, cells.data(), cells.size() * sizeof(Cell));
    m_size = cells.size();
    m_touched = std::max(m_touched, m_size);
}

void CScBoundArray::Cells::push_back(const Cell& cell) {
    Fits(m_size + 1);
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

const CScBoundArray::Cell* CScBoundArray::NearestCell(CellSpan line, int index, int lo, int hi, int code) const {
    size_t from = LowerBound(line, lo);
    return NearestCellFrom(line, from, index, lo, hi, code);
}

const CScBoundArray::Cell* CScBoundArray::NearestCellFrom(CellSpan line, size_t& from, int index, int lo, int hi,
                                                          int code) const {
    // Cells below lo and above hi are told by their positions alone.
    const double first = StartOf(lo), beyond = StartOf(hi + 1);
    while (from < line.size() && line[from].bound.position < first)
        ++from;
    const Cell* best = nullptr;
    int bestRank = 0;
    for (size_t i = from; i < line.size() && line[i].bound.position < beyond; ++i) {
        if (code >= 0 && line[i].bound.code != code)
            continue;
        const int d = Index(line[i]) - index;
        const int rank = d <= 0 ? -2 * d : 2 * d - 1;  // 0, -1, +1, -2, +2 ...
        if (!best || rank < bestRank) {
            best = &line[i];
            bestRank = rank;
        }
        // Cells come in index order: none further on is nearer than one at or after index.
        if (d >= 0)
            break;
    }
    return best;
}

CScBoundArray::CScBoundArray(const CScBoundArray& other) {
    Create(other.m_direction, other.m_width, other.m_height);
    m_cellsPerUnit = other.m_cellsPerUnit;
    std::vector<Cell> cells;
    for (int l = 0; l < other.LineCount(); ++l) {
        other.UnpackLine(l, cells);
        m_lines[size_t(l)].assign(cells);
    }
}

void CScBoundArray::Create(int direction, int width, int height) {
    const size_t count = size_t(std::max(0, direction == GRAYCODE_U ? height : width));
    const size_t length = size_t(std::max(0, direction == GRAYCODE_U ? width : height));
    const size_t lineBytes = CReservedRoom::WholePages(length * sizeof(Cell));
    size_t bytes = 0;
    if (__builtin_mul_overflow(lineBytes, count, &bytes))
        throw std::bad_alloc();
    // The room is owned before anything else is asked for, so a failure there lets go of it.
    CReservedRoom room(bytes);
    std::vector<Cells> lines(count);
    for (size_t l = 0; l < count; ++l) {
        lines[l].m_data = reinterpret_cast<Cell*>(room.Data() + l * lineBytes);
        lines[l].m_capacity = length;
    }
    m_lines.swap(lines);
    m_room = std::move(room);
    m_packed.reset();
    m_cellsPerUnit = 1;
    m_direction = direction;
    m_width = width;
    m_height = height;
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
    // Cells are compared by their positions wherever those tell the same as their indexes:
    // this runs for every line of every pattern.
    const double end = StartOf(LineLength());
    std::erase_if(found, [end](const Cell& cell) { return !(cell.bound.position >= 0 && cell.bound.position < end); });
    // A search finds its boundaries in order along the line nearly always; in position
    // order they are in index order too.
    if (!std::is_sorted(found.begin(), found.end(),
                        [](const Cell& a, const Cell& b) { return a.bound.position < b.bound.position; }))
        std::stable_sort(found.begin(), found.end(), [this](const Cell& a, const Cell& b) { return Index(a) < Index(b); });
    // Of boundaries of one index the last found replaced the others.
    size_t unique = 0;
    for (int i = 0, last = -1; i < int(found.size()); ++i) {
        const int at = Index(found[size_t(i)]);
        unique += at != last;
        last = at;
        found[unique - 1] = {{found[size_t(i)].bound.position, 0xFFFF}};
    }
    found.resize(unique);
    auto& cells = m_lines[size_t(line)];
    // The line was last touched a pattern ago: it is read in one sweep into the thread's own
    // scratch (warm from the line before), and merged forward from there into its room.
    thread_local std::vector<Cell> held;
    held.assign(cells.begin(), cells.end());
    // A boundary found replaces the stored one of its index. Cells of different indexes lie
    // in the order of their positions, and a stored cell and a boundary found of the same
    // index lie next to each other in that order, so positions decide but where they lie
    // within a cell. The merged line has a cell per index at most: it fits its room.
    const double width = StartOf(1);
    auto sameIndex = [this](const Cell& a, const Cell& b) { return Index(a) == Index(b); };
    cells.grow_for_overwrite(std::min(held.size() + found.size(), cells.capacity()));
    size_t i = 0, w = 0;
    for (const Cell& next : found) {
        const double b = next.bound.position;
        for (; i < held.size(); ++i) {
            const double a = held[i].bound.position;
            if (b - a < width && (a >= b || sameIndex(held[i], next)))
                break;
            cells[w++] = held[i];
        }
        if (i < held.size() && std::abs(held[i].bound.position - b) < width && sameIndex(held[i], next))
            ++i;  // replaced
        cells[w++] = next;
    }
    for (; i < held.size(); ++i)
        cells[w++] = held[i];
    cells.resize(w);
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
    int exponent = 0;
    if (!std::isfinite(factor) || std::frexp(factor, &exponent) != 0.5)
        throw std::invalid_argument("boundary positions scale by a power of two only");
    cv::parallel_for_(cv::Range(0, LineCount()), [&](const cv::Range& range) {
        for (int l = range.start; l < range.end; ++l)
            for (auto& cell : m_lines[size_t(l)])
                cell.bound.position *= factor;
    });
    m_cellsPerUnit /= factor;
}

struct CScBoundArray::Packed {
    // Each packed line is a run of bytes, cell after cell, in a room of its own in packed-line
    // order, so the leading lines can be given back. A cell is three fields:
    //  - its index's rise from the cell before (from where its piece begins), a byte;
    //  - its position times the cells per unit, x, to the bit: at index 0 the position's eight
    //    bytes, else the bits of x below its whole part (the index gives the rest) in as few
    //    whole bytes as hold them, five or six where an eighth of a pixel is a cell (a double
    //    takes eight);
    //  - its code's rise from the cell before (from 0 where its piece begins), a byte.
    // A rise of kEscape or more is kEscape, the rise itself put among its line's escapes in
    // the order read. So a packed line's length follows from how many of its indexes lie
    // beyond 16 and 4096, told without reading its cells.
    CReservedRoom room;
    uint8_t* bytes = nullptr;
    static constexpr uint8_t kEscape = 255;
    std::vector<std::vector<uint32_t>> escapes;  // per line, of its pieces in order
    std::vector<uint32_t> escapeStart;           // per packed line, its first in its line's
    std::vector<size_t> lineStart;               // per packed line its first byte, then the end
    size_t cells = 0;
    double cellsPerUnit = 1, unitsPerCell = 1;  // as packed
    int piece = 0;   // indexes a piece, 0: whole lines
    int start = 0;   // lines cut at start + k * piece
    int pieces = 1;  // pieces a line

    // The index where piece k's cells begin to rise from.
    int64_t Base(int k) const { return k > 0 ? int64_t(start) + int64_t(k) * piece : 0; }
    // Bits of x below its whole part, for x of whole part index >= 1.
    static int FractionBits(int64_t index) { return 53 - std::bit_width(uint64_t(index)); }
    static size_t PositionBytes(int64_t index) {
        return index == 0 ? sizeof(double) : size_t(FractionBits(index) + 7) / 8;
    }
    // Indexes from which a position takes a byte less: 7 bytes from 1, 6 from 16, 5 from 4096 ...
    static constexpr int64_t kShorter[] = {16, int64_t(1) << 12, int64_t(1) << 20, int64_t(1) << 28};
};

void CScBoundArray::Pack(int piece, int start) {
    if (m_packed) {
        if (m_packed->piece == piece && m_packed->start == start)
            return;
        *this = CScBoundArray(*this);  // unpacked
    }
    auto packed = std::make_shared<Packed>();
    packed->piece = std::max(0, piece);
    packed->start = start;
    packed->pieces = piece > 0 ? std::max(1, (LineLength() - start + piece - 1) / piece) : 1;
    packed->cellsPerUnit = m_cellsPerUnit;
    packed->unitsPerCell = 1 / m_cellsPerUnit;  // exact: a power of two
    const size_t lines = m_lines.size(), pieces = size_t(packed->pieces);
    const Packed& p = *packed;
    // Each packed line's bytes, told by where its cells lie alone: the copy is the one pass
    // over the cells.
    auto& begins = packed->lineStart;
    begins.assign(pieces * lines + 1, 0);
    cv::parallel_for_(cv::Range(0, int(lines)), [&](const cv::Range& range) {
        for (size_t l = size_t(range.start); l < size_t(range.end); ++l) {
            const Cells& cells = m_lines[l];
            auto at = [&](int64_t index) {
                return LowerBound(cells, int(std::clamp<int64_t>(index, 0, LineLength())));
            };
            for (size_t k = 0, below = 0; k < pieces; ++k) {
                const size_t end = k + 1 < pieces ? at(p.Base(int(k) + 1)) : cells.size();
                size_t bytes = (2 + 7) * (end - below) + (below < end && Index(cells[below]) == 0);
                for (const int64_t from : Packed::kShorter)
                    bytes -= end - std::clamp(at(from), below, end);
                begins[k * lines + l + 1] = bytes;
                below = end;
            }
        }
    });
    std::partial_sum(begins.begin(), begins.end(), begins.begin());
    packed->cells = Count();
    // Eight bytes beyond the last cell: a position is read as a whole word.
    packed->room = CReservedRoom(begins.back() + sizeof(uint64_t));
    packed->bytes = reinterpret_cast<uint8_t*>(packed->room.Data());
    packed->escapeStart.resize(pieces * lines);
    packed->escapes.resize(lines);
    // Lines are packed on many threads, each into its place counted above.
    cv::parallel_for_(cv::Range(0, int(lines)), [&](const cv::Range& range) {
        for (size_t l = size_t(range.start); l < size_t(range.end); ++l) {
            std::vector<uint32_t>& escapes = packed->escapes[l];
            auto rise = [&escapes](uint32_t value) {
                if (value >= Packed::kEscape)
                    escapes.push_back(value);
                return uint8_t(std::min<uint32_t>(value, Packed::kEscape));
            };
            const Cell* cell = m_lines[l].data();
            for (size_t k = 0; k < pieces; ++k) {
                packed->escapeStart[k * lines + l] = uint32_t(escapes.size());
                // In locals: every store of a byte may touch any memory as the language sees it.
                uint8_t* out = packed->bytes + begins[k * lines + l];
                uint8_t* const end = packed->bytes + begins[k * lines + l + 1];
                for (int64_t index = p.Base(int(k)), code = 0; out < end; ++cell) {
                    const int64_t at = Index(*cell);
                    *out++ = rise(uint32_t(at - index));
                    index = at;
                    if (at == 0) {
                        std::memcpy(out, &cell->bound.position, sizeof(double));
                    } else {
                        const uint64_t x = std::bit_cast<uint64_t>(cell->bound.position * p.cellsPerUnit);
                        const uint64_t fraction = x & ((uint64_t(1) << Packed::FractionBits(at)) - 1);
                        std::memcpy(out, &fraction, Packed::PositionBytes(at));  // its low bytes first
                    }
                    out += Packed::PositionBytes(at);
                    *out++ = rise(uint32_t(cell->bound.code - code) & 0xFFFF);  // a fall wraps round
                    code = cell->bound.code;
                }
            }
            escapes.shrink_to_fit();
            // Each line goes as soon as it is packed: the grid is never held twice.
            m_lines[l].release();
        }
    });
    // The lines stay, empty and without room.
    std::vector<Cells>(m_lines.size()).swap(m_lines);
    m_room = CReservedRoom();
    m_packed = std::move(packed);
}

void CScBoundArray::UnpackLine(int line, std::vector<Cell>& cells) const {
    cells.clear();
    AppendLine(line, 0, LineLength() - 1, cells);
}

void CScBoundArray::AppendLine(int line, int lo, int hi, std::vector<Cell>& cells) const {
    if (lo > hi)
        return;
    if (!m_packed) {
        const auto& all = m_lines[size_t(line)];
        auto below = [](const Cell& cell, double position) { return cell.bound.position < position; };
        const Cell* begin = std::lower_bound(all.begin(), all.end(), StartOf(lo), below);
        cells.insert(cells.end(), begin, std::lower_bound(begin, all.end(), StartOf(hi + 1), below));
        return;
    }
    const Packed& p = *m_packed;
    auto pieceOf = [&p](int index) { return p.piece > 0 ? std::clamp((index - p.start) / p.piece, 0, p.pieces - 1) : 0; };
    for (int k = pieceOf(lo); k <= pieceOf(hi); ++k) {
        const size_t packedLine = size_t(k) * m_lines.size() + size_t(line);
        const uint8_t* at = p.bytes + p.lineStart[packedLine];
        const uint8_t* const end = p.bytes + p.lineStart[packedLine + 1];
        const uint32_t* escape = p.escapes[size_t(line)].data() + p.escapeStart[packedLine];
        uint32_t code = 0;
        // Every cell up to hi is walked (its length follows from its index), only those from
        // lo on decoded.
        for (int64_t index = p.Base(k); at < end;) {
            index += *at != Packed::kEscape ? *at : *escape++;
            if (index > hi)
                break;
            const uint8_t* const position = at + 1;
            at = position + Packed::PositionBytes(index);
            code = (code + (*at != Packed::kEscape ? *at : *escape++)) & 0xFFFF;
            ++at;
            if (index < lo)
                continue;
            double value = 0;
            if (index == 0) {
                std::memcpy(&value, position, sizeof(double));
            } else {
                uint64_t fraction = 0;
                std::memcpy(&fraction, position, sizeof(uint64_t));
                const int bits = Packed::FractionBits(index), whole = 52 - bits;
                const uint64_t x = (uint64_t(1023 + whole) << 52) | ((uint64_t(index) - (uint64_t(1) << whole)) << bits) |
                                   (fraction & ((uint64_t(1) << bits) - 1));
                value = std::bit_cast<double>(x) * p.unitsPerCell;
            }
            cells.push_back({{value, uint16_t(code)}});
        }
    }
}

void CScBoundArray::ReleasePackedBefore(int packedLine) {
    if (!m_packed || packedLine <= 0)
        return;
    CReservedRoom::GiveBack(m_packed->bytes,
                            m_packed->lineStart[std::min(size_t(packedLine), m_packed->lineStart.size() - 1)]);
}

size_t CScBoundArray::Count() const {
    if (m_packed)
        return m_packed->cells;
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

uint64_t CCrossPointTable::Field(double value, std::vector<double>& outside) {
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    // A sign bit puts the exponent field beyond every binade.
    const uint64_t binade = (bits >> 52) - kFirstExponent;
    if (binade < kBinades)
        return binade << 52 | (bits & kMantissa);
    outside.push_back(value);
    return kOutside << 52 | (outside.size() - 1);
}

void CCrossPointTable::Put(char* record, const cv::Point2d& point, std::vector<double>& outside) {
    const bool empty = std::isnan(point.x);
    const uint64_t x = empty ? kEmptyField : Field(point.x, outside);
    const uint64_t y = empty ? 0 : Field(point.y, outside);
    std::memcpy(record, &x, kFieldBytes);
    std::memcpy(record + kFieldBytes, &y, kFieldBytes);
}

void CCrossPointTable::MoveUp(const Line& line, uint32_t from, uint32_t n, uint32_t shift) const {
    // From the back, a run at a time that stays within one block at both ends.
    for (uint32_t end = from + n; end > from;) {
        const uint32_t last = end - 1;
        const uint32_t run = std::min({end - from, last % kBlockPoints + 1, (last + shift) % kBlockPoints + 1});
        std::memmove(Record(line, last + shift + 1 - run), Record(line, last + 1 - run), run * kRecordBytes);
        end -= run;
    }
}

void CCrossPointTable::Create(const CGrayCodeParam& param) {
    m_phaseShift = param.CalcPhaseShift;
    m_stripeU = GrayCodeStripeWidth(param.ImageSize.width);
    m_stripeV = GrayCodeStripeWidth(param.ImageSize.height);
    m_uCount = m_phaseShift ? 256 * m_stripeU : 256;
    m_vCount = m_phaseShift ? 256 * m_stripeV : 256;
    m_room = CReservedRoom(RoomBytes());
    m_blocksTaken = 0;
    std::vector<Line>(size_t(m_vCount)).swap(m_lines);
}

CCrossPointTable::CCrossPointTable(const CCrossPointTable& other)
    : m_room(other.RoomBytes()),
      m_lines(other.m_lines),
      m_blocksTaken(other.m_blocksTaken),
      m_uCount(other.m_uCount),
      m_vCount(other.m_vCount),
      m_stripeU(other.m_stripeU),
      m_stripeV(other.m_stripeV),
      m_phaseShift(other.m_phaseShift) {
    // Blocks keep their places: the lines' lists hold for the copy.
    if (m_blocksTaken > 0)
        std::memcpy(m_room.Data(), other.m_room.Data(), size_t(m_blocksTaken) * kBlockBytes);
}

CCrossPointTable::Handle CCrossPointTable::At(int uCode, int vCode) const {
    if (uCode < 0 || vCode < 0 || uCode >= m_uCount || vCode >= m_vCount)
        return nullptr;
    return Entry(size_t(vCode) * size_t(m_uCount) + size_t(uCode));
}

void CCrossPointTable::Append(int uCode, int vCode, const cv::Point2d& point) {
    const std::pair<int, cv::Point2d> crossing{uCode, point};
    AppendLine(vCode, {&crossing, 1});
}

void CCrossPointTable::AppendLine(int vCode, std::span<const std::pair<int, cv::Point2d>> crossings) {
    if (vCode < 0 || vCode >= m_vCount || crossings.empty())
        return;
    Line& line = m_lines[size_t(vCode)];
    if (line.found.empty()) {
        line.found.assign((size_t(m_uCount) + 63) / 64, 0);
        line.before.assign(line.found.size(), 0);
    }
    auto bitOf = [](int u) { return uint64_t(1) << (u % 64); };
    auto inTable = [this](int u) { return u >= 0 && u < m_uCount; };
    // The first crossing of an entry not found before is its point.
    auto isNew = [&](size_t i) {
        const int u = crossings[i].first;
        return inTable(u) && !(line.found[size_t(u / 64)] & bitOf(u)) && (i == 0 || crossings[i - 1].first != u);
    };
    // Points already held whose U codes lie below u.
    auto heldBelow = [&](int u) -> uint32_t {
        const int word = u / 64;
        if (word > line.lastWord)
            return line.count;
        return line.before[size_t(word)] + uint32_t(std::popcount(line.found[size_t(word)] & (bitOf(u) - 1)));
    };
    uint32_t added = 0;
    int firstWord = std::numeric_limits<int>::max(), lastWord = line.lastWord;
    for (size_t i = 0; i < crossings.size(); ++i)
        if (isNew(i)) {
            ++added;
            firstWord = std::min(firstWord, crossings[i].first / 64);
            lastWord = std::max(lastWord, crossings[i].first / 64);
        }
    // Blocks for the new points. A line holds at most one point per U code, so the room
    // made for every entry never runs out.
    while (size_t(line.blocks.size()) * kBlockPoints < size_t(line.count) + added)
        line.blocks.push_back(std::atomic_ref<uint32_t>(m_blocksTaken).fetch_add(1, std::memory_order_relaxed));
    // New points go to their places from the back, each point held moved once.
    const size_t row = size_t(vCode) * size_t(m_uCount);
    uint32_t end = line.count + added, heldEnd = line.count;
    for (size_t i = crossings.size(); i-- > 0;) {
        const auto& [u, point] = crossings[i];
        if (!inTable(u))
            continue;
        if (!isNew(i)) {
            line.later.emplace_back(row + size_t(u), point);
            continue;
        }
        const uint32_t below = heldBelow(u), moved = heldEnd - below;
        if (moved > 0)
            MoveUp(line, below, moved, end - heldEnd);
        end -= moved;
        heldEnd = below;
        Put(Record(line, --end), point, line.outside);
    }
    if (added == 0)
        return;
    // Then the bits, and the points before each word from the first word that changed (or
    // that was beyond the last word in use, so that every word up to the last has its count).
    const int from = std::min(firstWord, line.lastWord + 1);
    uint32_t count = from <= line.lastWord ? line.before[size_t(from)] : line.count;
    for (const auto& [u, point] : crossings)
        if (inTable(u))
            line.found[size_t(u / 64)] |= bitOf(u);
    for (int w = from; w <= lastWord; ++w) {
        line.before[size_t(w)] = count;
        count += uint32_t(std::popcount(line.found[size_t(w)]));
    }
    line.count += added;
    line.lastWord = lastWord;
}

void CCrossPointTable::KeepOnePointPerEntry() {
    // A noisy boundary can cross the same line twice a fraction of a pixel apart; the table
    // must name one camera point per projector point.
    constexpr double kAgreement = 1.0;
    std::vector<std::pair<size_t, cv::Point2d>> later;
    for (auto& line : m_lines) {
        later.insert(later.end(), line.later.begin(), line.later.end());
        std::vector<std::pair<size_t, cv::Point2d>>().swap(line.later);
    }
    // Neighbours are judged as filed first, before any entry here is settled.
    std::stable_sort(later.begin(), later.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<size_t, cv::Point2d>> settled;
    std::vector<cv::Point2d> points;
    auto single = [this, &later](int u, int v) -> std::optional<cv::Point2d> {
        const Handle p = At(u, v);
        if (!p)
            return std::nullopt;
        const size_t index = size_t(v) * size_t(m_uCount) + size_t(u);
        const bool more = std::binary_search(later.begin(), later.end(), std::pair{index, cv::Point2d()},
                                             [](const auto& a, const auto& b) { return a.first < b.first; });
        return more ? std::nullopt : std::optional(p->front());
    };
    for (size_t i = 0; i < later.size();) {
        const size_t index = later[i].first;
        points.assign(1, Stored(index).front());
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
            settled.emplace_back(index, Points().front());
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
    for (const auto& [index, point] : settled) {
        uint32_t rank = 0;
        Line& line = m_lines[index / size_t(m_uCount)];
        if (Find(index, rank))  // always: a point waits only beside one held
            Put(Record(line, rank), point, line.outside);
    }
}

bool CCrossPointTable::WriteText(const std::string& fileName) const {
    std::ofstream out(fileName);
    if (!out)
        return false;
    out << std::fixed << std::setprecision(6);
    // Each line holds its entries in index order.
    for (const Line& line : m_lines)
        for (uint32_t rank = 0; rank < line.count; ++rank)
            for (const auto& p : Get(Record(line, rank), line.outside))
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

// spentU and spentV, when given, are u and v themselves, handed over to be let go of as
// soon as the search is done with them. u may be packed.
bool IntersectLines(CCrossPointTable& table, const CScBoundArray& u, const CScBoundArray& v,
                    const CGrayCodeParam& param, CScBoundArray* spentU, CScBoundArray* spentV) {
    table.Create(param);
    const int n = SegmentReach(param);
    const int rowScale = param.CalcPhaseShift ? 8 : 1;
    // The search goes down kStepRows rows at a time whatever the number of threads; after
    // each step the grids' cells above what is still to come go, while the table's lines
    // fill.
    constexpr int kStepRows = 64;
    const int rows = std::max(0, u.Height() - 1);
    const int vColumns = std::max(0, v.Width() - 1);
    // A V segment reaches at most n cells from its first boundary's cell, so only cells that
    // near rows r to r + 1 can cross a U segment there.
    auto windowStart = [&](int r) { return std::max({0, (r - n) * rowScale, r * rowScale - n - 2}); };
    auto windowEnd = [&](int r) { return std::min({v.Height() - 1, (r + n) * rowScale, (r + 1) * rowScale + n + 2}); };
    // The V cells in pieces of a step's rows, each step's after the last's, so they go back
    // step by step: a piece begins where a step's window and its partners' reach begin.
    const int piece = kStepRows * rowScale, pieceStart = windowStart(kStepRows) - n - piece;
    // Without phase shift a column holds a few hundred cells: not worth the packing.
    if (spentV && param.CalcPhaseShift)
        spentV->Pack(piece, pieceStart);
    // The step's V cells, column after column, over its window and its partners' reach;
    // reach[j]: where column j's begin.
    std::vector<CScBoundArray::Cell> stepCells;
    std::vector<size_t> reach(size_t(v.LineCount()) + 1);
    // Each V boundary's partner in the next column, found once for the step's window (every
    // U segment nearby would otherwise look it up again), kept as the rise to the position
    // there, the segment's other end (a rise of a few pixels at most, which a float holds
    // to a ten-millionth of a pixel in half the memory); NaN where there is none and so no
    // segment. Beside the step's cells.
    std::vector<float> partner;
    // Room for every cell at once, of which only the pages the largest step fills are ever
    // taken: buffers grown as they fill could take twice that, or leave their last blocks
    // behind on the heap.
    stepCells.reserve(v.Count());
    partner.reserve(v.Count());
    auto findPartners = [&](int lo, int hi) {
        stepCells.clear();
        for (int j = 0; j < v.LineCount(); ++j) {
            reach[size_t(j)] = stepCells.size();
            v.AppendLine(j, lo - n, hi + n, stepCells);
        }
        reach.back() = stepCells.size();
        partner.resize(stepCells.size());
        cv::parallel_for_(cv::Range(0, vColumns), [&](const cv::Range& range) {
            for (int j = range.start; j < range.end; ++j) {
                const auto* cells = stepCells.data();
                const CScBoundArray::CellSpan column(cells + reach[size_t(j)], cells + reach[size_t(j) + 1]);
                const CScBoundArray::CellSpan next(cells + reach[size_t(j) + 1], cells + reach[size_t(j) + 2]);
                const size_t first = v.LowerBound(column, lo), end = v.LowerBound(column, hi + 1);
                // The next column's cells begin at its partners' reach.
                size_t from = 0;
                for (size_t k = first; k < end; ++k) {
                    const auto& cell = column[k];
                    const int at = v.Index(cell);
                    const auto* q = v.NearestCellFrom(next, from, at, at - n, at + n, cell.bound.code);
                    partner[reach[size_t(j)] + k] =
                        q ? float(q->bound.position - cell.bound.position) : std::numeric_limits<float>::quiet_NaN();
                }
            }
        });
    };
    struct Crossing {
        int v, u;
        cv::Point2d point;
    };
    // The U segments between rows r and r + 1 against the step's V segments nearby: first
    // holds, per V column, where the window of the row before began (the windows only move
    // down), or kUnset before the band has looked there.
    constexpr size_t kUnset = std::numeric_limits<size_t>::max();
    auto crossRow = [&](int r, std::span<const CScBoundArray::Cell> row, std::span<const CScBoundArray::Cell> next,
                        std::vector<size_t>& first, std::vector<Crossing>& found) {
        const double top = v.StartOf(windowStart(r)), below = v.StartOf(windowEnd(r) + 1);
        size_t from = 0;
        for (const auto& cellA : row) {
            const int atA = u.Index(cellA);
            const auto* cellB = u.NearestCellFrom(next, from, atA, atA - n, atA + n, cellA.bound.code);
            if (!cellB)
                continue;
            const cv::Point2d a(cellA.bound.position, r), b(cellB->bound.position, r + 1);
            const int j0 = std::max(0, int(std::floor(std::min(a.x, b.x))));
            const int j1 = std::min(vColumns - 1, int(std::ceil(std::max(a.x, b.x))));
            for (int j = j0; j <= j1; ++j) {
                // Cells beyond the window lie beyond every row's: the walk stops before them.
                const size_t toFrom = reach[size_t(j)], toEnd = reach[size_t(j) + 1];
                const auto* column = stepCells.data();
                size_t& k = first[size_t(j)];
                if (k == kUnset)
                    k = toFrom + v.LowerBound(std::span(column + toFrom, column + toEnd), windowStart(r));
                while (k < toEnd && column[k].bound.position < top)
                    ++k;
                for (size_t m = k; m < toEnd; ++m) {
                    const double p = column[m].bound.position;
                    if (p >= below)
                        break;
                    // Most V segments of the window pass above or below rows r to r + 1,
                    // where the U segment lies; they cannot cross it.
                    const double q = p + double(partner[m]);
                    if (std::isnan(q) || std::max(p, q) < r - kRowSlack || std::min(p, q) > r + 1 + kRowSlack)
                        continue;
                    cv::Point2d point;
                    if (column[m].bound.code < table.VCount() &&
                        IntersectSegments(a, b, cv::Point2d(j, p), cv::Point2d(j + 1, q), point) &&
                        BeforeEnd(point.y, r + 1) && BeforeEnd(point.x, j + 1))
                        found.push_back({column[m].bound.code, cellA.bound.code, point});
                }
            }
        }
    };
    // Each row's crossings are filed by the thread that searched it, line by line, each
    // line's at once (a line's points taken one at a time from rows searched on many threads
    // would move the points already held above them once for each). A line is filed by one
    // thread at a time.
    std::unique_ptr<std::atomic_flag[]> busy(new std::atomic_flag[size_t(table.VCount())]);
    auto fileRow = [&](const std::vector<Crossing>& byLine, std::vector<std::pair<int, cv::Point2d>>& line) {
        for (size_t i = 0; i < byLine.size();) {
            line.clear();
            const int v = byLine[i].v;
            for (; i < byLine.size() && byLine[i].v == v; ++i)
                line.emplace_back(byLine[i].u, byLine[i].point);
            auto uLess = [](const auto& x, const auto& y) { return x.first < y.first; };
            if (!std::is_sorted(line.begin(), line.end(), uLess))
                std::sort(line.begin(), line.end(), uLess);
            while (busy[size_t(v)].test_and_set(std::memory_order_acquire))
                busy[size_t(v)].wait(true, std::memory_order_relaxed);
            table.AppendLine(v, line);
            busy[size_t(v)].clear(std::memory_order_release);
            busy[size_t(v)].notify_one();
        }
    };
    const int bandRows = std::max(1, kStepRows / std::max(1, cv::getNumThreads()));
    for (int firstRow = 0; firstRow < rows; firstRow += kStepRows) {
        const int endRow = std::min(rows, firstRow + kStepRows);
        findPartners(windowStart(firstRow), windowEnd(endRow - 1));
        if (spentV)
            // The V cells above the next window (and its partners' reach): the step has its own.
            spentV->ReleasePackedBefore((windowStart(endRow) - n - pieceStart) / piece * v.LineCount());
        const int bands = (endRow - firstRow + bandRows - 1) / bandRows;
        cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& range) {
            std::vector<CScBoundArray::Cell> rowCells, nextCells;
            std::vector<size_t> first;
            std::vector<Crossing> found, byLine;
            std::vector<std::pair<int, cv::Point2d>> line;
            for (int band = range.start; band < range.end; ++band) {
                const int bandStart = firstRow + band * bandRows, bandEnd = std::min(endRow, bandStart + bandRows);
                first.assign(size_t(vColumns), kUnset);
                u.UnpackLine(bandStart, nextCells);
                for (int r = bandStart; r < bandEnd; ++r) {
                    std::swap(rowCells, nextCells);
                    u.UnpackLine(r + 1, nextCells);
                    found.clear();
                    crossRow(r, rowCells, nextCells, first, found);
                    if (found.empty())
                        continue;
                    // By V code, each code's crossings in the order found: U order.
                    const auto [low, high] = std::minmax_element(
                        found.begin(), found.end(), [](const Crossing& x, const Crossing& y) { return x.v < y.v; });
                    std::vector<size_t> at(size_t(high->v - low->v + 2), 0);
                    for (const auto& c : found)
                        ++at[size_t(c.v - low->v + 1)];
                    std::partial_sum(at.begin(), at.end(), at.begin());
                    byLine.resize(found.size());
                    for (const auto& c : found)
                        byLine[at[size_t(c.v - low->v)]++] = c;
                    fileRow(byLine, line);
                }
            }
        });
        if (spentU) {
            // The U rows above what is still to come.
            spentU->ReleasePackedBefore(endRow);
            for (int line = firstRow; line < std::min(endRow, u.LineCount()); ++line)
                spentU->Line(line).release();
        }
        // What the step's searches freed on the heaps of many threads goes back before the
        // next step fills more of the table.
        malloc_trim(0);
    }
    std::vector<CScBoundArray::Cell>().swap(stepCells);
    std::vector<float>().swap(partner);
    if (spentU)
        *spentU = CScBoundArray();
    if (spentV)
        *spentV = CScBoundArray();
    table.KeepOnePointPerEntry();
    malloc_trim(0);
    return true;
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
