/*
 * Implements KTR controller operations on the modeling command layer: a status read that waits
 * until the device stops updating its record, panel LED and test commands, a locked no-wait
 * command, job printing through the current port, and a text query copied into a fixed-size
 * buffer.
 */
#include "devapi/models/modeling/KTRRemoteController.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "devapi/include/DeviceFile.h"
#include "devapi/models/modeling/ModelingCommandCodes.h"

namespace {

// Flag bit in the status record; while it is set, GetStableStatusRecord reads again.
constexpr uint32_t kRecordUpdating = 0x4;
constexpr int kShortestRecord = static_cast<int>(sizeof(DeviceStatus));
constexpr char kUntitledDocument[] = "Untitled Document";

}  // namespace

int CKTRRemoteController::GetStableStatusRecord(void* buffer, int size) {
    halvik::Clock& clock = GetClock();
    const uint32_t start = clock.TickCount();
    // The first read must give at least a DeviceStatus; a shorter or failed read returns -1 at
    // once.
    const int first = ReadModelingStatus(buffer, size);
    if (first < kShortestRecord) return -1;
    while (clock.TickCount() - start <= kStableReadTimeoutMs) {
        const int got = ReadModelingStatus(buffer, size);
        if (got < kShortestRecord) return -1;
        uint32_t flags = 0;
        // memcpy reads the flags from the byte buffer without any alignment or aliasing concern.
        std::memcpy(&flags, static_cast<const uint8_t*>(buffer) + offsetof(StatusRecord, flags), sizeof flags);
        // Once the updating bit is clear, a read shorter than a full status record still fails. If
        // the bit stays set past kStableReadTimeoutMs, the loop ends with -1.
        if (!(flags & kRecordUpdating)) return got < kStatusRecordSize ? -1 : first;
        clock.Sleep(kStableReadPollMs);
    }
    return -1;
}

bool CKTRRemoteController::SetPanelLeds(uint8_t selector, uint8_t ledMask) {
    const uint8_t payload[2] = {selector, ledMask};
    return ExecuteCommand(framecmd::kPanelLeds, payload, sizeof payload);
}

bool CKTRRemoteController::BlinkPanelLeds(uint8_t ledMask, int timeMs) {
    // The machine counts the blink time in tens of milliseconds, in one byte.
    return SetPanelLeds(static_cast<uint8_t>(timeMs / 10), ledMask);
}

bool CKTRRemoteController::SetPanelTest(int32_t selector) { return SendInt32(framecmd::kPanelTest, selector); }

bool CKTRRemoteController::SendCommand4() { return SendLockedCommandNoWait(framecmd::kCommand4); }

bool CKTRRemoteController::SendJobData(const void* data, int size, const char* documentName) {
    // A block that is not there is not sent, rather than read from wherever it points.
    if (size < 0 || (!data && size > 0)) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    const DeviceFile job = DeviceFile::InMemory(std::vector<uint8_t>(bytes, bytes + size));
    return CurrentPort()->PrintStream(job, documentName ? documentName : kUntitledDocument);
}

bool CKTRRemoteController::QueryString3FFF(char* text) {
    std::string reply;
    // A null text fails before any query is sent.
    if (!text || !QueryText(modelingcmd::kString3FFF, reply)) return false;
    // A reply that fills the whole buffer would leave the caller's text unterminated.
    const size_t length = std::min(reply.size(), static_cast<size_t>(kTextSize - 1));
    std::memset(text, 0, kTextSize);
    std::memcpy(text, reply.data(), length);
    return true;
}
