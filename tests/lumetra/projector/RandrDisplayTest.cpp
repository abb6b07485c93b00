// The RandR display system against a real X server (Xvfb) started for the test.
#include "DisplayIdent.h"
#include "XvfbServer.h"

#include <gtest/gtest.h>

#include <cstdlib>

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

TEST(RandrDisplaySystem, WithoutAServerNothingIsAvailable) {
    setenv("DISPLAY", ":65000", 1);  // nothing listens there
    auto displays = CreateRandrDisplaySystem();
    EXPECT_FALSE(displays->Available());
    EXPECT_TRUE(displays->Outputs().empty());
    EXPECT_FALSE(displays->SetMode("screen", {1920, 1080, 32, 1}));
}

}  // namespace
