#pragma once
// Hosts a UsbFunction as a USB printer-class device under umockdev, so that libusb reaches
// it through usbfs at "/dev/bus/usb/001/NNN" exactly as it reaches a real printer. The
// process must run under umockdev-wrapper, or, to serve only the programs it starts, have
// "libumockdev-preload.so.0" in its LD_PRELOAD variable (the children inherit it, and the
// testbed's UMOCKDEV_DIR). Several printers may be attached at once.
#include <cstdint>
#include <memory>
#include <string>

#include "devsim/emulator/UsbFunction.h"

namespace devsim {

class UmockdevPrinter {
public:
    // Plugs the function in at the lowest free address. The function must outlive this
    // object; it is called from umockdev's worker thread, one transfer at a time.
    UmockdevPrinter(UsbFunction& function, uint16_t vendorId, uint16_t productId);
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
    struct Device;
    std::shared_ptr<Device> device_;
    int address_;
    std::string devicePath_;
    std::string sysPath_;
    void* handler_;
};

}  // namespace devsim
