#pragma once
// The connection operations that every USB controller class shares: the model name, the
// embedded simulator and USB ports, printer enumeration, connect, disconnect and the
// switch to the simulator.
#include <mutex>
#include <string>

#include "devapi/frame/RemoteController.h"
#include "devapi/frame/USBRemotePortSimulator.h"

class CUSBRemoteController : public CRemoteController {
public:
    explicit CUSBRemoteController(const char* modelName, const ProtocolProfile& profile = kDeviceStatusProtocol);

    int EnumPrinters() override;
    std::string GetPrinterName() override;
    const char* GetPrinterNameAt(int index) override;
    bool Connect(const char* printerName) override;
    bool Disconnect() override;
    bool UseSimulator(uint32_t window) override;
    bool GetDeviceId(std::string& text) override;

    const std::string& ModelName() const { return modelName_; }
    CUSBRemoteControlPort& UsbPort() { return usbPort_; }
    CUSBRemotePortSimulator& SimulatorPort() { return simulator_; }

protected:
    // Both ports are USB ports at heart, so the current one offers the USB port's operations.
    CUSBRemoteControlPort& CurrentUsbPort() { return *static_cast<CUSBRemoteControlPort*>(CurrentPort()); }

    // Threads of one program that share the library connect, switch and disconnect one at
    // a time: these change the ports' names, devices and mutexes, which the exchanges'
    // lock does not cover (it is made by the very connect).
    std::recursive_mutex connection_;
    // Declared in construction order; destroyed in reverse: USB port, simulator, name.
    std::string modelName_;
    CUSBRemotePortSimulator simulator_;
    CUSBRemoteControlPort usbPort_;
};
