#pragma once
// Sends a file on disk to the machine as a raw print job through the controller's
// current port (the models' OutputFile operations).
#include <string>

class CRemoteController;

// False, with a note on stderr, when the file cannot be opened for reading, is not a
// regular file of at most kMaxPrintFileBytes, or another writer holds it; otherwise the
// job's result. A null document name gives the port's default name.
bool PrintFileRaw(CRemoteController* controller, const std::string& path, const char* documentName);
