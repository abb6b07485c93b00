/*
 * Pairs each protocol profile's sizes, version and timings with the decoder for its raw status
 * bytes.
 */
#include "devapi/frame/ProtocolProfile.h"

#include <cstring>

#include "devapi/frame/ByteOrder.h"

namespace {

DeviceStatus DecodeDeviceStatus(const uint8_t* raw, bool swapped) {
    DeviceStatus status;
    std::memcpy(&status, raw, sizeof status);
    status.state = SwapIf(swapped, status.state);
    status.flags = SwapIf(swapped, status.flags);
    return status;
}

DeviceStatus DecodeShortStatus(const uint8_t* raw, bool) {
    // Bytes {x, 2, 0x10, 5} give state 2 and flags 0x05000010; a second byte of 0xFF marks the
    // whole status unreadable.
    if (raw[1] == 0xFF) return {0xFFFFFFFFu, 0xFFFFFFFFu};
    return {raw[1], static_cast<uint32_t>(raw[2]) | (static_cast<uint32_t>(raw[3]) << 24)};
}

}  // namespace

const ProtocolProfile kDeviceStatusProtocol{8, 1, 10000, 3000, 3000, 5, 10, DecodeDeviceStatus};
const ProtocolProfile kShortStatusProtocol{4, 0, 3000, 3000, 3000, 0, 0, DecodeShortStatus};
