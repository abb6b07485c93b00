#include "RemoteProductionAPI.h"

#include "InterfaceVersion.h"
#include "RemoteConnectAPI.h"
#include "RemoteController.h"

static_assert(IRemoteProductionAPI::kOperationCount == 6);

namespace {

constexpr uint16_t kCmdClearAllParameters = 0x2E3;
constexpr uint16_t kCmd2E4 = 0x2E4;
constexpr uint16_t kCmd2F3 = 0x2F3;
constexpr uint16_t kCmd2F4 = 0x2F4;

}  // namespace

bool ClearAllParameters(CRemoteController* controller) { return controller->ExecuteCommand(kCmdClearAllParameters); }

const char* CRemoteProductionAPI::GetVersion() { return kVersionV100; }

bool CRemoteProductionAPI::GetStatus(uint32_t* state, uint32_t* flags) { return StoreStatus(controller_, state, flags); }

bool CRemoteProductionAPI::ClearAllParameters() { return ::ClearAllParameters(controller_); }

bool CRemoteProductionAPI::SendCommand2E4() { return controller_->ExecuteCommandCompleted(kCmd2E4); }

bool CRemoteProductionAPI::SendCommand2F3() { return controller_->ExecuteCommand(kCmd2F3); }

bool CRemoteProductionAPI::SendCommand2F4() { return controller_->ExecuteCommandCompleted(kCmd2F4); }
