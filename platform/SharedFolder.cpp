#include "SharedFolder.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halvik {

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
        // fchmod refuses a path descriptor; its name under /proc reaches the same object.
        const std::string held = "/proc/self/fd/" + std::to_string(fd);
        granted = ::chmod(held.c_str(), (st.st_mode & 07777) | mode_) == 0;
    }
    ::close(fd);
    return granted;
}

bool EnsureDirectory(const std::string& path) {
    if (path.empty())
        return false;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    CSecurityAttr access;
    if (!access.Create())
        return false;
    if (::mkdir(path.c_str(), access.Mode()) != 0) {
        // Another process may have made it a moment ago; a folder is all we need.
        return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    const bool made = true;
    // mkdir applies the umask; the explicit grant is what opens the folder. A failed
    // grant does not undo the creation (callers only need the folder to exist).
    if (made)
        access.GrantAccess(path);
    return made;
}

}  // namespace halvik
