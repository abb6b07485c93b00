/*
 * Implements the modeling controller's record and axis operations on top of the USB controller's
 * generic query and command calls. Replies that carry multi-byte numbers are converted in place
 * from the machine's byte order when ByteSwapped says so. Requests are built field by field in
 * that order before they are sent. Output parameters are written only after a reply of the
 * expected size, so a failed call leaves the caller's data as it was.
 */
#include "devapi/models/modeling/ModelingRemoteController.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "devapi/frame/ByteOrder.h"
#include "devapi/models/modeling/ModelingCommandCodes.h"

namespace {

constexpr int kAxes = 6;
constexpr int kMaxLowWords = 3;

// Converts a record's numbers in place: fields of the given widths (2 or 4 bytes; 1 for a
// byte that stays) one after the other from `offset`.
void SwapFields(void* record, size_t offset, std::initializer_list<int> widths, bool swap) {
    // Each width both reverses that many bytes and moves the cursor on, and a width of 1 reverses
    // nothing. Example: widths {4, 2} at offset 8 reverse bytes 8 to 11 and 12 to 13; when swap is
    // false, only the cursor moves.
    auto* field = static_cast<uint8_t*>(record) + offset;
    for (const int width : widths) {
        if (swap) std::reverse(field, field + width);
        field += width;
    }
}

AxisPosition ToPosition(const int32_t* values) {
    AxisPosition position;
    // Copies the values byte for byte into the position, so the array must hold at least
    // sizeof(AxisPosition) bytes.
    std::memcpy(&position, values, sizeof position);
    return position;
}

}  // namespace

int CUSBModelingRemoteController::ReadModelingStatus(void* buffer, int size) {
    if (!buffer) return -1;
    const int got = GetStatusRecord(buffer, size);
    // A short reply, or -1, is returned with only what GetStatusRecord converted; the remaining
    // fields are converted only for a whole record.
    if (got < kStatusRecordSize) return got;
    // The six axes, the speed and the 16-bit value; words 0 and 1 are converted already.
    SwapFields(buffer, offsetof(StatusRecord, position), {4, 4, 4, 4, 4, 4, 4, 2}, ByteSwapped());
    return got;
}

bool CUSBModelingRemoteController::ReadStatusRecord(StatusRecord* record) {
    if (!record) return false;
    StatusRecord reply{};
    const int got = ReadModelingStatus(&reply, kStatusRecordSize);
    // A reply exactly the size of DeviceStatus is the machine's short status; any other size
    // except a whole record fails.
    if (got == static_cast<int>(sizeof(DeviceStatus))) {
        // The machine answered with its short status: no record to give.
        reply = StatusRecord{};
        reply.stateFlags = 0xFFFFFFFFu;
        reply.flags = 0xFFFFFFFFu;
    } else if (got != kStatusRecordSize) {
        return false;
    }
    *record = reply;
    return true;
}

bool CUSBModelingRemoteController::QueryPosition(uint16_t code, AxisPosition* position) {
    int32_t values[kAxes];
    // The null check comes first, so nothing is queried when the position is null.
    if (!position || !QueryInt32Array(code, values, kAxes)) return false;
    *position = ToPosition(values);
    return true;
}

bool CUSBModelingRemoteController::QueryWorkspace(AxisPosition* minimum, AxisPosition* maximum) {
    int32_t values[2 * kAxes];
    if (!minimum || !maximum || !QueryInt32Array(framecmd::kWorkspace, values, 2 * kAxes)) return false;
    *minimum = ToPosition(values);
    *maximum = ToPosition(values + kAxes);
    return true;
}

bool CUSBModelingRemoteController::MoveAxes(uint16_t code, const AxisPosition* target, uint16_t speed) {
    if (!target) return false;
    const bool swap = ByteSwapped();
    // The zero between speed and axes goes out as is; every other field is swapped on its own, so
    // the whole request is in the machine's order.
    const MoveRequest request{SwapIf(swap, speed), 0,
                              {SwapIf(swap, target->x), SwapIf(swap, target->y), SwapIf(swap, target->z),
                               SwapIf(swap, target->a), SwapIf(swap, target->b), SwapIf(swap, target->c)}};
    return ExecuteCommand(code, &request, sizeof request);
}

bool CUSBModelingRemoteController::SetLimitOffset(const AxisPosition* offset) {
    if (!offset) return false;
    int32_t values[kAxes];
    // Copies the offset into a plain array of six int32 for SendInt32Array.
    std::memcpy(values, offset, sizeof values);
    return SendInt32Array(framecmd::kSetLimitOffset, values, kAxes, true);
}

bool CUSBModelingRemoteController::QuerySpindleTime(uint16_t code, SpindleTimeRecord* record) {
    if (!record) return false;
    SpindleTimeRecord reply{};
    // Any reply size other than 16 bytes fails and leaves the record untouched.
    if (QueryReplyBytes(code, &reply, sizeof reply) != static_cast<int>(sizeof reply)) return false;
    SwapFields(&reply, 0, {4, 4, 2, 2, 2, 2}, ByteSwapped());
    *record = reply;
    return true;
}

bool CUSBModelingRemoteController::StartLoadCheck(uint16_t code, int32_t target, uint16_t speed, uint16_t current) {
    const bool swap = ByteSwapped();
    // The request puts current first and target last, the reverse of the parameter order.
    const LoadCheckRequest request{SwapIf(swap, current), SwapIf(swap, speed), SwapIf(swap, target)};
    return ExecuteCommand(code, &request, sizeof request);
}

bool CUSBModelingRemoteController::QueryInt32Values(uint16_t code, int32_t* values, int count) {
    return values && QueryInt32Array(code, values, count);
}

bool CUSBModelingRemoteController::SendByte(uint16_t code, uint8_t value) { return ExecuteCommand(code, &value, 1); }

int CUSBModelingRemoteController::QueryByte(uint16_t code) {
    uint8_t value = 0;
    // A failed read gives -1, which no byte can be, so callers can tell failure apart from 0 to
    // 255.
    return QueryRaw(code, &value, 1) ? value : -1;
}

bool CUSBModelingRemoteController::SendLowWords(uint16_t code, const int* values, int count) {
    // At most three values fit the local array; a count of zero, a negative count or a larger one
    // fails before anything is sent.
    if (count <= 0 || count > kMaxLowWords) return false;
    int16_t words[kMaxLowWords];
    // Each value keeps only its low 16 bits: 70000 becomes 4464, and -1 stays -1.
    for (int i = 0; i < count; ++i) words[i] = static_cast<int16_t>(values[i]);
    return SendInt16Array(code, words, count);
}
