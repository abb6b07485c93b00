/*
 * Implements the VSP-30T controller's model-specific requests on top of its generic send and query
 * calls. Positions travel as three int32 values, of which only the third, Z, is used. Multi-byte
 * payload fields are put in the machine's byte order through Payload according to ByteSwapped.
 * Indexed commands turn an index into a code through the kIndexRanges table and refuse anything
 * outside it. Most helpers check pointers and counts before any request is sent and write outputs
 * only after a read succeeds.
 */
#include "devapi/models/vsp30t/ZenkRemoteController.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <vector>

#include "devapi/frame/ByteOrder.h"
#include "devapi/frame/PrintFile.h"
#include "devapi/frame/RemoteServiceAPI.h"
#include "devapi/models/vsp30t/VSP30TCommandCodes.h"
#include "platform/MulDiv.h"

namespace {

// A factor of one million in a distance-correction slot corresponds to no correction. The values
// are scaled in parts per million.
constexpr int32_t kMillion = 1000000;

// Each indexed command owns the codes from its base up to the next code another
// operation uses: 0x7FE9 + 22 would otherwise reach 0x7FFF and clear the lighting time.
struct IndexRange {
    uint16_t base;
    int count;
};
// The table is indexed by the IndexedCommand value, so its rows must follow that enum's order. The
// counts work out to 16, 17 and 8 indices.
constexpr IndexRange kIndexRanges[] = {
    {vsp30tcmd::kBlock7FD9, vsp30tcmd::kSetBlock7FE9 - vsp30tcmd::kBlock7FD9},
    {vsp30tcmd::kSetBlock7FE9, vsp30tcmd::kRecord7FFA - vsp30tcmd::kSetBlock7FE9},
    {vsp30tcmd::kShorts7FCB, vsp30tcmd::kSetShorts7FD3 - vsp30tcmd::kShorts7FCB},
};

// Builds a payload field by field, numbers in the machine's byte order.
class Payload {
public:
    explicit Payload(bool swap) : swap_(swap) {}
    template <typename T>
    Payload& Add(T value) {
        // Single bytes have no order to fix. Wider values are swapped when needed before their
        // bytes are appended in memory order.
        if constexpr (sizeof(T) > 1) value = SwapIf(swap_, value);
        const auto* p = reinterpret_cast<const uint8_t*>(&value);
        bytes_.insert(bytes_.end(), p, p + sizeof value);
        return *this;
    }
    const uint8_t* Data() const { return bytes_.data(); }
    int Size() const { return static_cast<int>(bytes_.size()); }

private:
    bool swap_;
    std::vector<uint8_t> bytes_;
};

// Keeps count * elementSize within int, because the byte counts computed later are ints. For
// doubles, the largest accepted count is INT_MAX / 8, which is 268435455; zero and negative counts
// are refused.
bool CountFits(int count, size_t elementSize) {
    return count > 0 && static_cast<size_t>(count) <= INT_MAX / elementSize;
}

}  // namespace

// For example, GetShorts7FCB with index 3 yields 0x7FCE. Index 8 fails because 0x7FD3 belongs to
// another command, and code is left untouched on failure.
bool CZenkRemoteController::IndexedCode(IndexedCommand command, int index, uint16_t& code) {
    const IndexRange& range = kIndexRanges[static_cast<int>(command)];
    if (index < 0 || index >= range.count) return false;
    code = static_cast<uint16_t>(range.base + index);
    return true;
}

// The reply is a three-value position; *z is written only on success.
bool CZenkRemoteController::QueryPositionZ(uint16_t code, int32_t* z) {
    int32_t position[3];
    if (!z || !QueryInt32Array(code, position, 3)) return false;
    *z = position[2];
    return true;
}

bool CZenkRemoteController::QueryCurrentZ(int32_t* z) { return QueryPositionZ(framecmd::kCurrentPosition, z); }

bool CZenkRemoteController::StoreCurrentPosition() {
    // Nothing is stored when the position cannot be read.
    int32_t z = 0;
    if (!QueryCurrentZ(&z)) return false;
    // X and Y go out as zero, and only the current Z is stored.
    const int32_t position[3] = {0, 0, z};
    return SendInt32Array(vsp30tcmd::kStorePosition, position, 3, true);
}

bool CZenkRemoteController::MoveZ(uint16_t code, int32_t z, uint16_t speed) {
    Payload payload(ByteSwapped());
    // Layout: speed, a zero word, then three int32 coordinates with Z last, 16 bytes in all.
    payload.Add<uint16_t>(speed).Add<uint16_t>(0).Add<int32_t>(0).Add<int32_t>(0).Add<int32_t>(z);
    return ExecuteCommand(code, payload.Data(), payload.Size());
}

bool CZenkRemoteController::MoveToZ(int32_t z, uint16_t speed) { return MoveZ(framecmd::kMoveTo, z, speed); }

bool CZenkRemoteController::StartLoadCheckZ(int32_t target, uint16_t speed, uint16_t current) {
    Payload payload(ByteSwapped());
    // Current comes before speed here, followed by the target, 8 bytes in all.
    payload.Add<uint16_t>(current).Add<uint16_t>(speed).Add<int32_t>(target);
    return ExecuteCommand(framecmd::kLoadCheckZ, payload.Data(), payload.Size());
}

bool CZenkRemoteController::SwitchProjectorLight(int projector, bool on) {
    const uint8_t payload[2] = {static_cast<uint8_t>(projector), static_cast<uint8_t>(on ? 1 : 0)};
    return ExecuteCommandCompleted(vsp30tcmd::kProjectorLight, payload, sizeof payload);
}

bool CZenkRemoteController::SetPanelLeds(uint8_t selector, uint8_t ledMask) {
    const uint8_t payload[2] = {selector, ledMask};
    return ExecuteCommand(framecmd::kPanelLeds, payload, sizeof payload);
}

bool CZenkRemoteController::SetPanelTest(int32_t selector) { return SendInt32(framecmd::kPanelTest, selector); }

bool CZenkRemoteController::QueryRecord(uint16_t code, VSP30TRecord* record) {
    if (!record) return false;
    VSP30TRecord reply{};
    // A reply of any other size fails outright. Fields are swapped only after the full record is
    // read, and *record is untouched on failure.
    if (QueryReplyBytes(code, &reply, sizeof reply) != static_cast<int>(sizeof reply)) return false;
    const bool swap = ByteSwapped();
    reply.first = SwapIf(swap, reply.first);
    reply.second = SwapIf(swap, reply.second);
    for (uint16_t& word : reply.words) word = SwapIf(swap, word);
    *record = reply;
    return true;
}

bool CZenkRemoteController::QueryInt32Value(uint16_t code, int32_t* value) {
    return value && QueryInt32Array(code, value, 1);
}

bool CZenkRemoteController::QueryIndexedBlock(int index, void* buffer, int size) {
    uint16_t code = 0;
    // A zero size with a null buffer is allowed. The reply lands in a temporary vector, so buffer
    // changes only after a successful read.
    if (!IndexedCode(IndexedCommand::GetBlock7FD9, index, code) || size < 0 || (!buffer && size > 0)) return false;
    std::vector<uint8_t> reply(static_cast<size_t>(size));
    if (!QueryRaw(code, reply.data(), size)) return false;
    if (size > 0) std::memcpy(buffer, reply.data(), reply.size());
    return true;
}

bool CZenkRemoteController::QueryIndexedShorts(int index, int16_t* threeValues) {
    uint16_t code = 0;
    if (!threeValues || !IndexedCode(IndexedCommand::GetShorts7FCB, index, code)) return false;
    return QueryInt16Array(code, threeValues, 3);
}

bool CZenkRemoteController::SendIndexedBlock(int index, const void* data, int size) {
    uint16_t code = 0;
    if (!IndexedCode(IndexedCommand::SetBlock7FE9, index, code) || size < 0 || (!data && size > 0)) return false;
    return ExecuteCommandCompleted(code, data, size);
}

bool CZenkRemoteController::QueryFloats(uint16_t code, float* first, float* second) {
    float raw[2];
    if (!first || !second || !QueryRaw(code, raw, sizeof raw)) return false;
    *first = raw[0];
    *second = raw[1];
    return true;
}

bool CZenkRemoteController::GetDistanceCorrection(int32_t* ppm) {
    int32_t values[6];
    if (!ppm || !QueryInt32Array(framecmd::kDistanceCorrection, values, 6)) return false;
    // A zero divisor or a ratio beyond an int32 has no correction to report.
    const std::optional<int32_t> ratio = halvik::MulDivRounded(values[2], kMillion, values[5]);
    if (!ratio) return false;
    // For example, values[2] = 1000050 and values[5] = 1000000 give a ratio of 1000050 and a
    // correction of 50 ppm.
    const int64_t correction = static_cast<int64_t>(*ratio) - kMillion;
    // The ratio fits an int32, but subtracting a million can still fall below INT32_MIN.
    if (correction < INT32_MIN) return false;
    *ppm = static_cast<int32_t>(correction);
    return true;
}

bool CZenkRemoteController::SetDistanceCorrection(int32_t ppm) {
    // Only the third factor carries the correction; the others stay at one million. So 50 ppm
    // sends 1000050, which GetDistanceCorrection reads back as 50.
    const int64_t third = static_cast<int64_t>(ppm) + kMillion;
    if (third > INT32_MAX) return false;
    const int32_t values[6] = {kMillion, kMillion, static_cast<int32_t>(third), kMillion, kMillion, kMillion};
    return SendInt32Array(framecmd::kSetDistanceCorrection, values, 6, true);
}

bool CZenkRemoteController::SendWordArray(const int16_t* values, int count) {
    if (!values || !CountFits(count, sizeof(int16_t))) return false;
    const int offered = OfferedWordCount(this);
    if (offered < 0) return false;
    // Never sends more words than the machine offers: 10 values against an offer of 6 sends 6. A
    // negative offer fails the call before anything is sent.
    return SendInt16Array(framecmd::kSetWordArray, values, std::min(offered, count), true);
}

bool CZenkRemoteController::SendDoubles(uint16_t code, const double* values, int count) {
    if (!values || !CountFits(count, sizeof(double))) return false;
    // CountFits guarantees that this byte count does not overflow.
    return ExecuteCommandCompleted(code, values, count * static_cast<int>(sizeof(double)));
}

bool CZenkRemoteController::QueryDoubles(uint16_t code, double* values, int count) {
    if (!values || !CountFits(count, sizeof(double))) return false;
    std::vector<double> reply(static_cast<size_t>(count));
    if (!QueryRaw(code, reply.data(), count * static_cast<int>(sizeof(double)))) return false;
    std::memcpy(values, reply.data(), reply.size() * sizeof(double));
    return true;
}

bool CZenkRemoteController::OutputFile(const std::string& path, const char* documentName) {
    return PrintFileRaw(this, path, documentName);
}
