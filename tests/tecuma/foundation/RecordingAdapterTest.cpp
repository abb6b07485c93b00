// The page tests' recording adapter: every operation recorded under its name with its
// arguments shown one way, scripted answers reaching the caller, the base answers otherwise.
#include <gtest/gtest.h>

#include "tests/support/tecuma/RecordingAdapter.h"

namespace {

using tecumatest::Call;
using tecumatest::Recording;
using tecumatest::RecordingAdapter;

int Never(int) { return 0; }

// Each kind of argument has one textual form in the record: structs are spelled out field by
// field, null pointers appear as "null", output buffers as "out" (followed by the size when one is
// passed), input arrays as "data", bools as 1 or 0, and function pointers as "fn".
TEST(RecordingAdapter, RecordsEachCallWithItsArgumentsShownOneWay) {
    auto machine = std::make_shared<Recording>();
    RecordingAdapter adapter(machine);
    const AxisPosition target{1, -2, 3, 4, 5, 6};
    // The contents never reach the record, because an input array is shown only as "data".
    const int32_t values[6] = {};
    // Left uninitialised on purpose: only its size is recorded, so sizeof text gives the "8" in
    // "getSerialNumber out 8".
    char text[8];
    std::string out;
    AxisPosition position{};
    DeviceFile file = DeviceFile::OnDisk("/tmp/job.prn");
    adapter.moveTo(ModelingForm{}, &target, 1000);
    adapter.moveTo260(NMR25Form{}, nullptr, 7);
    adapter.connect("Shop floor KTR");
    adapter.setHeadUp(true);
    adapter.enterUpdateMode(2);
    adapter.getSerialNumber(text, sizeof text);
    adapter.getSerialNumber(ZPM17Form{}, out);
    adapter.setSerialNumber(ZPM17Form{}, "Z1");
    adapter.setDistanceCorrection(values);
    adapter.getCurrentPosition(AxisForm{}, &position);
    adapter.printStream(file, nullptr);
    adapter.setStockerOffset(2, StockerOffset{7, 8, 9});
    // Never is passed only as a function-pointer argument, so the record shows "fn" and never its
    // address or its result.
    adapter.executeCorrection("a.ini", "b.log", 1, &Never, -5, false);
    adapter.unloadController();
    const std::vector<std::string> expected = {
        "moveTo 1 -2 3 4 5 6 1000",
        "moveTo260 null 7",
        "connect Shop floor KTR",
        "setHeadUp 1",
        "enterUpdateMode 2",
        "getSerialNumber out 8",
        "getSerialNumber out",
        "setSerialNumber Z1",
        "setDistanceCorrection data",
        "getCurrentPosition out",
        "printStream /tmp/job.prn null",
        "setStockerOffset 2 7 8 9",
        "executeCorrection a.ini b.log 1 fn -5 0",
        "unloadController",
    };
    // Texts lists the text of every call in the order the calls were made, whether they were reads
    // or actions.
    EXPECT_EQ(machine->Texts(), expected);
    // Forms keep their own operation; the adapter's own calls and the reads are told apart.
    EXPECT_EQ(machine->calls[0].op, Op::moveTo_ModelingForm);
    EXPECT_EQ(machine->calls[1].op, Op::moveTo260_NMR25Form);
    // The last call, unloadController, counts as the adapter's own, while the connect at index 2
    // does not.
    EXPECT_TRUE(machine->calls.back().IsAdapterOwn());
    EXPECT_FALSE(machine->calls[2].IsAdapterOwn());
    // Actions drops the three reads, which are both getSerialNumber calls and getCurrentPosition.
    // That leaves 11 of the 14 texts, still in call order.
    EXPECT_EQ(machine->Actions(), (std::vector<std::string>{"moveTo 1 -2 3 4 5 6 1000", "moveTo260 null 7",
                                                            "connect Shop floor KTR", "setHeadUp 1",
                                                            "enterUpdateMode 2", "setSerialNumber Z1",
                                                            "setDistanceCorrection data",
                                                            "printStream /tmp/job.prn null", "setStockerOffset 2 7 8 9",
                                                            "executeCorrection a.ini b.log 1 fn -5 0",
                                                            "unloadController"}));
    // Whole arguments: a name is not the prefix of a longer name.
    EXPECT_EQ(machine->Count("moveTo"), 1u);
    // Count matches whole leading words, so "moveTo" does not match "moveTo260", and "moveTo 1 -"
    // fails because "-" is only part of "-2".
    EXPECT_EQ(machine->Count("moveTo 1 -2"), 1u);
    EXPECT_EQ(machine->Count("moveTo 1 -"), 0u);
    EXPECT_EQ(machine->LastAction(), "unloadController");
}

TEST(RecordingAdapter, AnswersWhatTheTestScriptedElseTheBaseAnswer) {
    auto machine = std::make_shared<Recording>();
    RecordingAdapter adapter(machine);
    // Unscripted: the base answers of the operation list.
    EXPECT_EQ(adapter.enumPrinters(), -1);
    EXPECT_EQ(adapter.getState(), 0);
    EXPECT_FALSE(adapter.connect("x"));
    EXPECT_EQ(adapter.getRemoteConnectVersion(), nullptr);
    EXPECT_EQ(adapter.getModelName(), "");

    // Handlers fill output parameters and answer; a sequence, then its last word.
    machine->on.getStatus = [](uint32_t* state, uint32_t* flags) {
        *state = 2;
        *flags = 5;
        return true;
    };
    // This answers 0, then 0, then 1 on every later call, which the four isReady calls below trace
    // as 0, 0, 1, 1.
    machine->on.isReady = tecumatest::InTurn<int>({0, 0}, 1);
    machine->on.getSerialNumber = tecumatest::AnswersText("K0042");
    machine->on.getModelName = tecumatest::Returns(std::string("Halvik KTR-6"));
    uint32_t state = 0, flags = 0;
    EXPECT_TRUE(adapter.getStatus(&state, &flags));
    EXPECT_EQ(state, 2u);
    EXPECT_EQ(flags, 5u);
    EXPECT_EQ((std::vector<int>{adapter.isReady(), adapter.isReady(), adapter.isReady(), adapter.isReady()}),
              (std::vector<int>{0, 0, 1, 1}));
    char serial[8] = {};
    // A null buffer returns 6, the five characters plus the terminator. A 5-byte buffer returns -1
    // because the terminator does not fit. An 8-byte buffer returns 5 and holds the text.
    EXPECT_EQ(adapter.getSerialNumber(nullptr, 0), 6);
    EXPECT_EQ(adapter.getSerialNumber(serial, 5), -1);
    EXPECT_EQ(adapter.getSerialNumber(serial, sizeof serial), 5);
    EXPECT_STREQ(serial, "K0042");
    EXPECT_EQ(adapter.getModelName(), "Halvik KTR-6");

    // Answers by result type come before the base answer, after a handler.
    machine->anyBool = [](const Call& call) { return call.name == "beep"; };
    machine->anyInt = [](const Call&) { return 7; };
    EXPECT_TRUE(adapter.beep());
    EXPECT_FALSE(adapter.cancelJob());
    EXPECT_EQ(adapter.enumPrinters(), 7);
    // isReady still answers 1 rather than anyInt's 7, because a scripted handler wins over the
    // answer by type.
    EXPECT_EQ(adapter.isReady(), 1);

    // The hook hears each call once its answer is chosen, and may call again.
    std::vector<std::string> heard;
    // The hook re-enters the adapter. Its condition matches only "setBlow 1", so the inner
    // setBlow(false) does not call again and the recursion stops after one level.
    machine->onCall = [&](const Call& call) {
        heard.push_back(call.Text());
        if (call == "setBlow 1") adapter.setBlow(false);
    };
    adapter.setBlow(true);
    EXPECT_EQ(heard, (std::vector<std::string>{"setBlow 1", "setBlow 0"}));
    EXPECT_EQ(machine->LastAction(), "setBlow 0");

    // Forgotten handlers leave the base answers.
    machine->Forget();
    EXPECT_EQ(adapter.enumPrinters(), -1);
    EXPECT_FALSE(adapter.getStatus(&state, &flags));
    EXPECT_EQ(heard.size(), 2u);
}

// The first adapter is destroyed before the second is made, yet its recorded call and the
// isConnected script stay on the shared Recording.
TEST(RecordingAdapter, AdaptersOnOneRecordingShareItsRecordAndScript) {
    auto machine = std::make_shared<Recording>();
    machine->on.isConnected = tecumatest::Returns(true);
    {
        RecordingAdapter first(machine);
        first.sendCommand274();
    }
    RecordingAdapter second(machine);
    EXPECT_TRUE(second.isConnected());
    EXPECT_EQ(machine->adaptersMade, 2);
    EXPECT_EQ(machine->Texts(), (std::vector<std::string>{"sendCommand274", "isConnected"}));
    machine->Clear();
    EXPECT_TRUE(machine->calls.empty());
}

}  // namespace
