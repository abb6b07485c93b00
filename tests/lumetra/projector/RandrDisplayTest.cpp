// The RandR display system against a real X server (Xvfb) started for the test.
#include "DisplayIdent.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// An Xvfb on a display number it picks itself; stopped when the object goes.
class XvfbServer {
public:
    XvfbServer() {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        const std::string fd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                              nullptr};
        if (posix_spawnp(&m_pid, "Xvfb", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
            m_pid = -1;
        close(fds[1]);
        char number[16] = {};
        const ssize_t n = m_pid > 0 ? read(fds[0], number, sizeof number - 1) : 0;
        close(fds[0]);
        if (n > 0)
            m_display = ":" + std::to_string(std::atoi(number));
    }
    ~XvfbServer() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    const std::string& Display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

TEST(RandrDisplaySystem, ListsTheServersOutputAndSetsItsMode) {
    XvfbServer server;
    if (server.Display().empty())
        GTEST_SKIP() << "Xvfb could not be started";
    setenv("DISPLAY", server.Display().c_str(), 1);
    auto displays = CreateRandrDisplaySystem();
    ASSERT_TRUE(displays->Available());
    const auto outputs = displays->Outputs();
    ASSERT_FALSE(outputs.empty());
    const DisplayOutputInfo& out = outputs.front();
    EXPECT_TRUE(out.attached);
    EXPECT_FALSE(out.mirrored);
    EXPECT_EQ(out.width, 1920);
    EXPECT_EQ(out.height, 1080);
    ASSERT_FALSE(out.modes.empty());
    EXPECT_EQ(out.modes.front().bitsPerPixel, 32);  // depth 24 is stored in 32 bits
    EXPECT_TRUE(displays->SetMode(out.name, out.modes.front()));
    EXPECT_FALSE(displays->SetMode("no-such-output", out.modes.front()));
    // The virtual screen has no EDID, so it names no projector.
    EXPECT_EQ(GetMonitorKeyOfDisplay(*displays, out.name), 0);
    tagPJ_INFO mode;
    GetPjInfoPreset(0, mode);
    EXPECT_TRUE(FindProjectorDisplays(outputs, 1234, mode).empty());
}

TEST(RandrDisplaySystem, WithoutAServerNothingIsAvailable) {
    setenv("DISPLAY", ":65000", 1);  // nothing listens there
    auto displays = CreateRandrDisplaySystem();
    EXPECT_FALSE(displays->Available());
    EXPECT_TRUE(displays->Outputs().empty());
    EXPECT_FALSE(displays->SetMode("screen", {1920, 1080, 32, 1}));
}

}  // namespace
