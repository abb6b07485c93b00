#pragma once
// Hosts a devsim::UsbFunction in process: a UsbPrinterDevice that hands every transfer to
// the function, and a USB port that opens it instead of a real device. Everything else
// (header of vendor requests, locking, the engine) runs as it does against hardware.
#include <atomic>
#include <string>

#include "devapi/frame/RemoteControlPort.h"
#include "devapi/frame/USBRemoteController.h"
#include "devsim/emulator/UsbFunction.h"
#include "platform/UsbPrinter.h"

class FunctionDevice : public halvik::UsbPrinterDevice {
public:
    explicit FunctionDevice(devsim::UsbFunction& function) : function_(function) {}
    int ControlIn(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, void* buffer, uint16_t length) override;
    bool ControlOut(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, const void* data, uint16_t length) override;
    bool DeviceId(char* buffer, size_t length) override;
    int BulkRead(void* buffer, size_t length, unsigned timeoutMs) override;
    bool BulkWrite(const void* data, size_t length, unsigned timeoutMs) override;

private:
    devsim::UsbFunction& function_;
};

class FunctionPort : public CUSBRemoteControlPort {
public:
    explicit FunctionPort(devsim::UsbFunction* function = nullptr) : function_(function) {}
    void SetFunction(devsim::UsbFunction* function) { function_ = function; }
    // Makes every Lock fail, as a mutex held elsewhere for longer than the time-out does.
    void SetLockBlocked(bool blocked) { lockBlocked_ = blocked; }
    // A file that stands in for the device's node, locked as a real node is (from the
    // next open on).
    void SetNodePath(const std::string& path) { nodePath_ = path; }
    int OpenCount() const { return openCount_; }

    bool LookupDevicePath(const std::string& printerName, std::string& devicePath) override;
    int OpenDevice(const std::string& printerName, const std::string& devicePath) override;
    bool Lock(uint32_t timeoutMs) override;

private:
    devsim::UsbFunction* function_;
    bool lockBlocked_ = false;
    std::string nodePath_;
    int openCount_ = 0;
};

// A printer name no other test process uses, so the cross-process mutex is private.
std::string UniquePrinterName(const std::string& base);

// A controller over a FunctionPort, for engine tests.
class FunctionController : public CUSBRemoteController {
public:
    explicit FunctionController(devsim::UsbFunction& function, const ProtocolProfile& profile = kDeviceStatusProtocol)
        : CUSBRemoteController("Halvik Test", profile), port_(&function) {
        SwitchPort(&port_);
    }
    FunctionPort& Port() { return port_; }

private:
    FunctionPort port_;
};

// Removes the cross-process mutex a test printer created.
void RemovePrinterMutex(const std::string& printerName);
