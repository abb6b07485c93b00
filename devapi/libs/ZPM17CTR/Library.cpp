// The ZPM17CTR library's static objects and factories.
#include "Exports.h"
#include "DrexRemoteController.h"
#include "RemoteConnectAPI.h"

namespace {
CDrexRemoteController g_controller;
CRemoteConnectAPI g_connectAPI(&g_controller);
}  // namespace

DEVAPI_EXPORT IRemoteConnectAPI* GetRemoteConnectAPI() { return &g_connectAPI; }
