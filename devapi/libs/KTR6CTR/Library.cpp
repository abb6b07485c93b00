// The KTR6CTR library's static objects and factories.
//
// The KTR-6 and modeling control interfaces only tell their version and no program binds
// them. Their factories were known only by decorated names that hold an '@', which an ELF
// symbol cannot carry (the assembler and linker read it as a symbol version), so they
// are not exported here.
#include "devapi/frame/Exports.h"
#include "devapi/frame/RemoteConnectAPI.h"
#include "devapi/frame/RemoteControlAPI.h"
#include "devapi/frame/RemoteServiceAPI.h"
#include "devapi/models/ktr6/KTR6RemoteController.h"
#include "devapi/models/ktr6/KTR6ServiceAPI.h"
#include "devapi/models/modeling/ModelingServiceAPI.h"

namespace {
CKTR6RemoteController g_controller;
CRemoteConnectAPI g_connectAPI(&g_controller);
CRemoteControlAPIWithoutReport g_controlAPI(&g_controller);
CRemoteServiceAPIV101 g_serviceAPI(&g_controller);
CModelingServiceAPI g_modelingServiceAPI(&g_controller);
CKTR6ServiceAPI g_ktr6ServiceAPI(&g_controller);
}  // namespace

DEVAPI_EXPORT IRemoteConnectAPI* GetRemoteConnectAPI() { return &g_connectAPI; }
DEVAPI_EXPORT IRemoteControlAPI* GetRemoteControlAPI() { return &g_controlAPI; }
DEVAPI_EXPORT IRemoteServiceAPI* GetRemoteServiceAPI() { return &g_serviceAPI; }
DEVAPI_EXPORT IModelingServiceAPI* GetModelingServiceAPI() { return &g_modelingServiceAPI; }
DEVAPI_EXPORT IKTR6ServiceAPI* GetKTR6ServiceAPI() { return &g_ktr6ServiceAPI; }
