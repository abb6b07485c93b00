#include "platform/NamedMutex.h"

#include "platform/ObjectName.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halvik {

struct NamedMutex::Shared {
    uint32_t magic;
    pthread_mutex_t mutex;
};

namespace {
constexpr uint32_t kMagic = 0x4D55544Bu;

std::string ObjectNameFor(const std::string& name) { return SharedObjectName("mutex", name); }
}  // namespace

std::unique_ptr<NamedMutex> NamedMutex::Open(const std::string& name, Sharing sharing) {
    const std::string objectName = ObjectNameFor(name);
    const bool ownerOnly = sharing == Sharing::OwnerOnly;
    int fd = shm_open(objectName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, ownerOnly ? 0600 : 0666);
    if (fd < 0) return nullptr;
    if (ownerOnly) {
        struct stat st {};
        if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
            close(fd);
            return nullptr;
        }
    } else {
        fchmod(fd, 0666);  // every user talking to the same machine shares it; umask must not narrow it
    }
    // The file lock makes "create and initialise" one step for racing processes.
    if (flock(fd, LOCK_EX) != 0) {
        close(fd);
        return nullptr;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || (st.st_size < static_cast<off_t>(sizeof(Shared)) && ftruncate(fd, sizeof(Shared)) != 0)) {
        flock(fd, LOCK_UN);
        close(fd);
        return nullptr;
    }
    void* view = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
        flock(fd, LOCK_UN);
        close(fd);
        return nullptr;
    }
    auto* shared = static_cast<Shared*>(view);
    if (shared->magic != kMagic) {
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
        pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
        pthread_mutex_init(&shared->mutex, &attr);
        pthread_mutexattr_destroy(&attr);
        shared->magic = kMagic;
    }
    flock(fd, LOCK_UN);
    return std::unique_ptr<NamedMutex>(new NamedMutex(shared, fd));
}

void NamedMutex::Remove(const std::string& name) { shm_unlink(ObjectNameFor(name).c_str()); }

NamedMutex::~NamedMutex() {
    munmap(shared_, sizeof(Shared));
    close(fd_);
}

NamedMutex::WaitResult NamedMutex::Wait(uint32_t timeoutMs) {
    timespec deadline {};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    int rc = pthread_mutex_clocklock(&shared_->mutex, CLOCK_MONOTONIC, &deadline);
    switch (rc) {
    case 0:
        return WaitResult::Acquired;
    case EOWNERDEAD:
        // Unlike a mutex that stays owned by the waiter, leave it free so that the
        // next exchange of any process can proceed.
        pthread_mutex_consistent(&shared_->mutex);
        pthread_mutex_unlock(&shared_->mutex);
        return WaitResult::Abandoned;
    case ETIMEDOUT:
        return WaitResult::TimedOut;
    default:
        return WaitResult::Failed;
    }
}

bool NamedMutex::Release() { return pthread_mutex_unlock(&shared_->mutex) == 0; }

}  // namespace halvik
