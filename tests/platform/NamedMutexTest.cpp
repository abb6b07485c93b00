#include "platform/NamedMutex.h"

#include <pthread.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/mman.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/Clock.h"
#include "platform/NamedEvent.h"
#include "platform/ObjectName.h"
#include "platform/SharedMemory.h"
#include "tests/platform/TurnTaking.h"
#include "tests/support/process/OtherUser.h"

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
    ~Child() { Kill(); }
    // Ends it when it still runs (never signals anything else).
    void Kill() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            Wait();
        }
    }
    pid_t pid() const { return pid_; }
    // The exit status within `seconds`, or -1 when it had to be killed: a guard against a
    // hang, not a pace. Above 128: it died of a signal.
    int WaitWithin(int seconds) {
        for (int i = 0; pid_ > 0 && i < seconds * 100; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            usleep(10000);
        }
        Kill();
        return -1;
    }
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

// True once the (single-threaded) process sits in a futex wait, as a waiter for a mutex
// does; false when it has not within a few seconds (a guard, not a pace).
bool BlocksInTheKernel(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/syscall";
    const std::string futex = std::to_string(SYS_futex) + " ";
    for (int i = 0; i < 500; ++i) {
        std::ifstream in(path);
        std::string line;
        if (std::getline(in, line) && line.rfind(futex, 0) == 0) return true;
        usleep(10000);
    }
    return false;
}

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

// A holder in another process that lets go and asks again at once, in a loop: a waiter
// gets the mutex after the holder's running turn, every time, instead of whenever it
// happens to wake before the holder asks again.
TEST(NamedMutexTest, HolderAskingAgainAtOnceCannotKeepAWaiterOut) {
    UniqueMutexName name;
    // Each process opens the mutex once and keeps it, as a port does.
    std::shared_ptr<NamedMutex> mutex;
    pid_t openedBy = 0;
    const TakeLock take = [&]() -> std::function<void()> {
        if (openedBy != getpid()) {
            mutex = NamedMutex::Open(*name);
            openedBy = getpid();
        }
        if (!mutex || mutex->Wait(10000) != WaitResult::Acquired) return {};
        return [&] { mutex->Release(); };
    };
    EXPECT_LE(MostTurnsSatThrough(take, 20), 2u) << "holder turns the waiter sat through";
}

// Four threads of one process share one mutex object, each taking it (and once more
// inside) and letting go in a tight loop: every wait is granted, and no two threads are
// ever inside at once.
TEST(NamedMutexTest, FourThreadsSharingOneObjectAreEachGrantedEveryWait) {
    UniqueMutexName name;
    auto mutex = NamedMutex::Open(*name);
    ASSERT_TRUE(mutex);
    std::atomic<int> inside {0}, overlaps {0}, refused {0}, unreleased {0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 100000; ++i) {
                if (mutex->Wait(5000) != WaitResult::Acquired) {
                    ++refused;
                    continue;
                }
                if (inside.fetch_add(1) != 0) ++overlaps;
                if (mutex->Wait(5000) == WaitResult::Acquired) {
                    if (!mutex->Release()) ++unreleased;
                } else {
                    ++refused;
                }
                inside.fetch_sub(1);
                if (!mutex->Release()) ++unreleased;
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(refused, 0) << "waits not granted";
    EXPECT_EQ(overlaps, 0) << "two threads inside at once";
    EXPECT_EQ(unreleased, 0) << "holds that could not be let go";
}

// A thread that holds the mutex asks again through a second object of the same name while
// a program of the same user waits for it: the thread's own hold is granted at once, not
// after the waiter's turn (which can only come once the thread lets go). The asking runs
// on a fake clock, so a wait that queued would run out at once instead of after seconds.
TEST(NamedMutexTest, AHolderAskingThroughASecondObjectIsNotQueuedBehindAWaiter) {
    UniqueMutexName name;
    auto first = NamedMutex::Open(*name);
    auto second = NamedMutex::Open(*name);
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->Wait(1000), WaitResult::Acquired);
    Signal opened;
    Child waiter([&] {
        auto own = NamedMutex::Open(*name);
        opened.Raise();
        // A guard, not a pace: it gets the mutex once this test lets go.
        if (!own || own->Wait(60000) != WaitResult::Acquired) return 1;
        return own->Release() ? 0 : 2;
    });
    ASSERT_TRUE(opened.Await());
    ASSERT_TRUE(BlocksInTheKernel(waiter.pid())) << "the waiter never started waiting";

    halvik::FakeClock clock;
    EXPECT_EQ(second->Wait(1000, &clock), WaitResult::Acquired) << "queued behind the waiter";
    EXPECT_TRUE(second->Release());
    EXPECT_TRUE(first->Release());
    EXPECT_FALSE(second->Release()) << "every hold was let go";
    EXPECT_EQ(waiter.WaitWithin(30), 0) << "the waiter had its turn after all";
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

// Named objects are kept to their owner and refused when someone else could have made or
// could write them: an object open to every user, or one another user owns, found in the
// user's own folder (where only root could have put the latter). (Mutexes were once open
// to every user; each user now has their own.)
TEST(OwnerOnlyObjects, RefuseObjectsOthersCouldWrite) {
    struct Case {
        const char* kind;
        std::function<bool(const std::string&)> open;  // true when the object was taken into use
        std::function<void(const std::string&)> remove;
    };
    const Case cases[] = {
        {"mutex", [](const std::string& n) { return NamedMutex::Open(n) != nullptr; },
         [](const std::string& n) { NamedMutex::Remove(n); }},
        {"mapping", [](const std::string& n) { return halvik::SharedMemory::Open(n) != nullptr; },
         [](const std::string& n) { halvik::SharedMemory::Remove(n); }},
        {"event", [](const std::string& n) { return halvik::NamedEvent::Open(n) != nullptr; },
         [](const std::string& n) { halvik::NamedEvent::Remove(n); }},
    };
    // Makes the object in the user's own folder, owned by `uid` with `mode`: only root or
    // the user can put anything there.
    const auto squat = [](const std::string& object, uid_t uid, mode_t mode) {
        const halvik::CFolder folder = halvik::OpenObjectFolder();
        const int fd = openat(folder.Fd(), object.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        const bool made = fd >= 0 && fchmod(fd, mode) == 0 && ftruncate(fd, 4096) == 0 &&
                          (uid == geteuid() || fchown(fd, uid, uid) == 0);
        if (fd >= 0) close(fd);
        return made;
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
    if (geteuid() != 0) GTEST_SKIP() << "objects of another user need root to make; only the open ones were tried";
}

namespace {

// What another local user plants under this user's mutex name before this user's program
// starts, and whether the planter stays alive holding something.
struct Planting {
    const char* name;
    mode_t mode;
    // Runs as the other user on the planted object's descriptor; true when planted.
    std::function<bool(int fd)> plant;
    bool stays;  // the planter stays alive, holding what it took
};

// The victim's side of a mutex object as another user can lay it out.
struct PlantedMutex {
    uint32_t state;
    uint32_t reserved;
    pthread_mutex_t mutex;
};
constexpr uint32_t kPlantedReady = 0x4D55544Bu;

bool InitMutex(PlantedMutex* shared, int protocol) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutexattr_setprotocol(&attr, protocol);
    const bool made = pthread_mutex_init(&shared->mutex, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
    shared->state = kPlantedReady;
    return made;
}

PlantedMutex* MapPlanted(int fd) {
    if (ftruncate(fd, sizeof(PlantedMutex)) != 0) return nullptr;
    void* view = mmap(nullptr, sizeof(PlantedMutex), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return view == MAP_FAILED ? nullptr : static_cast<PlantedMutex*>(view);
}

constexpr uid_t kOtherUser = 65534;

}  // namespace

// Each hostile object under this user's mutex name, in this user's own folder (where only
// root could have put it) and owned by another user before this user's program starts:
// cut to nothing (a mapping of it would die of SIGBUS), a robust-PI mutex whose owner is
// dead, an object whose file lock is held, one made 0600 so no one else may open it, and a
// mutex held for good. The program, in a process of its own, comes back within its bound
// with a clear reason, and never crashes or hangs. An object this user made first cannot
// even be opened by the other user, and stays usable.
TEST(HostileUser, PlantedMutexObjectsAreRefusedWithAReasonAndNeverCrashOrHang) {
    if (geteuid() != 0) GTEST_SKIP() << "a second local user needs root to start";
    const Planting plantings[] = {
        {"truncated", 0666, [](int fd) { return ftruncate(fd, 0) == 0; }, false},
        {"dead robust-PI owner", 0666,
         [](int fd) {
             PlantedMutex* shared = MapPlanted(fd);
             if (!shared || !InitMutex(shared, PTHREAD_PRIO_INHERIT)) return false;
             // Locked by a thread that then ends: the owner is dead.
             std::thread([shared] { pthread_mutex_lock(&shared->mutex); }).join();
             return true;
         },
         false},
        {"file lock held", 0666, [](int fd) { return MapPlanted(fd) && flock(fd, LOCK_EX) == 0; }, true},
        {"made owner-only", 0600, [](int fd) { return MapPlanted(fd) != nullptr; }, false},
        {"mutex held", 0666,
         [](int fd) {
             PlantedMutex* shared = MapPlanted(fd);
             return shared && InitMutex(shared, PTHREAD_PRIO_NONE) && pthread_mutex_lock(&shared->mutex) == 0;
         },
         true},
    };
    for (const Planting& planting : plantings) {
        SCOPED_TRACE(planting.name);
        const UniqueMutexName name;
        const std::string object = halvik::SharedObjectName("mutex", *name);
        Signal planted;
        Child planter([&] {
            const halvik::CFolder folder = halvik::OpenObjectFolder();
            const int fd = openat(folder.Fd(), object.c_str(), O_RDWR | O_CREAT | O_EXCL, planting.mode);
            if (fd < 0 || fchown(fd, kOtherUser, kOtherUser) != 0) return 1;
            if (setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0) return 2;
            if (fchmod(fd, planting.mode) != 0 || !planting.plant(fd)) return 1;
            planted.Raise();
            if (planting.stays) pause();
            return 0;
        });
        ASSERT_TRUE(planted.Await());
        if (!planting.stays) {
            EXPECT_EQ(planter.Wait(), 0);
        }

        Child victim([&] {
            std::string why;
            auto mutex = NamedMutex::Open(*name, &why);
            if (mutex) return 10 + static_cast<int>(mutex->Wait(100));
            std::printf("refused: %s\n", why.c_str());
            return why.find("another user") != std::string::npos ? 0 : 3;
        });
        EXPECT_EQ(victim.WaitWithin(30), 0) << "0: refused with the reason; 3: another reason; 10+: used it; "
                                                      "-1: hung; over 128: died of a signal";
        planter.Kill();
        NamedMutex::Remove(*name);
    }

    // This user's mutex first: the other user can neither open it nor hold it.
    const UniqueMutexName name;
    auto mine = NamedMutex::Open(*name);
    ASSERT_TRUE(mine);
    const std::string path = halvik::OpenObjectFolder().Path() + "/" + halvik::SharedObjectName("mutex", *name);
    OtherUser user;
    ASSERT_TRUE(user.Ready());
    Child other([&] {
        if (setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0) return 2;
        setenv("XDG_RUNTIME_DIR", user.Runtime().c_str(), 1);
        for (int flags : {O_RDWR, O_RDONLY})
            if (open(path.c_str(), flags) >= 0 || errno != EACCES) return 1;
        // Its own object of the same name is its own: no effect on this user's.
        auto own = NamedMutex::Open(*name);
        return own && own->Wait(1000) == WaitResult::Acquired ? 0 : 3;
    });
    EXPECT_EQ(other.WaitWithin(30), 0);
    EXPECT_EQ(mine->Wait(1000), WaitResult::Acquired);
    EXPECT_TRUE(mine->Release());
}

// Another user makes, before this user's first use, every name it can work out for this
// user's objects: the object names in /dev/shm (owner-only and open to all) and the
// fallback folder's name there (a folder of its own, open or not, a plain file). This
// user's mutex, event and mapping still work: with a runtime folder, and without one,
// where the planted fallback is passed over for one in the user's cache folder.
TEST(HostileUser, NamesAnotherUserCanWorkOutAreNoFoothold) {
    if (!OtherUser::Available()) GTEST_SKIP() << "a second local user needs root to start";
    // What a program of the victim does first with each kind of object; 0 when all work.
    const auto use = [](const std::string& name) {
        std::string why;
        const auto refused = [&why](int code) {
            std::printf("refused: %s\n", why.c_str());
            return code;
        };
        auto mutex = NamedMutex::Open(name, &why);
        if (!mutex || mutex->Wait(1000) != WaitResult::Acquired || !mutex->Release()) return refused(1);
        if (!halvik::NamedEvent::Open(name, &why)) return refused(2);
        auto created = halvik::SharedMemory::Create(name, 4096, &why);
        if (!created || !halvik::SharedMemory::Open(name)) return refused(3);
        return 0;
    };
    OtherUser planter;
    ASSERT_TRUE(planter.Ready());
    for (const mode_t mode : {0600, 0666}) {
        SCOPED_TRACE(mode);
        const UniqueMutexName name;
        for (const char* kind : {"mutex", "event", "mapping"})
            ASSERT_TRUE(planter.Plant("/dev/shm/" + halvik::SharedObjectName(kind, *name), mode));
        Child victim([&] { return use(*name); });
        EXPECT_EQ(victim.WaitWithin(30), 0) << "1 mutex, 2 event, 3 mapping refused";
    }

    // A victim without a runtime folder, with a name in /dev/shm that a fallback there
    // would have used taken: its objects live in its own cache folder.
    OtherUser victimUser(65533);
    ASSERT_TRUE(victimUser.Ready());
    const std::string fallback = "/dev/shm/halvik.u" + std::to_string(victimUser.Uid());
    struct Taken {
        const char* what;
        mode_t mode;
        bool folder;
    };
    for (const Taken& taken : {Taken {"nothing", 0, false}, Taken {"owner-only folder", 0700, true},
                               Taken {"folder open to all", 0777, true}, Taken {"file", 0666, false}}) {
        SCOPED_TRACE(taken.what);
        if (taken.mode) {
            ASSERT_TRUE(planter.Plant(fallback, taken.mode, taken.folder));
        }
        Child victim([&] {
            if (setgid(victimUser.Uid()) != 0 || setuid(victimUser.Uid()) != 0) return 9;
            unsetenv("XDG_RUNTIME_DIR");
            unsetenv("XDG_CACHE_HOME");
            setenv("HOME", victimUser.Home().c_str(), 1);
            const halvik::CFolder folder = halvik::OpenObjectFolder();
            if (!folder.IsOpen()) return 8;
            const bool cache = folder.Path().rfind(victimUser.Home() + "/.cache/", 0) == 0;
            if (!cache && access(("/run/user/" + std::to_string(getuid())).c_str(), F_OK) != 0) return 7;
            const UniqueMutexName name;
            return use(*name);
        });
        EXPECT_EQ(victim.WaitWithin(30), 0) << "7 wrong folder, 8 none, 1 mutex, 2 event, 3 mapping refused";
        std::error_code ignored;
        std::filesystem::remove_all(fallback, ignored);
    }
}

// A named object goes with its last user, as a kernel object does: nothing stays behind
// in the user's object folder once every program that had it open has closed it.
TEST(NamedMutexTest, TheNameGoesWithItsLastUser) {
    UniqueMutexName name;
    const std::string object = halvik::OpenObjectFolder().Path() + "/" + halvik::SharedObjectName("mutex", *name);
    auto first = NamedMutex::Open(*name);
    ASSERT_TRUE(first);
    {
        auto second = NamedMutex::Open(*name);
        ASSERT_TRUE(second);
        ASSERT_EQ(second->Wait(1000), WaitResult::Acquired);
        EXPECT_TRUE(second->Release());
    }
    EXPECT_EQ(access(object.c_str(), F_OK), 0) << "still in use";
    Child user([&] { return NamedMutex::Open(*name) ? 0 : 1; });
    EXPECT_EQ(user.Wait(), 0);
    EXPECT_EQ(access(object.c_str(), F_OK), 0) << "still in use";
    first.reset();
    EXPECT_NE(access(object.c_str(), F_OK), 0) << "left behind";
}

// A program without a session runtime folder that makes the user's fallback its
// $XDG_RUNTIME_DIR (as the service tool does for Qt) still meets the user's other programs,
// which find the fallback for themselves: a mutex one holds is held for the other.
TEST(RuntimeFolder, AProgramThatTakesTheFallbackAsItsRuntimeFolderMeetsTheOthers) {
    std::string home = std::filesystem::temp_directory_path().string() + "/halvik-runtime-test-XXXXXX";
    ASSERT_NE(mkdtemp(home.data()), nullptr);
    const std::unique_ptr<const std::string, void (*)(const std::string*)> removeHome(&home, [](const std::string* path) {
        std::error_code ignored;
        std::filesystem::remove_all(*path, ignored);
    });
    const UniqueMutexName name;
    const auto withoutSession = [&] {
        unsetenv("XDG_RUNTIME_DIR");
        unsetenv("XDG_CACHE_HOME");
        setenv("HOME", home.c_str(), 1);
    };
    int held[2], done[2];
    ASSERT_EQ(pipe(held), 0);
    ASSERT_EQ(pipe(done), 0);
    Child holder([&] {
        withoutSession();
        auto mutex = NamedMutex::Open(*name);
        if (!mutex || mutex->Wait(1000) != WaitResult::Acquired) return 1;
        char byte = 1;
        if (write(held[1], &byte, 1) != 1 || read(done[0], &byte, 1) != 1) return 2;
        return mutex->Release() ? 0 : 3;
    });
    char byte = 0;
    ASSERT_EQ(read(held[0], &byte, 1), 1) << "the holder could not take its mutex";
    Child tool([&] {
        withoutSession();
        const halvik::CFolder runtime = halvik::OpenRuntimeFolder();
        if (!runtime.IsOpen()) return 4;
        setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
        auto mutex = NamedMutex::Open(*name);
        if (!mutex) return 5;
        return mutex->Wait(50) == WaitResult::TimedOut ? 0 : 6;
    });
    EXPECT_EQ(tool.WaitWithin(30), 0) << "4 no runtime folder, 5 no mutex, 6 not the holder's mutex";
    ASSERT_EQ(write(done[1], &byte, 1), 1);
    EXPECT_EQ(holder.WaitWithin(30), 0);
    for (int fd : {held[0], held[1], done[0], done[1]}) close(fd);
}
