// The KTR6CTR library's static objects and factories.
#include "Exports.h"
#include "KTR6RemoteController.h"
#include "RemoteConnectAPI.h"

namespace {
CKTR6RemoteController g_controller;
CRemoteConnectAPI g_connectAPI(&g_controller);
}  // namespace

DEVAPI_EXPORT IRemoteConnectAPI* GetRemoteConnectAPI() { return &g_connectAPI; }
