#pragma once
// Sends a file on disk to the machine as a raw print job through the controller's
// current port (the models' OutputFile operations), and opens the files that ports and
// interfaces are handed.
#include <cstdint>
#include <string>

#include "devapi/include/DeviceFile.h"
#include "platform/OutsideFile.h"

class CRemoteController;

// False, with a note on stderr, when the file cannot be opened for reading, is not a
// regular file of at most kMaxPrintFileBytes, or another writer holds it; otherwise the
// job's result. A null document name gives the port's default name.
bool PrintFileRaw(CRemoteController* controller, const std::string& path, const char* documentName);

// An on-disk DeviceFile opened for reading as an outside file of at most maxBytes: the
// caller's descriptor when it handed one over, else its path opened once.
halvik::OutsideFile OpenDeviceFile(const DeviceFile& file, uint64_t maxBytes);
