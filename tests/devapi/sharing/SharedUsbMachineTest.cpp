// Two programs on one emulated VSP-30T behind a private spooler queue, through libusb as
// in the field: one loops ordinary exchanges while the other connects, checks the link,
// reads the device ID and disconnects again and again. The printer's mutex serialises
// them, and neither sees a single failure.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devapi/include/IRemoteConnectAPI.h"
#include "devapi/include/IRemoteControlAPI.h"
#include "devsim/emulator/MachineEmulator.h"
#include "devsim/emulator/models/InterfaceCommands.h"
#include "devsim/spooler/PrivateCupsd.h"
#include "devsim/usbfs/UmockdevPrinter.h"
#include "platform/NamedMutex.h"
#include "platform/ObjectName.h"
#include "tests/devapi/sharing/PeerProcess.h"
#include "tests/support/devsim/ChildProcess.h"
#include "tests/support/devapi/LoadedLibrary.h"
#include "tests/support/process/HoldingUser.h"
#include "tests/support/process/OtherUser.h"

namespace {

// An emulated VSP-30T with the given serial number.
std::unique_ptr<devsim::MachineEmulator> Vsp30T(const std::string& serial) {
    devsim::MachineOptions options;
    options.serialNumber = serial;
    auto machine = std::make_unique<devsim::MachineEmulator>(options);
    devsim::AddInterfaceCommands(*machine, "VSP-30T");
    return machine;
}

// An emulated VSP-30T plugged in under umockdev, behind a queue of a private spooler.
struct QueuedMachine {
    explicit QueuedMachine(const std::string& serial, const std::string& queuePrefix)
        : machine(Vsp30T(serial)), queue(queuePrefix + std::to_string(getpid())) {
        machine->SetStoredText(0x101, "2.10");
        usb.emplace(*machine, 0x1A2B, 0x0030);
        queued = cupsd.Running() && cupsd.AddQueue(queue, "Halvik VSP-30T", "usb://Halvik/VSP-30T?serial=" + serial);
    }
    devsim::PrivateCupsd cupsd;
    std::unique_ptr<devsim::MachineEmulator> machine;
    std::optional<devsim::UmockdevPrinter> usb;
    std::string queue;
    bool queued = false;
};

// A user of its own (neither root nor nobody), in no group of the node: may only read it.
constexpr uid_t kReaderUid = 65533;

}  // namespace

TEST(SharedUsbMachine, TwoProgramsNeverFailEachOther) {
    QueuedMachine rig("S0016", "VSP30T_SHARED_");
    ASSERT_TRUE(rig.queued) << rig.cupsd.Log();
    const std::string& queue = rig.queue;

    PeerProcess exchanges({"usb", queue, "exchanges", "4000"});
    PeerProcess connects({"usb", queue, "connects", "3000"});
    EXPECT_EQ(connects.Wait(), 0) << connects.Output();
    EXPECT_EQ(exchanges.Wait(), 0) << exchanges.Output();
    std::printf("%s%s", exchanges.Output().c_str(), connects.Output().c_str());
    halvik::NamedMutex::Remove("Global\\RemoteController " + queue);
}

// Two users who may write the machine's node (root, and nobody through the node's group)
// loop exchanges whose answers they know, while a third user, who may only read the node,
// holds a read lock on all of it or on one of the bytes the writers lock: no call fails,
// no answer is the other program's, and both are served.
TEST(SharedUsbMachine, AUserWhoMayOnlyReadTheNodeCannotMixTwoWritersExchanges) {
    if (!OtherUser::Available()) GTEST_SKIP() << "a second local user needs root and setpriv";
    QueuedMachine rig("S0019", "VSP30T_READER_");
    ASSERT_TRUE(rig.queued) << rig.cupsd.Log();
    const std::string& queue = rig.queue;
    constexpr int kValue207 = 0x5A17;
    rig.machine->SetStoredInt32s(0x207, {kValue207});
    rig.cupsd.OpenToEveryUser();
    rig.usb->OpenToEveryUser(false);
    const char* bed = std::getenv("UMOCKDEV_DIR");
    ASSERT_TRUE(bed);
    // As a printer's node is: its group may write, everyone else only read.
    const std::string node = bed + rig.usb->DevicePath();
    ASSERT_EQ(chown(node.c_str(), 0, OtherUser::kNobody), 0);
    ASSERT_EQ(chmod(node.c_str(), 0664), 0);

    OtherUser writer;
    const std::string peer = writer.Copy(SHARING_PEER_PATH);
    ASSERT_TRUE(writer.Ready() && !peer.empty() && writer.CopyLibraries());
    const std::string run = "2500", firmware = "2.10", value = std::to_string(kValue207);
    struct Case {
        const char* name;
        off_t start, length;
    };
    const Case cases[] = {{"all of the node", 0, 0}, {"the machine byte", 0, 1}, {"the turnstile byte", 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HoldingUser reader(kReaderUid, [&] {
            return open(rig.usb->DevicePath().c_str(), O_RDWR | O_CLOEXEC) < 0 &&
                   ReadLockRange(rig.usb->DevicePath(), c.start, c.length) >= 0;
        });
        ASSERT_TRUE(reader.Took());
        PeerProcess root({"usb", queue, "checked", run, firmware, value});
        ChildProcess other("/bin/sh", {"-c", "exec " + writer.Shell() + " \"$0\" usb \"$1\" checked $2 $3 $4 2>&1", peer,
                                       queue, run, firmware, value});
        EXPECT_EQ(root.Wait(), 0) << root.Output();
        EXPECT_EQ(other.Wait(), 0) << other.Output();
        for (const std::string& said : {root.Output(), other.Output()}) {
            EXPECT_NE(said.find(" 0 failures (0 wrong answers)"), std::string::npos) << said;
            EXPECT_EQ(said.find(": 0 rounds"), std::string::npos) << "served: " << said;
        }
        std::printf("%s: %s%s", c.name, root.Output().c_str(), other.Output().c_str());
    }
    halvik::NamedMutex::Remove("Global\\RemoteController " + queue);
}

// A user who may only read the machine's node cannot use it, and is told so: the machine
// is attached, and how to be let in; not the same silence as when there is no machine.
TEST(SharedUsbMachine, UserWhoMayNotWriteTheNodeIsToldWhy) {
    if (!OtherUser::Available()) GTEST_SKIP() << "a second local user needs root and setpriv";
    QueuedMachine rig("S0018", "VSP30T_READONLY_");
    ASSERT_TRUE(rig.queued) << rig.cupsd.Log();
    const std::string& queue = rig.queue;
    rig.cupsd.OpenToEveryUser();
    rig.usb->OpenToEveryUser(false);

    OtherUser nobody;
    const std::string peer = nobody.Copy(SHARING_PEER_PATH);
    ASSERT_TRUE(nobody.Ready() && !peer.empty() && nobody.CopyLibraries());
    ChildProcess program("/bin/sh", {"-c", "exec " + nobody.Shell() + " \"$0\" usb \"$1\" exchanges 100 2>&1", peer, queue});
    EXPECT_NE(program.Wait(), 0);
    const std::string said = program.Output();
    EXPECT_NE(said.find("first: Connect"), std::string::npos) << said;
    EXPECT_NE(said.find(rig.usb->DevicePath() + " is attached, but this user may not use it"), std::string::npos) << said;
    EXPECT_NE(said.find("group \"root\""), std::string::npos) << said;
    halvik::NamedMutex::Remove("Global\\RemoteController " + queue);
}

// Another user makes the name of this user's mutex for the printer in /dev/shm (owner-only
// or open to all) before this user's first use: this user's program still connects and
// exchanges.
TEST(SharedUsbMachine, AMutexNameAnotherUserMadeFirstDoesNotStopThisUser) {
    if (!OtherUser::Available()) GTEST_SKIP() << "a second local user needs root and setpriv";
    QueuedMachine rig("S0017", "VSP30T_PLANTED_");
    ASSERT_TRUE(rig.queued) << rig.cupsd.Log();
    const std::string& queue = rig.queue;
    const std::string mutexName = "Global\\RemoteController " + queue;
    for (const mode_t mode : {0600, 0666}) {
        SCOPED_TRACE(mode);
        OtherUser planter;
        ASSERT_TRUE(planter.Plant("/dev/shm/" + halvik::SharedObjectName("mutex", mutexName), mode));
        PeerProcess program({"usb", queue, "connects", "500"});
        EXPECT_EQ(program.Wait(), 0) << program.Output();
    }
    halvik::NamedMutex::Remove(mutexName);
}

// Unplugged, the machine cannot be reached and Reconnect fails; plugged in again it gets
// another bus address (another printer took its old one), and Reconnect, keeping the
// printer's name, reaches this machine and not the one now at the old address.
TEST(SharedUsbMachine, ReconnectFindsTheMachineWhereverItIsPluggedInAgain) {
    devsim::PrivateCupsd cupsd;
    ASSERT_TRUE(cupsd.Running()) << cupsd.Log();
    auto ours = Vsp30T("S0022");
    auto other = Vsp30T("S0099");
    std::optional<devsim::UmockdevPrinter> plugged;
    plugged.emplace(*ours, 0x1A2B, 0x0030);
    const std::string queue = "VSP30T_REPLUG_" + std::to_string(getpid());
    ASSERT_TRUE(cupsd.AddQueue(queue, "Halvik VSP-30T", "usb://Halvik/VSP-30T?serial=S0022")) << cupsd.Log();

    LoadedLibrary library("VSP30TProductionAPI");
    ASSERT_TRUE(library.Loaded());
    auto* connect = library.Interface<IRemoteConnectAPI>("GetRemoteConnectAPI");
    auto* control = library.Interface<IRemoteControlAPI>("GetRemoteControlAPI");
    ASSERT_TRUE(connect && control);
    ASSERT_TRUE(connect->Connect(queue.c_str()));
    const std::string firstAddress = plugged->DevicePath();

    plugged.reset();
    EXPECT_FALSE(connect->IsConnected());
    EXPECT_FALSE(connect->Reconnect()) << "the machine is gone";

    devsim::UmockdevPrinter stranger(*other, 0x1A2B, 0x0030);
    EXPECT_EQ(stranger.DevicePath(), firstAddress) << "another printer has the old address";
    plugged.emplace(*ours, 0x1A2B, 0x0030);
    ASSERT_TRUE(connect->Reconnect());
    char serial[64] = {};
    ASSERT_GT(control->GetSerialNumber(serial, sizeof serial), 0);
    EXPECT_STREQ(serial, "S0022");
    EXPECT_TRUE(connect->Disconnect());
    halvik::NamedMutex::Remove("Global\\RemoteController " + queue);
}

// USB that will not start in a program (here umockdev cannot bind the program's device
// monitor, as when another program took the same socket name at the same moment) fails
// the connect with the reason, and the next connect starts it once it can.
TEST(SharedUsbMachine, UsbThatDidNotStartIsToldAndStartedByTheNextConnect) {
    QueuedMachine rig("S0023", "VSP30T_NOSTART_");
    ASSERT_TRUE(rig.queued) << rig.cupsd.Log();
    const char* bed = std::getenv("UMOCKDEV_DIR");
    ASSERT_TRUE(bed);
    // A folder in place of the monitor's socket, under every descriptor number it may get:
    // its bind finds the name taken.
    struct TakenNames {
        std::vector<std::string> paths;
        ~TakenNames() { Free(); }
        void Free() {
            for (const std::string& path : paths) rmdir(path.c_str());
            paths.clear();
        }
    } taken;
    for (int fd = 0; fd < 1024; ++fd) {
        const std::string path = std::string(bed) + "/event" + std::to_string(fd);
        unlink(path.c_str());  // a socket of a program that has ended
        if (mkdir(path.c_str(), 0700) == 0) taken.paths.push_back(path);
    }

    LoadedLibrary library("VSP30TProductionAPI");
    ASSERT_TRUE(library.Loaded());
    auto* connect = library.Interface<IRemoteConnectAPI>("GetRemoteConnectAPI");
    auto* control = library.Interface<IRemoteControlAPI>("GetRemoteControlAPI");
    ASSERT_TRUE(connect && control);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(connect->Connect(rig.queue.c_str()));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("\"" + rig.queue + "\": USB cannot be used: libusb did not start"), std::string::npos) << said;

    taken.Free();
    ASSERT_TRUE(connect->Connect(rig.queue.c_str()));
    char serial[64] = {};
    ASSERT_GT(control->GetSerialNumber(serial, sizeof serial), 0);
    EXPECT_STREQ(serial, "S0023");
    EXPECT_TRUE(connect->Disconnect());
    halvik::NamedMutex::Remove("Global\\RemoteController " + rig.queue);
}
