#pragma once
// Connection interface of every device library (factory "GetRemoteConnectAPI", "V100").
// Slot order is the binary contract: never reorder, insert or remove an operation.
#include <cstdint>

class IRemoteConnectAPI {
public:
    static constexpr int kOperationCount = 9;

    virtual const char* GetVersion() = 0;                            // 0
    virtual bool Connect(const char* printerName) = 0;               // 1
    virtual bool Reconnect() = 0;                                    // 2
    virtual bool IsConnected() = 0;                                  // 3
    virtual int EnumPrinters() = 0;                                  // 4
    virtual const char* GetPrinterNameAt(int index) = 0;             // 5
    virtual int GetPrinterName(char* buffer, int size) = 0;          // 6
    virtual bool Disconnect() = 0;                                   // 7
    virtual bool GetStatus(uint32_t* state, uint32_t* flags) = 0;    // 8

protected:
    ~IRemoteConnectAPI() = default;
};

extern "C" IRemoteConnectAPI* GetRemoteConnectAPI();
