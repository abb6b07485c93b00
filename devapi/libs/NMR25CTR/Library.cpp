// The NMR25CTR library's static objects and factories.
#include "Exports.h"
#include "NMR25ServiceAPI.h"
#include "QuinxRemoteController.h"
#include "RemoteConnectAPI.h"
#include "RemoteControlAPI.h"
#include "RemoteServiceAPI.h"

namespace {
CQuinxRemoteController g_controller;
CRemoteConnectAPI g_connectAPI(&g_controller);
CRemoteControlAPIWithoutReport g_controlAPI(&g_controller);
CRemoteServiceAPI g_serviceAPI(&g_controller);
CNMR25ServiceAPI g_nmr25ServiceAPI(&g_controller);
}  // namespace

DEVAPI_EXPORT IRemoteConnectAPI* GetRemoteConnectAPI() { return &g_connectAPI; }
DEVAPI_EXPORT IRemoteControlAPI* GetRemoteControlAPI() { return &g_controlAPI; }
DEVAPI_EXPORT IRemoteServiceAPI* GetRemoteServiceAPI() { return &g_serviceAPI; }
DEVAPI_EXPORT INMR25ServiceAPI* GetNMR25ServiceAPI() { return &g_nmr25ServiceAPI; }
