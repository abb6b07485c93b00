// The VSP30TProductionAPI library's static objects and factories.
#include "devapi/frame/Exports.h"
#include "devapi/frame/RemoteConnectAPI.h"
#include "devapi/frame/RemoteControlAPI.h"
#include "devapi/frame/RemoteProductionAPI.h"
#include "devapi/frame/RemoteServiceAPI.h"
#include "devapi/models/vsp30t/VSP30TControlAPI.h"
#include "devapi/models/vsp30t/VSP30TProductionAPI.h"
#include "devapi/models/vsp30t/VSP30TServiceAPI.h"
#include "devapi/models/vsp30t/ZenkRemoteController.h"

namespace {
// The controller is built with its default constructor and shared by all seven interface objects
// below. They are constructed after it, in declaration order.
CZenkRemoteController g_controller;
CRemoteConnectAPI g_connectAPI(&g_controller);
CRemoteControlAPI g_controlAPI(&g_controller);
CRemoteServiceAPI g_serviceAPI(&g_controller);
CRemoteProductionAPI g_productionAPI(&g_controller);
CVSP30TControlAPI g_vsp30tControlAPI(&g_controller);
CVSP30TProductionAPI g_vsp30tProductionAPI(&g_controller);
CVSP30TServiceAPI g_vsp30tServiceAPI(&g_controller);
}  // namespace

// Every factory returns the address of a static object, so repeated calls yield the same pointer.
// That pointer stays valid until static destruction and must not be deleted.
DEVAPI_EXPORT IRemoteConnectAPI* GetRemoteConnectAPI() { return &g_connectAPI; }
DEVAPI_EXPORT IRemoteControlAPI* GetRemoteControlAPI() { return &g_controlAPI; }
DEVAPI_EXPORT IRemoteServiceAPI* GetRemoteServiceAPI() { return &g_serviceAPI; }
DEVAPI_EXPORT IRemoteProductionAPI* GetRemoteProductionAPI() { return &g_productionAPI; }
DEVAPI_EXPORT IVSP30TControlAPI* GetVSP30TControlAPI() { return &g_vsp30tControlAPI; }
DEVAPI_EXPORT IVSP30TProductionAPI* GetVSP30TProductionAPI() { return &g_vsp30tProductionAPI; }
DEVAPI_EXPORT IVSP30TServiceAPI* GetVSP30TServiceAPI() { return &g_vsp30tServiceAPI; }
