// The ZPM17CTR library's static objects and factories.
#include "devapi/frame/Exports.h"
#include "devapi/models/zpm17/DrexRemoteController.h"
#include "devapi/models/zpm17/ZPM17GenericAPI.h"
#include "devapi/models/zpm17/ZPM17ServiceAPI.h"

namespace {
CDrexRemoteController g_controller;
CZPM17ConnectAPI g_connectAPI(&g_controller);
CZPM17ControlAPI g_controlAPI(&g_controller);
CZPM17RemoteServiceAPI g_serviceAPI(&g_controller);
CZPM17ServiceAPI g_zpm17ServiceAPI(&g_controller);
}  // namespace

DEVAPI_EXPORT IRemoteConnectAPI* GetRemoteConnectAPI() { return &g_connectAPI; }
// This library's control interface has its own layout (slot 1 gives the state).
DEVAPI_EXPORT zpm17::IRemoteControlAPI* GetRemoteControlAPI() { return &g_controlAPI; }
DEVAPI_EXPORT IRemoteServiceAPI* GetRemoteServiceAPI() { return &g_serviceAPI; }
DEVAPI_EXPORT IZPM17ServiceAPI* GetZPM17ServiceAPI() { return &g_zpm17ServiceAPI; }
