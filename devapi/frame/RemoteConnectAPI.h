/*
 * Declares the connect interface's implementation, a thin adapter that holds a controller pointer
 * and passes the calls of the interface's nine operations to it.
 */
#pragma once
#include "devapi/include/IRemoteConnectAPI.h"

class CRemoteController;

class CRemoteConnectAPI final : public IRemoteConnectAPI {
public:
    explicit constexpr CRemoteConnectAPI(CRemoteController* controller) : controller_(controller) {}

    const char* GetVersion() override;
    bool Connect(const char* printerName) override;
    bool Reconnect() override;
    bool IsConnected() override;
    int EnumPrinters() override;
    const char* GetPrinterNameAt(int index) override;
    int GetPrinterName(char* buffer, int size) override;
    bool Disconnect() override;
    bool GetStatus(uint32_t* state, uint32_t* flags) override;

private:
    // Not owned: the controller must outlive this object, and every call but GetVersion
    // dereferences it without a null check.
    CRemoteController* controller_;
};

// Shared by every interface that offers the status read.
bool StoreStatus(CRemoteController* controller, uint32_t* state, uint32_t* flags);
