#include "platform/SharedMemory.h"

#include "platform/ObjectName.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halvik {

namespace {

std::string MappingObjectName(const std::string& name) { return SharedObjectName("mapping", name); }

// Only this user may read or write the link's objects: another local user must not be
// able to drive the machine or feed the peers crafted blocks.
constexpr mode_t kOwnerOnly = 0600;

// An object its last user is removing is tried again this often, this far apart.
constexpr int kOpenAttempts = 200;
constexpr useconds_t kOpenRetryUs = 1000;

// An object this process may trust: its own user's, and not open to anyone else (a name
// taken first by another user is refused rather than used).
bool OwnedAndPrivate(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

bool SameObject(int fd, const std::string& objectName) {
    int other = shm_open(objectName.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (other < 0) return false;
    struct stat a {}, b {};
    bool same = fstat(fd, &a) == 0 && fstat(other, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    close(other);
    return same;
}

// A leftover whose creator no longer holds it is unlinked; false while its creator lives.
bool ReclaimLeftover(const std::string& objectName) {
    int fd = shm_open(objectName.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) return errno == ENOENT;  // gone meanwhile: try creating again
    // A creator's files are let go shortly after its death, not at once: give a creator
    // that was just killed a moment before deciding that it still lives.
    bool locked = false;
    for (int attempt = 0; attempt < 30 && !(locked = flock(fd, LOCK_EX | LOCK_NB) == 0); ++attempt) usleep(10000);
    bool reclaimed = false;
    if (locked) {
        // Only unlink the object we checked, not one a racing creator has just made.
        if (SameObject(fd, objectName)) shm_unlink(objectName.c_str());
        reclaimed = true;
    }
    close(fd);
    return reclaimed;
}

void* MapAll(int fd, size_t size) {
    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return data == MAP_FAILED ? nullptr : data;
}

}  // namespace

std::unique_ptr<SharedMemory> SharedMemory::Create(const std::string& name, size_t size) {
    if (size == 0) return nullptr;
    const std::string objectName = MappingObjectName(name);
    for (int attempt = 0; attempt < 4; ++attempt) {
        int fd = shm_open(objectName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kOwnerOnly);
        if (fd < 0) {
            if (errno != EEXIST || !ReclaimLeftover(objectName)) return nullptr;
            continue;
        }
        void* data = nullptr;
        // The creator's lock marks the mapping as alive for as long as the creator is.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && ftruncate(fd, static_cast<off_t>(size)) == 0)
            data = MapAll(fd, size);
        if (!data) {
            shm_unlink(objectName.c_str());
            close(fd);
            return nullptr;
        }
        return std::unique_ptr<SharedMemory>(new SharedMemory(objectName, fd, data, size));
    }
    return nullptr;
}

std::unique_ptr<SharedMemory> SharedMemory::Open(const std::string& name) {
    const std::string objectName = MappingObjectName(name);
    int fd = shm_open(objectName.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    struct stat st {};
    void* data = nullptr;
    if (OwnedAndPrivate(fd) && fstat(fd, &st) == 0 && st.st_size > 0) data = MapAll(fd, static_cast<size_t>(st.st_size));
    if (!data) {
        close(fd);
        return nullptr;
    }
    return std::unique_ptr<SharedMemory>(new SharedMemory(objectName, fd, data, static_cast<size_t>(st.st_size)));
}

std::unique_ptr<SharedMemory> SharedMemory::OpenOrCreate(const std::string& name, size_t size, const char* kind,
                                                         std::string* why) {
    const auto fail = [&](const std::string& reason) {
        if (why) *why = reason;
        return nullptr;
    };
    if (size == 0) return fail("no size");
    const std::string objectName = SharedObjectName(kind, name);
    // Every user of the object holds a shared lock on it; the last one to close takes the
    // lock exclusively and removes the name. An opener that meets a closer in the middle
    // of that tries again, a bounded number of times.
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        int fd = shm_open(objectName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kOwnerOnly);
        if (fd < 0)
            return fail(errno == EACCES ? "\"" + objectName + "\" was made by another user"
                                        : "\"" + objectName + "\" cannot be opened: " + std::strerror(errno));
        if (!OwnedAndPrivate(fd)) {
            close(fd);
            return fail("\"" + objectName + "\" belongs to another user or is open to others");
        }
        if (flock(fd, LOCK_SH | LOCK_NB) != 0 || !SameObject(fd, objectName)) {
            close(fd);
            usleep(kOpenRetryUs);
            continue;
        }
        struct stat st {};
        void* data = nullptr;
        // Racing openers may both extend it; extending to the same size keeps the contents.
        if (fstat(fd, &st) == 0 && (st.st_size >= static_cast<off_t>(size) || ftruncate(fd, static_cast<off_t>(size)) == 0))
            data = MapAll(fd, size);
        if (!data) {
            close(fd);
            return fail("\"" + objectName + "\" cannot be mapped");
        }
        return std::unique_ptr<SharedMemory>(new SharedMemory(objectName, fd, data, size, true));
    }
    return fail("\"" + objectName + "\" kept being removed while it was opened");
}

void SharedMemory::Remove(const std::string& name, const char* kind) { shm_unlink(SharedObjectName(kind, name).c_str()); }

void SharedMemory::RemoveName() {
    if (SameObject(fd_, objectName_)) shm_unlink(objectName_.c_str());
}

SharedMemory::~SharedMemory() {
    munmap(data_, size_);
    // No one else holds it: the name goes with its last user, as a kernel object does.
    if (removeWhenLast_ && flock(fd_, LOCK_EX | LOCK_NB) == 0 && SameObject(fd_, objectName_))
        shm_unlink(objectName_.c_str());
    close(fd_);
}

}  // namespace halvik
