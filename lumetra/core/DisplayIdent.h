#pragma once
// Which display belongs to which projector. The projectors' USB functions sit beside the
// printer on its hub; each one's serial ends in the hexadecimal digits of the serial in
// its monitor's EDID, which gives both sides one number, the monitor key.
#include "lumetra/core/PjCtrl.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One node of the USB tree: a device or one of its interfaces.
struct UsbNode {
    std::string id;          // "usb1" root hub, "1-2.3" device, "1-2.3:1.0" interface
    std::string parentId;    // empty for a root hub
    int port = 0;            // port on the parent hub; 0 for root hubs and interfaces
    std::string serial;      // the device's serial string, possibly empty
    int interfaceClass = -1; // class of an interface; -1 for a device
    bool IsInterface() const { return interfaceClass >= 0; }
};

class IUsbTree {
public:
    virtual ~IUsbTree() = default;
    virtual std::vector<UsbNode> Nodes() const = 0;
};

// The USB tree as sysfs lists it (root is /sys/bus/usb/devices, or a fixture copy).
class CSysfsUsbTree : public IUsbTree {
public:
    explicit CSysfsUsbTree(std::filesystem::path root = "/sys/bus/usb/devices");
    std::vector<UsbNode> Nodes() const override;

private:
    std::filesystem::path m_root;
};

// The spooler's port (device URI) of a printer queue, nullopt for an unknown queue.
using PrinterPortLookup = std::function<std::optional<std::string>(const std::string& printerName)>;
// The system spooler's answer.
PrinterPortLookup SpoolerPrinterPortLookup();

constexpr size_t kDeviceIdCapacity = 200;  // ids longer than this minus the NUL do not fit

// The printer-class interface of the USB printer behind the queue (matched by the serial in
// the queue's usb:// URI).
bool GetPrinterDeviceInstanceId(const std::string& printerName, std::string& id, const PrinterPortLookup& ports,
                                const IUsbTree& usb);
// The node above the printer interface (the printer's USB device); the last match wins.
bool GetPrinterParentDeviceId(const IUsbTree& usb, const std::string& printerId, std::string& parentId);
// The hub above a USB device.
bool GetUsbParentDeviceId(const IUsbTree& usb, const std::string& deviceId, std::string& hubId);
// Keys of the devices on ports 1 to 4 of the hub: -1 for the printer's own device (skipId),
// the monitor key of every other one. Slots without a device keep their value.
bool GetProjectorMonitorKeys(const IUsbTree& usb, const std::string& hubId, const std::string& skipId,
                             std::array<int, 4>& keys);

// The decimal number formed by the digits up to the first non-digit (0 when none).
int LeadingDecimal(std::string_view text);
// Instance id of a USB device: its node id, followed by "\" and its serial when it has one,
// so that, as usual for instance ids, the id ends in the serial.
std::string UsbInstanceId(const UsbNode& node);
// Key of a USB device: the last four characters of its instance id read as a number; 0 when
// the whole id has four characters or fewer.
int UsbMonitorKey(const UsbNode& node);
// Key of a monitor: the EDID serial (bytes 12 to 15) printed as "%06X" and read as a number.
// 0 for a blob too short to hold the serial.
int GetMonitorEdidKey(const std::vector<uint8_t>& edid);

struct DisplayModeInfo {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    unsigned long id = 0;  // the display system's own mode handle
};

// One display output with the monitor on it.
struct DisplayOutputInfo {
    std::string name;
    bool attached = false;  // part of the desktop (drives a screen area)
    bool primary = false;
    bool mirrored = false;  // shows the same area as another output
    std::vector<uint8_t> edid;
    std::vector<DisplayModeInfo> modes;
    int x = 0, y = 0, width = 0, height = 0;  // desktop area while attached
};

class IDisplaySystem {
public:
    virtual ~IDisplaySystem() = default;
    virtual bool Available() = 0;
    virtual std::vector<DisplayOutputInfo> Outputs() = 0;
    virtual bool SetMode(const std::string& output, const DisplayModeInfo& mode) = 0;
};

// X11 RandR: outputs, their modes and EDID (the output property, else /sys/class/drm).
std::unique_ptr<IDisplaySystem> CreateRandrDisplaySystem();

int GetMonitorKeyOfDisplay(IDisplaySystem& displays, const std::string& outputName);

struct DisplayCandidate {
    DisplayOutputInfo output;
    DisplayModeInfo mode;
};
// The outputs, in order, that may drive the projector of monitorKey in the mode: attached,
// neither primary nor mirrored, with that key and listing that mode. Key 0 names no projector.
std::vector<DisplayCandidate> FindProjectorDisplays(const std::vector<DisplayOutputInfo>& outputs, int monitorKey,
                                                    const tagPJ_INFO& mode);
