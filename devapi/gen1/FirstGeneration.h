#pragma once
// What the first-generation libraries' controllers do beyond the shared protocol engine.
// Everything else of their frame (engine, ports, interface objects) is the shared one.
#include "devapi/include/DeviceFile.h"

class CRemoteController;

namespace gen1 {

// Command code 4 without payload, under the port lock but without any status wait: the
// result is the send's, false when the lock cannot be had.
bool SendCommand4(CRemoteController& controller);
// Hands a file to the current port's raw print job; takes no lock, so a long job does not
// keep other processes from the machine.
bool PrintStream(CRemoteController& controller, const DeviceFile& file, const char* documentName);

}  // namespace gen1
