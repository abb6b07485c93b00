#pragma once
// The modeling machines' own command codes (KTR-6, KTR-6H, KTR-72C); the codes they share
// with other models are the frame's. 0x3FFE and 0x3FFF mean other things on the KTR-6
// (its own list).
#include "FrameCommandCodes.h"

namespace modelingcmd {

constexpr uint16_t kCommand272 = 0x272;
// Switches: one byte, 1 on and 0 off.
constexpr uint16_t kPrepareAxes = 0x2FFF;
constexpr uint16_t kCoolantMotor = 0x3FE8;
constexpr uint16_t kSwitch3FEB = 0x3FEB;
constexpr uint16_t kSwitch3FF6 = 0x3FF6;
constexpr uint16_t kAirPressure = 0x3FFE;
// A text on the KTR-6H and KTR-72C.
constexpr uint16_t kString3FFF = 0x3FFF;
constexpr uint16_t kValues3003 = 0x3003;
constexpr uint16_t kSetWords3501 = 0x3501;

constexpr uint16_t kCodes[] = {
    kCommand272, kPrepareAxes, kCoolantMotor, kSwitch3FEB, kSwitch3FF6, kAirPressure, kString3FFF,
    kValues3003, kSetWords3501,
};
static_assert(framecmd::AllDistinct(kCodes));
static_assert(framecmd::NoneShared(kCodes, framecmd::kCodes));

}  // namespace modelingcmd
