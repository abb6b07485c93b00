/*
 * Two thin wrappers over a CRemoteController: one sends command 4 through its locked no-wait send,
 * the other hands a file straight to the current port's print job.
 */
#include "devapi/gen1/FirstGeneration.h"

#include "devapi/frame/FrameCommandCodes.h"
#include "devapi/frame/RemoteController.h"

namespace gen1 {

bool SendCommand4(CRemoteController& controller) { return controller.SendLockedCommandNoWait(framecmd::kCommand4); }

bool PrintStream(CRemoteController& controller, const DeviceFile& file, const char* documentName) {
    return controller.CurrentPort()->PrintStream(file, documentName);
}

}  // namespace gen1
