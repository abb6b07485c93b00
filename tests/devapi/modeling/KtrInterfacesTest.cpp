// The KTR-6H and KTR-72C service interfaces against an emulated machine of either byte
// order, and the controllers' status read that waits out the machine's record updates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "devapi/models/modeling/KTRServiceAPI.h"
#include "tests/devapi/modeling/KtrHarness.h"
#include "tests/support/devapi/SlotIndex.h"

using devsim::MachineEmulator;

namespace {

// The operations both interfaces share, whatever their slots.
template <typename Api>
std::vector<KtrCase<Api>> SharedCases() {
    // This is a template so the same table runs against both service classes, whose slots differ.
    // Each case gives a name, what the machine holds before, the call with its checks, and the
    // commands the machine must receive as code and payload fields.
    return {
        {"GetVersion", Nothing, [](auto& api, auto&) { EXPECT_STREQ(api.GetVersion(), "V100"); }, {}},
        {"PanelLeds", Nothing,
         [](auto& api, auto&) {
             // All four LED calls send code 0x231. The first byte selects the operation (0xFF on,
             // 0x00 off, 0xFE set, 0xFD reset) and the second carries the mask; reset sends a mask
             // of 0.
             EXPECT_TRUE(api.PanelLedOn(0x05));
             EXPECT_TRUE(api.PanelLedOff(0x80));
             EXPECT_TRUE(api.SetPanelLedFE(0x03));
             EXPECT_TRUE(api.ResetPanelLed());
         },
         {{0x231, {U8(0xFF), U8(0x05)}}, {0x231, {U8(0x00), U8(0x80)}}, {0x231, {U8(0xFE), U8(0x03)}},
          {0x231, {U8(0xFD), U8(0x00)}}}},
        {"BlinkTimeInTensOfMillisecondsInOneByte", Nothing,
         [](auto& api, auto&) {
             // The time goes out as one byte of tens of milliseconds. So 250 becomes 25 and 5
             // truncates to 0. 2560 gives 256, which does not fit in a byte and arrives as its low
             // byte 0.
             EXPECT_TRUE(api.PanelLedBlink(0x20, 250));
             EXPECT_TRUE(api.PanelLedBlink(0x20, 5));
             EXPECT_TRUE(api.PanelLedBlink(0x01, 2560));
         },
         {{0x231, {U8(25), U8(0x20)}}, {0x231, {U8(0), U8(0x20)}}, {0x231, {U8(0), U8(0x01)}}}},
        {"PanelTests", Nothing,
         [](auto& api, auto&) {
             // Each panel test sends code 0x232 with a 32-bit selector: 0xFB, 0xFC for Beep, and
             // 0xFD. The KTR-72C's StopPanelTest uses 0xFE.
             EXPECT_TRUE(api.RunPanelTestFB());
             EXPECT_TRUE(api.Beep());
             EXPECT_TRUE(api.RunPanelTestFD());
         },
         {{0x232, {I32(0xFB)}}, {0x232, {I32(0xFC)}}, {0x232, {I32(0xFD)}}}},
        {"JobControl", Nothing,
         [](auto& api, auto&) {
             // Command 4 and CancelJob (0x273) carry no payload. PrepareAxes sends one byte on
             // 0x2FFF, and the argument 2 arrives as 1, so any nonzero value is sent as 1.
             // SendCommand291 sends a single 0 byte.
             EXPECT_TRUE(api.SendCommand4());
             EXPECT_TRUE(api.CancelJob());
             EXPECT_TRUE(api.PrepareAxes(2));
             EXPECT_TRUE(api.PrepareAxes(false));
             EXPECT_TRUE(api.SendCommand291());
             EXPECT_TRUE(api.SendCommand272());
         },
         {{4, {}}, {0x273, {}}, {0x2FFF, {U8(1)}}, {0x2FFF, {U8(0)}}, {0x291, {U8(0)}}, {0x272, {}}}},
        {"GetValue230", [](MachineEmulator& m) { m.SetStoredInt32s(0x230, {0x01020304}); },
         [](auto& api, auto&) {
             // The four distinct bytes of 0x01020304 make a missed or doubled byte swap on the
             // swapped machine show as a different value.
             int32_t v = 0;
             ASSERT_TRUE(api.GetValue230(&v));
             EXPECT_EQ(v, 0x01020304);
         },
         {{0x230, {}}}},
    };
}

// Operations found only in the KTR-6H interface.
const std::vector<KtrCase<CKTR6HServiceAPI>> kKtr6hCases = {
    {"GetString3FFFFillsTheWholeBuffer", [](MachineEmulator& m) { m.SetStoredText(0x3FFF, "KTR-6H unit 1.2"); },
     [](CKTR6HServiceAPI& api, KtrFixture<>&) {
         // Prefilling with 'x' shows which bytes the call writes. The text is 15 characters, so
         // bytes 15 through 255 must all have been zeroed.
         std::vector<char> text(256, 'x');
         ASSERT_TRUE(api.GetString3FFF(text.data()));
         EXPECT_STREQ(text.data(), "KTR-6H unit 1.2");
         EXPECT_TRUE(std::all_of(text.begin() + 15, text.end(), [](char c) { return c == 0; }));
     },
     {{0x3FFF, {}}}},
    {"AirPressureAndCoolantMotor", Nothing,
     [](CKTR6HServiceAPI& api, KtrFixture<>&) {
         // Air pressure uses code 0x3FFE and the coolant motor 0x3FE8, each with one byte of 1 for
         // on and 0 for off.
         EXPECT_TRUE(api.AirPressureOn());
         EXPECT_TRUE(api.AirPressureOff());
         EXPECT_TRUE(api.CoolantMotorOn());
         EXPECT_TRUE(api.CoolantMotorOff());
     },
     {{0x3FFE, {U8(1)}}, {0x3FFE, {U8(0)}}, {0x3FE8, {U8(1)}}, {0x3FE8, {U8(0)}}}},
};

// Operations found only in the KTR-72C interface.
const std::vector<KtrCase<CKTR72CServiceAPI>> kKtr72cCases = {
    {"Switches", Nothing,
     [](CKTR72CServiceAPI& api, KtrFixture<>&) {
         // Each switch has its own code and takes one byte, 1 or 0.
         EXPECT_TRUE(api.SetSwitch3FF6On());
         EXPECT_TRUE(api.SetSwitch3FF6Off());
         EXPECT_TRUE(api.SetSwitch3FEBOn());
         EXPECT_TRUE(api.SetSwitch3FEBOff());
     },
     {{0x3FF6, {U8(1)}}, {0x3FF6, {U8(0)}}, {0x3FEB, {U8(1)}}, {0x3FEB, {U8(0)}}}},
    {"StopPanelTest", Nothing, [](CKTR72CServiceAPI& api, KtrFixture<>&) { EXPECT_TRUE(api.StopPanelTest()); },
     {{0x232, {I32(0xFE)}}}},
};

}  // namespace

TEST(KtrServiceInterfaces, Ktr6hEveryOperation) {
    // The shared table and the model table each run on both byte orders, with a fresh connected
    // machine for every case.
    RunKtrTable("KTR-6H", SharedCases<CKTR6HServiceAPI>());
    RunKtrTable("KTR-6H", kKtr6hCases);
}

TEST(KtrServiceInterfaces, Ktr72cEveryOperation) {
    RunKtrTable("KTR-72C", SharedCases<CKTR72CServiceAPI>());
    RunKtrTable("KTR-72C", kKtr72cCases);
}

// Callers reach these interfaces through a pointer returned by a loaded library, so each operation
// must stay at its slot. The last operation must sit at kOperationCount - 1, which leaves no slot
// beyond the count.
TEST(KtrServiceInterfaces, SlotOrder) {
    EXPECT_EQ(SlotIndex(&IKTR6HServiceAPI::GetVersion), 0);
    EXPECT_EQ(SlotIndex(&IKTR6HServiceAPI::UseSimulator), 1);
    EXPECT_EQ(SlotIndex(&IKTR6HServiceAPI::ResetPanelLed), 6);
    EXPECT_EQ(SlotIndex(&IKTR6HServiceAPI::RunPanelTestFD), 9);
    EXPECT_EQ(SlotIndex(&IKTR6HServiceAPI::GetString3FFF), 10);
    EXPECT_EQ(SlotIndex(&IKTR6HServiceAPI::SendCommand4), 11);
    EXPECT_EQ(SlotIndex(&IKTR6HServiceAPI::SendJobData), 14);
    EXPECT_EQ(SlotIndex(&IKTR6HServiceAPI::AirPressureOn), 15);
    EXPECT_EQ(SlotIndex(&IKTR6HServiceAPI::CoolantMotorOff), 18);
    EXPECT_EQ(SlotIndex(&IKTR6HServiceAPI::GetValue230), 19);
    EXPECT_EQ(SlotIndex(&IKTR6HServiceAPI::SendCommand272), IKTR6HServiceAPI::kOperationCount - 1);

    EXPECT_EQ(SlotIndex(&IKTR72CServiceAPI::GetVersion), 0);
    EXPECT_EQ(SlotIndex(&IKTR72CServiceAPI::RunPanelTestFD), 9);
    // The KTR-72C interface has no GetString3FFF, so its job operations sit one slot earlier than
    // the KTR-6H ones.
    EXPECT_EQ(SlotIndex(&IKTR72CServiceAPI::SendCommand4), 10);
    EXPECT_EQ(SlotIndex(&IKTR72CServiceAPI::SendJobData), 13);
    EXPECT_EQ(SlotIndex(&IKTR72CServiceAPI::SetSwitch3FF6On), 14);
    EXPECT_EQ(SlotIndex(&IKTR72CServiceAPI::SetSwitch3FEBOff), 17);
    EXPECT_EQ(SlotIndex(&IKTR72CServiceAPI::GetValue230), 18);
    EXPECT_EQ(SlotIndex(&IKTR72CServiceAPI::SendCommand272), 20);
    EXPECT_EQ(SlotIndex(&IKTR72CServiceAPI::StopPanelTest), IKTR72CServiceAPI::kOperationCount - 1);
}

// Every KTR command waits only until accepted, so none fails on a machine that never
// finishes; command 4 does not even wait for that.
TEST(KtrServiceInterfaces, NothingWaitsForCompletionAndCommand4WaitsForNothing) {
    KtrFixture<> f("KTR-6H", false);
    ASSERT_TRUE(f.connected);
    CKTR6HServiceAPI api(&f.controller);
    // The machine accepts commands but never finishes them. Every call still succeeds, because
    // each waits only until its command is accepted.
    f.SetFaults([](devsim::Faults& faults) { faults.neverCompleted = true; });
    EXPECT_TRUE(api.CancelJob());
    EXPECT_TRUE(api.PanelLedOn(1));
    EXPECT_TRUE(api.Beep());
    EXPECT_TRUE(api.AirPressureOn());
    EXPECT_TRUE(api.SendCommand291());

    // Now nothing is accepted, so CancelJob fails while command 4 still succeeds. An unchanged
    // sleep count proves it did not poll status at all.
    f.SetFaults([](devsim::Faults& faults) { faults.neverAccepted = true; });
    EXPECT_FALSE(api.CancelJob());
    const uint64_t sleeps = f.clock.SleepCount();
    EXPECT_TRUE(api.SendCommand4());
    EXPECT_EQ(f.clock.SleepCount(), sleeps) << "no status poll after command 4";

    // With the port lock held elsewhere, even command 4 fails. Clearing the commands first makes
    // the empty check cover this call alone.
    f.controller.Port().SetLockBlocked(true);
    f.machine.ClearCommands();
    EXPECT_FALSE(api.SendCommand4()) << "sent only under the port lock";
    EXPECT_TRUE(f.machine.Commands().empty());
}

TEST(KtrServiceInterfaces, FailedRepliesLeaveTheCallersValues) {
    KtrFixture<> f("KTR-6H", true);
    ASSERT_TRUE(f.connected);
    CKTR6HServiceAPI api(&f.controller);
    // The machine never announces its reply. This runs on a byte-swapped machine, so the untouched
    // values also show that no conversion was applied to them.
    f.SetFaults([](devsim::Faults& faults) { faults.replyNeverAnnounced = true; });
    int32_t value = 1234;
    EXPECT_FALSE(api.GetValue230(&value));
    EXPECT_EQ(value, 1234);
    std::vector<char> text(256, 'x');
    EXPECT_FALSE(api.GetString3FFF(text.data()));
    EXPECT_EQ(text, std::vector<char>(256, 'x'));
    // A null buffer or out-parameter makes the call fail.
    EXPECT_FALSE(api.GetString3FFF(nullptr));
    EXPECT_FALSE(CKTR72CServiceAPI(&f.controller).GetValue230(nullptr));
}

// The longest text a reply can carry still leaves its NUL in the 256-byte buffer.
TEST(KtrServiceInterfaces, GetString3FFFOfTheLongestReply) {
    KtrFixture<> f("KTR-6H", false);
    ASSERT_TRUE(f.connected);
    // The stored text is 300 bytes, longer than the 256-byte buffer the caller gives.
    f.machine.SetStored(0x3FFF, std::vector<uint8_t>(300, 'A'));
    std::vector<char> text(256, 'x');
    ASSERT_TRUE(CKTR6HServiceAPI(&f.controller).GetString3FFF(text.data()));
    // Any run of 'A's up to 255 characters passes this check. The next check then requires the
    // last byte to be the terminator.
    EXPECT_EQ(std::string(text.data()), std::string(strnlen(text.data(), 255), 'A'));
    EXPECT_EQ(text[255], 0);
}

// A block that is not there is refused before a job is started.
TEST(KtrServiceInterfaces, SendJobDataRefusesAMissingBlock) {
    KtrFixture<> f("KTR-72C", false);
    ASSERT_TRUE(f.connected);
    CKTR72CServiceAPI api(&f.controller);
    const char data[] = "G0 X0";
    // Null data with a size, and a size of -1, are both refused. The checks below show that no job
    // and no command reached the machine.
    EXPECT_FALSE(api.SendJobData(nullptr, 10, "job"));
    EXPECT_FALSE(api.SendJobData(data, -1, nullptr));
    EXPECT_TRUE(f.machine.PrintJobs().empty());
    EXPECT_TRUE(f.machine.Commands().empty());
}

namespace {

// A machine whose status record changes from one read to the next: the records are
// served in order, the last one again and again.
class ChangingRecordMachine : public MachineEmulator {
public:
    using MachineEmulator::MachineEmulator;
    // records are served one per status query in order; reads counts those queries and keeps
    // counting past the last record.
    std::vector<std::vector<uint8_t>> records;
    int reads = 0;

    int ControlIn(const devsim::UsbSetup& setup, uint8_t* data) override {
        // Only the vendor status-record query is intercepted, and every other transfer passes
        // straight to the base emulator. The index is clamped, so with one record every read
        // serves records[0].
        if (setup.requestType == kVendorIn && setup.value == kQueryStatusRecord && !records.empty()) {
            const size_t next = std::min(static_cast<size_t>(reads), records.size() - 1);
            // The record is installed before the base ControlIn runs, so that call answers with
            // it.
            SetStatusRecord(records[next], devsim::Form::Int32s());
            ++reads;
        }
        return MachineEmulator::ControlIn(setup, data);
    }
};

// Flag 0x4 marks the record as being updated. position.x tells which record the caller got, and
// spindleSpeed 500 shows that the whole record was copied. A smaller size truncates the bytes, for
// example to 8 for a short status.
std::vector<uint8_t> Record(bool updating, int32_t x, size_t size = sizeof(StatusRecord)) {
    StatusRecord r{};
    r.stateFlags = 2;
    r.flags = updating ? 0x4 : 0;
    r.position.x = x;
    r.spindleSpeed = 500;
    std::vector<uint8_t> bytes = Bytes(&r, sizeof r);
    bytes.resize(size);
    return bytes;
}

}  // namespace

TEST(KtrController, StableStatusRecordWaitsWhileTheMachineUpdatesIt) {
    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> records;
        // result is what GetStableStatusRecord returns: 56 on success, -1 on failure.
        int result;
        int reads;
        int32_t x;  // of the record the caller gets
    };
    const std::vector<Case> cases = {
        {"StableAtOnceStillReadsTwice", {Record(false, 1), Record(false, 2)}, 56, 2, 2},
        {"UpdatingThenStable", {Record(true, 1), Record(true, 2), Record(true, 3), Record(false, 4)}, 56, 4, 4},
        {"TheFirstReadsUpdateBitIsNotLookedAt", {Record(true, 1), Record(false, 2)}, 56, 2, 2},
        {"UpdatingForMoreThanASecond", {Record(true, 1)}, -1, 102, 1},
        {"AStableShortStatusIsNoRecord", {Record(true, 1), Record(false, 2, 8)}, -1, 2, 1},
        {"AFirstReadUnderEightBytes", {Record(false, 1, 4), Record(false, 2)}, -1, 1, 0},
        {"ALaterReadUnderEightBytes", {Record(true, 1), Record(false, 2, 6)}, -1, 2, 1},
    };
    for (const bool swapped : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (swapped ? " (byte-swapped)" : ""));
            KtrFixture<ChangingRecordMachine> f("KTR-72C", swapped);
            ASSERT_TRUE(f.connected);
            f.machine.records = c.records;
            StatusRecord r{};
            const uint32_t start = f.clock.TickCount();
            // The size passed is the caller's full record.
            EXPECT_EQ(f.controller.GetStableStatusRecord(&r, sizeof r), c.result);
            EXPECT_EQ(f.machine.reads, c.reads);
            EXPECT_EQ(r.position.x, c.x);
            if (c.result == 56) {
                EXPECT_EQ(r.spindleSpeed, 500);
            }
            // However many reads it takes, the call finishes within one second plus one poll
            // interval of fake time.
            EXPECT_LE(f.clock.TickCount() - start, 1000u + CKTRRemoteController::kStableReadPollMs);
        }
    }
}
