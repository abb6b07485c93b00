#pragma once
// What a USB printer-class function answers, independent of how it is reached: the
// in-process test port, the simulator link's shared block and usbfs under umockdev all
// drive a machine through this one face.
#include <cstddef>
#include <cstdint>
#include <string>

namespace devsim {

struct UsbSetup {
    uint8_t requestType;  // 0xC1 vendor IN, 0x41 vendor OUT, 0xA1 class IN (device ID)
    uint8_t request;
    uint16_t value;
    uint16_t index;
    uint16_t length;      // wLength: bytes of the data stage
};

class UsbFunction {
public:
    virtual ~UsbFunction() = default;
    // Device-to-host control transfer: writes at most setup.length bytes to data and
    // returns their count, or -1 to stall.
    virtual int ControlIn(const UsbSetup& setup, uint8_t* data) = 0;
    // Host-to-device control transfer with its setup.length data bytes; false stalls.
    virtual bool ControlOut(const UsbSetup& setup, const uint8_t* data) = 0;
    // Bulk IN: at most `length` bytes; 0 when there is nothing to send now; -1 stalls.
    virtual int BulkIn(uint8_t* data, size_t length) = 0;
    // Bulk OUT; false stalls.
    virtual bool BulkOut(const uint8_t* data, size_t length) = 0;
    // False once the function has gone (unplugged): every transfer then fails.
    virtual bool Present() const = 0;
    // Identification, for descriptors and the IEEE-1284 device ID.
    virtual std::string DeviceIdText() const = 0;  // "MFG:Halvik;MDL:VSP-30T;CMD:...;SN:...;"
    virtual std::string Manufacturer() const = 0;  // "Halvik"
    virtual std::string Product() const = 0;       // "VSP-30T"
    virtual std::string SerialNumber() const = 0;
};

}  // namespace devsim
