// The RandR display system against a real X server (Xvfb) started for the test.
#include "lumetra/core/DisplayIdent.h"
#include "tests/support/calib/XvfbServer.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/calib/XvfbModes.h"

namespace {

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

TEST(RandrDisplaySystem, AModeTheServerRefusesIsAFailureNotTheProgramsEnd) {
    XvfbServer server;
    if (server.Display().empty())
        GTEST_SKIP() << "Xvfb could not be started";
    setenv("DISPLAY", server.Display().c_str(), 1);
    // This program has no toolkit of its own catching X errors: Xlib's default handler would
    // end it at the first refusal.
    Display* admin = XOpenDisplay(server.Display().c_str());
    ASSERT_NE(admin, nullptr);
    const unsigned long tooLarge = MakeXvfbMode(admin, 2560, 1440, false);
    const unsigned long smaller = MakeXvfbMode(admin, 1366, 768, true);
    auto displays = CreateRandrDisplaySystem();
    const std::string output = displays->Outputs().at(0).name;

    EXPECT_FALSE(displays->SetMode(output, {2560, 1440, 32, tooLarge}));
    EXPECT_EQ(displays->Outputs().at(0).width, 1920);
    EXPECT_FALSE(displays->SetMode(output, {1366, 768, 32, 987654}));  // no such mode
    // And the next change works: it counts once the server shows the mode.
    EXPECT_TRUE(displays->SetMode(output, {1366, 768, 32, smaller}));
    EXPECT_EQ(displays->Outputs().at(0).width, 1366);
    EXPECT_EQ(displays->Outputs().at(0).height, 768);
    XCloseDisplay(admin);
}

TEST(RandrDisplaySystem, WithoutAServerNothingIsAvailable) {
    setenv("DISPLAY", ":65000", 1);  // nothing listens there
    auto displays = CreateRandrDisplaySystem();
    EXPECT_FALSE(displays->Available());
    EXPECT_TRUE(displays->Outputs().empty());
    EXPECT_FALSE(displays->SetMode("screen", {1920, 1080, 32, 1}));
}

}  // namespace
