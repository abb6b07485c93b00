// The NMR-25 service interface, every slot against an emulated machine of either byte
// order: what the caller gets back and the bytes the machine receives.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "devapi/models/nmr25/NMR25ServiceAPI.h"
#include "tests/devapi/nmr25/Nmr25Machine.h"
#include "tests/support/devapi/InterfaceHarness.h"
#include "tests/support/devapi/SlotIndex.h"

using devsim::MachineEmulator;

namespace {

// One table row: a name for the trace, what the machine stores before the calls, the calls made on
// the interface, and the commands the machine must receive in order.
struct Nmr25Case {
    const char* name;
    std::function<void(MachineEmulator&)> arrange;
    std::function<void(INMR25ServiceAPI&)> act;
    // Each entry pairs a command code with its fields. An empty field list means a command with no
    // payload, as for every read here.
    std::vector<Sent> sent;
};

// Arrange step for cases that need nothing stored on the machine.
void None(MachineEmulator&) {}

// Six int32 fields in the order x, y, z, a, b, c, which is how the move and limit-offset payloads
// carry the axes.
std::vector<Field> Axes(const AxisPosition& p) { return {I32(p.x), I32(p.y), I32(p.z), I32(p.a), I32(p.b), I32(p.c)}; }

// Compares every byte of the two structs at once and prints each axis of the result on a mismatch.
void ExpectPosition(const AxisPosition& got, const AxisPosition& want) {
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0)
        << got.x << " " << got.y << " " << got.z << " " << got.a << " " << got.b << " " << got.c;
}

// Stores the six axes under one code, in the same order that Axes sends them.
void StorePosition(MachineEmulator& m, uint16_t code, const AxisPosition& p) {
    m.SetStoredInt32s(code, {p.x, p.y, p.z, p.a, p.b, p.c});
}

// The last axis has four different bytes and a sign, so a wrong byte order or lost sign shows up
// in the result.
const AxisPosition kTarget = {1000, 2000, 3000, -4, 5, -0x01020304};
// kMinimum and kMaximum are the first and last six of the twelve values stored under 0x25B, which
// GetWorkspace splits into its two results.
const AxisPosition kMinimum = {-1, -2, -3, -4, -5, -6};
const AxisPosition kMaximum = {100000, 200000, 300000, 360000, 1, 0x7FFFFFFF};

std::vector<Field> Twelve(std::vector<int64_t> values) {
    std::vector<Field> fields;
    for (int64_t v : values) fields.push_back(I32(v));
    return fields;
}

const std::vector<Nmr25Case> kCases = {
    {"Version", None, [](INMR25ServiceAPI& api) { EXPECT_STREQ(api.GetVersion(), "V100"); }, {}},
    {"PositionsWorkspaceAndLimitOffset",
     [](MachineEmulator& m) {
         // Each code holds different values, so a getter that reads the wrong code fails its
         // comparison.
         StorePosition(m, 0x250, {250, 0, 0, 0, 0, -250});
         StorePosition(m, 0x251, {251, 1, 2, 3, 4, 5});
         StorePosition(m, 0x252, kTarget);
         StorePosition(m, 0x253, {-253, 0x01020304, 0, 0, 0, 1});
         // Twelve values under one code: GetWorkspace returns the first six as its first result
         // and the last six as its second.
         m.SetStoredInt32s(0x25B, {-1, -2, -3, -4, -5, -6, 100000, 200000, 300000, 360000, 1, 0x7FFFFFFF});
         StorePosition(m, 0x284, {7, 8, 9, 10, 11, 12});
     },
     [](INMR25ServiceAPI& api) {
         // The getters are called out of code order (0x251 before 0x250), and the expected reads
         // follow the call order, not the code order.
         AxisPosition p{}, q{};
         ASSERT_TRUE(api.GetPosition251(&p));
         ExpectPosition(p, {251, 1, 2, 3, 4, 5});
         ASSERT_TRUE(api.GetPosition250(&p));
         ExpectPosition(p, {250, 0, 0, 0, 0, -250});
         ASSERT_TRUE(api.GetCurrentPosition(&p));
         ExpectPosition(p, {-253, 0x01020304, 0, 0, 0, 1});
         ASSERT_TRUE(api.GetPosition252(&p));
         ExpectPosition(p, kTarget);
         ASSERT_TRUE(api.GetWorkspace(&p, &q));
         ExpectPosition(p, kMinimum);
         ExpectPosition(q, kMaximum);
         ASSERT_TRUE(api.GetLimitOffset(&p));
         ExpectPosition(p, {7, 8, 9, 10, 11, 12});
     },
     {{0x251, {}}, {0x250, {}}, {0x253, {}}, {0x252, {}}, {0x25B, {}}, {0x284, {}}}},
    {"MovesCarrySpeedZeroAndTheSixAxes", None,
     [](INMR25ServiceAPI& api) {
         // Each move payload is the speed as an int16, an int16 zero, then the six axes. 0xFFFE
         // checks the top of the 16-bit field.
         EXPECT_TRUE(api.MoveTo260(&kTarget, 300));
         EXPECT_TRUE(api.MoveTo262(&kTarget, 0xFFFE));
         EXPECT_TRUE(api.MoveTo(&kTarget, 1));
     },
     [] {
         std::vector<Sent> sent;
         // Builds the three expected payloads the same way. MoveTo260, MoveTo262 and MoveTo use
         // 0x260, 0x262 and 0x263.
         for (auto [code, speed] : {std::pair<uint16_t, int>{0x260, 300}, {0x262, 0xFFFE}, {0x263, 1}}) {
             std::vector<Field> payload = {I16(speed), I16(0)};
             for (const Field& f : Axes(kTarget)) payload.push_back(f);
             sent.push_back({code, payload});
         }
         return sent;
     }()},
    {"SetLimitOffset", None, [](INMR25ServiceAPI& api) { EXPECT_TRUE(api.SetLimitOffset(&kTarget)); },
     {{0x285, Axes(kTarget)}}},
    {"LoadChecksSendCurrentSpeedTarget", None,
     [](INMR25ServiceAPI& api) {
         // The payload reverses the argument order: (-14000, 50, 80) goes out as int16 80, int16
         // 50, then int32 -14000.
         EXPECT_TRUE(api.StartLoadCheckX(-14000, 50, 80));
         EXPECT_TRUE(api.StartLoadCheckY(1, 2, 3));
         // 0xFFFF and 0 probe both ends of the 16-bit fields, and 0x01020304 checks the byte order
         // of the int32.
         EXPECT_TRUE(api.StartLoadCheckZ(0x01020304, 0xFFFF, 0));
         EXPECT_TRUE(api.StartLoadCheckA(-1, 7, 9));
     },
     {{0x350, {I16(80), I16(50), I32(-14000)}},
      {0x351, {I16(3), I16(2), I32(1)}},
      {0x352, {I16(0), I16(0xFFFF), I32(0x01020304)}},
      {0x353, {I16(9), I16(7), I32(-1)}}}},
    {"CommandsWithoutPayload", None,
     [](INMR25ServiceAPI& api) {
         // None of these commands carries a payload. PrepareAxes uses 0x3FD7 and CancelJob uses
         // 0x273.
         EXPECT_TRUE(api.SendCommand267());
         EXPECT_TRUE(api.CancelJob());
         EXPECT_TRUE(api.PrepareAxes());
         EXPECT_TRUE(api.ClearSpindleUnitTime());
         EXPECT_TRUE(api.ClearSpindleMotorTime());
         EXPECT_TRUE(api.SendCommand29B());
         EXPECT_TRUE(api.SendCommand2C4());
     },
     {{0x267, {}}, {0x273, {}}, {0x3FD7, {}}, {0x337, {}}, {0x336, {}}, {0x29B, {}}, {0x2C4, {}}}},
    {"ValueSetters", None,
     [](INMR25ServiceAPI& api) {
         // SetValue266 sends only an int16, so 0x12345 arrives as 0x2345, its low 16 bits.
         EXPECT_TRUE(api.SetValue266(0x12345));
         EXPECT_TRUE(api.SetValue311(-311));
         EXPECT_TRUE(api.SetValue3002(0x01020304));
         // Both spindle speeds, including zero, go to 0x3004 as int32s, while GetSpindleSpeed
         // reads 0x3000.
         EXPECT_TRUE(api.SetSpindleSpeed(12000));
         EXPECT_TRUE(api.SetSpindleSpeed(0));
         EXPECT_TRUE(api.SetChuckCount(42));
         EXPECT_TRUE(api.SetValue3FDD(-2));
         // SetSystemMode writes 0x209, while GetSystemMode reads 0x208.
         EXPECT_TRUE(api.SetSystemMode(32));
         // The six values go out as six int32 fields under 0x3FD6.
         EXPECT_TRUE(api.SetValues3FD6({{1, -2, 3, -4, 5, 0x01020304}}));
         // SetValue3FEC sends a flag of 1 before the value. ResetValue3FEC sends 0 and 0 to the
         // same code.
         EXPECT_TRUE(api.SetValue3FEC(7));
         EXPECT_TRUE(api.ResetValue3FEC());
     },
     {{0x266, {I16(0x2345)}},
      {0x311, {I32(-311)}},
      {0x3002, {I32(0x01020304)}},
      {0x3004, {I32(12000)}},
      {0x3004, {I32(0)}},
      {0x3683, {I32(42)}},
      {0x3FDD, {I32(-2)}},
      {0x209, {I32(32)}},
      {0x3FD6, Twelve({1, -2, 3, -4, 5, 0x01020304})},
      {0x3FEC, {I32(1), I32(7)}},
      {0x3FEC, {I32(0), I32(0)}}}},
    {"ByteSetters", None,
     [](INMR25ServiceAPI& api) {
         // Booleans are sent as a single byte, 1 or 0.
         EXPECT_TRUE(api.SetByte29A(0xA5));
         EXPECT_TRUE(api.SetBlow(true));
         EXPECT_TRUE(api.SetBlow(false));
         EXPECT_TRUE(api.MoveAtcMotor(true));
         EXPECT_TRUE(api.MoveAtcMotor(false));
         // ChangeTool sends one byte, so 262 arrives as 6, its low byte.
         EXPECT_TRUE(api.ChangeTool(262));
         EXPECT_TRUE(api.ChangeTool(0));
     },
     {{0x29A, {U8(0xA5)}},
      {0x3FDB, {U8(1)}},
      {0x3FDB, {U8(0)}},
      {0x3681, {U8(1)}},
      {0x3681, {U8(0)}},
      {0x3680, {U8(6)}},
      {0x3680, {U8(0)}}}},
    {"ValueGetters",
     [](MachineEmulator& m) {
         m.SetStoredInt32s(0x310, {0x01020304});
         m.SetStoredInt32s(0x3000, {12000});
         m.SetStoredInt32s(0x3001, {-3001});
         m.SetStoredInt32s(0x3682, {77});
         m.SetStoredInt32s(0x3FDC, {-1});
         m.SetStoredInt32s(0x208, {6});
         // GetCurrentTool reads a single stored byte (200) under 0x3684, unlike the int32 getters
         // around it.
         m.SetStored(0x3684, {200});
         m.SetStoredInt32s(0x3FD5, {1, 2, 3, -4, -5, 0x01020304});
     },
     [](INMR25ServiceAPI& api) {
         EXPECT_EQ(api.GetValue310(), 0x01020304);
         EXPECT_EQ(api.GetSpindleSpeed(), 12000);
         EXPECT_EQ(api.GetValue3001(), -3001);
         int32_t count = 0;
         ASSERT_TRUE(api.GetChuckCount(&count));
         EXPECT_EQ(count, 77);
         int value = 0;
         ASSERT_TRUE(api.GetValue3FDC(&value)) << "-1 is a value here";
         EXPECT_EQ(value, -1);
         ASSERT_TRUE(api.GetSystemMode(&value));
         EXPECT_EQ(value, 6);
         EXPECT_EQ(api.GetCurrentTool(), 200);
         int32_t six[6] = {};
         ASSERT_TRUE(api.GetValues3FD5(six));
         EXPECT_EQ(std::vector<int32_t>(six, six + 6), (std::vector<int32_t>{1, 2, 3, -4, -5, 0x01020304}));
     },
     {{0x310, {}}, {0x3000, {}}, {0x3001, {}}, {0x3682, {}}, {0x3FDC, {}}, {0x208, {}}, {0x3684, {}}, {0x3FD5, {}}}},
    {"SpindleTimesAndInfo",
     [](MachineEmulator& m) {
         // Each record carries a different value in the slot the other getter reads: the motor
         // time is the first int32 of 0x326, the unit time the second int32 of 0x327.
         const SpindleTimeRecord motor = {1111, -2, {1, 2, 3, 4}};
         const SpindleTimeRecord unit = {-3, 2222, {5, 6, 7, 8}};
         m.SetStored(0x326, Bytes(&motor, sizeof motor));
         m.SetStored(0x327, Bytes(&unit, sizeof unit));
         // GetSpindleInfo widens the four int16 words without sign, so -1 becomes 0xFFFF and
         // -0x8000 becomes 0x8000.
         SetStoredInt16s(m, 0x3008, {-1, 2, 0x0304, -0x8000});
     },
     [](INMR25ServiceAPI& api) {
         int time = 0;
         ASSERT_TRUE(api.GetSpindleMotorTime(&time));
         EXPECT_EQ(time, 1111) << "the first int32 of 0x326";
         ASSERT_TRUE(api.GetSpindleUnitTime(&time));
         EXPECT_EQ(time, 2222) << "the second int32 of 0x327";
         int all[4] = {};
         ASSERT_TRUE(api.GetSpindleInfo(all, 4));
         EXPECT_EQ(std::vector<int>(all, all + 4), (std::vector<int>{0xFFFF, 2, 0x0304, 0x8000})) << "unsigned words";
         int two[4] = {9, 9, 9, 9};
         // With a count of 2 only the first two entries are written and the 9s stay. Each call
         // reads 0x3008 once, hence two reads in the list.
         ASSERT_TRUE(api.GetSpindleInfo(two, 2));
         EXPECT_EQ(std::vector<int>(two, two + 4), (std::vector<int>{0xFFFF, 2, 9, 9})) << "only count values stored";
     },
     {{0x326, {}}, {0x327, {}}, {0x3008, {}}, {0x3008, {}}}},
    {"DistanceCorrectionsInPartsPerMillion",
     [](MachineEmulator& m) {
         // measured, then base: exact, a third, a half rounded away from zero, negative.
         // ppm(i) = round(measured * 1000000 / base) - 1000000, halves away from zero:
         //   1000500 / 1000000 -> 1000500 - 1000000 = 500
         //   1 / 3             -> 333333.3 -> 333333 - 1000000 = -666667
         //   1 / 2000000       -> 0.5 -> 1 - 1000000 = -999999
         //   999000 / 1000000  -> 999000 - 1000000 = -1000
         //   5 / 5             -> 1000000 - 1000000 = 0
         //   0 / 1             -> 0 - 1000000 = -1000000
         // Writing sends value + 1000000 for each axis, then six bases of 1000000.
         m.SetStoredInt32s(0x280, {1000500, 1, 1, 999000, 5, 0, 1000000, 3, 2000000, 1000000, 5, 1});
         // Twelve 7s make each measured value equal its base, so GetDistanceCorrection, which
         // reads 0x282, returns six zeros.
         m.SetStoredInt32s(0x282, {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7});
     },
     [](INMR25ServiceAPI& api) {
         int32_t ppm[6] = {};
         ASSERT_TRUE(api.GetDistanceCorrection280(ppm));
         EXPECT_EQ(std::vector<int32_t>(ppm, ppm + 6), (std::vector<int32_t>{500, -666667, -999999, -1000, 0, -1000000}));
         ASSERT_TRUE(api.GetDistanceCorrection(ppm));
         EXPECT_EQ(std::vector<int32_t>(ppm, ppm + 6), std::vector<int32_t>(6, 0)) << "measured equals base";
         const int32_t zeros[6] = {};
         // With zero corrections, each measured value sent is 1000000 over a base of 1000000:
         // twelve fields of 1000000 to 0x283.
         EXPECT_TRUE(api.SetDistanceCorrection(zeros));
         const int32_t values[6] = {500, -500, 0, 1, -1000000, 7};
         // Each value is sent plus 1000000: 500 becomes 1000500, -500 becomes 999500, and -1000000
         // becomes 0. The six bases follow.
         EXPECT_TRUE(api.SetDistanceCorrection281(values));
     },
     {{0x280, {}},
      {0x282, {}},
      {0x283, Twelve(std::vector<int64_t>(12, 1000000))},
      {0x281, Twelve({1000500, 999500, 1000000, 1000001, 0, 1000007, 1000000, 1000000, 1000000, 1000000, 1000000,
                      1000000})}}},
    {"StockerOffsets", [](MachineEmulator& m) { m.SetStoredInt32s(0x3606, {-171000, 344000, 21600}); },
     [](INMR25ServiceAPI& api) {
         // Index 6 reads 0x3606 (getters use 0x3600 plus the index), and setter index 0 writes
         // 0x3640.
         StockerOffset offset{};
         ASSERT_TRUE(api.GetStockerOffset(6, &offset));
         EXPECT_EQ(offset.x, -171000);
         EXPECT_EQ(offset.y, 344000);
         EXPECT_EQ(offset.z, 21600);
         EXPECT_TRUE(api.SetStockerOffset(0, {1, -2, 0x01020304}));
     },
     {{0x3606, {}}, {0x3640, {I32(1), I32(-2), I32(0x01020304)}}}},
    {"SettingTexts",
     [](MachineEmulator& m) {
         // 0x3F04 holds the setting text field length, 8 bytes here, as GetSettingStringLength
         // confirms.
         m.SetStored(0x3F04, {8});
         // Setting n is read from 0x3AFF + n: setting 1 from 0x3B00 and setting 256 from 0x3BFF.
         // Setters use 0x3BFF + n.
         m.SetStored(0x3B00, {'A', 'B', 'C', 0, 'x', 'x', 'x', 'x'});
         m.SetStored(0x3BFF, {'1', '2', '3', '4', '5', '6', '7', '8'});
     },
     [](INMR25ServiceAPI& api) {
         // Every get or set of a setting text first reads 0x3F04 for the field length, then
         // touches the setting's own code.
         int length = 0;
         ASSERT_TRUE(api.GetSettingStringLength(&length));
         EXPECT_EQ(length, 8);
         char text[16] = {};
         ASSERT_TRUE(api.GetSettingString(1, text, sizeof text));
         EXPECT_STREQ(text, "ABC");
         ASSERT_TRUE(api.GetSettingString(256, text, sizeof text));
         EXPECT_STREQ(text, "12345678") << "a full field has no NUL of its own";
         char small[8] = {'k', 'k', 'k', 'k', 'k', 'k', 'k', 0};
         // The read of 0x3BFF is still sent, but the 8-byte buffer cannot hold 8 characters plus a
         // NUL, so the call fails and the buffer is left as it was.
         EXPECT_FALSE(api.GetSettingString(256, small, sizeof small)) << "9 bytes with the NUL";
         EXPECT_STREQ(small, "kkkkkkk");
         // A long text is cut to 7 characters plus a NUL to fill the 8-byte field, and a short one
         // is padded with zeros.
         EXPECT_TRUE(api.SetSettingString(1, "LONGER THAN THE FIELD"));
         EXPECT_TRUE(api.SetSettingString(256, "ab"));
     },
     {{0x3F04, {}},
      {0x3F04, {}},
      {0x3B00, {}},
      {0x3F04, {}},
      {0x3BFF, {}},
      {0x3F04, {}},
      {0x3BFF, {}},
      {0x3F04, {}},
      {0x3C00, {U8('L'), U8('O'), U8('N'), U8('G'), U8('E'), U8('R'), U8(' '), U8(0)}},
      {0x3F04, {}},
      {0x3CFF, {U8('a'), U8('b'), U8(0), U8(0), U8(0), U8(0), U8(0), U8(0)}}}},
    {"EmptySettingText", [](MachineEmulator& m) { m.SetStored(0x3F04, {0}); },
     [](INMR25ServiceAPI& api) {
         // With a field length of 0 the get succeeds with an empty string. The set fails after
         // reading the length and sends nothing more.
         char text[4] = {'z', 'z', 'z', 0};
         ASSERT_TRUE(api.GetSettingString(3, text, sizeof text));
         EXPECT_STREQ(text, "");
         EXPECT_FALSE(api.SetSettingString(3, "a")) << "no room even for the NUL";
     },
     {{0x3F04, {}}, {0x3F04, {}}}},
    {"SettingLists",
     [](MachineEmulator& m) {
         // 0x3F03 holds the list capacity, 4 here. Setting 1 reads 0x3D00: its first int32 is the
         // value and the rest is the list.
         m.SetStored(0x3F03, {4});
         m.SetStoredInt32s(0x3D00, {-9, 10, 20, 30, 40});
     },
     [](INMR25ServiceAPI& api) {
         int value = 0;
         int list[4] = {0, 0, 0, 0};
         // A capacity of 2 copies only 10 and 20, and the other entries stay 0.
         ASSERT_TRUE(api.GetSettingInts(1, &value, list, 2));
         EXPECT_EQ(value, -9);
         EXPECT_EQ(std::vector<int>(list, list + 4), (std::vector<int>{10, 20, 0, 0})) << "at most the capacity";
         const int two[2] = {5, 6};
         // The value is sent first, then the list padded with zeros up to the stored capacity of
         // 4. With six entries, only the first four go out.
         EXPECT_TRUE(api.SetSettingInts(1, 9, two, 2));
         const int six[6] = {1, 2, 3, 4, 5, 6};
         EXPECT_TRUE(api.SetSettingInts(256, 0x01020304, six, 6));
     },
     {{0x3F03, {}},
      {0x3D00, {}},
      {0x3F03, {}},
      {0x3E00, {I32(9), I32(5), I32(6), I32(0), I32(0)}},
      {0x3F03, {}},
      {0x3EFF, {I32(0x01020304), I32(1), I32(2), I32(3), I32(4)}}}},
    {"EmptySettingList",
     [](MachineEmulator& m) {
         m.SetStored(0x3F03, {0});
         // Setting 6 reads 0x3D05. With capacity 0 only the value comes back, and a null list with
         // count 0 is accepted.
         m.SetStoredInt32s(0x3D05, {123});
     },
     [](INMR25ServiceAPI& api) {
         int value = 0;
         ASSERT_TRUE(api.GetSettingInts(6, &value, nullptr, 0));
         EXPECT_EQ(value, 123);
     },
     {{0x3F03, {}}, {0x3D05, {}}}},
    {"UnitFirmwareVersionAndSystemReport",
     [](MachineEmulator& m) {
         m.SetStoredText(0x103, "C-2.04");
         m.SetStoredText(0x2C0, "NMR-25 report\n");
     },
     [](INMR25ServiceAPI& api) {
         // With a null buffer the call still reads 0x103 and returns the size needed: 7, which is
         // six characters plus a NUL. Index n reads 0x101 + n.
         EXPECT_EQ(api.GetUnitFirmwareVersion(nullptr, 0, 2), 7);
         char text[8] = {};
         EXPECT_EQ(api.GetUnitFirmwareVersion(text, sizeof text, 2), 7);
         EXPECT_STREQ(text, "C-2.04");
         // Index 255 would give 0x200, and -1 is below the range, so neither is sent to the
         // machine.
         EXPECT_EQ(api.GetUnitFirmwareVersion(text, sizeof text, 255), -1) << "no code beyond 0x1FF";
         EXPECT_EQ(api.GetUnitFirmwareVersion(text, sizeof text, -1), -1);
         char report[32] = {};
         // 15 is the 14 characters plus the NUL.
         EXPECT_EQ(api.GetSystemReport(report, sizeof report), 15);
         EXPECT_STREQ(report, "NMR-25 report\n");
     },
     {{0x103, {}}, {0x103, {}}, {0x2C0, {}}}},
    {"ErrorCodes",
     [](MachineEmulator& m) {
         // Each error getter reads two int16 words from its code into its two results, keeping
         // their signs.
         SetStoredInt16s(m, 0x2C3, {0x0102, -2});
         SetStoredInt16s(m, 0x2C8, {0x7FFF, 3});
     },
     [](INMR25ServiceAPI& api) {
         int16_t a = 0, b = 0;
         ASSERT_TRUE(api.GetSystemError(&a, &b));
         EXPECT_EQ(a, 0x0102);
         EXPECT_EQ(b, -2);
         ASSERT_TRUE(api.GetFatalError(&a, &b));
         EXPECT_EQ(a, 0x7FFF);
         EXPECT_EQ(b, 3);
     },
     {{0x2C3, {}}, {0x2C8, {}}}},
    {"EndUpdateModeIsSentWithoutWaiting", None, [](INMR25ServiceAPI& api) { EXPECT_TRUE(api.EndUpdateMode()); },
     {{0x279, {I32(0)}}}},
};

// The parameter says whether the emulated machine uses the swapped byte order.
class Nmr25Service : public testing::TestWithParam<bool> {};

}  // namespace

// Each case gets a fresh connected machine, so commands from one case never appear in another
// case's list. Nmr25Machine has already cleared the handshake.
TEST_P(Nmr25Service, EverySlotAgainstTheMachine) {
    const bool swapped = GetParam();
    for (const Nmr25Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Nmr25Machine f(swapped);
        ASSERT_TRUE(f.connected);
        // Confirms the controller detected the machine's byte order before any case depends on it.
        ASSERT_EQ(f.controller.ByteSwapped(), swapped);
        c.arrange(f.machine);
        CNMR25ServiceAPI api(&f.controller);
        c.act(api);
        // Compares the commands the machine received with the case's list, passing the byte order
        // in use.
        ExpectReceived(f.machine, c.sent, swapped);
    }
}

// Runs every case twice, named HostOrder and Swapped.
INSTANTIATE_TEST_SUITE_P(ByteOrders, Nmr25Service, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Swapped" : "HostOrder"; });

// Pins the slot index of chosen methods so the interface layout cannot shift unnoticed. The last
// method must occupy slot kOperationCount - 1.
TEST(Nmr25Service, SlotOrder) {
    EXPECT_EQ(SlotIndex(&INMR25ServiceAPI::GetVersion), 0);
    EXPECT_EQ(SlotIndex(&INMR25ServiceAPI::OutputFile), 1);
    EXPECT_EQ(SlotIndex(&INMR25ServiceAPI::SendData), 2);
    EXPECT_EQ(SlotIndex(&INMR25ServiceAPI::GetPosition251), 5);
    EXPECT_EQ(SlotIndex(&INMR25ServiceAPI::GetWorkspace), 9);
    EXPECT_EQ(SlotIndex(&INMR25ServiceAPI::GetSystemReport), 16);
    EXPECT_EQ(SlotIndex(&INMR25ServiceAPI::SetValues3FD6), 20);
    EXPECT_EQ(SlotIndex(&INMR25ServiceAPI::GetSettingInts), 27);
    EXPECT_EQ(SlotIndex(&INMR25ServiceAPI::SetByte29A), 32);
    EXPECT_EQ(SlotIndex(&INMR25ServiceAPI::PrepareAxes), 38);
    EXPECT_EQ(SlotIndex(&INMR25ServiceAPI::GetSpindleInfo), 47);
    EXPECT_EQ(SlotIndex(&INMR25ServiceAPI::SetStockerOffset), 54);
    EXPECT_EQ(SlotIndex(&INMR25ServiceAPI::ExecuteCorrection), 55);
    EXPECT_EQ(SlotIndex(&INMR25ServiceAPI::GetSystemMode), 59);
    EXPECT_EQ(SlotIndex(&INMR25ServiceAPI::ResetValue3FEC), INMR25ServiceAPI::kOperationCount - 1);
}

// A machine that refuses every command: each operation fails and leaves what the caller
// passed for its results as it was.
TEST(Nmr25Service, RefusedCommandsFailAndLeaveResultsAlone) {
    Nmr25Machine f;
    ASSERT_TRUE(f.connected);
    f.SetFaults([](devsim::Faults& faults) { faults.refuseCommand = true; });
    CNMR25ServiceAPI api(&f.controller);
    const AxisPosition untouched = {9, 9, 9, 9, 9, 9};
    AxisPosition p = untouched, q = untouched;
    // Each getter leaves its result arguments unchanged when the command is refused.
    EXPECT_FALSE(api.GetCurrentPosition(&p));
    EXPECT_FALSE(api.GetWorkspace(&p, &q));
    ExpectPosition(p, untouched);
    ExpectPosition(q, untouched);
    EXPECT_FALSE(api.MoveTo(&kTarget, 1));
    EXPECT_FALSE(api.SetLimitOffset(&kTarget));
    int32_t six[6] = {5, 5, 5, 5, 5, 5};
    EXPECT_FALSE(api.GetDistanceCorrection(six));
    EXPECT_FALSE(api.GetValues3FD5(six));
    EXPECT_EQ(std::vector<int32_t>(six, six + 6), std::vector<int32_t>(6, 5));
    // Getters that return their value directly answer -1 on failure.
    EXPECT_EQ(api.GetValue310(), -1);
    EXPECT_EQ(api.GetSpindleSpeed(), -1);
    EXPECT_EQ(api.GetCurrentTool(), -1);
    int value = 5;
    EXPECT_FALSE(api.GetSpindleMotorTime(&value));
    EXPECT_FALSE(api.GetValue3FDC(&value));
    EXPECT_FALSE(api.GetSettingStringLength(&value));
    EXPECT_EQ(value, 5);
    int info[4] = {5, 5, 5, 5};
    EXPECT_FALSE(api.GetSpindleInfo(info, 4));
    EXPECT_EQ(info[0], 5);
    // "keep" must survive all three failing text calls below.
    char text[8] = "keep";
    EXPECT_FALSE(api.GetSettingString(1, text, sizeof text));
    EXPECT_EQ(api.GetUnitFirmwareVersion(text, sizeof text, 0), -1);
    EXPECT_EQ(api.GetSystemReport(text, sizeof text), -1);
    EXPECT_STREQ(text, "keep");
    StockerOffset offset{5, 5, 5};
    EXPECT_FALSE(api.GetStockerOffset(1, &offset));
    EXPECT_EQ(offset.x, 5);
    EXPECT_FALSE(api.ChangeTool(1));
    EXPECT_FALSE(api.SetSettingInts(1, 0, nullptr, 0));
    // An unreadable mode is stored as -1, and the call still answers true.
    value = 5;
    EXPECT_TRUE(api.GetSystemMode(&value));
    EXPECT_EQ(value, -1);
}

// Setters the machine must have finished fail on a machine that never finishes; the
// others return once it has accepted them.
TEST(Nmr25Service, CompletedSettersWaitForTheMachine) {
    Nmr25Machine f;
    ASSERT_TRUE(f.connected);
    // A stored list capacity and text field length let the setting setters reach their command, so
    // any failure comes from waiting for completion.
    f.machine.SetStored(0x3F03, {1});
    f.machine.SetStored(0x3F04, {4});
    // The machine accepts commands but never reports them finished.
    f.SetFaults([](devsim::Faults& faults) { faults.neverCompleted = true; });
    CNMR25ServiceAPI api(&f.controller);
    const int32_t zeros[6] = {};
    const struct {
        const char* name;
        std::function<bool()> call;
        bool waits;
    } cases[] = {
        {"SetLimitOffset", [&] { return api.SetLimitOffset(&kTarget); }, true},
        {"SetDistanceCorrection", [&] { return api.SetDistanceCorrection(zeros); }, true},
        {"SetDistanceCorrection281", [&] { return api.SetDistanceCorrection281(zeros); }, true},
        {"SetValues3FD6", [&] { return api.SetValues3FD6({}); }, true},
        {"SetValue311", [&] { return api.SetValue311(1); }, true},
        {"SetChuckCount", [&] { return api.SetChuckCount(1); }, true},
        {"SetValue3FDD", [&] { return api.SetValue3FDD(1); }, true},
        {"SetSystemMode", [&] { return api.SetSystemMode(1); }, true},
        {"ClearSpindleUnitTime", [&] { return api.ClearSpindleUnitTime(); }, true},
        {"ClearSpindleMotorTime", [&] { return api.ClearSpindleMotorTime(); }, true},
        {"SetStockerOffset", [&] { return api.SetStockerOffset(1, {}); }, true},
        {"SetSettingString", [&] { return api.SetSettingString(1, "a"); }, true},
        {"SetSettingInts", [&] { return api.SetSettingInts(1, 0, nullptr, 0); }, true},
        {"MoveTo", [&] { return api.MoveTo(&kTarget, 1); }, false},
        {"StartLoadCheckA", [&] { return api.StartLoadCheckA(1, 1, 1); }, false},
        {"SetValue266", [&] { return api.SetValue266(1); }, false},
        {"SetSpindleSpeed", [&] { return api.SetSpindleSpeed(1); }, false},
        {"SetValue3002", [&] { return api.SetValue3002(1); }, false},
        {"ChangeTool", [&] { return api.ChangeTool(1); }, false},
        {"MoveAtcMotor", [&] { return api.MoveAtcMotor(true); }, false},
        {"SetBlow", [&] { return api.SetBlow(true); }, false},
        {"SetByte29A", [&] { return api.SetByte29A(1); }, false},
        {"SetValue3FEC", [&] { return api.SetValue3FEC(1); }, false},
        {"PrepareAxes", [&] { return api.PrepareAxes(); }, false},
        {"CancelJob", [&] { return api.CancelJob(); }, false},
    };
    // Setters marked as waiting must return false, and the others return true once the machine has
    // accepted them.
    for (const auto& c : cases) EXPECT_EQ(c.call(), !c.waits) << c.name;
}

// Indices outside an indexed command's own range would reach another command's code.
TEST(Nmr25Service, OutOfRangeIndicesNeverReachTheMachine) {
    Nmr25Machine f;
    ASSERT_TRUE(f.connected);
    CNMR25ServiceAPI api(&f.controller);
    char text[8] = {};
    int value = 0;
    StockerOffset offset{};
    // Setting indices run from 1 to 256, so 0, 257 and -1 are all outside the range.
    for (const int index : {0, 257, -1}) {
        EXPECT_FALSE(api.GetSettingString(index, text, sizeof text)) << index;
        EXPECT_FALSE(api.SetSettingString(index, "a")) << index;
        EXPECT_FALSE(api.GetSettingInts(index, &value, nullptr, 0)) << index;
        EXPECT_FALSE(api.SetSettingInts(index, 0, nullptr, 0)) << index;
    }
    // 0x3600 + 64 is the first setter's code, 0x3640 + 64 the tool change.
    for (const int index : {-1, 64, 1000}) {
        // Stocker indices run from 0 to 63.
        EXPECT_FALSE(api.GetStockerOffset(index, &offset)) << index;
        EXPECT_FALSE(api.SetStockerOffset(index, {})) << index;
    }
    // No command at all is sent for any rejected index.
    EXPECT_TRUE(f.machine.Commands().empty());
}

// A base value of 0 has no ratio: the correction is not reported as -1000001 ppm.
TEST(Nmr25Service, DistanceCorrectionWithAZeroBaseFails) {
    Nmr25Machine f;
    ASSERT_TRUE(f.connected);
    // The third base in 0x282 is 0, so GetDistanceCorrection has no ratio to compute and fails.
    f.machine.SetStoredInt32s(0x282, {1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1});
    // INT32_MAX over a base of 1 gives a ratio beyond an int32 once scaled by 1000000.
    f.machine.SetStoredInt32s(0x280, {INT32_MAX, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    CNMR25ServiceAPI api(&f.controller);
    int32_t ppm[6] = {3, 3, 3, 3, 3, 3};
    EXPECT_FALSE(api.GetDistanceCorrection(ppm));
    EXPECT_FALSE(api.GetDistanceCorrection280(ppm)) << "a ratio beyond an int32";
    EXPECT_EQ(std::vector<int32_t>(ppm, ppm + 6), std::vector<int32_t>(6, 3));
    // INT32_MAX - 999999 plus 1000000 is INT32_MAX + 1, so the setter refuses before sending
    // anything.
    const int32_t tooLarge[6] = {INT32_MAX - 999999, 0, 0, 0, 0, 0};
    f.machine.ClearCommands();
    EXPECT_FALSE(api.SetDistanceCorrection(tooLarge)) << "the measured value would wrap";
    EXPECT_TRUE(f.machine.Commands().empty());
}

// The raw send goes to the bulk pipe as one block: no command, no status poll.
TEST(Nmr25Service, SendDataWritesTheBulkPipeWithoutACommand) {
    Nmr25Machine f;
    ASSERT_TRUE(f.connected);
    // The send succeeds despite a status fault, which shows it does not depend on a status reply.
    f.SetFaults([](devsim::Faults& faults) { faults.shortStatus = true; });
    CNMR25ServiceAPI api(&f.controller);
    std::vector<uint8_t> firmware(10000);
    // The low byte of i * 7 gives a varying pattern, so reordered or dropped blocks would alter
    // the job data.
    for (size_t i = 0; i < firmware.size(); ++i) firmware[i] = static_cast<uint8_t>(i * 7);
    ASSERT_TRUE(api.SendData(firmware.data(), static_cast<int>(firmware.size())));
    EXPECT_TRUE(f.machine.Commands().empty());
    const auto jobs = f.machine.PrintJobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].data, firmware);
    // A null pointer or a negative length makes SendData return false.
    EXPECT_FALSE(api.SendData(nullptr, 4));
    EXPECT_FALSE(api.SendData(firmware.data(), -1));
}

// A file that cannot be opened fails before any command or print job reaches the machine.
TEST(Nmr25Service, OutputFileOfAMissingFileFailsWithoutTheMachine) {
    Nmr25Machine f;
    ASSERT_TRUE(f.connected);
    CNMR25ServiceAPI api(&f.controller);
    EXPECT_FALSE(api.OutputFile("/nonexistent/halvik-nmr25-cut-data", nullptr));
    EXPECT_TRUE(f.machine.Commands().empty());
    EXPECT_TRUE(f.machine.PrintJobs().empty());
}
