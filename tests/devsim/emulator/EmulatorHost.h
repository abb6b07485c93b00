#pragma once
// Drives an emulated machine through its USB face exactly as a host port does.
#include <cstdint>
#include <cstring>
#include <vector>

#include "devsim/emulator/MachineEmulator.h"

namespace devsim::test {

inline std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<uint8_t> b;
    for (int v : values) b.push_back(static_cast<uint8_t>(v));
    return b;
}

// A 32-bit word of a reply as the host sees it before any conversion of its own.
inline uint32_t NativeWord(const std::vector<uint8_t>& bytes, size_t offset) {
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

class Host {
public:
    explicit Host(UsbFunction& function) : f_(function) {}

    bool Send(uint16_t code, const std::vector<uint8_t>& payload = {}) {
        std::vector<uint8_t> data = {1, static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code & 0xFF), 0};
        data.insert(data.end(), payload.begin(), payload.end());
        const UsbSetup setup{0x41, 1, code, 0, static_cast<uint16_t>(data.size())};
        return f_.ControlOut(setup, data.data());
    }

    // A vendor IN query; `result` gets the transfer's count or -1.
    std::vector<uint8_t> Query(uint16_t type, uint16_t length, int* result = nullptr) {
        std::vector<uint8_t> data(length);
        const int n = f_.ControlIn({0xC1, 1, type, 0, length}, data.data());
        if (result) *result = n;
        data.resize(n < 0 ? 0 : n);
        return data;
    }

    // The flag word of an 8-byte status of a machine in the host's byte order.
    uint32_t Flags() { return NativeWord(Query(1, 8), 4); }

    // Polls until the pending flag clears (at most `limit` polls); the last flag word.
    uint32_t WaitAccepted(int limit = 20) {
        uint32_t flags = 0;
        for (int i = 0; i < limit; ++i) {
            flags = Flags();
            if (!(flags & 0x40)) break;
        }
        return flags;
    }

    std::vector<uint8_t> Bulk(size_t length, int* result = nullptr) {
        std::vector<uint8_t> data(length);
        const int n = f_.BulkIn(data.data(), length);
        if (result) *result = n;
        data.resize(n < 0 ? 0 : n);
        return data;
    }

private:
    UsbFunction& f_;
};

}  // namespace devsim::test
