// The impact printer's model interface, every slot against an emulated printer of either
// byte order: the bytes the printer receives, what the caller gets back, and failures.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "devapi/models/zpm17/ZPM17ServiceAPI.h"
#include "tests/devapi/zpm17/Zpm17Harness.h"
#include "tests/support/devapi/SlotIndex.h"

using devsim::MachineEmulator;

namespace {

// Byte i is i*7+1 cut to 8 bits, so bytes 0, 1, 2 are 1, 8, 15 and byte 37 is 260 mod 256 = 4;
// neighbouring bytes differ, so a shifted, dropped or reordered byte shows up in a comparison.
std::vector<uint8_t> Counting(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    return bytes;
}

// Filled by memcpy rather than field by field, so the record holds the counting pattern in memory
// order and a raw round trip can be checked byte for byte; its first 13 bytes are the payload
// expected for 0x5FF7 below.
HeadRecord CountingRecord() {
    HeadRecord record;
    const auto bytes = Counting(sizeof record);
    std::memcpy(&record, bytes.data(), sizeof record);
    return record;
}

// The table runner builds each case's service through this, passing the fixture's controller.
CZPM17ServiceAPI MakeService(CDrexRemoteController& c) { return CZPM17ServiceAPI(&c); }

using Case = Zpm17Case<CZPM17ServiceAPI>;

// Each case gives a name, an arrange step on the emulator (Nothing when there is none), the calls
// made against the service, and then every command the printer must receive, in order, with its
// payload fields; {} stands for a command sent with no fields.
const std::vector<Case> kValueCases = {
    {"NumbersAndBytes",
     [](MachineEmulator& m) {
         // Stored values are what the printer answers to the matching read code.
         m.SetStoredInt32s(0x2010, {0x01020304});
         m.SetStored(0x1100, {0xAB});
         m.SetStoredInt32s(0x2300, {-7});
         m.SetStoredInt32s(0x5FFB, {123456});
         m.SetStoredInt32s(0x5008, {-99});
         SetStoredInt16s(m, 0x2102, {-2});
         SetStoredInt16s(m, 0x5004, {1, -1, 0x0102});
         // 0x80 would turn negative if it were taken as signed, which is how the check below tells
         // raw bytes from converted ones.
         m.SetStored(0x2001, {0x05, 0x80});
         // Only three bytes are stored here, while four are requested below.
         m.SetStored(0x2002, {1, 2, 3});
     },
     [](CZPM17ServiceAPI& api, Zpm17Fixture&) {
         EXPECT_EQ(api.GetValue2010(), 0x01020304);
         EXPECT_EQ(api.GetByte1100(), 0xAB);
         EXPECT_EQ(api.GetValue2300(), -7);
         int32_t value = 0;
         // The laser pointer time is read through 0x5FFB, as the expected command list shows.
         ASSERT_TRUE(api.GetLaserPointerTime(&value));
         EXPECT_EQ(value, 123456);
         ASSERT_TRUE(api.GetValue5008(&value));
         EXPECT_EQ(value, -99);
         int16_t word = 0;
         ASSERT_TRUE(api.GetWord2102(&word));
         EXPECT_EQ(word, -2);
         int16_t words[3] = {};
         ASSERT_TRUE(api.GetWords5004(words, 3));
         EXPECT_EQ(words[1], -1);
         EXPECT_EQ(words[2], 0x0102);
         uint8_t sensors[2] = {};
         ASSERT_TRUE(api.GetSensorBytes(sensors, 2));
         EXPECT_EQ(Bytes(sensors, 2), (std::vector<uint8_t>{0x05, 0x80})) << "raw, never converted";
         uint8_t more[4] = {};
         // The printer holds three bytes and the call asks for four; it fails instead of returning
         // a shorter answer.
         EXPECT_FALSE(api.GetBytes2002(more, 4)) << "exactly the count asked for";
     },
     {{0x2010, {}}, {0x1100, {}}, {0x2300, {}}, {0x5FFB, {}}, {0x5008, {}}, {0x2102, {}}, {0x5004, {}}, {0x2001, {}},
      {0x2002, {}}}},
    {"TextsWrittenAreReadBack", Nothing,
     [](CZPM17ServiceAPI& api, Zpm17Fixture&) {
         // The old content must be replaced, not appended to; "EMU00001" is the serial number the
         // emulator starts with.
         std::string text = "old";
         ASSERT_TRUE(api.GetSerialNumber(text));
         EXPECT_EQ(text, "EMU00001");
         EXPECT_TRUE(api.SetSerialNumber("SN-42"));
         ASSERT_TRUE(api.GetSerialNumber(text));
         EXPECT_EQ(text, "SN-42");
         EXPECT_TRUE(api.SetUsbId("USB7"));
         ASSERT_TRUE(api.GetUsbId(text));
         EXPECT_EQ(text, "USB7");
     },
     {{0x2030, {}}, {0x2031, TextFields("SN-42")}, {0x2030, {}}, {0x2021, TextFields("USB7")}, {0x2020, {}}}},
    {"FirmwareVersionIsAcceptedThenRead", [](MachineEmulator& m) { m.SetStoredText(0x101, "ZPM 2.10"); },
     [](CZPM17ServiceAPI& api, Zpm17Fixture&) {
         std::string text;
         ASSERT_TRUE(api.GetFirmwareVersion(text, 5));
         EXPECT_EQ(text, "ZPM 2.10") << "the index is not used";
     },
     {{0x101, {}}}},
    {"SettersSendTheirPayloads", Nothing,
     [](CZPM17ServiceAPI& api, Zpm17Fixture&) {
         // The two values go out as 32-bit fields in argument order, -1 first.
         EXPECT_TRUE(api.SetValues2012(-1, 0x01020304));
         EXPECT_TRUE(api.SetValue2301(77));
         const int32_t v5009 = -5, v5109 = 0x0A0B0C0D;
         EXPECT_TRUE(api.SetValue5009(&v5009));
         EXPECT_TRUE(api.SetValue5109(&v5109));
         int32_t read = 0;
         ASSERT_TRUE(api.GetValue5100(&read));
         // A value written through 0x5109 is the one that 0x5100 returns.
         EXPECT_EQ(read, v5109) << "0x5109 writes what 0x5100 reads";
         const int16_t words[2] = {-3, 0x0102};
         EXPECT_TRUE(api.SetWords5005(words, 2));
         EXPECT_TRUE(api.SetByte2600(0x5A));
     },
     {{0x2012, {I32(-1), I32(0x01020304)}}, {0x2301, {I32(77)}}, {0x5009, {I32(-5)}}, {0x5109, {I32(0x0A0B0C0D)}},
      {0x5100, {}}, {0x5005, {I16(-3), I16(0x0102)}}, {0x2600, {U8(0x5A)}}}},
    {"HeadAndLaserCommands", Nothing,
     [](CZPM17ServiceAPI& api, Zpm17Fixture&) {
         // Laser on and off both send 0x5FFA, with 0xFF and 0; the five head moves send 0x0506 to
         // 0x050A, each with the 16-bit value 100; SetHeadUp sends 0x5000 with 1 or 0;
         // ClearAllParameters sends 0x2203 with no payload.
         EXPECT_TRUE(api.LaserPointerOn());
         EXPECT_TRUE(api.LaserPointerOff());
         EXPECT_TRUE(api.MoveHeadLeftFront());
         EXPECT_TRUE(api.MoveHeadLeftRear());
         EXPECT_TRUE(api.MoveHeadRightFront());
         EXPECT_TRUE(api.MoveHeadRightRear());
         EXPECT_TRUE(api.MoveHeadCenter());
         EXPECT_TRUE(api.SetHeadUp(true));
         EXPECT_TRUE(api.SetHeadUp(false));
         EXPECT_TRUE(api.ClearLaserPointerTime());
         EXPECT_TRUE(api.SendCommand2103());
         EXPECT_TRUE(api.ClearAllParameters());
         EXPECT_TRUE(api.SendCommand2204());
     },
     {{0x5FFA, {U8(0xFF)}}, {0x5FFA, {U8(0)}}, {0x0506, {I16(100)}}, {0x0507, {I16(100)}}, {0x0508, {I16(100)}},
      {0x0509, {I16(100)}}, {0x050A, {I16(100)}}, {0x5000, {U8(1)}}, {0x5000, {U8(0)}}, {0x5FFC, {}}, {0x2103, {}},
      {0x2203, {}}, {0x2204, {}}}},
    {"LoadChecksYThenXThenZ", Nothing,
     [](CZPM17ServiceAPI& api, Zpm17Fixture&) {
         // The arguments go out reversed: the third and second as 16-bit fields, then the first as
         // a 32-bit field, so (-1000, 300, 7) is sent to 0x2510 as 7, 300, -1000; X uses 0x2511
         // and Z uses 0x2512.
         EXPECT_TRUE(api.StartLoadCheckY(-1000, 300, 7));
         EXPECT_TRUE(api.StartLoadCheckX(0x01020304, 0x0102, 0xFFFE));
         EXPECT_TRUE(api.StartLoadCheckZ(5, 6, 7));
     },
     {{0x2510, {I16(7), I16(300), I32(-1000)}},
      {0x2511, {I16(0xFFFE), I16(0x0102), I32(0x01020304)}},
      {0x2512, {I16(7), I16(6), I32(5)}}}},
    {"HeadRecordIsRaw", Nothing,
     [](CZPM17ServiceAPI& api, Zpm17Fixture&) {
         // The record goes to 0x5FF7 as 13 raw bytes and comes back through 0x5FF6 unchanged.
         const HeadRecord record = CountingRecord();
         EXPECT_TRUE(api.SetRecord5FF7(record));
         HeadRecord read{};
         ASSERT_TRUE(api.GetRecord5FF6(&read));
         EXPECT_EQ(Bytes(&read, sizeof read), Bytes(&record, sizeof record));
     },
     {{0x5FF7, [] {
           std::vector<Field> fields;
           for (uint8_t b : Counting(13)) fields.push_back(U8(b));
           return fields;
       }()},
      {0x5FF6, {}}}},
    {"PairsAreSignExtendedAndCutTo16Bits", [](MachineEmulator& m) { SetStoredInt16s(m, 0x5006, {-3, 300}); },
     [](CZPM17ServiceAPI& api, Zpm17Fixture&) {
         // The stored 16-bit -3 comes back as the int -3, so it is sign-extended; 300 fits and
         // passes through as is.
         int first = 0, second = 0;
         ASSERT_TRUE(api.GetValues5006(&first, &second));
         EXPECT_EQ(first, -3);
         EXPECT_EQ(second, 300);
         // Only the low 16 bits are sent, so 0x12345 goes out as 0x2345.
         EXPECT_TRUE(api.SetValues5007(0x12345, -2));
         EXPECT_TRUE(api.SetValues5FF9(1, 2));
         ASSERT_TRUE(api.GetValues5FF8(&first, &second));
         EXPECT_EQ(first, 1);
         EXPECT_EQ(second, 2);
     },
     {{0x5006, {}}, {0x5007, {I16(0x2345), I16(-2)}}, {0x5FF9, {I16(1), I16(2)}}, {0x5FF8, {}}}},
    {"HeadExchangeCountKeepsTheSecondValue", [](MachineEmulator& m) { SetStoredInt16s(m, 0x500A, {1234, 77}); },
     [](CZPM17ServiceAPI& api, Zpm17Fixture&) {
         // GetHeadExchangeCount reads 0x500A and returns the first word of the stored pair.
         // SetHeadExchangeCount first reads that pair and then writes 0x500B with the new count
         // and the unchanged second word (77 here), which is why every set shows a 0x500A read
         // before its 0x500B write.
         EXPECT_EQ(api.GetHeadExchangeCount(), 1234);
         EXPECT_TRUE(api.SetHeadExchangeCount(0));
         EXPECT_EQ(api.GetHeadExchangeCount(), 0);
         EXPECT_TRUE(api.SetHeadExchangeCount(-1));
         // -1 is stored as the 16-bit word 0xFFFF, and reading it back gives 65535.
         EXPECT_EQ(api.GetHeadExchangeCount(), 65535) << "a count is taken as unsigned";
     },
     {{0x500A, {}}, {0x500A, {}}, {0x500B, {I16(0), I16(77)}}, {0x500A, {}}, {0x500A, {}}, {0x500B, {I16(-1), I16(77)}},
      {0x500A, {}}}},
    {"WordArrayWritesNoMoreThanOffered", [](MachineEmulator& m) { SetStoredInt16s(m, 0x2100, {1, -2, 3}); },
     [](CZPM17ServiceAPI& api, Zpm17Fixture&) {
         // The length is the number of words stored at 0x2100, three here.
         EXPECT_EQ(api.GetWordArrayLength(), 3);
         int16_t words[5] = {9, 9, 9, 9, 9};
         // Only the two words asked for are copied; words[2] keeps its 9.
         ASSERT_TRUE(api.GetWordArray(words, 2));
         EXPECT_EQ(words[0], 1);
         EXPECT_EQ(words[1], -2);
         EXPECT_EQ(words[2], 9);
         const int16_t data[5] = {10, -20, 30, 40, 50};
         // SetWordArray reads 0x2100 to learn the printer's length, then sends only that many
         // words, so five are offered but only 10, -20 and 30 go to 0x2101.
         EXPECT_TRUE(api.SetWordArray(data, 5));
     },
     {{0x2100, {}}, {0x2100, {}}, {0x2100, {}}, {0x2101, {I16(10), I16(-20), I16(30)}}}},
    {"UpdateModeGoesStraightOut", Nothing,
     [](CZPM17ServiceAPI& api, Zpm17Fixture& f) {
         // The update-mode commands still go through while the lock cannot be taken; the block is
         // lifted again afterwards so later use of the port is not refused.
         f.controller.Port().SetLockBlocked(true);  // no lock is taken
         EXPECT_TRUE(api.EnterUpdateMode(3));
         EXPECT_TRUE(api.EndUpdateMode(0x01020304));
         f.controller.Port().SetLockBlocked(false);
     },
     {{0x2602, {U8(3)}}, {0x2603, {I32(0x01020304)}}}},
};

}  // namespace

// Each table case runs through the shared harness, which checks the expected commands and payloads
// listed with it.
TEST(Zpm17Service, EveryOperationAgainstThePrinter) { RunZpm17Table(kValueCases, MakeService); }

// Selected methods are pinned to fixed positions in their interface, and the last one of each
// interface must sit at its kOperationCount - 1.
TEST(Zpm17Service, SlotsKeepTheirOrder) {
    EXPECT_EQ(SlotIndex(&IZPM17ServiceAPI::GetVersion), 0);
    EXPECT_EQ(SlotIndex(&IZPM17ServiceAPI::GetState), 6);
    EXPECT_EQ(SlotIndex(&IZPM17ServiceAPI::GetWordArrayLength), 19);
    EXPECT_EQ(SlotIndex(&IZPM17ServiceAPI::IsSystemError), 33);
    EXPECT_EQ(SlotIndex(&IZPM17ServiceAPI::SetFixedValue), 50);
    EXPECT_EQ(SlotIndex(&IZPM17ServiceAPI::SetRecord5FF7), 60);
    EXPECT_EQ(SlotIndex(&IZPM17ServiceAPI::ClearLaserPointerTime), IZPM17ServiceAPI::kOperationCount - 1);
    EXPECT_EQ(SlotIndex(&zpm17::IRemoteControlAPI::GetState), 1);
    EXPECT_EQ(SlotIndex(&zpm17::IRemoteControlAPI::SendCommand2E6), zpm17::IRemoteControlAPI::kOperationCount - 1);
}

// The status tests read a fresh 4-byte status each; an unreadable one counts as all 0xFF.
TEST(Zpm17Service, StatusTests) {
    // state is what GetState returns; ready, systemError, busy and error are the results of the
    // matching Is* calls.
    struct StatusCase {
        const char* name;
        std::function<void(Zpm17Fixture&)> arrange;
        int state, ready, systemError;
        bool invalid;
        int busy, error;
    };
    // A readable status gives state 2 and ready unless the state word says otherwise, as 0x0B
    // does; a short status, a state byte of 0xFF and a lock that cannot be taken all read as all
    // 0xFF, giving state 7, not ready, and every flag set.
    const std::vector<StatusCase> cases = {
        {"Ready", [](Zpm17Fixture&) {}, 2, 1, 0, false, 0, 0},
        {"SystemError", [](Zpm17Fixture& f) { f.machine.SetStateWord(0x42); }, 2, 1, 1, false, 0, 0},
        {"OtherState", [](Zpm17Fixture& f) { f.machine.SetStateWord(0x0B); }, 3, 0, 0, false, 0, 0},
        {"Executing",
         [](Zpm17Fixture& f) {
             // The command is accepted but never finishes, so the status then reports busy.
             f.SetFaults([](devsim::Faults& x) { x.neverCompleted = true; });
             ASSERT_TRUE(f.controller.ExecuteCommand(0x2103));
         },
         2, 1, 0, false, 1, 0},
        {"LastCommandFailed",
         [](Zpm17Fixture& f) {
             f.SetFaults([](devsim::Faults& x) { x.failAfterAcceptance = true; });
             // The command fails after it was accepted, so the status then reports an error.
             ASSERT_FALSE(f.controller.ExecuteCommandCompleted(0x2203));
         },
         2, 1, 0, false, 0, 1},
        {"ShortStatus", [](Zpm17Fixture& f) { f.SetFaults([](devsim::Faults& x) { x.shortStatus = true; }); }, 7, 0, 1, true, 1,
         1},
        {"StateByteFF", [](Zpm17Fixture& f) { f.machine.SetStateWord(0xFF); }, 7, 0, 1, true, 1, 1},
        {"LockNotObtained", [](Zpm17Fixture& f) { f.controller.Port().SetLockBlocked(true); }, 7, 0, 1, true, 1, 1},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        Zpm17Fixture f;
        ASSERT_TRUE(f.connected);
        c.arrange(f);
        // Commands sent while arranging are dropped, so the check below sees only what the status
        // reads send.
        f.machine.ClearCommands();
        CZPM17ServiceAPI api(&f.controller);
        EXPECT_EQ(api.GetState(), c.state);
        EXPECT_EQ(api.IsReady(), c.ready);
        EXPECT_EQ(api.IsSystemError(), c.systemError);
        EXPECT_EQ(api.IsStatusInvalid(), c.invalid);
        EXPECT_EQ(api.IsBusy(), c.busy);
        EXPECT_EQ(api.IsError(), c.error);
        EXPECT_TRUE(f.machine.Commands().empty()) << "status reads send no command";
        // The block is lifted again before the fixture goes out of scope.
        f.controller.Port().SetLockBlocked(false);
    }
}

// Operations that wait until completed fail on a printer that never finishes a command;
// those that wait only for acceptance succeed.
TEST(Zpm17Service, CompletionWaits) {
    Zpm17Fixture f;
    ASSERT_TRUE(f.connected);
    // Stored pairs and lengths let SetHeadExchangeCount and SetWordArray finish the read they make
    // before their write, so a failure can only come from the completion wait.
    SetStoredInt16s(f.machine, 0x500A, {1, 2});
    SetStoredInt16s(f.machine, 0x2100, {1, 2});
    f.SetFaults([](devsim::Faults& x) { x.neverCompleted = true; });
    CZPM17ServiceAPI api(&f.controller);
    const int32_t value = 1;
    const int16_t words[2] = {1, 2};
    const std::vector<CompletionCase> cases = {
        {"SetValues2012", [&] { return api.SetValues2012(1, 2); }, true},
        {"SetUsbId", [&] { return api.SetUsbId("U"); }, true},
        {"SetSerialNumber", [&] { return api.SetSerialNumber("S"); }, true},
        {"SetWordArray", [&] { return api.SetWordArray(words, 2); }, true},
        {"ClearAllParameters", [&] { return api.ClearAllParameters(); }, true},
        {"SendCommand2204", [&] { return api.SendCommand2204(); }, true},
        {"SetValue2301", [&] { return api.SetValue2301(1); }, true},
        {"SetValue5109", [&] { return api.SetValue5109(&value); }, true},
        {"SetValues5007", [&] { return api.SetValues5007(1, 2); }, true},
        {"SetValues5FF9", [&] { return api.SetValues5FF9(1, 2); }, true},
        {"SetHeadExchangeCount", [&] { return api.SetHeadExchangeCount(3); }, true},
        {"SetValue5009", [&] { return api.SetValue5009(&value); }, true},
        {"SetWords5005", [&] { return api.SetWords5005(words, 2); }, true},
        {"SendCommand2103", [&] { return api.SendCommand2103(); }, false},
        {"SetByte2600", [&] { return api.SetByte2600(1); }, false},
        {"LaserPointerOn", [&] { return api.LaserPointerOn(); }, false},
        {"MoveHeadCenter", [&] { return api.MoveHeadCenter(); }, false},
        {"SetHeadUp", [&] { return api.SetHeadUp(true); }, false},
        {"SetRecord5FF7", [&] { return api.SetRecord5FF7(HeadRecord{}); }, false},
        {"StartLoadCheckX", [&] { return api.StartLoadCheckX(1, 2, 3); }, false},
        {"ClearLaserPointerTime", [&] { return api.ClearLaserPointerTime(); }, false},
    };
    for (const CompletionCase& c : cases) {
        const uint32_t before = f.clock.TickCount();
        // Calls that wait for completion time out and fail; calls that wait only for acceptance
        // succeed.
        EXPECT_EQ(c.call(), !c.waitsForCompletion) << c.name;
        const uint32_t elapsed = f.clock.TickCount() - before;
        // The time is measured on the fixture's clock; the upper bound catches a wait that runs
        // twice.
        if (c.waitsForCompletion) {
            EXPECT_GT(elapsed, 3000u) << c.name << ": the completion wait runs its 3000 ms";
            EXPECT_LT(elapsed, 6000u) << c.name;
        }
    }
    // The waits never sleep through the clock.
    EXPECT_EQ(f.clock.SleepCount(), 0u);
}

TEST(Zpm17Service, FailuresAreReportedNotGuessed) {
    Zpm17Fixture f;
    ASSERT_TRUE(f.connected);
    CZPM17ServiceAPI api(&f.controller);
    SetStoredInt16s(f.machine, 0x500A, {5, 6});

    // The printer never accepts the command, so even a call that waits only for acceptance fails
    // once its 3000 ms are up.
    f.SetFaults([](devsim::Faults& x) { x.neverAccepted = true; });
    const uint32_t before = f.clock.TickCount();
    EXPECT_FALSE(api.LaserPointerOn());
    const uint32_t elapsed = f.clock.TickCount() - before;
    EXPECT_GT(elapsed, 3000u) << "acceptance is awaited 3000 ms";
    EXPECT_LT(elapsed, 6000u);

    // Only the reply for 0x500A is withheld: the read gives -1, and the set, which cannot learn
    // the second word, sends no 0x500B.
    f.SetFaults([](devsim::Faults& x) {
        x.replyNeverAnnounced = true;
        x.onlyCode = 0x500A;
    });
    f.machine.ClearCommands();
    EXPECT_EQ(api.GetHeadExchangeCount(), -1);
    EXPECT_FALSE(api.SetHeadExchangeCount(1)) << "a pair that cannot be read is not written";
    for (const auto& c : f.machine.Commands()) EXPECT_NE(c.code, 0x500B);

    // An unreadable status fails every wait at its first poll.
    f.SetFaults([](devsim::Faults& x) { x.shortStatus = true; });
    const uint32_t start = f.clock.TickCount();
    // The wait gives up at its first poll, well under 10 ticks.
    EXPECT_FALSE(api.SendCommand2103());
    EXPECT_LT(f.clock.TickCount() - start, 10u);
    // Faults are cleared so the calls below fail only because of their null or out-of-range
    // arguments.
    f.machine.SetFaults({});

    int first = 0, second = 0;
    EXPECT_FALSE(api.GetValues5006(nullptr, &second));
    EXPECT_FALSE(api.GetValues5006(&first, nullptr));
    EXPECT_FALSE(api.GetValue5100(nullptr));
    EXPECT_FALSE(api.SetValue5109(nullptr));
    EXPECT_FALSE(api.GetRecord5FF6(nullptr));
    EXPECT_FALSE(api.GetSensorBytes(nullptr, 1));
    EXPECT_FALSE(api.SetWordArray(nullptr, 1));
    int32_t value = 0;
    // Family indices 0 and 10 are both refused, for reads and for writes.
    EXPECT_FALSE(f.controller.GetFamilyValue(0, &value));
    EXPECT_FALSE(f.controller.GetFamilyValue(10, &value));
    EXPECT_FALSE(f.controller.SetFamilyValue(10, 1));
}

TEST(Zpm17Service, FixedValuesNeedNoPrinter) {
    // The controller is never connected; each call below must still answer and send no command.
    devsim::MachineEmulator machine(Zpm17Machine(false));
    DrexFunctionController controller(machine);
    CZPM17ServiceAPI api(&controller);
    EXPECT_TRUE(api.SetFixedValue(5));
    EXPECT_EQ(api.GetFixedValue(), 1);
    EXPECT_STREQ(api.GetVersion(), "V100");
    EXPECT_EQ(api.GetVersion(), api.GetVersion());
    EXPECT_STREQ(api.GetPrinterNameAt(0), "") << "out of range gives an empty text";
    EXPECT_STREQ(api.GetPrinterNameAt(-1), "");
    EXPECT_TRUE(api.Disconnect()) << "nothing was open";
    EXPECT_TRUE(machine.Commands().empty());
}

TEST(Zpm17Service, HandshakeWantsVersionZero) {
    // The second argument is the handshake version the emulator reports: 1 is refused and the port
    // stays closed, while 0 connects.
    Zpm17Fixture newer(false, 1);
    EXPECT_FALSE(newer.connected);
    EXPECT_EQ(newer.controller.Port().DeviceHandle(), CUSBRemoteControlPort::kClosed);
    Zpm17Fixture older(false, 0);
    EXPECT_TRUE(older.connected);
    CZPM17ServiceAPI api(&older.controller);
    EXPECT_TRUE(api.Disconnect()) << "the close succeeded";
    // After Disconnect the controller's current port is its USB port.
    EXPECT_EQ(older.controller.CurrentPort(), &older.controller.UsbPort());
}

// Files: the parameter file in 16-bit size, the system report by bulk, each appended to
// the caller's file object, in memory or on disk.
class Zpm17Files : public testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // One level made by mkdtemp: a parameterised test's name ("Name/0") holds a slash,
        // and a folder named after it would leave its parent behind.
        std::string pattern = (std::filesystem::temp_directory_path() / "zpm17_files_XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, which is why it is given the string's writable
        // buffer.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        // folder_ stays empty when SetUp failed before it was set, and nothing is removed then.
        if (!folder_.empty())
            std::filesystem::remove_all(folder_);
    }
    std::string Path(const char* name) const { return (folder_ / name).string(); }
    // The whole file is returned as bytes; a file that is missing gives an empty vector.
    static std::vector<uint8_t> Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::filesystem::path folder_;
};

TEST_P(Zpm17Files, ParameterFileRoundTrip) {
    Zpm17Fixture f(GetParam());
    ASSERT_TRUE(f.connected);
    const auto stored = Counting(5000);  // more than one bulk piece
    f.machine.SetStored(0x2201, stored);
    CZPM17ServiceAPI api(&f.controller);

    // The file object already holds 0xEE, and the read must add to it rather than overwrite it.
    DeviceFile memory = DeviceFile::InMemory({0xEE});
    ASSERT_TRUE(api.ReadParameterFile(memory));
    std::vector<uint8_t> expected = {0xEE};
    expected.insert(expected.end(), stored.begin(), stored.end());
    EXPECT_EQ(memory.Bytes(), expected) << "appended after what the file held";
    // Nothing is left waiting in the emulator's bulk input.
    EXPECT_EQ(f.machine.PendingBulkIn(), 0u) << "the closing byte was read";

    auto changed = stored;
    // Flipping the last byte makes the write show up as a change in what the printer stores.
    changed[4999] ^= 0xFF;
    {
        std::ofstream out(Path("param.bin"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(changed.data()), static_cast<std::streamsize>(changed.size()));
    }
    f.machine.ClearCommands();
    EXPECT_TRUE(api.WriteParameterFile(DeviceFile::OnDisk(Path("param.bin"))));
    EXPECT_EQ(f.machine.Stored(0x2201), changed);
    // 0x2200 goes out first and then 0x2202 carries the data.
    ExpectReceived(f.machine, {{0x2200, {}}, {0x2202, {}}}, GetParam());

    f.machine.ClearCommands();
    changed.pop_back();
    // With a length that differs from what 0x2200 reports, the write stops after 0x2200 and 0x2202
    // is never sent.
    EXPECT_FALSE(api.WriteParameterFile(DeviceFile::InMemory(changed))) << "one byte short of the printer's size";
    ExpectReceived(f.machine, {{0x2200, {}}}, GetParam());
    // A missing file fails the write.
    EXPECT_FALSE(api.WriteParameterFile(DeviceFile::OnDisk(Path("missing.bin"))));
}

TEST_P(Zpm17Files, SystemReportAppendedToTheFile) {
    Zpm17Fixture f(GetParam());
    ASSERT_TRUE(f.connected);
    const std::string report(3000, 'r');  // two bulk pieces
    f.machine.SetStoredText(0x2000, report);
    CZPM17ServiceAPI api(&f.controller);
    const std::string path = Path("report.txt");
    {
        // The file already starts with "head:", so the report must be appended after it.
        std::ofstream(path) << "head:";
    }
    DeviceFile disk = DeviceFile::OnDisk(path);
    ASSERT_TRUE(api.GetSystemReport(disk));
    const std::string text = "head:" + report;
    std::vector<uint8_t> expected(text.begin(), text.end());
    // The report arrives with a closing zero byte, and that byte is kept in the file.
    expected.push_back(0);
    EXPECT_EQ(Read(path), expected);
    ExpectReceived(f.machine, {{0x2000, {}}}, GetParam());

    // When bulk data never becomes ready the read fails instead of returning an empty report.
    f.SetFaults([](devsim::Faults& x) { x.bulkNeverReady = true; });
    DeviceFile memory = DeviceFile::InMemory({});
    EXPECT_FALSE(api.GetSystemReport(memory)) << "a printer that sends nothing ends the read";
}

// The parameter picks the emulated printer's byte order, and the name says which one the test
// used.
INSTANTIATE_TEST_SUITE_P(ByteOrder, Zpm17Files, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "Swapped" : "HostOrder"; });

// A reopen in the middle of an exchange recreates the printer's mutex; the exchange must
// still hold it, or its release would give up a lock it never took and another process
// could slip in.
TEST(Zpm17Service, ReopenKeepsTheExchangeLock) {
    Zpm17Fixture f;
    ASSERT_TRUE(f.connected);
    FunctionPort& port = f.controller.Port();
    // The exchange lock is taken before the device goes away.
    ASSERT_TRUE(port.Lock(1000));
    f.machine.SetPresent(false);
    EXPECT_FALSE(port.CheckDeviceId()) << "the failed read closes the device";
    f.machine.SetPresent(true);
    ASSERT_TRUE(port.Open());
    // The reopen counts as a second open, and the hold taken before it is carried over.
    EXPECT_EQ(port.OpenCount(), 2);
    EXPECT_EQ(port.HoldCount(), 1);
    // Unlocking releases the recreated mutex, which the port still holds, and the hold count drops
    // to zero.
    EXPECT_TRUE(port.Unlock()) << "the new mutex is held";
    EXPECT_EQ(port.HoldCount(), 0);
}
