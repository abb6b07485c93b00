#pragma once
// The modeling layer of the mills with a tool changer: axis positions and moves, limit
// offsets, spindle, load checks and the tool changer, on the USB connection operations.
// Model controllers add their own commands on top.
#include <cstdint>

#include "devapi/frame/USBRemoteController.h"
#include "devapi/include/ModelRecords.h"

class CUSBModelingRemoteController : public CUSBRemoteController {
public:
    static constexpr int kStatusRecordSize = static_cast<int>(sizeof(StatusRecord));

    explicit CUSBModelingRemoteController(const char* modelName) : CUSBRemoteController(modelName) {}

    // Status query 256 for the caller's size: words 0 and 1 converted from 8 bytes on,
    // the position, speed and 16-bit value from a whole record on. The bytes read, or -1.
    int ReadModelingStatus(void* buffer, int size);
    // One whole record; a machine that answers with its 8-byte status gives words 0 and
    // 1 as -1 and the rest zero. Written only on success.
    bool ReadStatusRecord(StatusRecord* record);
    // Six int32 of `code` into the position, written only on success.
    bool QueryPosition(uint16_t code, AxisPosition* position);
    // 0x25B: the minimum and the maximum of each axis.
    bool QueryWorkspace(AxisPosition* minimum, AxisPosition* maximum);
    // `code` with a MoveRequest, accepted.
    bool MoveAxes(uint16_t code, const AxisPosition* target, uint16_t speed);
    // 0x285 with six int32, completed.
    bool SetLimitOffset(const AxisPosition* offset);
    // A SpindleTimeRecord reply of exactly 16 bytes.
    bool QuerySpindleTime(uint16_t code, SpindleTimeRecord* record);
    // `code` with a LoadCheckRequest {current, speed, target}, accepted.
    bool StartLoadCheck(uint16_t code, int32_t target, uint16_t speed, uint16_t current);
    // `count` converted int32 of `code`, written only on success.
    bool QueryInt32Values(uint16_t code, int32_t* values, int count);
    // `code` with one byte, accepted.
    bool SendByte(uint16_t code, uint8_t value);
    // `code` with the byte 1 for on and 0 for off, accepted.
    bool SendSwitch(uint16_t code, bool on) { return SendByte(code, on ? 1 : 0); }
    // A one-byte reply as 0 to 255, or -1.
    int QueryByte(uint16_t code);
    // `code` with the low 16 bits of each value, accepted.
    bool SendLowWords(uint16_t code, const int* values, int count);
};
