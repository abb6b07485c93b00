/*
 * Implements the NMR-25 controller commands as thin encodings over the USB controller base. Each
 * method picks a command code, packs its arguments and hands them to a base transfer such as
 * ExecuteCommand, QueryInt32Array, SendInt32Array or QueryRaw. Structs sent through ExecuteCommand
 * have each field passed through SwapIf according to ByteSwapped() first. Position, scan,
 * distance-correction, spindle-time, stocker and setting replies land in local buffers and reach
 * the caller only after the transfer and every check succeed. Setting and stocker commands add an
 * index to a base code, and setting sizes are first read from the machine's length or count byte.
 */
#include "devapi/models/nmr25/MillingRemoteController.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "devapi/frame/ByteOrder.h"
#include "devapi/models/nmr25/NMR25CommandCodes.h"
#include "platform/MulDiv.h"

namespace {

// StartLoadCheck rejects any axis index outside 0 to 3 before it builds a code from it.
constexpr int kLoadCheckAxes = 4;  // X, Y, Z, A

// The single argument byte that EnterCorrectionMode and LeaveCorrectionMode send with the
// correction-mode code.
constexpr uint8_t kCorrectionModeOn = 2;
constexpr uint8_t kCorrectionModeOff = 0xFF;

// A distance correction travels as a value over a base, both scaled by one million, so a ratio of
// exactly 1,000,000 means 0 ppm.
constexpr int32_t kMillion = 1000000;

// The array must have room for sizeof(AxisPosition) bytes, and every caller here passes kAxisCount
// int32; FromValues copies the same bytes back the other way.
void ToValues(const AxisPosition& position, int32_t* values) { std::memcpy(values, &position, sizeof position); }

AxisPosition FromValues(const int32_t* values) {
    AxisPosition position;
    std::memcpy(&position, values, sizeof position);
    return position;
}

// The six axes converted by the byte-swap rule.
AxisPosition Converted(bool swap, const AxisPosition& position) {
    int32_t values[kAxisCount];
    ToValues(position, values);
    for (int32_t& value : values) value = SwapIf(swap, value);
    return FromValues(values);
}

// Setting 1 with base kSettingString (0x3AFF) gives code 0x3B00; every caller checks the index
// with ValidSettingIndex before building the code.
uint16_t SettingCode(uint16_t base, int index) { return static_cast<uint16_t>(base + index); }

}  // namespace

// The query fills a local array, so *position changes only when all six values arrived.
bool CMovingRemoteController::QueryPosition(uint16_t code, AxisPosition* position) {
    int32_t values[kAxisCount];
    if (!position || !QueryInt32Array(code, values, kAxisCount)) return false;
    *position = FromValues(values);
    return true;
}

bool CMovingRemoteController::GetPosition250(AxisPosition* position) { return QueryPosition(framecmd::kPosition250, position); }

bool CMovingRemoteController::GetPosition251(AxisPosition* position) { return QueryPosition(framecmd::kPosition251, position); }

bool CMovingRemoteController::GetPosition252(AxisPosition* position) { return QueryPosition(framecmd::kPosition252, position); }

bool CMovingRemoteController::GetCurrentPosition(AxisPosition* position) {
    return QueryPosition(framecmd::kCurrentPosition, position);
}

// The twelve int32 of the reply are the six minimum values followed by the six maximum values.
bool CMovingRemoteController::GetWorkspace(AxisPosition* minimum, AxisPosition* maximum) {
    int32_t values[2 * kAxisCount];
    if (!minimum || !maximum || !QueryInt32Array(framecmd::kWorkspace, values, 2 * kAxisCount)) return false;
    *minimum = FromValues(values);
    *maximum = FromValues(values + kAxisCount);
    return true;
}

// The request holds the speed, a zero field and the six target values, each converted with SwapIf
// before the struct is passed to ExecuteCommand as bytes; the three MoveTo variants differ only by
// code.
bool CMovingRemoteController::Move(uint16_t code, const AxisPosition& target, uint16_t speed) {
    const bool swap = ByteSwapped();
    const MoveRequest request{SwapIf(swap, speed), 0, Converted(swap, target)};
    return ExecuteCommand(code, &request, sizeof request);
}

bool CMovingRemoteController::MoveTo260(const AxisPosition& target, uint16_t speed) {
    return Move(framecmd::kMoveTo260, target, speed);
}

bool CMovingRemoteController::MoveTo262(const AxisPosition& target, uint16_t speed) {
    return Move(framecmd::kMoveTo262, target, speed);
}

bool CMovingRemoteController::MoveTo(const AxisPosition& target, uint16_t speed) {
    return Move(framecmd::kMoveTo, target, speed);
}

bool CMovingRemoteController::ScanMove(const AxisPosition& target, uint16_t touchSpeed, uint16_t releaseSpeed) {
    const bool swap = ByteSwapped();
    const ScanRequest request{SwapIf(swap, touchSpeed), SwapIf(swap, releaseSpeed), Converted(swap, target)};
    return ExecuteCommand(nmr25cmd::kScanMove, &request, sizeof request);
}

// Seven int32 come back: the first goes to the result's leading field, and the remaining six form
// the position.
bool CMovingRemoteController::GetScanResult(ScanResult* result) {
    int32_t values[1 + kAxisCount];
    if (!result || !QueryInt32Array(nmr25cmd::kScanResult, values, 1 + kAxisCount)) return false;
    *result = {values[0], FromValues(values + 1)};
    return true;
}

// A reply shorter than the record returns its byte count with the numbers unconverted, so a caller
// must compare the result with sizeof(StatusRecord) before using them.
int CMovingRemoteController::ReadStatusRecord(StatusRecord* record) {
    if (!record) return -1;
    const int got = GetStatusRecord(record, sizeof *record);
    if (got < static_cast<int>(sizeof *record)) return got;
    // The base converted the two status words; the numbers after them follow here.
    const bool swap = ByteSwapped();
    record->position = Converted(swap, record->position);
    record->spindleSpeed = SwapIf(swap, record->spindleSpeed);
    record->value = SwapIf(swap, record->value);
    return got;
}

bool CMovingRemoteController::SetValue266(int16_t value) { return SendInt16Array(nmr25cmd::kSetValue266, &value, 1); }

bool CMovingRemoteController::SendCommand267() { return ExecuteCommand(nmr25cmd::kCommand267); }

// Axis i pairs values[i] with its base values[6 + i]: 1,000,500 over 1,000,000 gives a ratio of
// 1,000,500 and a correction of 500 ppm.
bool CMovingRemoteController::QueryDistanceCorrection(uint16_t code, int32_t* ppm) {
    int32_t values[2 * kAxisCount];
    if (!ppm || !QueryInt32Array(code, values, 2 * kAxisCount)) return false;
    int32_t corrections[kAxisCount];
    for (int i = 0; i < kAxisCount; ++i) {
        // A base of 0, or a ratio beyond an int32, has no correction to report.
        const auto ratio = halvik::MulDivRounded(values[i], kMillion, values[kAxisCount + i]);
        // The lower bound keeps ratio minus one million inside int32, and one axis failing fails
        // the whole query.
        if (!ratio || *ratio < INT32_MIN + kMillion) return false;
        corrections[i] = *ratio - kMillion;
    }
    // ppm is written only here, after all six axes passed, so a false result leaves it as it was.
    std::copy(corrections, corrections + kAxisCount, ppm);
    return true;
}

// This is the inverse of QueryDistanceCorrection: 500 ppm is sent as 1,000,500 over a base of
// 1,000,000 and reads back as 500. Negative corrections need no check, because adding one million
// cannot overflow downward.
bool CMovingRemoteController::SendDistanceCorrection(uint16_t code, const int32_t* ppm) {
    if (!ppm) return false;
    int32_t values[2 * kAxisCount];
    for (int i = 0; i < kAxisCount; ++i) {
        // A correction the machine's measured value cannot hold is refused, not wrapped.
        if (ppm[i] > INT32_MAX - kMillion) return false;
        values[i] = ppm[i] + kMillion;
        values[kAxisCount + i] = kMillion;
    }
    return SendInt32Array(code, values, 2 * kAxisCount, true);
}

bool CMovingRemoteController::GetDistanceCorrection280(int32_t* ppm) {
    return QueryDistanceCorrection(nmr25cmd::kDistanceCorrection280, ppm);
}

bool CMovingRemoteController::SetDistanceCorrection281(const int32_t* ppm) {
    return SendDistanceCorrection(nmr25cmd::kSetDistanceCorrection281, ppm);
}

bool CMovingRemoteController::GetDistanceCorrection(int32_t* ppm) {
    return QueryDistanceCorrection(framecmd::kDistanceCorrection, ppm);
}

bool CMovingRemoteController::SetDistanceCorrection(const int32_t* ppm) {
    return SendDistanceCorrection(framecmd::kSetDistanceCorrection, ppm);
}

bool CMovingRemoteController::GetLimitOffset(AxisPosition* offset) { return QueryPosition(framecmd::kLimitOffset, offset); }

bool CMovingRemoteController::SetLimitOffset(const AxisPosition& offset) {
    int32_t values[kAxisCount];
    ToValues(offset, values);
    return SendInt32Array(framecmd::kSetLimitOffset, values, kAxisCount, true);
}

// Axes have consecutive codes from kLoadCheckX, so axis 2 (Z) sends kLoadCheckX + 2; the request
// holds current, speed and target in that order.
bool CMovingRemoteController::StartLoadCheck(int axis, int32_t target, uint16_t speed, uint16_t current) {
    if (axis < 0 || axis >= kLoadCheckAxes) return false;
    const bool swap = ByteSwapped();
    const LoadCheckRequest request{SwapIf(swap, current), SwapIf(swap, speed), SwapIf(swap, target)};
    return ExecuteCommand(static_cast<uint16_t>(framecmd::kLoadCheckX + axis), &request, sizeof request);
}

int CMillingRemoteController::GetSpindleSpeed() { return QueryInt32(framecmd::kSpindleSpeed); }

int CMillingRemoteController::GetValue3001() { return QueryInt32(framecmd::kValue3001); }

bool CMillingRemoteController::SetValue3002(int32_t value) { return SendInt32(framecmd::kSetValue3002, value); }

bool CMillingRemoteController::SetSpindleSpeed(int32_t rpm) { return SendInt32(framecmd::kSetSpindleSpeed, rpm); }

bool CMillingRemoteController::RotateSpindle() { return ExecuteCommand(nmr25cmd::kRotateSpindle); }

// count goes straight to the query, so values must hold count int16.
bool CMillingRemoteController::GetSpindleInfo(int16_t* values, int count) {
    return values && QueryInt16Array(framecmd::kSpindleInfo, values, count);
}

// The reply must be exactly sizeof(SpindleTimeRecord) bytes and is converted in a local copy, so a
// short or failed reply leaves *record unchanged.
bool CMillingRemoteController::QuerySpindleTime(uint16_t code, SpindleTimeRecord* record) {
    SpindleTimeRecord reply{};
    if (!record || QueryReplyBytes(code, &reply, sizeof reply) != static_cast<int>(sizeof reply)) return false;
    const bool swap = ByteSwapped();
    reply.first = SwapIf(swap, reply.first);
    reply.second = SwapIf(swap, reply.second);
    for (uint16_t& word : reply.words) word = SwapIf(swap, word);
    *record = reply;
    return true;
}

bool CMillingRemoteController::GetSpindleMotorTime(SpindleTimeRecord* record) {
    return QuerySpindleTime(framecmd::kSpindleMotorTime, record);
}

bool CMillingRemoteController::GetSpindleUnitTime(SpindleTimeRecord* record) {
    return QuerySpindleTime(framecmd::kSpindleUnitTime, record);
}

bool CMillingRemoteController::ClearSpindleMotorTime() { return ExecuteCommandCompleted(framecmd::kClearSpindleMotorTime); }

bool CMillingRemoteController::ClearSpindleUnitTime() { return ExecuteCommandCompleted(framecmd::kClearSpindleUnitTime); }

// Only the low byte is sent: tool 258 goes out as 2.
bool CMillingRemoteController::ChangeTool(int tool) {
    const uint8_t byte = static_cast<uint8_t>(tool);
    return ExecuteCommand(framecmd::kChangeTool, &byte, 1);
}

bool CMillingRemoteController::MoveAtcMotor(bool up) {
    const uint8_t byte = up ? 1 : 0;
    return ExecuteCommand(framecmd::kAtcMotor, &byte, 1);
}

bool CMillingRemoteController::GetChuckCount(int32_t* count) {
    return count && QueryInt32Array(framecmd::kChuckCount, count, 1);
}

bool CMillingRemoteController::SetChuckCount(int32_t count) { return SendInt32(framecmd::kSetChuckCount, count, true); }

// Gives the tool as 0 to 255, or -1 when the one-byte query fails.
int CMillingRemoteController::GetCurrentTool() {
    uint8_t tool = 0;
    return QueryRaw(framecmd::kCurrentTool, &tool, 1) ? tool : -1;
}

// Place 5 reads code 0x3605, and the reply's three int32 become x, y and z.
bool CMillingRemoteController::GetStockerOffset(int index, StockerOffset* offset) {
    int32_t values[3];
    if (!offset || !ValidStockerIndex(index) ||
        !QueryInt32Array(static_cast<uint16_t>(nmr25cmd::kStocker + index), values, 3))
        return false;
    *offset = {values[0], values[1], values[2]};
    return true;
}

bool CMillingRemoteController::SetStockerOffset(int index, const StockerOffset& offset) {
    if (!ValidStockerIndex(index)) return false;
    const int32_t values[3] = {offset.x, offset.y, offset.z};
    return SendInt32Array(static_cast<uint16_t>(nmr25cmd::kSetStocker + index), values, 3, true);
}

bool CMillingRemoteController::QueryCountByte(uint16_t code, uint8_t* count) { return QueryRaw(code, count, 1); }

bool CMillingRemoteController::GetSettingStringLength(uint8_t* length) {
    return length && QueryCountByte(nmr25cmd::kSettingLength, length);
}

// The length byte is read without the setting index. The 255-byte buffer holds any length a byte
// can state, and strnlen stops at the first NUL: length 8 with reply AB followed by zeros gives
// AB.
bool CMillingRemoteController::GetSettingString(int index, std::string& text) {
    uint8_t length = 0;
    if (!ValidSettingIndex(index) || !QueryCountByte(nmr25cmd::kSettingLength, &length)) return false;
    // An empty setting has no reply to wait for.
    char reply[UINT8_MAX] = {};
    if (length > 0 && !QueryRaw(SettingCode(nmr25cmd::kSettingString, index), reply, length)) return false;
    text.assign(reply, strnlen(reply, length));
    return true;
}

// Exactly length bytes are sent, zero-filled, and at most length - 1 of them come from the text,
// so the last byte stays NUL: with length 8, ABCDEFGHIJ goes out as ABCDEFG plus a NUL.
bool CMillingRemoteController::SetSettingString(int index, const char* text) {
    uint8_t length = 0;
    if (!text || !ValidSettingIndex(index) || !QueryCountByte(nmr25cmd::kSettingLength, &length)) return false;
    // A setting without room for the terminating NUL cannot take a text.
    if (length == 0) return false;
    std::vector<char> block(length, '\0');
    std::memcpy(block.data(), text, std::min<size_t>(std::strlen(text), length - 1u));
    return ExecuteCommandCompleted(SettingCode(nmr25cmd::kSetSettingString, index), block.data(), length);
}

// The reply is n + 1 int32, the value first and then the list, of which at most capacity entries
// are copied. With n 4 and capacity 2, the value and the first two entries come back.
bool CMillingRemoteController::GetSettingInts(int index, int32_t* value, int32_t* list, int capacity) {
    uint8_t n = 0;
    if (!value || capacity < 0 || (!list && capacity > 0) || !ValidSettingIndex(index) ||
        !QueryCountByte(nmr25cmd::kSettingCount, &n))
        return false;
    std::vector<int32_t> reply(n + 1u);
    if (!QueryInt32Array(SettingCode(nmr25cmd::kSettingInts, index), reply.data(), n + 1)) return false;
    *value = reply[0];
    std::copy_n(reply.begin() + 1, std::min<int>(n, capacity), list);
    return true;
}

bool CMillingRemoteController::SetSettingInts(int index, int32_t value, const int32_t* list, int length) {
    uint8_t n = 0;
    if (length < 0 || (!list && length > 0) || !ValidSettingIndex(index) || !QueryCountByte(nmr25cmd::kSettingCount, &n))
        return false;
    // The machine takes exactly its own count: a shorter list leaves zeros, a longer one is cut.
    std::vector<int32_t> block(n + 1u, 0);
    // With n 3 and a one-entry list, the block is value, list[0], 0, 0.
    block[0] = value;
    std::copy_n(list, std::min<int>(n, length), block.begin() + 1);
    return SendInt32Array(SettingCode(nmr25cmd::kSetSettingInts, index), block.data(), n + 1, true);
}

bool CMillingRemoteController::EnterCorrectionMode() {
    return ExecuteCommand(nmr25cmd::kCorrectionMode, &kCorrectionModeOn, 1);
}

bool CMillingRemoteController::LeaveCorrectionMode() {
    return ExecuteCommand(nmr25cmd::kCorrectionMode, &kCorrectionModeOff, 1);
}

bool CMillingRemoteController::SendCommand4() { return SendLockedCommandNoWait(framecmd::kCommand4); }

int CMillingRemoteController::GetValue310() { return QueryInt32(nmr25cmd::kValue310); }

bool CMillingRemoteController::SetValue311(int32_t value) { return SendInt32(nmr25cmd::kSetValue311, value, true); }
