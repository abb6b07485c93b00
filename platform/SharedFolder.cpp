#include "platform/SharedFolder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace halvik {

namespace {

constexpr mode_t kPrivateMode = 0700;
constexpr mode_t kOthersWrite = S_IWGRP | S_IWOTH;

// The wanted mode of a folder we make.
mode_t CreationMode(FolderAccess access) { return access == FolderAccess::Open ? CSecurityAttr::kOpenMode : kPrivateMode; }

enum class Verdict { Accepted, Failed, OtherOwner, OpenToOthers };

// Whether a held folder is safe to put our files in. A private folder others may write to
// is refused, sticky or not; an open folder of ours without the sticky bit gets it first
// (folders made before the sticky bit was used).
Verdict AcceptFolder(int fd, FolderAccess access, uid_t& owner) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return Verdict::Failed;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return Verdict::Failed;
    }
    owner = st.st_uid;
    const uid_t self = ::geteuid();
    errno = EPERM;
    // Whoever owns the folder may rename anything in it, so only we or root may own it.
    const bool trusted = owner == self || owner == 0;
    if (!trusted || (access == FolderAccess::Private && owner != self))
        return Verdict::OtherOwner;
    if (access == FolderAccess::Private && (st.st_mode & kOthersWrite))
        return Verdict::OpenToOthers;
    if ((st.st_mode & kOthersWrite) && !(st.st_mode & S_ISVTX)) {
        if (owner != self || ::fchmod(fd, (st.st_mode & 07777) | S_ISVTX) != 0) {
            errno = EPERM;
            return Verdict::OpenToOthers;
        }
    }
    return Verdict::Accepted;
}

// Whether an existing level above a private folder holds it in place: whoever may change
// the entries of a level can swap our folder below it for one of theirs. Only we or root
// may own a level, and others may write to it only with the sticky bit (then they cannot
// move what is ours). A link's own mode means nothing: only its owner can change it.
// Empty when it holds, else why not.
std::string LevelFault(const struct stat& st, uid_t self) {
    if (st.st_uid != self && st.st_uid != 0)
        return "it belongs to another user";
    if (!S_ISLNK(st.st_mode) && (st.st_mode & kOthersWrite) && !(st.st_mode & S_ISVTX))
        return "other users may change what is in it";
    return {};
}

// Every level of `path` from the root down, as written (a link there is a level too: its
// owner may point it elsewhere) and where the links lead; false, with errno EPERM and the
// level at fault in `why` (when given), when one does not hold.
bool LevelsHold(const std::string& path, std::string* why) {
    const auto fail = [why](const std::string& level, const std::string& reason, int error) {
        if (why)
            *why = "\"" + level + "\": " + reason;
        errno = error;
        return false;
    };
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return fail(path, FolderErrorText(errno), errno);
    const std::string real = resolved;
    std::free(resolved);
    const uid_t self = ::geteuid();
    for (const std::string& walked : {path, real}) {
        for (std::string level = walked;;) {
            while (level.size() > 1 && level.back() == '/')
                level.pop_back();
            struct stat st {};
            if (::lstat(level.c_str(), &st) != 0)
                return fail(level, FolderErrorText(errno), errno);
            const std::string fault = LevelFault(st, self);
            if (!fault.empty())
                return fail(level, fault, EPERM);
            const size_t slash = level.rfind('/');
            if (level == "/" || slash == std::string::npos)
                break;
            level.resize(slash == 0 ? 1 : slash);
        }
    }
    return true;
}

// `path`'s last component opened as a private folder (made when missing), once every level
// above it holds; when it cannot be had, `why` (when given) names the folder at fault.
CFolder OpenBelowHoldingLevels(const std::string& path, std::string* why) {
    std::string parent = path;
    while (parent.size() > 1 && parent.back() == '/')
        parent.pop_back();
    const size_t slash = parent.rfind('/');
    parent = slash == std::string::npos ? "." : slash == 0 ? "/" : parent.substr(0, slash);
    if (!LevelsHold(parent, why))
        return {};
    CFolder folder = CFolder::Open(path, FolderAccess::Private);
    if (!folder.IsOpen() && why)
        *why = "\"" + folder.Path() + "\": " + folder.Reason();
    return folder;
}

bool IsOneComponent(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

bool CSecurityAttr::Create() {
    mode_ = kOpenMode;
    created_ = true;
    return true;
}

bool CSecurityAttr::GrantAccess(const std::string& path) const {
    if (!created_ || path.empty())
        return false;
    // In a folder open to everyone the name may be swapped for a link to someone's file
    // between the look and the change: hold the object itself, and never open a link's target.
    const int fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool granted = false;
    if (::fstat(fd, &st) == 0 && !S_ISLNK(st.st_mode)) {
        const mode_t grant = S_ISDIR(st.st_mode) ? mode_ : kOpenFileMode;
        // fchmod refuses a path descriptor; its name under /proc reaches the same object.
        const std::string held = "/proc/self/fd/" + std::to_string(fd);
        granted = ::chmod(held.c_str(), (st.st_mode & 07777) | grant) == 0;
    }
    ::close(fd);
    return granted;
}

CFolder::~CFolder() {
    if (fd_ >= 0)
        ::close(fd_);
}

CFolder::CFolder(CFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      error_(std::exchange(other.error_, EBADF)),
      refusal_(std::exchange(other.refusal_, Refusal::None)),
      created_(other.created_),
      owner_(other.owner_),
      path_(std::move(other.path_)) {}

CFolder& CFolder::operator=(CFolder&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        error_ = std::exchange(other.error_, EBADF);
        refusal_ = std::exchange(other.refusal_, Refusal::None);
        created_ = other.created_;
        owner_ = other.owner_;
        path_ = std::move(other.path_);
    }
    return *this;
}

CFolder CFolder::Attach(int parentFd, const std::string& name, const std::string& path, FolderAccess access) {
    CFolder folder;
    folder.path_ = path;
    if (!IsOneComponent(name)) {
        folder.error_ = EINVAL;
        return folder;
    }
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(parentFd, name.c_str(), kFlags);
    bool created = false;
    // Two tries: another process may make the folder between our look and our mkdir.
    for (int attempt = 0; fd < 0 && errno == ENOENT && attempt < 2; ++attempt) {
        if (::mkdirat(parentFd, name.c_str(), CreationMode(access)) == 0)
            created = true;
        else if (errno != EEXIST)
            break;
        fd = ::openat(parentFd, name.c_str(), kFlags);
    }
    if (fd < 0) {
        folder.error_ = errno;
        // O_NOFOLLOW with O_DIRECTORY reports a link as "not a directory": say what it is.
        struct stat st {};
        if ((errno == ENOTDIR || errno == ELOOP) && ::fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(st.st_mode))
            folder.error_ = ELOOP;
        return folder;
    }
    // mkdir applies the umask; the folder gets its whole mode here. Once made, a folder
    // of ours holds as we left it (others cannot rename it away from a sticky parent).
    if (created && ::fchmod(fd, CreationMode(access)) != 0) {
        folder.error_ = errno;
        ::close(fd);
        return folder;
    }
    const Verdict verdict = AcceptFolder(fd, access, folder.owner_);
    if (verdict != Verdict::Accepted) {
        folder.error_ = errno;
        folder.refusal_ = verdict == Verdict::OtherOwner     ? Refusal::OtherOwner
                          : verdict == Verdict::OpenToOthers ? Refusal::OpenToOthers
                                                             : Refusal::None;
        ::close(fd);
        return folder;
    }
    folder.fd_ = fd;
    folder.error_ = 0;
    folder.created_ = created;
    return folder;
}

CFolder CFolder::Open(const std::string& path, FolderAccess access) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const size_t slash = trimmed.rfind('/');
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : trimmed.substr(0, slash);
    const std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    const int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) {
        CFolder failed;
        failed.error_ = errno;
        failed.path_ = trimmed;
        return failed;
    }
    CFolder folder = Attach(parentFd, name, trimmed, access);
    ::close(parentFd);
    return folder;
}

CFolder CFolder::OpenChild(const std::string& name, FolderAccess access) const {
    if (fd_ < 0) {
        // The folder above could not be opened: its cause is this one's too.
        CFolder failed;
        failed.path_ = path_;
        failed.error_ = error_;
        failed.refusal_ = refusal_;
        return failed;
    }
    return Attach(fd_, name, path_ + "/" + name, access);
}

int CFolder::OpenAppend(const std::string& name, mode_t mode) const {
    if (fd_ < 0 || !IsOneComponent(name)) {
        errno = fd_ < 0 ? EBADF : EINVAL;
        return -1;
    }
    return OpenAppendFile(fd_, name, mode);
}

bool CFolder::Stat(const std::string& name, struct stat& st) const {
    return fd_ >= 0 && IsOneComponent(name) && ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool CFolder::Rename(const std::string& from, const std::string& to) const {
    return fd_ >= 0 && IsOneComponent(from) && IsOneComponent(to) &&
           ::renameat(fd_, from.c_str(), fd_, to.c_str()) == 0;
}

bool CFolder::Remove(const std::string& name) const {
    return fd_ >= 0 && IsOneComponent(name) && ::unlinkat(fd_, name.c_str(), 0) == 0;
}

int OpenAppendFile(int dirFd, const std::string& name, mode_t mode) {
    // O_NONBLOCK: a pipe under the name must not hold the writer up.
    constexpr int kFlags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    // An existing file is opened without O_CREAT: the kernel may refuse O_CREAT on another
    // user's file in a sticky folder (protected_regular) even though appending is allowed.
    int fd = ::openat(dirFd, name.c_str(), kFlags);
    for (int attempt = 0; fd < 0 && errno == ENOENT && attempt < 2; ++attempt) {
        fd = ::openat(dirFd, name.c_str(), kFlags | O_CREAT | O_EXCL, mode);
        if (fd < 0 && errno == EEXIST)
            fd = ::openat(dirFd, name.c_str(), kFlags);
    }
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
        const int error = S_ISREG(st.st_mode) ? EMLINK : EINVAL;
        ::close(fd);
        errno = error;
        return -1;
    }
    if (st.st_uid == ::geteuid() && (st.st_mode & mode) != mode)
        (void)::fchmod(fd, (st.st_mode & 07777) | mode);
    return fd;
}

std::string CFolder::Reason() const {
    if (fd_ >= 0)
        return {};
    switch (refusal_) {
    case Refusal::OtherOwner: return "it belongs to another user";
    case Refusal::OpenToOthers: return "other users may change what is in it";
    case Refusal::None: break;
    }
    return FolderErrorText(error_);
}

std::string FolderErrorText(int error) {
    switch (error) {
    case ELOOP: return "it is a symbolic link";
    case ENOTDIR: return "it is not a folder";
    case EACCES:
    case EROFS: return "it is not writable";
    case ENOENT: return "it does not exist";
    // What another user owns in a sticky folder is theirs alone to change.
    case EPERM: return "it belongs to another user";
    default: return std::strerror(error);
    }
}

bool EnsureDirectory(const std::string& path) {
    return !path.empty() && CFolder::Open(path, FolderAccess::Open).IsOpen();
}

bool EnsurePrivateDirectory(const std::string& path, std::string* why) {
    if (path.empty()) {
        if (why)
            *why = "no folder named";
        return false;
    }
    // Every level from the first missing one down is made here, each owner-only.
    std::vector<std::string> missing;
    for (std::string level = path;;) {
        while (level.size() > 1 && level.back() == '/')
            level.pop_back();
        struct stat st {};
        if (level.empty() || level == "/" || ::lstat(level.c_str(), &st) == 0 || errno != ENOENT)
            break;
        missing.push_back(level);
        const size_t slash = level.rfind('/');
        if (slash == std::string::npos)
            break;
        level.resize(slash == 0 ? 1 : slash);
    }
    // The levels that are there must keep what we make in place.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        if (!OpenBelowHoldingLevels(*it, why).IsOpen())
            return false;
    return OpenBelowHoldingLevels(path, why).IsOpen();
}

CFolder OpenPrivateFolder(const std::string& path, std::string* why) {
    if (path.empty()) {
        if (why)
            *why = "no folder named";
        return {};
    }
    return OpenBelowHoldingLevels(path, why);
}

}  // namespace halvik
