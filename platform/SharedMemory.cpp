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

// Objects are only ever files of this user's: a link or anything else under the name is
// not followed or opened as one.
int OpenObject(const CFolder& folder, const std::string& objectName, int flags, mode_t mode = 0) {
    return ::openat(folder.Fd(), objectName.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
}

// An object this process may trust: a plain file of its own user's, not open to anyone
// else (one that someone else put there is refused rather than used).
bool OwnedAndPrivate(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

bool SameObject(const CFolder& folder, int fd, const std::string& objectName) {
    struct stat a {}, b {};
    return fstat(fd, &a) == 0 && folder.Stat(objectName, b) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A leftover whose creator no longer holds it is unlinked; false while its creator lives.
bool ReclaimLeftover(const CFolder& folder, const std::string& objectName) {
    int fd = OpenObject(folder, objectName, O_RDWR);
    if (fd < 0) return errno == ENOENT;  // gone meanwhile: try creating again
    // A creator's files are let go shortly after its death, not at once: give a creator
    // that was just killed a moment before deciding that it still lives.
    bool locked = false;
    for (int attempt = 0; attempt < 30 && !(locked = flock(fd, LOCK_EX | LOCK_NB) == 0); ++attempt) usleep(10000);
    bool reclaimed = false;
    if (locked) {
        // Only unlink the object we checked, not one a racing creator has just made.
        if (SameObject(folder, fd, objectName)) folder.Remove(objectName);
        reclaimed = true;
    }
    close(fd);
    return reclaimed;
}

void* MapAll(int fd, size_t size) {
    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return data == MAP_FAILED ? nullptr : data;
}

// The file's room on the disk for its first `size` bytes, taken now (the file grows to
// `size` when shorter; what it holds stays). A page of a mapping that the file system has
// no room for kills the process that writes to it (SIGBUS), and the disk may be one that
// other users fill: so nothing is mapped without its room. 0, or the errno why not;
// `taken` false when the file system cannot reserve room (ext2, some network and FUSE file
// systems): the file then only has its size, and the room is taken through the mapping.
int Reserve(int fd, size_t size, bool& taken) {
    taken = true;
    int rc = 0;
    while ((rc = fallocate(fd, 0, 0, static_cast<off_t>(size))) != 0 && errno == EINTR) {
    }
    if (rc == 0) return 0;
    if (errno != EOPNOTSUPP && errno != ENOSYS) return errno;
    taken = false;
    struct stat st {};
    if (fstat(fd, &st) != 0) return errno;
    return st.st_size >= static_cast<off_t>(size) || ftruncate(fd, static_cast<off_t>(size)) == 0 ? 0 : errno;
}

// Takes the room of every page of a mapping by faulting each in for writing without
// changing a byte: racing openers and the users already at work in it keep what they
// wrote (zeros written through the descriptor could overwrite it). A page the file system
// has no room for is refused here instead of killing the process at its first write.
// 0, or the errno why not.
int TakeRoomThrough(void* data, size_t size) {
    int rc = 0;
    while ((rc = madvise(data, size, MADV_POPULATE_WRITE)) != 0 && errno == EINTR) {
    }
    if (rc == 0) return 0;
    // A kernel without it (before 5.14) leaves the pages as they were before this existed.
    if (errno == EINVAL) return 0;
    // "Bad address": a write there would have been killed, the file system having no room.
    return errno == EFAULT ? ENOSPC : errno;
}

// The reason a mapping of `size` bytes of the object could not be had: its room, or the
// mapping itself. Empty when mapped.
std::string MapWithRoom(int fd, size_t size, void*& data) {
    data = nullptr;
    bool taken = true;
    const auto noRoom = [](int error) { return std::string("cannot be given its room on the disk: ") + std::strerror(error); };
    if (const int error = Reserve(fd, size, taken)) return noRoom(error);
    void* mapped = MapAll(fd, size);
    if (!mapped) return std::string("cannot be mapped: ") + std::strerror(errno);
    if (const int error = taken ? 0 : TakeRoomThrough(mapped, size)) {
        munmap(mapped, size);
        return noRoom(error);
    }
    data = mapped;
    return {};
}

// Null, with the reason in `why` when given.
std::nullptr_t Fail(std::string* why, const std::string& reason) {
    if (why) *why = reason;
    return nullptr;
}

// The user's object folder for an object of `size` bytes; not open, with the reason in
// `why`, when the size is 0 or there is no such folder.
CFolder FolderFor(size_t size, std::string* why) {
    if (size == 0) {
        Fail(why, "no size");
        return {};
    }
    return OpenObjectFolder(why);
}

// "<folder>/<name>", for messages.
std::string Described(const CFolder& folder, const std::string& objectName) {
    return "\"" + folder.Path() + "/" + objectName + "\"";
}

}  // namespace

std::unique_ptr<SharedMemory> SharedMemory::Create(const std::string& name, size_t size, std::string* why) {
    CFolder folder = FolderFor(size, why);
    if (!folder.IsOpen()) return nullptr;
    const std::string objectName = MappingObjectName(name);
    for (int attempt = 0; attempt < 4; ++attempt) {
        int fd = OpenObject(folder, objectName, O_RDWR | O_CREAT | O_EXCL, kOwnerOnly);
        if (fd < 0) {
            if (errno != EEXIST) return Fail(why, Described(folder, objectName) + " cannot be made: " + std::strerror(errno));
            if (!ReclaimLeftover(folder, objectName)) return Fail(why, Described(folder, objectName) + " is in use");
            continue;
        }
        void* data = nullptr;
        // The creator's lock marks the mapping as alive for as long as the creator is.
        const std::string fault = flock(fd, LOCK_EX | LOCK_NB) == 0 ? MapWithRoom(fd, size, data) : "cannot be locked";
        if (!data) {
            folder.Remove(objectName);
            close(fd);
            return Fail(why, Described(folder, objectName) + " " + fault);
        }
        return std::unique_ptr<SharedMemory>(new SharedMemory(std::move(folder), objectName, fd, data, size));
    }
    return Fail(why, Described(folder, objectName) + " kept being made again while it was replaced");
}

std::unique_ptr<SharedMemory> SharedMemory::Open(const std::string& name, std::string* why) {
    CFolder folder = OpenObjectFolder(why);
    if (!folder.IsOpen()) return nullptr;
    const std::string objectName = MappingObjectName(name);
    int fd = OpenObject(folder, objectName, O_RDWR);
    if (fd < 0) return Fail(why, Described(folder, objectName) + " cannot be opened: " + std::strerror(errno));
    struct stat st {};
    void* data = nullptr;
    std::string fault = "belongs to another user or is open to others";
    if (OwnedAndPrivate(fd) && fstat(fd, &st) == 0)
        fault = st.st_size > 0 ? MapWithRoom(fd, static_cast<size_t>(st.st_size), data) : "is empty";
    if (!data) {
        close(fd);
        return Fail(why, Described(folder, objectName) + " " + fault);
    }
    return std::unique_ptr<SharedMemory>(
        new SharedMemory(std::move(folder), objectName, fd, data, static_cast<size_t>(st.st_size)));
}

std::unique_ptr<SharedMemory> SharedMemory::OpenOrCreate(const std::string& name, size_t size, const char* kind,
                                                         std::string* why) {
    CFolder folder = FolderFor(size, why);
    if (!folder.IsOpen()) return nullptr;
    const std::string objectName = SharedObjectName(kind, name);
    // Every user of the object holds a shared lock on it; the last one to close takes the
    // lock exclusively and removes the name. An opener that meets a closer in the middle
    // of that tries again, a bounded number of times.
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        int fd = OpenObject(folder, objectName, O_RDWR | O_CREAT, kOwnerOnly);
        if (fd < 0)
            return Fail(why, errno == EACCES ? Described(folder, objectName) + " was made by another user"
                                        : Described(folder, objectName) + " cannot be opened: " + std::strerror(errno));
        if (!OwnedAndPrivate(fd)) {
            close(fd);
            return Fail(why, Described(folder, objectName) + " belongs to another user or is open to others");
        }
        if (flock(fd, LOCK_SH | LOCK_NB) != 0 || !SameObject(folder, fd, objectName)) {
            close(fd);
            usleep(kOpenRetryUs);
            continue;
        }
        void* data = nullptr;
        // Racing openers may all reserve it; reserving keeps the contents. A file left
        // shorter or without its room gets it here too.
        const std::string fault = MapWithRoom(fd, size, data);
        if (!data) {
            close(fd);
            return Fail(why, Described(folder, objectName) + " " + fault);
        }
        return std::unique_ptr<SharedMemory>(new SharedMemory(std::move(folder), objectName, fd, data, size, true));
    }
    return Fail(why, Described(folder, objectName) + " kept being removed while it was opened");
}

void SharedMemory::Remove(const std::string& name, const char* kind) {
    CFolder folder = OpenObjectFolder();
    if (folder.IsOpen()) folder.Remove(SharedObjectName(kind, name));
}

void SharedMemory::RemoveName() {
    if (SameObject(folder_, fd_, objectName_)) folder_.Remove(objectName_);
}

SharedMemory::~SharedMemory() {
    munmap(data_, size_);
    // No one else holds it: the name goes with its last user, as a kernel object does.
    if (removeWhenLast_ && flock(fd_, LOCK_EX | LOCK_NB) == 0 && SameObject(folder_, fd_, objectName_))
        folder_.Remove(objectName_);
    close(fd_);
}

}  // namespace halvik
