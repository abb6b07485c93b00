// The live machines of the demo, driven through their USB face as a host port drives them,
// on a fake clock that moves 100 ms per status poll: identity and stored blocks per model,
// axes that travel for a while, load checks that keep the machine busy with their limit
// sensor lit, Stop, and sensors that change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "devsim/emulator/live/LiveMachine.h"
#include "tests/devsim/emulator/EmulatorHost.h"

namespace devsim::test {
namespace {

constexpr uint32_t kBusyState = 3 | 0x800;
constexpr uint32_t kReadyState = 2;

int32_t Int32At(const std::vector<uint8_t>& bytes, size_t index) {
    int32_t value = 0;
    if ((index + 1) * 4 <= bytes.size()) std::memcpy(&value, bytes.data() + index * 4, 4);
    return value;
}

std::vector<uint8_t> Int32s(std::initializer_list<int32_t> values) {
    std::vector<uint8_t> bytes;
    for (int32_t v : values) {
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        bytes.insert(bytes.end(), p, p + 4);
    }
    return bytes;
}

// A command and its reply, polling the status as a host does.
std::vector<uint8_t> Ask(Host& host, uint16_t code, const std::vector<uint8_t>& payload = {}) {
    if (!host.Send(code, payload)) return {};
    for (int i = 0; i < 20; ++i) {
        const std::vector<uint8_t> status = host.Query(1, 8);
        const uint32_t flags = NativeWord(status, 4);
        if (flags & 0x10) return {};
        if (flags >> 24) return host.Query(3, static_cast<uint16_t>(flags >> 24));
    }
    return {};
}

// A text stored under a code, without its NUL.
std::string Text(const MachineEmulator& m, uint16_t code) {
    const std::vector<uint8_t> bytes = m.Stored(code);
    return std::string(bytes.begin(), std::find(bytes.begin(), bytes.end(), 0));
}

// Every reading of the fake clock is 100 ms after the one before, as a host polling ten
// times a second sees the machine.
struct Clocked {
    explicit Clocked(const char* product) : machine(MakeLiveMachine(product, "S1", clock)), host(*machine) {
        clock.SetTickStep(0);
    }
    // One status poll, 100 ms after the last; the state word.
    uint32_t State() {
        clock.Advance(100);
        return NativeWord(host.Query(1, 8), 0);
    }
    halvik::FakeClock clock;
    std::unique_ptr<MachineEmulator> machine;
    Host host;
};

TEST(LiveMachine, EveryModelHasItsIdentityAndBlocks) {
    ASSERT_EQ(LiveModels().size(), 7u);
    for (const LiveModel& model : LiveModels()) {
        SCOPED_TRACE(model.product);
        auto m = MakeLiveMachine(model.product, "S123");
        ASSERT_TRUE(m);
        EXPECT_EQ(m->Product(), model.product);
        const bool older = model.form == StatusForm::Older;
        // Firmware as the panels read it: four digits.
        EXPECT_EQ(Text(*m, 0x101).size(), 4u);
        EXPECT_FALSE(Text(*m, older ? 0x2020 : 0x202).empty()) << "USB ID";
        EXPECT_EQ(Text(*m, older ? 0x2030 : 0x200), "S123") << "serial number";
        const std::string report = Text(*m, older ? 0x2000 : 0x2C0);
        EXPECT_NE(report.find(model.product), std::string::npos) << report;
        EXPECT_GE(m->Stored(older ? 0x2201 : 0x2E1).size(), 256u) << "parameter block";
        EXPECT_EQ(m->DeviceIdText().find(std::string("MDL:") + model.product + ";"), 11u);
    }
    EXPECT_EQ(MakeLiveMachine("KTR-99", "S1"), nullptr);
}

// The demo's machines are polled for days: what they keep of the commands stays bounded.
TEST(LiveMachine, KeepsABoundedRecordOfCommands) {
    Clocked rig("VSP-30T");
    for (size_t i = 0; i < 3 * kLiveKeptCommands; ++i) Ask(rig.host, 0x101);
    EXPECT_EQ(rig.machine->Commands().size(), kLiveKeptCommands);
}

TEST(LiveMachine, AMoveTravelsForAWhileAndStaysInTheWorkspace) {
    Clocked c("VSP-30T");
    MachineEmulator* m = c.machine.get();
    Host& host = c.host;
    EXPECT_EQ(Int32At(Ask(host, 0x253), 2), 8800) << "Z starts at the top";
    EXPECT_EQ(c.State(), kReadyState);

    // Speed 1000: 52 mm in 52 * 60 / 1000 s, five times faster in the demo: 624 ms.
    std::vector<uint8_t> move = {0xE8, 0x03, 0, 0};
    const auto to = Int32s({0, 0, 3600});
    move.insert(move.end(), to.begin(), to.end());
    ASSERT_TRUE(host.Send(0x263, move));
    std::vector<int32_t> seen;
    int busyPolls = 0;
    for (int i = 0; i < 40 && c.State() == kBusyState; ++i) {
        ++busyPolls;
        seen.push_back(Int32At(m->Stored(0x253), 2));
    }
    EXPECT_GE(busyPolls, 5) << "the travel takes its time at the commanded speed";
    EXPECT_LE(busyPolls, 8);
    EXPECT_TRUE(std::is_sorted(seen.rbegin(), seen.rend())) << "Z only goes down on its way";
    EXPECT_EQ(Int32At(Ask(host, 0x253), 2), 3600);
    EXPECT_EQ(c.State(), kReadyState);

    // A target past the end of travel stops at the end.
    const std::vector<uint8_t> beyond = [] {
        std::vector<uint8_t> p = {0xE8, 0x03, 0, 0};
        const auto z = Int32s({0, 0, 99999});
        p.insert(p.end(), z.begin(), z.end());
        return p;
    }();
    ASSERT_TRUE(host.Send(0x263, beyond));
    for (int i = 0; i < 40 && c.State() == kBusyState; ++i) {
    }
    EXPECT_EQ(Int32At(Ask(host, 0x253), 2), 8800);
}

// Z's limit switch is at the top: lit at rest there, out below, lit again once a load
// check has driven Z past the top onto it.
TEST(LiveMachine, LoadCheckRunsForItsSecondsOntoTheLimitAndStopEndsIt) {
    Clocked c("VSP-30T");
    Host& host = c.host;
    const auto move = [](int32_t z) {
        std::vector<uint8_t> payload = {0xE8, 0x03, 0, 0};
        const auto targets = Int32s({0, 0, z});
        payload.insert(payload.end(), targets.begin(), targets.end());
        return payload;
    };
    const auto zLimit = [&] { return Int32At(Ask(host, 0x23A), 0) & 0x4; };
    std::vector<uint8_t> check = {50, 0, 0xE8, 0x03};  // current 50 %, speed 1000
    const auto beyondTop = Int32s({92000});
    check.insert(check.end(), beyondTop.begin(), beyondTop.end());

    EXPECT_EQ(zLimit(), 0x4) << "Z rests on its switch at the top";
    ASSERT_TRUE(host.Send(0x263, move(2000)));
    for (int i = 0; i < 40 && c.State() == kBusyState; ++i) {
    }
    EXPECT_EQ(zLimit(), 0) << "and leaves it below";

    ASSERT_TRUE(host.Send(0x352, check));
    int busyPolls = 0;
    while (c.State() == kBusyState && busyPolls < 200) ++busyPolls;
    // 68 mm (Z in 1/100 mm) at speed 1000, sped up five times: 816 ms.
    EXPECT_GE(busyPolls, 7) << "a load check travels at its speed";
    EXPECT_LE(busyPolls, 10);
    EXPECT_EQ(Int32At(Ask(host, 0x253), 2), 8800) << "it stops at the end of travel";
    EXPECT_EQ(zLimit(), 0x4);

    ASSERT_TRUE(host.Send(0x263, move(0)));
    c.State();
    EXPECT_EQ(c.State(), kBusyState);
    Ask(host, 0x273);
    EXPECT_EQ(c.State(), kReadyState) << "Stop ends the move at once";
    const int32_t stopped = Int32At(Ask(host, 0x253), 2);
    EXPECT_GT(stopped, 0);
    EXPECT_LT(stopped, 8800);
    c.State();
    EXPECT_EQ(Int32At(Ask(host, 0x253), 2), stopped) << "and the axis stays where it stopped";
}

TEST(LiveMachine, OlderFormShowsItsJobInTheFlagByte) {
    auto m = MakeLiveMachine("ZPM-17", "S1");
    Host host(*m);
    ASSERT_TRUE(host.Send(0x2511, Bytes({50, 0, 20, 0, 0x10, 0x27, 0, 0})));
    const std::vector<uint8_t> status = host.Query(1, 4);
    ASSERT_EQ(status.size(), 4u);
    EXPECT_EQ(status[1], 3) << "busy";
    EXPECT_EQ(status[2] & 0x20, 0x20) << "executing, as the printer's busy query reads it";
}

TEST(LiveMachine, SwitchesChangeWhileTheRestStays) {
    // (The ZPM-17's sensors are all switches of its head's positions.)
    for (const char* product : {"KTR-6H", "NMR-25"}) {
        SCOPED_TRACE(product);
        Clocked c(product);
        const bool older = false;
        const uint16_t code = 0x23A;
        const auto sensors = [&] {
            c.clock.Advance(100);
            c.host.Query(1, older ? 4 : 8);
            const std::vector<uint8_t> bytes = c.machine->Stored(code);
            return older ? uint32_t(bytes.at(0)) : uint32_t(Int32At(bytes, 0));
        };
        const uint32_t rest = sensors();
        std::set<uint32_t> changed;
        for (int i = 0; i < 400; ++i) changed.insert(sensors() ^ rest);
        changed.erase(0);
        EXPECT_GE(changed.size(), 2u) << "more than one switch is worked";
        for (uint32_t bits : changed) EXPECT_EQ(bits & (bits - 1), 0u) << "one switch at a time";
    }
}


// A machine of the demo driven as its pages drive it, on the fake clock.
struct Driven : Clocked {
    explicit Driven(const char* product) : Clocked(product) {}
    // Polls until the machine is no longer busy; the polls it took.
    int UntilReady(int limit = 3000) {
        int polls = 0;
        while ((State() & 0xF0F) != kReadyState && polls < limit) ++polls;
        return polls;
    }
    uint32_t Sensors() { return static_cast<uint32_t>(Int32At(Ask(host, 0x23A), 0)); }
    std::vector<int16_t> SpindleWords() {
        const std::vector<uint8_t> bytes = Ask(host, 0x3008);
        std::vector<int16_t> words(bytes.size() / 2);
        std::memcpy(words.data(), bytes.data(), words.size() * 2);
        return words;
    }
};

std::vector<uint8_t> LoadCheck(int32_t target, uint16_t speed) {
    std::vector<uint8_t> payload = {75, 0, static_cast<uint8_t>(speed), static_cast<uint8_t>(speed >> 8)};
    const auto t = Int32s({target});
    payload.insert(payload.end(), t.begin(), t.end());
    return payload;
}

// Every load check of the KTR-6H, KTR-72C, NMR-25 and VSP-30T pages, with the targets and
// speeds the pages send and the limit state each run must leave (limit lit, or not).
TEST(LiveMachine, EveryLoadCheckFindsItsLimitWhereThePagesLook) {
    struct Run {
        int32_t target;
        uint16_t speed;
        bool lit;
    };
    struct Case {
        const char* product;
        uint16_t code;
        uint32_t bit;
        std::vector<Run> runs;
    };
    const Case cases[] = {
        {"KTR-6H", 0x350, 0x100, {{203000 + 2500, 1000, true}, {0, 1000, false}, {203000 + 2500, 1000, true}}},
        {"KTR-6H", 0x351, 0x200, {{153000 + 2500, 1000, true}, {0, 1000, false}, {153000 + 2500, 1000, true}}},
        {"KTR-6H", 0x352, 0x400, {{2500, 1000, true}, {-100000, 1000, false}, {2500, 1000, true}}},
        {"KTR-6H", 0x353, 0x800, {{100000, 1000, true}, {-180000, 1000, false}, {100000, 1000, true}}},
        {"KTR-72C", 0x350, 0x100, {{-2500, 1000, true}, {245000, 1000, false}, {-2500, 1000, true}}},
        {"KTR-72C", 0x351, 0x200, {{182500, 1000, true}, {0, 1000, false}, {182500, 1000, true}}},
        {"KTR-72C", 0x352, 0x400, {{2500, 1000, true}, {-110000, 1000, false}, {2500, 1000, true}}},
        {"KTR-72C", 0x353, 0x800, {{-270000, 1000, true}, {270000, 1000, false}, {-270000, 1000, true}}},
        {"KTR-72C", 0x354, 0x1000, {{28000, 1000, true}, {-30000, 1000, false}, {28000, 1000, true}}},
        {"NMR-25", 0x350, 0x20, {{-3500, 1000, true}, {250000, 2000, false}, {-3500, 1000, true}}},
        {"NMR-25", 0x351, 0x40, {{163500, 1000, true}, {0, 2000, false}, {163500, 1000, true}}},
        {"NMR-25", 0x352, 0x80, {{138500, 1000, true}, {0, 2000, false}, {138500, 1000, true}}},
        {"NMR-25", 0x353, 0x100, {{-270000, 1000, true}, {270000, 1000, false}, {-270000, 1000, true}}},
        {"VSP-30T", 0x352, 0x4, {{0, 1000, false}, {92000, 1000, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.product) + " 0x" + std::to_string(c.code));
        Driven d(c.product);
        for (const Run& run : c.runs) {
            SCOPED_TRACE(run.target);
            ASSERT_TRUE(d.host.Send(c.code, LoadCheck(run.target, run.speed)));
            const int polls = d.UntilReady();
            EXPECT_LT(polls, 600) << "a load check ends within a minute";
            EXPECT_EQ((d.Sensors() & c.bit) != 0, run.lit);
        }
    }
}

TEST(LiveMachine, MovesTravelAtTheCommandedSpeed) {
    // 145 mm of X on the KTR-6H: at "Low Speed" (1000 mm/min) 8.7 s, in the demo a fifth.
    const auto move = [](uint16_t speed, int32_t x) {
        std::vector<uint8_t> payload = {static_cast<uint8_t>(speed), static_cast<uint8_t>(speed >> 8), 0, 0};
        const auto axes = Int32s({x, 0, -2000, 0, 0, 0});
        payload.insert(payload.end(), axes.begin(), axes.end());
        return payload;
    };
    Driven d("KTR-6H");
    ASSERT_TRUE(d.host.Send(0x260, move(1000, 145000)));
    const int low = d.UntilReady();
    EXPECT_EQ(Int32At(Ask(d.host, 0x253), 0), 145000);
    ASSERT_TRUE(d.host.Send(0x260, move(10000, 0)));
    const int high = d.UntilReady();
    EXPECT_GE(low, 16);
    EXPECT_LE(low, 19);
    EXPECT_LE(high, 3) << "ten times the speed";
}

// The words the panels read: temperature (word 0, 1/10 degree C) and current (word 3,
// 100 mA), and the status bit of a turning spindle.
TEST(LiveMachine, SpindleTemperatureAndCurrentArePlausible) {
    for (const char* product : {"KTR-6", "KTR-6H", "KTR-72C", "NMR-25"}) {
        SCOPED_TRACE(product);
        Driven d(product);
        std::vector<int16_t> words = d.SpindleWords();
        ASSERT_EQ(words.size(), 4u);
        EXPECT_GE(words[0] / 10, 15) << "degree C at rest";
        EXPECT_LE(words[0] / 10, 40);
        EXPECT_EQ(words[3], 0) << "no current at rest";
        EXPECT_EQ(d.State() & 0x10000, 0u);
        ASSERT_TRUE(d.host.Send(0x3004, Int32s({6000})));
        EXPECT_NE(d.State() & 0x10000, 0u) << "the spindle turns";
        words = d.SpindleWords();
        EXPECT_GE(words[3] * 100, 300) << "mA at 6000 rpm";
        EXPECT_LE(words[3] * 100, 3000);
        EXPECT_LE(words[0] / 10, 60);
    }
}

TEST(LiveMachine, TheNmr25ShowsItsAAxis) {
    Driven d("NMR-25");
    const uint32_t sensors = d.Sensors();
    EXPECT_NE(sensors & 0x8, 0u) << "A-axis unit present";
    EXPECT_NE(sensors & 0x100, 0u) << "the A position is shown while this bit is lit";
}

// In update mode a machine takes only its own firmware image: anything else is a data
// error within a second; an image is received, written (0 to 100 %) and finished, and
// the machine restarts into normal work a while later.
TEST(LiveMachine, UpdateModeChecksTheFirmwareImage) {
    struct Case {
        const char* product;
        uint8_t unit;
        std::string data;
        uint32_t phase;
    };
    const Case cases[] = {
        {"KTR-6H", 0, "meeting notes, not firmware\n", 9},
        {"KTR-6H", 0, "RFW KTR-6H image", 6},
        {"KTR-6H", 0, "RFW KTR-72C image", 9},
        {"VSP-30T", 0, "RFW VSP-30T image", 6},
        {"KTR-6", 0, "RFW KTR-6 image", 6},
        {"NMR-25", 0, "Meeting notes", 9},
        {"NMR-25", 0, "MFW NMR-25 main", 6},
        {"NMR-25", 1, "MFW NMR-25 main", 9},
        {"NMR-25", 2, "PFW NMR-25 panel", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.product) + " " + c.data);
        Driven d(c.product);
        ASSERT_TRUE(d.host.Send(0x277, {c.unit}));
        EXPECT_EQ(d.State() >> 24, 1u) << "waiting";
        // The image arrives in two pieces, as a spooler sends it.
        const auto* bytes = reinterpret_cast<const uint8_t*>(c.data.data());
        ASSERT_TRUE(d.machine->BulkOut(bytes, 3));
        ASSERT_TRUE(d.machine->BulkOut(bytes + 3, c.data.size() - 3));
        uint32_t state = 0;
        int polls = 0;
        std::set<uint32_t> phases;
        for (; polls < 100; ++polls) {
            state = d.State();
            phases.insert(state >> 24);
            if ((state >> 24) == c.phase) break;
        }
        EXPECT_EQ(state >> 24, c.phase);
        EXPECT_EQ(state & 0xF, 0u) << "the update rows of the status texts";
        if (c.phase == 9) {
            EXPECT_LE(polls, 10) << "a data error within a second";
        } else {
            EXPECT_EQ((state >> 16) & 0xFF, 100u);
            EXPECT_TRUE(phases.count(4)) << "written";
        }
        EXPECT_LE(d.UntilReady(200), 120) << "and back to work after restarting";
    }
}

// A sensor check counts each sensor's changes: homing twice (the checks' axis preparation)
// moves every axis across its switch and back, the KTR-72C's tool changer blows air past
// its air-flow sensor, the user works the other switches.
TEST(LiveMachine, EverySensorACheckWatchesChangesOftenEnough) {
    struct Case {
        const char* product;
        uint16_t homing;
        std::vector<uint8_t> payload;
        std::vector<std::pair<uint32_t, int>> sensors;  // bit and the changes a check wants
    };
    const Case cases[] = {
        {"KTR-6H", 0x2FFF, {0},
         {{0x100, 2}, {0x200, 2}, {0x400, 2}, {0x800, 2}, {0x2, 2}, {0x4, 2}, {0x20, 2}, {0x8, 2}, {0x1, 2},
          {0x1000, 2}, {0x10, 2}}},
        {"KTR-72C", 0x2FFF, {0},
         {{0x100, 3}, {0x200, 3}, {0x400, 3}, {0x800, 3}, {0x1000, 3}, {0x2, 3}, {0x4, 3}, {0x20, 3}, {0x40, 3},
          {0x1, 1}, {0x8, 1}}},
        {"NMR-25", 0x3FD7, {}, {{0x1, 2}, {0x2, 2}, {0x10, 2}, {0x20, 2}, {0x40, 2}, {0x80, 2}, {0x100, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product);
        Driven d(c.product);
        std::map<uint32_t, int> changes;
        uint32_t last = 0;  // the checks start from all clear
        const auto watch = [&] {
            const uint32_t now = d.Sensors();
            for (const auto& [bit, wanted] : c.sensors)
                if ((now ^ last) & bit) ++changes[bit];
            last = now;
        };
        for (int homing = 0; homing < 2; ++homing) {
            ASSERT_TRUE(d.host.Send(c.homing, c.payload));
            for (int i = 0; i < 40 && (d.State() & 0xF0F) != kReadyState; ++i) watch();
            // The checks take the detection pin and put it back in between.
            ASSERT_TRUE(d.host.Send(0x3680, {static_cast<uint8_t>(homing ? 0 : 10)}));
            for (int i = 0; i < 40 && (d.State() & 0xF0F) != kReadyState; ++i) watch();
        }
        // Three tenths of a second between looks, for a minute and a half.
        for (int i = 0; i < 300; ++i) {
            d.clock.Advance(200);
            watch();
        }
        for (const auto& [bit, wanted] : c.sensors) EXPECT_GE(changes[bit], wanted) << "bit 0x" << std::hex << bit;
    }
}

}  // namespace
}  // namespace devsim::test
