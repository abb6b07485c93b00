// Display identification from a fixture USB tree, EDID blobs and a fake display system.
#include "lumetra/core/DisplayIdent.h"
#include "lumetra/core/PjCtrlDisplay.h"
#include "tests/support/calib/FakeDisplays.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

const char* kUsbFixture = HALVIK_SOURCE_DIR "/tests/lumetra/projector/fixtures/usb";

PrinterPortLookup Ports() {
    return [](const std::string& name) -> std::optional<std::string> {
        if (name == "Halvik VSP-30T")
            return "usb://Halvik/VSP-30T?serial=PRN0042";
        if (name == "Network printer")
            return "socket://10.0.0.2";
        return std::nullopt;
    };
}

TEST(PjInfoPreset, TableEndsAtQvgaAndRejectsOutOfRange) {
    tagPJ_INFO info;
    ASSERT_TRUE(GetPjInfoPreset(12, info));
    EXPECT_STREQ(info.name, "QVGA (320 x 240)");
    EXPECT_EQ(info.width, 320);
    EXPECT_EQ(info.height, 240);
    EXPECT_EQ(info.bitsPerPixel, 32);
    for (int bad : {13, -1}) {
        tagPJ_INFO untouched;
        untouched.width = 7;
        EXPECT_FALSE(GetPjInfoPreset(bad, untouched));
        EXPECT_EQ(untouched.width, 7);
    }
    CPjInfo byDefault;
    EXPECT_STREQ(byDefault.name, "FWXGA (1366 x 768)");
    EXPECT_EQ(byDefault.width, 1366);
}

TEST(UsbTree, KeyChainFromPrinterToProjectorKeys) {
    CSysfsUsbTree usb(kUsbFixture);
    std::string printerId, deviceId, hubId;
    ASSERT_TRUE(GetPrinterDeviceInstanceId("Halvik VSP-30T", printerId, Ports(), usb));
    EXPECT_EQ(printerId, "1-1.2:1.0");
    ASSERT_TRUE(GetPrinterParentDeviceId(usb, printerId, deviceId));
    EXPECT_EQ(deviceId, "1-1.2");
    ASSERT_TRUE(GetUsbParentDeviceId(usb, deviceId, hubId));
    EXPECT_EQ(hubId, "1-1");

    std::array<int, 4> keys{0, 0, 0, 0};
    ASSERT_TRUE(GetProjectorMonitorKeys(usb, hubId, deviceId, keys));
    // Port 1: serial ending 1234; port 2: the printer itself; port 3: a serial ending in hex
    // letters names no projector; port 4: the serial "5678" itself, which the instance id
    // ends in. The device on port 5 is ignored.
    EXPECT_EQ(keys, (std::array<int, 4>{1234, -1, 0, 5678}));
}

TEST(UsbTree, ChainStopsWhereTheTreeHasNoAnswer) {
    CSysfsUsbTree usb(kUsbFixture);
    std::string id;
    EXPECT_FALSE(GetPrinterDeviceInstanceId("Unknown", id, Ports(), usb));
    EXPECT_FALSE(GetPrinterDeviceInstanceId("Network printer", id, Ports(), usb));
    EXPECT_FALSE(GetPrinterParentDeviceId(usb, "9-9:1.0", id));
    EXPECT_FALSE(GetUsbParentDeviceId(usb, "usb1", id));  // a root hub has no parent
    std::array<int, 4> keys{0, 0, 0, 0};
    EXPECT_FALSE(GetProjectorMonitorKeys(usb, "7-7", "7-7.1", keys));
    EXPECT_EQ(keys, (std::array<int, 4>{0, 0, 0, 0}));

    CSysfsUsbTree missing(std::string(kUsbFixture) + "/absent");
    EXPECT_TRUE(missing.Nodes().empty());
}

TEST(MonitorKey, EdidSerialPrintedInHexAndReadAsDecimal) {
    struct Case {
        uint32_t serial;
        int key;
    } cases[] = {
        {0x1234, 1234},       // "001234"
        {0x5678, 5678},
        {0x0A1234, 0},        // "0A1234": digits stop at the letter
        {0xABCDEF, 0},        // begins with a letter
        {0x12345678, 12345678},
        {0x1234ABCD, 1234},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetMonitorEdidKey(MakeEdid(c.serial)), c.key) << std::hex << c.serial;
    // Too short to hold the serial: no key, and nothing read beyond the blob.
    EXPECT_EQ(GetMonitorEdidKey(std::vector<uint8_t>(15, 0x11)), 0);
    EXPECT_EQ(GetMonitorEdidKey({}), 0);

    EXPECT_EQ(LeadingDecimal("0042x"), 42);
    EXPECT_EQ(LeadingDecimal("x42"), 0);
}

// The USB side reads the last four characters of the whole instance id (which ends in the
// serial when the device has one); 0 only when that id has four characters or fewer.
TEST(MonitorKey, UsbKeyIsTheInstanceIdsLastFourCharacters) {
    struct Case {
        const char* id;
        const char* serial;
        int key;
    } cases[] = {
        {"1-2.3", "1234", 1234},        // a serial of just four digits still names its projector
        {"1-2.3", "PJ0001234", 1234},
        {"1-2.3", "ABCD5678", 5678},
        {"1-2.3", "123", 0},            // the id's last four are "\123": no leading digit
        {"1-2.3", "12A4", 12},          // digits up to the first non-digit
        {"1-2.3", "", 0},               // no serial: the id's own last four, "-2.3"
        {"3-12345", "", 2345},
        {"1-2", "", 0},                 // the whole id has four characters or fewer
        {"usb1", "", 0},
    };
    for (const auto& c : cases) {
        UsbNode node;
        node.id = c.id;
        node.serial = c.serial;
        EXPECT_EQ(UsbMonitorKey(node), c.key) << c.id << " " << c.serial;
    }
    UsbNode serialOnly;
    serialOnly.id = "1-4";
    serialOnly.serial = "1234";
    EXPECT_EQ(UsbInstanceId(serialOnly), "1-4\\1234");
}

class DisplayChoice : public ::testing::Test {
protected:
    void SetUp() override {
        auto primary = MakeOutput("DP-1", 0x1234, {kMode1366}, 0, 0);
        primary.primary = true;
        auto mirror = MakeOutput("HDMI-1", 0x1234, {kMode1366}, 0, 0);
        mirror.mirrored = true;
        auto lettered = MakeOutput("HDMI-4", 0xABCDEF, {kMode1366});
        auto noMode = MakeOutput("HDMI-3", 0x5678, {kMode1920});
        auto detached = MakeOutput("DVI-1", 0x5678, {kMode1366});
        detached.attached = false;
        auto projector = MakeOutput("HDMI-2", 0x1234, {kMode1920, kMode1366});
        displays->outputs = {primary, mirror, lettered, noMode, detached, projector};
        param.PjInfo = CPjInfo();
    }

    std::shared_ptr<FakeDisplaySystem> displays = std::make_shared<FakeDisplaySystem>();
    CProjectionParam param;
};

TEST_F(DisplayChoice, PrimaryAndMirroredDisplaysAreNeverChosen) {
    CEnabledDispPjCtrl pj(displays);
    EXPECT_EQ(pj.SetDisplayMode(param, 1234), PJ_OK);
    EXPECT_EQ(pj.DeviceName(), "HDMI-2");
    ASSERT_EQ(displays->setModes.size(), 1u);
    EXPECT_EQ(displays->setModes[0].first, "HDMI-2");
    EXPECT_EQ(displays->setModes[0].second.id, kMode1366.id);
}

TEST_F(DisplayChoice, DisplaysWithoutTheModeOrDetachedOrKeyZeroAreNotFound) {
    CEnabledDispPjCtrl pj(displays);
    EXPECT_EQ(pj.SetDisplayMode(param, 5678), PJ_DISPLAY_NOT_FOUND_MULTI);
    EXPECT_EQ(pj.SetDisplayMode(param, 0), PJ_DISPLAY_NOT_FOUND_MULTI);  // the lettered EDID gives 0
    EXPECT_TRUE(pj.DeviceName().empty());
    EXPECT_TRUE(displays->setModes.empty());
}

TEST_F(DisplayChoice, RefusedModeChangeKeepsTheDeviceName) {
    displays->refuse = true;
    CEnabledDispPjCtrl pj(displays);
    EXPECT_EQ(pj.SetDisplayMode(param, 1234), PJ_MODE_REFUSED);
    EXPECT_EQ(pj.DeviceName(), "HDMI-2");
}

TEST_F(DisplayChoice, OpenReportsMissingSystemRefusalAndHowManyDisplaysMatched) {
    {
        displays->available = false;
        CEnabledDispPjCtrl pj(displays);
        EXPECT_EQ(pj.Open(param, 1234), PJ_NO_DISPLAY_LIBRARY);
        displays->available = true;
    }
    {
        CEnabledDispPjCtrl pj(displays);
        EXPECT_EQ(pj.Open(param, 5678), PJ_DISPLAY_NOT_FOUND);  // none matched
        // One match, but no screen of that name to put the window on.
        EXPECT_EQ(pj.Open(param, 1234), PJ_DISPLAY_NOT_FOUND);
    }
    {
        displays->outputs.push_back(MakeOutput("HDMI-5", 0x1234, {kMode1366}, 3286, 0));
        CEnabledDispPjCtrl pj(displays);
        EXPECT_EQ(pj.Open(param, 1234), PJ_DISPLAY_NOT_FOUND_MULTI);
        displays->refuse = true;
        EXPECT_EQ(pj.Open(param, 1234), PJ_MODE_REFUSED);
    }
}

}  // namespace
