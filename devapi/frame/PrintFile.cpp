#include "devapi/frame/PrintFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "devapi/frame/RemoteController.h"
#include "devapi/include/DeviceFile.h"

bool PrintFileRaw(CRemoteController* controller, const std::string& path, const char* documentName) {
    // Held open with a shared lock while it prints, so a cooperating writer waits. Only a
    // regular file is printed: a FIFO without a writer would block the caller for ever,
    // and a directory has nothing to read. The open does not wait for a FIFO's writer.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat info {};
    if (fd >= 0 && fstat(fd, &info) != 0) info.st_mode = 0;
    if (fd < 0 || !S_ISREG(info.st_mode) || flock(fd, LOCK_SH | LOCK_NB) != 0) {
        std::fprintf(stderr, "RemoteController: cannot open \"%s\" for printing: %s\n", path.c_str(),
                     fd >= 0 && !S_ISREG(info.st_mode) ? "not a regular file" : std::strerror(errno));
        if (fd >= 0) close(fd);
        return false;
    }
    const bool printed = controller->CurrentPort()->PrintStream(DeviceFile::OnDisk(path), documentName);
    close(fd);
    return printed;
}
