// The LQB-40 control, production and service interfaces, every slot against an emulated
// machine of either byte order.
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <string>
#include <vector>

#include "devapi/models/lqb40/LQB40ControlAPI.h"
#include "devapi/models/lqb40/LQB40ProductionAPI.h"
#include "devapi/models/lqb40/LQB40RemoteController.h"
#include "devapi/models/lqb40/LQB40ServiceAPI.h"
#include "tests/support/devapi/InterfaceHarness.h"
#include "tests/support/devapi/SlotIndex.h"

using devsim::MachineEmulator;

namespace {

// Expected field for one double: eight bytes holding its bit pattern, with the final true used for
// the doubles that travel as raw bytes.
Field RawF64(double v) { return {8, std::bit_cast<int64_t>(v), true}; }
// Expected field for a float sent as its bits in an int32, so it is swapped as a whole word like
// any int32.
Field FloatBits(float v) { return I32(std::bit_cast<int32_t>(v)); }

// Stores three int32s with z last; the nonzero first two show that a getter picks the third.
void SetPosition(MachineEmulator& m, uint16_t code, int32_t z) { m.SetStoredInt32s(code, {11, 22, z}); }

// Distinct bytes in every member make any byte swap or reordering visible in the byte comparison.
const LQB40Record kRecord = {0x01020304, -5, {1, 2, 0x0304, 0xFFFE}};
const double kEvaluation[3] = {0.125, -3.5, 1e-3};
const float kMatrix[9] = {1.5f, -0.25f, 100.0f, 0.0f, 2.0f, -7.0f, 1e-4f, -2e-5f, 1.0f};

// Compares the whole record byte for byte, so a record is expected exactly as the machine stored
// it.
void ExpectRecord(const LQB40Record& r) { EXPECT_EQ(Bytes(&r, sizeof r), Bytes(&kRecord, sizeof kRecord)); }

using ControlCase = OperationCase<CLQB40ControlAPI>;

// Each case gives a name, a machine setup (Nothing for none), calls on the interface and the
// commands with their fields the machine must receive, in order.
const std::vector<ControlCase> kControlCases = {
    {"GetVersion", Nothing, [](CLQB40ControlAPI& api, MachineFixture&) { EXPECT_STREQ(api.GetVersion(), "V100"); }, {}},
    {"PositionGettersGiveZ",
     [](MachineEmulator& m) {
         SetPosition(m, 0x250, -250);
         SetPosition(m, 0x251, 251);
         // Distinct bytes catch a swapped or partial read.
         SetPosition(m, 0x25E, 0x0102025E);
         SetPosition(m, 0x7FC1, 7);
     },
     [](CLQB40ControlAPI& api, MachineFixture&) {
         int32_t z = 0;
         ASSERT_TRUE(api.GetPosition250(&z));
         EXPECT_EQ(z, -250);
         ASSERT_TRUE(api.GetPosition251(&z));
         EXPECT_EQ(z, 251);
         ASSERT_TRUE(api.GetPosition25E(&z));
         EXPECT_EQ(z, 0x0102025E);
         ASSERT_TRUE(api.GetPosition7FC1(&z));
         EXPECT_EQ(z, 7);
     },
     {{0x250, {}}, {0x251, {}}, {0x25E, {}}, {0x7FC1, {}}}},
    {"StorePosition25FStoresTheCurrentZ", [](MachineEmulator& m) { SetPosition(m, 0x253, -12345); },
     [](CLQB40ControlAPI& api, MachineFixture&) { EXPECT_TRUE(api.StorePosition25F()); },
     {{0x253, {}}, {0x25F, {I32(0), I32(0), I32(-12345)}}}},
    {"MovesAndAxes", Nothing,
     [](CLQB40ControlAPI& api, MachineFixture&) {
         // The second argument goes first as a 16-bit field, then a zero word, two zero int32s and
         // the first argument as the last int32.
         EXPECT_TRUE(api.MoveTo260(-1000, 300));
         EXPECT_TRUE(api.MoveTo262(0x01020304, 0xFFFE));
         EXPECT_TRUE(api.InitializeAxes(0x0104));
     },
     {{0x260, {I16(300), I16(0), I32(0), I32(0), I32(-1000)}},
      {0x262, {I16(0xFFFE), I16(0), I32(0), I32(0), I32(0x01020304)}},
      {0x3500, {I16(0x0104)}}}},
    {"Actions", Nothing,
     [](CLQB40ControlAPI& api, MachineFixture&) {
         EXPECT_TRUE(api.CancelJob());
         // The flag picks the command, 0x270 for true and 0x271 for false, with no payload.
         EXPECT_TRUE(api.SetSwitch270(true));
         EXPECT_TRUE(api.SetSwitch270(false));
         EXPECT_TRUE(api.SendCommand7FC3());
         EXPECT_TRUE(api.SendCommand7FC4());
         EXPECT_TRUE(api.ClearHeadDistance());
         EXPECT_TRUE(api.ClearProjectorLightingTime());
     },
     {{0x273, {}}, {0x270, {}}, {0x271, {}}, {0x7FC3, {}}, {0x7FC4, {}}, {0x7FFC, {}}, {0x7FFF, {}}}},
    {"ProjectorLightOfTheOneLightUnit", Nothing,
     [](CLQB40ControlAPI& api, MachineFixture&) {
         // The first byte is 0 for the one light unit; the second is 1 for on and 0 for off.
         EXPECT_TRUE(api.ProjectorLightOn());
         EXPECT_TRUE(api.ProjectorLightOff());
     },
     {{0x7FC5, {U8(0), U8(1)}}, {0x7FC5, {U8(0), U8(0)}}}},
    {"GetValues7FD6", [](MachineEmulator& m) { m.SetStoredInt32s(0x7FD6, {1, -2, 0x01020304}); },
     [](CLQB40ControlAPI& api, MachineFixture&) {
         int32_t values[3] = {};
         // Asks for three values; each comes back in host order.
         ASSERT_TRUE(api.GetValues7FD6(values, 3));
         EXPECT_EQ(values[0], 1);
         EXPECT_EQ(values[1], -2);
         EXPECT_EQ(values[2], 0x01020304);
     },
     {{0x7FD6, {}}}},
    {"GetFloats7FD8StayInTheMachinesOrder",
     [](MachineEmulator& m) {
         // Stored as the host's raw float bytes; getting them back unchanged shows the getter
         // copies them without the int32 swap.
         const float floats[2] = {1.5f, -2.25f};
         m.SetStored(0x7FD8, Bytes(floats, sizeof floats));
     },
     [](CLQB40ControlAPI& api, MachineFixture&) {
         float a = 0, b = 0;
         ASSERT_TRUE(api.GetFloats7FD8(&a, &b));
         EXPECT_EQ(a, 1.5f);
         EXPECT_EQ(b, -2.25f);
     },
     {{0x7FD8, {}}}},
    {"GetBlock7FD9OfExactlyTheSize", [](MachineEmulator& m) { m.SetStored(0x7FD9 + 4, {1, 2, 3, 4, 5}); },
     [](CLQB40ControlAPI& api, MachineFixture&) {
         uint8_t block[5] = {};
         // Index 4 is added to the base, so the read goes to 0x7FDD and gets the five stored
         // bytes.
         ASSERT_TRUE(api.GetBlock7FD9(4, block, sizeof block));
         EXPECT_EQ(Bytes(block, 5), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
         uint8_t more[6] = {};
         // Asking six bytes when five arrive fails, although the request is still sent, hence
         // 0x7FDD twice.
         EXPECT_FALSE(api.GetBlock7FD9(4, more, sizeof more));
     },
     {{0x7FDD, {}}, {0x7FDD, {}}}},
    {"Records",
     [](MachineEmulator& m) {
         m.SetStored(0x7FFA, Bytes(&kRecord, sizeof kRecord));
         m.SetStored(0x7FFD, Bytes(&kRecord, sizeof kRecord));
     },
     [](CLQB40ControlAPI& api, MachineFixture&) {
         LQB40Record r{};
         ASSERT_TRUE(api.GetRecord7FFA(&r));
         ExpectRecord(r);
         // Cleared so the second read has to fill the record again.
         r = {};
         ASSERT_TRUE(api.GetRecord7FFD(&r));
         ExpectRecord(r);
     },
     {{0x7FFA, {}}, {0x7FFD, {}}}},
    {"Setters", Nothing,
     [](CLQB40ControlAPI& api, MachineFixture&) {
         EXPECT_TRUE(api.SetValue7FFB(0x7FFB0102));
         // Each setter sends its single int32 under its own code.
         EXPECT_TRUE(api.SetValue7FFE(-2));
     },
     {{0x7FFB, {I32(0x7FFB0102)}}, {0x7FFE, {I32(-2)}}}},
};

using ProductionCase = OperationCase<CLQB40ProductionAPI>;

const std::vector<ProductionCase> kProductionCases = {
    {"GetVersion", Nothing, [](CLQB40ProductionAPI& api, MachineFixture&) { EXPECT_STREQ(api.GetVersion(), "V101"); },
     {}},
    {"PositionsAndMove",
     [](MachineEmulator& m) {
         SetPosition(m, 0x252, 252);
         SetPosition(m, 0x253, -253);
     },
     [](CLQB40ProductionAPI& api, MachineFixture&) {
         int32_t z = 0;
         ASSERT_TRUE(api.GetPosition252(&z));
         EXPECT_EQ(z, 252);
         // The current position is the z stored under 0x253.
         ASSERT_TRUE(api.GetCurrentPosition(&z));
         EXPECT_EQ(z, -253);
         // Same layout as MoveTo260, sent under 0x263.
         EXPECT_TRUE(api.MoveTo(4000, 12));
     },
     {{0x252, {}}, {0x253, {}}, {0x263, {I16(12), I16(0), I32(0), I32(0), I32(4000)}}}},
    {"PanelLedsWithoutAMask", Nothing,
     [](CLQB40ProductionAPI& api, MachineFixture&) {
         // No mask parameter: on sends 0xFF and off sends 0, each followed by a zero byte.
         EXPECT_TRUE(api.PanelLedOn());
         EXPECT_TRUE(api.PanelLedOff());
     },
     {{0x231, {U8(0xFF), U8(0)}}, {0x231, {U8(0), U8(0)}}}},
    {"DistanceCorrectionRoundTrip", [](MachineEmulator& m) { m.SetStoredInt32s(0x282, {0, 0, 777, 0, 0, 777}); },
     [](CLQB40ProductionAPI& api, MachineFixture&) {
         // Preset to 42 so the 0 below must come from the read; the stored measured value (third)
         // equals the base (sixth).
         int32_t ppm = 42;
         ASSERT_TRUE(api.GetDistanceCorrection(&ppm));
         EXPECT_EQ(ppm, 0) << "measured equals base";
         // Sent as a base of 1000000 with the measured third value at 1000250; reading back gives
         // 250 because the emulator serves 0x282 from what 0x283 wrote.
         EXPECT_TRUE(api.SetDistanceCorrection(250));
         ASSERT_TRUE(api.GetDistanceCorrection(&ppm));
         EXPECT_EQ(ppm, 250);
     },
     {{0x282, {}},
      {0x283, {I32(1000000), I32(1000000), I32(1000250), I32(1000000), I32(1000000), I32(1000000)}},
      {0x282, {}}}},
    {"SetWordArraySendsNoMoreThanOffered", [](MachineEmulator& m) { SetStoredInt16s(m, 0x2C1, {0, 0, 0, 0}); },
     [](CLQB40ProductionAPI& api, MachineFixture&) {
         // The machine holds four words under 0x2C1; SetWordArray reads them first and sends no
         // more words than are stored and than it is offered.
         const int16_t words[10] = {1, -2, 0x0304, 4, 5, 6, 7, 8, 9, 10};
         // Ten offered, four stored: four are sent.
         EXPECT_TRUE(api.SetWordArray(words, 10));
         // Two offered: two are sent.
         EXPECT_TRUE(api.SetWordArray(words, 2));
     },
     {{0x2C1, {}}, {0x2C2, {I16(1), I16(-2), I16(0x0304), I16(4)}}, {0x2C1, {}}, {0x2C2, {I16(1), I16(-2)}}}},
    {"Bytes", [](MachineEmulator& m) { m.SetStored(0x7FC8, {0xC8}); },
     [](CLQB40ProductionAPI& api, MachineFixture&) {
         int value = 0;
         // 0xC8 comes back as 200, not as a sign-extended negative value.
         ASSERT_TRUE(api.GetByte7FC8(&value));
         EXPECT_EQ(value, 0xC8);
         EXPECT_TRUE(api.SetByte7FC9(0x7F));
         EXPECT_TRUE(api.SetByte7FCA(0xCA));
         // The command carries one zero byte.
         EXPECT_TRUE(api.SendCommand7FC2());
     },
     {{0x7FC8, {}}, {0x7FC9, {U8(0x7F)}}, {0x7FCA, {U8(0xCA)}}, {0x7FC2, {U8(0)}}}},
    {"Shorts", [](MachineEmulator& m) { SetStoredInt16s(m, 0x7FCB + 2, {1, -2, 0x0304}); },
     [](CLQB40ProductionAPI& api, MachineFixture&) {
         int16_t three[3] = {};
         // Offset 2 makes the read go to 0x7FCD, which returns three shorts.
         ASSERT_TRUE(api.GetShorts7FCB(2, three));
         EXPECT_EQ(three[0], 1);
         EXPECT_EQ(three[1], -2);
         EXPECT_EQ(three[2], 0x0304);
         EXPECT_TRUE(api.SetShorts7FD3(0x0102, -3));
     },
     {{0x7FCD, {}}, {0x7FD3, {I16(0x0102), I16(-3)}}}},
    // Float bits travel as int32 (swapped as whole words), the doubles as raw bytes.
    {"ProjectorCorrection", Nothing,
     [](CLQB40ProductionAPI& api, MachineFixture&) {
         int32_t bits[9];
         // The float bits are handed over as int32s, the form SetProjectionMatrix takes.
         for (int i = 0; i < 9; ++i) bits[i] = std::bit_cast<int32_t>(kMatrix[i]);
         EXPECT_TRUE(api.SetProjectionMatrix(bits, 9));
         EXPECT_TRUE(api.SetEvaluationResult(kEvaluation, 3));
     },
     {{0x7FD7,
       {FloatBits(kMatrix[0]), FloatBits(kMatrix[1]), FloatBits(kMatrix[2]), FloatBits(kMatrix[3]), FloatBits(kMatrix[4]),
        FloatBits(kMatrix[5]), FloatBits(kMatrix[6]), FloatBits(kMatrix[7]), FloatBits(kMatrix[8])}},
      {0x7FC0, {RawF64(kEvaluation[0]), RawF64(kEvaluation[1]), RawF64(kEvaluation[2])}}}},
    {"RawValuesAndBlocks", Nothing,
     [](CLQB40ProductionAPI& api, MachineFixture&) {
         const int32_t a = 0x01020304, b = -2;
         // Both values are sent as raw int32s, in host byte order.
         EXPECT_TRUE(api.SetValues7FD9(&a, &b));
         const uint8_t block[3] = {7, 8, 9};
         // Index 3 sends the block under 0x7FEC.
         EXPECT_TRUE(api.SetBlock7FE9(3, block, sizeof block));
     },
     {{0x7FD9, {RawI32(0x01020304), RawI32(-2)}}, {0x7FEC, {U8(7), U8(8), U8(9)}}}},
};

using ServiceCase = OperationCase<CLQB40ServiceAPI>;

const std::vector<ServiceCase> kServiceCases = {
    {"GetVersion", Nothing, [](CLQB40ServiceAPI& api, MachineFixture&) { EXPECT_STREQ(api.GetVersion(), "V101"); }, {}},
    {"LoadCheckAndClear", Nothing,
     [](CLQB40ServiceAPI& api, MachineFixture&) {
         // The fields are sent in reverse order of the arguments: two 16-bit fields, then the
         // int32.
         EXPECT_TRUE(api.StartLoadCheckZ(-5000, 20, 0x0103));
         EXPECT_TRUE(api.ClearAllParameters());
     },
     {{0x352, {I16(0x0103), I16(20), I32(-5000)}}, {0x2E3, {}}}},
    {"EvaluationResultOfExactlyEightBytesPerValue", Nothing,
     [](CLQB40ServiceAPI& api, MachineFixture& f) {
         // Writes through a production interface on the same controller, so the read below gets
         // what the emulator stored.
         ASSERT_TRUE(CLQB40ProductionAPI(&f.controller).SetEvaluationResult(kEvaluation, 3));
         double read[3] = {};
         // The read is sent as 0x7FBF and returns the 24 bytes written under 0x7FC0.
         ASSERT_TRUE(api.GetEvaluationResult(read, 3));
         EXPECT_EQ(Bytes(read, sizeof read), Bytes(kEvaluation, sizeof kEvaluation));
         double more[4] = {9, 9, 9, 9};
         EXPECT_FALSE(api.GetEvaluationResult(more, 4)) << "24 bytes arrive for 32 asked";
         EXPECT_EQ(more[0], 9) << "a failed read leaves the buffer alone";
     },
     {{0x7FC0, {RawF64(kEvaluation[0]), RawF64(kEvaluation[1]), RawF64(kEvaluation[2])}}, {0x7FBF, {}}, {0x7FBF, {}}}},
};

}  // namespace

TEST(Lqb40Interfaces, ControlEveryOperation) {
    // The factory wraps the fixture's controller in the interface under test.
    RunOperationTable(kControlCases, [](CZenkRemoteController& c) { return CLQB40ControlAPI(&c); });
}

TEST(Lqb40Interfaces, ProductionEveryOperation) {
    RunOperationTable(kProductionCases, [](CZenkRemoteController& c) { return CLQB40ProductionAPI(&c); });
}

TEST(Lqb40Interfaces, ServiceEveryOperation) {
    RunOperationTable(kServiceCases, [](CZenkRemoteController& c) { return CLQB40ServiceAPI(&c); });
}

// Callers reach methods by their position, so these pin it; kOperationCount - 1 pins the last slot
// of each interface.
TEST(Lqb40Interfaces, SlotOrder) {
    EXPECT_EQ(SlotIndex(&ILQB40ControlAPI::GetVersion), 0);
    EXPECT_EQ(SlotIndex(&ILQB40ControlAPI::StorePosition25F), 4);
    EXPECT_EQ(SlotIndex(&ILQB40ControlAPI::SendCommand7FC4), 12);
    EXPECT_EQ(SlotIndex(&ILQB40ControlAPI::ProjectorLightOn), 13);
    EXPECT_EQ(SlotIndex(&ILQB40ControlAPI::ProjectorLightOff), 14);
    EXPECT_EQ(SlotIndex(&ILQB40ControlAPI::GetValues7FD6), 15);
    EXPECT_EQ(SlotIndex(&ILQB40ControlAPI::GetRecord7FFA), 18);
    EXPECT_EQ(SlotIndex(&ILQB40ControlAPI::ClearProjectorLightingTime), ILQB40ControlAPI::kOperationCount - 1);
    EXPECT_EQ(SlotIndex(&ILQB40ProductionAPI::GetDistanceCorrection), 6);
    EXPECT_EQ(SlotIndex(&ILQB40ProductionAPI::SetProjectionMatrix), 14);
    EXPECT_EQ(SlotIndex(&ILQB40ProductionAPI::SetEvaluationResult), 15);
    EXPECT_EQ(SlotIndex(&ILQB40ProductionAPI::SetBlock7FE9), 17);
    EXPECT_EQ(SlotIndex(&ILQB40ProductionAPI::SendCommand7FC2), ILQB40ProductionAPI::kOperationCount - 1);
    EXPECT_EQ(SlotIndex(&ILQB40ServiceAPI::UseSimulator), 1);
    EXPECT_EQ(SlotIndex(&ILQB40ServiceAPI::StartLoadCheckZ), 2);
    EXPECT_EQ(SlotIndex(&ILQB40ServiceAPI::GetEvaluationResult), ILQB40ServiceAPI::kOperationCount - 1);
}

// The calibration program relies on these returning only once the machine has finished.
TEST(Lqb40Interfaces, AcceptedOrCompleted) {
    MachineFixture f;
    ASSERT_TRUE(f.connected);
    // StorePosition25F reads 0x253 and SetWordArray reads 0x2C1 first, so both need stored values
    // to succeed.
    SetPosition(f.machine, 0x253, 1);
    SetStoredInt16s(f.machine, 0x2C1, {1, 2});
    CLQB40ControlAPI control(&f.controller);
    CLQB40ProductionAPI production(&f.controller);
    CLQB40ServiceAPI service(&f.controller);
    const int32_t values[2] = {1, 2};
    const int16_t words[2] = {1, 2};
    const uint8_t block[2] = {};
    // The flag separates the calls expected to wait for completion from those that return once the
    // command is accepted.
    ExpectCompletionWaits(f, {
        {"StorePosition25F", [&] { return control.StorePosition25F(); }, true},
        {"MoveTo260", [&] { return control.MoveTo260(1, 1); }, false},
        {"MoveTo262", [&] { return control.MoveTo262(1, 1); }, false},
        {"InitializeAxes", [&] { return control.InitializeAxes(1); }, false},
        {"CancelJob", [&] { return control.CancelJob(); }, false},
        {"SetSwitch270", [&] { return control.SetSwitch270(false); }, false},
        {"SendCommand7FC3", [&] { return control.SendCommand7FC3(); }, true},
        {"SendCommand7FC4", [&] { return control.SendCommand7FC4(); }, true},
        {"ProjectorLightOn", [&] { return control.ProjectorLightOn(); }, true},
        {"ProjectorLightOff", [&] { return control.ProjectorLightOff(); }, true},
        {"SetValue7FFB", [&] { return control.SetValue7FFB(1); }, true},
        {"ClearHeadDistance", [&] { return control.ClearHeadDistance(); }, true},
        {"SetValue7FFE", [&] { return control.SetValue7FFE(1); }, true},
        {"ClearProjectorLightingTime", [&] { return control.ClearProjectorLightingTime(); }, true},
        {"MoveTo", [&] { return production.MoveTo(1, 1); }, false},
        {"PanelLedOn", [&] { return production.PanelLedOn(); }, false},
        {"PanelLedOff", [&] { return production.PanelLedOff(); }, false},
        {"SetDistanceCorrection", [&] { return production.SetDistanceCorrection(1); }, true},
        {"SetWordArray", [&] { return production.SetWordArray(words, 2); }, true},
        {"SetByte7FC9", [&] { return production.SetByte7FC9(1); }, true},
        {"SetByte7FCA", [&] { return production.SetByte7FCA(1); }, true},
        {"SetShorts7FD3", [&] { return production.SetShorts7FD3(1, 2); }, false},
        {"SetProjectionMatrix", [&] { return production.SetProjectionMatrix(values, 2); }, true},
        {"SetEvaluationResult", [&] { return production.SetEvaluationResult(kEvaluation, 3); }, true},
        {"SetValues7FD9", [&] { return production.SetValues7FD9(&values[0], &values[1]); }, true},
        {"SetBlock7FE9", [&] { return production.SetBlock7FE9(0, block, sizeof block); }, true},
        {"SendCommand7FC2", [&] { return production.SendCommand7FC2(); }, true},
        {"StartLoadCheckZ", [&] { return service.StartLoadCheckZ(1, 1, 1); }, false},
        {"ClearAllParameters", [&] { return service.ClearAllParameters(); }, false},
    });
}

// A machine that reports a base distance of 0 has no correction to give: the read fails
// instead of reporting -1000001 ppm as a measured correction.
TEST(Lqb40Interfaces, DistanceCorrectionFromAZeroBaseFails) {
    MachineFixture f;
    ASSERT_TRUE(f.connected);
    // The sixth value, the base, is 0.
    f.machine.SetStoredInt32s(0x282, {0, 0, 1000250, 0, 0, 0});
    int32_t ppm = 42;
    EXPECT_FALSE(CLQB40ProductionAPI(&f.controller).GetDistanceCorrection(&ppm));
    // The failed read leaves the out parameter alone.
    EXPECT_EQ(ppm, 42);
}

TEST(Lqb40Interfaces, FailedReadsSendNothingFurtherAndLeaveOutParametersAlone) {
    MachineFixture f;
    ASSERT_TRUE(f.connected);
    SetPosition(f.machine, 0x253, 5);
    // The reply to 0x253 comes back four bytes short.
    f.Fault([](devsim::Faults& x) { x.replyShortBy = 4; }, 0x253);
    CLQB40ControlAPI control(&f.controller);
    CLQB40ProductionAPI production(&f.controller);
    // StorePosition25F needs the z from 0x253; with that read failing, 0x25F is never sent.
    EXPECT_FALSE(control.StorePosition25F());
    ExpectReceived(f.machine, {{0x253, {}}}, false);

    f.RefuseEveryCommand();
    int32_t z = 9;
    EXPECT_FALSE(control.GetPosition250(&z));
    EXPECT_FALSE(production.GetCurrentPosition(&z));
    // Neither failed read wrote z.
    EXPECT_EQ(z, 9);
    // Preset to kRecord so that the check after the failed read shows it unchanged.
    LQB40Record record = kRecord;
    EXPECT_FALSE(control.GetRecord7FFD(&record));
    ExpectRecord(record);
    // Preset to 5 so the -1 below must come from the reader.
    int byte = 5;
    EXPECT_FALSE(production.GetByte7FC8(&byte));
    EXPECT_EQ(byte, -1) << "this reader stores -1 on failure";
}

// The machine the devsim program and the tests build for "LQB-40" answers every
// operation of the three interfaces.
TEST(Lqb40Interfaces, AnLqb40MachineAnswersEveryOperation) {
    devsim::MachineOptions options;
    options.product = "LQB-40";
    MachineEmulator machine(options);
    // Registers the LQB-40 commands, the same set the devsim program uses.
    devsim::AddInterfaceCommands(machine, "LQB-40");
    ZenkFunctionController controller(machine);
    // Completion waits poll through the fake clock and do not sleep for real.
    halvik::FakeClock clock;
    controller.SetClock(&clock);
    const std::string printer = UniquePrinterName("Halvik LQB Test");
    ASSERT_TRUE(controller.Connect(printer.c_str()));
    // Every position getter and StorePosition25F need a stored position.
    for (const uint16_t code : {0x250, 0x251, 0x252, 0x253, 0x25E, 0x7FC1}) SetPosition(machine, code, 1);
    // A nonzero base (the sixth value) lets the correction read succeed.
    machine.SetStoredInt32s(0x282, {0, 0, 1, 0, 0, 1});
    machine.SetStoredInt32s(0x7FD6, {1, 2});
    // Eight bytes for the two floats.
    machine.SetStored(0x7FD8, std::vector<uint8_t>(8));
    // Two bytes under 0x7FDA for GetBlock7FD9 with index 1 and size 2.
    machine.SetStored(0x7FD9 + 1, {1, 2});
    machine.SetStored(0x7FFA, std::vector<uint8_t>(16));
    machine.SetStored(0x7FFD, std::vector<uint8_t>(16));
    machine.SetStored(0x7FC8, {1});
    SetStoredInt16s(machine, 0x7FCB, {1, 2, 3});
    // Two stored words cap SetWordArray(three, 3) at two.
    SetStoredInt16s(machine, 0x2C1, {0, 0});

    CLQB40ControlAPI control(&controller);
    CLQB40ProductionAPI production(&controller);
    CLQB40ServiceAPI service(&controller);
    int32_t z = 0, values[2] = {};
    float a = 0, b = 0;
    uint8_t block[2] = {};
    LQB40Record record{};
    int byte = 0;
    int16_t three[3] = {};
    double results[3] = {};
    // The elements of a braced list are evaluated in order, so SetEvaluationResult stores the
    // three doubles before GetEvaluationResult reads them.
    const bool answered[] = {
        control.GetPosition250(&z), control.GetPosition251(&z), control.GetPosition25E(&z), control.StorePosition25F(),
        control.GetPosition7FC1(&z), control.MoveTo260(1, 1), control.MoveTo262(1, 1), control.InitializeAxes(1),
        control.CancelJob(), control.SetSwitch270(true), control.SetSwitch270(false), control.SendCommand7FC3(),
        control.SendCommand7FC4(), control.ProjectorLightOn(), control.ProjectorLightOff(), control.GetValues7FD6(values, 2),
        control.GetFloats7FD8(&a, &b), control.GetBlock7FD9(1, block, 2), control.GetRecord7FFA(&record),
        control.SetValue7FFB(1), control.ClearHeadDistance(), control.GetRecord7FFD(&record), control.SetValue7FFE(1),
        control.ClearProjectorLightingTime(), production.GetPosition252(&z), production.GetCurrentPosition(&z),
        production.MoveTo(1, 1), production.PanelLedOn(), production.PanelLedOff(), production.GetDistanceCorrection(&z),
        production.SetDistanceCorrection(1), production.SetWordArray(three, 3), production.GetByte7FC8(&byte),
        production.SetByte7FC9(1), production.SetByte7FCA(1), production.GetShorts7FCB(0, three),
        production.SetShorts7FD3(1, 2), production.SetProjectionMatrix(values, 2),
        production.SetEvaluationResult(results, 3), production.SetValues7FD9(&values[0], &values[1]),
        production.SetBlock7FE9(0, block, 2), production.SendCommand7FC2(), service.StartLoadCheckZ(1, 1, 1),
        service.ClearAllParameters(), service.GetEvaluationResult(results, 3)};
    // i is the call's position in the list above.
    for (size_t i = 0; i < std::size(answered); ++i) EXPECT_TRUE(answered[i]) << "operation " << i;
    controller.Disconnect();
    // Removes the mutex named after this test's printer.
    RemovePrinterMutex(printer);
}

// An index is added to a base code; one that would reach another command (0x7FE9 + 22 is
// 0x7FFF, which clears the lighting time) sends nothing.
TEST(Lqb40Interfaces, IndexThatReachesAnotherCommandSendsNothing) {
    MachineFixture f;
    ASSERT_TRUE(f.connected);
    CLQB40ControlAPI control(&f.controller);
    CLQB40ProductionAPI production(&f.controller);
    uint8_t block[2] = {};
    int16_t three[3] = {};
    // Index 22 would reach 0x7FFF.
    EXPECT_FALSE(production.SetBlock7FE9(0x7FFF - 0x7FE9, block, sizeof block));
    // A negative index would fall below the base, to 0x7FE8, and is also refused.
    EXPECT_FALSE(production.SetBlock7FE9(-1, block, sizeof block));
    // Index 16 from 0x7FD9 reaches 0x7FE9, the base of SetBlock7FE9.
    EXPECT_FALSE(control.GetBlock7FD9(0x7FE9 - 0x7FD9, block, sizeof block));
    // Index 8 from 0x7FCB reaches 0x7FD3, the code of SetShorts7FD3.
    EXPECT_FALSE(production.GetShorts7FCB(0x7FD3 - 0x7FCB, three));
    // None of the refused calls sent anything to the machine.
    EXPECT_TRUE(f.machine.Commands().empty());
}
