/*
 * Declares the printer's command codes as constants and checks them when the code is compiled.
 * Every code is also listed in kCodes. Two static assertions require that no code appears twice
 * and that none falls among the frame's own codes. A new code must therefore be added to kCodes as
 * well, or neither check covers it.
 */
#pragma once
// The impact printer's command codes, shared by its controller and interfaces. Its older
// protocol form renumbers the generic commands; only the firmware-version text (0x101) is
// the frame's.
#include "devapi/frame/FrameCommandCodes.h"

namespace zpm17cmd {
// Answers with text that the controller appends to a file together with its closing NUL.
constexpr uint16_t kSystemReport = 0x2000;
// Answers with one int16 that is read as unsigned: the parameter file's length in bytes.
constexpr uint16_t kParameterSize = 0x2200;
constexpr uint16_t kParameterRead = 0x2201;
constexpr uint16_t kParameterWrite = 0x2202;
// Value i (1 to 9) of the families is read with 0x50FF + i and written with 0x5108 + i.
constexpr uint16_t kFamilyRead = 0x50FF;
// Family write codes run from 0x5109 to 0x5111 and read codes from 0x5100 to 0x5108, so the two
// ranges meet without overlapping.
constexpr uint16_t kFamilyWrite = 0x5108;
constexpr uint16_t kByte1100 = 0x1100;
constexpr uint16_t kSensorBytes = 0x2001;
constexpr uint16_t kBytes2002 = 0x2002;
constexpr uint16_t kValue2010 = 0x2010;
constexpr uint16_t kValues2012 = 0x2012;
constexpr uint16_t kUsbId = 0x2020;
constexpr uint16_t kSetUsbId = 0x2021;
constexpr uint16_t kSerialNumber = 0x2030;
constexpr uint16_t kSetSerialNumber = 0x2031;
// The word array is read and written as int16; the write sends no more words than a prior length
// query offers.
constexpr uint16_t kWordArray = 0x2100;
constexpr uint16_t kSetWordArray = 0x2101;
constexpr uint16_t kWord2102 = 0x2102;
constexpr uint16_t kCommand2103 = 0x2103;
constexpr uint16_t kClearAllParameters = 0x2203;
constexpr uint16_t kCommand2204 = 0x2204;
constexpr uint16_t kValue2300 = 0x2300;
constexpr uint16_t kSetValue2301 = 0x2301;
constexpr uint16_t kLoadCheckY = 0x2510;
constexpr uint16_t kLoadCheckX = 0x2511;
constexpr uint16_t kLoadCheckZ = 0x2512;
constexpr uint16_t kByte2600 = 0x2600;
// Enter and end update mode are both sent without waiting, by the service interface and by the
// controller respectively.
constexpr uint16_t kEnterUpdateMode = 0x2602;
constexpr uint16_t kEndUpdateMode = 0x2603;
// Each of the five head moves carries a single int16 step.
constexpr uint16_t kMoveHeadLeftFront = 0x0506;
constexpr uint16_t kMoveHeadLeftRear = 0x0507;
constexpr uint16_t kMoveHeadRightFront = 0x0508;
constexpr uint16_t kMoveHeadRightRear = 0x0509;
constexpr uint16_t kMoveHeadCenter = 0x050A;
constexpr uint16_t kHeadUp = 0x5000;
constexpr uint16_t kWords5004 = 0x5004;
constexpr uint16_t kSetWords5005 = 0x5005;
constexpr uint16_t kValues5006 = 0x5006;
constexpr uint16_t kSetValues5007 = 0x5007;
constexpr uint16_t kValue5008 = 0x5008;
constexpr uint16_t kSetValue5009 = 0x5009;
// Answers with two int16. The first is the head-exchange count, and the second is written back
// unchanged when the count is set.
constexpr uint16_t kHeadExchange = 0x500A;
constexpr uint16_t kSetHeadExchange = 0x500B;
constexpr uint16_t kRecord5FF6 = 0x5FF6;
constexpr uint16_t kSetRecord5FF7 = 0x5FF7;
constexpr uint16_t kValues5FF8 = 0x5FF8;
constexpr uint16_t kSetValues5FF9 = 0x5FF9;
// Takes one byte: 0xFF switches the pointer on and 0x00 switches it off.
constexpr uint16_t kLaserPointer = 0x5FFA;
constexpr uint16_t kLaserPointerTime = 0x5FFB;
constexpr uint16_t kClearLaserPointerTime = 0x5FFC;

// Every code above as the library sends it (an indexed one by its first code).
constexpr uint16_t kCodes[] = {
    kSystemReport, kParameterSize, kParameterRead, kParameterWrite, kFamilyRead + 1, kFamilyWrite + 1,
    kByte1100, kSensorBytes, kBytes2002, kValue2010, kValues2012, kUsbId, kSetUsbId, kSerialNumber,
    kSetSerialNumber, kWordArray, kSetWordArray, kWord2102, kCommand2103, kClearAllParameters,
    kCommand2204, kValue2300, kSetValue2301, kLoadCheckY, kLoadCheckX, kLoadCheckZ, kByte2600,
    kEnterUpdateMode, kEndUpdateMode, kMoveHeadLeftFront, kMoveHeadLeftRear, kMoveHeadRightFront,
    kMoveHeadRightRear, kMoveHeadCenter, kHeadUp, kWords5004, kSetWords5005, kValues5006,
    kSetValues5007, kValue5008, kSetValue5009, kHeadExchange, kSetHeadExchange, kRecord5FF6,
    kSetRecord5FF7, kValues5FF8, kSetValues5FF9, kLaserPointer, kLaserPointerTime,
    kClearLaserPointerTime,
};
// Indexed families enter only by their first code, so this check sees 0x5100 and 0x5109 but not
// the codes that follow them.
static_assert(framecmd::AllDistinct(kCodes));
// The build stops if any code here is also one of the frame's codes.
static_assert(framecmd::NoneInFrame(kCodes));
}  // namespace zpm17cmd
