#pragma once
// What the KTR-6H and KTR-72C controllers add to the modeling layer: panel LEDs and
// tests, command 4, raw job data, the 0x3FFF text and a status read that waits until
// the machine has finished updating the record.
#include <cstdint>

#include "devapi/models/modeling/ModelingRemoteController.h"

class CKTRRemoteController : public CUSBModelingRemoteController {
public:
    static constexpr int kTextSize = kTextReplySize;
    // How long the stable read waits for the machine to finish updating the record.
    static constexpr uint32_t kStableReadTimeoutMs = 1000;
    static constexpr uint32_t kStableReadPollMs = 10;

    using CUSBModelingRemoteController::CUSBModelingRemoteController;

    // The record as the modeling status read gives it, read again while bit 2 of word 1
    // says the machine is updating it. The first read's byte count, or -1 when a read
    // fails, the last one is not a whole record or the update lasts beyond 1000 ms.
    virtual int GetStableStatusRecord(void* buffer, int size);

    // 0x231 {selector, mask}, accepted.
    bool SetPanelLeds(uint8_t selector, uint8_t ledMask);
    // 0x231 with the blink time in tens of milliseconds as its selector byte.
    bool BlinkPanelLeds(uint8_t ledMask, int timeMs);
    // 0x232 with one int32 selector, accepted.
    bool SetPanelTest(int32_t selector);
    // Command 4 under the port lock, without any status wait: the send's result.
    bool SendCommand4();
    // The block as a raw spooler job through the current port, without the port lock.
    bool SendJobData(const void* data, int size, const char* documentName);
    // The text of 0x3FFF into kTextSize bytes, NUL-terminated and zero-filled.
    bool QueryString3FFF(char* text);
};
