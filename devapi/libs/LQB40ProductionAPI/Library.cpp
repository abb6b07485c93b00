// The LQB40ProductionAPI library's static objects and factories.
#include "Exports.h"
#include "LQB40RemoteController.h"
#include "RemoteConnectAPI.h"

namespace {
CLQB40RemoteController g_controller;
CRemoteConnectAPI g_connectAPI(&g_controller);
}  // namespace

DEVAPI_EXPORT IRemoteConnectAPI* GetRemoteConnectAPI() { return &g_connectAPI; }
