// The generic control, service and production interfaces, every slot against an emulated
// machine of either byte order: what the machine receives and what the caller gets back.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "devapi/frame/RemoteControlAPI.h"
#include "devapi/frame/RemoteProductionAPI.h"
#include "devapi/frame/RemoteServiceAPI.h"
#include "tests/support/devapi/InterfaceHarness.h"
#include "tests/support/devapi/SlotIndex.h"

using devsim::MachineEmulator;

namespace {

std::string Report(size_t n) {
    std::string text;
    for (int line = 0; text.size() < n; ++line) text += "line " + std::to_string(line) + "\n";
    return text.substr(0, n);
}

// The result must be the text's length plus its NUL: "text 211" gives 9.
void ExpectText(int result, const char* buffer, const std::string& text) {
    EXPECT_EQ(result, static_cast<int>(text.size()) + 1);
    EXPECT_STREQ(buffer, text.c_str());
}

using ControlCase = OperationCase<CRemoteControlAPI>;

// Each row gives a name, a machine setup (Nothing sets up nothing), the calls to make, and the
// commands with payloads the machine is expected to have received.
const std::vector<ControlCase> kControlCases = {
    {"GetVersion", Nothing, [](CRemoteControlAPI& api, MachineFixture&) { EXPECT_STREQ(api.GetVersion(), "V100"); }, {}},
    {"GetStatus", [](MachineEmulator& m) { m.SetStateWord(0x20002); },
     [](CRemoteControlAPI& api, MachineFixture&) {
         // flags starts at 1, so that writing 0 into it is seen.
         uint32_t state = 0, flags = 1;
         EXPECT_TRUE(api.GetStatus(&state, &flags));
         EXPECT_EQ(state, 0x20002u);
         EXPECT_EQ(flags, 0u);
     },
     {}},
    {"GetStatusRecord",
     [](MachineEmulator& m) {
         // Two host-order words followed by four single bytes, described to the emulator as a
         // record of 4, 4, 1, 1, 1, 1 bytes.
         std::vector<uint8_t> record = devsim::HostBytes<uint32_t>(0x11223344);
         const auto flags = devsim::HostBytes<uint32_t>(0x55667788);
         record.insert(record.end(), flags.begin(), flags.end());
         record.insert(record.end(), {1, 2, 3, 4});
         m.SetStatusRecord(record, devsim::Form::Record({4, 4, 1, 1, 1, 1}));
     },
     [](CRemoteControlAPI& api, MachineFixture&) {
         uint8_t record[12] = {};
         ASSERT_EQ(api.GetStatusRecord(record, sizeof record), 12);
         uint32_t words[2];
         std::memcpy(words, record, sizeof words);
         EXPECT_EQ(words[0], 0x11223344u) << "the first two words are converted";
         EXPECT_EQ(words[1], 0x55667788u);
         EXPECT_EQ(Bytes(record + 8, 4), (std::vector<uint8_t>{1, 2, 3, 4})) << "the rest stays as sent";
     },
     {}},
    {"GetString211", [](MachineEmulator& m) { m.SetStoredText(0x211, "text 211"); },
     [](CRemoteControlAPI& api, MachineFixture&) {
         char buffer[32];
         ExpectText(api.GetString211(buffer, sizeof buffer), buffer, "text 211");
     },
     {{0x211, {}}}},
    {"GetFirmwareVersionAlsoForALengthQuery", [](MachineEmulator& m) { m.SetStoredText(0x101, "1.23"); },
     [](CRemoteControlAPI& api, MachineFixture&) {
         // "1.23" is 4 characters plus the NUL, hence 5. All three calls, the too-small one
         // included, send 0x101, as the three logged commands show.
         EXPECT_EQ(api.GetFirmwareVersion(nullptr, 0), 5) << "a length query reads from the machine too";
         char small[4] = {'x', 'x', 'x', 'x'};
         EXPECT_EQ(api.GetFirmwareVersion(small, sizeof small), -1);
         EXPECT_EQ(small[0], 'x') << "a buffer too small stays untouched";
         char buffer[5];
         ExpectText(api.GetFirmwareVersion(buffer, sizeof buffer), buffer, "1.23");
     },
     {{0x101, {}}, {0x101, {}}, {0x101, {}}}},
    {"GetSerialNumber", [](MachineEmulator& m) { m.SetStoredText(0x200, "SN-0042"); },
     [](CRemoteControlAPI& api, MachineFixture&) {
         char buffer[16];
         ExpectText(api.GetSerialNumber(buffer, sizeof buffer), buffer, "SN-0042");
     },
     {{0x200, {}}}},
    {"GetUsbId", [](MachineEmulator& m) { m.SetStoredText(0x202, "USB7"); },
     [](CRemoteControlAPI& api, MachineFixture&) {
         char buffer[16];
         ExpectText(api.GetUsbId(buffer, sizeof buffer), buffer, "USB7");
     },
     {{0x202, {}}}},
    {"GetValue207", [](MachineEmulator& m) { m.SetStoredInt32s(0x207, {0x01020304}); },
     [](CRemoteControlAPI& api, MachineFixture&) { EXPECT_EQ(api.GetValue207(), 0x01020304); }, {{0x207, {}}}},
    {"GetValue207AnswersMinusOne", [](MachineEmulator& m) { m.SetStoredInt32s(0x207, {-1}); },
     [](CRemoteControlAPI& api, MachineFixture&) { EXPECT_EQ(api.GetValue207(), -1); }, {{0x207, {}}}},
    {"GetDeviceId", Nothing,
     [](CRemoteControlAPI& api, MachineFixture& f) {
         // The expected list is empty, so the device ID is read without a logged command.
         const std::string id = f.machine.DeviceIdText();
         EXPECT_EQ(api.GetDeviceId(nullptr, 0), static_cast<int>(id.size()) + 1);
         char buffer[128];
         ExpectText(api.GetDeviceId(buffer, sizeof buffer), buffer, id);
     },
     {}},
    {"GetValue230", [](MachineEmulator& m) { m.SetStoredInt32s(0x230, {230}); },
     [](CRemoteControlAPI& api, MachineFixture&) { EXPECT_EQ(api.GetValue230(), 230); }, {{0x230, {}}}},
    {"GetSensorBits", [](MachineEmulator& m) { m.SetStoredInt32s(0x23A, {0x00010203}); },
     [](CRemoteControlAPI& api, MachineFixture&) { EXPECT_EQ(api.GetSensorBits(), 0x00010203); }, {{0x23A, {}}}},
    {"SetValue23F", Nothing, [](CRemoteControlAPI& api, MachineFixture&) { EXPECT_TRUE(api.SetValue23F(0x01020304)); },
     {{0x23F, {I32(0x01020304)}}}},
    {"SetValue240", Nothing, [](CRemoteControlAPI& api, MachineFixture&) { EXPECT_TRUE(api.SetValue240(-2)); },
     {{0x240, {I32(-2)}}}},
    {"SetValue241", Nothing, [](CRemoteControlAPI& api, MachineFixture&) { EXPECT_TRUE(api.SetValue241(0x7F00)); },
     {{0x241, {I32(0x7F00)}}}},
    {"SendCommand275", Nothing, [](CRemoteControlAPI& api, MachineFixture&) { EXPECT_TRUE(api.SendCommand275()); },
     {{0x275, {I32(0)}}}},
    {"SendCommand274", Nothing, [](CRemoteControlAPI& api, MachineFixture&) { EXPECT_TRUE(api.SendCommand274()); },
     {{0x274, {}}}},
    {"SetRecord290SendsZerosAfterTheArguments", Nothing,
     [](CRemoteControlAPI& api, MachineFixture&) { EXPECT_TRUE(api.SetRecord290(0x10203, -5, 7)); },
     {{0x290, {I32(0x10203), I32(-5), I32(7), I32(0), I32(0), I32(0), I32(0), I32(0), I32(0), I32(0), I32(0), I32(0)}}}},
    {"GetSystemReport", [](MachineEmulator& m) { m.SetStoredText(0x2C0, Report(5000)); },
     [](CRemoteControlAPI& api, MachineFixture&) {
         // Three 0x2C0 commands are logged: the length query, the too-small buffer and the full
         // read.
         const int n = api.GetSystemReport(nullptr, 0);
         ASSERT_EQ(n, 5001) << "the report and its NUL";
         std::vector<char> buffer(static_cast<size_t>(n));
         EXPECT_EQ(api.GetSystemReport(buffer.data(), n - 1), -1);
         ASSERT_EQ(api.GetSystemReport(buffer.data(), n), n);
         EXPECT_EQ(std::string(buffer.data()), Report(5000));
     },
     {{0x2C0, {}}, {0x2C0, {}}, {0x2C0, {}}}},
    {"SendCommand2E6", Nothing, [](CRemoteControlAPI& api, MachineFixture&) { EXPECT_TRUE(api.SendCommand2E6()); },
     {{0x2E6, {}}}},
};

using ServiceCase = OperationCase<CRemoteServiceAPI>;

const std::vector<ServiceCase> kServiceCases = {
    {"GetVersion", Nothing, [](CRemoteServiceAPI& api, MachineFixture&) { EXPECT_STREQ(api.GetVersion(), "V102"); }, {}},
    {"GetStatus", [](MachineEmulator& m) { m.SetStateWord(4); },
     [](CRemoteServiceAPI& api, MachineFixture&) {
         uint32_t state = 0, flags = 0;
         EXPECT_TRUE(api.GetStatus(&state, &flags));
         EXPECT_EQ(state, 4u);
     },
     {}},
    {"SetSerialNumberReadsBack", Nothing,
     [](CRemoteServiceAPI& api, MachineFixture& f) {
         EXPECT_TRUE(api.SetSerialNumber("AB"));
         char buffer[8];
         // The serial number is sent with its NUL ("AB" goes out as A, B, 0) and read back through
         // the control interface, which logs 0x200.
         ExpectText(CRemoteControlAPI(&f.controller).GetSerialNumber(buffer, sizeof buffer), buffer, "AB");
     },
     {{0x201, {U8('A'), U8('B'), U8(0)}}, {0x200, {}}}},
    {"SetUsbId", Nothing, [](CRemoteServiceAPI& api, MachineFixture&) { EXPECT_TRUE(api.SetUsbId("7")); },
     {{0x203, {U8('7'), U8(0)}}}},
    {"GetValue205", [](MachineEmulator& m) { m.SetStoredInt32s(0x205, {0x0A0B0C0D}); },
     [](CRemoteServiceAPI& api, MachineFixture&) { EXPECT_EQ(api.GetValue205(), 0x0A0B0C0D); }, {{0x205, {}}}},
    {"SetValues206", Nothing, [](CRemoteServiceAPI& api, MachineFixture&) { EXPECT_TRUE(api.SetValues206(1, 0x10000)); },
     {{0x206, {I32(1), I32(0x10000)}}}},
    {"SystemMode", [](MachineEmulator& m) { m.SetStoredInt32s(0x208, {0}); },
     [](CRemoteServiceAPI& api, MachineFixture&) {
         EXPECT_EQ(api.GetSystemMode(), 0);
         EXPECT_TRUE(api.SetSystemMode(32));
         EXPECT_EQ(api.GetSystemMode(), 32);
     },
     {{0x208, {}}, {0x209, {I32(32)}}, {0x208, {}}}},
    {"Value20A", [](MachineEmulator& m) { m.SetStoredInt32s(0x20A, {3}); },
     [](CRemoteServiceAPI& api, MachineFixture&) {
         EXPECT_EQ(api.GetValue20A(), 3);
         EXPECT_TRUE(api.SetValue20B(0x1234));
     },
     {{0x20A, {}}, {0x20B, {I32(0x1234)}}}},
    {"GetValues20DStaysInTheMachinesOrder",
     [](MachineEmulator& m) { m.SetStored(0x20D, {0, 0, 0, 1, 2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}); },
     [](CRemoteServiceAPI& api, MachineFixture&) {
         int32_t a = 0, b = 0, c = 0;
         ASSERT_TRUE(api.GetValues20D(&a, &b, &c));
         // These bytes stay in the machine's order, unconverted, whatever the host's order. c
         // reads -1 because all-0xFF bytes are the same in either order.
         EXPECT_EQ(Bytes(&a, 4), (std::vector<uint8_t>{0, 0, 0, 1}));
         EXPECT_EQ(Bytes(&b, 4), (std::vector<uint8_t>{2, 0, 0, 0}));
         EXPECT_EQ(c, -1);
     },
     {{0x20D, {}}}},
    {"SetValues20EIsRaw", Nothing,
     [](CRemoteServiceAPI& api, MachineFixture&) {
         const int32_t a = 0x01020304, b = 5, c = -6;
         EXPECT_TRUE(api.SetValues20E(&a, &b, &c));
     },
     {{0x20E, {RawI32(0x01020304), RawI32(5), RawI32(-6)}}}},
    {"Bytes20FAnd210", [](MachineEmulator& m) { m.SetStored(0x20F, {1, 2, 3, 4, 5, 6}); },
     [](CRemoteServiceAPI& api, MachineFixture&) {
         uint8_t six[6] = {};
         ASSERT_TRUE(api.GetBytes20F(six));
         EXPECT_EQ(Bytes(six, 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
         const uint8_t other[6] = {9, 8, 7, 6, 5, 4};
         EXPECT_TRUE(api.SetBytes210(other));
         ASSERT_TRUE(api.GetBytes20F(six));
         EXPECT_EQ(Bytes(six, 6), Bytes(other, 6));
     },
     {{0x20F, {}}, {0x210, {U8(9), U8(8), U8(7), U8(6), U8(5), U8(4)}}, {0x20F, {}}}},
    {"UpdateMode", Nothing,
     [](CRemoteServiceAPI& api, MachineFixture&) {
         EXPECT_TRUE(api.EnterUpdateMode(3));
         EXPECT_TRUE(api.EndUpdateMode());
     },
     {{0x277, {U8(3)}}, {0x279, {I32(0)}}}},
    {"SetByte29A", Nothing, [](CRemoteServiceAPI& api, MachineFixture&) { EXPECT_TRUE(api.SetByte29A(0xAB)); },
     {{0x29A, {U8(0xAB)}}}},
    {"SendCommand29BAnd29C", Nothing,
     [](CRemoteServiceAPI& api, MachineFixture&) {
         EXPECT_TRUE(api.SendCommand29B());
         EXPECT_TRUE(api.SendCommand29C());
     },
     {{0x29B, {}}, {0x29C, {}}}},
    {"GetWordArray", [](MachineEmulator& m) { SetStoredInt16s(m, 0x2C1, {1, -2, 0x0304}); },
     [](CRemoteServiceAPI& api, MachineFixture&) {
         int16_t words[3] = {};
         ASSERT_TRUE(api.GetWordArray(words, 3));
         EXPECT_EQ(words[0], 1);
         EXPECT_EQ(words[1], -2);
         EXPECT_EQ(words[2], 0x0304);
     },
     {{0x2C1, {}}}},
    {"ErrorCodes",
     [](MachineEmulator& m) {
         SetStoredInt16s(m, 0x2C3, {0x0102, 0x0A0B});
         SetStoredInt16s(m, 0x2C8, {-1, 0x00FF});
     },
     [](CRemoteServiceAPI& api, MachineFixture&) {
         int16_t a = 0, b = 0;
         ASSERT_TRUE(api.GetSystemError(&a, &b));
         EXPECT_EQ(a, 0x0102);
         EXPECT_EQ(b, 0x0A0B);
         ASSERT_TRUE(api.GetFatalError(&a, &b));
         EXPECT_EQ(a, -1);
         EXPECT_EQ(b, 0x00FF);
         EXPECT_TRUE(api.SendCommand2C4());
     },
     {{0x2C3, {}}, {0x2C8, {}}, {0x2C4, {}}}},
    {"GetSystemReport", [](MachineEmulator& m) { m.SetStoredText(0x2C0, "short report"); },
     [](CRemoteServiceAPI& api, MachineFixture&) {
         char buffer[32];
         ExpectText(api.GetSystemReport(buffer, sizeof buffer), buffer, "short report");
     },
     {{0x2C0, {}}}},
    {"ParameterFileRoundTrip",
     [](MachineEmulator& m) {
         // 4196 bytes, more than one 4096-byte multiple. i * 31 + 7 gives a pattern that repeats
         // only every 256 bytes.
         std::vector<uint8_t> block(4096 + 100);
         for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 31 + 7);
         m.SetDeviceFile(0, block);
     },
     [](CRemoteServiceAPI& api, MachineFixture& f) {
         const std::vector<uint8_t> stored = f.machine.DeviceFileContents(0);
         const int n = api.ReadParameterFile(nullptr, 0);
         ASSERT_EQ(n, static_cast<int>(stored.size()));
         std::vector<uint8_t> block(stored.size());
         ASSERT_EQ(api.ReadParameterFile(block.data(), n), n);
         EXPECT_EQ(block, stored);
         std::vector<uint8_t> changed(block.rbegin(), block.rend());
         ASSERT_TRUE(api.WriteParameterFile(changed.data(), n));
         EXPECT_EQ(f.machine.DeviceFileContents(0), changed);
         EXPECT_FALSE(api.WriteParameterFile(changed.data(), n - 1)) << "one byte short of the machine's size";
         EXPECT_EQ(f.machine.DeviceFileContents(0), changed);
     },
     {{0x2E0, {}}, {0x2E1, {}}, {0x2E0, {}}, {0x2E1, {}}, {0x2E0, {}}, {0x2E2, {}}, {0x2E0, {}}}},
    {"SendCommand2E5", Nothing, [](CRemoteServiceAPI& api, MachineFixture&) { EXPECT_TRUE(api.SendCommand2E5()); },
     {{0x2E5, {}}}},
    {"ReadDeviceFile2F0", [](MachineEmulator& m) { m.SetDeviceFile(1, {5, 4, 3}); },
     [](CRemoteServiceAPI& api, MachineFixture&) {
         uint8_t block[3] = {};
         ASSERT_EQ(api.ReadDeviceFile2F0(block, sizeof block), 3);
         EXPECT_EQ(Bytes(block, 3), (std::vector<uint8_t>{5, 4, 3}));
         // A buffer too small still costs a full read (0x2F0 and 0x2F1 both appear) before -1 is
         // returned.
         EXPECT_EQ(api.ReadDeviceFile2F0(block, 2), -1);
     },
     {{0x2F0, {}}, {0x2F1, {}}, {0x2F0, {}}, {0x2F1, {}}}},
};

using ProductionCase = OperationCase<CRemoteProductionAPI>;

const std::vector<ProductionCase> kProductionCases = {
    {"GetVersion", Nothing, [](CRemoteProductionAPI& api, MachineFixture&) { EXPECT_STREQ(api.GetVersion(), "V100"); },
     {}},
    {"GetStatus", Nothing,
     [](CRemoteProductionAPI& api, MachineFixture&) {
         uint32_t state = 0, flags = 0;
         EXPECT_TRUE(api.GetStatus(&state, &flags));
         EXPECT_EQ(state, 2u);
     },
     {}},
    {"Commands", Nothing,
     [](CRemoteProductionAPI& api, MachineFixture&) {
         EXPECT_TRUE(api.ClearAllParameters());
         EXPECT_TRUE(api.SendCommand2E4());
         EXPECT_TRUE(api.SendCommand2F3());
         EXPECT_TRUE(api.SendCommand2F4());
     },
     {{0x2E3, {}}, {0x2E4, {}}, {0x2F3, {}}, {0x2F4, {}}}},
};

}  // namespace

TEST(GenericInterfaces, ControlEveryOperation) {
    // The lambda builds each interface over the harness's controller, so one runner serves all
    // three tables.
    RunOperationTable(kControlCases, [](CRemoteController& c) { return CRemoteControlAPI(&c); });
}

TEST(GenericInterfaces, ServiceEveryOperation) {
    RunOperationTable(kServiceCases, [](CRemoteController& c) { return CRemoteServiceAPI(&c); });
}

TEST(GenericInterfaces, ProductionEveryOperation) {
    RunOperationTable(kProductionCases, [](CRemoteController& c) { return CRemoteProductionAPI(&c); });
}

TEST(GenericInterfaces, SlotOrder) {
    // The checked slots include the first of each interface and its last, through kOperationCount
    // - 1, so both position and count are pinned.
    EXPECT_EQ(SlotIndex(&IRemoteControlAPI::GetStatus), 1);
    EXPECT_EQ(SlotIndex(&IRemoteControlAPI::GetDeviceId), 8);
    EXPECT_EQ(SlotIndex(&IRemoteControlAPI::SetRecord290), 16);
    EXPECT_EQ(SlotIndex(&IRemoteControlAPI::GetSystemReport), 17);
    EXPECT_EQ(SlotIndex(&IRemoteControlAPI::SendCommand2E6), IRemoteControlAPI::kOperationCount - 1);
    EXPECT_EQ(SlotIndex(&IRemoteServiceAPI::EnterUpdateMode), 14);
    EXPECT_EQ(SlotIndex(&IRemoteServiceAPI::GetWordArray), 19);
    EXPECT_EQ(SlotIndex(&IRemoteServiceAPI::GetSystemReport), 23);
    EXPECT_EQ(SlotIndex(&IRemoteServiceAPI::WriteParameterFile), 25);
    EXPECT_EQ(SlotIndex(&IRemoteServiceAPI::ReadDeviceFile2F0), IRemoteServiceAPI::kOperationCount - 1);
    EXPECT_EQ(SlotIndex(&IRemoteProductionAPI::ClearAllParameters), 2);
    EXPECT_EQ(SlotIndex(&IRemoteProductionAPI::SendCommand2F4), IRemoteProductionAPI::kOperationCount - 1);
}

TEST(GenericInterfaces, LibraryVariants) {
    MachineFixture f;
    ASSERT_TRUE(f.connected);
    f.machine.SetStoredText(0x2C0, "report");
    CRemoteControlAPIWithoutReport control(&f.controller);
    char buffer[16];
    // This variant answers -1 to a length query as well as to a real read, and the empty log shows
    // no command went out.
    EXPECT_EQ(control.GetSystemReport(nullptr, 0), -1);
    EXPECT_EQ(control.GetSystemReport(buffer, sizeof buffer), -1);
    EXPECT_TRUE(f.machine.Commands().empty()) << "answered without touching the machine";
    // "report" is 6 characters plus the NUL, hence 7.
    EXPECT_EQ(CRemoteServiceAPI(&f.controller).GetSystemReport(buffer, sizeof buffer), 7);

    EXPECT_STREQ(CRemoteServiceAPIV101(&f.controller).GetVersion(), "V101");
    EXPECT_STREQ(control.GetVersion(), "V100");
}

// The word array takes what the machine offers; only the words the reply filled change.
TEST(GenericInterfaces, WordArrayCountsAndConversion) {
    for (const bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "byte-swapped machine" : "host-order machine");
        MachineFixture f(swapped);
        ASSERT_TRUE(f.connected);
        SetStoredInt16s(f.machine, 0x2C1, {0x0102, 0x0304, 0x0506});
        CRemoteServiceAPI api(&f.controller);

        int16_t words[6] = {0x1101, 0x2202, 0x3303, 0x4404, 0x5505, 0x6606};
        ASSERT_TRUE(api.GetWordArray(words, 6)) << "more asked than offered";
        // Six words were asked for and three offered: the first three are replaced, and the last
        // three keep their marker values.
        const int16_t expected[6] = {0x0102, 0x0304, 0x0506, 0x4404, 0x5505, 0x6606};
        EXPECT_EQ(Bytes(words, sizeof words), Bytes(expected, sizeof expected));

        int16_t two[2] = {};
        ASSERT_TRUE(api.GetWordArray(two, 2)) << "fewer asked than offered";
        EXPECT_EQ(two[1], 0x0304);

        f.machine.ClearCommands();
        // INT_MAX / 2 + 1 is 2^30 words, whose 2^31 bytes are one past INT_MAX, so it is refused
        // like 0 and -1.
        for (const int count : {0, -1, INT_MAX / 2 + 1}) {
            EXPECT_FALSE(api.GetWordArray(words, count)) << count;
        }
        EXPECT_TRUE(f.machine.Commands().empty()) << "a count that does not fit sends nothing";

        // The fault applies to 0x2C1 only. Three words asked for and four bytes arriving must fail
        // without a partial copy.
        f.Fault([](devsim::Faults& x) { x.replyShortBy = 2; }, 0x2C1);
        int16_t untouched[3] = {7, 7, 7};
        EXPECT_FALSE(api.GetWordArray(untouched, 3));
        EXPECT_EQ(untouched[0], 7) << "a short reply leaves the buffer as it was";
    }
}

// The update-mode commands go out even while another holds the printer's lock, because
// the machine leaves its normal command handling on them.
TEST(GenericInterfaces, UpdateModeTakesNoLockAndWaitsForNothing) {
    MachineFixture f;
    ASSERT_TRUE(f.connected);
    // The lock is blocked and 0x277 is never accepted, yet both update-mode calls succeed and the
    // fake clock does not move.
    f.controller.Port().SetLockBlocked(true);
    f.Fault([](devsim::Faults& x) { x.neverAccepted = true; }, 0x277);
    CRemoteServiceAPI api(&f.controller);
    const uint32_t start = f.clock.TickCount();
    EXPECT_TRUE(api.EnterUpdateMode(1));
    EXPECT_TRUE(api.EndUpdateMode());
    EXPECT_EQ(f.clock.TickCount(), start) << "no status wait";
    EXPECT_FALSE(api.SetByte29A(1)) << "an ordinary command needs the lock";
    ExpectReceived(f.machine, {{0x277, {U8(1)}}, {0x279, {I32(0)}}}, false);
}

// A refused command: every reader answers its failure value and writes no out-parameter.
TEST(GenericInterfaces, FailuresLeaveOutParametersAlone) {
    MachineFixture f;
    ASSERT_TRUE(f.connected);
    // With every command refused, each call below must take its failure path.
    f.RefuseEveryCommand();
    CRemoteControlAPI control(&f.controller);
    CRemoteServiceAPI service(&f.controller);

    char text[16] = "unchanged";
    EXPECT_EQ(control.GetSerialNumber(text, sizeof text), -1);
    EXPECT_EQ(control.GetFirmwareVersion(nullptr, 0), -1);
    EXPECT_EQ(control.GetSystemReport(text, sizeof text), -1);
    EXPECT_EQ(service.ReadParameterFile(text, sizeof text), -1);
    EXPECT_STREQ(text, "unchanged");
    EXPECT_EQ(control.GetValue207(), -1);
    EXPECT_EQ(service.GetSystemMode(), -1);

    int32_t a = 1, b = 2, c = 3;
    EXPECT_FALSE(service.GetValues20D(&a, &b, &c));
    int16_t e1 = 4, e2 = 5;
    EXPECT_FALSE(service.GetSystemError(&e1, &e2));
    EXPECT_FALSE(service.GetFatalError(&e1, &e2));
    uint8_t six[6] = {6, 6, 6, 6, 6, 6};
    EXPECT_FALSE(service.GetBytes20F(six));
    // Seven out-values summed: 1 + 2 + 3 + 4 + 5 + 6 + 6 = 27 only if none was written.
    EXPECT_EQ(a + b + c + e1 + e2 + six[0] + six[5], 1 + 2 + 3 + 4 + 5 + 6 + 6);

    EXPECT_FALSE(control.SetValue23F(1));
    EXPECT_FALSE(service.SetSerialNumber("x"));
    // A null text, a null block and a negative length must each be refused.
    EXPECT_FALSE(service.SetSerialNumber(nullptr));
    EXPECT_FALSE(service.WriteParameterFile(nullptr, 4));
    EXPECT_FALSE(service.WriteParameterFile(text, -1));
}

// A control transfer carries at most 0xFFFF bytes: a longer text is refused whole rather
// than sent cut to its low 16 bits, and a larger buffer simply gets the whole record.
TEST(GenericInterfaces, LengthsBeyondOneControlTransfer) {
    MachineFixture f;
    ASSERT_TRUE(f.connected);
    CRemoteServiceAPI service(&f.controller);
    // With its NUL, 0xFFFF characters need 0x10000 bytes. Cut to 16 bits, that would be 0, and
    // 0x10003 characters would be 4, so both must be refused whole.
    for (const size_t length : {size_t {0xFFFF}, size_t {0x10000 + 3}}) {
        EXPECT_FALSE(service.SetSerialNumber(std::string(length, 's').c_str())) << length << " characters";
    }
    EXPECT_TRUE(f.machine.Commands().empty());

    f.machine.SetStatusRecord(std::vector<uint8_t>(12, 7));
    // A buffer of 0x10004 bytes, larger than one transfer allows, still just receives the 12-byte
    // record.
    std::vector<uint8_t> large(0x10000 + 4);
    EXPECT_EQ(CRemoteControlAPI(&f.controller).GetStatusRecord(large.data(), static_cast<int>(large.size())), 12);
    EXPECT_EQ(large[11], 7);
}

TEST(GenericInterfaces, AcceptedOrCompleted) {
    MachineFixture f;
    ASSERT_TRUE(f.connected);
    SetStoredInt16s(f.machine, 0x2C1, {1});
    CRemoteControlAPI control(&f.controller);
    CRemoteServiceAPI service(&f.controller);
    CRemoteProductionAPI production(&f.controller);
    // v and six only supply payloads for SetValues20E and SetBytes210.
    const int32_t v = 1;
    const uint8_t six[6] = {};
    // The boolean in each entry chooses which of the two waits ExpectCompletionWaits checks for
    // that operation.
    ExpectCompletionWaits(f, {
        {"SetValue23F", [&] { return control.SetValue23F(1); }, false},
        {"SetValue240", [&] { return control.SetValue240(1); }, false},
        {"SetValue241", [&] { return control.SetValue241(1); }, false},
        {"SendCommand275", [&] { return control.SendCommand275(); }, false},
        {"SendCommand274", [&] { return control.SendCommand274(); }, false},
        {"SetRecord290", [&] { return control.SetRecord290(1, 2, 3); }, false},
        {"SendCommand2E6", [&] { return control.SendCommand2E6(); }, false},
        {"SetSerialNumber", [&] { return service.SetSerialNumber("s"); }, true},
        {"SetUsbId", [&] { return service.SetUsbId("u"); }, true},
        {"SetValues206", [&] { return service.SetValues206(1, 2); }, true},
        {"SetSystemMode", [&] { return service.SetSystemMode(1); }, true},
        {"SetValue20B", [&] { return service.SetValue20B(1); }, true},
        {"SetValues20E", [&] { return service.SetValues20E(&v, &v, &v); }, false},
        {"SetBytes210", [&] { return service.SetBytes210(six); }, false},
        {"SetByte29A", [&] { return service.SetByte29A(1); }, false},
        {"SendCommand29B", [&] { return service.SendCommand29B(); }, false},
        {"SendCommand29C", [&] { return service.SendCommand29C(); }, true},
        {"SendCommand2C4", [&] { return service.SendCommand2C4(); }, false},
        {"SendCommand2E5", [&] { return service.SendCommand2E5(); }, false},
        {"ClearAllParameters", [&] { return production.ClearAllParameters(); }, false},
        {"SendCommand2E4", [&] { return production.SendCommand2E4(); }, true},
        {"SendCommand2F3", [&] { return production.SendCommand2F3(); }, false},
        {"SendCommand2F4", [&] { return production.SendCommand2F4(); }, true},
    });
}
