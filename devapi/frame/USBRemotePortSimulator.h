#pragma once
// The port that talks to the device simulator program instead of a machine: the USB
// port's logic (printer name, open, lock, protocol) over a shared block and named
// events in place of the printer-class driver.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "devapi/frame/RemoteControlPort.h"
#include "devapi/include/SimulatorIpcBlock.h"

namespace halvik {
class NamedEvent;
class SharedMemory;
}

class CUSBRemotePortSimulator : public CUSBRemoteControlPort {
public:
    // Stands in for posting a device-change message (wParam 7 "device nodes changed",
    // lParam 0) to the notify window; windows are opaque integers here.
    using DeviceChangeCallback = std::function<void(uint32_t window, uint32_t wParam, uint32_t lParam)>;
    static constexpr uint32_t kDeviceNodesChanged = 7;
    static constexpr uint8_t kRequestVendorIn = 0xC1;
    static constexpr uint8_t kRequestVendorOut = 0x41;
    static constexpr uint8_t kRequestClassIn = 0xA1;
    static constexpr int kDeviceIdReplyLength = 4092;

    CUSBRemotePortSimulator();
    ~CUSBRemotePortSimulator() override;

    bool PrintStream(const DeviceFile& file, const char* documentName) override;
    bool BulkOut(const void* data, int length) override;
    int BulkIn(void* buffer, int length) override;

    bool LookupDevicePath(const std::string& printerName, std::string& devicePath) override;
    int OpenDevice(const std::string& printerName, const std::string& devicePath) override;
    bool CloseDevice(int handle) override;
    bool QueryDeviceId(int handle, char* buffer, int length) override;
    int VendorIn(int handle, uint8_t request, uint16_t value, uint16_t index, void* buffer, uint16_t length) override;
    bool VendorOut(int handle, uint8_t request, uint16_t value, uint16_t index, const void* payload, uint16_t length) override;

    void SetNotifyWindow(uint32_t window) { notifyWindow_ = window; }
    uint32_t NotifyWindow() const { return notifyWindow_; }
    // The program's main window, written into the block before a transfer while the
    // block's field is still 0; 0 (the default) means the program has none.
    void SetClientWindow(uint32_t window) { clientWindow_ = window; }
    void SetDeviceChangeCallback(DeviceChangeCallback callback) { onDeviceChange_ = std::move(callback); }

private:
    // A transfer area checked against the mapping's bounds.
    struct Area {
        SimulatorIpcArea* header = nullptr;
        uint16_t capacity = 0;
        explicit operator bool() const { return header != nullptr; }
    };

    std::string MutexName() const override;
    // One step: the request event, then its acknowledge within the acknowledge time-out.
    // With a simulator that echoes steps, only the acknowledge naming this very step
    // counts; with one that does not, the first acknowledge raised after the request.
    bool Handshake(SimulatorLink::Event request);
    // The block when a transfer may start: mapped and the simulator present.
    SimulatorIpcBlock* BeginTransfer();
    Area AreaAt(uint16_t offset) const;
    size_t PathCapacity() const;
    bool SetupStep(SimulatorIpcBlock* block, uint8_t requestType, uint8_t request, uint16_t value, uint16_t length);
    int ControlIn(uint8_t requestType, uint8_t request, uint16_t value, void* buffer, uint16_t length);
    bool ControlOut(uint8_t requestType, uint8_t request, uint16_t value, const void* payload, uint16_t length);
    // One bulk-out step: bytes offered, 0 while the simulator is busy, -1 on failure.
    int BulkOutStep(const uint8_t* data, int length);
    bool PrintFile(const std::string& path);
    void ReleaseLink(bool signalDisconnect);
    void NotifyDeviceChange();

    std::unique_ptr<halvik::SharedMemory> link_;
    std::array<std::unique_ptr<halvik::NamedEvent>, SimulatorLink::kEventCount> events_;
    uint32_t step_ = 0;  // number of the last step asked for (simulators that echo steps)
    uint32_t notifyWindow_ = 0;
    uint32_t clientWindow_ = 0;
    DeviceChangeCallback onDeviceChange_;
};
