#pragma once
// The NMR-25 mill's own command codes: scans, settings, stocker places and the automatic
// correction; the codes it shares with other models are the frame's.
#include "devapi/frame/FrameCommandCodes.h"

namespace nmr25cmd {

constexpr uint16_t kScanMove = 0x264;
constexpr uint16_t kSetValue266 = 0x266;
constexpr uint16_t kCommand267 = 0x267;
// The correction mode: one byte, on or off.
constexpr uint16_t kCorrectionMode = 0x276;
constexpr uint16_t kDistanceCorrection280 = 0x280;
constexpr uint16_t kSetDistanceCorrection281 = 0x281;
constexpr uint16_t kValue310 = 0x310;
constexpr uint16_t kSetValue311 = 0x311;
constexpr uint16_t kRotateSpindle = 0x3007;
constexpr uint16_t kScanResult = 0x3503;
// Stocker place index (0 to 63) is added to these bases.
constexpr uint16_t kStocker = 0x3600;
constexpr uint16_t kSetStocker = 0x3640;
// Setting index i (1 to 256) reads and writes with these bases + i.
constexpr uint16_t kSettingString = 0x3AFF;
constexpr uint16_t kSetSettingString = 0x3BFF;
constexpr uint16_t kSettingInts = 0x3CFF;
constexpr uint16_t kSetSettingInts = 0x3DFF;
constexpr uint16_t kSettingCount = 0x3F03;
constexpr uint16_t kSettingLength = 0x3F04;
// The service interface's values and switches.
constexpr uint16_t kValues3FD5 = 0x3FD5;
constexpr uint16_t kSetValues3FD6 = 0x3FD6;
constexpr uint16_t kPrepareAxes = 0x3FD7;
constexpr uint16_t kBlow = 0x3FDB;
constexpr uint16_t kValue3FDC = 0x3FDC;
constexpr uint16_t kSetValue3FDD = 0x3FDD;
constexpr uint16_t kSetValue3FEC = 0x3FEC;
// The automatic correction: a run lies between begin and end; the cancel byte reads 0
// when the machine cancelled it.
constexpr uint16_t kCorrectionCancelByte = 0x3FD8;
constexpr uint16_t kCorrectionEnd = 0x3FD9;
constexpr uint16_t kCorrectionBegin = 0x3FDA;
constexpr uint16_t kLastCleanUp = 0x3FDF;
constexpr uint16_t kToolSensorPosition = 0x3FE1;
constexpr uint16_t kMeasureToolSensor = 0x3FE2;
constexpr uint16_t kCommand3FE4 = 0x3FE4;
constexpr uint16_t kMeasureToolLength = 0x3FE5;
constexpr uint16_t kSelectedToolLength = 0x3A01;
constexpr uint16_t kMagazineDone = 0x3FE7;
constexpr uint16_t kCommand3FED = 0x3FED;
constexpr uint16_t kOtherDone = 0x3FEF;

// Every code above as the library sends it (an indexed one by its first).
constexpr uint16_t kCodes[] = {
    kScanMove, kSetValue266, kCommand267, kCorrectionMode, kDistanceCorrection280,
    kSetDistanceCorrection281, kValue310, kSetValue311, kRotateSpindle, kScanResult, kStocker,
    kSetStocker, kSettingString + 1, kSetSettingString + 1, kSettingInts + 1, kSetSettingInts + 1,
    kSettingCount, kSettingLength, kValues3FD5, kSetValues3FD6, kPrepareAxes, kBlow, kValue3FDC,
    kSetValue3FDD, kSetValue3FEC, kCorrectionCancelByte, kCorrectionEnd, kCorrectionBegin,
    kLastCleanUp, kToolSensorPosition, kMeasureToolSensor, kCommand3FE4, kMeasureToolLength,
    kSelectedToolLength, kMagazineDone, kCommand3FED, kOtherDone,
};
static_assert(framecmd::AllDistinct(kCodes));
static_assert(framecmd::NoneInFrame(kCodes));

}  // namespace nmr25cmd
