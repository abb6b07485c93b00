#include "platform/NamedMutex.h"

#include <sys/mman.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <future>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/NamedEvent.h"
#include "platform/ObjectName.h"
#include "platform/SharedMemory.h"

using halvik::NamedMutex;
using WaitResult = NamedMutex::WaitResult;

namespace {

// A mutex name no other test process uses; the shared object is removed even when the
// test fails.
class UniqueMutexName {
public:
    UniqueMutexName() {
        static std::atomic<int> counter {0};
        name_ = "Global\\RemoteController Halvik Test " + std::to_string(getpid()) + "-" + std::to_string(counter++);
    }
    ~UniqueMutexName() { NamedMutex::Remove(name_); }
    const std::string& operator*() const { return name_; }

private:
    std::string name_;
};

// A forked child running `body`; it is killed and reaped if the test ends before it does.
class Child {
public:
    template <class Body>
    explicit Child(Body body) {
        pid_ = fork();
        if (pid_ == 0) _exit(body());
    }
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            Wait();
        }
    }
    pid_t pid() const { return pid_; }
    // The exit status, or -1 when it was killed.
    int Wait() {
        int status = 0;
        if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_;
};

// One byte through a pipe: lets a child say "I hold it now".
struct Signal {
    int fds[2] {-1, -1};
    Signal() { EXPECT_EQ(pipe(fds), 0); }
    ~Signal() {
        close(fds[0]);
        close(fds[1]);
    }
    void Raise() { (void)!write(fds[1], "x", 1); }
    bool Await() {
        char byte;
        return read(fds[0], &byte, 1) == 1;
    }
};

TEST(NamedMutexTest, IsReentrantWithinAThreadAndExcludesOthersUntilFullyReleased) {
    UniqueMutexName name;
    auto mutex = NamedMutex::Open(*name);
    ASSERT_TRUE(mutex);
    ASSERT_EQ(mutex->Wait(1000), WaitResult::Acquired);
    ASSERT_EQ(mutex->Wait(1000), WaitResult::Acquired);

    auto otherThreadWait = [&] {
        return std::async(std::launch::async, [&] {
            auto other = NamedMutex::Open(*name);
            const WaitResult result = other->Wait(50);
            if (result == WaitResult::Acquired) other->Release();
            return result;
        }).get();
    };
    EXPECT_EQ(otherThreadWait(), WaitResult::TimedOut);
    EXPECT_TRUE(mutex->Release());
    EXPECT_EQ(otherThreadWait(), WaitResult::TimedOut) << "one hold is still left";
    EXPECT_TRUE(mutex->Release());
    EXPECT_EQ(otherThreadWait(), WaitResult::Acquired);
    EXPECT_FALSE(mutex->Release()) << "releasing a mutex not held must fail";
}

TEST(NamedMutexTest, SerialisesTwoProcesses) {
    UniqueMutexName name;
    char logPath[] = "/tmp/halvik-mutex-log-XXXXXX";
    const int logFd = mkstemp(logPath);
    ASSERT_GE(logFd, 0);
    struct Cleanup {
        const char* path;
        int fd;
        ~Cleanup() {
            close(fd);
            unlink(path);
        }
    } cleanup {logPath, logFd};

    // Each process marks entering and leaving; with the mutex held around them the log
    // never shows two entries in a row.
    auto worker = [&](char enter, char leave) {
        auto mutex = NamedMutex::Open(*name);
        if (!mutex) return 1;
        for (int i = 0; i < 200; ++i) {
            if (mutex->Wait(10000) != WaitResult::Acquired) return 2;
            (void)!write(logFd, &enter, 1);
            usleep(50);
            (void)!write(logFd, &leave, 1);
            if (!mutex->Release()) return 3;
        }
        return 0;
    };
    Child child([&] { return worker('A', 'a'); });
    ASSERT_GT(child.pid(), 0);
    EXPECT_EQ(worker('B', 'b'), 0);
    EXPECT_EQ(child.Wait(), 0);

    std::string log(800, '\0');
    ASSERT_EQ(pread(logFd, log.data(), log.size(), 0), 800);
    for (size_t i = 0; i < log.size(); i += 2) {
        ASSERT_TRUE((log[i] == 'A' && log[i + 1] == 'a') || (log[i] == 'B' && log[i + 1] == 'b'))
            << "overlap at " << i << ": " << log.substr(i, 2);
    }
}

// The holder dies with SIGKILL, holding the mutex once or (re-entered) twice, either before
// the waiter starts waiting or while it already waits. The waiter learns of it at once, and
// the mutex is left free for any other thread.
struct Abandonment {
    bool waiterAlreadyWaiting;
    int holds;
};

class AbandonedMutexTest : public ::testing::TestWithParam<Abandonment> {};

TEST_P(AbandonedMutexTest, KilledHolderIsSeenAsAbandonedAndTheNextWaitProceeds) {
    const Abandonment param = GetParam();
    UniqueMutexName name;
    auto mutex = NamedMutex::Open(*name);
    ASSERT_TRUE(mutex);
    Signal held;
    // Declared before the holder so that, should an assertion end the test early, the
    // holder is killed first and the waiter comes back.
    std::future<WaitResult> waiting;
    Child holder([&] {
        auto own = NamedMutex::Open(*name);
        for (int i = 0; i < param.holds; ++i)
            if (!own || own->Wait(10000) != WaitResult::Acquired) return 1;
        held.Raise();
        pause();
        return 0;
    });
    ASSERT_TRUE(held.Await());

    // A ten-minute time-out: only the abandonment can end this wait within the test's limit.
    auto startWaiter = [&] { return std::async(std::launch::async, [&] { return mutex->Wait(600000); }); };
    if (param.waiterAlreadyWaiting) {
        waiting = startWaiter();
        ASSERT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    }
    kill(holder.pid(), SIGKILL);
    EXPECT_EQ(holder.Wait(), -1);
    if (!param.waiterAlreadyWaiting) waiting = startWaiter();

    EXPECT_EQ(waiting.get(), WaitResult::Abandoned);
    EXPECT_EQ(mutex->Wait(1000), WaitResult::Acquired) << "the waiter's thread must not keep it";
    EXPECT_TRUE(mutex->Release());
}

INSTANTIATE_TEST_SUITE_P(HolderKilled, AbandonedMutexTest,
                         ::testing::Values(Abandonment {false, 1}, Abandonment {true, 1}, Abandonment {false, 2}),
                         [](const auto& info) {
                             return std::string(info.param.waiterAlreadyWaiting ? "WhileWaiterWaits" : "BeforeWaiterWaits") +
                                    (info.param.holds > 1 ? "HeldTwice" : "");
                         });

}  // namespace

// Objects kept to their owner (the simulator link's) are refused when someone else could
// have made or could write them: a name taken first with an object open to every user, or
// one another user owns. Objects shared by all users (a USB printer's mutex) stay usable.
TEST(OwnerOnlyObjects, RefuseObjectsOthersCouldWrite) {
    struct Case {
        const char* kind;
        std::function<bool(const std::string&)> open;  // true when the object was taken into use
        std::function<void(const std::string&)> remove;
    };
    const Case cases[] = {
        {"mutex", [](const std::string& n) { return NamedMutex::Open(n, NamedMutex::Sharing::OwnerOnly) != nullptr; },
         [](const std::string& n) { NamedMutex::Remove(n); }},
        {"mapping", [](const std::string& n) { return halvik::SharedMemory::Open(n) != nullptr; },
         [](const std::string& n) { halvik::SharedMemory::Remove(n); }},
        {"event", [](const std::string& n) { return halvik::NamedEvent::Open(n) != nullptr; },
         [](const std::string& n) { halvik::NamedEvent::Remove(n); }},
    };
    // Makes the object as `uid` with `mode`, as a squatter would.
    const auto squat = [](const std::string& object, uid_t uid, mode_t mode) {
        const pid_t child = fork();
        if (child == 0) {
            if (uid != geteuid() && (setgid(uid) != 0 || setuid(uid) != 0)) _exit(2);
            const int fd = shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL, mode);
            _exit(fd >= 0 && fchmod(fd, mode) == 0 && ftruncate(fd, 4096) == 0 ? 0 : 1);
        }
        int status = -1;
        waitpid(child, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const UniqueMutexName name;
        const std::string object = halvik::SharedObjectName(c.kind, *name);
        ASSERT_TRUE(squat(object, geteuid(), 0666));
        EXPECT_FALSE(c.open(*name)) << "open to every user";
        c.remove(*name);
        if (geteuid() == 0) {
            ASSERT_TRUE(squat(object, 65534, 0600));
            EXPECT_FALSE(c.open(*name)) << "another user's";
            c.remove(*name);
        }
        EXPECT_TRUE(c.kind == std::string("mapping") || c.open(*name)) << "made anew, it is this user's";
        c.remove(*name);
    }
    const UniqueMutexName shared;
    ASSERT_TRUE(squat(halvik::SharedObjectName("mutex", *shared), geteuid(), 0666));
    EXPECT_TRUE(NamedMutex::Open(*shared)) << "a mutex for every user";
    if (geteuid() != 0) GTEST_SKIP() << "objects of another user need root to make; only the open ones were tried";
}
