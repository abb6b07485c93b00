// The adapter interface as the operation list defines it: every operation's base answer,
// every answer of an adapter whose library did not load, model names and status readings.
#include "devapi/include/RemoteTypes.h"
#include "tecuma/C3DAllController.h"
#include "tecuma/CKTR6AllCtr.h"
#include "tecuma/CKTR6HAllCtr.h"
#include "tecuma/CKTR72CAllCtr.h"
#include "tecuma/CNMR25AllCtr.h"
#include "tecuma/CVSP30TAllCtr.h"
#include "tecuma/CZPM17AllCtr.h"
#include "tests/tecuma/foundation/TestFolders.h"

#include <optional>
#include <tuple>
#include <type_traits>

namespace {

// A value of each parameter type: null pointers, zeros, empty texts and files, tags.
template <class V>
V MakeValue() {
    // DeviceFile is built as an empty in-memory file. Every other type is value-initialised:
    // pointers are null, numbers zero, strings empty, form tags default.
    if constexpr (std::is_same_v<V, DeviceFile>)
        return DeviceFile::InMemory({});
    else
        return V{};
}

template <class T>
struct Holder {
    // Stripping const and references gives each parameter a real object, so an operation taking
    // `std::string&` or `const X&` can bind to it.
    std::remove_cvref_t<T> value = MakeValue<std::remove_cvref_t<T>>();
};

template <class Result, class... Args>
Result CallWithDefaults(C3DAllController& target, Result (C3DAllController::*operation)(Args...)) {
    std::tuple<Holder<Args>...> holders;
    return std::apply([&](auto&... h) { return (target.*operation)(h.value...); }, holders);
}

template <class Result>
void ExpectAnswer(const char* name, Result actual, Result expected) {
    // Texts are compared by content, so two different pointers to "V100" match, and null matches
    // null.
    if constexpr (std::is_same_v<Result, const char*>)
        EXPECT_STREQ(actual, expected) << name;
    else
        EXPECT_EQ(actual, expected) << name;
}

// Calls and compares, or only calls an operation without a result.
template <class Call, class Expected>
void ExpectCall(const char* name, Call call, Expected expected) {
    using Result = decltype(call());
    // An operation with no result is only called, so the check is that it runs.
    if constexpr (std::is_void_v<Result>)
        call();
    else
        ExpectAnswer<Result>(name, call(), expected());
}

// Member pointers to one operation of the list, overloads and forms told apart.
#define HALVIK_OPERATION(name, Result, Params) \
    static_cast<Result (C3DAllController::*) Params>(&C3DAllController::name)
// The form tag is the first parameter and Params follow it through HALVIK_AFTER_FORM. The cast
// picks the overload of that form.
#define HALVIK_FORM_OPERATION(name, Form, Result, Params) \
    static_cast<Result (C3DAllController::*)(Form HALVIK_AFTER_FORM Params)>(&C3DAllController::name)

// It overrides nothing, so every call lands in C3DAllController's own body.
class BareController final : public C3DAllController {};

TEST(OperationsTest, BareSubclassAnswersEveryBaseValue) {
    BareController bare;
    // Operations.def expands one of the three macros per entry. Each expansion counts, and the 252
    // at the end catches an entry that was added or dropped without this count changing.
    int checked = 0;
// Own operations go through ExpectCall, which allows a void result. The expected value is only
// built when there is a result to compare.
#define HALVIK_OWN_OP(name, Result, Params, base)                                        \
    ++checked;                                                                           \
    ExpectCall(#name, [&] { return CallWithDefaults(bare, HALVIK_OPERATION(name, Result, Params)); }, \
               []() -> Result { return base; });
#define HALVIK_OP(name, Result, Params, Args, base) \
    ++checked;                                      \
    ExpectAnswer<Result>(#name, CallWithDefaults(bare, HALVIK_OPERATION(name, Result, Params)), base);
#define HALVIK_FORM_OP(name, Form, Result, Params, Args, base) \
    ++checked;                                                 \
    ExpectAnswer<Result>(#name " (" #Form ")",                 \
                         CallWithDefaults(bare, HALVIK_FORM_OPERATION(name, Form, Result, Params)), base);
#include "tecuma/Operations.def"
#undef HALVIK_OWN_OP
#undef HALVIK_OP
#undef HALVIK_FORM_OP
    EXPECT_EQ(checked, 252);
}

TEST(OperationsTest, SomeBaseAnswersByName) {
    BareController bare;
    EXPECT_EQ(bare.getState(), 0);
    EXPECT_EQ(bare.getWordArrayLength(), 0);
    EXPECT_EQ(bare.getValue310(), 0);
    EXPECT_EQ(bare.getSpindleSpeed(), -1);
    EXPECT_EQ(bare.isReady(), -1);
    std::string text;
    EXPECT_FALSE(bare.getSerialNumber(ZPM17Form{}, text));
    // This text-buffer overload answers -1, while the form overload above answers false.
    EXPECT_EQ(bare.getSerialNumber(nullptr, 0), -1);
    EXPECT_FALSE(bare.setSpindleSpeed(NMR25Form{}, 1000));
    EXPECT_FALSE(bare.prepareAxes(KTRForm{}, true));
}

// An adapter whose library could not be loaded: nothing is bound, every operation the
// model forwards answers its fallback, the others their base value, nothing crashes.
// What an adapter answers itself, bound or not.
template <class Model, class Result>
std::optional<Result> OwnAnswer(Op op) {
    // The ZPM-17 adapter answers getRemoteConnectVersion itself with "V100", even with no library
    // bound. This is the only answer of that kind that the test expects.
    if constexpr (std::is_same_v<Result, const char*>)
        if (op == Op::getRemoteConnectVersion && Model::kModel == tecuma::kZPM17)
            return "V100";
    return std::nullopt;
}

template <class Adapter>
class UnloadedAdapterTest : public PrivateFolderTest {};

using AllAdapters = ::testing::Types<CVSP30TAllCtr, CKTR6AllCtr, CKTR6HAllCtr, CKTR72CAllCtr,
                                     CNMR25AllCtr, CZPM17AllCtr>;
TYPED_TEST_SUITE(UnloadedAdapterTest, AllAdapters);

TYPED_TEST(UnloadedAdapterTest, AnswersEveryFallback) {
    using Adapter = TypeParam;
    using Model = typename Adapter::ModelType;
    TestLibraries empty;
    // A zero-length library file fails the load, which gives the single "Not found DLL" prompt.
    empty.files[Model::kLibraryFile] = QByteArray();
    Adapter adapter(empty);
    EXPECT_EQ(this->prompt_.messages, QStringList{"Not found DLL"});
    EXPECT_EQ(adapter.interfaces().connect, nullptr);
    EXPECT_EQ(adapter.getModelName(), Model::kModelName);
    EXPECT_EQ(adapter.getActivePrinterName(), "");

// The order of choice is the adapter's own answer first. Next, for int results only, the model's
// fallback when the route says the model serves the operation. Otherwise the base value. A routed
// operation with a non-int result therefore expects the base value.
#define HALVIK_EXPECTED(id, Result, base)                                                    \
    [] {                                                                                     \
        if (const auto own = OwnAnswer<Model, Result>(Op::id))                               \
            return *own;                                                                     \
        if constexpr (std::is_same_v<Result, int>)                                           \
            if (tecuma::Route<Model, Op::id>::kServed)                                       \
                return Adapter::template fallback<int>(Op::id);                              \
        return static_cast<Result>(base);                                                                 \
    }()
// Own operations expand to nothing, so they are left out of this test.
#define HALVIK_OWN_OP(name, Result, Params, base)
#define HALVIK_OP(name, Result, Params, Args, base)                                           \
    ExpectAnswer<Result>(#name, CallWithDefaults(adapter, HALVIK_OPERATION(name, Result, Params)), \
                         HALVIK_EXPECTED(name, Result, base));
// Form operations are keyed in Op as name_Form, for example prepareAxes_KTRForm, so each overload
// finds its own route.
#define HALVIK_FORM_OP(name, Form, Result, Params, Args, base)                                      \
    ExpectAnswer<Result>(#name " (" #Form ")",                                                      \
                         CallWithDefaults(adapter, HALVIK_FORM_OPERATION(name, Form, Result, Params)), \
                         HALVIK_EXPECTED(name##_##Form, Result, base));
#include "tecuma/Operations.def"
#undef HALVIK_OWN_OP
#undef HALVIK_OP
#undef HALVIK_FORM_OP
#undef HALVIK_EXPECTED

    // Closing an unbound adapter still succeeds and leaves no library path.
    EXPECT_TRUE(adapter.closeController());
    EXPECT_EQ(adapter.libraryPath(), "");
}

// The fallbacks that differ between models, named so a wrong table shows by model.
TEST_F(PrivateFolderTest, FallbacksByModel) {
    TestLibraries empty;
    // Each adapter below finds its library empty and stays unbound, so only fallbacks answer. The
    // same operation, getValue207, answers -1 on VSP-30T and NMR-25 but 0 on KTR-6H.
    for (const char* file : {"VSP30TCTR.so", "KTR6HCTR.so", "NMR25CTR.so", "ZPM17CTR.so"})
        empty.files[file] = QByteArray();
    CVSP30TAllCtr vsp(empty);
    EXPECT_EQ(vsp.getValue207(), -1);
    EXPECT_EQ(vsp.getControlSystemReport(nullptr, 0), 0);
    EXPECT_EQ(vsp.getSpindleSpeed(), -1);
    EXPECT_EQ(vsp.getState(), 0);
    CKTR6HAllCtr ktr(empty);
    EXPECT_EQ(ktr.getValue207(), 0);
    EXPECT_EQ(ktr.getSystemReport(nullptr, 0), 0);
    EXPECT_EQ(ktr.getRemoteServiceVersion(), nullptr) << "served by VSP-30T, NMR-25 and ZPM-17 only";
    CNMR25AllCtr nmr(empty);
    EXPECT_EQ(nmr.getValue207(), -1);
    EXPECT_EQ(CNMR25AllCtr::fallback<int>(Op::getValue3001), 0);
    EXPECT_EQ(CNMR25AllCtr::fallback<int>(Op::getCurrentTool), 0);
    CZPM17AllCtr zpm(empty);
    EXPECT_EQ(zpm.getFirmwareVersion(nullptr, 0), 0);
    EXPECT_EQ(zpm.getStatus(nullptr, nullptr), false);
}

// A 0 answer of a text operation leaves an empty text, never what the buffer held; a -1
// answer leaves the buffer untouched, as the copy-out rule says.
TEST_F(PrivateFolderTest, TextOperationsOfAnUnboundAdapter) {
    TestLibraries empty;
    for (const char* file : {"VSP30TCTR.so", "KTR6CTR.so"})
        empty.files[file] = QByteArray();
    CKTR6AllCtr ktr(empty);
    CVSP30TAllCtr vsp(empty);
    struct Case {
        const char* what;
        C3DAllController& adapter;
        int (C3DAllController::*operation)(char*, int);
        int answer;
        char first;
    };
    const Case cases[] = {
        {"KTR-6 firmware version", ktr, &C3DAllController::getFirmwareVersion, 0, '\0'},
        {"KTR-6 serial number", ktr, &C3DAllController::getSerialNumber, 0, '\0'},
        {"KTR-6 printer name", ktr, &C3DAllController::getPrinterName, 0, '\0'},
        {"VSP-30T report of the control interface", vsp, &C3DAllController::getControlSystemReport, 0, '\0'},
        {"VSP-30T firmware version", vsp, &C3DAllController::getFirmwareVersion, -1, 'X'},
        {"KTR-6 text of 0x211", ktr, &C3DAllController::getString211, 0, '\0'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char buffer[16];
        // The buffer starts as all 'X'. A 0 answer must write only the terminator at [0], and a -1
        // answer nothing, so [1] always stays 'X'.
        std::fill(std::begin(buffer), std::end(buffer), 'X');
        EXPECT_EQ((c.adapter.*c.operation)(buffer, sizeof buffer), c.answer);
        EXPECT_EQ(buffer[0], c.first);
        EXPECT_EQ(buffer[1], 'X');
        EXPECT_EQ((c.adapter.*c.operation)(buffer, 0), c.answer) << "a zero size is not written to";
    }
}

TEST_F(PrivateFolderTest, CreateControllerKnowsExactlySixNames) {
    struct Case {
        const char* name;
        bool known;
    };
    // Only exact names are known. A trailing space, other letter case, an empty name or another
    // model each give null and one "Unknown Model Name!" prompt.
    const Case cases[] = {
        {"Halvik KTR-6 ", false}, {"halvik ktr-6", false}, {"", false}, {"Halvik LQB-40", false},
        {"Halvik KTR-6", true},   {"Halvik KTR-72C", true}, {"Halvik KTR-6H", true},
        {"Halvik ZPM-17", true},  {"Halvik NMR-25", true},  {"Halvik VSP-30T", true},
    };
    // Known names make adapters over the embedded libraries, whatever their printers.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompt_.messages.clear();
        C3DAllController* adapter = createController(c.name);
        if (c.known) {
            ASSERT_NE(adapter, nullptr);
            EXPECT_EQ(adapter->getModelName(), c.name);
        } else {
            EXPECT_EQ(adapter, nullptr);
            EXPECT_EQ(prompt_.messages, QStringList{"Unknown Model Name!"});
        }
        // This also runs for the null result of an unknown name, which releaseController accepts,
        // as at 977.
        releaseController(adapter);
    }
}

// Counts how it was released, to show the global pointer's ownership rules.
class CountingController final : public C3DAllController {
public:
    // Both counters live in the test, so they can still be read after the object is deleted.
    CountingController(int& unloads, int& deletes) : unloads_(unloads), deletes_(deletes) {}
    ~CountingController() override { ++deletes_; }
    void unloadController() override { ++unloads_; }

private:
    int& unloads_;
    int& deletes_;
};

TEST(OperationsTest, GlobalAdapterReleasesWhatItReplaces) {
    int unloads = 0, deletes = 0;
    // The first adapter is installed without touching any counter.
    setController(new CountingController(unloads, deletes));
    EXPECT_EQ(unloads + deletes, 0);
    auto* second = new CountingController(unloads, deletes);
    setController(second);
    EXPECT_EQ(g_pController, second);
    // Replacing the global adapter unloads and deletes the old one exactly once each.
    EXPECT_EQ(unloads, 1);
    EXPECT_EQ(deletes, 1);
    setController(nullptr);
    EXPECT_EQ(g_pController, nullptr);
    // Setting null releases the current adapter the same way and leaves the global pointer null.
    EXPECT_EQ(unloads, 2);
    EXPECT_EQ(deletes, 2);
    releaseController(nullptr);
}

TEST(OperationsTest, StatusReadings) {
    struct Case {
        uint32_t state;
        bool updateError, busy, offline;
    };
    const Case cases[] = {
        {0x0A000002, true, false, false},  // update phase 10, ready
        {0x00000000, false, false, false}, // no state yet
        {0x07000003, false, true, false},  {0x0800000B, true, true, false},
        {0x0D000005, false, false, true},  {0x0C00000F, true, false, true},
        {0x00000004, false, false, false}, {0x00000008, false, false, false},
        {0x0000000C, false, false, false}, {0x0000000D, false, false, true},
        {0x00000007, false, false, true},
    };
    // Each state is read with flag words of 0 and all ones. The readings must be the same for
    // both, so only the state word decides them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        for (uint32_t flags : {0u, 0xFFFFFFFFu}) {
            const DeviceStatus status{c.state, flags};
            EXPECT_EQ(status.isUpdateError(), c.updateError);
            EXPECT_EQ(status.isBusy(), c.busy);
            EXPECT_EQ(status.isOffline(), c.offline);
        }
    }
}

}  // namespace
