// The LQB40ProductionAPI library's static objects and factories.
#include "devapi/frame/Exports.h"
#include "devapi/frame/RemoteConnectAPI.h"
#include "devapi/frame/RemoteControlAPI.h"
#include "devapi/frame/RemoteProductionAPI.h"
#include "devapi/frame/RemoteServiceAPI.h"
#include "devapi/models/lqb40/LQB40ControlAPI.h"
#include "devapi/models/lqb40/LQB40ProductionAPI.h"
#include "devapi/models/lqb40/LQB40RemoteController.h"
#include "devapi/models/lqb40/LQB40ServiceAPI.h"

namespace {
// The LQB-40 interface constructors take a CZenkRemoteController pointer, which this controller
// is, so all eight objects below share this one instance. It is declared first because objects in
// one file are built in declaration order.
CLQB40RemoteController g_controller;
CRemoteConnectAPI g_connectAPI(&g_controller);
CRemoteControlAPI g_controlAPI(&g_controller);
CRemoteServiceAPI g_serviceAPI(&g_controller);
CRemoteProductionAPI g_productionAPI(&g_controller);
CLQB40ControlAPI g_lqb40ControlAPI(&g_controller);
CLQB40ProductionAPI g_lqb40ProductionAPI(&g_controller);
CLQB40ServiceAPI g_lqb40ServiceAPI(&g_controller);
}  // namespace

// The factories return addresses of static objects: the same pointer on every call, valid until
// static destruction, and never to be deleted by the caller.
DEVAPI_EXPORT IRemoteConnectAPI* GetRemoteConnectAPI() { return &g_connectAPI; }
DEVAPI_EXPORT IRemoteControlAPI* GetRemoteControlAPI() { return &g_controlAPI; }
DEVAPI_EXPORT IRemoteServiceAPI* GetRemoteServiceAPI() { return &g_serviceAPI; }
DEVAPI_EXPORT IRemoteProductionAPI* GetRemoteProductionAPI() { return &g_productionAPI; }
DEVAPI_EXPORT ILQB40ControlAPI* GetLQB40ControlAPI() { return &g_lqb40ControlAPI; }
DEVAPI_EXPORT ILQB40ProductionAPI* GetLQB40ProductionAPI() { return &g_lqb40ProductionAPI; }
DEVAPI_EXPORT ILQB40ServiceAPI* GetLQB40ServiceAPI() { return &g_lqb40ServiceAPI; }
