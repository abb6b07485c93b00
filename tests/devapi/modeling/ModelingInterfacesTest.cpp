// The modeling service interface, every slot against an emulated mill of either byte
// order: the bytes the machine receives, what the caller gets back, and the failures.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "devapi/models/modeling/ModelingServiceAPI.h"
#include "tests/devapi/modeling/KtrHarness.h"
#include "tests/support/devapi/SlotIndex.h"

using devsim::MachineEmulator;

namespace {

using Case = KtrCase<CModelingServiceAPI>;

// The six axes are stored as int32s in the order x, y, z, a, b, c under the given code.
void SetPosition(MachineEmulator& m, uint16_t code, const AxisPosition& p) {
    m.SetStoredInt32s(code, {p.x, p.y, p.z, p.a, p.b, p.c});
}

// The whole struct is compared byte for byte, so every axis is checked in one expectation.
void ExpectPosition(const AxisPosition& got, const AxisPosition& want) {
    EXPECT_EQ(Bytes(&got, sizeof got), Bytes(&want, sizeof want));
}

std::vector<Field> Axes(const AxisPosition& p) { return {I32(p.x), I32(p.y), I32(p.z), I32(p.a), I32(p.b), I32(p.c)}; }

// A move payload is the speed as a 16-bit field, a zero 16-bit field, then the six axes. For
// example MoveTo(&kP1, 300) sends 300, 0, 1000, 2000, 3000, 0, 0, 0.
std::vector<Field> MovePayload(uint16_t speed, const AxisPosition& p) {
    std::vector<Field> fields = {I16(speed), I16(0)};
    const auto axes = Axes(p);
    fields.insert(fields.end(), axes.begin(), axes.end());
    return fields;
}

// The numbers of a status record as a machine of the other byte order reverses them;
// the 18 raw bytes stay.
devsim::Form StatusRecordForm() {
    // The widths are nine 4-byte numbers, one 2-byte number and eighteen single bytes, 56 bytes in
    // all. Single bytes are the same in either byte order.
    return devsim::Form::Record({4, 4, 4, 4, 4, 4, 4, 4, 4, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
}

// Values such as 0x01020304 and 0x00010002 have distinct bytes and halves, so any wrong swap
// changes them. The raw bytes are 1 through 18.
StatusRecord SampleRecord() {
    StatusRecord r{};
    r.stateFlags = 0x00010002;
    r.flags = 0x01000020;
    r.position = {1000, -2000, 0x01020304, -4, 5, -6};
    r.spindleSpeed = 12000;
    r.value = -3;
    for (int i = 0; i < 18; ++i) r.raw[i] = static_cast<uint8_t>(i + 1);
    return r;
}

const AxisPosition kP1 = {1000, 2000, 3000, 0, 0, 0};
const AxisPosition kP2 = {-1, 0x01020304, -300000, 45000, -90000, 7};

// 4 + 4 + 4 × 2 makes 16 bytes per record. 0x0304 and 0xFFFE in the words show whether the 16-bit
// fields were swapped.
const SpindleTimeRecord kMotorTime = {0x01020304, -5, {1, 2, 0x0304, 0xFFFE}};
const SpindleTimeRecord kUnitTime = {77, 0x7FFFFFFF, {9, 8, 7, 6}};

// This table runs on both mills in both byte orders.
const std::vector<Case> kCases = {
    {"GetVersion", Nothing, [](CModelingServiceAPI& api, KtrFixture<>&) { EXPECT_STREQ(api.GetVersion(), "V100"); }, {}},
    {"StatusRecordConvertsEveryNumberButTheRawBytes",
     [](MachineEmulator& m) {
         const StatusRecord r = SampleRecord();
         // Storing the record with its form lets the swapped machine reverse each number the way a
         // machine of the other byte order would.
         m.SetStatusRecord(Bytes(&r, sizeof r), StatusRecordForm());
     },
     [](CModelingServiceAPI& api, KtrFixture<>&) {
         StatusRecord r{};
         ASSERT_TRUE(api.GetStatusRecord(&r));
         const StatusRecord want = SampleRecord();
         EXPECT_EQ(Bytes(&r, sizeof r), Bytes(&want, sizeof want));
     },
     {}},
    {"StatusRecordOfAMachineThatAnswersItsShortStatus",
     [](MachineEmulator& m) { m.SetStatusRecord(std::vector<uint8_t>(8, 0x11), devsim::Form::Int32s()); },
     [](CModelingServiceAPI& api, KtrFixture<>&) {
         StatusRecord r;
         // The 0x5A fill shows that the call writes the whole record. Although the reply's bytes
         // are 0x11, stateFlags and flags become all ones and the 48 bytes from position onward
         // become zero.
         std::memset(&r, 0x5A, sizeof r);
         ASSERT_TRUE(api.GetStatusRecord(&r));
         EXPECT_EQ(r.stateFlags, 0xFFFFFFFFu);
         EXPECT_EQ(r.flags, 0xFFFFFFFFu);
         EXPECT_EQ(Bytes(&r.position, 48), std::vector<uint8_t>(48, 0));
     },
     {}},
    {"StatusRecordOfAnyOtherLengthFailsAndLeavesTheRecord",
     [](MachineEmulator& m) { m.SetStatusRecord(std::vector<uint8_t>(40, 0x11), devsim::Form::Int32s()); },
     [](CModelingServiceAPI& api, KtrFixture<>&) {
         StatusRecord r;
         std::memset(&r, 0x5A, sizeof r);
         // 40 bytes is neither the short nor the full length, so the call fails and every byte
         // keeps its fill.
         EXPECT_FALSE(api.GetStatusRecord(&r));
         EXPECT_EQ(Bytes(&r, sizeof r), std::vector<uint8_t>(sizeof r, 0x5A));
     },
     {}},
    {"Positions",
     [](MachineEmulator& m) {
         // Each code holds different values, so reading the wrong code would show. 0x253 is the
         // current position and 0x284 the limit offset.
         SetPosition(m, 0x250, {250, 0, 0, 0, 0, -250});
         SetPosition(m, 0x251, {0, 251, 0, 0, 0, 0});
         SetPosition(m, 0x252, kP2);
         SetPosition(m, 0x253, kP1);
         SetPosition(m, 0x284, {1, 2, 3, 4, 5, 6});
     },
     [](CModelingServiceAPI& api, KtrFixture<>&) {
         AxisPosition p{};
         ASSERT_TRUE(api.GetPosition250(&p));
         ExpectPosition(p, {250, 0, 0, 0, 0, -250});
         ASSERT_TRUE(api.GetPosition251(&p));
         ExpectPosition(p, {0, 251, 0, 0, 0, 0});
         ASSERT_TRUE(api.GetPosition252(&p));
         ExpectPosition(p, kP2);
         ASSERT_TRUE(api.GetCurrentPosition(&p));
         ExpectPosition(p, kP1);
         ASSERT_TRUE(api.GetLimitOffset(&p));
         ExpectPosition(p, {1, 2, 3, 4, 5, 6});
     },
     {{0x250, {}}, {0x251, {}}, {0x252, {}}, {0x253, {}}, {0x284, {}}}},
    {"WorkspaceMinimumThenMaximum",
     [](MachineEmulator& m) { m.SetStoredInt32s(0x25B, {-1, -2, -3, -4, -5, -6, 10, 20, 30, 40, 50, 0x01020304}); },
     [](CModelingServiceAPI& api, KtrFixture<>&) {
         // 0x25B holds twelve int32 values: the first six are the minimum and the next six the
         // maximum.
         AxisPosition minimum{}, maximum{};
         ASSERT_TRUE(api.GetWorkspace(&minimum, &maximum));
         ExpectPosition(minimum, {-1, -2, -3, -4, -5, -6});
         ExpectPosition(maximum, {10, 20, 30, 40, 50, 0x01020304});
     },
     {{0x25B, {}}}},
    {"MovesSendSpeedZeroAndTheSixAxes", Nothing,
     [](CModelingServiceAPI& api, KtrFixture<>&) {
         EXPECT_TRUE(api.MoveTo(&kP1, 300));
         // Each move has its own code: 0x263 for MoveTo, 0x260 and 0x262 for the others. The speed
         // 0xFFFE goes out as the 16-bit 0xFFFE.
         EXPECT_TRUE(api.MoveTo260(&kP2, 0xFFFE));
         EXPECT_TRUE(api.MoveTo262(&kP1, 1));
     },
     {{0x263, MovePayload(300, kP1)}, {0x260, MovePayload(0xFFFE, kP2)}, {0x262, MovePayload(1, kP1)}}},
    {"LimitOffsetWrittenIsReadBack", Nothing,
     [](CModelingServiceAPI& api, KtrFixture<>&) {
         // SetLimitOffset sends the six axes on 0x285 with no speed field. With nothing arranged,
         // the read of 0x284 must return what was written.
         ASSERT_TRUE(api.SetLimitOffset(&kP2));
         AxisPosition p{};
         ASSERT_TRUE(api.GetLimitOffset(&p));
         ExpectPosition(p, kP2);
     },
     {{0x285, Axes(kP2)}, {0x284, {}}}},
    {"SpindleTimes",
     [](MachineEmulator& m) {
         m.SetStored(0x326, Bytes(&kMotorTime, sizeof kMotorTime));
         m.SetStored(0x327, Bytes(&kUnitTime, sizeof kUnitTime));
     },
     [](CModelingServiceAPI& api, KtrFixture<>&) {
         SpindleTimeRecord r{};
         ASSERT_TRUE(api.GetSpindleMotorTime(&r));
         EXPECT_EQ(Bytes(&r, sizeof r), Bytes(&kMotorTime, sizeof kMotorTime));
         ASSERT_TRUE(api.GetSpindleUnitTime(&r));
         EXPECT_EQ(Bytes(&r, sizeof r), Bytes(&kUnitTime, sizeof kUnitTime));
         // The clears go out on 0x336 and 0x337 with no payload.
         EXPECT_TRUE(api.ClearSpindleMotorTime());
         EXPECT_TRUE(api.ClearSpindleUnitTime());
     },
     {{0x326, {}}, {0x327, {}}, {0x336, {}}, {0x337, {}}}},
    {"LoadChecksSendCurrentSpeedTarget", Nothing,
     [](CModelingServiceAPI& api, KtrFixture<>&) {
         // The arguments go out in reverse order: the third and second as 16-bit fields, then the
         // first as an int32. So StartLoadCheckZ(-14000, 50, 80) sends 80, 50, -14000 on 0x352.
         // The codes run 0x350 to 0x355 for X to C.
         EXPECT_TRUE(api.StartLoadCheckX(1, 2, 3));
         EXPECT_TRUE(api.StartLoadCheckY(-4, 5, 6));
         EXPECT_TRUE(api.StartLoadCheckZ(-14000, 50, 80));
         EXPECT_TRUE(api.StartLoadCheckA(0x01020304, 0xFFFF, 0));
         EXPECT_TRUE(api.StartLoadCheckB(7, 8, 9));
         EXPECT_TRUE(api.StartLoadCheckC(10, 11, 12));
     },
     {{0x350, {I16(3), I16(2), I32(1)}},
      {0x351, {I16(6), I16(5), I32(-4)}},
      {0x352, {I16(80), I16(50), I32(-14000)}},
      {0x353, {I16(0), I16(0xFFFF), I32(0x01020304)}},
      {0x354, {I16(9), I16(8), I32(7)}},
      {0x355, {I16(12), I16(11), I32(10)}}}},
    {"Spindle",
     [](MachineEmulator& m) {
         // 0x3001 holds one int32, 0x3003 two, and 0x3008 four int16 values.
         m.SetStoredInt32s(0x3001, {0x01020304});
         m.SetStoredInt32s(0x3003, {-1, 0x0A0B0C0D});
         SetStoredInt16s(m, 0x3008, {1, -2, 3, 150});
     },
     [](CModelingServiceAPI& api, KtrFixture<>&) {
         // The speed is sent on 0x3004 and read from 0x3000, where nothing was arranged, so the
         // value read comes from the one set.
         ASSERT_TRUE(api.SetSpindleSpeed(24000));
         EXPECT_EQ(api.GetSpindleSpeed(), 24000) << "the speed set is the speed read";
         EXPECT_EQ(api.GetValue3001(), 0x01020304);
         EXPECT_TRUE(api.SetValue3002(-7));
         int32_t first = 0, second = 0;
         ASSERT_TRUE(api.GetValues3003(&first, &second));
         EXPECT_EQ(first, -1);
         EXPECT_EQ(second, 0x0A0B0C0D);
         int16_t info[4] = {};
         ASSERT_TRUE(api.GetSpindleInfo(info, 4));
         EXPECT_EQ(std::vector<int16_t>(info, info + 4), (std::vector<int16_t>{1, -2, 3, 150}));
     },
     {{0x3004, {I32(24000)}}, {0x3000, {}}, {0x3001, {}}, {0x3002, {I32(-7)}}, {0x3003, {}}, {0x3008, {}}}},
    {"AxisWordsKeepTheLow16BitsOfEachValue", Nothing,
     [](CModelingServiceAPI& api, KtrFixture<>&) {
         // Only the low 16 bits of each value are sent: 0x1003F goes out as 0x003F, 0x12345 as
         // 0x2345, and -1 as 0xFFFF.
         EXPECT_TRUE(api.InitializeAxes(0x1003F));
         EXPECT_TRUE(api.SetWords3501(0x12345, -1, 7));
     },
     {{0x3500, {I16(0x003F)}}, {0x3501, {I16(0x2345), I16(0xFFFF), I16(7)}}}},
    {"ToolChanger",
     [](MachineEmulator& m) { m.SetStored(0x3684, {0}); },
     [](CModelingServiceAPI& api, KtrFixture<>&) {
         EXPECT_EQ(api.GetCurrentTool(), 0) << "no tool in the spindle";
         EXPECT_TRUE(api.ChangeTool(200));
         EXPECT_EQ(api.GetCurrentTool(), 200);
         // The ATC motor direction goes out as one byte on 0x3681. The chuck count is written on
         // 0x3683 and read on 0x3682.
         EXPECT_TRUE(api.MoveAtcMotor(true));
         EXPECT_TRUE(api.MoveAtcMotor(false));
         EXPECT_TRUE(api.SetChuckCount(0x01020304));
         int32_t count = 0;
         ASSERT_TRUE(api.GetChuckCount(&count));
         EXPECT_EQ(count, 0x01020304);
     },
     {{0x3684, {}}, {0x3680, {U8(200)}}, {0x3684, {}}, {0x3681, {U8(1)}}, {0x3681, {U8(0)}},
      {0x3683, {I32(0x01020304)}}, {0x3682, {}}}},
};

}  // namespace

TEST(ModelingServiceInterface, EveryOperationOnBothMills) {
    // The same table runs against both mills, since the modeling interface is the same on each.
    RunKtrTable("KTR-6H", kCases);
    RunKtrTable("KTR-72C", kCases);
}

// A machine that refuses every command: getters fail and leave what the caller gave
// them, numeric getters give -1.
TEST(ModelingServiceInterface, RefusedCommandsFailAndLeaveTheOutParameters) {
    KtrFixture<> f("KTR-6H", false);
    ASSERT_TRUE(f.connected);
    f.SetFaults([](devsim::Faults& faults) { faults.refuseCommand = true; });
    CModelingServiceAPI api(&f.controller);
    // Every out-parameter starts at 9 so that any write by a failing call shows.
    const AxisPosition sentinel = {9, 9, 9, 9, 9, 9};
    AxisPosition p = sentinel, q = sentinel;
    SpindleTimeRecord time = {9, 9, {9, 9, 9, 9}};
    int32_t first = 9, second = 9;
    int16_t info[2] = {9, 9};
    const std::vector<std::pair<const char*, std::function<bool()>>> calls = {
        {"GetPosition250", [&] { return api.GetPosition250(&p); }},
        {"GetWorkspace", [&] { return api.GetWorkspace(&p, &q); }},
        {"GetCurrentPosition", [&] { return api.GetCurrentPosition(&p); }},
        {"GetLimitOffset", [&] { return api.GetLimitOffset(&p); }},
        {"GetSpindleMotorTime", [&] { return api.GetSpindleMotorTime(&time); }},
        {"GetValues3003", [&] { return api.GetValues3003(&first, &second); }},
        {"GetSpindleInfo", [&] { return api.GetSpindleInfo(info, 2); }},
        {"GetChuckCount", [&] { return api.GetChuckCount(&first); }},
        {"MoveTo", [&] { return api.MoveTo(&sentinel, 1); }},
        {"SetLimitOffset", [&] { return api.SetLimitOffset(&sentinel); }},
        {"StartLoadCheckC", [&] { return api.StartLoadCheckC(1, 2, 3); }},
        {"ChangeTool", [&] { return api.ChangeTool(1); }},
        {"InitializeAxes", [&] { return api.InitializeAxes(1); }},
    };
    // Each call must fail, getters and setters alike.
    for (const auto& [name, call] : calls) EXPECT_FALSE(call()) << name;
    ExpectPosition(p, sentinel);
    ExpectPosition(q, sentinel);
    EXPECT_EQ(time.first, 9);
    EXPECT_EQ(time.words[3], 9);
    EXPECT_EQ(first, 9);
    EXPECT_EQ(second, 9);
    EXPECT_EQ(info[0], 9);
    // After refused commands, numeric getters give -1 rather than a value.
    EXPECT_EQ(api.GetSpindleSpeed(), -1);
    EXPECT_EQ(api.GetValue3001(), -1);
    EXPECT_EQ(api.GetCurrentTool(), -1);
    // The emulator records none of the refused commands.
    EXPECT_TRUE(f.machine.Commands().empty());
}

TEST(ModelingServiceInterface, SpindleTimeNeedsExactlySixteenBytes) {
    KtrFixture<> f("KTR-72C", false);
    ASSERT_TRUE(f.connected);
    f.machine.SetStored(0x326, Bytes(&kMotorTime, sizeof kMotorTime));
    devsim::Faults faults;
    faults.onlyCode = 0x326;
    // Only replies on 0x326 come back 2 bytes short, 14 instead of 16, which must fail the call
    // and leave the record as it was.
    faults.replyShortBy = 2;
    f.machine.SetFaults(faults);
    SpindleTimeRecord r = kUnitTime;
    EXPECT_FALSE(CModelingServiceAPI(&f.controller).GetSpindleMotorTime(&r));
    EXPECT_EQ(Bytes(&r, sizeof r), Bytes(&kUnitTime, sizeof kUnitTime));
}

// Null out-parameters and targets fail without a word to the machine.
TEST(ModelingServiceInterface, MissingArgumentsSendNothing) {
    KtrFixture<> f("KTR-6H", false);
    ASSERT_TRUE(f.connected);
    CModelingServiceAPI api(&f.controller);
    AxisPosition p{};
    int32_t v = 0;
    EXPECT_FALSE(api.GetStatusRecord(nullptr));
    EXPECT_FALSE(api.GetCurrentPosition(nullptr));
    // One null out-parameter makes the call fail even when the other is valid; the same holds for
    // GetValues3003.
    EXPECT_FALSE(api.GetWorkspace(&p, nullptr));
    EXPECT_FALSE(api.MoveTo(nullptr, 10));
    EXPECT_FALSE(api.SetLimitOffset(nullptr));
    EXPECT_FALSE(api.GetSpindleUnitTime(nullptr));
    EXPECT_FALSE(api.GetValues3003(&v, nullptr));
    EXPECT_FALSE(api.GetSpindleInfo(nullptr, 4));
    EXPECT_FALSE(api.GetChuckCount(nullptr));
    // No call with a missing argument sent any command.
    EXPECT_TRUE(f.machine.Commands().empty());
}

// On a machine that accepts every command but never finishes one, only the setters that
// wait until completed fail.
TEST(ModelingServiceInterface, AcceptedOrCompleted) {
    KtrFixture<> f("KTR-6H", false);
    ASSERT_TRUE(f.connected);
    // Commands are accepted but never finished, which separates the setters that wait for
    // completion from those that wait only for acceptance.
    f.SetFaults([](devsim::Faults& faults) { faults.neverCompleted = true; });
    CModelingServiceAPI api(&f.controller);
    const std::vector<std::pair<const char*, std::function<bool()>>> completed = {
        {"SetLimitOffset", [&] { return api.SetLimitOffset(&kP1); }},
        {"ClearSpindleMotorTime", [&] { return api.ClearSpindleMotorTime(); }},
        {"ClearSpindleUnitTime", [&] { return api.ClearSpindleUnitTime(); }},
        {"SetChuckCount", [&] { return api.SetChuckCount(1); }},
    };
    const std::vector<std::pair<const char*, std::function<bool()>>> accepted = {
        {"MoveTo260", [&] { return api.MoveTo260(&kP1, 1); }},
        {"MoveTo262", [&] { return api.MoveTo262(&kP1, 1); }},
        {"MoveTo", [&] { return api.MoveTo(&kP1, 1); }},
        {"StartLoadCheckX", [&] { return api.StartLoadCheckX(1, 2, 3); }},
        {"SetValue3002", [&] { return api.SetValue3002(1); }},
        {"SetSpindleSpeed", [&] { return api.SetSpindleSpeed(0); }},
        {"InitializeAxes", [&] { return api.InitializeAxes(1); }},
        {"SetWords3501", [&] { return api.SetWords3501(1, 2, 3); }},
        {"MoveAtcMotor", [&] { return api.MoveAtcMotor(true); }},
        {"ChangeTool", [&] { return api.ChangeTool(0); }},
    };
    for (const auto& [name, call] : completed) EXPECT_FALSE(call()) << name;
    for (const auto& [name, call] : accepted) EXPECT_TRUE(call()) << name;
}

// The vtable positions are fixed, and GetCurrentTool must stay the last slot.
TEST(ModelingServiceInterface, SlotOrder) {
    EXPECT_EQ(SlotIndex(&IModelingServiceAPI::GetVersion), 0);
    EXPECT_EQ(SlotIndex(&IModelingServiceAPI::GetStatusRecord), 1);
    EXPECT_EQ(SlotIndex(&IModelingServiceAPI::GetWorkspace), 4);
    EXPECT_EQ(SlotIndex(&IModelingServiceAPI::GetCurrentPosition), 6);
    EXPECT_EQ(SlotIndex(&IModelingServiceAPI::MoveTo), 9);
    EXPECT_EQ(SlotIndex(&IModelingServiceAPI::SetLimitOffset), 11);
    EXPECT_EQ(SlotIndex(&IModelingServiceAPI::ClearSpindleUnitTime), 15);
    EXPECT_EQ(SlotIndex(&IModelingServiceAPI::StartLoadCheckX), 16);
    EXPECT_EQ(SlotIndex(&IModelingServiceAPI::StartLoadCheckC), 21);
    EXPECT_EQ(SlotIndex(&IModelingServiceAPI::GetSpindleSpeed), 22);
    EXPECT_EQ(SlotIndex(&IModelingServiceAPI::GetSpindleInfo), 27);
    EXPECT_EQ(SlotIndex(&IModelingServiceAPI::MoveAtcMotor), 30);
    EXPECT_EQ(SlotIndex(&IModelingServiceAPI::ChangeTool), 33);
    EXPECT_EQ(SlotIndex(&IModelingServiceAPI::GetCurrentTool), IModelingServiceAPI::kOperationCount - 1);
}
