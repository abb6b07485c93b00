#pragma once
// Shared pieces of the calibration program's tests: one QApplication per test program (as the
// service tool's tests have it), a private folder, a USB tree in memory and the projectors'
// displays.
#include "lumetra/core/DisplayIdent.h"
#include "tests/support/calib/FakeDisplays.h"
#include "tests/support/tecuma/QtTestApp.h"
#include "tests/support/tecuma/TempFolder.h"

#include <memory>
#include <string>
#include <vector>

// A private folder of one test, with paths inside it.
class TestFolder : public TempFolder {
public:
    TestFolder() : TempFolder("lumetra-app") {}
    std::string operator/(const std::string& name) const { return Path() + "/" + name; }
};

// A USB tree of fixed nodes.
class MemoryUsbTree : public IUsbTree {
public:
    std::vector<UsbNode> Nodes() const override { return nodes; }
    std::vector<UsbNode> nodes;
};

constexpr int kNoDevice = 0;
constexpr int kPrinterPort = -1;

// A hub "1-1" whose ports 1 to 4 hold: kNoDevice, the printer (kPrinterPort, serial
// printerSerial) or a projector's USB function whose serial ends in the monitor key.
inline std::shared_ptr<MemoryUsbTree> HubTree(const std::string& printerSerial, const std::vector<int>& ports) {
    auto tree = std::make_shared<MemoryUsbTree>();
    tree->nodes.push_back({"usb1", "", 0, "", -1});
    tree->nodes.push_back({"1-1", "usb1", 1, "", -1});
    for (size_t i = 0; i < ports.size(); ++i) {
        const int port = int(i) + 1;
        const std::string id = "1-1." + std::to_string(port);
        if (ports[i] == kPrinterPort) {
            tree->nodes.push_back({id, "1-1", port, printerSerial, -1});
            tree->nodes.push_back({id + ":1.0", id, 0, "", 7});
        } else if (ports[i] != kNoDevice) {
            tree->nodes.push_back({id, "1-1", port, "PJ" + std::to_string(ports[i]), -1});
        }
    }
    return tree;
}

// Displays whose monitors carry the given keys, each offering the 1366 x 768 mode.
inline std::shared_ptr<FakeDisplaySystem> ProjectorDisplays(const std::vector<int>& keys) {
    auto displays = std::make_shared<FakeDisplaySystem>();
    DisplayOutputInfo primary = MakeOutput("eDP-1", 0x9999, {kMode1920}, 0, 0);
    primary.primary = true;
    displays->outputs.push_back(primary);
    int x = 1920;
    for (int key : keys) {
        // The EDID serial printed in hexadecimal reads as the key's decimal digits.
        const uint32_t serial = uint32_t(std::stoul(std::to_string(key), nullptr, 16));
        displays->outputs.push_back(MakeOutput("HDMI-" + std::to_string(key), serial, {kMode1366}, x, 0));
        x += 1366;
    }
    return displays;
}
