#include "platform/DeviceLock.h"

#include "platform/Clock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace halvik {

namespace {

// Between two tries of a lock that someone else holds.
constexpr uint32_t kRetryMs = 5;

bool TryLock(int fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;  // the whole node
    return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

}  // namespace

std::unique_ptr<DeviceLock> DeviceLock::Take(const std::string& path, Clock* clock, uint32_t timeoutMs, std::string* why) {
    // Non-blocking: whatever the path names, opening it must not wait.
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        if (why) *why = "cannot open \"" + path + "\" to lock it: " + std::strerror(errno);
        return nullptr;
    }
    Clock& time = clock ? *clock : SystemClock();
    const uint32_t start = time.TickCount();
    for (;;) {
        if (TryLock(fd)) return std::unique_ptr<DeviceLock>(new DeviceLock(fd));
        const int error = errno;
        if ((error != EAGAIN && error != EACCES) || time.TickCount() - start >= timeoutMs) {
            if (why)
                *why = error == EAGAIN || error == EACCES
                           ? "\"" + path + "\" stayed locked by another program for " + std::to_string(timeoutMs) + " ms"
                           : "cannot lock \"" + path + "\": " + std::strerror(error);
            close(fd);
            return nullptr;
        }
        time.Sleep(kRetryMs);
    }
}

DeviceLock::~DeviceLock() { close(fd_); }

}  // namespace halvik
