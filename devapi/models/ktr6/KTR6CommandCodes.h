#pragma once
// The KTR-6's own command codes. It shares the modeling machines' list but for 0x3FFE and
// 0x3FFF, which it reads and sets as one int32 each.
#include "devapi/frame/FrameCommandCodes.h"
#include "devapi/models/modeling/ModelingCommandCodes.h"

namespace ktr6cmd {

constexpr uint16_t kLeafSpring = 0x3FFD;
constexpr uint16_t kValue3FFE = 0x3FFE;
constexpr uint16_t kSetValue3FFF = 0x3FFF;

constexpr uint16_t kCodes[] = {kLeafSpring, kValue3FFE, kSetValue3FFF};
static_assert(framecmd::AllDistinct(kCodes));
static_assert(framecmd::NoneInFrame(kCodes));

}  // namespace ktr6cmd
