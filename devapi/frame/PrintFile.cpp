#include "PrintFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "DeviceFile.h"
#include "RemoteController.h"

bool PrintFileRaw(CRemoteController* controller, const std::string& path, const char* documentName) {
    // Held open with a shared lock while it prints, so a cooperating writer waits.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || flock(fd, LOCK_SH | LOCK_NB) != 0) {
        std::fprintf(stderr, "RemoteController: cannot open \"%s\" for printing: %s\n", path.c_str(), std::strerror(errno));
        if (fd >= 0) close(fd);
        return false;
    }
    const bool printed = controller->CurrentPort()->PrintStream(DeviceFile::OnDisk(path), documentName);
    close(fd);
    return printed;
}
