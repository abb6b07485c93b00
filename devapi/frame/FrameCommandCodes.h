#pragma once
// The command codes of the protocol's common part: the generic control, service and
// production interfaces, and the codes more than one model family sends with one meaning.
// A model's own codes live in its list beside its controller; a code lives in one list only.
// The emulator keeps its own table of these numbers on purpose, so one wrong code cannot
// be wrong on both sides.
#include <algorithm>
#include <cstdint>
#include <span>

namespace framecmd {

// Command 4 carries no payload; the libraries send it without waiting on the status.
constexpr uint16_t kCommand4 = 4;
// 0x101 + index (0 to 254) answers a text; index 0 is the firmware version.
constexpr uint16_t kTextByIndex = 0x101;

// Identity, settings and raw values of the control and service interfaces.
constexpr uint16_t kSerialNumber = 0x200;
constexpr uint16_t kSetSerialNumber = 0x201;
constexpr uint16_t kUsbId = 0x202;
constexpr uint16_t kSetUsbId = 0x203;
constexpr uint16_t kValue205 = 0x205;
constexpr uint16_t kSetValues206 = 0x206;
constexpr uint16_t kValue207 = 0x207;
constexpr uint16_t kSystemMode = 0x208;
constexpr uint16_t kSetSystemMode = 0x209;
constexpr uint16_t kValue20A = 0x20A;
constexpr uint16_t kSetValue20B = 0x20B;
constexpr uint16_t kDeviceIdText = 0x20C;
constexpr uint16_t kValues20D = 0x20D;
constexpr uint16_t kSetValues20E = 0x20E;
constexpr uint16_t kBytes20F = 0x20F;
constexpr uint16_t kSetBytes210 = 0x210;
constexpr uint16_t kString211 = 0x211;
constexpr uint16_t kValue230 = 0x230;
// Panel LEDs {selector, mask} and the panel test (one int32 selector); the selectors below.
constexpr uint16_t kPanelLeds = 0x231;
constexpr uint16_t kPanelTest = 0x232;
constexpr uint16_t kSensorBits = 0x23A;
constexpr uint16_t kSetValue23F = 0x23F;
constexpr uint16_t kSetValue240 = 0x240;
constexpr uint16_t kSetValue241 = 0x241;

// Positions {X, Y, Z}, workspace, moves and axis offsets.
constexpr uint16_t kPosition250 = 0x250;
constexpr uint16_t kPosition251 = 0x251;
constexpr uint16_t kPosition252 = 0x252;
constexpr uint16_t kCurrentPosition = 0x253;
constexpr uint16_t kWorkspace = 0x25B;
constexpr uint16_t kMoveTo260 = 0x260;
constexpr uint16_t kMoveTo262 = 0x262;
constexpr uint16_t kMoveTo = 0x263;
constexpr uint16_t kCancelJob = 0x273;
constexpr uint16_t kCommand274 = 0x274;
constexpr uint16_t kCommand275 = 0x275;
constexpr uint16_t kEnterUpdateMode = 0x277;
constexpr uint16_t kEndUpdateMode = 0x279;
constexpr uint16_t kDistanceCorrection = 0x282;
constexpr uint16_t kSetDistanceCorrection = 0x283;
constexpr uint16_t kLimitOffset = 0x284;
constexpr uint16_t kSetLimitOffset = 0x285;
constexpr uint16_t kSetRecord290 = 0x290;
constexpr uint16_t kCommand291 = 0x291;
constexpr uint16_t kSetByte29A = 0x29A;
constexpr uint16_t kCommand29B = 0x29B;
constexpr uint16_t kCommand29C = 0x29C;

// Report, word array, error codes and device files.
constexpr uint16_t kSystemReport = 0x2C0;
constexpr uint16_t kWordArray = 0x2C1;
constexpr uint16_t kSetWordArray = 0x2C2;
constexpr uint16_t kSystemError = 0x2C3;
constexpr uint16_t kCommand2C4 = 0x2C4;
constexpr uint16_t kFatalError = 0x2C8;
constexpr uint16_t kParameterFileSize = 0x2E0;
constexpr uint16_t kParameterFileRead = 0x2E1;
constexpr uint16_t kParameterFileWrite = 0x2E2;
constexpr uint16_t kClearAllParameters = 0x2E3;
constexpr uint16_t kCommand2E4 = 0x2E4;
constexpr uint16_t kCommand2E5 = 0x2E5;
constexpr uint16_t kCommand2E6 = 0x2E6;
constexpr uint16_t kSecondFileSize = 0x2F0;
constexpr uint16_t kSecondFileRead = 0x2F1;
constexpr uint16_t kSecondFileWrite = 0x2F2;
constexpr uint16_t kCommand2F3 = 0x2F3;
constexpr uint16_t kCommand2F4 = 0x2F4;

// Spindle times, load checks (0x350 to 0x355: X, Y, Z, A, B, C), spindle and tool changer.
constexpr uint16_t kSpindleMotorTime = 0x326;
constexpr uint16_t kSpindleUnitTime = 0x327;
constexpr uint16_t kClearSpindleMotorTime = 0x336;
constexpr uint16_t kClearSpindleUnitTime = 0x337;
constexpr uint16_t kLoadCheckX = 0x350;
constexpr uint16_t kLoadCheckZ = kLoadCheckX + 2;
constexpr uint16_t kSpindleSpeed = 0x3000;
constexpr uint16_t kValue3001 = 0x3001;
constexpr uint16_t kSetValue3002 = 0x3002;
constexpr uint16_t kSetSpindleSpeed = 0x3004;
constexpr uint16_t kSpindleInfo = 0x3008;
constexpr uint16_t kInitializeAxes = 0x3500;
constexpr uint16_t kChangeTool = 0x3680;
constexpr uint16_t kAtcMotor = 0x3681;
constexpr uint16_t kChuckCount = 0x3682;
constexpr uint16_t kSetChuckCount = 0x3683;
constexpr uint16_t kCurrentTool = 0x3684;

// The codes of the generic interfaces and the engine, which every library of the common
// protocol form sends (an indexed code by its first).
constexpr uint16_t kGenericCodes[] = {
    kTextByIndex, kSerialNumber, kSetSerialNumber, kUsbId, kSetUsbId, kValue205, kSetValues206,
    kValue207, kSystemMode, kSetSystemMode, kValue20A, kSetValue20B, kDeviceIdText, kValues20D,
    kSetValues20E, kBytes20F, kSetBytes210, kString211, kValue230, kSensorBits, kSetValue23F,
    kSetValue240, kSetValue241, kCommand274, kCommand275, kEnterUpdateMode, kEndUpdateMode,
    kSetRecord290, kSetByte29A, kCommand29B, kCommand29C, kSystemReport, kWordArray, kSetWordArray,
    kSystemError, kCommand2C4, kFatalError, kParameterFileSize, kParameterFileRead,
    kParameterFileWrite, kClearAllParameters, kCommand2E4, kCommand2E5, kCommand2E6, kSecondFileSize,
    kSecondFileRead, kSecondFileWrite, kCommand2F3, kCommand2F4,
};
// The codes several model families send with one meaning.
constexpr uint16_t kSharedCodes[] = {
    kCommand4, kPanelLeds, kPanelTest, kPosition250, kPosition251, kPosition252, kCurrentPosition,
    kWorkspace, kMoveTo260, kMoveTo262, kMoveTo, kCancelJob, kDistanceCorrection,
    kSetDistanceCorrection, kLimitOffset, kSetLimitOffset, kCommand291, kSpindleMotorTime,
    kSpindleUnitTime, kClearSpindleMotorTime, kClearSpindleUnitTime, kLoadCheckX, kLoadCheckZ,
    kSpindleSpeed, kValue3001, kSetValue3002, kSetSpindleSpeed, kSpindleInfo, kInitializeAxes,
    kChangeTool, kAtcMotor, kChuckCount, kSetChuckCount, kCurrentTool,
};

// Selectors of the panel LEDs (besides a blink time in tens of milliseconds) and of the
// panel tests every model with a panel knows; further test selectors are the model's own.
namespace panel {
constexpr uint8_t kLedOff = 0x00;
constexpr uint8_t kLedOn = 0xFF;
constexpr uint8_t kLedFE = 0xFE;
constexpr uint8_t kLedReset = 0xFD;
constexpr int32_t kTestFB = 0xFB;
constexpr int32_t kTestBeep = 0xFC;
constexpr int32_t kTestFD = 0xFD;
constexpr int32_t kTestStop = 0xFE;
}  // namespace panel

// For the lists' compile-time checks: no code twice in one list, none in two lists.
constexpr bool AllDistinct(std::span<const uint16_t> codes) {
    for (size_t i = 0; i < codes.size(); ++i) {
        for (size_t j = i + 1; j < codes.size(); ++j) {
            if (codes[i] == codes[j]) return false;
        }
    }
    return true;
}
constexpr bool NoneShared(std::span<const uint16_t> a, std::span<const uint16_t> b) {
    return std::none_of(a.begin(), a.end(),
                        [b](uint16_t code) { return std::find(b.begin(), b.end(), code) != b.end(); });
}
// A model list's codes are its own: none is the frame's.
constexpr bool NoneInFrame(std::span<const uint16_t> codes) {
    return NoneShared(codes, kGenericCodes) && NoneShared(codes, kSharedCodes);
}
static_assert(AllDistinct(kGenericCodes) && AllDistinct(kSharedCodes) && NoneShared(kGenericCodes, kSharedCodes));

}  // namespace framecmd

// The port's queries, beside the commands.
namespace framequery {
constexpr uint16_t kStatus = 1;
constexpr uint16_t kProbe = 2;
constexpr uint16_t kReplyData = 3;
constexpr uint16_t kStatusRecord = 256;
}  // namespace framequery
