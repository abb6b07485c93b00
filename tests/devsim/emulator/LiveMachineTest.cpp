// The live machines of the demo, driven through their USB face as a host port drives them,
// on a fake clock that moves 100 ms per status poll: identity and stored blocks per model,
// axes that travel for a while, load checks that keep the machine busy with their limit
// sensor lit, Stop, and sensors that change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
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

    std::vector<uint8_t> move = {100, 0, 0, 0};
    const auto to = Int32s({0, 0, 3600});
    move.insert(move.end(), to.begin(), to.end());
    ASSERT_TRUE(host.Send(0x263, move));
    std::vector<int32_t> seen;
    int busyPolls = 0;
    for (int i = 0; i < 40 && c.State() == kBusyState; ++i) {
        ++busyPolls;
        seen.push_back(Int32At(m->Stored(0x253), 2));
    }
    EXPECT_GE(busyPolls, 3) << "most of the travel takes most of 1.5 s";
    EXPECT_LE(busyPolls, 15);
    EXPECT_TRUE(std::is_sorted(seen.rbegin(), seen.rend())) << "Z only goes down on its way";
    EXPECT_EQ(Int32At(Ask(host, 0x253), 2), 3600);
    EXPECT_EQ(c.State(), kReadyState);

    // A target past the end of travel stops at the end.
    const std::vector<uint8_t> beyond = [] {
        std::vector<uint8_t> p = {100, 0, 0, 0};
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
        std::vector<uint8_t> payload = {100, 0, 0, 0};
        const auto targets = Int32s({0, 0, z});
        payload.insert(payload.end(), targets.begin(), targets.end());
        return payload;
    };
    const auto zLimit = [&] { return Int32At(Ask(host, 0x23A), 0) & 0x4; };
    std::vector<uint8_t> check = {50, 0, 20, 0};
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
    EXPECT_GE(busyPolls, int(kJobMs / 100) - 2) << "a load check lasts its seconds";
    EXPECT_LE(busyPolls, int(kJobMs / 100) + 2);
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
    for (const char* product : {"KTR-6H", "NMR-25", "ZPM-17"}) {
        SCOPED_TRACE(product);
        Clocked c(product);
        const bool older = std::string(product) == "ZPM-17";
        const uint16_t code = older ? 0x2001 : 0x23A;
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

}  // namespace
}  // namespace devsim::test
