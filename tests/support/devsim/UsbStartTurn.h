#pragma once
// umockdev's preload binds a program's USB device monitor to a socket in the testbed named
// after the descriptor's number ("event26"), removing whatever had that name first. Two
// programs started alike get the same number; when they start USB at the same moment and
// both remove before either binds, the second bind finds the name taken and USB does not start in that
// program. Programs that share one testbed therefore start USB in turn: each holds this
// lock on the testbed's folder around its first connect. Outside a testbed it is nothing.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>

class UsbStartTurn {
public:
    UsbStartTurn() {
        const char* bed = std::getenv("UMOCKDEV_DIR");
        fd_ = bed ? open(bed, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        // A connect takes well under this; a program stuck in its turn costs the others
        // only the order of their start.
        for (int tries = 0; fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) != 0 && tries < kTries; ++tries)
            usleep(kTryUs);
    }
    ~UsbStartTurn() {
        if (fd_ >= 0) close(fd_);
    }
    UsbStartTurn(const UsbStartTurn&) = delete;
    UsbStartTurn& operator=(const UsbStartTurn&) = delete;

private:
    static constexpr int kTries = 3000;
    static constexpr useconds_t kTryUs = 10000;
    int fd_;
};
