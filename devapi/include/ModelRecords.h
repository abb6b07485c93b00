#pragma once
// Records of the model interfaces that cross the library boundary by pointer or by value.
// Field layouts are the machines'; the libraries convert byte order, callers never do.
#include <cstdint>

// Six axes: linear in micrometres, rotary in 1/1000 degree.
struct AxisPosition {
    int32_t x, y, z, a, b, c;
};
static_assert(sizeof(AxisPosition) == 24);

// Reply of status query type 256 on the mills.
struct StatusRecord {
    uint32_t stateFlags;   // bit 16: the spindle is turning
    uint32_t flags;        // bit 2: the record is being updated
    AxisPosition position;
    int32_t spindleSpeed;  // rpm
    int16_t value;
    uint8_t raw[18];
};
static_assert(sizeof(StatusRecord) == 56);

// Payload of the moves 0x260, 0x262 and 0x263.
struct MoveRequest {
    uint16_t speed;
    uint16_t reserved;  // always 0
    AxisPosition target;
};
static_assert(sizeof(MoveRequest) == 28);

// Payload of the load checks 0x350 to 0x355.
struct LoadCheckRequest {
    uint16_t current;
    uint16_t speed;
    int32_t target;
};
static_assert(sizeof(LoadCheckRequest) == 8);

// Reply of commands 0x326 and 0x327.
struct SpindleTimeRecord {
    int32_t first;
    int32_t second;
    uint16_t words[4];
};
static_assert(sizeof(SpindleTimeRecord) == 16);

// The 13 raw bytes of commands 0x5FF6 and 0x5FF7 of the impact printer's head.
struct HeadRecord {
    uint8_t bytes[13];
};
static_assert(sizeof(HeadRecord) == 13);

// The six values of command 0x3FD6.
struct Values3FD6 {
    int32_t values[6];
};
static_assert(sizeof(Values3FD6) == 24);

// One stocker place's offset.
struct StockerOffset {
    int32_t x, y, z;
};
static_assert(sizeof(StockerOffset) == 12);

// Asked from inside the automatic correction's waits; non-zero cancels.
using CorrectionCancel = int (*)(int userValue);
