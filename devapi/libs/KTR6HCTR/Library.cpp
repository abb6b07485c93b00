// The KTR6HCTR library's static objects and factories.
#include "Exports.h"
#include "VeskRemoteController.h"
#include "RemoteConnectAPI.h"

namespace {
CVeskRemoteController g_controller;
CRemoteConnectAPI g_connectAPI(&g_controller);
}  // namespace

DEVAPI_EXPORT IRemoteConnectAPI* GetRemoteConnectAPI() { return &g_connectAPI; }
