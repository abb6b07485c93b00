#pragma once
// The transport under the controller: the abstract port and the USB printer-class port.
// The USB port's operating-system access sits in its own virtual operations so the
// simulator port (and test hosts) replace only those and keep the rest of its logic.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <mutex>

#include "devapi/include/DeviceFile.h"

#include "platform/Clock.h"
#include "platform/NamedMutex.h"

namespace halvik {
class DeviceLock;
class UsbPrinterDevice;
}

class IRemoteControlPort {
public:
    virtual bool Open() = 0;
    virtual bool Close() = 0;
    virtual bool CheckDeviceId() = 0;
    virtual bool EnsureOpen() = 0;
    virtual bool PrintStream(const DeviceFile& file, const char* documentName) = 0;
    virtual bool SendCommand(uint16_t code, const void* payload, int length) = 0;
    virtual int QueryData(uint16_t type, void* buffer, int length) = 0;
    virtual bool BulkOut(const void* data, int length) = 0;
    virtual int BulkIn(void* buffer, int length) = 0;
    // A copy of the name, whole: another thread may connect meanwhile.
    virtual std::string GetPrinterName() const = 0;
    virtual bool Lock(uint32_t timeoutMs) = 0;
    virtual bool Unlock() = 0;
    // Closes the device but keeps the printer name and device path, so the next open
    // reaches the same printer (after a failed handshake).
    virtual bool CloseDeviceKeepName() = 0;
    virtual ~IRemoteControlPort() = default;
};

class CUSBRemoteControlPort : public IRemoteControlPort {
public:
    static constexpr int kClosed = -1;
    static constexpr int kMaxVendorPayload = 4089;
    // wLength of a control transfer.
    static constexpr int kMaxTransferLength = 0xFFFF;
    static constexpr uint32_t kLockTimeoutMs = 10000;

    CUSBRemoteControlPort();
    ~CUSBRemoteControlPort() override;

    bool Open() override;
    bool Close() override;
    bool CheckDeviceId() override;
    bool EnsureOpen() override;
    bool PrintStream(const DeviceFile& file, const char* documentName) override;
    bool SendCommand(uint16_t code, const void* payload, int length) override;
    int QueryData(uint16_t type, void* buffer, int length) override;
    bool BulkOut(const void* data, int length) override;
    int BulkIn(void* buffer, int length) override;
    std::string GetPrinterName() const override;
    bool Lock(uint32_t timeoutMs) override;
    bool Unlock() override;
    bool CloseDeviceKeepName() override;

    // Operating-system access.
    virtual bool LookupDevicePath(const std::string& printerName, std::string& devicePath);
    virtual int OpenDevice(const std::string& printerName, const std::string& devicePath);
    virtual bool CloseDevice(int handle);
    virtual bool QueryDeviceId(int handle, char* buffer, int length);
    virtual int VendorIn(int handle, uint8_t request, uint16_t value, uint16_t index, void* buffer, uint16_t length);
    virtual bool VendorOut(int handle, uint8_t request, uint16_t value, uint16_t index, const void* payload, uint16_t length);

    // Changes the printer name in this thread's turn; left as it was when the turn is not had.
    void SetPrinterName(const std::string& name);
    // The device ID text; false (and the device handle closed) when it cannot be read.
    bool ReadDeviceId(std::string& text);
    // Fills the name list with the spooler's queues whose driver name equals the model
    // name (any case); with openCheck only those whose device opens. Count, or -1.
    int EnumeratePrinters(const std::string& modelName, bool openCheck);
    const char* GetPrinterNameAt(int index) const;

    // The clock a claim of a busy interface is waited for on (tests give a fake one).
    void SetClock(halvik::Clock* clock) { clock_ = clock; }

    int DeviceHandle() const { return handle_; }
    const std::string& DevicePath() const { return devicePath_; }
    int HoldCount() const { return holdCount_; }

protected:
    // Closes the device handle when open (used by the destructors of derived ports too).
    void CloseHandleIfOpen();
    // Closes the device (and with forgetName empties name and path) in this thread's turn;
    // while another thread's exchange keeps the turn beyond the bound, it says so and waits
    // for that exchange to end.
    bool CloseUnderLock(bool forgetName);
    // Changes the name (and forgets the device path) in this thread's turn.
    void RenameInTurn(const std::string& name);
    // Threads of this program take the port one at a time: an exchange from its first hold
    // to its last, and an open or close as a whole, so no thread finds the device, the
    // name or the mutex changed under it. Waited for on the port's clock; `waited` is what
    // the wait took.
    bool TakeThreadTurn(uint32_t timeoutMs, uint32_t& waited);
    std::recursive_timed_mutex threadTurn_;
    std::string mutexName_;  // the name mutex_ was made with
    // Makes the printer's mutex anew under the current name, carrying the holds over.
    bool RecreateMutex();
    // The name of the mutex that serialises this port's link.
    virtual std::string MutexName() const;
    // Takes what keeps every other program out of an exchange with the opened machine:
    // the lock on its node and the claim of its interface, within what `deadline` left.
    bool TakeMachine(const halvik::TimeBudget& deadline);
    void LetMachineGo();
    // What the running exchange's bound has left; a whole bound outside one.
    uint32_t CallTimeLeft() const;

    int handle_ = kClosed;
    // Written in this thread's turn and under nameLock_; read directly in the turn, and
    // elsewhere only through GetPrinterName.
    std::string printerName_;
    mutable std::mutex nameLock_;
    std::string devicePath_;
    // A pause before the next take while others wait, longer than a waiter's claim retry.
    static constexpr uint32_t kTurnGapMs = 4;
    // How long after a wait of its own a holder takes others to be still waiting.
    static constexpr uint32_t kContendedForMs = 1000;
    static constexpr uint32_t kContendedWaitMs = 2;

    // This user's programs are serialised by the named mutex; every program, on a real
    // machine, by the claim of its interface held for the whole exchange, and other users'
    // queue for it on the lock of its device node; both taken with the outermost hold.
    std::unique_ptr<halvik::NamedMutex> mutex_;
    std::string lockPath_;  // the opened device's node; empty when there is none to lock
    std::unique_ptr<halvik::DeviceLock> deviceLock_;
    bool machineHeld_ = false;    // node lock (when there is a node) and interface claim
    bool lastQueued_ = true;      // the last hold came through the node's queue
    uint32_t lastRelease_ = 0;    // tick of the last let-go of the machine
    std::optional<uint32_t> lastContended_;  // tick of the last take that had to wait
    bool readLockNoted_ = false;  // a read-only program's lock on the node was reported
    std::optional<halvik::TimeBudget> call_;  // the outermost hold's bound
    int holdCount_ = 0;
    halvik::Clock* clock_ = nullptr;
    std::vector<std::string> printerNames_;
    // The opened USB device; hosts that bring their own device (tests) may set it.
    std::unique_ptr<halvik::UsbPrinterDevice> device_;
};
