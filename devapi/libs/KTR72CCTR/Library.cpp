// The KTR72CCTR library's static objects and factories.
#include "Exports.h"
#include "MorvRemoteController.h"
#include "RemoteConnectAPI.h"

namespace {
CMorvRemoteController g_controller;
CRemoteConnectAPI g_connectAPI(&g_controller);
}  // namespace

DEVAPI_EXPORT IRemoteConnectAPI* GetRemoteConnectAPI() { return &g_connectAPI; }
