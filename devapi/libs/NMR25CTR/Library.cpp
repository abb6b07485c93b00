// The NMR25CTR library's static objects and factories.
#include "devapi/frame/Exports.h"
#include "devapi/frame/RemoteConnectAPI.h"
#include "devapi/frame/RemoteControlAPI.h"
#include "devapi/frame/RemoteServiceAPI.h"
#include "devapi/models/nmr25/NMR25ServiceAPI.h"
#include "devapi/models/nmr25/QuinxRemoteController.h"

namespace {
// One CQuinxRemoteController backs all four interfaces. It comes first so that it is built before
// the objects that take its address, since construction follows declaration order within this
// file.
CQuinxRemoteController g_controller;
CRemoteConnectAPI g_connectAPI(&g_controller);
CRemoteControlAPIWithoutReport g_controlAPI(&g_controller);
CRemoteServiceAPI g_serviceAPI(&g_controller);
CNMR25ServiceAPI g_nmr25ServiceAPI(&g_controller);
}  // namespace

// Each factory returns the same static object's address on every call, and callers must not delete
// it.
DEVAPI_EXPORT IRemoteConnectAPI* GetRemoteConnectAPI() { return &g_connectAPI; }
DEVAPI_EXPORT IRemoteControlAPI* GetRemoteControlAPI() { return &g_controlAPI; }
DEVAPI_EXPORT IRemoteServiceAPI* GetRemoteServiceAPI() { return &g_serviceAPI; }
DEVAPI_EXPORT INMR25ServiceAPI* GetNMR25ServiceAPI() { return &g_nmr25ServiceAPI; }
