// The service tool program as a real process: started twice in one session the second
// start ends at once and silently while the first keeps running; names another user took
// first in the temporary folder do not keep it out; a signal to end it ends it as a close
// does, leaving none of its named objects behind; a lock that cannot be made for want of
// room on the disk is said so.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <pwd.h>
#include <set>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/tecuma/TempFolder.h"

namespace fs = std::filesystem;

namespace {

constexpr int kBoundMs = 30000;  // only bounds a broken run

// The test program's own application object, for QProcess.
class WithCoreApp {
protected:
    int argc_ = 1;
    char name_[24] = "single-instance-test";
    char* argv_[2] = {name_, nullptr};
    QCoreApplication app_{argc_, argv_};
};

class SingleInstance : public ::testing::Test, protected WithCoreApp {
protected:
    void SetUp() override {
        // Private folders, as the user's runtime and library folders must be.
        for (const char* sub : {"runtime", "data", "libraries"}) {
            std::filesystem::create_directory(root_.Path() + "/" + sub);
            std::filesystem::permissions(root_.Path() + "/" + sub, std::filesystem::perms::owner_all);
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(root_.Path() + "/runtime"));
        env.insert("HALVIK_COMMON_DATA_DIR", QString::fromStdString(root_.Path() + "/data"));
        env.insert("HALVIK_LIBRARY_CACHE_DIR", QString::fromStdString(root_.Path() + "/libraries"));
        // No spooler: the first instance's device manager finds nothing and waits.
        env.insert("CUPS_SERVER", QString::fromStdString(root_.Path() + "/no-spooler.sock"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        for (QProcess* p : {&first_, &second_}) {
            p->setProcessEnvironment(env);
            p->setProgram(TECUMA_EXE);
        }
    }
    QString LockPath() const { return QString::fromStdString(root_.Path() + "/runtime/Tecuma.lock"); }
    // True once `process` holds the instance lock at `path`.
    bool HoldsLock(const QProcess& process, const QString& path) {
        QLockFile lock(path);
        qint64 pid = 0;
        QString host, app;
        for (int waited = 0; waited < kBoundMs; waited += 20) {
            if (lock.getLockInfo(&pid, &host, &app) && pid == process.processId())
                return true;
            QThread::msleep(20);
        }
        return false;
    }

    bool HoldsLock(const QProcess& process) { return HoldsLock(process, LockPath()); }

    TempFolder root_{"instance"};
    QProcess first_, second_;
};

}  // namespace

TEST_F(SingleInstance, SecondStartEndsSilentlyWhileTheFirstRuns) {
    first_.start();
    ASSERT_TRUE(first_.waitForStarted(kBoundMs));
    ASSERT_TRUE(HoldsLock(first_));

    second_.start();
    ASSERT_TRUE(second_.waitForFinished(kBoundMs));
    EXPECT_EQ(second_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second_.exitCode(), 0);
    EXPECT_TRUE(second_.readAllStandardOutput().isEmpty());
    EXPECT_EQ(second_.readAllStandardError(), "");
    EXPECT_EQ(first_.state(), QProcess::Running);
    EXPECT_TRUE(HoldsLock(first_));

    // A lock left by an instance that died does not keep the next one out.
    first_.kill();
    ASSERT_TRUE(first_.waitForFinished(kBoundMs));
    second_.start();
    ASSERT_TRUE(second_.waitForStarted(kBoundMs));
    EXPECT_TRUE(HoldsLock(second_));
    EXPECT_EQ(second_.state(), QProcess::Running);
}

namespace {

constexpr uid_t kOther = 65534;

std::string UserName() {
    const passwd* entry = ::getpwuid(::geteuid());
    return entry ? entry->pw_name : std::to_string(::geteuid());
}

// Runs a shell command as the other user; its exit status.
int RunAsOther(const std::string& command, const std::string& argument) {
    const std::string line = "setpriv --reuid=" + std::to_string(kOther) + " --regid=" + std::to_string(kOther) +
                             " --clear-groups sh -c '" + command + "' '" + argument + "'";
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The one per-boot runtime folder ("runtime-<boot>") the program made in `folder`, once it
// is there; empty when none or several appear within the bound.
std::string RuntimeIn(const std::string& folder) {
    for (int waited = 0; waited < kBoundMs; waited += 20) {
        std::vector<std::string> found;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error))
            if (entry.path().filename().string().rfind("runtime-", 0) == 0) found.push_back(entry.path().string());
        if (found.size() == 1) return found.front();
        if (found.size() > 1) return {};
        QThread::msleep(20);
    }
    return {};
}

// Every file below `folder` (the folders the program keeps its objects in may stay), and
// every shared-memory object of `session`.
std::set<std::string> Entries(const std::string& folder, const std::string& session) {
    std::set<std::string> found;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::end(it); it.increment(error))
        if (!it->is_directory()) found.insert(it->path().string());
    for (const auto& entry : fs::directory_iterator("/dev/shm", error))
        if (entry.path().filename().string().find(session) != std::string::npos)
            found.insert(entry.path().string());
    return found;
}

}  // namespace

// Without a session runtime folder Qt and the lock used to fall back to names in the
// temporary folder that any user can take first (runtime-<user>, Tecuma.lock); taken, the
// program ended at once with status 0 and no word. Now the program starts.
TEST_F(SingleInstance, NamesAnotherUserTookInTheTemporaryFolderDoNotKeepItOut) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user needs root to start";
    if (std::system("setpriv --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "setpriv (util-linux) is not installed";
    // A temporary folder of its own, open to everyone as the system's is.
    const std::string tmp = root_.Path() + "/tmp";
    ASSERT_EQ(::chmod(root_.Path().c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(tmp.c_str(), 0), 0);
    ASSERT_EQ(::chmod(tmp.c_str(), 01777), 0);
    ASSERT_EQ(RunAsOther("printf taken > \"$0/Tecuma.lock\" && mkdir -m 700 \"$0/runtime-" + UserName() + "\"", tmp),
              0);

    QProcessEnvironment env = first_.processEnvironment();
    env.remove("XDG_RUNTIME_DIR");
    env.insert("TMPDIR", QString::fromStdString(tmp));
    env.insert("XDG_DATA_HOME", QString::fromStdString(root_.Path() + "/home"));
    env.insert("XDG_CACHE_HOME", QString::fromStdString(root_.Path() + "/cache"));
    first_.setProcessEnvironment(env);
    first_.start();
    ASSERT_TRUE(first_.waitForStarted(kBoundMs));
    // The user's runtime folder in its own cache, one per boot.
    const std::string runtime = RuntimeIn(root_.Path() + "/cache/Halvik Corporation");
    EXPECT_TRUE(HoldsLock(first_, QString::fromStdString(runtime + "/Tecuma.lock")))
        << first_.readAllStandardError().toStdString();
    EXPECT_EQ(first_.state(), QProcess::Running);
    struct stat st {};
    ASSERT_EQ(::stat(runtime.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(first_.readAllStandardError().count("runtime"), 0) << "Qt found its folder";

    ::kill(first_.processId(), SIGTERM);
    EXPECT_TRUE(first_.waitForFinished(kBoundMs));
}

// No folder of the user's alone can be had: the program says why instead of ending
// without a word.
TEST_F(SingleInstance, SaysWhyWhenItHasNoPrivateFolder) {
    const std::string shared = root_.Path() + "/shared";
    ASSERT_EQ(::mkdir(shared.c_str(), 0), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
    QProcessEnvironment env = first_.processEnvironment();
    env.remove("XDG_RUNTIME_DIR");
    env.insert("TMPDIR", QString::fromStdString(root_.Path()));
    env.insert("XDG_DATA_HOME", QString::fromStdString(shared + "/data"));
    env.insert("XDG_CACHE_HOME", QString::fromStdString(shared + "/cache"));
    first_.setProcessEnvironment(env);
    first_.start();
    ASSERT_TRUE(first_.waitForStarted(kBoundMs));
    // The library's own warnings may come first: the reason is waited for, not a first line.
    const QByteArray reason = "tecuma: No folder of this user alone";
    QByteArray said;
    for (int waited = 0; waited < kBoundMs && !said.contains(reason); waited += 20) {
        first_.waitForReadyRead(20);
        said += first_.readAllStandardError();
    }
    EXPECT_TRUE(said.contains(reason)) << said.toStdString();
    EXPECT_FALSE(fs::exists(shared + "/data")) << "nothing is made where another user could swap it";
    EXPECT_FALSE(fs::exists(shared + "/cache")) << "nothing is made where another user could swap it";
    // The message box waits for the user.
    first_.kill();
    EXPECT_TRUE(first_.waitForFinished(kBoundMs));
}

// Asked to end by a signal (or its terminal gone), the program ends as a close ends it:
// its named objects and its lock are gone and it exits with status 0.
TEST_F(SingleInstance, EndsOnTermInterruptAndHangupAsOnClose) {
    const char* outer = std::getenv("HALVIK_IPC_SESSION");
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        const std::string session = std::string(outer ? outer : "tecuma") + "-signal" + std::to_string(signal);
        const std::string runtime = root_.Path() + "/runtime";
        QProcess tool;
        QProcessEnvironment env = first_.processEnvironment();
        env.insert("HALVIK_IPC_SESSION", QString::fromStdString(session));
        tool.setProcessEnvironment(env);
        tool.setProgram(TECUMA_EXE);
        const std::set<std::string> before = Entries(runtime, session);
        ASSERT_TRUE(before.empty());
        tool.start();
        ASSERT_TRUE(tool.waitForStarted(kBoundMs));
        ASSERT_TRUE(HoldsLock(tool));
        // Its objects are made when the machines' libraries load: wait until they stop
        // coming.
        std::set<std::string> made;
        for (int waited = 0, still = 0; waited < kBoundMs && still < 10; waited += 50) {
            QThread::msleep(50);
            const std::set<std::string> now = Entries(runtime, session);
            still = now == made && now.size() > 1 ? still + 1 : 0;
            made = now;
        }
        EXPECT_GT(made.size(), 1u) << "the lock and the named objects";

        ::kill(tool.processId(), signal);
        ASSERT_TRUE(tool.waitForFinished(kBoundMs));
        EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(tool.exitCode(), 0);
        std::set<std::string> left = Entries(runtime, session);
        EXPECT_TRUE(left.empty()) << made.size() << " made, left: " << *left.begin();
        for (const std::string& name : left)
            fs::remove(name);
    }
}

// The user logs in while an instance started without a session runs: a second start from
// the session (whose runtime folder has just appeared) still meets the first one's lock
// and ends silently. Both run with mounts of their own, so the session folder that
// appears is the test's, not the machine's.
TEST_F(SingleInstance, ASecondStartFromASessionThatAppearedLaterStillMeetsTheFirst) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a session folder of its own needs root to mount";
    // $1 the program, $2 the cache folder. Says "second <status>" and whether the first
    // still runs; the first is ended by its own number when the script ends.
    const char* script = R"sh(
        mount -t tmpfs -o mode=0755 tmpfs /run && mkdir /run/user || exit 20
        env -u XDG_RUNTIME_DIR "$1" & first=$!
        trap 'kill $first; wait $first' EXIT
        for i in $(seq 1500); do
            [ "$(head -n 1 "$2"/Halvik\ Corporation/runtime-*/Tecuma.lock 2>/dev/null)" = "$first" ] && break
            sleep 0.02
        done
        session=/run/user/$(id -u)
        mkdir -m 700 "$session" || exit 21
        XDG_RUNTIME_DIR="$session" timeout 20 "$1"
        echo "second $?"
        kill -0 $first && echo "first runs"
    )sh";
    const std::string cache = root_.Path() + "/cache";
    QProcessEnvironment env = first_.processEnvironment();
    env.remove("XDG_RUNTIME_DIR");
    env.insert("XDG_DATA_HOME", QString::fromStdString(root_.Path() + "/home"));
    env.insert("XDG_CACHE_HOME", QString::fromStdString(cache));
    QProcess run;
    run.setProcessEnvironment(env);
    run.start("unshare", QStringList {"--mount", "--propagation", "private", "sh", "-c", script, "sh", TECUMA_EXE,
                                      QString::fromStdString(cache)});
    ASSERT_TRUE(run.waitForFinished(2 * kBoundMs));
    const QByteArray said = run.readAllStandardOutput();
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    EXPECT_TRUE(said.contains("second 0\n")) << "124: the second ran on with a lock of its own; " << said.toStdString();
    EXPECT_TRUE(said.contains("first runs\n")) << said.toStdString();
}

// The runtime folder's disk is full: the program cannot make its instance lock and says
// that the disk has no room, as the named objects do, not "unknown error". The full file
// system is a small one mounted in mounts of the test's own.
TEST_F(SingleInstance, SaysTheDiskIsFullWhenItsLockCannotBeMade) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a small file system of its own needs root to mount";
    // $1 the program, $2 the folder to fill, $3 where its error output goes. The program
    // shows its reason in a message box and waits: it is ended once it has said it.
    const char* script = R"sh(
        mount -t tmpfs -o size=64k,mode=0700 tmpfs "$2" || exit 20
        dd if=/dev/zero of="$2/filler" bs=4k >/dev/null 2>&1
        XDG_RUNTIME_DIR="$2" "$1" 2>"$3" & program=$!
        for i in $(seq 1500); do
            grep -q "cannot start" "$3" && break
            kill -0 $program 2>/dev/null || break
            sleep 0.02
        done
        kill -KILL $program 2>/dev/null
        wait $program
        exit 0
    )sh";
    const std::string full = root_.Path() + "/full", said = root_.Path() + "/said";
    ASSERT_EQ(::mkdir(full.c_str(), 0700), 0);
    QProcess run;
    run.setProcessEnvironment(first_.processEnvironment());
    run.start("unshare", QStringList {"--mount", "--propagation", "private", "sh", "-c", script, "sh", TECUMA_EXE,
                                      QString::fromStdString(full), QString::fromStdString(said)});
    ASSERT_TRUE(run.waitForFinished(2 * kBoundMs));
    ASSERT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    QFile file(QString::fromStdString(said));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("its instance lock in " + full + " cannot be made (the disk has no room for it: " +
                              std::strerror(ENOSPC) + ")"))
        << text.toStdString();
}
