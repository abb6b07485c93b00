#pragma once
// Hosts a UsbFunction as a USB printer-class device under umockdev, so that libusb reaches
// it through usbfs at "/dev/bus/usb/001/NNN" exactly as it reaches a real printer. The
// process must run under umockdev-wrapper, or, to serve only the programs it starts, have
// "libumockdev-preload.so.0" in its LD_PRELOAD variable (the children inherit it, and the
// testbed's UMOCKDEV_DIR). Several printers may be attached at once.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "devsim/emulator/UsbFunction.h"

namespace devsim {

// A USB hub plugged into the root hub, listed in sysfs as the kernel lists one ("1-P", with
// its devices "1-P.N" below it), for programs that walk the USB tree from a printer to the
// devices beside it. Nothing opens the hub or the plain devices on its ports.
class UmockdevHub {
public:
    UmockdevHub();
    // Unplugs the hub and the plain devices on it; printers on it must be unplugged first.
    ~UmockdevHub();
    UmockdevHub(const UmockdevHub&) = delete;
    UmockdevHub& operator=(const UmockdevHub&) = delete;

    // "1-P"
    const std::string& Name() const { return name_; }
    const std::string& SysPath() const { return sysPath_; }
    // A vendor-specific device with a serial on port `port` (1 to 15), such as a monitor's
    // USB function; it has no device node.
    void AddDevice(int port, const std::string& serial);

private:
    int address_;
    std::string name_;
    std::string sysPath_;
    std::vector<std::pair<int, std::string>> devices_;  // address, sysfs path
};

class UmockdevPrinter {
public:
    // Plugs the function in at the lowest free address. The function must outlive this
    // object; it is called from umockdev's worker thread, one transfer at a time.
    UmockdevPrinter(UsbFunction& function, uint16_t vendorId, uint16_t productId);
    // Plugs it into port `port` of `hub`, listed in sysfs with its serial and its
    // printer-class interface ("1-P.N:1.0"), as the kernel lists a printer. The hub must
    // outlive this object.
    UmockdevPrinter(UsbFunction& function, uint16_t vendorId, uint16_t productId, const UmockdevHub& hub, int port);
    // Unplugs the device; handles still open on it fail from then on.
    ~UmockdevPrinter();
    UmockdevPrinter(const UmockdevPrinter&) = delete;
    UmockdevPrinter& operator=(const UmockdevPrinter&) = delete;

    // "/dev/bus/usb/001/NNN"
    const std::string& DevicePath() const { return devicePath_; }
    // While busy, claiming the printer interface fails with EBUSY, as when the spooler's
    // backend or a kernel driver holds it.
    void SetBusy(bool busy);
    // Lets programs of other users (started with the preload) reach the testbed: they may
    // read it and make their event sockets in it. The device's node is then writable by
    // everyone, as the udev rule makes it for the user at the seat, or, with
    // `nodeWritable` false, only readable, as a printer's node is for users outside its group.
    void OpenToEveryUser(bool nodeWritable) const;
    // Ends the process's testbed and removes its folder, once every printer is unplugged;
    // false while one is still attached. A printer attached later opens a new one.
    static bool CloseTestbed();

private:
    UmockdevPrinter(UsbFunction& function, uint16_t vendorId, uint16_t productId, const UmockdevHub* hub, int port);

    struct Device;
    std::shared_ptr<Device> device_;
    int address_;
    std::string devicePath_;
    std::string sysPath_;
    std::string interfacePath_;  // empty when sysfs lists no interface
    void* handler_;
};

}  // namespace devsim
