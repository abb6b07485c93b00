// Status decoding, identity texts, jog tables and the job wait, as tables of cases.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "tecuma/pages/common/JobWait.h"
#include "tecuma/pages/common/Jog.h"
#include "tecuma/pages/common/PanelStatus.h"

using namespace tecuma;

namespace {

// Flags default to 0, so most rows pass only the state word, which may already carry bits such as
// status::kBusy or a phase from Phase.
DeviceStatus Status(uint32_t state, uint32_t flags = 0) { return {state, flags}; }
// Puts an update phase in the top byte of the state word. For example, Phase(2) is 0x02000000, so
// Status(5 | Phase(2)) keeps state 5 in the low bits and phase 2 above them.
uint32_t Phase(uint32_t phase) { return phase << 24; }

// One decoding case. It holds the panel style, the read result (nullopt stands for a failed read),
// the panel status before the read, and the status DecodeStatus should return.
struct DecodeCase {
    const char* name;
    const StatusStyle* style;
    std::optional<DeviceStatus> read;
    PanelStatus before;
    PanelStatus after;
};

// Starting status for a connected, non-blocking panel that shows Ready.
const PanelStatus kLive{"Ready", true, false};
// Starting status for a panel marked disconnected and blocking. On a Ready read the mill style
// keeps these flags, while the NMR-25 style clears them.
const PanelStatus kDown{"Ready", false, true};

TEST(StatusDecoding, ThreePanelFamilies) {
    // Failed reads split by style: the mill and printer panels show "Offline" but stay connected,
    // while the NMR-25 panel shows "OFFLINE" and disconnects.
    const DecodeCase cases[] = {
        // Live states read alike everywhere; the NMR-25 panel also follows the machine.
        {"mill unsetup", &kMillStatusStyle, Status(9), kLive, {"UnSetup", true, false}},
        {"printer ready", &kPrinterStatusStyle, Status(2), kLive, {"Ready", true, false}},
        {"mill ready but busy bit", &kMillStatusStyle, Status(10 | status::kBusy), kLive, {"Busy", true, false}},
        {"printer busy", &kPrinterStatusStyle, Status(11), kLive, {"Busy", true, false}},
        {"nmr ready reconnects", &kNmr25StatusStyle, Status(2), kDown, {"Ready", true, false}},
        {"mill ready keeps flag", &kMillStatusStyle, Status(2), kDown, {"Ready", false, true}},
        // Offline states.
        {"mill offline", &kMillStatusStyle, Status(13), kLive, {"Offline", false, false}},
        {"nmr offline 15", &kNmr25StatusStyle, Status(15), {"Busy", true, true}, {"Offline", false, false}},
        {"printer offline", &kPrinterStatusStyle, Status(6), kLive, {"Offline", false, false}},
        {"printer offline shows phase", &kPrinterStatusStyle, Status(5 | Phase(2)), kLive,
         {"UpdateMode: Receiving", true, false}},
        {"printer offline with error flag", &kPrinterStatusStyle, Status(7, status::kFlagError), kLive,
         {"Error", true, false}},
        {"mill offline ignores phase", &kMillStatusStyle, Status(5 | Phase(2)), kLive, {"Offline", false, false}},
        // Update phases and errors.
        {"mill phase waiting", &kMillStatusStyle, Status(0 | Phase(1)), kLive, {"UpdateMode: Waiting", true, false}},
        {"printer frim error", &kPrinterStatusStyle, Status(8 | Phase(8)), kLive,
         {"UpdateMode: Frim Error", true, false}},
        {"printer verify error", &kPrinterStatusStyle, Status(12 | Phase(12)), kLive,
         {"UpdateMode: Verify Error", true, false}},
        {"nmr phase writing blocks", &kNmr25StatusStyle, Status(0 | Phase(4)), kDown,
         {"UpdateMode -Writing-", true, true}},
        {"nmr data error disconnects", &kNmr25StatusStyle, Status(0 | Phase(9)), kLive,
         {"UpdateMode -Data Error-", false, true}},
        {"unlisted phase 7 state 4 is error", &kMillStatusStyle, Status(4 | Phase(7)), kLive, {"Error", true, false}},
        {"state 0 error flag", &kPrinterStatusStyle, Status(0, status::kFlagError), kLive, {"Error", true, false}},
        {"nmr error disconnects", &kNmr25StatusStyle, Status(12), kLive, {"Error", false, true}},
        {"state 8 nothing listed keeps text", &kMillStatusStyle, Status(8), {"Busy", true, false},
         {"Busy", true, false}},
        // Cover.
        {"mill cover", &kMillStatusStyle, Status(2 | status::kCoverOpen), kLive, {"Cover is open", true, false}},
        {"mill cover not in error", &kMillStatusStyle, Status(4 | status::kCoverOpen), kLive, {"Error", true, false}},
        {"printer has no cover text", &kPrinterStatusStyle, Status(2 | status::kCoverOpen), kLive,
         {"Ready", true, false}},
        {"nmr cover reconnects", &kNmr25StatusStyle, Status(13 | status::kCoverOpen), kLive,
         {"Cover is open", true, false}},
        // Failed reads.
        {"mill read fails", &kMillStatusStyle, std::nullopt, kLive, {"Offline", true, false}},
        {"printer read fails", &kPrinterStatusStyle, std::nullopt, kLive, {"Offline", true, false}},
        {"nmr read fails", &kNmr25StatusStyle, std::nullopt, kLive, {"OFFLINE", false, false}},
    };
    for (const auto& c : cases) {
        // DecodeStatus is given the previous status so a style can keep its text or flags. In
        // "state 8 nothing listed keeps text", for example, "Busy" survives a state-8 read.
        const PanelStatus got = DecodeStatus(*c.style, c.read, c.before);
        // Each field is checked with the case name attached, so one failing case neither hides the
        // others nor goes unnamed.
        EXPECT_EQ(got.text, c.after.text) << c.name;
        EXPECT_EQ(got.connected, c.after.connected) << c.name;
        EXPECT_EQ(got.blocking, c.after.blocking) << c.name;
    }
}

TEST(IdentityTexts, SerialFirmwareAndUsbId) {
    // With length 5 and "0123", the first character is dropped and a dot goes after the next,
    // giving "1.23". A negative length gives "---".
    EXPECT_EQ(FirmwareText(5, "0123"), "1.23");
    EXPECT_EQ(FirmwareText(5, "1305"), "3.05");
    EXPECT_EQ(FirmwareText(-1, "0123"), "---");
    EXPECT_EQ(FirmwareText(2, "9"), "9");  // too short to cut: shown as it came
    // Ten characters with no terminator show that the length argument bounds the read. The
    // firmware text is still cut to "1.23", and the serial text returns all ten characters.
    const char unterminated[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(FirmwareText(10, unterminated), "1.23");
    EXPECT_EQ(SerialText(8, "ABC1234"), "ABC1234");
    EXPECT_EQ(SerialText(-1, "ABC1234"), "---");
    EXPECT_EQ(SerialText(10, unterminated), std::string(unterminated, 10));
    EXPECT_EQ(UsbIdText(3, "07"), "07");
    // UsbIdText gives an empty text for a zero or negative length, not the "---" of the other two
    // texts.
    EXPECT_EQ(UsbIdText(0, "07"), "");
    EXPECT_EQ(UsbIdText(-1, "07"), "");
}

TEST(Jogging, StepsPerRadioAndAxis) {
    // Given an axis kind and a radio id, a row holds the expected distance, speed and hold flag.
    struct Row {
        JogAxisKind kind;
        int radio;
        int distance, speed;
        bool hold;
    };
    // Rotary kinds differ from linear ones. On kStep1, Nmr25A steps 50 against Linear's 10; at
    // kHighSpeed, KtrA moves 360000 against Nmr25A's 180000.
    const Row rows[] = {
        {JogAxisKind::Linear, radio::kStep1, 10, 100, false},
        {JogAxisKind::Nmr25A, radio::kStep1, 50, 100, false},
        {JogAxisKind::KtrA, radio::kStep10, 100, 100, false},
        {JogAxisKind::Linear, radio::kStep100, 1000, 1000, false},
        {JogAxisKind::Linear, radio::kLowSpeed, 240000, 1000, true},
        {JogAxisKind::Nmr25A, radio::kLowSpeed, 90000, 1000, true},
        {JogAxisKind::Nmr25A, radio::kHighSpeed, 180000, 10000, true},
        {JogAxisKind::KtrA, radio::kHighSpeed, 360000, 10000, true},
        {JogAxisKind::Vsp30tZ, radio::kVspLow, 8800, 100, true},
        {JogAxisKind::Vsp30tZ, radio::kVspHigh, 8800, 300, true},
    };
    for (const auto& r : rows) {
        const auto step = JogStepFor(r.kind, r.radio);
        // ASSERT ends the test at the first radio without a step, before step is dereferenced
        // below.
        ASSERT_TRUE(step) << r.radio;
        EXPECT_EQ(step->distance, r.distance) << r.radio;
        EXPECT_EQ(step->speed, r.speed) << r.radio;
        EXPECT_EQ(step->hold, r.hold) << r.radio;
    }
    // A radio id of 0 means none is selected and yields no step. The Vsp30tZ axis has no kStep1
    // entry, so that pair yields nothing as well.
    EXPECT_FALSE(JogStepFor(JogAxisKind::Linear, 0));  // none selected
    EXPECT_FALSE(JogStepFor(JogAxisKind::Vsp30tZ, radio::kStep1));
}

TEST(Jogging, TargetsStayInsideTravel) {
    // JogTarget clamps the position plus direction times distance to the axis travel. Here 5 - 10
    // = -5 is raised to the first axis's lower bound, 0. In the case with range {0, 1000}, 100 +
    // 100 = 200 is already inside and comes back unchanged.
    EXPECT_EQ(JogTarget(5, -1, 10, kKtrTravel[0]), 0);
    EXPECT_EQ(JogTarget(121995, +1, 10, kKtrTravel[0]), 122000);
    EXPECT_EQ(JogTarget(-100, -1, 240000, kKtrTravel[2]), -47500);
    EXPECT_EQ(JogTarget(0, +1, 360000, kKtrTravel[3]), 180000);
    EXPECT_EQ(JogTarget(1000, +1, 8800, kVsp30tTravel), 8800);
    EXPECT_EQ(JogTarget(1000, -1, 8800, kVsp30tTravel), 0);
    EXPECT_EQ(JogTarget(100, +1, 100, {0, 1000}), 200);
    // Adding 240000 to 2147483000 passes INT32_MAX. The expected result is the range maximum, so
    // the sum must be clamped rather than wrapped.
    EXPECT_EQ(JogTarget(2147483000, +1, 240000, {-2147483647 - 1, 2147483647}), 2147483647);  // no overflow
}

TEST(Jogging, StatesThatAllowAMove) {
    // All 16 low state values are checked. The mill gate allows 0, 2, 8 and 10; kVsp30tJogGate
    // also allows 1 and 9, but never with the busy bit set.
    for (uint32_t state = 0; state < 16; ++state) {
        const bool mill = state == 0 || state == 2 || state == 8 || state == 10;
        const bool vsp = mill || state == 1 || state == 9;
        EXPECT_EQ(JogAllowed(kMillJogGate, Status(state)), mill) << state;
        EXPECT_EQ(JogAllowed(kVsp30tJogGate, Status(state)), vsp) << state;
        EXPECT_FALSE(JogAllowed(kVsp30tJogGate, Status(state | status::kBusy))) << state;
    }
}

// DecideHold receives the style, each button's state, the move this panel started (own) and the
// indices of held chords. It returns the button indices whose moves run and whether the current
// move is cancelled.
TEST(Jogging, HoldDecisions) {
    using B = JogButton;
    // A HoldInput pairs an index with whether it names a chord rather than a single button.
    constexpr HoldInput kFirstButton{0, false};
    constexpr HoldInput kSecondButton{1, false};
    constexpr HoldInput kFirstChord{0, true};
    struct Row {
        const HoldStyle* style;
        std::vector<B> buttons;
        std::vector<int> run;
        bool cancel;
        std::optional<HoldInput> own = std::nullopt;
        // By default no move was started (own is empty) and no chord is held.
        std::vector<int> chordsHeld = {};
    };
    const Row rows[] = {
        {&kVsp30tHoldStyle, {B::Pressed, B::Idle}, {0}, false},
        {&kVsp30tHoldStyle, {B::Idle, B::Pressed}, {1}, false},
        {&kVsp30tHoldStyle, {B::HotFocused, B::Idle}, {}, true},
        {&kVsp30tHoldStyle, {B::Idle, B::HotFocused}, {}, true},
        {&kVsp30tHoldStyle, {B::Focused, B::Idle}, {}, false},
        // The printer's own move stops once its button is up, wherever the focus went.
        {&kVsp30tHoldStyle, {B::Idle, B::Idle}, {}, true, kFirstButton},
        {&kVsp30tHoldStyle, {B::Focused, B::Idle}, {}, true, kFirstButton},
        {&kPanelHoldStyle, {B::Idle, B::Focused, B::Idle}, {}, true},
        {&kPanelHoldStyle, {B::Idle, B::Idle, B::Idle}, {}, false},
        {&kPanelHoldStyle, {B::Pressed, B::Idle, B::Pressed}, {0, 2}, false},
        // Let go with the focus already elsewhere: the panel's own move still stops.
        {&kPanelHoldStyle, {B::Idle, B::Idle, B::Idle}, {}, true, kFirstButton},
        {&kPanelHoldStyle, {B::Pressed, B::Idle, B::Idle}, {0}, false, kFirstButton},
        // Another button held keeps only its own move going: the let-go one stops first.
        {&kVsp30tHoldStyle, {B::Idle, B::Pressed}, {1}, true, kFirstButton},
        {&kPanelHoldStyle, {B::Idle, B::Pressed, B::Idle}, {1}, true, kFirstButton},
        {&kPanelHoldStyle, {B::Pressed, B::Pressed, B::Idle}, {0, 1}, false, kSecondButton},
        // A chord's move goes on while that chord is held, and only then.
        {&kPanelHoldStyle, {B::Idle, B::Idle, B::Idle}, {}, false, kFirstChord, {0}},
        {&kPanelHoldStyle, {B::Pressed, B::Idle, B::Idle}, {0}, true, kFirstChord, {1}},
        {&kPanelHoldStyle, {B::Idle, B::Idle, B::Idle}, {}, true, kFirstChord, {1, 2}},
        // A button's move goes on only while that button is held, not its chord.
        {&kPanelHoldStyle, {B::Idle, B::Idle, B::Idle}, {}, true, kFirstButton, {0}},
    };
    // Rows carry no names, so failures are reported by index.
    for (size_t i = 0; i < std::size(rows); ++i) {
        const auto d = DecideHold(*rows[i].style, rows[i].buttons, rows[i].own, rows[i].chordsHeld);
        EXPECT_EQ(d.run, rows[i].run) << i;
        EXPECT_EQ(d.cancel, rows[i].cancel) << i;
    }
}

// A machine that answers from a script, one status per read; the last repeats.
class ScriptedMachine : public JobMachine {
public:
    std::deque<std::optional<DeviceStatus>> script;
    int cancels = 0;
    int reads = 0;
    // Each read counts itself and takes the front entry. The last entry stays in place and answers
    // every later read. An empty entry fails the read and leaves s untouched. The script needs at
    // least one entry before the first read.
    bool ReadStatus(DeviceStatus& s) override {
        ++reads;
        const auto next = script.front();
        if (script.size() > 1) script.pop_front();
        if (next) s = *next;
        return next.has_value();
    }
    // Counts each cancel request and reports it as accepted.
    bool CancelJob() override { return ++cancels, true; }
};

// Simulates the message box; the user presses Cancel during one chosen pump, so a test can cancel
// at a set point in the wait loop.
class ScriptedBox : public JobBox {
public:
    int pumps = 0;
    int cancelAtPump = -1;  // the pump during which the user presses Cancel
    bool pressed = false;
    void PumpMessages() override {
        // Pumps are counted from 1, so a cancelAtPump of 3 presses Cancel during the third pump.
        // The default of -1 never matches.
        if (++pumps == cancelAtPump) pressed = true;
    }
    bool CancelPressed() const override { return pressed; }
    // Every JobWait row expects pressed to be false after the wait, so the press that was handled
    // must be cleared through this method.
    void ClearCancel() override { pressed = false; }
};

// Each row runs WaitJobComplete on its own machine, box and fake clock. The first callback records
// whether the cancelled message was shown.
TEST(JobWait, Outcomes) {
    const auto busy = Status(3);
    const auto done = Status(2);
    const auto unreadable = std::optional<DeviceStatus>{};
    struct Row {
        const char* name;
        std::vector<std::optional<DeviceStatus>> script;
        int cancelAtPump;
        int result;
        int cancels;
        bool cancelledShown;
    };
    // The cover row expects two cancel requests, one for each cover-open read, and the wait then
    // ends as failed rather than cancelled.
    const Row rows[] = {
        {"busy then ready", {busy, busy, busy, done}, -1, kJobDone, 0, false},
        {"job flag keeps waiting", {Status(2, status::kFlagJobRunning), done}, -1, kJobDone, 0, false},
        {"busy bit keeps waiting", {Status(2 | status::kBusy), done}, -1, kJobDone, 0, false},
        {"ends with system error", {busy, Status(2 | status::kSystemError)}, -1, kJobFailed, 0, false},
        {"offline ends at once", {busy, Status(13)}, -1, kJobFailed, 0, false},
        {"cover cancels and waits", {busy, Status(3 | status::kCoverOpen), Status(3 | status::kCoverOpen), done},
         -1, kJobFailed, 2, false},
        {"cancel while busy", {busy}, 3, kJobCancelled, 1, true},
        {"cancel while unreadable", {busy, unreadable}, 4, kJobCancelled, 1, true},
        {"unreadable machine gives up", {busy, unreadable}, -1, kJobFailed, 0, false},
        {"unreadable from the start gives up", {unreadable}, -1, kJobFailed, 0, false},
        {"short outage rides through", {busy, unreadable, unreadable, busy, done}, -1, kJobDone, 0, false},
    };
    for (const auto& r : rows) {
        ScriptedMachine machine;
        machine.script.assign(r.script.begin(), r.script.end());
        ScriptedBox box;
        box.cancelAtPump = r.cancelAtPump;
        halvik::FakeClock clock;
        bool shown = false;
        int refreshes = 0;
        const int result =
            WaitJobComplete(machine, box, clock, {[&] { shown = true; }, [&] { ++refreshes; }});
        EXPECT_EQ(result, r.result) << r.name;
        EXPECT_EQ(machine.cancels, r.cancels) << r.name;
        EXPECT_EQ(shown, r.cancelledShown) << r.name;
        EXPECT_FALSE(box.pressed) << r.name;
    }
}

TEST(JobWait, PollsEveryHundredMillisecondsAndGivesUpAfterTheBound) {
    ScriptedMachine machine;
    // The final nullopt repeats, so after one busy read the machine stays unreadable until the
    // wait gives up.
    machine.script = {Status(3), std::nullopt};
    ScriptedBox box;
    halvik::FakeClock clock;
    EXPECT_EQ(WaitJobComplete(machine, box, clock, {}), kJobFailed);
    // The time slept must add up to exactly kUnreadableLimitMs, with no partial or extra sleep.
    EXPECT_EQ(clock.SleptTotal(), kUnreadableLimitMs);
    EXPECT_EQ(box.pumps, machine.reads - 2) << "every pass pumps, also while unreadable";
    // Reads must equal sleeps plus one, so one read follows the last sleep and ends the wait.
    EXPECT_EQ(machine.reads, 1 + static_cast<int>(clock.SleepCount()));
}

TEST(Gates, ReadyForJobAndReady) {
    for (uint32_t state = 0; state < 16; ++state) {
        // ReadyForJob accepts states 0 to 2 and 8 to 10, but never with the system-error or busy
        // bit set. Ready accepts only states 2 and 10.
        const bool allowed = state <= 2 || (state >= 8 && state <= 10);
        EXPECT_EQ(ReadyForJob(Status(state)), allowed) << state;
        EXPECT_FALSE(ReadyForJob(Status(state | status::kSystemError))) << state;
        EXPECT_FALSE(ReadyForJob(Status(state | status::kBusy))) << state;
        EXPECT_EQ(Ready(Status(state)), state == 2 || state == 10) << state;
    }
    // A failed read (nullopt) still counts as ready for a job, but never as Ready.
    EXPECT_TRUE(ReadyForJob(std::nullopt));
    EXPECT_FALSE(Ready(std::nullopt));
}

}  // namespace
