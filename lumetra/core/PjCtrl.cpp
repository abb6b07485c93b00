/*
 * Copies entries of the preset table into display-mode records at 32 bits per pixel; a default
 * record takes preset 2.
 */
#include "lumetra/core/PjCtrl.h"

#include <cstring>

bool GetPjInfoPreset(int index, tagPJ_INFO& info) {
    if (index < 0 || index >= kPjInfoPresetCount)
        return false;
    const PjInfoPreset& p = kPjInfoPresets[index];
    info.width = p.width;
    info.height = p.height;
    std::strncpy(info.name, p.name, sizeof info.name - 1);
    // strncpy leaves a name that fills the buffer unterminated.
    info.name[sizeof info.name - 1] = '\0';
    info.bitsPerPixel = 32;
    return true;
}

CPjInfo::CPjInfo() {
    GetPjInfoPreset(2, *this);
}
