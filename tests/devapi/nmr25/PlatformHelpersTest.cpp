// The platform helpers the NMR-25 library needs: INI sections of jig files, the rounded
// multiply-divide of the distance corrections, and keeping the computer awake.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <climits>
#include <fstream>
#include <string>
#include <vector>

#include "platform/KeepAwake.h"
#include "platform/MulDiv.h"
#include "platform/ProfileSection.h"
#include "tests/support/tecuma/TempFolder.h"

TEST(ProfileSection, ReadsOneSectionsEntries) {
    TempFolder folder("nmr25-ini");
    const std::string path = folder.Path() + "/jig.ini";
    // Mixes CRLF and LF line ends, ';' comment lines, a blank line, padded section names and
    // values, and an entry without '='. The expectations below show that entries come back
    // trimmed, while comments and blank lines are dropped.
    std::ofstream(path) << "; jig file\r\n[jig]\r\nVERSION=1.0\r\n\r\n  MACHINE = NMR  \r\n[ Detection_Pin ]\n; comment\n"
                           "REPEAT=3\nNOEQUALS\n[empty]\n[other]\nREPEAT=9\n";
    std::vector<std::string> entries;
    ASSERT_TRUE(halvik::ReadProfileSection(path, "JIG", entries)) << "names compare without regard to case";
    EXPECT_EQ(entries, (std::vector<std::string>{"VERSION=1.0", "MACHINE = NMR"}));
    ASSERT_TRUE(halvik::ReadProfileSection(path, "detection_pin", entries));
    EXPECT_EQ(entries, (std::vector<std::string>{"REPEAT=3", "NOEQUALS"}));
    ASSERT_TRUE(halvik::ReadProfileSection(path, "empty", entries)) << "there, but without entries";
    EXPECT_TRUE(entries.empty());
    // A missing section, a missing file and an empty path all return false.
    EXPECT_FALSE(halvik::ReadProfileSection(path, "missing", entries));
    EXPECT_FALSE(halvik::ReadProfileSection(folder.Path() + "/none.ini", "jig", entries));
    EXPECT_FALSE(halvik::ReadProfileSection("", "jig", entries));
    // 12 + 1 + 12 + 1 + the final NUL: the second entry no longer fits 26 bytes.
    ASSERT_TRUE(halvik::ReadProfileSection(path, "jig", entries, 26));
    EXPECT_EQ(entries, std::vector<std::string>{"VERSION=1.0"});
}

// Half-way results such as 1*1000000/2000000 = 0.5 round to 1, and -0.5 rounds to -1. The first
// case's product, 1000500*1000000, needs more than 32 bits before dividing.
TEST(MulDiv, RoundsHalvesAwayFromZero) {
    const struct {
        int32_t a, b, c;
        // nullopt marks a division by zero or a result outside int32, such as INT32_MIN / -1.
        std::optional<int32_t> want;
    } cases[] = {
        {1000500, 1000000, 1000000, 1000500}, {1, 1000000, 3, 333333},   {2, 1000000, 3, 666667},
        {1, 1000000, 2000000, 1},             {-1, 1000000, 2000000, -1}, {1, -1000000, 2000000, -1},
        {-1, -1000000, 2000000, 1},           {5, 7, 0, std::nullopt},    {INT32_MAX, 1000000, 1, std::nullopt},
        {INT32_MIN, 1, -1, std::nullopt},     {INT32_MIN, 1, 1, INT32_MIN},
    };
    for (const auto& c : cases) EXPECT_EQ(halvik::MulDivRounded(c.a, c.b, c.c), c.want) << c.a << "*" << c.b << "/" << c.c;
}

TEST(KeepAwake, BeginAndEndPairUpAndLeaveNoChild) {
    halvik::SystemKeepAwake awake;
    awake.End();  // without Begin: nothing to end
    awake.Begin("test");
    // Holding may be false where keeping awake is unavailable, so it is only reported.
    const bool holding = awake.Holding();
    awake.Begin("again");  // still the one request
    awake.End();
    EXPECT_FALSE(awake.Holding());
    // With no children left, waitpid returns -1, so whatever Begin started has been reaped.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "no child left behind (holding: " << holding << ")";
}
