// Programs sharing one devsim over the simulator link, and a link that recovers: the
// VSP-30T production library loaded from its file in each program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <sys/mman.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "devapi/include/IRemoteConnectAPI.h"
#include "devapi/include/IVSP30TServiceAPI.h"
#include "platform/ObjectName.h"
#include "tests/devapi/sharing/PeerProcess.h"
#include "tests/support/devapi/LoadedLibrary.h"
#include "tests/support/devsim/LinkTestSupport.h"

namespace {

const std::string kModel = "Halvik VSP-30T";

class SimulatorSession : public LinkTestSession {
public:
    SimulatorSession() : LinkTestSession({kModel}) {}
};
// Before any library is loaded: its simulator port names its link objects at load.
auto* const g_session = testing::AddGlobalTestEnvironment(new SimulatorSession);

}  // namespace

TEST(SharedSimulator, OneProgramsExchangesAndAnotherProgramsConnectsNeverFail) {
    DevsimProcess devsim({"--model", kModel});
    ASSERT_TRUE(devsim.WaitReady());
    PeerProcess exchanges({"sim", "exchanges", "4000"});
    PeerProcess connects({"sim", "connects", "3000"});
    EXPECT_EQ(connects.Wait(), 0) << connects.Output();
    EXPECT_EQ(exchanges.Wait(), 0) << exchanges.Output();
    std::printf("%s%s", exchanges.Output().c_str(), connects.Output().c_str());
}

// Both programs connect, check and disconnect at the same moments, over and over.
TEST(SharedSimulator, TwoProgramsConnectingAtOnceBothSucceed) {
    DevsimProcess devsim({"--model", kModel});
    ASSERT_TRUE(devsim.WaitReady());
    PeerProcess first({"sim", "connects", "2000"});
    PeerProcess second({"sim", "connects", "2000"});
    EXPECT_EQ(first.Wait(), 0) << first.Output();
    EXPECT_EQ(second.Wait(), 0) << second.Output();
    std::printf("%s%s", first.Output().c_str(), second.Output().c_str());
}

// A killed simulator leaves its block behind; Reconnect then fails, and once a simulator
// serves again, Reconnect reaches it under the same name.
TEST(SharedSimulator, ReconnectFailsWhileTheSimulatorIsGoneAndSucceedsWhenItIsBack) {
    LoadedLibrary library("VSP30TProductionAPI");
    ASSERT_TRUE(library.Loaded());
    auto* connect = library.Interface<IRemoteConnectAPI>("GetRemoteConnectAPI");
    auto* service = library.Interface<IVSP30TServiceAPI>("GetVSP30TServiceAPI");
    ASSERT_TRUE(connect && service);
    {
        DevsimProcess devsim({"--model", kModel});
        ASSERT_TRUE(devsim.WaitReady());
        ASSERT_TRUE(service->UseSimulator(0));
        devsim.Signal(SIGKILL);
    }
    EXPECT_FALSE(connect->IsConnected());
    EXPECT_FALSE(connect->Reconnect()) << "no simulator answers";
    EXPECT_FALSE(connect->Reconnect()) << "still none";
    char name[64] = {};
    EXPECT_GT(connect->GetPrinterName(name, sizeof name), 0);
    EXPECT_EQ(std::string(name), kModel) << "a failed attempt keeps the name";

    DevsimProcess again({"--model", kModel});
    ASSERT_TRUE(again.WaitReady());
    EXPECT_TRUE(connect->Reconnect());
    EXPECT_TRUE(connect->IsConnected());
    uint32_t state = 0, flags = 0;
    EXPECT_TRUE(connect->GetStatus(&state, &flags));
    EXPECT_TRUE(connect->Disconnect());
    EXPECT_FALSE(connect->Reconnect()) << "after Disconnect the name is gone";
}

// The link's objects are this user's alone: no other local user can write the block,
// signal the events or hold the printer's mutex.
TEST(SharedSimulator, LinkObjectsAreOwnerOnly) {
    DevsimProcess devsim({"--model", kModel});
    ASSERT_TRUE(devsim.WaitReady());
    LoadedLibrary library("VSP30TProductionAPI");
    ASSERT_TRUE(library.Loaded());
    auto* service = library.Interface<IVSP30TServiceAPI>("GetVSP30TServiceAPI");
    ASSERT_TRUE(service && service->UseSimulator(0));
    const std::pair<const char*, std::string> objects[] = {
        {"mapping", SimulatorLink::MappingName(kModel)},
        {"event", SimulatorLink::kEventNames[SimulatorLink::kControlRequest]},
        {"mutex", "Global\\RemoteController " + kModel},
    };
    std::vector<std::string> names;
    for (const auto& [kind, name] : objects) {
        SCOPED_TRACE(name);
        names.push_back(halvik::SharedObjectName(kind, name));
        const int fd = shm_open(names.back().c_str(), O_RDONLY, 0);
        ASSERT_GE(fd, 0) << names.back();
        struct stat st {};
        ASSERT_EQ(fstat(fd, &st), 0);
        close(fd);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_uid, geteuid());
    }
    library.Interface<IRemoteConnectAPI>("GetRemoteConnectAPI")->Disconnect();
    if (geteuid() != 0) GTEST_SKIP() << "becoming a second local user needs root; only the modes were checked";
    // A second local user really tries: a child that has become "nobody".
    for (const std::string& object : names) {
        const pid_t child = fork();
        if (child == 0) {
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
            const int other = shm_open(object.c_str(), O_RDWR, 0);
            _exit(other < 0 && errno == EACCES ? 0 : 1);
        }
        int status = -1;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << object << ": another user opened it for writing";
    }
}
