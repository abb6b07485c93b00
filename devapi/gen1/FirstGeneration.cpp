#include "FirstGeneration.h"

#include "RemoteController.h"

namespace gen1 {
namespace {

constexpr uint16_t kCmd4 = 4;

}  // namespace

bool SendCommand4(CRemoteController& controller) { return controller.SendLockedCommandNoWait(kCmd4); }

bool PrintStream(CRemoteController& controller, const DeviceFile& file, const char* documentName) {
    return controller.CurrentPort()->PrintStream(file, documentName);
}

}  // namespace gen1
