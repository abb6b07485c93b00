// Commands, status progression, replies, handshake and byte order of the emulated machine,
// driven through its USB face as a host port drives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "tests/devsim/emulator/EmulatorHost.h"

namespace devsim::test {
namespace {

// The setter below stores its payload under this getter's code, so Stored(kGetValue) shows what a
// setter last wrote.
constexpr uint16_t kGetValue = 0x208;
constexpr uint16_t kSetValue = 0x209;

// A getter and its setter sharing one stored int32, as the generic interfaces use them.
void AddValuePair(MachineEmulator& m) {
    m.AddCommand({.code = kGetValue, .reply = Form::Int32s()});
    // The setter accepts exactly four payload bytes read as int32s and stores them under
    // kGetValue. Three bytes are refused, as the refusal cases below show.
    m.AddCommand({.code = kSetValue, .payloadBytes = 4, .payload = Form::Int32s(), .value = kGetValue});
}

// Each Flags() call is one status poll and moves a running command one step on. The vector is
// therefore the sequence of status words seen across `polls` polls.
std::vector<uint32_t> PollFlags(Host& host, int polls) {
    std::vector<uint32_t> flags;
    for (int i = 0; i < polls; ++i) flags.push_back(host.Flags());
    return flags;
}

// Both commands are recorded in sending order with their bytes unchanged. On a machine in host
// byte order, the setter's four bytes land in the getter's slot as sent.
TEST(MachineEmulatorCommand, RecordsCodeAndPayloadAsReceived) {
    MachineEmulator m;
    AddValuePair(m);
    Host host(m);
    ASSERT_TRUE(host.Send(kSetValue, Bytes({1, 2, 3, 4})));
    ASSERT_TRUE(host.Send(0x101));
    const auto commands = m.Commands();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].code, kSetValue);
    EXPECT_EQ(commands[0].payload, Bytes({1, 2, 3, 4}));
    EXPECT_EQ(commands[1].code, 0x101);
    EXPECT_TRUE(commands[1].payload.empty());
    EXPECT_EQ(m.Stored(kGetValue), Bytes({1, 2, 3, 4}));
    m.ClearCommands();
    EXPECT_TRUE(m.Commands().empty());
}

// A machine that runs for days keeps only its latest commands; the commands are served
// all the same.
TEST(MachineEmulatorCommand, KeepsOnlyTheLatestCommandsWhenBounded) {
    struct Case {
        size_t kept;
        std::vector<uint8_t> expectedFirsts;  // first payload byte of each kept command
    };
    // Five setter commands carry first bytes 1 to 5. A bound of 3 keeps the newest three {3, 4,
    // 5}. A bound of 0 keeps none, and any bound of five or more keeps all five.
    const Case cases[] = {{0, {}}, {1, {5}}, {3, {3, 4, 5}}, {5, {1, 2, 3, 4, 5}}, {9, {1, 2, 3, 4, 5}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kept);
        MachineOptions options;
        options.keptCommands = c.kept;
        MachineEmulator m(options);
        AddValuePair(m);
        Host host(m);
        for (uint8_t i = 1; i <= 5; ++i) ASSERT_TRUE(host.Send(kSetValue, Bytes({i, 0, 0, 0})));
        std::vector<uint8_t> firsts;
        for (const ReceivedCommand& command : m.Commands()) firsts.push_back(command.payload.at(0));
        EXPECT_EQ(firsts, c.expectedFirsts);
        // The bound limits only the record, so the last payload still reaches the stored value.
        EXPECT_EQ(m.Stored(kGetValue), Bytes({5, 0, 0, 0})) << "every command still runs";
    }
}

TEST(MachineEmulatorCommand, MalformedOutTransfersStallAndAreNotRecorded) {
    struct Case {
        const char* name;
        UsbSetup setup;
        std::vector<uint8_t> data;
    };
    // Each case breaks one rule of a valid OUT transfer. A valid one has type 0x41, request 1 and
    // a length of at least 4. Its data must start with 1, then the code's high byte and low byte
    // matching the setup's value, then 0. For example, 0x0102 must arrive as {1, 0x01, 0x02, 0}.
    const Case cases[] = {
        {"class request type", {0x21, 1, 0x101, 0, 4}, Bytes({1, 0x01, 0x01, 0})},
        {"request other than 1", {0x41, 2, 0x101, 0, 4}, Bytes({2, 0x01, 0x01, 0})},
        {"no room for the header", {0x41, 1, 0x101, 0, 3}, Bytes({1, 0x01, 0x01})},
        {"header code differs", {0x41, 1, 0x101, 0, 4}, Bytes({1, 0x01, 0x02, 0})},
        {"header code in wrong order", {0x41, 1, 0x0102, 0, 4}, Bytes({1, 0x02, 0x01, 0})},
        {"header request differs", {0x41, 1, 0x101, 0, 4}, Bytes({0, 0x01, 0x01, 0})},
        {"header last byte set", {0x41, 1, 0x101, 0, 4}, Bytes({1, 0x01, 0x01, 1})},
    };
    for (const Case& c : cases) {
        MachineEmulator m;
        // A false return is the stall, and the bad transfer leaves no trace in the record.
        EXPECT_FALSE(m.ControlOut(c.setup, c.data.data())) << c.name;
        EXPECT_TRUE(m.Commands().empty()) << c.name;
    }
}

TEST(MachineEmulatorStatus, ProgressesByPollsThroughPendingAndExecuting) {
    struct Case {
        int pending, executing;
        std::vector<uint32_t> flags;
    };
    // Each pending poll reports 0x40 and each executing poll 0x20, then the flags drop to 0. For
    // {3, 2}: three 0x40, two 0x20, then 0. With {0, 0} the command is finished by the first poll.
    const Case cases[] = {
        {1, 1, {0x40, 0x20, 0, 0}},
        {0, 0, {0, 0}},
        {2, 0, {0x40, 0x40, 0, 0}},
        {0, 2, {0x20, 0x20, 0, 0}},
        {3, 2, {0x40, 0x40, 0x40, 0x20, 0x20, 0}},
    };
    for (const Case& c : cases) {
        MachineEmulator m({.pendingPolls = c.pending, .executingPolls = c.executing});
        Host host(m);
        EXPECT_EQ(host.Flags(), 0u) << "idle machine";
        ASSERT_TRUE(host.Send(0x101));
        // Text 0x101 answers a 1-byte empty text, announced in the top byte once accepted.
        std::vector<uint32_t> expected = c.flags;
        for (uint32_t& f : expected) {
            // Once the command is accepted, every poll also carries the reply length in the top
            // byte. For case {1, 1} this gives {0x40, 0x01000020, 0x01000000, 0x01000000}.
            if (!(f & 0x40)) f |= 1u << 24;
        }
        EXPECT_EQ(PollFlags(host, static_cast<int>(c.flags.size())), expected)
            << "pending " << c.pending << " executing " << c.executing;
    }
}

TEST(MachineEmulatorStatus, RowTimingOverridesTheMachineAndStateWordIsReported) {
    MachineEmulator m({.pendingPolls = 1, .executingPolls = 1});
    // The row's 0 and 3 replace the machine's 1 and 1, so no 0x40 is seen and 0x20 lasts three
    // polls. This command has no reply, so no length appears.
    m.AddCommand({.code = 0x29C, .pendingPolls = 0, .executingPolls = 3});
    m.SetStateWord(0x0B);
    Host host(m);
    ASSERT_TRUE(host.Send(0x29C));
    EXPECT_EQ(PollFlags(host, 4), (std::vector<uint32_t>{0x20, 0x20, 0x20, 0}));
    // The first word of the eight-byte status read, taken in native order, carries the state word.
    EXPECT_EQ(NativeWord(host.Query(1, 8), 0), 0x0Bu);
}

TEST(MachineEmulatorStatus, RefusedCommandsAndFailuresShowTheFailedFlag) {
    MachineEmulator m({.pendingPolls = 1, .executingPolls = 1});
    AddValuePair(m);
    // Setting `fail` in the handler turns an accepted command into a failure, like a refusal.
    m.AddCommand({.code = 0x2C4, .handler = [](Exchange& e) { e.fail = true; }});
    Host host(m);
    struct Case {
        const char* name;
        uint16_t code;
        std::vector<uint8_t> payload;
    };
    const Case cases[] = {
        {"unknown code", 0x7777, {}},
        {"payload too short", kSetValue, Bytes({1, 2, 3})},
        {"payload where none belongs", kGetValue, Bytes({1})},
        {"handler fails it", 0x2C4, {}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(host.Send(c.code, c.payload)) << c.name;
        // Even refused commands pass one pending poll first. The failed flag 0x10 then stays on
        // every later poll rather than clearing.
        EXPECT_EQ(PollFlags(host, 3), (std::vector<uint32_t>{0x40, 0x10, 0x10})) << c.name;
    }
    EXPECT_TRUE(m.Stored(kGetValue).empty()) << "a refused setter stores nothing";
}

TEST(MachineEmulatorReply, IsAnnouncedOnceAcceptedAndReadingConsumesIt) {
    MachineEmulator m;
    AddValuePair(m);
    m.SetStoredInt32s(kGetValue, {7});
    Host host(m);
    ASSERT_TRUE(host.Send(kGetValue));
    // The reply query returns nothing while the command is still pending.
    EXPECT_TRUE(host.Query(3, 4).empty()) << "nothing to read before acceptance";
    EXPECT_EQ(host.Flags(), 0x40u);
    // The top byte 4 is the length of the one stored int32, and 0x20 shows it still executing.
    EXPECT_EQ(host.Flags(), 0x04000020u);
    EXPECT_EQ(host.Flags() >> 24, 4u) << "the length stays announced until read";
    // Asking for 12 bytes returns only the 4 the reply holds.
    const auto reply = host.Query(3, 12);
    ASSERT_EQ(reply.size(), 4u);
    EXPECT_EQ(NativeWord(reply, 0), 7u);
    EXPECT_EQ(host.Flags(), 0u);
    int n = -1;
    // The optional out-parameter receives the byte count, here 0 because the reply was consumed.
    EXPECT_TRUE(host.Query(3, 4, &n).empty());
    EXPECT_EQ(n, 0);

    // A partial read takes the first bytes and ends the reply too.
    ASSERT_TRUE(host.Send(kGetValue));
    // WaitAccepted polls until the pending flag clears, returning the flags it saw last.
    host.WaitAccepted();
    // Reading 2 of the 4 bytes discards the rest, and the announced length clears with it.
    EXPECT_EQ(host.Query(3, 2).size(), 2u);
    EXPECT_EQ(host.Flags(), 0u);
}

TEST(MachineEmulatorReply, TextsByIndexAndFixedReplySizes) {
    MachineEmulator m;
    // Texts are indexed by code, so index 3 is code 0x104, served as "1.20" plus a terminating
    // zero, five bytes.
    m.SetStoredText(0x101 + 3, "1.20");
    m.AddCommand({.code = 0x20F, .reply = Form::Bytes(), .replyBytes = 6});
    m.SetStored(0x20F, Bytes({1, 2, 3, 4, 5, 6, 7, 8}));
    // With nothing stored, a fixed reply size pads with zeros. For 0x20F the eight stored bytes
    // are cut to six.
    m.AddCommand({.code = 0x20D, .reply = Form::Bytes(), .replyBytes = 12});
    Host host(m);
    struct Case {
        uint16_t code;
        std::vector<uint8_t> reply;
    };
    const Case cases[] = {
        {0x104, Bytes({'1', '.', '2', '0', 0})},
        {0x101, Bytes({0})},  // an unset text is empty
        {0x1FF, Bytes({0})},  // the last index
        {0x20F, Bytes({1, 2, 3, 4, 5, 6})},
        {0x20D, std::vector<uint8_t>(12, 0)},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(host.Send(c.code));
        EXPECT_EQ(host.WaitAccepted() >> 24, c.reply.size()) << std::hex << c.code;
        EXPECT_EQ(host.Query(3, 256), c.reply) << std::hex << c.code;
    }
    ASSERT_TRUE(host.Send(0x200));
    // 0x10 alone means failed with no reply length, since the text codes end at 0x1FF.
    EXPECT_EQ(host.WaitAccepted(), 0x10u) << "0x200 is past the texts by index";
}

TEST(MachineEmulatorProtocol, ProbeAndStatusInEitherByteOrderAndForm) {
    struct Case {
        bool swapped;
        StatusForm form;
        std::vector<uint8_t> probe;
    };
    // The version reads unconverted; only the mark shows the machine's order.
    const uint8_t lo = 0x34, hi = 0x12;
    // The four probe bytes are a mark of 1 (Standard) or 0 (Older), a zero byte, and the version
    // bytes in the machine's order.
    const Case cases[] = {
        {false, StatusForm::Standard, Bytes({1, 0, lo, hi})},
        {true, StatusForm::Standard, Bytes({1, 0, hi, lo})},
        {false, StatusForm::Older, Bytes({0, 0, lo, hi})},
        {true, StatusForm::Older, Bytes({0, 0, hi, lo})},
    };
    for (const Case& c : cases) {
        MachineEmulator m({.byteSwapped = c.swapped, .statusForm = c.form});
        m.SetStateWord(2);
        Host host(m);
        EXPECT_EQ(host.Query(2, 4), c.probe);
        EXPECT_EQ(host.Query(2, 3).size(), 3u) << "a shorter read takes the start";
        ASSERT_TRUE(host.Send(0x101));
        // The first read uses up the pending poll. The second therefore reports executing with
        // reply length 1 for the empty text.
        host.Query(1, 8);
        const auto status = host.Query(1, 8);
        if (c.form == StatusForm::Older) {
            // Older status is four bytes: state 2, flags 0x20, length 1, in the same order on a
            // swapped machine.
            EXPECT_EQ(status, Bytes({0, 2, 0x20, 1})) << "never reordered";
        } else if (c.swapped) {
            EXPECT_EQ(status, Bytes({0, 0, 0, 2, 1, 0, 0, 0x20}));
        } else {
            // Standard status is two 32-bit words, state 2 and flags 0x01000020. Here they are in
            // little-endian order; the swapped case above has each word reversed.
            EXPECT_EQ(status, Bytes({2, 0, 0, 0, 0x20, 0, 0, 1}));
        }
    }
    MachineEmulator other({.protocolVersion = 7});
    // The low 16 bits of the native probe word give the configured protocol version.
    EXPECT_EQ(NativeWord(Host(other).Query(2, 4), 0) & 0xFFFF, 7u);
}

TEST(MachineEmulatorProtocol, ByteSwappedMachineReversesConvertedFieldsOnly) {
    MachineEmulator m({.byteSwapped = true, .pendingPolls = 0, .executingPolls = 0});
    AddValuePair(m);
    m.AddCommand({.code = 0x7FFA, .reply = Form::Record({4, 4, 2, 2, 2, 2})});
    m.AddCommand({.code = 0x20E, .payloadBytes = 12, .payload = Form::Int32s(), .conversion = Conversion::Raw,
                  .value = 0x20D});
    m.AddCommand({.code = 0x20D, .reply = Form::Int32s(), .conversion = Conversion::Raw});
    m.SetStored(0x7FFA, Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
    m.SetDeviceFile(0, std::vector<uint8_t>(0x102));
    Host host(m);

    ASSERT_TRUE(host.Send(kSetValue, Bytes({0, 0, 0, 9})));
    // On a swapped machine each int32 is reversed on the way in, so {0, 0, 0, 9} is stored as {9,
    // 0, 0, 0}. It is reversed again on the way out.
    EXPECT_EQ(m.Stored(kGetValue), Bytes({9, 0, 0, 0})) << "stored in the host's order";
    ASSERT_TRUE(host.Send(kGetValue));
    EXPECT_EQ(host.Query(3, 4), Bytes({0, 0, 0, 9}));

    ASSERT_TRUE(host.Send(0x7FFA));
    // A record is reversed field by field at each field's width. For example, the 4-byte 1..4
    // becomes 4..1, and the 2-byte 9, 10 becomes 10, 9.
    EXPECT_EQ(host.Query(3, 16), Bytes({4, 3, 2, 1, 8, 7, 6, 5, 10, 9, 12, 11, 14, 13, 16, 15}));

    ASSERT_TRUE(host.Send(code::kParameterFileSize));
    // The 0x102-byte device file gives a size of 0x00000102, sent big-endian on this machine.
    EXPECT_EQ(host.Query(3, 4), Bytes({0, 0, 1, 2}));

    const auto raw = Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    ASSERT_TRUE(host.Send(0x20E, raw));
    ASSERT_TRUE(host.Send(0x20D));
    // Raw conversion passes all twelve bytes through unchanged in both directions.
    EXPECT_EQ(host.Query(3, 12), raw);
}

TEST(MachineEmulatorProtocol, StatusRecordAndDeviceId) {
    MachineEmulator m({.serialNumber = "S42", .byteSwapped = true});
    Host host(m);
    EXPECT_TRUE(host.Query(256, 56).empty()) << "no record configured";
    m.SetStatusRecord(Bytes({1, 0, 0, 0, 2, 0, 0, 0, 0xAA, 0xBB}), Form::Record({4, 4, 1, 1}));
    // Fields of widths 4 and 4 are reversed, while the two single-byte fields stay as they are.
    EXPECT_EQ(host.Query(256, 56), Bytes({0, 0, 0, 1, 0, 0, 0, 2, 0xAA, 0xBB}));
    EXPECT_EQ(host.Query(256, 8).size(), 8u);

    const std::string text = "MFG:Halvik;MDL:VSP-30T;CMD:RAW;SN:S42;";
    EXPECT_EQ(m.DeviceIdText(), text);
    std::vector<uint8_t> id(4092);
    // The device-id reply is a two-byte big-endian length that counts itself, followed by the
    // text. The 38-character text gives n = 40.
    const int n = m.ControlIn({0xA1, 0, 0, 0, 4092}, id.data());
    ASSERT_EQ(n, static_cast<int>(text.size() + 2));
    EXPECT_EQ(id[0] << 8 | id[1], n) << "the big-endian length counts its own two bytes";
    EXPECT_EQ(std::string(id.begin() + 2, id.begin() + n), text);
    // A 5-byte request gets only the first 5 bytes.
    EXPECT_EQ(m.ControlIn({0xA1, 0, 0, 0, 5}, id.data()), 5);

    uint8_t buf[8];
    // Combinations the machine does not serve return -1, the IN stall.
    EXPECT_EQ(m.ControlIn({0xC1, 1, 4, 0, 8}, buf), -1) << "unknown query type";
    EXPECT_EQ(m.ControlIn({0xC1, 2, 1, 0, 8}, buf), -1) << "unknown request";
    EXPECT_EQ(m.ControlIn({0xA1, 1, 0, 0, 8}, buf), -1) << "unknown class request";
}

TEST(MachineEmulatorFaults, StatusAndReplyFaults) {
    struct Case {
        const char* name;
        Faults faults;
        int polls;
        std::vector<uint32_t> flags;  // without the reply length
    };
    const Case cases[] = {
        {"fail after acceptance", {.failAfterAcceptance = true}, 4, {0x40, 0x20, 0x10, 0x10}},
        {"never accepted", {.neverAccepted = true}, 40, std::vector<uint32_t>(40, 0x40)},
        {"never completed", {.neverCompleted = true}, 3, {0x40, 0x20, 0x20}},
        {"other code untouched", {.onlyCode = 0x102, .neverAccepted = true}, 3, {0x40, 0x20, 0}},
    };
    for (const Case& c : cases) {
        MachineEmulator m;
        m.SetFaults(c.faults);
        Host host(m);
        ASSERT_TRUE(host.Send(0x101)) << c.name;
        std::vector<uint32_t> flags = PollFlags(host, c.polls);
        // Masking to the low byte drops the reply length so only the status flags are compared.
        for (uint32_t& f : flags) f &= 0xFF;
        EXPECT_EQ(flags, c.flags) << c.name;
    }
    // The later checks build on these fault behaviours, so they are skipped once any case has
    // failed.
    if (HasFailure()) return;

    MachineEmulator m;
    m.SetStoredText(0x101, "abcdef");
    Host host(m);
    m.SetFaults({.replyNeverAnnounced = true});
    ASSERT_TRUE(host.Send(0x101));
    // The flags never show a length, yet a 7-byte read still returns "abcdef" and its terminator.
    EXPECT_EQ(PollFlags(host, 3), (std::vector<uint32_t>{0x40, 0x20, 0}));
    EXPECT_EQ(host.Query(3, 7).size(), 7u) << "the reply is there, only unannounced";

    m.SetFaults({.replyShortBy = 3});
    ASSERT_TRUE(host.Send(0x101));
    EXPECT_EQ(host.WaitAccepted() >> 24, 7u);
    // The length 7 is announced, but 3 bytes fewer arrive, and without the terminator.
    EXPECT_EQ(host.Query(3, 7), Bytes({'a', 'b', 'c', 'd'}));

    m.SetFaults({.refuseCommand = true});
    EXPECT_FALSE(host.Send(0x101));
    m.SetFaults({.onlyCode = 0x102, .refuseCommand = true});
    EXPECT_TRUE(host.Send(0x101));
    EXPECT_FALSE(host.Send(0x102));
    // Of the five sends since the machine was made, the two refused ones are missing from the
    // record.
    EXPECT_EQ(m.Commands().size(), 3u) << "refused commands are not recorded";
}

TEST(MachineEmulatorFaults, ShortStatusReadsOneByteLessInEitherForm) {
    for (StatusForm form : {StatusForm::Standard, StatusForm::Older}) {
        MachineEmulator m({.statusForm = form});
        m.SetFaults({.shortStatus = true});
        int n = 0;
        Host(m).Query(1, 8, &n);
        // The fault removes one byte from the status, giving 8 to 7 in Standard form and 4 to 3 in
        // Older form.
        EXPECT_EQ(n, form == StatusForm::Standard ? 7 : 3);
    }
}

TEST(MachineEmulatorFaults, VanishedMachineStallsEveryTransfer) {
    MachineEmulator m;
    Host host(m);
    // While absent, every transfer stalls: Send fails, IN returns -1, and BulkOut is rejected, so
    // no print job is formed.
    m.SetPresent(false);
    EXPECT_FALSE(m.Present());
    uint8_t buf[16] = {};
    EXPECT_FALSE(host.Send(0x101));
    EXPECT_EQ(m.ControlIn({0xC1, 1, 1, 0, 8}, buf), -1);
    EXPECT_EQ(m.ControlIn({0xA1, 0, 0, 0, 16}, buf), -1);
    EXPECT_EQ(m.BulkIn(buf, sizeof buf), -1);
    EXPECT_FALSE(m.BulkOut(buf, sizeof buf));
    EXPECT_TRUE(m.PrintJobs().empty());
    m.SetPresent(true);
    EXPECT_TRUE(host.Send(0x101));
}

TEST(MachineEmulatorThreads, HostsOnSeveralThreadsLoseNoCommand) {
    MachineEmulator m;
    constexpr int kThreads = 4, kCommands = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&m] {
            Host host(m);
            for (int i = 0; i < kCommands; ++i) {
                host.Send(0x101);
                host.Flags();
                host.Query(3, 8);
            }
        });
    }
    for (auto& t : threads) t.join();
    // All 1200 sends from the four hosts must appear. The default record therefore holds at least
    // that many, and concurrent access loses none.
    EXPECT_EQ(m.Commands().size(), static_cast<size_t>(kThreads * kCommands));
}

}  // namespace
}  // namespace devsim::test
