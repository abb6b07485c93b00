// The NMR25CTR library's static objects and factories.
#include "Exports.h"
#include "QuinxRemoteController.h"
#include "RemoteConnectAPI.h"

namespace {
CQuinxRemoteController g_controller;
CRemoteConnectAPI g_connectAPI(&g_controller);
}  // namespace

DEVAPI_EXPORT IRemoteConnectAPI* GetRemoteConnectAPI() { return &g_connectAPI; }
