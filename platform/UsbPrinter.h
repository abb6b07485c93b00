#pragma once
// A USB printer-class device on libusb-1.0. The interface is claimed for each exchange
// and released after it, so the CUPS usb backend can print between exchanges; an
// interface that someone else holds is waited for, within the claim wait.
//
// The kernel lets one open file claim an interface at a time, and makes no claim (nor any
// other request) through a node opened only for reading. An exchange that holds the claim
// from its command to its reply therefore cannot be cut into by another program, whatever
// a user who may only read the node does.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace halvik {

class Clock;

// How long an exchange waits for an interface that another process holds, and on which
// clock; tests give a fake one.
struct ClaimWait {
    Clock* clock = nullptr;  // null: the system clock
    uint32_t timeoutMs = 10000;
};

class UsbPrinterDevice {
public:
    // Device path of the attached printer that a CUPS "usb://MAKE/MODEL?serial=S" URI
    // names: the device whose IEEE-1284 ID has that MFG and MDL and whose serial number
    // matches. The path has the form "/dev/bus/usb/BBB/DDD". Empty when none matches; when
    // a printer was there that this user may not open, or USB could not be used at all,
    // `why` (when given) says so.
    static std::string FindDevicePath(const std::string& deviceUri, const ClaimWait& wait = {},
                                      std::string* why = nullptr);
    // Null when the path names no attached device or it cannot be opened; when this user may
    // not open it, or USB could not be used at all, `why` (when given) says so.
    static std::unique_ptr<UsbPrinterDevice> Open(const std::string& devicePath, const ClaimWait& wait = {},
                                                  std::string* why = nullptr);

    enum class Hold { Held, Busy, Failed };

    virtual ~UsbPrinterDevice() = default;
    // Claims the interface until Let(), so that the transfers made meanwhile are one
    // exchange no other program's transfer comes between; holds nest. While another
    // program holds the interface it is tried again until `wait` runs out (Busy).
    // A device with no interface to claim (an in-process host) holds nothing.
    virtual Hold HoldInterface(const ClaimWait& /*wait*/) { return Hold::Held; }
    virtual void Let() {}
    // Control transfers (bmRequestType 0xC1/0x41 for vendor requests); bytes read or -1.
    virtual int ControlIn(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, void* buffer, uint16_t length) = 0;
    virtual bool ControlOut(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, const void* data, uint16_t length) = 0;
    // IEEE-1284 device ID (class request 0xA1, GET_DEVICE_ID) without its 2-byte length,
    // NUL-terminated within `length`; false on failure.
    virtual bool DeviceId(char* buffer, size_t length) = 0;
    // Bulk IN: bytes read, 0 when nothing came within the time-out, -1 on failure.
    virtual int BulkRead(void* buffer, size_t length, unsigned timeoutMs) = 0;
    // Bulk OUT: true when every byte was written.
    virtual bool BulkWrite(const void* data, size_t length, unsigned timeoutMs) = 0;
};

}  // namespace halvik
