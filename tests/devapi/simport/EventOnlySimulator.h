#pragma once
// What the event-only stand-in simulator and its test agree on: the block's layout (small
// control area, so transfers go in pieces) and the loopback machine's answers.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "devapi/include/SimulatorIpcBlock.h"

namespace eventonly {

inline constexpr uint16_t kControlPacket = 8;
inline constexpr uint16_t kControlCapacity = 32;
inline constexpr uint16_t kBulkPacket = 512;
inline constexpr uint16_t kBulkCapacity = 4096;
inline constexpr size_t kPathCapacity = 1024;
inline constexpr uint16_t kControlOffset = SimulatorIpcBlock::kHeaderSize + kPathCapacity;
inline constexpr uint16_t kBulkOutOffset = kControlOffset + SimulatorIpcArea::kHeaderSize + kControlCapacity;
inline constexpr uint16_t kBulkInOffset = kBulkOutOffset + SimulatorIpcArea::kHeaderSize + kBulkCapacity;

// Control IN with this value answers the last control OUT's payload.
inline constexpr uint16_t kEchoValue = 0x7E00;
inline constexpr const char* kId = "MFG:Halvik;MDL:EventOnly;";

// The bytes a control IN with value `count` answers (before the cut to the asked length).
inline std::vector<uint8_t> Pattern(size_t count, uint8_t seed) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 13 + i / 251);
    return bytes;
}

}  // namespace eventonly
