// The KTR6CTR library loaded from its file switches to the simulator and serves a running
// devsim program, which connects under the KTR-6's printer name.
#include <gtest/gtest.h>

#include <string>

#include "devapi/include/IKTR6ServiceAPI.h"
#include "devapi/include/IModelingServiceAPI.h"
#include "devapi/include/IRemoteConnectAPI.h"
#include "tests/support/devapi/LoadedLibrary.h"
#include "tests/support/devsim/LinkTestSupport.h"

namespace {

const std::string kModel = "Halvik KTR-6";

// Before the library is loaded: its simulator port names its link objects at load.
auto* const g_session = testing::AddGlobalTestEnvironment(new LinkTestSession({kModel}));

}  // namespace

TEST(Ktr6Library, ServesDevsimThroughTheSimulatorSwitch) {
    DevsimProcess devsim({"--model", kModel, "--byte-order", "big"});
    ASSERT_TRUE(devsim.WaitReady());

    LoadedLibrary library("KTR6CTR");
    ASSERT_TRUE(library.Loaded());
    auto* connect = library.Interface<IRemoteConnectAPI>("GetRemoteConnectAPI");
    auto* modeling = library.Interface<IModelingServiceAPI>("GetModelingServiceAPI");
    auto* service = library.Interface<IKTR6ServiceAPI>("GetKTR6ServiceAPI");
    ASSERT_TRUE(connect && modeling && service);

    ASSERT_TRUE(service->UseSimulator(0));
    char name[64] = {};
    ASSERT_GT(connect->GetPrinterName(name, sizeof name), 0);
    EXPECT_EQ(std::string(name), kModel);
    EXPECT_TRUE(modeling->ChangeTool(3));
    EXPECT_EQ(modeling->GetCurrentTool(), 3);
    EXPECT_TRUE(service->SetValue3FFF(0x01020304)) << "the simulated machine finishes the command";
    EXPECT_TRUE(service->MoveLeafSpring(false));
    EXPECT_TRUE(service->Beep());
    EXPECT_TRUE(service->SendJobData("M30", 3, nullptr));
    EXPECT_TRUE(devsim.WaitForOutput("print job")) << "the simulator received the job";

    EXPECT_TRUE(connect->Disconnect());
    EXPECT_EQ(modeling->GetCurrentTool(), -1) << "back on the closed USB port";
}
