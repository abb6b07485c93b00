#include "devapi/frame/PrintFile.h"

#include <sys/file.h>

#include <cerrno>
#include <cstring>

#include "devapi/frame/RemoteController.h"
#include "devapi/include/DeviceFile.h"
#include "platform/ErrorReport.h"
#include "platform/OutsideFile.h"

bool PrintFileRaw(CRemoteController* controller, const std::string& path, const char* documentName) {
    // Held open with a shared lock while it prints, so a cooperating writer waits. Opened
    // once and handed on by its descriptor: the port prints what was checked here, and a
    // file swapped under the name meanwhile (a FIFO that would block for good) is never
    // opened.
    const halvik::OutsideFile file = halvik::OutsideFile::Open(path, kMaxPrintFileBytes);
    if (!file || flock(file.Descriptor(), LOCK_SH | LOCK_NB) != 0) {
        halvik::ReportError("RemoteController: cannot open \"" + path + "\" for printing: " +
                            (file ? std::strerror(errno) : file.Error()));
        return false;
    }
    return controller->CurrentPort()->PrintStream(DeviceFile::Opened(file.Descriptor(), path), documentName);
}
