#pragma once
// The projector printers' own command codes (VSP-30T, and the LQB-40 built on it); the
// codes they share with other models are the frame's.
#include "devapi/frame/FrameCommandCodes.h"

namespace vsp30tcmd {

constexpr uint16_t kPosition25E = 0x25E;
constexpr uint16_t kStorePosition = 0x25F;
constexpr uint16_t kSwitchOn = 0x270;
constexpr uint16_t kSwitchOff = 0x271;
constexpr uint16_t kValue7FBB = 0x7FBB;
constexpr uint16_t kSetValue7FBC = 0x7FBC;
constexpr uint16_t kValue7FBD = 0x7FBD;
constexpr uint16_t kSetProjectableMaxPixel = 0x7FBE;
// The evaluation result: 0x7FC0 stores it, 0x7FBF answers it.
constexpr uint16_t kEvaluationResult = 0x7FBF;
constexpr uint16_t kSetEvaluationResult = 0x7FC0;
constexpr uint16_t kPosition7FC1 = 0x7FC1;
constexpr uint16_t kCommand7FC2 = 0x7FC2;
constexpr uint16_t kCommand7FC3 = 0x7FC3;
constexpr uint16_t kCommand7FC4 = 0x7FC4;
// {projector, on}.
constexpr uint16_t kProjectorLight = 0x7FC5;
constexpr uint16_t kSelectProjector = 0x7FC7;
constexpr uint16_t kByte7FC8 = 0x7FC8;
constexpr uint16_t kSetByte7FC9 = 0x7FC9;
constexpr uint16_t kSetByte7FCA = 0x7FCA;
// Indexed commands answer or take at base + index; each base's indices end at the next
// code in this list.
constexpr uint16_t kShorts7FCB = 0x7FCB;
constexpr uint16_t kSetShorts7FD3 = 0x7FD3;
constexpr uint16_t kValues7FD6 = 0x7FD6;
constexpr uint16_t kSetProjectionMatrix = 0x7FD7;
constexpr uint16_t kFloats7FD8 = 0x7FD8;
// 0x7FD9 + index answers a block; 0x7FD9 itself also takes two values.
constexpr uint16_t kBlock7FD9 = 0x7FD9;
constexpr uint16_t kSetBlock7FE9 = 0x7FE9;
constexpr uint16_t kRecord7FFA = 0x7FFA;
constexpr uint16_t kSetValue7FFB = 0x7FFB;
constexpr uint16_t kClearHeadDistance = 0x7FFC;
constexpr uint16_t kRecord7FFD = 0x7FFD;
constexpr uint16_t kSetValue7FFE = 0x7FFE;
constexpr uint16_t kClearLightingTime = 0x7FFF;

// Sent to both models.
constexpr uint16_t kCodes[] = {
    kPosition25E, kStorePosition, kSwitchOn, kSwitchOff, kEvaluationResult, kSetEvaluationResult,
    kPosition7FC1, kCommand7FC2, kCommand7FC3, kCommand7FC4, kProjectorLight, kByte7FC8,
    kSetByte7FC9, kSetByte7FCA, kShorts7FCB, kSetShorts7FD3, kValues7FD6, kSetProjectionMatrix,
    kFloats7FD8, kBlock7FD9, kSetBlock7FE9, kRecord7FFA, kSetValue7FFB, kClearHeadDistance,
    kRecord7FFD, kSetValue7FFE, kClearLightingTime,
};
// The VSP-30T's own: the LQB-40 has one projector and lacks these.
constexpr uint16_t kVSP30TCodes[] = {
    kSelectProjector, kValue7FBB, kSetValue7FBC, kValue7FBD, kSetProjectableMaxPixel,
};
static_assert(framecmd::AllDistinct(kCodes) && framecmd::AllDistinct(kVSP30TCodes) &&
              framecmd::NoneShared(kCodes, kVSP30TCodes));
static_assert(framecmd::NoneInFrame(kCodes) && framecmd::NoneInFrame(kVSP30TCodes));

}  // namespace vsp30tcmd
