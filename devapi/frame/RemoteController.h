#pragma once
// The protocol engine every model controller is built on: commands with payloads, the
// status poll, reply reads, the handshake and the bulk transfers, each exchange under
// the port's cross-process lock. All waits run on the injected clock.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "devapi/frame/ProtocolProfile.h"
#include "devapi/frame/RemoteControlPort.h"
#include "devapi/include/RemoteTypes.h"
#include "platform/Clock.h"

class CRemoteController {
public:
    static constexpr uint32_t kLockTimeoutMs = 10000;
    static constexpr int kTextReplySize = 256;
    static constexpr int kTextPieceSize = 2048;
    static constexpr int kFilePieceSize = 4096;
    // A silent machine must not hang a bulk read: give up when nothing has arrived for
    // this long, or after this many empty reads in a row (reads that return at once).
    static constexpr uint32_t kBulkIdleTimeoutMs = 10000;
    static constexpr int kMaxEmptyBulkReads = 10000;

    enum DeviceFileKind { kParameterFile = 0, kSecondFile = 1 };

    CRemoteController(IRemoteControlPort* port, const ProtocolProfile& profile = kDeviceStatusProtocol);
    virtual ~CRemoteController();
    CRemoteController(const CRemoteController&) = delete;
    CRemoteController& operator=(const CRemoteController&) = delete;

    // Connection operations; every model controller supplies them.
    virtual int EnumPrinters() = 0;
    // A copy of the current port's name, whole.
    virtual std::string GetPrinterName() = 0;
    virtual const char* GetPrinterNameAt(int index) = 0;
    virtual bool Connect(const char* printerName) = 0;
    virtual bool Disconnect() = 0;
    virtual bool UseSimulator(uint32_t window) = 0;
    virtual bool GetDeviceId(std::string& text);
    virtual int GetStatusRecord(void* buffer, int size);

    // Status and waits.
    DeviceStatus ReadStatus();
    DeviceStatus GetStatus();
    bool WaitAccepted();
    bool WaitCompleted();
    int WaitReplyLength();

    // Commands.
    bool ExecuteCommand(uint16_t code);
    bool ExecuteCommand(uint16_t code, const void* payload, int length);
    bool ExecuteCommandCompleted(uint16_t code, const void* payload = nullptr, int length = 0);
    bool SendInt32(uint16_t code, int32_t value, bool waitCompleted = false);
    bool SendInt32Array(uint16_t code, const int32_t* values, int count, bool waitCompleted = false);
    bool SendInt16Array(uint16_t code, const int16_t* values, int count, bool waitCompleted = false);
    // Sent without lock and without waiting (update-mode commands).
    bool SendCommandNoWait(uint16_t code, const void* payload, int length);
    // Sent under the lock, without payload and without a status wait.
    bool SendLockedCommandNoWait(uint16_t code);

    // Replies.
    bool QueryReply(uint16_t code, void* buffer, int length);
    int QueryReplyBytes(uint16_t code, void* buffer, int length);
    int QueryInt32(uint16_t code);
    bool QueryInt32Array(uint16_t code, int32_t* values, int count);
    bool QueryInt16Array(uint16_t code, int16_t* values, int count);
    bool QueryRaw(uint16_t code, void* buffer, int length);
    bool QueryText(uint16_t code, std::string& text);
    bool QueryTextByIndex(int index, std::string& text);

    // Handshake.
    int ProbeProtocol();
    bool OpenAndHandshake();

    // Bulk transfers.
    bool ReadSystemReport(std::vector<uint8_t>& memory);
    bool ReadTextByBulk(uint16_t code, std::string& text);
    bool ReadDeviceFile(std::vector<uint8_t>& memory, int which);
    bool WriteDeviceFile(const std::vector<uint8_t>& memory, int which);

    bool EnsureBuffer(size_t needed);
    IRemoteControlPort* SwitchPort(IRemoteControlPort* port);

    IRemoteControlPort* CurrentPort() const { return port_.load(); }
    bool ByteSwapped() const { return byteSwapped_; }
    size_t ScratchCapacity() const { return capacity_; }
    void SetClock(halvik::Clock* clock) { clock_ = clock; }
    halvik::Clock& GetClock() const { return *clock_; }
    const ProtocolProfile& Profile() const { return profile_; }

protected:
    // Copies the values into the scratch buffer in the machine's byte order.
    template <typename T>
    const void* PackValues(const T* values, int count);
    // Packs the values and sends them as one command under one hold of the lock.
    template <typename T>
    bool SendPacked(uint16_t code, const T* values, int count, bool waitCompleted);
    bool WaitFlagClear(uint32_t flag, uint32_t timeoutMs);
    bool ExecuteAndWait(uint16_t code, const void* payload, int length, bool waitCompleted);
    // Bulk reads until `done` says the data is complete; false on a failed or idle read.
    template <typename Append>
    bool ReadBulkPieces(int pieceSize, bool sleepWhenEmpty, Append append);
    // One bulk read that waits out empty reads within the idle bounds: the count, or -1.
    int BulkInPiece(void* buffer, int length, bool sleepWhenEmpty);

    // The current port; switched on one thread (connect, simulator switch) while exchanges
    // of others read it.
    std::atomic<IRemoteControlPort*> port_;
    // Set by a handshake on one thread while exchanges of others read it.
    std::atomic<bool> byteSwapped_ {false};
    uint8_t* scratch_ = nullptr;
    size_t capacity_ = 0;
    const ProtocolProfile& profile_;
    halvik::Clock* clock_ = &halvik::SystemClock();
};

// Holds the current port's cross-process lock for one exchange.
class PortLock {
public:
    PortLock(IRemoteControlPort* port, uint32_t timeoutMs) : port_(port), held_(port->Lock(timeoutMs)) {}
    ~PortLock() {
        if (held_) port_->Unlock();
    }
    PortLock(const PortLock&) = delete;
    PortLock& operator=(const PortLock&) = delete;
    explicit operator bool() const { return held_; }

private:
    IRemoteControlPort* port_;
    bool held_;
};
