// The production library loaded from its file switches to the simulator and serves a
// running devsim program through every generic and VSP-30T interface it exports.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "devapi/include/IRemoteConnectAPI.h"
#include "devapi/include/IVSP30TControlAPI.h"
#include "devapi/include/IVSP30TServiceAPI.h"
#include "platform/NamedMutex.h"
#include "tests/support/devapi/LibraryChecks.h"
#include "tests/support/devapi/LoadedLibrary.h"
#include "tests/support/devsim/LinkTestSupport.h"

namespace {

// The model name is shared by the link session, the devsim command line and the named mutex
// removed at teardown.
const std::string kModel = "Halvik VSP-30T";

class SimulatorSession : public LinkTestSession {
public:
    SimulatorSession() : LinkTestSession({kModel}) {}
    // The base session is torn down first; then the named mutex built from the model name is
    // removed.
    void TearDown() override {
        LinkTestSession::TearDown();
        halvik::NamedMutex::Remove("Global\\RemoteController " + kModel);
    }
};
// Before any library is loaded: its simulator port names its link objects at load.
auto* const g_session = testing::AddGlobalTestEnvironment(new SimulatorSession);

}  // namespace

TEST(Vsp30tProductionLibrary, ServesDevsimThroughTheSimulatorSwitch) {
    // The devsim process runs the same model with serial V30T-0042 in big-endian byte order; that
    // serial comes back in the connected-machine check below.
    DevsimProcess devsim({"--model", kModel, "--serial", "V30T-0042", "--byte-order", "big"});
    ASSERT_TRUE(devsim.WaitReady());

    LoadedLibrary library("VSP30TProductionAPI");
    ASSERT_TRUE(library.Loaded());
    auto* connect = library.Interface<IRemoteConnectAPI>("GetRemoteConnectAPI");
    auto* control = library.Interface<IRemoteControlAPI>("GetRemoteControlAPI");
    auto* service = library.Interface<IRemoteServiceAPI>("GetRemoteServiceAPI");
    auto* vspControl = library.Interface<IVSP30TControlAPI>("GetVSP30TControlAPI");
    auto* vspService = library.Interface<IVSP30TServiceAPI>("GetVSP30TServiceAPI");
    ASSERT_TRUE(connect && control && service && vspControl && vspService);

    // Every machine call below depends on UseSimulator(0) having switched the library to the
    // simulator.
    ASSERT_TRUE(vspService->UseSimulator(0));
    // Passing true makes the check read the system report through the control interface, as the
    // USB test does for this library.
    CheckConnectedMachine(control, service, true, {"1.00", "V30T-0042", "System report of " + kModel, 10000});

    EXPECT_TRUE(vspControl->SelectProjector(1));
    EXPECT_TRUE(vspControl->RunPanelTest(3));
    EXPECT_TRUE(vspControl->ProjectorLightOn(1));

    // mkstemp replaces the X's with a unique name and opens the file; eight bytes are written and
    // the descriptor is closed before OutputFile reads the path.
    char path[] = "/tmp/halvik-cut-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "cut data", 8), 8);
    close(fd);
    EXPECT_TRUE(vspService->OutputFile(path, "cut"));
    // The file is removed once OutputFile returns, and only then is devsim's output awaited.
    unlink(path);
    EXPECT_TRUE(devsim.WaitForOutput("print job")) << "the simulator received the file";

    EXPECT_TRUE(connect->Disconnect());
    // Disconnect ends the simulator link, so the status read that follows must fail.
    uint32_t state = 0, flags = 0;
    EXPECT_FALSE(control->GetStatus(&state, &flags)) << "back on the closed USB port";
}
