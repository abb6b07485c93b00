// Programs sharing one devsim over the simulator link, and a link that recovers: the
// VSP-30T production library loaded from its file in each program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <sys/mman.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "devapi/include/IRemoteConnectAPI.h"
#include "devapi/include/IVSP30TServiceAPI.h"
#include "platform/ObjectName.h"
#include "tests/devapi/sharing/PeerProcess.h"
#include "tests/support/devapi/LoadedLibrary.h"
#include "tests/support/devsim/LinkTestSupport.h"
#include "tests/support/process/OtherUser.h"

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
// signal the events or hold the link's mutex.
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
        {"mutex", SimulatorLink::kLockName},
    };
    const halvik::CFolder folder = halvik::OpenObjectFolder();
    std::vector<std::string> names;
    for (const auto& [kind, name] : objects) {
        SCOPED_TRACE(name);
        names.push_back(folder.Path() + "/" + halvik::SharedObjectName(kind, name));
        const int fd = open(names.back().c_str(), O_RDONLY | O_NOFOLLOW);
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
            const int other = open(object.c_str(), O_RDWR);
            _exit(other < 0 && errno == EACCES ? 0 : 1);
        }
        int status = -1;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << object << ": another user opened it for writing";
    }
}

namespace {

// A program run as the other local user (nobody) through setpriv, from the copies the
// helper made for that user, with this test's environment otherwise: the same link
// session, so only the user tells the two links apart.
class AsOtherUser : public ChildProcess {
public:
    AsOtherUser(const OtherUser& user, const std::string& program, std::vector<std::string> args)
        : ChildProcess("/usr/bin/setpriv", WithUser(user, program, std::move(args))) {}

private:
    static std::vector<std::string> WithUser(const OtherUser& user, const std::string& program,
                                             std::vector<std::string> args) {
        std::vector<std::string> all = user.Prefix();
        all.erase(all.begin());  // setpriv itself
        all.push_back(program);
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }
};

// The other user with copies of the simulator, the peer program and the libraries.
struct OtherUserPrograms {
    OtherUser user;
    std::string devsim = user.Copy(DEVSIM_PATH);
    std::string peer = user.Copy(SHARING_PEER_PATH);
    bool ready = user.Ready() && !devsim.empty() && !peer.empty() && user.CopyLibraries();
};

// The other user's objects of this session, in its own object folder.
int OtherUsersObjects(const OtherUser& user) {
    const char* session = getenv("HALVIK_IPC_SESSION");
    int count = 0;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(user.Runtime() + "/halvik", ignored)) {
        const std::string name = entry.path().filename().string();
        count += name.rfind("halvik.", 0) == 0 && session && name.find(session) != std::string::npos;
    }
    return count;
}

}  // namespace

// Two local users, each with a simulator of the same printer and a program talking to it,
// at the same time: each user's link is their own, and neither disturbs the other.
TEST(SharedSimulator, TwoUsersEachRunASimulatorAndAProgramAtOnce) {
    if (!OtherUser::Available()) GTEST_SKIP() << "a second local user needs root and setpriv";
    OtherUserPrograms other;
    ASSERT_TRUE(other.ready);
    DevsimProcess mine({"--model", kModel});
    AsOtherUser theirs(other.user, other.devsim, {"--model", kModel});
    ASSERT_TRUE(mine.WaitReady());
    ASSERT_TRUE(theirs.WaitForOutput("devsim: serving")) << theirs.Output();
    PeerProcess myProgram({"sim", "exchanges", "2000"});
    AsOtherUser theirProgram(other.user, other.peer, {"sim", "exchanges", "2000"});
    EXPECT_EQ(myProgram.Wait(), 0) << myProgram.Output();
    EXPECT_EQ(theirProgram.Wait(), 0) << theirProgram.Output();
    EXPECT_EQ(theirs.Signal(SIGTERM), 0);
}

// Another user's simulator was killed and left its link objects behind: this user's
// simulator and program still meet and work.
TEST(SharedSimulator, AnotherUsersLeftoverLinkObjectsDoNotStopThisUser) {
    if (!OtherUser::Available()) GTEST_SKIP() << "a second local user needs root and setpriv";
    OtherUserPrograms other;
    ASSERT_TRUE(other.ready);
    {
        AsOtherUser theirs(other.user, other.devsim, {"--model", kModel});
        ASSERT_TRUE(theirs.WaitForOutput("devsim: serving")) << theirs.Output();
        AsOtherUser theirProgram(other.user, other.peer, {"sim", "connects", "300"});
        EXPECT_EQ(theirProgram.Wait(), 0) << theirProgram.Output();
        theirs.Signal(SIGKILL);
    }
    ASSERT_GT(OtherUsersObjects(other.user), 0) << "the killed simulator left its objects";
    DevsimProcess mine({"--model", kModel});
    ASSERT_TRUE(mine.WaitReady());
    PeerProcess myProgram({"sim", "connects", "500"});
    EXPECT_EQ(myProgram.Wait(), 0) << myProgram.Output();
}

// Another user makes every name of this user's link objects it can work out (in /dev/shm,
// owner-only or open to all) before this user's first use: this user's simulator starts,
// and a program of this user exchanges with it.
TEST(SharedSimulator, LinkNamesAnotherUserMadeFirstDoNotStopThisUser) {
    if (!OtherUser::Available()) GTEST_SKIP() << "a second local user needs root and setpriv";
    std::vector<std::pair<const char*, std::string>> objects = {
        {"mapping", SimulatorLink::MappingName(kModel)}, {"mapping", "USB Simulator Owner"},
        {"mutex", SimulatorLink::kLockName}};
    for (const char* event : SimulatorLink::kEventNames) objects.emplace_back("event", event);
    for (const mode_t mode : {0600, 0666}) {
        SCOPED_TRACE(mode);
        OtherUser planter;
        for (const auto& [kind, name] : objects)
            ASSERT_TRUE(planter.Plant("/dev/shm/" + halvik::SharedObjectName(kind, name), mode)) << name;
        DevsimProcess devsim({"--model", kModel});
        ASSERT_TRUE(devsim.WaitReady()) << devsim.Output();
        PeerProcess program({"sim", "exchanges", "500"});
        EXPECT_EQ(program.Wait(), 0) << program.Output();
    }
}
