#pragma once
// Records and helpers shared by the device libraries and the programs that load them.
#include <cstdint>

// The 8-byte machine status of query type 1.
struct DeviceStatus {
    uint32_t state;
    uint32_t flags;

    static constexpr uint32_t kFlagFailed = 0x10;
    static constexpr uint32_t kFlagExecuting = 0x20;
    static constexpr uint32_t kFlagPending = 0x40;

    uint32_t MachineState() const { return state & 0x0F; }
    uint32_t UpdatePhase() const { return (state >> 24) & 0x0F; }
    uint32_t UpdateProgress() const { return (state >> 16) & 0xFF; }
    uint32_t ReplyLength() const { return flags >> 24; }
    bool Unreadable() const { return state == 0xFFFFFFFFu || flags == 0xFFFFFFFFu; }

    // The service tool's readings of the state word (the flag word plays no part).
    bool isUpdateError() const { return UpdatePhase() >= 8 && UpdatePhase() <= 12; }
    bool isBusy() const { return MachineState() == 3 || MachineState() == 11; }
    bool isOffline() const {
        const uint32_t s = MachineState();
        return !(s <= 4 || (s >= 8 && s <= 12));
    }
};
static_assert(sizeof(DeviceStatus) == 8);

// Reply of status query type 2; read without byte-order conversion.
struct ProtocolProbe {
    uint16_t version;
    uint16_t byteOrderMark;
};
static_assert(sizeof(ProtocolProbe) == 4);

// Every factory: no arguments, the address of a static interface object.
using DeviceApiFactory = void* (*)();
