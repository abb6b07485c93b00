// The KTR6HCTR library's static objects and factories.
#include "devapi/frame/Exports.h"
#include "devapi/frame/RemoteConnectAPI.h"
#include "devapi/frame/RemoteControlAPI.h"
#include "devapi/frame/RemoteServiceAPI.h"
#include "devapi/models/modeling/KTRServiceAPI.h"
#include "devapi/models/modeling/ModelingServiceAPI.h"
#include "devapi/models/modeling/VeskRemoteController.h"

namespace {
// Every interface object below gets this one controller's address, so all of them act through the
// same controller. It is declared first because objects in one file are built in declaration
// order.
CVeskRemoteController g_controller;
CRemoteConnectAPI g_connectAPI(&g_controller);
CRemoteControlAPIWithoutReport g_controlAPI(&g_controller);
CRemoteServiceAPI g_serviceAPI(&g_controller);
CModelingServiceAPI g_modelingServiceAPI(&g_controller);
CKTR6HServiceAPI g_ktr6hServiceAPI(&g_controller);
}  // namespace

// Each factory returns the address of a static object, so every call yields the same pointer, and
// the caller must not delete it.
DEVAPI_EXPORT IRemoteConnectAPI* GetRemoteConnectAPI() { return &g_connectAPI; }
DEVAPI_EXPORT IRemoteControlAPI* GetRemoteControlAPI() { return &g_controlAPI; }
DEVAPI_EXPORT IRemoteServiceAPI* GetRemoteServiceAPI() { return &g_serviceAPI; }
DEVAPI_EXPORT IModelingServiceAPI* GetModelingServiceAPI() { return &g_modelingServiceAPI; }
DEVAPI_EXPORT IKTR6HServiceAPI* GetKTR6HServiceAPI() { return &g_ktr6hServiceAPI; }
