#pragma once
// Folders that every local user of the machine may read, replace and delete in: the
// shared data folders of both programs. Permissions are set explicitly (0777), so the
// creator's umask cannot narrow them.
#include <string>
#include <sys/types.h>

namespace halvik {

// The access that makes a file-system object open to everyone. Create() once, then
// use Mode() when making an object and GrantAccess() to open an existing one.
class CSecurityAttr {
public:
    static constexpr mode_t kOpenMode = 0777;

    CSecurityAttr() = default;
    virtual ~CSecurityAttr() = default;
    CSecurityAttr(const CSecurityAttr&) = delete;
    CSecurityAttr& operator=(const CSecurityAttr&) = delete;

    // True once the access to grant is ready; Mode() and GrantAccess() need it.
    bool Create();
    bool Created() const { return created_; }
    mode_t Mode() const { return mode_; }

    // Adds the open access to the object's own permissions (its other bits are kept). A
    // symbolic link is refused, never followed to the object it names.
    bool GrantAccess(const std::string& path) const;

private:
    bool created_ = false;
    mode_t mode_ = 0;
};

// True when `path` is a folder, or was created as one open to everyone. Only the last
// component is made (its parent must exist); an existing folder is left as it is, and a
// path that exists as anything but a folder is a failure.
bool EnsureDirectory(const std::string& path);

}  // namespace halvik
