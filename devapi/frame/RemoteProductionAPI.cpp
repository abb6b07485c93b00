/*
 * Implements the six-slot production interface by forwarding each slot to the CRemoteController
 * given at construction and returning its success. Status goes through the StoreStatus helper.
 * Commands 0x2E4 and 0x2F4 go through ExecuteCommandCompleted, while 0x2E3 and 0x2F3 go through
 * plain ExecuteCommand.
 */
#include "devapi/frame/RemoteProductionAPI.h"

#include "devapi/frame/FrameCommandCodes.h"
#include "devapi/frame/InterfaceVersion.h"
#include "devapi/frame/RemoteConnectAPI.h"
#include "devapi/frame/RemoteController.h"

// The build fails if the interface's slot count changes and this class is not changed with it.
static_assert(IRemoteProductionAPI::kOperationCount == 6);

// Kept as a free function so that code holding only a controller can send 0x2E3 without this
// class.
bool ClearAllParameters(CRemoteController* controller) { return controller->ExecuteCommand(framecmd::kClearAllParameters); }

const char* CRemoteProductionAPI::GetVersion() { return kVersionV100; }

bool CRemoteProductionAPI::GetStatus(uint32_t* state, uint32_t* flags) { return StoreStatus(controller_, state, flags); }

// The leading :: selects the free function, so this member does not call itself.
bool CRemoteProductionAPI::ClearAllParameters() { return ::ClearAllParameters(controller_); }

bool CRemoteProductionAPI::SendCommand2E4() { return controller_->ExecuteCommandCompleted(framecmd::kCommand2E4); }

bool CRemoteProductionAPI::SendCommand2F3() { return controller_->ExecuteCommand(framecmd::kCommand2F3); }

bool CRemoteProductionAPI::SendCommand2F4() { return controller_->ExecuteCommandCompleted(framecmd::kCommand2F4); }
