/*
 * Builds fake display outputs whose EDID blocks carry a chosen serial, and a display system that
 * serves them. Tests fill `outputs` and read `setModes` afterwards. Setting `available` to false
 * hides every output. Setting `refuse` makes SetMode report failure, although the call is still
 * recorded.
 */
#pragma once
// A display system of fixed outputs that records the modes it is asked to set.
#include "lumetra/core/DisplayIdent.h"

#include <string>
#include <utility>
#include <vector>

// A 128-byte EDID block with the given 32-bit serial at bytes 12 to 15.
inline std::vector<uint8_t> MakeEdid(uint32_t serial) {
    std::vector<uint8_t> edid(128, 0);
    // Fixed 8-byte EDID header at bytes 0 to 7, so the block is recognisable as EDID.
    const uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::copy(header, header + 8, edid.begin());
    for (int i = 0; i < 4; ++i)
        edid[size_t(12 + i)] = uint8_t(serial >> (8 * i));
    return edid;
}

inline DisplayOutputInfo MakeOutput(std::string name, uint32_t edidSerial, std::vector<DisplayModeInfo> modes,
                                    int x = 1920, int y = 0) {
    DisplayOutputInfo out;
    out.name = std::move(name);
    out.attached = true;
    out.edid = MakeEdid(edidSerial);
    out.modes = std::move(modes);
    out.x = x;
    out.y = y;
    // The current size is the first mode's. An output with no modes reports 0 x 0.
    out.width = out.modes.empty() ? 0 : out.modes.front().width;
    out.height = out.modes.empty() ? 0 : out.modes.front().height;
    return out;
}

class FakeDisplaySystem : public IDisplaySystem {
public:
    bool available = true;
    bool refuse = false;
    std::vector<DisplayOutputInfo> outputs;
    std::vector<std::pair<std::string, DisplayModeInfo>> setModes;

    bool Available() override { return available; }
    std::vector<DisplayOutputInfo> Outputs() override { return available ? outputs : std::vector<DisplayOutputInfo>{}; }
    bool SetMode(const std::string& output, const DisplayModeInfo& mode) override {
        // Recorded before the refusal check, so refused requests also appear in setModes.
        setModes.emplace_back(output, mode);
        return !refuse;
    }
};

inline const DisplayModeInfo kMode1366{1366, 768, 32, 11};
inline const DisplayModeInfo kMode1920{1920, 1080, 32, 12};
