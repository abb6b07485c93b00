#include "lumetra/core/PjCtrl.h"

#include <cstring>

namespace {

struct Preset {
    const char* name;
    int width;
    int height;
};

constexpr Preset kPresets[kPjInfoPresetCount] = {
    {"FullHD (1920 x 1080)", 1920, 1080}, {"UXGA (1600 x 1200)", 1600, 1200}, {"FWXGA (1366 x 768)", 1366, 768},
    {"SXGA (1280 x 1024)", 1280, 1024},   {"WXGA (1280 x 800)", 1280, 800},   {"FWXGA (1280 x 720)", 1280, 720},
    {"XGA (1024 x 768)", 1024, 768},      {"SVGA (800 x 600)", 800, 600},     {"WVGA (864 x 480)", 864, 480},
    {"WVGA (854 x 480)", 854, 480},       {"VGA (640 x 480)", 640, 480},      {"HVGA (480 x 320)", 480, 320},
    {"QVGA (320 x 240)", 320, 240},
};

}  // namespace

bool GetPjInfoPreset(int index, tagPJ_INFO& info) {
    if (index < 0 || index >= kPjInfoPresetCount)
        return false;
    const Preset& p = kPresets[index];
    info.width = p.width;
    info.height = p.height;
    std::strncpy(info.name, p.name, sizeof info.name - 1);
    info.name[sizeof info.name - 1] = '\0';
    info.bitsPerPixel = 32;
    return true;
}

CPjInfo::CPjInfo() {
    GetPjInfoPreset(2, *this);
}
