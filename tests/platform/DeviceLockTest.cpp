// The lock on a machine's device node as two local users meet it: a file that every user
// may read and write stands in for the node. Another user who may write to it waits like
// any program; one who may only read it, even holding a read lock on it, or who holds
// only a file lock, cannot stop anyone; a holder that dies lets go; a holder that asks
// again at once cannot keep a waiter out. Waits run on a fake clock, except where two
// processes take turns.
#include "platform/DeviceLock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "platform/Clock.h"
#include "tests/platform/TurnTaking.h"
#include "tests/support/process/HoldingUser.h"

namespace {

constexpr uid_t kOtherUser = 65534;
constexpr uint32_t kBound = 10000;

// A node stand-in in a folder every user can enter, removed at the end.
class Node {
public:
    Node() {
        char pattern[] = "/tmp/halvik-node-XXXXXX";
        if (mkdtemp(pattern)) folder_ = pattern;
        chmod(folder_.c_str(), 0755);
        path_ = folder_ + "/001";
        close(open(path_.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0666));
    }
    ~Node() {
        unlink(path_.c_str());
        rmdir(folder_.c_str());
    }
    const std::string& Path() const { return path_; }

private:
    std::string folder_;
    std::string path_;
};

// A lock of `type` from `start` over `length` bytes (0: to the end of every file).
bool RangeLock(const std::string& path, int flags, short type, off_t start = 0, off_t length = 0) {
    const int fd = open(path.c_str(), flags | O_CLOEXEC);
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    return fd >= 0 && fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

bool WriteLock(const std::string& path, int flags) { return RangeLock(path, flags, F_WRLCK); }

}  // namespace

TEST(DeviceLock, AnotherUsersHoldIsWaitedForWithinTheBoundAndNothingElseStopsIt) {
    if (geteuid() != 0) GTEST_SKIP() << "a second local user needs root to start";
    struct Case {
        const char* name;
        mode_t mode;                                // of the node
        std::function<bool(const std::string&)> take;  // what the other user tries
        bool otherTakes;                            // whether that user gets a hold
        bool blocks;                                // whether this user then waits in vain
        bool exclusive;                             // otherwise: whether the hold keeps takers out
        bool queued;                                // and whether waiters are served in turn
    };
    const Case cases[] = {
        {"a user who may write holds it", 0666, [](const std::string& p) { return WriteLock(p, O_RDWR); }, true, true,
         false, false},
        {"a user who may only read tries", 0644, [](const std::string& p) { return WriteLock(p, O_RDONLY); }, false,
         false, true, true},
        {"a user who may only read holds a read lock on all of it", 0644,
         [](const std::string& p) { return RangeLock(p, O_RDONLY, F_RDLCK); }, true, false, false, false},
        {"a user who may only read holds a read lock on the machine byte", 0644,
         [](const std::string& p) { return RangeLock(p, O_RDONLY, F_RDLCK, 0, 1); }, true, false, false, false},
        {"a user who may only read holds a read lock on the turnstile", 0644,
         [](const std::string& p) { return RangeLock(p, O_RDONLY, F_RDLCK, 1, 1); }, true, false, true, false},
        {"a user holds a file lock", 0666,
         [](const std::string& p) {
             const int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
             return fd >= 0 && flock(fd, LOCK_EX) == 0;
         },
         true, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node node;
        ASSERT_EQ(chmod(node.Path().c_str(), c.mode), 0);
        HoldingUser other(kOtherUser, [&] { return c.take(node.Path()); });
        EXPECT_EQ(other.Took(), c.otherTakes);

        halvik::FakeClock clock;
        const uint32_t start = clock.TickCount();
        std::string why;
        auto lock = halvik::DeviceLock::Take(node.Path(), &clock, kBound, &why);
        EXPECT_EQ(lock == nullptr, c.blocks) << why;
        if (lock) {
            EXPECT_EQ(clock.SleptTotal(), 0u) << "served at once";
            EXPECT_EQ(lock->Exclusive(), c.exclusive);
            EXPECT_EQ(lock->Queued(), c.queued);
        }
        if (c.blocks) {
            EXPECT_GE(clock.TickCount() - start, kBound);
            EXPECT_LT(clock.TickCount() - start, kBound + 1000) << "waited beyond the bound";
            EXPECT_NE(why.find("locked by another program"), std::string::npos) << why;
            // The holder dies: the lock goes with it, at once.
            other.Kill();
            EXPECT_TRUE(halvik::DeviceLock::Take(node.Path(), &clock, 0, &why)) << why;
        }
    }
}

// Within one user too, the lock is held by one program at a time and let go on release.
TEST(DeviceLock, OneHolderAtATime) {
    Node node;
    halvik::FakeClock clock;
    auto first = halvik::DeviceLock::Take(node.Path(), &clock, kBound);
    ASSERT_TRUE(first);
    EXPECT_FALSE(halvik::DeviceLock::Take(node.Path(), &clock, kBound)) << "held";
    first.reset();
    EXPECT_TRUE(halvik::DeviceLock::Take(node.Path(), &clock, 0));
    std::string why;
    EXPECT_FALSE(halvik::DeviceLock::Take(node.Path() + ".gone", &clock, kBound, &why));
    EXPECT_NE(why.find("cannot open"), std::string::npos) << why;
}

// A holder that lets the machine go and asks for it again at once, in a loop in another
// process: a program that asks meanwhile gets it after the holder's running turn, every
// time, instead of only when one of its tries happens to fall between the two. (The turn
// running when it asks, and one more should a try of its fall just while the holder
// passes the turnstile.)
TEST(DeviceLock, HolderAskingAgainAtOnceCannotKeepAWaiterOut) {
    Node node;
    const TakeLock take = [&]() -> std::function<void()> {
        std::shared_ptr<halvik::DeviceLock> lock = halvik::DeviceLock::Take(node.Path(), nullptr, kBound);
        if (!lock) return {};
        return [lock]() mutable { lock.reset(); };
    };
    EXPECT_LE(MostTurnsSatThrough(take, 20), 3u) << "holder turns the waiter sat through";
}
