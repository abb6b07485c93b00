// The VSP30TProductionAPI library's static objects and factories.
#include "Exports.h"
#include "ZenkRemoteController.h"
#include "RemoteConnectAPI.h"

namespace {
CZenkRemoteController g_controller;
CRemoteConnectAPI g_connectAPI(&g_controller);
}  // namespace

DEVAPI_EXPORT IRemoteConnectAPI* GetRemoteConnectAPI() { return &g_connectAPI; }
