#pragma once
// The differences between the two forms of the machines' command protocol, as data:
// the 8-byte status of the current machines and the 4-byte status of the older one.
#include <cstdint>

#include "devapi/include/RemoteTypes.h"

struct ProtocolProfile {
    int statusSize;                // bytes of status query type 1
    uint16_t requiredVersion;      // protocol version the handshake must read
    uint32_t acceptTimeoutMs;
    uint32_t completeTimeoutMs;
    uint32_t replyTimeoutMs;
    uint32_t firstPollDelayMs;     // sleep before the first poll of a wait
    uint32_t pollDelayMs;          // sleep between polls (0: poll without pause)
    // Turns statusSize raw bytes into the common form; a status that must be read as
    // unreadable gives all bits set in both words.
    DeviceStatus (*decodeStatus)(const uint8_t* raw, bool byteSwapped);
};

// 8-byte `DeviceStatus`, version 1, 10000/3000/3000 ms, polls after 5 ms then every 10 ms.
extern const ProtocolProfile kDeviceStatusProtocol;
// 4-byte status {unused, state, flags, reply length}, never converted, version 0,
// 3000 ms for every wait, polling without pause.
extern const ProtocolProfile kShortStatusProtocol;
