#pragma once
// A child process that becomes another user (uid and gid `uid`, no supplementary groups),
// takes something (a lock on a node) and holds it until it is killed: the end of its
// scope, or Kill(). Needs root. And the lock a user who may only read a node can hold.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

// A read lock on `length` bytes of `path` from `start` (0: to the end) through a descriptor
// opened only for reading, as any user who may read the node can take; the descriptor
// (the lock lives as long as it is open), or -1.
inline int ReadLockRange(const std::string& path, off_t start = 0, off_t length = 0) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    if (fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &lock) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

class HoldingUser {
public:
    // `take` runs in the child as that user; true when it took what it holds.
    HoldingUser(uid_t uid, const std::function<bool()>& take) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            const bool took = ::setgroups(0, nullptr) == 0 && ::setgid(uid) == 0 && ::setuid(uid) == 0 && take();
            (void)!::write(ready[1], took ? "y" : "n", 1);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char took = 0;
        took_ = pid_ > 0 && ::read(ready[0], &took, 1) == 1 && took == 'y';
        ::close(ready[0]);
    }
    ~HoldingUser() { Kill(); }
    HoldingUser(const HoldingUser&) = delete;
    HoldingUser& operator=(const HoldingUser&) = delete;

    bool Took() const { return took_; }
    // Ends the child; what it held goes with it.
    void Kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    bool took_ = false;
};
