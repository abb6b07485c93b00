// The KTR-72C library loaded from its file switches to the simulator and serves a
// running devsim program through its modeling and service interfaces.
#include <gtest/gtest.h>

#include <string>

#include "devapi/include/IKTR72CServiceAPI.h"
#include "devapi/include/IModelingServiceAPI.h"
#include "devapi/include/IRemoteConnectAPI.h"
#include "platform/NamedMutex.h"
#include "tests/support/devapi/LoadedLibrary.h"
#include "tests/support/devsim/LinkTestSupport.h"

namespace {

const std::string kModel = "Halvik KTR-72C";

class SimulatorSession : public LinkTestSession {
public:
    SimulatorSession() : LinkTestSession({kModel}) {}
};
// Before any library is loaded: its simulator port names its link objects at load.
auto* const g_session = testing::AddGlobalTestEnvironment(new SimulatorSession);

}  // namespace

TEST(Ktr72cLibrary, ServesDevsimThroughTheSimulatorSwitch) {
    DevsimProcess devsim({"--model", kModel, "--byte-order", "big"});
    ASSERT_TRUE(devsim.WaitReady());

    LoadedLibrary library("KTR72CCTR");
    ASSERT_TRUE(library.Loaded());
    auto* connect = library.Interface<IRemoteConnectAPI>("GetRemoteConnectAPI");
    auto* modeling = library.Interface<IModelingServiceAPI>("GetModelingServiceAPI");
    auto* service = library.Interface<IKTR72CServiceAPI>("GetKTR72CServiceAPI");
    ASSERT_TRUE(connect && modeling && service);

    ASSERT_TRUE(service->UseSimulator(0));
    EXPECT_TRUE(modeling->SetChuckCount(0x01020304));
    int32_t count = 0;
    ASSERT_TRUE(modeling->GetChuckCount(&count));
    EXPECT_EQ(count, 0x01020304) << "written and read back across the byte orders";
    EXPECT_TRUE(service->PanelLedBlink(0x03, 500));
    EXPECT_TRUE(service->SetSwitch3FF6On());
    EXPECT_TRUE(service->SendJobData("M30", 3, nullptr));
    EXPECT_TRUE(devsim.WaitForOutput("print job")) << "the simulator received the job";

    EXPECT_TRUE(connect->Disconnect());
    EXPECT_EQ(modeling->GetCurrentTool(), -1) << "back on the closed USB port";
}
