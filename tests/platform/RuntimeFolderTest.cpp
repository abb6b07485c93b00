// The folder of a user's named objects, from outside: a file system with no room left under
// it, folders above it that another user may change, and a session folder that appears
// while the user's programs run. Each case runs in processes of its own, with mounts only
// they see, so nothing here touches the machine's /run or the other tests.
#include "platform/NamedEvent.h"
#include "platform/NamedMutex.h"
#include "platform/ObjectName.h"
#include "platform/SharedMemory.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/support/tecuma/TempFolder.h"

using halvik::NamedMutex;
using WaitResult = NamedMutex::WaitResult;

namespace {

// Runs `body` in a forked process; its exit status, 128 + the signal when a signal ended
// it, or -1 when it had to be killed after `seconds` (a guard against a hang, not a pace).
int InProcess(const std::function<int()>& body, int seconds = 30) {
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int code = body();
        std::fflush(stdout);
        _exit(code);
    }
    for (int tick = 0; pid > 0 && tick < seconds * 100; ++tick) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        usleep(10000);
    }
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return -1;
}

// Gives the calling process mounts of its own (gone with it) and a fresh, empty /run in
// them, with /run/user as the system makes it and no user's folder in it yet.
bool OwnMountsWithEmptyRun() {
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") == 0 && mkdir("/run/user", 0755) == 0;
}

std::string SystemRuntimeFolder() { return "/run/user/" + std::to_string(geteuid()); }

std::string UniqueName(const char* what) {
    static std::atomic<int> counter {0};
    return std::string("Global\\RemoteController Halvik ") + what + " " + std::to_string(getpid()) + "-" +
           std::to_string(counter++);
}

// Lines from one process of the test to another.
class Lines {
public:
    Lines() { EXPECT_EQ(pipe(fds_), 0); }
    ~Lines() {
        for (const int fd : fds_) close(fd);
    }
    Lines(const Lines&) = delete;
    Lines& operator=(const Lines&) = delete;

    bool Send(const std::string& text) {
        const std::string line = text + "\n";
        return write(fds_[1], line.data(), line.size()) == static_cast<ssize_t>(line.size());
    }
    // The next line without its end; empty when the pipe ends first.
    std::string Receive() {
        std::string text;
        char c = 0;
        while (read(fds_[0], &c, 1) == 1 && c != '\n') text += c;
        return text;
    }

private:
    int fds_[2] {-1, -1};
};

bool MakeFolder(const std::string& path, uid_t owner, mode_t mode) {
    return mkdir(path.c_str(), mode) == 0 && chown(path.c_str(), owner, owner) == 0 && chmod(path.c_str(), mode) == 0;
}

// Takes every byte left on the file system that holds `folder`. A file system may give
// back room it set aside for a file when the file closes (ext4's preallocation): files are
// written until one more gets nothing.
bool FillUp(const std::string& folder) {
    static const char block[4096] = {};
    for (int file = 0; file < 16; ++file) {
        const int fd = open((folder + "/filler" + std::to_string(file)).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                            0600);
        if (fd < 0) return false;
        ssize_t wrote = 0, total = 0;
        while ((wrote = write(fd, block, file == 0 ? sizeof block : 512)) > 0) total += wrote;
        const bool full = errno == ENOSPC;
        close(fd);
        if (!full) return false;
        if (total == 0) return true;
    }
    return false;
}

constexpr uid_t kOtherUser = 65534;

// The environment of a program of the user: every one has the same home; those started in
// the session also have the session's folder.
void StartProgram(bool inSession, const std::string& home) {
    if (inSession)
        setenv("XDG_RUNTIME_DIR", SystemRuntimeFolder().c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
    unsetenv("XDG_CACHE_HOME");
    setenv("HOME", home.c_str(), 1);
}

// In a process of its own, a program started `inSession` or not: 0 when it finds the
// mutex `name` held by another program, 1 when it does not.
int FindsHeld(const std::string& name, bool inSession, const std::string& home) {
    return InProcess([&] {
        StartProgram(inSession, home);
        auto mutex = NamedMutex::Open(name);
        return mutex && mutex->Wait(50) == WaitResult::TimedOut ? 0 : 1;
    });
}

// A program of the user, started `inSession` or not, that takes the mutex `name` and holds
// it until it is told to let go.
class Holder {
public:
    Holder(const std::string& name, bool inSession, const std::string& home) : pid_(fork()) {
        if (pid_ != 0) return;
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        StartProgram(inSession, home);
        auto mutex = NamedMutex::Open(name);
        if (!mutex || mutex->Wait(1000) != WaitResult::Acquired || !held_.Send("held") || done_.Receive() != "done")
            _exit(1);
        _exit(mutex->Release() ? 0 : 1);
    }
    ~Holder() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    // Once it holds the mutex; false when it could not take it.
    bool Holds() { return pid_ > 0 && held_.Receive() == "held"; }
    // Lets go and ends; true when it held the mutex and let go of it.
    bool LetGo() {
        done_.Send("done");
        int status = -1;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    Lines held_, done_;
    pid_t pid_;
};

// Mounts a small file system over `mountPoint` in the calling process's own mounts; false
// when it cannot.
using MountFull = std::function<bool(const std::string& mountPoint)>;

// 8 MB of ext2 in a file of `image`, through a loop device: a file system that cannot
// reserve room (fallocate says "not supported"). The loop device goes with the mount, which
// goes with the mounts of the process that made it, however that process ends.
bool MountExt2(const std::string& image, const std::string& mountPoint) {
    const int fd = open(image.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const bool sized = fd >= 0 && ftruncate(fd, 8 << 20) == 0;
    if (fd >= 0) close(fd);
    const std::string command = "mkfs.ext2 -q -F -m 0 '" + image + "' >/dev/null 2>&1 && mount -t ext2 -o loop '" +
                                image + "' '" + mountPoint + "' >/dev/null 2>&1";
    return sized && std::system(command.c_str()) == 0;
}

// A named object needs room on the disk under the user's runtime folder; with none left,
// opening one fails and says so: nothing dies of a signal, whether the name is new or a
// file of it is there already, short or without its room.
void ExpectFullDiskRefused(const MountFull& mountFull) {
    constexpr size_t kBlock = 65536;
    struct Case {
        const char* what;
        const char* kind;  // of a file left under the object's name, with `left` bytes
        off_t left;
        std::function<bool(const std::string& name, std::string& why)> open;
    };
    const auto mutex = [](const std::string& name, std::string& why) { return NamedMutex::Open(name, &why) != nullptr; };
    const Case cases[] = {
        {"new mutex", nullptr, 0, mutex},
        {"new event", nullptr, 0, [](const std::string& name, std::string& why) {
             return halvik::NamedEvent::Open(name, &why) != nullptr;
         }},
        {"new block", nullptr, 0, [](const std::string& name, std::string& why) {
             auto block = halvik::SharedMemory::Create(name, kBlock, &why);
             if (block) std::memset(block->Data(), 1, block->Size());
             return block != nullptr;
         }},
        {"mutex left as an empty file", "mutex", 0, mutex},
        {"mutex left at full size without its room", "mutex", static_cast<off_t>(kBlock), mutex},
        {"block left without its room, opened", "mapping", static_cast<off_t>(kBlock),
         [](const std::string& name, std::string& why) {
             auto block = halvik::SharedMemory::Open(name, &why);
             if (block) std::memset(block->Data(), 1, block->Size());
             return block != nullptr;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder mountPoint("full-disk");
        ASSERT_FALSE(mountPoint.Path().empty());
        const std::string name = UniqueName("Full Disk");
        const int status = InProcess([&] {
            if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                !mountFull(mountPoint.Path()))
                return 10;
            setenv("XDG_RUNTIME_DIR", mountPoint.Path().c_str(), 1);
            const halvik::CFolder objects = halvik::OpenObjectFolder();
            if (!objects.IsOpen()) return 11;
            if (c.kind) {
                const std::string left = objects.Path() + "/" + halvik::SharedObjectName(c.kind, name);
                const int fd = open(left.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                if (fd < 0 || ftruncate(fd, c.left) != 0) return 12;
                close(fd);
            }
            if (!FillUp(mountPoint.Path())) return 13;
            std::string why;
            if (c.open(name, why)) return 1;
            std::printf("refused: %s\n", why.c_str());
            return why.find("cannot be given its room on the disk: " + std::string(std::strerror(ENOSPC))) !=
                           std::string::npos
                       ? 0
                       : 2;
        });
        EXPECT_EQ(status, 0) << "1 opened with no room, 2 no reason, 135 bus error (a write to room never had), "
                                "10-13 set-up";
    }
}

}  // namespace

TEST(RuntimeFolder, AFullFileSystemRefusesObjectsWithAReasonAndCrashesNothing) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    ExpectFullDiskRefused([](const std::string& mountPoint) {
        return mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=256k,mode=0700") == 0;
    });
}

// The same on a file system that cannot reserve room: the room is taken page by page
// before anything is mapped for use, so a full disk is a refusal there too.
TEST(RuntimeFolder, AFullFileSystemWithoutReservedRoomRefusesObjectsWithAReasonAndCrashesNothing) {
    if (geteuid() != 0) GTEST_SKIP() << "a loop-mounted file system needs root";
    if (std::system("command -v mkfs.ext2 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "mkfs.ext2 (e2fsprogs) is not installed";
    if (access("/dev/loop-control", W_OK) != 0) GTEST_SKIP() << "no loop devices here (/dev/loop-control)";
    TempFolder images("ext2-images");
    ASSERT_FALSE(images.Path().empty());
    // Called in the process that mounts it: one image each.
    const auto ext2 = [&](const std::string& mountPoint) {
        return MountExt2(images.Path() + "/image" + std::to_string(getpid()), mountPoint);
    };
    // The case needs a file system that says fallocate is not supported.
    TempFolder probe("ext2-probe");
    ASSERT_FALSE(probe.Path().empty());
    const int probed = InProcess([&] {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            !ext2(probe.Path()))
            return 2;
        const int fd = open((probe.Path() + "/probe").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        const bool unsupported = fd >= 0 && fallocate(fd, 0, 0, 4096) != 0 && errno == EOPNOTSUPP;
        if (fd >= 0) close(fd);
        return unsupported ? 0 : 1;
    });
    if (probed == 2) GTEST_SKIP() << "a loop device with ext2 cannot be mounted here";
    if (probed == 1) GTEST_SKIP() << "this kernel's ext2 reserves room (fallocate works): nothing to test";
    ASSERT_EQ(probed, 0);
    ExpectFullDiskRefused(ext2);
}

// A runtime folder is taken only when no level above it can be changed by another user:
// one owned by another user, or one every user may write to without the sticky bit, could
// have the folder swapped for one of theirs. Refused, the reason names that level.
TEST(RuntimeFolder, ALevelAboveTheRuntimeFolderThatAnotherUserMayChangeIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "a folder of another user and mounts of its own need root";
    struct Case {
        const char* what;
        uid_t owner;
        mode_t mode;
        const char* refusal;  // null: taken
    };
    const Case cases[] = {
        {"owned by another user", kOtherUser, 0755, "belongs to another user"},
        {"open to all without the sticky bit", 0, 0777, "other users may change"},
        {"open to all with the sticky bit", 0, 01777, nullptr},
        {"the user's own", 0, 0755, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder root("runtime-level");
        ASSERT_FALSE(root.Path().empty());
        const std::string level = root.Path() + "/level";
        const std::string runtime = level + "/runtime";
        ASSERT_TRUE(MakeFolder(level, c.owner, c.mode));
        ASSERT_TRUE(MakeFolder(runtime, geteuid(), 0700));
        const int status = InProcess([&] {
            if (!OwnMountsWithEmptyRun()) return 10;
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            // No other folder to fall back on: the answer is this one's.
            unsetenv("HOME");
            unsetenv("XDG_CACHE_HOME");
            std::string why;
            const halvik::CFolder folder = halvik::OpenRuntimeFolder(&why);
            std::printf("%s: %s\n", folder.IsOpen() ? "taken" : "refused", folder.IsOpen() ? folder.Path().c_str() : why.c_str());
            if (!c.refusal) return folder.IsOpen() && folder.Path() == runtime ? 0 : 1;
            if (folder.IsOpen()) return 2;
            return why.find("\"" + level + "\"") != std::string::npos && why.find(c.refusal) != std::string::npos ? 0 : 3;
        });
        EXPECT_EQ(status, 0) << "1 not taken, 2 taken, 3 the reason does not name the level and why";
    }
}

// Without a runtime folder the objects live in the user's cache folder. When that cannot be
// had because another user made a level of it first in a place everyone shares, the
// refusal names that folder and why; a user with neither can open no object, and is told.
TEST(RuntimeFolder, WithoutARuntimeOrPrivateCacheFolderTheRefusalSaysWhich) {
    if (geteuid() != 0) GTEST_SKIP() << "a folder of another user and mounts of its own need root";
    TempFolder root("shared-cache");
    ASSERT_FALSE(root.Path().empty());
    const std::string shared = root.Path() + "/shared";
    ASSERT_TRUE(MakeFolder(shared, 0, 01777));
    const std::string taken = shared + "/Halvik Corporation";
    ASSERT_TRUE(MakeFolder(taken, kOtherUser, 0755));
    struct Case {
        const char* what;
        const char* cache;  // null: neither cache folder nor home
        std::string said;
    };
    for (const Case& c : {Case {"cache in a shared place", shared.c_str(), "\"" + taken + "\": it belongs to another user"},
                          Case {"no cache, no home", nullptr, "neither XDG_CACHE_HOME nor HOME is set"}}) {
        SCOPED_TRACE(c.what);
        const int status = InProcess([&] {
            if (!OwnMountsWithEmptyRun()) return 10;
            unsetenv("XDG_RUNTIME_DIR");
            unsetenv("HOME");
            if (c.cache)
                setenv("XDG_CACHE_HOME", c.cache, 1);
            else
                unsetenv("XDG_CACHE_HOME");
            std::string why;
            if (halvik::OpenObjectFolder(&why).IsOpen() || NamedMutex::Open(UniqueName("Nowhere"))) return 1;
            std::printf("refused: %s\n", why.c_str());
            return why.find(c.said) != std::string::npos ? 0 : 2;
        });
        EXPECT_EQ(status, 0) << "1 taken, 2 the reason does not say which folder and why";
    }
}

// Every program of one user meets the same objects whatever order they start in: a program
// started without a session holds a printer's mutex; then the user's session folder
// appears, and programs started in the session and without one still find it held.
TEST(RuntimeFolder, ProgramsMeetTheSameMutexWhenTheSessionFolderAppearsBetweenThem) {
    if (geteuid() != 0) GTEST_SKIP() << "a session folder of its own needs root to mount";
    struct Case {
        const char* what;
        bool sessionBeforeHolder;
    };
    for (const Case& c : {Case {"the session folder appears after the holder started", false},
                          Case {"the session folder is there before both", true}}) {
        SCOPED_TRACE(c.what);
        TempFolder home("session-home");
        ASSERT_FALSE(home.Path().empty());
        const std::string name = UniqueName("Session");
        const int status = InProcess([&] {
            if (!OwnMountsWithEmptyRun()) return 10;
            const auto sessionAppears = [] { return mkdir(SystemRuntimeFolder().c_str(), 0700) == 0; };
            if (c.sessionBeforeHolder && !sessionAppears()) return 11;
            Holder holder(name, c.sessionBeforeHolder, home.Path());
            if (!holder.Holds()) return 12;
            if (!c.sessionBeforeHolder && !sessionAppears()) return 11;
            // One program of the session, one started without it (cron, su).
            const int inSession = FindsHeld(name, true, home.Path());
            const int withoutSession = FindsHeld(name, false, home.Path());
            const bool letGo = holder.LetGo();
            if (inSession != 0) return 2;
            if (withoutSession != 0) return 3;
            return letGo ? 0 : 4;
        });
        EXPECT_EQ(status, 0) << "2 a program in the session, 3 one without, got another mutex; 4 the holder failed; "
                                "10-12 set-up";
    }
}

// A program that keeps the user's runtime folder for files of its own (the service tool's
// single-instance lock and Qt's files) without any named object yet is met there too by a
// program of the session that appears after it; once it has ended, that folder is still
// the one taken.
TEST(RuntimeFolder, AProgramHoldingTheFolderItTookIsFollowedByLaterPrograms) {
    if (geteuid() != 0) GTEST_SKIP() << "a session folder of its own needs root to mount";
    TempFolder home("session-home");
    ASSERT_FALSE(home.Path().empty());
    const int status = InProcess([&] {
        if (!OwnMountsWithEmptyRun()) return 10;
        Lines path, done;
        unsetenv("XDG_CACHE_HOME");
        setenv("HOME", home.Path().c_str(), 1);
        const pid_t keeper = fork();
        if (keeper == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            unsetenv("XDG_RUNTIME_DIR");
            const halvik::CFolder folder = halvik::OpenRuntimeFolder();
            if (!folder.IsOpen()) _exit(1);
            _exit(path.Send(folder.Path()) && done.Receive() == "done" ? 0 : 1);
        }
        const std::string first = path.Receive();
        if (first.empty()) return 11;
        if (mkdir(SystemRuntimeFolder().c_str(), 0700) != 0) return 12;
        const int later = InProcess([&] {
            setenv("XDG_RUNTIME_DIR", SystemRuntimeFolder().c_str(), 1);
            const halvik::CFolder folder = halvik::OpenRuntimeFolder();
            std::printf("first %s, later %s\n", first.c_str(), folder.Path().c_str());
            return folder.IsOpen() && folder.Path() == first ? 0 : 1;
        });
        done.Send("done");
        waitpid(keeper, nullptr, 0);
        if (later != 0) return later;
        // Once no program keeps it, it is still the one taken: the session's folder may go
        // while the next program runs, and the one after that must meet it.
        return InProcess([&] {
            setenv("XDG_RUNTIME_DIR", SystemRuntimeFolder().c_str(), 1);
            return halvik::OpenRuntimeFolder().Path() == first ? 0 : 2;
        });
    });
    EXPECT_EQ(status, 0) << "1 the later program took another folder, 2 the next one took the session's; "
                            "10-12 set-up";
}

// The mirror case: a program started in the session holds a printer's mutex, and the
// session ends (its folder goes with everything in it, as the system removes it) while the
// program runs on. A program started then without a session, one of a session that begins
// again, and, once the holder has let go, the next one all meet the same mutex.
TEST(RuntimeFolder, ProgramsMeetTheSameMutexWhenTheSessionFolderGoesBetweenThem) {
    if (geteuid() != 0) GTEST_SKIP() << "a session folder of its own needs root to mount";
    TempFolder home("session-home");
    ASSERT_FALSE(home.Path().empty());
    const std::string name = UniqueName("Session Ended");
    const int status = InProcess([&] {
        if (!OwnMountsWithEmptyRun()) return 10;
        // The system mounts a session folder of its own when the first session begins, and
        // empties, unmounts and removes it when the last one ends.
        const std::string session = SystemRuntimeFolder();
        const auto begins = [&] {
            return mkdir(session.c_str(), 0700) == 0 && mount("tmpfs", session.c_str(), "tmpfs", 0, "mode=0700") == 0;
        };
        const auto ends = [&] {
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator(session, error))
                std::filesystem::remove_all(entry.path(), error);
            return !error && umount2(session.c_str(), MNT_DETACH) == 0 && rmdir(session.c_str()) == 0;
        };
        if (!begins()) return 11;
        Holder holder(name, true, home.Path());
        if (!holder.Holds()) return 12;
        if (!ends()) return 13;
        const int withoutSession = FindsHeld(name, false, home.Path());
        if (!begins()) return 11;
        const int nextSession = FindsHeld(name, true, home.Path());
        const bool letGo = holder.LetGo();
        if (withoutSession != 0) return 2;
        if (nextSession != 0) return 3;
        if (!letGo) return 4;
        // Let go, the same mutex is free for the next program.
        return InProcess([&] {
            StartProgram(true, home.Path());
            auto mutex = NamedMutex::Open(name);
            return mutex && mutex->Wait(1000) == WaitResult::Acquired && mutex->Release() ? 0 : 5;
        });
    });
    EXPECT_EQ(status, 0) << "2 a program without a session, 3 one of the next session, got another mutex; 4 the "
                            "holder failed; 5 the next program could not take it; 10-13 set-up";
}
