#include "platform/DeviceLock.h"

#include "platform/Clock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace halvik {

namespace {

constexpr off_t kMachineByte = 0;
constexpr off_t kTurnstileByte = 1;
// Between two tries of a byte someone else holds. The waiter that holds the turnstile is
// the only one who can take the machine next, so this is all it adds to a hand-over.
constexpr uint32_t kRetryMs = 1;

struct flock OneByte(off_t byte, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    return lock;
}

enum class Outcome { Taken, ReadLocked, TimedOut, Failed };

class Taker {
public:
    Taker(int fd, Clock* clock, uint32_t timeoutMs) : fd_(fd), deadline_(clock, timeoutMs) {}

    // Write-locks one byte, waiting while another taker holds it.
    Outcome Take(off_t byte) {
        for (;;) {
            struct flock want = OneByte(byte, F_WRLCK);
            if (fcntl(fd_, F_OFD_SETLK, &want) == 0) return Outcome::Taken;
            error_ = errno;
            if (error_ != EAGAIN && error_ != EACCES) return Outcome::Failed;
            struct flock seen = OneByte(byte, F_WRLCK);
            if (fcntl(fd_, F_OFD_GETLK, &seen) != 0) {
                error_ = errno;
                return Outcome::Failed;
            }
            if (seen.l_type == F_RDLCK) return Outcome::ReadLocked;
            if (deadline_.Left() == 0) return Outcome::TimedOut;
            // Gone in between: try again at once.
            if (seen.l_type != F_UNLCK) deadline_.OnClock().Sleep(kRetryMs);
        }
    }
    void Let(off_t byte) {
        struct flock free = OneByte(byte, F_UNLCK);
        fcntl(fd_, F_OFD_SETLK, &free);
    }
    int Error() const { return error_; }

private:
    int fd_;
    TimeBudget deadline_;
    int error_ = 0;
};

}  // namespace

std::unique_ptr<DeviceLock> DeviceLock::Take(const std::string& path, Clock* clock, uint32_t timeoutMs, std::string* why) {
    // Non-blocking: whatever the path names, opening it must not wait.
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        if (why) *why = "cannot open \"" + path + "\" to lock it: " + std::strerror(errno);
        return nullptr;
    }
    Taker taker(fd, clock, timeoutMs);
    const Outcome turnstile = taker.Take(kTurnstileByte);
    const Outcome machine =
        turnstile == Outcome::Taken || turnstile == Outcome::ReadLocked ? taker.Take(kMachineByte) : turnstile;
    if (turnstile == Outcome::Taken) taker.Let(kTurnstileByte);
    if (machine == Outcome::Taken || machine == Outcome::ReadLocked)
        return std::unique_ptr<DeviceLock>(
            new DeviceLock(fd, machine == Outcome::Taken, turnstile == Outcome::Taken && machine == Outcome::Taken));
    if (why)
        *why = machine == Outcome::TimedOut
                   ? "\"" + path + "\" stayed locked by another program for " + std::to_string(timeoutMs) + " ms"
                   : "cannot lock \"" + path + "\": " + std::strerror(taker.Error());
    close(fd);
    return nullptr;
}

DeviceLock::~DeviceLock() { close(fd_); }

}  // namespace halvik
