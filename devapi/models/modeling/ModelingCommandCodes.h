#pragma once
// The modeling machines' own command codes (KTR-6, KTR-6H, KTR-72C); the codes they share
// with other models are the frame's. 0x3FFE and 0x3FFF mean other things on the KTR-6
// (its own list).
#include "devapi/frame/FrameCommandCodes.h"

namespace modelingcmd {

// Sent to every modeling machine but for 0x272, which the KTR-6 does not know.
constexpr uint16_t kCommand272 = 0x272;
// One byte, 1 on and 0 off, as the switches below.
constexpr uint16_t kPrepareAxes = 0x2FFF;
constexpr uint16_t kValues3003 = 0x3003;
constexpr uint16_t kSetWords3501 = 0x3501;

// The KTR-6H's own.
constexpr uint16_t kCoolantMotor = 0x3FE8;
constexpr uint16_t kAirPressure = 0x3FFE;
constexpr uint16_t kString3FFF = 0x3FFF;

// The KTR-72C's own.
constexpr uint16_t kSwitch3FEB = 0x3FEB;
constexpr uint16_t kSwitch3FF6 = 0x3FF6;

constexpr uint16_t kCodes[] = {kCommand272, kPrepareAxes, kValues3003, kSetWords3501};
constexpr uint16_t kKTR6HCodes[] = {kCoolantMotor, kAirPressure, kString3FFF};
constexpr uint16_t kKTR72CCodes[] = {kSwitch3FEB, kSwitch3FF6};
static_assert(framecmd::AllDistinct(kCodes) && framecmd::AllDistinct(kKTR6HCodes) &&
              framecmd::AllDistinct(kKTR72CCodes));
static_assert(framecmd::NoneShared(kCodes, kKTR6HCodes) && framecmd::NoneShared(kCodes, kKTR72CCodes) &&
              framecmd::NoneShared(kKTR6HCodes, kKTR72CCodes));
static_assert(framecmd::NoneInFrame(kCodes) && framecmd::NoneInFrame(kKTR6HCodes) &&
              framecmd::NoneInFrame(kKTR72CCodes));

}  // namespace modelingcmd
