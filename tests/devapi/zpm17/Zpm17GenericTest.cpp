// The connect, control and service interfaces in the impact printer's form: its command
// numbering, the 4-byte status and the slots it leaves unserved.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devapi/models/zpm17/ZPM17GenericAPI.h"
#include "tests/devapi/zpm17/Zpm17Harness.h"

using devsim::MachineEmulator;

namespace {

using ControlCase = Zpm17Case<CZPM17ControlAPI>;
using ServiceCase = Zpm17Case<CZPM17RemoteServiceAPI>;

// Each case gives what the printer holds, the calls and their checks, and the commands the printer
// must receive; RunZpm17Table runs them on host-order and byte-swapped printers.
const std::vector<ControlCase> kControlCases = {
    {"StateAndRecord",
     [](MachineEmulator& m) { m.SetStatusRecord({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}); },
     [](CZPM17ControlAPI& api, Zpm17Fixture&) {
         EXPECT_STREQ(api.GetVersion(), "V100");
         EXPECT_EQ(api.GetState(), 2);
         uint8_t record[16] = {};
         // Returns 10, the record's own length, even though the buffer holds 16.
         ASSERT_EQ(api.GetStatusRecord(record, sizeof record), 10);
         EXPECT_EQ(Bytes(record, 10), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10})) << "never converted";
         EXPECT_EQ(api.GetStatusRecord(nullptr, 16), -1) << "no buffer to read into";
         EXPECT_EQ(api.GetStatusRecord(record, -1), -1);
     },
     {}},
    {"Texts",
     [](MachineEmulator& m) {
         m.SetStoredText(0x101, "FW 2.10");
         m.SetStoredText(0x2020, "USB9");
     },
     [](CZPM17ControlAPI& api, Zpm17Fixture&) {
         // The result 8 is "FW 2.10" (7 characters) plus its NUL; the first three expected 0x101
         // rows show that this query, the read and the failing 7-byte read each send the command.
         EXPECT_EQ(api.GetFirmwareVersion(nullptr, 0), 8) << "length query reads the printer all the same";
         char text[16] = {};
         ASSERT_EQ(api.GetFirmwareVersion(text, sizeof text), 8);
         EXPECT_STREQ(text, "FW 2.10");
         EXPECT_EQ(api.GetFirmwareVersion(text, 7), -1);
         // 9 is "EMU00001" plus NUL, read from the emulator although the arrange step stores
         // nothing at 0x2030.
         ASSERT_EQ(api.GetSerialNumber(text, sizeof text), 9);
         EXPECT_STREQ(text, "EMU00001");
         ASSERT_EQ(api.GetUsbId(text, sizeof text), 5);
         EXPECT_STREQ(text, "USB9");
         char id[256] = {};
         ASSERT_GT(api.GetDeviceId(id, sizeof id), 1);
         EXPECT_NE(std::string(id).find("MDL:ZPM-17;"), std::string::npos);
     },
     {{0x101, {}}, {0x101, {}}, {0x101, {}}, {0x2030, {}}, {0x2020, {}}}},
    {"UnservedSlotsTouchNothing", Nothing,
     [](CZPM17ControlAPI& api, Zpm17Fixture&) {
         // The buffer is left uninitialised; an empty command list means no slot here sends
         // anything.
         char text[8];
         EXPECT_EQ(api.GetString211(text, sizeof text), -1);
         EXPECT_EQ(api.GetValue207(), -1);
         EXPECT_EQ(api.GetValue230(), -1);
         EXPECT_EQ(api.GetSensorBits(), -1);
         EXPECT_FALSE(api.SetValue23F(1));
         EXPECT_FALSE(api.SetValue240(1));
         EXPECT_FALSE(api.SetValue241(1));
         EXPECT_FALSE(api.SendCommand275());
         EXPECT_FALSE(api.SendCommand274());
         EXPECT_FALSE(api.SetRecord290(1, 2, 3));
         EXPECT_EQ(api.GetSystemReport(text, sizeof text), -1);
         EXPECT_FALSE(api.SendCommand2E6());
     },
     {}},
};

const std::vector<ServiceCase> kServiceCases = {
    {"RenumberedCommands", [](MachineEmulator& m) { m.SetStoredInt32s(0x2010, {-8}); },
     [](CZPM17RemoteServiceAPI& api, Zpm17Fixture&) {
         EXPECT_STREQ(api.GetVersion(), "V102");
         EXPECT_TRUE(api.SetSerialNumber("S1"));
         EXPECT_TRUE(api.SetUsbId("U2"));
         // A null id returns false before sending, so only one 0x2021 row is expected.
         EXPECT_FALSE(api.SetUsbId(nullptr));
         // The -8 comes from the int32 stored at 0x2010; the next call sends 0x2012 with both
         // values as I32 fields.
         EXPECT_EQ(api.GetValue205(), -8);
         EXPECT_TRUE(api.SetValues206(1, -1));
         EXPECT_TRUE(api.SendCommand2C4());
     },
     {{0x2031, TextFields("S1")}, {0x2021, TextFields("U2")}, {0x2010, {}}, {0x2012, {I32(1), I32(-1)}}, {0x2103, {}}}},
    {"UpdateMode", Nothing,
     [](CZPM17RemoteServiceAPI& api, Zpm17Fixture&) {
         EXPECT_TRUE(api.EnterUpdateMode(2));
         EXPECT_TRUE(api.EndUpdateMode());
     },
     {{0x2602, {U8(2)}}, {0x2603, {I32(0)}}}},
    {"WordArray", [](MachineEmulator& m) { SetStoredInt16s(m, 0x2100, {4, -5}); },
     [](CZPM17RemoteServiceAPI& api, Zpm17Fixture&) {
         int16_t words[3] = {0, 0, 7};
         // Two words are stored and three are asked for; the call still succeeds, fills the first
         // two and leaves words[2] at 7.
         ASSERT_TRUE(api.GetWordArray(words, 3)) << "more asked than offered gives the offered words";
         EXPECT_EQ(words[0], 4);
         EXPECT_EQ(words[1], -5);
         EXPECT_EQ(words[2], 7);
     },
     {{0x2100, {}}}},
    {"BlocksByTheCopyOutRule",
     [](MachineEmulator& m) {
         m.SetStoredText(0x2000, "report");
         m.SetStored(0x2201, {1, 2, 3});
     },
     [](CZPM17RemoteServiceAPI& api, Zpm17Fixture& f) {
         char report[16] = {};
         // 7 is "report" plus NUL; the 6-byte call below returns -1 yet still sends 0x2000, hence
         // the two 0x2000 rows.
         ASSERT_EQ(api.GetSystemReport(report, sizeof report), 7);
         EXPECT_STREQ(report, "report");
         EXPECT_EQ(api.GetSystemReport(report, 6), -1);
         // In the rows, each file read sends 0x2200 then 0x2201, including this length query; the
         // full write sends 0x2200 then 0x2202; the 2-byte write sends only 0x2200 before failing.
         EXPECT_EQ(api.ReadParameterFile(nullptr, 0), 3);
         uint8_t file[3] = {};
         ASSERT_EQ(api.ReadParameterFile(file, sizeof file), 3);
         EXPECT_EQ(Bytes(file, 3), (std::vector<uint8_t>{1, 2, 3}));
         const uint8_t data[3] = {9, 8, 7};
         EXPECT_TRUE(api.WriteParameterFile(data, 3));
         // Data written through 0x2202 is checked where the emulator keeps the file, at 0x2201.
         EXPECT_EQ(f.machine.Stored(0x2201), (std::vector<uint8_t>{9, 8, 7}));
         EXPECT_FALSE(api.WriteParameterFile(data, 2));
     },
     {{0x2000, {}}, {0x2000, {}}, {0x2200, {}}, {0x2201, {}}, {0x2200, {}}, {0x2201, {}}, {0x2200, {}}, {0x2202, {}},
      {0x2200, {}}}},
    {"UnservedSlotsTouchNothing", Nothing,
     [](CZPM17RemoteServiceAPI& api, Zpm17Fixture&) {
         int32_t a = 0, b = 0, c = 0;
         int16_t x = 0, y = 0;
         uint8_t six[6] = {};
         EXPECT_EQ(api.GetSystemMode(), -1);
         EXPECT_FALSE(api.SetSystemMode(1));
         EXPECT_EQ(api.GetValue20A(), -1);
         EXPECT_FALSE(api.SetValue20B(1));
         EXPECT_FALSE(api.GetValues20D(&a, &b, &c));
         EXPECT_FALSE(api.SetValues20E(&a, &b, &c));
         EXPECT_FALSE(api.GetBytes20F(six));
         EXPECT_FALSE(api.SetBytes210(six));
         EXPECT_FALSE(api.SetByte29A(1));
         EXPECT_FALSE(api.SendCommand29B());
         EXPECT_FALSE(api.SendCommand29C());
         EXPECT_FALSE(api.GetSystemError(&x, &y));
         EXPECT_FALSE(api.GetFatalError(&x, &y));
         EXPECT_FALSE(api.SendCommand2E5());
         // This slot returns 0 rather than -1.
         EXPECT_EQ(api.ReadDeviceFile2F0(six, sizeof six), 0);
     },
     {}},
};

// RunZpm17Table calls these to build a fresh API on each case's controller.
CZPM17ControlAPI MakeControl(CDrexRemoteController& c) { return CZPM17ControlAPI(&c); }
CZPM17RemoteServiceAPI MakeService(CDrexRemoteController& c) { return CZPM17RemoteServiceAPI(&c); }

}  // namespace

TEST(Zpm17Generic, ControlSlots) { RunZpm17Table(kControlCases, MakeControl); }

TEST(Zpm17Generic, ServiceSlots) { RunZpm17Table(kServiceCases, MakeService); }

// The status of the connect and service interfaces: byte 1 as the state, byte 2 as the
// flags, false when either is 0xFF.
TEST(Zpm17Generic, StatusBytes) {
    Zpm17Fixture f;
    ASSERT_TRUE(f.connected);
    CZPM17ConnectAPI connect(&f.controller);
    CZPM17RemoteServiceAPI service(&f.controller);
    // flags starts at 1 so the check after the first call shows it was overwritten with 0.
    uint32_t state = 0, flags = 1;
    f.machine.SetStateWord(0x42);
    ASSERT_TRUE(connect.GetStatus(&state, &flags));
    EXPECT_EQ(state, 0x42u);
    EXPECT_EQ(flags, 0u);

    // With neverCompleted set, 0x2103 is sent and still reported done, and an empty word array is
    // stored at 0x2100 before the status read.
    f.SetFaults([](devsim::Faults& x) { x.neverCompleted = true; });
    ASSERT_TRUE(f.controller.ExecuteCommand(0x2103));
    SetStoredInt16s(f.machine, 0x2100, {});
    ASSERT_TRUE(service.GetStatus(&state, &flags));
    EXPECT_EQ(flags, 0x20u) << "only byte 2, without the reply length";

    // A short status makes GetStatus fail and set both outputs to 0xFF; null outputs also give
    // false.
    f.SetFaults([](devsim::Faults& x) { x.shortStatus = true; });
    EXPECT_FALSE(connect.GetStatus(&state, &flags));
    EXPECT_EQ(state, 0xFFu);
    EXPECT_EQ(flags, 0xFFu);
    EXPECT_FALSE(service.GetStatus(nullptr, nullptr));
}

TEST(Zpm17Generic, ConnectSlots) {
    Zpm17Fixture f;
    ASSERT_TRUE(f.connected);
    CZPM17ConnectAPI connect(&f.controller);
    EXPECT_STREQ(connect.GetVersion(), "V100");
    EXPECT_TRUE(connect.IsConnected());
    char name[64] = {};
    // The returned length counts the name's NUL.
    ASSERT_EQ(connect.GetPrinterName(name, sizeof name), static_cast<int>(f.printer.size() + 1));
    EXPECT_EQ(f.printer, name);
    // Indices out of range give an empty string.
    EXPECT_STREQ(connect.GetPrinterNameAt(-1), "");
    EXPECT_STREQ(connect.GetPrinterNameAt(3), "");
    EXPECT_TRUE(connect.Reconnect());
    EXPECT_TRUE(connect.Disconnect());
    // Disconnect clears the name, so Reconnect has nothing to reopen, while a second Disconnect
    // still returns true.
    EXPECT_FALSE(connect.Reconnect()) << "no name after a disconnect";
    EXPECT_TRUE(connect.Disconnect()) << "always true";
}
