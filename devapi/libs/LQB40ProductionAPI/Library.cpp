// The LQB40ProductionAPI library's static objects and factories.
#include "Exports.h"
#include "LQB40RemoteController.h"
#include "RemoteConnectAPI.h"
#include "RemoteControlAPI.h"
#include "RemoteProductionAPI.h"
#include "RemoteServiceAPI.h"

namespace {
CLQB40RemoteController g_controller;
CRemoteConnectAPI g_connectAPI(&g_controller);
CRemoteControlAPI g_controlAPI(&g_controller);
CRemoteServiceAPI g_serviceAPI(&g_controller);
CRemoteProductionAPI g_productionAPI(&g_controller);
}  // namespace

DEVAPI_EXPORT IRemoteConnectAPI* GetRemoteConnectAPI() { return &g_connectAPI; }
DEVAPI_EXPORT IRemoteControlAPI* GetRemoteControlAPI() { return &g_controlAPI; }
DEVAPI_EXPORT IRemoteServiceAPI* GetRemoteServiceAPI() { return &g_serviceAPI; }
DEVAPI_EXPORT IRemoteProductionAPI* GetRemoteProductionAPI() { return &g_productionAPI; }
