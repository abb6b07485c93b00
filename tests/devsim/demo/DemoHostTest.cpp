// The demo host as a user meets it: a real host process, with its testbed, private spooler
// and seven machines, running a program that reaches every machine through the real
// device libraries and leaves a detached process behind; when the program ends, the host
// ends that process too and leaves nothing in its temporary folder or among the named objects.
#include <gtest/gtest.h>

#include "tests/support/calib/XvfbServer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/ObjectName.h"
#include "tests/support/process/OtherUser.h"

// After every header that could meet X11's macros (None, Status).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The shared-memory objects of this test's session.
std::vector<std::string> SessionObjects() {
    std::vector<std::string> names;
    const char* session = std::getenv("HALVIK_IPC_SESSION");
    if (!session || !*session) return names;
    const halvik::CFolder folder = halvik::OpenObjectFolder();
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder.Path(), ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("halvik.", 0) == 0 && name.find(session) != std::string::npos) names.push_back(name);
    }
    return names;
}

// Whether a process named `name` runs below `root` (children, their children, ...).
bool RunsBelow(pid_t root, const std::string& name) {
    const std::string children = ReadFile("/proc/" + std::to_string(root) + "/task/" + std::to_string(root) + "/children");
    std::istringstream pids(children);
    for (pid_t pid = 0; pids >> pid;)
        if (ReadFile("/proc/" + std::to_string(pid) + "/comm").rfind(name, 0) == 0 || RunsBelow(pid, name)) return true;
    return false;
}

// Field 22 of /proc/PID/stat: tells a process from a later one with the same pid.
std::string StartTimeOf(pid_t pid) {
    const std::string text = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(text.substr(text.rfind(')') + 1));
    std::string field;
    for (int i = 3; i <= 22; ++i) fields >> field;
    return field;
}

// Polls `done` until it holds or 30 s have passed (processes ending in other processes).
template <typename Done>
bool Eventually(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Asks the top-level window titled `title` to close, as a window manager's close box does;
// false while there is none.
bool CloseWindow(Display* display, const std::string& title) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    bool asked = false;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return false;
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom remove = XInternAtom(display, "WM_DELETE_WINDOW", False);
    for (unsigned i = 0; i < count && !asked; ++i) {
        XTextProperty name {};
        if (!XGetWMName(display, children[i], &name) || !name.value) continue;
        const bool match = title == reinterpret_cast<const char*>(name.value);
        XFree(name.value);
        XWindowAttributes attributes {};
        if (!match || !XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = children[i];
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(remove);
        event.xclient.data.l[1] = CurrentTime;
        asked = XSendEvent(display, children[i], False, NoEventMask, &event) != 0;
    }
    if (children) XFree(children);
    XFlush(display);
    return asked;
}

class DemoHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/demo-host-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        fs::create_directory(folder_ / "tmp");
        // The spooler's helpers run as another user and pass through the host's folder.
        fs::permissions(folder_, fs::perms(0755));
        fs::permissions(folder_ / "tmp", fs::perms(0755));
    }
    void TearDown() override {
        // A host that failed to end it must not leave the detached process running.
        if (detached_ > 0) ::kill(detached_, SIGKILL);
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // Runs the host with the probe; the exit status, stdout in out_, stderr in err_.
    // `asUser` runs the host (`host`, a copy of it for that user) through a command
    // (another user's identity).
    int RunHost(const std::string& hostArguments, const std::string& asUser = "", const std::string& host = DEMO_HOST_PATH) {
        const fs::path out = folder_ / "out", err = folder_ / "err";
        const std::string command = "TMPDIR=" + (folder_ / "tmp").string() + " " + asUser + (asUser.empty() ? "" : " ") +
                                    host + " " + hostArguments + " >" + out.string() + " 2>" + err.string();
        const int status = std::system(command.c_str());
        out_ = ReadFile(out);
        err_ = ReadFile(err);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    bool HostFolderEmpty() const { return fs::is_empty(folder_ / "tmp"); }

    fs::path folder_;
    std::string out_, err_;
    pid_t detached_ = 0;
};

TEST_F(DemoHostTest, EveryMachineAnswersAProgramRunUnderTheHostAndNothingIsLeft) {
    const int result = RunHost("--list -- " DEMO_PROBE_PATH " check");
    EXPECT_EQ(result, 0) << out_ << err_;
    for (const char* product : {"KTR-6", "KTR-6H", "KTR-72C", "ZPM-17", "NMR-25", "VSP-30T", "LQB-40"}) {
        SCOPED_TRACE(product);
        const std::string queue = std::string("Halvik_") + product + "\tHalvik " + product + "\t/dev/bus/usb/001/";
        EXPECT_NE(out_.find(queue), std::string::npos) << out_;
        EXPECT_NE(out_.find(std::string("\n") + product + " connected state=2"), std::string::npos) << out_ << err_;
    }
    EXPECT_NE(out_.find("VSP-30T connected state=2 z=8800"), std::string::npos) << "the VSP-30T's Z stands at the top";
    EXPECT_TRUE(HostFolderEmpty()) << "the testbed and the spooler's folders are removed";
    EXPECT_TRUE(SessionObjects().empty()) << "the printers' mutexes are removed";
}

TEST_F(DemoHostTest, ADetachedProcessReachesTheSameMachineAndEndsWithTheProgram) {
    const fs::path report = folder_ / "detached";
    const int result = RunHost(std::string("-- ") + DEMO_PROBE_PATH + " detach " + report.string());
    EXPECT_EQ(result, 0) << err_;
    std::istringstream lines(ReadFile(report));
    pid_t detached = 0;
    std::string line;
    lines >> detached;
    detached_ = detached;
    lines.ignore();
    std::getline(lines, line);
    EXPECT_EQ(line.rfind("VSP-30T connected state=2", 0), 0u) << line;
    ASSERT_GT(detached, 0);
    // The host reaps it before it ends: the pid names no process any more.
    const bool gone = ::kill(detached, 0) == -1 && errno == ESRCH;
    EXPECT_TRUE(gone) << "the detached process still runs";
    if (gone) detached_ = 0;
    EXPECT_TRUE(HostFolderEmpty());
    EXPECT_TRUE(SessionObjects().empty());
}

TEST_F(DemoHostTest, TheProgramsExitStatusIsTheHostsAndBadUseIsRefused) {
    struct Case {
        std::string arguments;
        int status;
    };
    const Case cases[] = {
        {"-- sh -c 'exit 7'", 7},
        {"-- /nonexistent/program", 127},
        {"", 2},
        {"--bogus -- true", 2},
        {"--home", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(RunHost(c.arguments), c.status) << err_;
        EXPECT_TRUE(HostFolderEmpty());
    }
    EXPECT_NE(err_.find("usage: demo_host"), std::string::npos) << err_;
}

// A user without root rights runs the demo: the private spooler runs as that user and
// takes its queues from it.
TEST_F(DemoHostTest, AUserWithoutRootRightsRunsIt) {
    if (!OtherUser::Available()) GTEST_SKIP() << "needs root to run the host as another user (and setpriv)";
    OtherUser user;
    const std::string host = user.Copy(DEMO_HOST_PATH), probe = user.Copy(DEMO_PROBE_PATH);
    ASSERT_TRUE(user.Ready() && !host.empty() && !probe.empty() && user.CopyLibraries());
    ASSERT_EQ(::chown((folder_ / "tmp").c_str(), user.Uid(), user.Uid()), 0);
    EXPECT_EQ(RunHost("--list -- " + probe + " check", user.Shell({"HOME=" + (folder_ / "tmp").string()}), host), 0)
        << out_ << err_;
    EXPECT_NE(out_.find("VSP-30T connected state=2"), std::string::npos) << out_ << err_;
    EXPECT_NE(out_.find("KTR-6H connected state=2"), std::string::npos) << out_ << err_;
    EXPECT_TRUE(HostFolderEmpty());
}

TEST_F(DemoHostTest, AStopRequestEndsTheProgramAndTheHostCleansUp) {
    const std::string tmp = (folder_ / "tmp").string();
    const pid_t host = fork();
    if (host == 0) {
        setenv("TMPDIR", tmp.c_str(), 1);
        execl(DEMO_HOST_PATH, DEMO_HOST_PATH, "--", "sleep", "60", static_cast<char*>(nullptr));
        _exit(126);
    }
    ASSERT_GT(host, 0);
    // The host is up once its spooler has its queues and the program runs.
    EXPECT_TRUE(Eventually([&] { return RunsBelow(host, "sleep"); })) << "the program never started";
    ::kill(host, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(host, &status, 0), host);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM) << "the program ended by the request";
    EXPECT_TRUE(HostFolderEmpty());
    EXPECT_TRUE(SessionObjects().empty());
}

// demo_host killed outright (SIGKILL, no chance to clean up): the program and what it
// detached end with it, and the host's folder and shared objects go.
TEST_F(DemoHostTest, AHostKilledOutrightTakesItsProgramsAlong) {
    const std::string tmp = (folder_ / "tmp").string();
    const fs::path report = folder_ / "detached";
    const std::string script = std::string(DEMO_PROBE_PATH) + " detach " + report.string() + " && exec sleep 60";
    const pid_t host = fork();
    if (host == 0) {
        setenv("TMPDIR", tmp.c_str(), 1);
        execl(DEMO_HOST_PATH, DEMO_HOST_PATH, "--", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        _exit(126);
    }
    ASSERT_GT(host, 0);
    const bool reached = Eventually([&] { return fs::exists(report) && RunsBelow(host, "sleep"); });
    std::istringstream lines(ReadFile(report));
    lines >> detached_;
    ::kill(host, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(host, &status, 0), host);
    ASSERT_TRUE(reached) << "the detached process never reached the machine";
    ASSERT_GT(detached_, 0);

    EXPECT_TRUE(Eventually([&] { return ::kill(detached_, 0) == -1 && errno == ESRCH; }))
        << "the detached process still runs";
    EXPECT_TRUE(Eventually([&] { return HostFolderEmpty() && SessionObjects().empty(); }))
        << "the host's folder or shared objects are left";
    detached_ = 0;
}

// Folders of hosts that died before they could clean up go at the next start, with their
// shared objects; the folder of a host that still runs stays.
TEST_F(DemoHostTest, TheNextStartRemovesTheFolderOfAHostThatDied) {
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const std::string deadSession = "deadhost" + std::to_string(::getpid());
    const fs::path dead = folder_ / "tmp" / "halvik-demo-dead01", alive = folder_ / "tmp" / "halvik-demo-live01";
    for (const fs::path& folder : {dead, alive}) fs::create_directories(folder / "runtime");
    std::ofstream(dead / "host") << gone << " 12345 " << deadSession << "\n";
    std::ofstream(alive / "host") << ::getpid() << " " << StartTimeOf(::getpid()) << " livehost\n";
    const fs::path object = halvik::OpenObjectFolder().Path() + "/halvik.mapping.USB_Simulator_Owner_" + deadSession +
                            ".0123456789abcdef";
    std::ofstream(object) << "x";

    EXPECT_EQ(RunHost("-- true"), 0) << err_;
    EXPECT_FALSE(fs::exists(dead)) << "the dead host's folder is removed";
    EXPECT_FALSE(fs::exists(object)) << "and its shared objects";
    EXPECT_TRUE(fs::exists(alive / "host")) << "a running host's folder stays";
    std::error_code ignored;
    fs::remove(object, ignored);
}

// The demo's home is refused when any level above it could be changed by another user:
// one owned by another user, or one every user may write to without the sticky bit, could
// have the home swapped mid-session for a folder of theirs, where the programs would then
// write their settings. The refusal names that level and why; nothing is made below it.
TEST_F(DemoHostTest, AHomeBelowALevelAnotherUserMayChangeIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "a folder of another user needs root to make";
    struct Level {
        const char* name;
        uid_t owner;
        mode_t mode;
    };
    struct Case {
        const char* what;
        std::vector<Level> levels;  // from folder_ down; the home goes below the last
        const char* refusal;        // null: taken
        const char* atFault;        // the level the refusal names
    };
    const Case cases[] = {
        {"open to all without the sticky bit", {{"open", OtherUser::kNobody, 0777}}, "it belongs to another user", "open"},
        {"open to all two levels above",
         {{"open", 0, 0777}, {"mine", 0, 0700}},
         "other users may change what is in it",
         "open"},
        {"another user's, closed to others", {{"theirs", OtherUser::kNobody, 0755}}, "it belongs to another user", "theirs"},
        {"open to all with the sticky bit", {{"shared", 0, 01777}}, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path root = folder_ / "levels";
        fs::path level = root;
        ASSERT_TRUE(fs::create_directory(root));
        for (const Level& l : c.levels) {
            level /= l.name;
            ASSERT_EQ(::mkdir(level.c_str(), 0700), 0);
            ASSERT_EQ(::chown(level.c_str(), l.owner, l.owner), 0);
            ASSERT_EQ(::chmod(level.c_str(), l.mode), 0);
        }
        const fs::path home = level / "home";
        const int status = RunHost("--home " + home.string() + " -- true");
        if (c.refusal) {
            EXPECT_EQ(status, 1) << err_;
            EXPECT_NE(err_.find("\"" + (root / c.atFault).string() + "\": " + c.refusal), std::string::npos) << err_;
            EXPECT_FALSE(fs::exists(home)) << "a home was made where another user could swap it";
        } else {
            EXPECT_EQ(status, 0) << err_;
            EXPECT_TRUE(fs::is_directory(home / "config"));
        }
        EXPECT_TRUE(HostFolderEmpty());
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
}

// The calibration program run under the demo, as the service tool starts it, and closed by
// the operator: what it keeps (its settings, its save and work folders) lies in the demo's
// home, which outlives the demo, and neither in the user's own settings nor in the folder
// the demo removes.
TEST_F(DemoHostTest, TheProgramsKeepTheirSettingsAndResultsInTheDemosHome) {
    XvfbServer xvfb;
    if (xvfb.Display().empty()) GTEST_SKIP() << "Xvfb could not be started";
    Display* display = XOpenDisplay(xvfb.Display().c_str());
    ASSERT_NE(display, nullptr);
    const fs::path home = folder_ / "home", user = folder_ / "user";
    fs::create_directory(user);
    const std::string tmp = (folder_ / "tmp").string();
    const pid_t host = fork();
    if (host == 0) {
        setenv("TMPDIR", tmp.c_str(), 1);
        setenv("HOME", user.c_str(), 1);
        setenv("DISPLAY", xvfb.Display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            unsetenv(variable);
        execl(DEMO_HOST_PATH, DEMO_HOST_PATH, "--home", home.c_str(), "--", LUMETRA_PATH, static_cast<char*>(nullptr));
        _exit(126);
    }
    ASSERT_GT(host, 0);
    const bool closed = Eventually([&] { return CloseWindow(display, "Lumetra"); });
    if (!closed) ::kill(host, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(host, &status, 0), host);
    XCloseDisplay(display);
    ASSERT_TRUE(closed) << "the program's window never came up";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    const fs::path settings = home / "config" / "Halvik Corporation" / "Lumetra.ini";
    ASSERT_TRUE(fs::exists(settings)) << "the program saved its settings in the demo's home";
    EXPECT_FALSE(fs::exists(user / ".config")) << "the user's own settings are left alone";
    EXPECT_FALSE(fs::exists(user / ".local")) << "and the user's own data";
    const std::string text = ReadFile(settings);
    EXPECT_EQ(text.find(tmp), std::string::npos) << "the settings name the demo's temporary folder:\n" << text;
    for (const char* key : {"SaveDir=", "WorkDir="}) {
        const size_t at = text.find(key);
        ASSERT_NE(at, std::string::npos) << key;
        std::string folder = text.substr(at + std::strlen(key), text.find('\n', at) - at - std::strlen(key));
        folder.erase(std::remove(folder.begin(), folder.end(), '"'), folder.end());
        EXPECT_EQ(folder.rfind(home.string() + "/", 0), 0u) << key << folder;
    }
    EXPECT_EQ(fs::status(home).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(HostFolderEmpty());
}

}  // namespace
