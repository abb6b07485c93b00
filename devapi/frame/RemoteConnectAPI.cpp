/*
 * Implements the connect interface by passing each call on to the shared controller; the status
 * read goes through StoreStatus, which the other interfaces reuse.
 */
#include "devapi/frame/RemoteConnectAPI.h"

#include "devapi/frame/CopyOut.h"
#include "devapi/frame/InterfaceVersion.h"
#include "devapi/frame/RemoteController.h"

static_assert(IRemoteConnectAPI::kOperationCount == 9);

const char* CRemoteConnectAPI::GetVersion() { return kVersionV100; }

bool CRemoteConnectAPI::Connect(const char* printerName) { return controller_->Connect(printerName); }

bool CRemoteConnectAPI::Reconnect() {
    const std::string name = controller_->GetPrinterName();
    return controller_->Connect(name.c_str());
}

bool CRemoteConnectAPI::IsConnected() { return controller_->CurrentPort()->CheckDeviceId(); }

int CRemoteConnectAPI::EnumPrinters() { return controller_->EnumPrinters(); }

const char* CRemoteConnectAPI::GetPrinterNameAt(int index) { return controller_->GetPrinterNameAt(index); }

int CRemoteConnectAPI::GetPrinterName(char* buffer, int size) {
    return CopyOutText(controller_->GetPrinterName(), buffer, size);
}

// Always reports success; nothing from the controller's disconnect reaches the caller.
bool CRemoteConnectAPI::Disconnect() {
    controller_->Disconnect();
    return true;
}

bool CRemoteConnectAPI::GetStatus(uint32_t* state, uint32_t* flags) { return StoreStatus(controller_, state, flags); }

bool StoreStatus(CRemoteController* controller, uint32_t* state, uint32_t* flags) {
    const DeviceStatus status = controller->GetStatus();
    if (state) *state = status.state;
    if (flags) *flags = status.flags;
    // An all-ones word in either field is the decoders' unreadable mark, so {0xFFFFFFFF,
    // 0xFFFFFFFF} gives false even though both outputs are still written; a null pointer only
    // skips that output.
    return status.state != 0xFFFFFFFFu && status.flags != 0xFFFFFFFFu;
}
