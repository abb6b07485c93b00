// The VSP-30T control, production and service interfaces in the layouts of both
// libraries, every slot against an emulated machine of either byte order.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <unistd.h>

#include <bit>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "devapi/models/vsp30t/VSP30TControlAPI.h"
#include "devapi/models/vsp30t/VSP30TProductionAPI.h"
#include "devapi/models/vsp30t/VSP30TServiceAPI.h"
#include "tests/support/devapi/InterfaceHarness.h"
#include "tests/support/devapi/SlotIndex.h"

using devsim::MachineEmulator;

namespace {

// An expected 8-byte field that holds the double's exact bit pattern, so evaluation results are
// compared bit for bit, not as floating values.
Field RawF64(double v) { return {8, std::bit_cast<int64_t>(v), true}; }

// Position replies hold three int32 values and the readers give back only the third, z; the
// distinct 11 and 22 show that the other two are skipped.
void SetPosition(MachineEmulator& m, uint16_t code, int32_t z) { m.SetStoredInt32s(code, {11, 22, z}); }

// Values whose bytes differ, such as 0x01020304 and 0x0304, make any byte swap show up in
// ExpectRecord's byte comparison.
const VSP30TRecord kRecord = {0x01020304, -5, {1, 2, 0x0304, 0xFFFE}};
// SetEvaluationResult sends these raw as doubles, and GetEvaluationResult reads them back in the
// service tests.
const double kEvaluation[3] = {0.125, -3.5, 1e-3};

// Compares the whole record with kRecord byte for byte, so both the field values and the layout
// must match.
void ExpectRecord(const VSP30TRecord& r) { EXPECT_EQ(Bytes(&r, sizeof r), Bytes(&kRecord, sizeof kRecord)); }

// Slots both control layouts share; the panel test numbering differs and is tested apart.
using ControlCase = OperationCase<IVSP30TControlAPI>;

// Each case holds a name, a setup on the emulator (Nothing for none), the call made on the
// interface, and the commands the machine must receive in order, each a code with its fields; a
// read, like a plain action, is listed with no fields.
const std::vector<ControlCase> kControlCases = {
    {"GetVersion", Nothing, [](IVSP30TControlAPI& api, MachineFixture&) { EXPECT_STREQ(api.GetVersion(), "V100"); }, {}},
    {"PositionGettersGiveZ",
     [](MachineEmulator& m) {
         // Each getter reads its own code, so each code gets a different z.
         SetPosition(m, 0x250, -250);
         SetPosition(m, 0x251, 251);
         SetPosition(m, 0x25E, 0x0102025E);
         SetPosition(m, 0x7FC1, 7);
     },
     [](IVSP30TControlAPI& api, MachineFixture&) {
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
    {"StorePosition25FStoresTheCurrentZ", [](MachineEmulator& m) { SetPosition(m, 0x253, 12345); },
     [](IVSP30TControlAPI& api, MachineFixture&) { EXPECT_TRUE(api.StorePosition25F()); },
     {{0x253, {}}, {0x25F, {I32(0), I32(0), I32(12345)}}}},
    {"Moves", Nothing,
     [](IVSP30TControlAPI& api, MachineFixture&) {
         // Each move sends the second argument as the first int16, then a zero int16, two zero
         // int32 values and the target last, so MoveTo260(-1000, 300) goes out as 300, 0, 0, 0,
         // -1000.
         EXPECT_TRUE(api.MoveTo260(-1000, 300));
         EXPECT_TRUE(api.MoveTo262(0x01020304, 0xFFFE));
     },
     {{0x260, {I16(300), I16(0), I32(0), I32(0), I32(-1000)}},
      {0x262, {I16(0xFFFE), I16(0), I32(0), I32(0), I32(0x01020304)}}}},
    {"InitializeAxes", Nothing, [](IVSP30TControlAPI& api, MachineFixture&) { EXPECT_TRUE(api.InitializeAxes(0x0104)); },
     {{0x3500, {I16(0x0104)}}}},
    {"Actions", Nothing,
     [](IVSP30TControlAPI& api, MachineFixture&) {
         // These actions carry no fields; SetSwitch270 sends code 0x270 for true and 0x271 for
         // false, as the expected list shows.
         EXPECT_TRUE(api.CancelJob());
         EXPECT_TRUE(api.SetSwitch270(true));
         EXPECT_TRUE(api.SetSwitch270(false));
         EXPECT_TRUE(api.SendCommand7FC3());
         EXPECT_TRUE(api.SendCommand7FC4());
         EXPECT_TRUE(api.ClearHeadDistance());
         EXPECT_TRUE(api.ClearProjectorLightingTime());
     },
     {{0x273, {}}, {0x270, {}}, {0x271, {}}, {0x7FC3, {}}, {0x7FC4, {}}, {0x7FFC, {}}, {0x7FFF, {}}}},
    {"ProjectorLightAndSelection", Nothing,
     [](IVSP30TControlAPI& api, MachineFixture&) {
         // SelectProjector sends the number alone to 0x7FC7; light on and light off share 0x7FC5,
         // with the projector first and 1 or 0 second.
         EXPECT_TRUE(api.SelectProjector(2));
         EXPECT_TRUE(api.ProjectorLightOn(2));
         EXPECT_TRUE(api.ProjectorLightOff(3));
     },
     {{0x7FC7, {U8(2)}}, {0x7FC5, {U8(2), U8(1)}}, {0x7FC5, {U8(3), U8(0)}}}},
    {"GetValues7FD6", [](MachineEmulator& m) { m.SetStoredInt32s(0x7FD6, {1, -2, 0x01020304}); },
     [](IVSP30TControlAPI& api, MachineFixture&) {
         int32_t values[3] = {};
         // 0x01020304 has four different bytes, so a reply handled in the wrong byte order would
         // give another value.
         ASSERT_TRUE(api.GetValues7FD6(values, 3));
         EXPECT_EQ(values[0], 1);
         EXPECT_EQ(values[1], -2);
         EXPECT_EQ(values[2], 0x01020304);
     },
     {{0x7FD6, {}}}},
    {"GetFloats7FD8StayInTheMachinesOrder",
     [](MachineEmulator& m) {
         // The floats are stored as raw host bytes, not through SetStoredInt32s, and must read
         // back as the same values.
         const float floats[2] = {1.5f, -2.25f};
         m.SetStored(0x7FD8, Bytes(floats, sizeof floats));
     },
     [](IVSP30TControlAPI& api, MachineFixture&) {
         float a = 0, b = 0;
         ASSERT_TRUE(api.GetFloats7FD8(&a, &b));
         EXPECT_EQ(a, 1.5f);
         EXPECT_EQ(b, -2.25f);
     },
     {{0x7FD8, {}}}},
    {"GetBlock7FD9", [](MachineEmulator& m) { m.SetStored(0x7FD9 + 2, {1, 2, 3, 4, 5}); },
     [](IVSP30TControlAPI& api, MachineFixture&) {
         // Index 2 is added to 0x7FD9, so the stored block and both commands are at 0x7FDB.
         uint8_t block[5] = {};
         ASSERT_TRUE(api.GetBlock7FD9(2, block, sizeof block));
         EXPECT_EQ(Bytes(block, 5), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
         uint8_t more[6] = {};
         // The reply holds five bytes, so asking for six fails after the command has gone out,
         // which is why 0x7FDB appears twice.
         EXPECT_FALSE(api.GetBlock7FD9(2, more, sizeof more)) << "exactly the size asked for";
     },
     {{0x7FDB, {}}, {0x7FDB, {}}}},
    {"Records",
     [](MachineEmulator& m) {
         m.SetStored(0x7FFA, Bytes(&kRecord, sizeof kRecord));
         m.SetStored(0x7FFD, Bytes(&kRecord, sizeof kRecord));
     },
     [](IVSP30TControlAPI& api, MachineFixture&) {
         // r is cleared between the reads so the second read cannot pass on the first read's data.
         VSP30TRecord r{};
         ASSERT_TRUE(api.GetRecord7FFA(&r));
         ExpectRecord(r);
         r = {};
         ASSERT_TRUE(api.GetRecord7FFD(&r));
         ExpectRecord(r);
     },
     {{0x7FFA, {}}, {0x7FFD, {}}}},
    {"Setters", Nothing,
     [](IVSP30TControlAPI& api, MachineFixture&) {
         // Each setter sends its one argument as a single int32 field.
         EXPECT_TRUE(api.SetValue7FFB(0x7FFB));
         EXPECT_TRUE(api.SetValue7FFE(-2));
         EXPECT_TRUE(api.SetValue7FBC(0x01020304));
     },
     {{0x7FFB, {I32(0x7FFB)}}, {0x7FFE, {I32(-2)}}, {0x7FBC, {I32(0x01020304)}}}},
    {"Values7FBDAnd7FBB",
     [](MachineEmulator& m) {
         m.SetStoredInt32s(0x7FBD, {0x0A0B0C0D});
         m.SetStoredInt32s(0x7FBB, {-1});
     },
     [](IVSP30TControlAPI& api, MachineFixture&) {
         int32_t v = 0;
         ASSERT_TRUE(api.GetValue7FBD(&v));
         EXPECT_EQ(v, 0x0A0B0C0D);
         ASSERT_TRUE(api.GetValue7FBB(&v)) << "-1 is a value here, not a failure";
         EXPECT_EQ(v, -1);
     },
     {{0x7FBD, {}}, {0x7FBB, {}}}},
    {"StopPanelTest", Nothing, [](IVSP30TControlAPI& api, MachineFixture&) { EXPECT_TRUE(api.StopPanelTest()); },
     {{0x232, {I32(0xFE)}}}},
};

using CtrControlCase = OperationCase<CVSP30TCTRControlAPI>;

// These cases exist only in the service control layout. All of its LED calls share code 0x231,
// with a first byte that depends on the call and the LED mask second: 0xFF for on, 0x00 for off,
// 0xFE for SetPanelLedFE.
const std::vector<CtrControlCase> kPanelLedCases = {
    {"PanelLeds", Nothing,
     [](CVSP30TCTRControlAPI& api, MachineFixture&) {
         EXPECT_TRUE(api.PanelLedOn(0x05));
         EXPECT_TRUE(api.PanelLedOff(0x80));
         EXPECT_TRUE(api.SetPanelLedFE(0x03));
     },
     {{0x231, {U8(0xFF), U8(0x05)}}, {0x231, {U8(0x00), U8(0x80)}}, {0x231, {U8(0xFE), U8(0x03)}}}},
    {"BlinkTimeInTensOfMillisecondsInOneByte", Nothing,
     [](CVSP30TCTRControlAPI& api, MachineFixture&) {
         // The blink time in milliseconds is divided by ten and only its low byte is kept, so 500
         // sends 50, 2559 sends 255, and 2560 gives 256, whose low byte is 0.
         EXPECT_TRUE(api.PanelLedBlink(0x01, 500));
         EXPECT_TRUE(api.PanelLedBlink(0x02, 2559));
         EXPECT_TRUE(api.PanelLedBlink(0x04, 2560));
     },
     {{0x231, {U8(50), U8(0x01)}}, {0x231, {U8(255), U8(0x02)}}, {0x231, {U8(0), U8(0x04)}}}},
};

using ProductionCase = OperationCase<CVSP30TProductionAPI>;

const std::vector<ProductionCase> kProductionCases = {
    {"GetVersion", Nothing, [](CVSP30TProductionAPI& api, MachineFixture&) { EXPECT_STREQ(api.GetVersion(), "V100"); },
     {}},
    {"PositionsAndMove",
     [](MachineEmulator& m) {
         SetPosition(m, 0x252, 252);
         SetPosition(m, 0x253, -253);
     },
     [](CVSP30TProductionAPI& api, MachineFixture&) {
         int32_t z = 0;
         // GetPosition252 reads 0x252 and GetCurrentPosition reads 0x253; MoveTo then sends 0x263
         // in the same shape as the control layout's moves.
         ASSERT_TRUE(api.GetPosition252(&z));
         EXPECT_EQ(z, 252);
         ASSERT_TRUE(api.GetCurrentPosition(&z));
         EXPECT_EQ(z, -253);
         EXPECT_TRUE(api.MoveTo(4000, 12));
     },
     {{0x252, {}}, {0x253, {}}, {0x263, {I16(12), I16(0), I32(0), I32(0), I32(4000)}}}},
    {"PanelLeds", Nothing,
     [](CVSP30TProductionAPI& api, MachineFixture&) {
         // The production layout's LED calls take no mask: both send 0x231 with a zero second
         // byte, and a first byte of 0xFF for on and 0 for off.
         EXPECT_TRUE(api.PanelLedOn());
         EXPECT_TRUE(api.PanelLedOff());
     },
     {{0x231, {U8(0xFF), U8(0)}}, {0x231, {U8(0), U8(0)}}}},
    {"DistanceCorrectionRoundTrip", [](MachineEmulator& m) { m.SetStoredInt32s(0x282, {0, 0, 1000500, 0, 0, 1000000}); },
     [](CVSP30TProductionAPI& api, MachineFixture&) {
         // The correction in ppm is third value * 1000000 / sixth value - 1000000, so 1000500 /
         // 1000000 gives 500. The setter writes 1000000 + ppm as the third of six values on 0x283,
         // all the others 1000000, so -500 sends 999500.
         int32_t ppm = 0;
         ASSERT_TRUE(api.GetDistanceCorrection(&ppm));
         EXPECT_EQ(ppm, 500);
         EXPECT_TRUE(api.SetDistanceCorrection(-500));
         // The second read can give -500 only if the 0x282 reply now carries the values that 0x283
         // stored.
         ASSERT_TRUE(api.GetDistanceCorrection(&ppm));
         EXPECT_EQ(ppm, -500);
     },
     {{0x282, {}},
      {0x283, {I32(1000000), I32(1000000), I32(999500), I32(1000000), I32(1000000), I32(1000000)}},
      {0x282, {}}}},
    {"SetWordArraySendsNoMoreThanOffered", [](MachineEmulator& m) { SetStoredInt16s(m, 0x2C1, {0, 0, 0}); },
     [](CVSP30TProductionAPI& api, MachineFixture&) {
         // The 0x2C1 reply holds three words, and the write to 0x2C2 carries the smaller of that
         // and the count: five offered send three, two offered send two.
         const int16_t words[5] = {1, -2, 0x0304, 4, 5};
         EXPECT_TRUE(api.SetWordArray(words, 5));
         EXPECT_TRUE(api.SetWordArray(words, 2));
     },
     {{0x2C1, {}}, {0x2C2, {I16(1), I16(-2), I16(0x0304)}}, {0x2C1, {}}, {0x2C2, {I16(1), I16(-2)}}}},
    {"Bytes", [](MachineEmulator& m) { m.SetStored(0x7FC8, {0xC8}); },
     [](CVSP30TProductionAPI& api, MachineFixture&) {
         // GetByte7FC8 fills an int, and 0xC8 must come back as 200, not as a sign-extended
         // negative value.
         int value = 0;
         ASSERT_TRUE(api.GetByte7FC8(&value));
         EXPECT_EQ(value, 0xC8);
         EXPECT_TRUE(api.SetByte7FC9(0x7F));
         EXPECT_TRUE(api.SetByte7FCA(0xCA));
         // SendCommand7FC2 takes no argument but still sends one zero byte.
         EXPECT_TRUE(api.SendCommand7FC2());
     },
     {{0x7FC8, {}}, {0x7FC9, {U8(0x7F)}}, {0x7FCA, {U8(0xCA)}}, {0x7FC2, {U8(0)}}}},
    {"Shorts", [](MachineEmulator& m) { SetStoredInt16s(m, 0x7FCB + 1, {1, -2, 0x0304}); },
     [](CVSP30TProductionAPI& api, MachineFixture&) {
         int16_t three[3] = {};
         // Index 1 is added to 0x7FCB, so the three shorts are stored and read at 0x7FCC.
         ASSERT_TRUE(api.GetShorts7FCB(1, three));
         EXPECT_EQ(three[0], 1);
         EXPECT_EQ(three[1], -2);
         EXPECT_EQ(three[2], 0x0304);
         // SetShorts7FD3 sends its two arguments in order as int16 fields.
         EXPECT_TRUE(api.SetShorts7FD3(0x0102, -3));
     },
     {{0x7FCC, {}}, {0x7FD3, {I16(0x0102), I16(-3)}}}},
    {"ProjectorCorrection", Nothing,
     [](CVSP30TProductionAPI& api, MachineFixture&) {
         int32_t matrix[9];
         // The matrix entries are float bit patterns held in int32: i = 0..8 gives -1.0 up to 3.0
         // in steps of 0.5, and they are sent as plain int32 fields.
         for (int i = 0; i < 9; ++i) matrix[i] = std::bit_cast<int32_t>(0.5f * static_cast<float>(i) - 1.0f);
         EXPECT_TRUE(api.SetProjectionMatrix(matrix, 9));
         EXPECT_TRUE(api.SetProjectableMaxPixel(1920));
         // The evaluation doubles go out raw, unlike the matrix, whose entries go out as int32
         // fields.
         EXPECT_TRUE(api.SetEvaluationResult(kEvaluation, 3));
     },
     {{0x7FD7,
       {I32(std::bit_cast<int32_t>(-1.0f)), I32(std::bit_cast<int32_t>(-0.5f)), I32(0), I32(std::bit_cast<int32_t>(0.5f)),
        I32(std::bit_cast<int32_t>(1.0f)), I32(std::bit_cast<int32_t>(1.5f)), I32(std::bit_cast<int32_t>(2.0f)),
        I32(std::bit_cast<int32_t>(2.5f)), I32(std::bit_cast<int32_t>(3.0f))}},
      {0x7FBE, {I32(1920)}},
      {0x7FC0, {RawF64(kEvaluation[0]), RawF64(kEvaluation[1]), RawF64(kEvaluation[2])}}}},
    {"RawValuesAndBlocks", Nothing,
     [](CVSP30TProductionAPI& api, MachineFixture&) {
         const int32_t a = 0x01020304, b = -2;
         // SetValues7FD9 sends its two ints raw, while the other int32 setters use I32 fields.
         EXPECT_TRUE(api.SetValues7FD9(&a, &b));
         const uint8_t block[3] = {7, 8, 9};
         // Index 3 on 0x7FE9 sends the block to 0x7FEC.
         EXPECT_TRUE(api.SetBlock7FE9(3, block, sizeof block));
     },
     {{0x7FD9, {RawI32(0x01020304), RawI32(-2)}}, {0x7FEC, {U8(7), U8(8), U8(9)}}}},
};

using ServiceCase = OperationCase<CVSP30TServiceAPI>;

const std::vector<ServiceCase> kServiceCases = {
    {"GetVersion", Nothing, [](CVSP30TServiceAPI& api, MachineFixture&) { EXPECT_STREQ(api.GetVersion(), "V100"); }, {}},
    {"LoadCheckAndClear", Nothing,
     [](CVSP30TServiceAPI& api, MachineFixture&) {
         // The arguments go out reversed: the third as the first int16, the second as the next
         // int16 and the z target as an int32, so (-5000, 20, 0x0103) sends 0x0103, 20, -5000.
         EXPECT_TRUE(api.StartLoadCheckZ(-5000, 20, 0x0103));
         EXPECT_TRUE(api.ClearAllParameters());
     },
     {{0x352, {I16(0x0103), I16(20), I32(-5000)}}, {0x2E3, {}}}},
    {"EvaluationResultReadsBackRaw", Nothing,
     [](CVSP30TServiceAPI& api, MachineFixture& f) {
         // The values are written through a production interface on the same controller, then read
         // through this service interface at 0x7FBF.
         ASSERT_TRUE(CVSP30TProductionAPI(&f.controller).SetEvaluationResult(kEvaluation, 3));
         double read[3] = {};
         ASSERT_TRUE(api.GetEvaluationResult(read, 3));
         EXPECT_EQ(Bytes(read, sizeof read), Bytes(kEvaluation, sizeof kEvaluation));
         double more[4] = {};
         EXPECT_FALSE(api.GetEvaluationResult(more, 4)) << "a shorter reply fails";
     },
     {{0x7FC0, {RawF64(kEvaluation[0]), RawF64(kEvaluation[1]), RawF64(kEvaluation[2])}}, {0x7FBF, {}}, {0x7FBF, {}}}},
    {"OutputFileThatCannotBeOpened", Nothing,
     [](CVSP30TServiceAPI& api, MachineFixture& f) {
         EXPECT_FALSE(api.OutputFile("/nonexistent/halvik/cut.dat", nullptr));
         EXPECT_TRUE(f.machine.PrintJobs().empty());
     },
     {}},
};

using CtrServiceCase = OperationCase<CVSP30TCTRServiceAPI>;

const std::vector<CtrServiceCase> kCtrServiceCases = {
    {"GetVersion", Nothing, [](CVSP30TCTRServiceAPI& api, MachineFixture&) { EXPECT_STREQ(api.GetVersion(), "V100"); },
     {}},
    {"PositionAndMove", [](MachineEmulator& m) { SetPosition(m, 0x253, 77); },
     [](CVSP30TCTRServiceAPI& api, MachineFixture&) {
         int32_t z = 0;
         // The service layout reads the same 0x253 position and moves with 0x263 in the same shape
         // as the production layout.
         ASSERT_TRUE(api.GetCurrentPosition(&z));
         EXPECT_EQ(z, 77);
         EXPECT_TRUE(api.MoveTo(-1, 1));
     },
     {{0x253, {}}, {0x263, {I16(1), I16(0), I32(0), I32(0), I32(-1)}}}},
    {"ClearAndLoadCheck", Nothing,
     [](CVSP30TCTRServiceAPI& api, MachineFixture&) {
         EXPECT_TRUE(api.ClearAllParameters());
         // The arguments are reversed as in the production layout, so (100, 2, 3) sends 3, 2, 100
         // to 0x352.
         EXPECT_TRUE(api.StartLoadCheckZ(100, 2, 3));
     },
     {{0x2E3, {}}, {0x352, {I16(3), I16(2), I32(100)}}}},
    {"OutputFileThatCannotBeOpened", Nothing,
     [](CVSP30TCTRServiceAPI& api, MachineFixture& f) {
         EXPECT_FALSE(api.OutputFile("/nonexistent/halvik/cut.dat", "job"));
         EXPECT_TRUE(f.machine.PrintJobs().empty());
     },
     {}},
};

}  // namespace

TEST(Vsp30tInterfaces, ControlEveryOperationInTheProductionLayout) {
    // The factory builds each interface over the case's controller, so the shared table runs
    // against the production layout.
    RunOperationTable(kControlCases, [](CZenkRemoteController& c) { return CVSP30TControlAPI(&c); });
}

TEST(Vsp30tInterfaces, ControlEveryOperationInTheServiceLayout) {
    // The same shared table runs through the service layout, then the LED cases that only this
    // layout has.
    RunOperationTable(kControlCases, [](CZenkRemoteController& c) { return CVSP30TCTRControlAPI(&c); });
    RunOperationTable(kPanelLedCases, [](CZenkRemoteController& c) { return CVSP30TCTRControlAPI(&c); });
}

TEST(Vsp30tInterfaces, ProductionEveryOperation) {
    RunOperationTable(kProductionCases, [](CZenkRemoteController& c) { return CVSP30TProductionAPI(&c); });
}

TEST(Vsp30tInterfaces, ServiceEveryOperationInTheProductionLayout) {
    RunOperationTable(kServiceCases, [](CZenkRemoteController& c) { return CVSP30TServiceAPI(&c); });
}

TEST(Vsp30tInterfaces, ServiceEveryOperationInTheServiceLayout) {
    RunOperationTable(kCtrServiceCases, [](CZenkRemoteController& c) { return CVSP30TCTRServiceAPI(&c); });
}

TEST(Vsp30tInterfaces, PanelTestNumberingPerLibrary) {
    struct Example {
        int test;
        int32_t production;
        int32_t service;
    };
    // Each entry maps a test number to the int32 that each library sends on 0x232, the code
    // StopPanelTest also uses. The two agree up to 2 and differ from 3 on; 8 and -1 give 0xFF in
    // both, and the production layout also gives 0xFF for 7.
    const Example examples[] = {{0, 0xFB, 0xFB}, {2, 0xFD, 0xFD}, {3, 0x100, 0x104}, {4, 0x101, 0x100},
                                {6, 0x103, 0x102}, {7, 0xFF, 0x103}, {8, 0xFF, 0xFF}, {-1, 0xFF, 0xFF}};
    // Every example is sent through both layouts in turn, so the expected list alternates
    // production then service, and it is checked once per byte order.
    for (const bool swapped : {false, true}) {
        MachineFixture f(swapped);
        ASSERT_TRUE(f.connected);
        CVSP30TControlAPI production(&f.controller);
        CVSP30TCTRControlAPI service(&f.controller);
        std::vector<Sent> expected;
        for (const Example& e : examples) {
            EXPECT_TRUE(production.RunPanelTest(e.test));
            EXPECT_TRUE(service.RunPanelTest(e.test));
            expected.push_back({0x232, {I32(e.production)}});
            expected.push_back({0x232, {I32(e.service)}});
        }
        ExpectReceived(f.machine, expected, swapped);
    }
}

TEST(Vsp30tInterfaces, SlotOrder) {
    // Pins the slot positions of chosen operations; each interface's last operation must sit at
    // kOperationCount - 1.
    EXPECT_EQ(SlotIndex(&IVSP30TControlAPI::StorePosition25F), 4);
    EXPECT_EQ(SlotIndex(&IVSP30TControlAPI::SelectProjector), 15);
    EXPECT_EQ(SlotIndex(&IVSP30TControlAPI::GetRecord7FFA), 19);
    EXPECT_EQ(SlotIndex(&IVSP30TControlAPI::RunPanelTest), 27);
    EXPECT_EQ(SlotIndex(&IVSP30TControlAPI::SetValue7FBC), IVSP30TControlAPI::kOperationCount - 1);
    EXPECT_EQ(SlotIndex(&IVSP30TCTRControlAPI::PanelLedOn), 30);
    EXPECT_EQ(SlotIndex(&IVSP30TCTRControlAPI::SetPanelLedFE), IVSP30TCTRControlAPI::kOperationCount - 1);
    EXPECT_EQ(SlotIndex(&IVSP30TProductionAPI::GetDistanceCorrection), 6);
    EXPECT_EQ(SlotIndex(&IVSP30TProductionAPI::SetProjectionMatrix), 14);
    EXPECT_EQ(SlotIndex(&IVSP30TProductionAPI::SendCommand7FC2), IVSP30TProductionAPI::kOperationCount - 1);
    EXPECT_EQ(SlotIndex(&IVSP30TServiceAPI::UseSimulator), 1);
    EXPECT_EQ(SlotIndex(&IVSP30TServiceAPI::GetEvaluationResult), 4);
    EXPECT_EQ(SlotIndex(&IVSP30TServiceAPI::OutputFile), IVSP30TServiceAPI::kOperationCount - 1);
    EXPECT_EQ(SlotIndex(&IVSP30TCTRServiceAPI::GetCurrentPosition), 1);
    EXPECT_EQ(SlotIndex(&IVSP30TCTRServiceAPI::StartLoadCheckZ), 4);
    EXPECT_EQ(SlotIndex(&IVSP30TCTRServiceAPI::OutputFile), IVSP30TCTRServiceAPI::kOperationCount - 1);
}

// An index is added to a base code; one that leaves the command's own range would reach
// another command (0x7FE9 + 22 clears the lighting time) and must send nothing.
TEST(Vsp30tInterfaces, IndexOutsideTheCommandsRangeSendsNothing) {
    MachineFixture f;
    ASSERT_TRUE(f.connected);
    CVSP30TControlAPI control(&f.controller);
    CVSP30TProductionAPI production(&f.controller);
    uint8_t block[4] = {};
    int16_t three[3] = {};
    // call runs the method with one index; lastIndex is the highest index that must still succeed,
    // and lastCode is the code it reaches.
    struct Case {
        const char* name;
        std::function<bool(int)> call;
        int lastIndex;
        uint16_t lastCode;
    };
    // The last in-range codes work out as 0x7FD9 + 15 = 0x7FE8, 0x7FE9 + 16 = 0x7FF9 and 0x7FCB +
    // 7 = 0x7FD2.
    const Case cases[] = {
        {"GetBlock7FD9", [&](int i) { return control.GetBlock7FD9(i, block, 0); }, 15, 0x7FE8},
        {"SetBlock7FE9", [&](int i) { return production.SetBlock7FE9(i, block, sizeof block); }, 16, 0x7FF9},
        {"GetShorts7FCB", [&](int i) { return production.GetShorts7FCB(i, three); }, 7, 0x7FD2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Six stored bytes at the last valid code give that one in-range call a reply to succeed
        // on.
        f.machine.SetStored(c.lastCode, std::vector<uint8_t>(6));
        f.machine.ClearCommands();
        EXPECT_TRUE(c.call(c.lastIndex));
        for (const int index : {-1, c.lastIndex + 1, 22, INT_MAX}) EXPECT_FALSE(c.call(index)) << index;
        const auto commands = f.machine.Commands();
        // Only the in-range call may have reached the machine.
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(commands[0].code, c.lastCode);
    }
}

// Counts that are not positive or whose byte size does not fit an int fail without an exchange.
TEST(Vsp30tInterfaces, CountsThatDoNotFitSendNothing) {
    MachineFixture f;
    ASSERT_TRUE(f.connected);
    CVSP30TControlAPI control(&f.controller);
    CVSP30TProductionAPI production(&f.controller);
    CVSP30TServiceAPI service(&f.controller);
    int32_t ints[4] = {};
    int16_t words[4] = {};
    double doubles[4] = {};
    // elementSize is the byte size of one element, used to find the first count whose byte size
    // overflows an int.
    struct Call {
        const char* name;
        std::function<bool(int)> call;
        int elementSize;
    };
    const Call calls[] = {
        {"GetValues7FD6", [&](int n) { return control.GetValues7FD6(ints, n); }, 4},
        {"SetProjectionMatrix", [&](int n) { return production.SetProjectionMatrix(ints, n); }, 4},
        {"SetWordArray", [&](int n) { return production.SetWordArray(words, n); }, 2},
        {"SetEvaluationResult", [&](int n) { return production.SetEvaluationResult(doubles, n); }, 8},
        {"GetEvaluationResult", [&](int n) { return service.GetEvaluationResult(doubles, n); }, 8},
    };
    for (const Call& c : calls) {
        // INT_MAX / elementSize + 1 is the smallest count whose byte size exceeds INT_MAX: for
        // 4-byte elements, 536870912 * 4 = 2147483648.
        for (const int count : {0, -1, INT_MIN, INT_MAX / c.elementSize + 1, INT_MAX}) {
            EXPECT_FALSE(c.call(count)) << c.name << ", count " << count;
        }
    }
    // No call to any of the five methods may have sent a command.
    EXPECT_TRUE(f.machine.Commands().empty());
}

// Payloads that one control transfer cannot carry fail whole instead of going out cut
// to the low 16 bits of their length.
TEST(Vsp30tInterfaces, PayloadsBeyondOneTransferSendNothing) {
    MachineFixture f;
    ASSERT_TRUE(f.connected);
    CVSP30TProductionAPI production(&f.controller);
    // Each payload is just over 65535 bytes: 16385 ints and the block are 65540 bytes, and 8193
    // doubles are 65544; cut to 16 bits, 65540 would go out as 4.
    const std::vector<int32_t> ints(0x10000 / 4 + 1);
    const std::vector<double> doubles(0x10000 / 8 + 1);
    const std::vector<uint8_t> block(0x10000 + 4);
    EXPECT_FALSE(production.SetProjectionMatrix(ints.data(), static_cast<int>(ints.size())));
    EXPECT_FALSE(production.SetEvaluationResult(doubles.data(), static_cast<int>(doubles.size())));
    EXPECT_FALSE(production.SetBlock7FE9(0, block.data(), static_cast<int>(block.size())));
    EXPECT_TRUE(f.machine.Commands().empty());
}

TEST(Vsp30tInterfaces, DistanceCorrectionWithoutAnAnswerFails) {
    struct Case {
        std::vector<int32_t> values;
        bool ok;
        int32_t ppm;
    };
    // A zero sixth value, or a result outside int32, fails and leaves ppm at 42. 1 / 3 gives
    // 333333 before 1000000 is subtracted; INT32_MAX / 1 and INT32_MIN / 1000000 fail because the
    // result would not fit.
    const Case cases[] = {
        {{0, 0, 1000500, 0, 0, 1000000}, true, 500},
        {{0, 0, 1, 0, 0, 3}, true, 333333 - 1000000},
        {{0, 0, 1, 0, 0, 2000000}, true, 1 - 1000000},  // half a unit rounds away from zero
        {{0, 0, -1, 0, 0, 2000000}, true, -1 - 1000000},
        {{0, 0, 1000500, 0, 0, 0}, false, 0},  // a zero divisor is no correction
        {{0, 0, INT32_MAX, 0, 0, 1}, false, 0},
        {{0, 0, INT32_MIN, 0, 0, 1000000}, false, 0},
    };
    MachineFixture f;
    ASSERT_TRUE(f.connected);
    CVSP30TProductionAPI api(&f.controller);
    for (const Case& c : cases) {
        f.machine.SetStoredInt32s(0x282, c.values);
        int32_t ppm = 42;
        EXPECT_EQ(api.GetDistanceCorrection(&ppm), c.ok) << c.values[2] << " / " << c.values[5];
        EXPECT_EQ(ppm, c.ok ? c.ppm : 42);
    }
    // Clearing first makes the empty check cover only the setter.
    f.machine.ClearCommands();
    EXPECT_FALSE(api.SetDistanceCorrection(INT32_MAX)) << "ppm + 1000000 does not fit";
    EXPECT_TRUE(f.machine.Commands().empty());
}

TEST(Vsp30tInterfaces, StorePositionSendsNothingWhenThePositionCannotBeRead) {
    MachineFixture f;
    ASSERT_TRUE(f.connected);
    SetPosition(f.machine, 0x253, 5);
    // The reply to 0x253 is made four bytes short, so z cannot be read.
    f.Fault([](devsim::Faults& x) { x.replyShortBy = 4; }, 0x253);
    EXPECT_FALSE(CVSP30TControlAPI(&f.controller).StorePosition25F());
    // Only the read may arrive. Otherwise StorePosition25F writes z to 0x25F as the third of three
    // int32 values, with the first two sent as 0.
    ExpectReceived(f.machine, {{0x253, {}}}, false);
}

TEST(Vsp30tInterfaces, FailedReadsLeaveOutParametersAlone) {
    MachineFixture f;
    ASSERT_TRUE(f.connected);
    // Every command is refused, so each read below fails.
    f.RefuseEveryCommand();
    CVSP30TControlAPI control(&f.controller);
    CVSP30TProductionAPI production(&f.controller);

    int32_t z = 9;
    EXPECT_FALSE(control.GetPosition250(&z));
    EXPECT_FALSE(control.GetValue7FBD(&z));
    EXPECT_FALSE(production.GetCurrentPosition(&z));
    // One value checks all three readers, since any of them writing would change it.
    EXPECT_EQ(z, 9);
    VSP30TRecord record = kRecord;
    EXPECT_FALSE(control.GetRecord7FFA(&record));
    ExpectRecord(record);
    float a = 1, b = 2;
    EXPECT_FALSE(control.GetFloats7FD8(&a, &b));
    // a + b stays 3 when neither float is written.
    EXPECT_EQ(a + b, 3);

    int byte = 5;
    EXPECT_FALSE(production.GetByte7FC8(&byte));
    EXPECT_EQ(byte, -1) << "this reader stores -1 on failure";
}

// Files no process can read, root included: a folder, and a FIFO with no writer, which a
// plain open would wait on for ever; and a path that names nothing.
TEST(Vsp30tInterfaces, OutputFileRefusesAFileItCannotRead) {
    char folder[] = "/tmp/halvik-output-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string fifo = std::string(folder) + "/cut.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Each path gets a fresh fixture, so commands and print jobs are checked per path.
    for (const std::string& path : {std::string(folder), fifo, std::string(folder) + "/missing.dat"}) {
        SCOPED_TRACE(path);
        MachineFixture f;
        ASSERT_TRUE(f.connected);
        // Both service layouts must refuse before any command goes out.
        EXPECT_FALSE(CVSP30TServiceAPI(&f.controller).OutputFile(path, nullptr));
        EXPECT_FALSE(CVSP30TCTRServiceAPI(&f.controller).OutputFile(path, "job"));
        EXPECT_TRUE(f.machine.Commands().empty());
        EXPECT_TRUE(f.machine.PrintJobs().empty());
    }
    // The FIFO is removed before the folder, since rmdir only removes an empty folder.
    unlink(fifo.c_str());
    rmdir(folder);
}

TEST(Vsp30tInterfaces, AcceptedOrCompleted) {
    MachineFixture f;
    ASSERT_TRUE(f.connected);
    // The stored position and word replies let StorePosition25F and SetWordArray make the reads
    // they need before they write.
    SetPosition(f.machine, 0x253, 1);
    SetStoredInt16s(f.machine, 0x2C1, {1, 2});
    CVSP30TCTRControlAPI control(&f.controller);
    CVSP30TProductionAPI production(&f.controller);
    CVSP30TServiceAPI service(&f.controller);
    CVSP30TCTRServiceAPI ctrService(&f.controller);
    const int32_t values[2] = {1, 2};
    const int16_t words[2] = {1, 2};
    const uint8_t block[2] = {};
    // Operations from all four objects are listed, each with the flag ExpectCompletionWaits checks
    // it against. The flag is set per operation, so SendCommand7FC3 and SendCommand7FC4 differ.
    ExpectCompletionWaits(f, {
        {"StorePosition25F", [&] { return control.StorePosition25F(); }, true},
        {"MoveTo260", [&] { return control.MoveTo260(1, 1); }, false},
        {"MoveTo262", [&] { return control.MoveTo262(1, 1); }, false},
        {"InitializeAxes", [&] { return control.InitializeAxes(1); }, false},
        {"CancelJob", [&] { return control.CancelJob(); }, false},
        {"SetSwitch270", [&] { return control.SetSwitch270(true); }, false},
        {"SendCommand7FC3", [&] { return control.SendCommand7FC3(); }, true},
        {"SendCommand7FC4", [&] { return control.SendCommand7FC4(); }, false},
        {"ProjectorLightOn", [&] { return control.ProjectorLightOn(1); }, true},
        {"ProjectorLightOff", [&] { return control.ProjectorLightOff(1); }, true},
        {"SelectProjector", [&] { return control.SelectProjector(1); }, true},
        {"SetValue7FFB", [&] { return control.SetValue7FFB(1); }, true},
        {"ClearHeadDistance", [&] { return control.ClearHeadDistance(); }, true},
        {"SetValue7FFE", [&] { return control.SetValue7FFE(1); }, true},
        {"ClearProjectorLightingTime", [&] { return control.ClearProjectorLightingTime(); }, true},
        {"StopPanelTest", [&] { return control.StopPanelTest(); }, false},
        {"RunPanelTest", [&] { return control.RunPanelTest(1); }, false},
        {"SetValue7FBC", [&] { return control.SetValue7FBC(1); }, true},
        {"PanelLedOn", [&] { return control.PanelLedOn(1); }, false},
        {"PanelLedOff", [&] { return control.PanelLedOff(1); }, false},
        {"PanelLedBlink", [&] { return control.PanelLedBlink(1, 100); }, false},
        {"SetPanelLedFE", [&] { return control.SetPanelLedFE(1); }, false},
        {"MoveTo", [&] { return production.MoveTo(1, 1); }, false},
        {"ProductionPanelLedOn", [&] { return production.PanelLedOn(); }, false},
        {"ProductionPanelLedOff", [&] { return production.PanelLedOff(); }, false},
        {"SetDistanceCorrection", [&] { return production.SetDistanceCorrection(1); }, true},
        {"SetWordArray", [&] { return production.SetWordArray(words, 2); }, true},
        {"SetByte7FC9", [&] { return production.SetByte7FC9(1); }, true},
        {"SetByte7FCA", [&] { return production.SetByte7FCA(1); }, true},
        {"SetShorts7FD3", [&] { return production.SetShorts7FD3(1, 2); }, false},
        {"SetProjectionMatrix", [&] { return production.SetProjectionMatrix(values, 2); }, true},
        {"SetEvaluationResult", [&] { return production.SetEvaluationResult(kEvaluation, 3); }, true},
        {"SetValues7FD9", [&] { return production.SetValues7FD9(&values[0], &values[1]); }, true},
        {"SetBlock7FE9", [&] { return production.SetBlock7FE9(0, block, sizeof block); }, true},
        {"SetProjectableMaxPixel", [&] { return production.SetProjectableMaxPixel(1); }, true},
        {"SendCommand7FC2", [&] { return production.SendCommand7FC2(); }, true},
        {"StartLoadCheckZ", [&] { return service.StartLoadCheckZ(1, 1, 1); }, false},
        {"ClearAllParameters", [&] { return service.ClearAllParameters(); }, false},
        {"ServiceLayoutMoveTo", [&] { return ctrService.MoveTo(1, 1); }, false},
        {"ServiceLayoutStartLoadCheckZ", [&] { return ctrService.StartLoadCheckZ(1, 1, 1); }, false},
        {"ServiceLayoutClearAllParameters", [&] { return ctrService.ClearAllParameters(); }, false},
    });
}
