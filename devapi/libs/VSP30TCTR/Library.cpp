// The VSP30TCTR library's static objects and factories: the service library's layouts of
// the VSP-30T interfaces, the system report through the service interface only.
#include "devapi/frame/Exports.h"
#include "devapi/frame/RemoteConnectAPI.h"
#include "devapi/frame/RemoteControlAPI.h"
#include "devapi/frame/RemoteServiceAPI.h"
#include "devapi/models/vsp30t/VSP30TControlAPI.h"
#include "devapi/models/vsp30t/VSP30TServiceAPI.h"
#include "devapi/models/vsp30t/ZenkRemoteController.h"

namespace {
CZenkRemoteController g_controller;
CRemoteConnectAPI g_connectAPI(&g_controller);
CRemoteControlAPIWithoutReport g_controlAPI(&g_controller);
CRemoteServiceAPI g_serviceAPI(&g_controller);
CVSP30TCTRControlAPI g_vsp30tControlAPI(&g_controller);
CVSP30TCTRServiceAPI g_vsp30tServiceAPI(&g_controller);
}  // namespace

DEVAPI_EXPORT IRemoteConnectAPI* GetRemoteConnectAPI() { return &g_connectAPI; }
DEVAPI_EXPORT IRemoteControlAPI* GetRemoteControlAPI() { return &g_controlAPI; }
DEVAPI_EXPORT IRemoteServiceAPI* GetRemoteServiceAPI() { return &g_serviceAPI; }
DEVAPI_EXPORT IVSP30TCTRControlAPI* GetVSP30TControlAPI() { return &g_vsp30tControlAPI; }
DEVAPI_EXPORT IVSP30TCTRServiceAPI* GetVSP30TServiceAPI() { return &g_vsp30tServiceAPI; }
