// The LQB40ProductionAPI library loaded from its file as the calibration program loads it:
// every factory bound by name with its version, then the program's projector correction
// against a running devsim that stands in for the printer.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "devapi/include/ILQB40ControlAPI.h"
#include "devapi/include/ILQB40ProductionAPI.h"
#include "devapi/include/ILQB40ServiceAPI.h"
#include "devapi/include/IRemoteConnectAPI.h"
#include "devapi/include/IRemoteProductionAPI.h"
#include "tests/support/devapi/LibraryChecks.h"
#include "tests/support/devapi/LoadedLibrary.h"
#include "tests/support/devsim/LinkTestSupport.h"

namespace {

// This model name is used three times: it names the link session, it is passed to devsim as its
// model, and it is part of the expected system report text.
const std::string kModel = "Halvik LQB-40";

// Before the library is loaded: its simulator port names its link objects at load.
auto* const g_session = testing::AddGlobalTestEnvironment(new LinkTestSession({kModel}));

// Every interface has GetVersion in slot 0; the connect interface stands for that slot.
const char* SlotZero(void* api) { return static_cast<IRemoteConnectAPI*>(api)->GetVersion(); }

}  // namespace

// Each export is looked up by name and must return a non-null pointer. The same pointer must come
// back on every lookup, and slot 0 must return the listed version as the same character pointer on
// every call.
TEST(Lqb40Library, EveryFactoryByNameWithItsVersion) {
    LoadedLibrary library("LQB40ProductionAPI");
    ASSERT_TRUE(library.Loaded());
    // Only the remote service factory (V102) and the LQB40 production and service factories (V101)
    // report something other than V100.
    const std::pair<const char*, const char*> exports[] = {
        {"GetRemoteConnectAPI", "V100"}, {"GetRemoteControlAPI", "V100"},   {"GetRemoteServiceAPI", "V102"},
        {"GetRemoteProductionAPI", "V100"}, {"GetLQB40ControlAPI", "V100"}, {"GetLQB40ProductionAPI", "V101"},
        {"GetLQB40ServiceAPI", "V101"}};
    for (const auto& [factory, version] : exports) {
        SCOPED_TRACE(factory);
        // The untyped lookup lets one loop cover every interface, because SlotZero reaches
        // GetVersion through slot 0 whatever the real interface is.
        void* api = library.Interface<void>(factory);
        ASSERT_NE(api, nullptr);
        EXPECT_EQ(library.Interface<void>(factory), api) << "one static object";
        EXPECT_STREQ(SlotZero(api), version);
        // This compares pointers, not text, so a GetVersion that builds a fresh string on each
        // call would fail here.
        EXPECT_EQ(SlotZero(api), SlotZero(api)) << "the same text object each time";
    }
    // A factory of another model must not be found by name in this library.
    EXPECT_EQ(library.Interface<void>("GetVSP30TControlAPI"), nullptr);
}

TEST(Lqb40Library, ProjectorCorrectionOnDevsimThroughTheSimulatorSwitch) {
    DevsimProcess devsim({"--model", kModel, "--serial", "LQB-0040", "--byte-order", "big"});
    // devsim must be ready before UseSimulator is called, or there is no link to switch to.
    ASSERT_TRUE(devsim.WaitReady());

    LoadedLibrary library("LQB40ProductionAPI");
    ASSERT_TRUE(library.Loaded());
    auto* connect = library.Interface<IRemoteConnectAPI>("GetRemoteConnectAPI");
    auto* control = library.Interface<IRemoteControlAPI>("GetRemoteControlAPI");
    auto* service = library.Interface<IRemoteServiceAPI>("GetRemoteServiceAPI");
    auto* lqbControl = library.Interface<ILQB40ControlAPI>("GetLQB40ControlAPI");
    auto* lqbProduction = library.Interface<ILQB40ProductionAPI>("GetLQB40ProductionAPI");
    auto* lqbService = library.Interface<ILQB40ServiceAPI>("GetLQB40ServiceAPI");
    ASSERT_TRUE(connect && control && service && lqbControl && lqbProduction && lqbService);

    ASSERT_TRUE(lqbService->UseSimulator(0)) << "the link named after the model";
    // The serial expected here must match the --serial given to devsim.
    CheckConnectedMachine(control, service, true, {"1.00", "LQB-0040", "System report of " + kModel, 10000});

    // The light is switched on before the matrix and evaluation are sent, and off after them.
    ASSERT_TRUE(lqbControl->ProjectorLightOn());
    const float matrix[9] = {1.01f, 0.002f, -3.5f, -0.001f, 0.99f, 12.25f, 1e-6f, -2e-6f, 1.0f};
    int32_t bits[9];
    // bit_cast moves each float's bit pattern into an int32 unchanged, because SetProjectionMatrix
    // takes int32 words. The count of 9 is the full 3×3 matrix.
    for (int i = 0; i < 9; ++i) bits[i] = std::bit_cast<int32_t>(matrix[i]);
    EXPECT_TRUE(lqbProduction->SetProjectionMatrix(bits, 9));
    const double evaluation[3] = {0.25, 0.5, 1.75};
    EXPECT_TRUE(lqbProduction->SetEvaluationResult(evaluation, 3));
    double stored[3] = {};
    ASSERT_TRUE(lqbService->GetEvaluationResult(stored, 3));
    // Exact equality, with no tolerance, is required: any conversion of the doubles on the way to
    // or from the big-byte-order devsim would change them.
    EXPECT_EQ(std::vector<double>(stored, stored + 3), std::vector<double>(evaluation, evaluation + 3))
        << "raw doubles come back as sent on a machine of the other byte order";
    EXPECT_TRUE(lqbControl->ProjectorLightOff());

    EXPECT_TRUE(connect->Disconnect());
    uint32_t state = 0, flags = 0;
    // GetStatus is only checked after Disconnect, so that it runs on the port the library returns
    // to.
    EXPECT_FALSE(control->GetStatus(&state, &flags)) << "back on the closed USB port";
}
