#pragma once
// Folders that every local user of the machine may add files to (the shared data folders
// of both programs), and folders of one user only (the calibration work folders).
//
// A folder open to everyone is world-writable only with the sticky bit: users add files
// but cannot rename or delete each other's. Every folder is opened once without following
// a link, its owner and mode are checked, and files inside are created, renamed and
// removed relative to that open folder, so a name swapped for a link after the check
// leads nowhere.
#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace halvik {

// The access that makes a file-system object open to everyone. Create() once, then
// use Mode() when making a folder and GrantAccess() to open an existing object.
class CSecurityAttr {
public:
    // Folders: everyone adds, only a file's owner renames or removes it.
    static constexpr mode_t kOpenMode = 01777;
    // Files: everyone reads and appends.
    static constexpr mode_t kOpenFileMode = 0666;

    CSecurityAttr() = default;
    virtual ~CSecurityAttr() = default;
    CSecurityAttr(const CSecurityAttr&) = delete;
    CSecurityAttr& operator=(const CSecurityAttr&) = delete;

    // True once the access to grant is ready; Mode() and GrantAccess() need it.
    bool Create();
    bool Created() const { return created_; }
    mode_t Mode() const { return mode_; }

    // Adds the open access to the object's own permissions (its other bits are kept):
    // kOpenMode on a folder, kOpenFileMode on anything else. A symbolic link is refused,
    // never followed to the object it names.
    bool GrantAccess(const std::string& path) const;

private:
    bool created_ = false;
    mode_t mode_ = 0;
};

enum class FolderAccess {
    Open,     // every user adds files (sticky, 01777 when we make it)
    Private,  // the owner only (0700 when we make it)
};

// A folder held by an open descriptor. Opening one creates it when missing (the last
// component only), never follows a link at that component, and refuses a folder that
// another user could use to swap our files: one owned by someone other than us or root,
// or one that others may write to without the sticky bit. A folder of ours that everyone
// may write to gets the sticky bit added when it is to be open; a private folder others
// may write to is refused, sticky or not.
class CFolder {
public:
    CFolder() = default;
    ~CFolder();
    CFolder(CFolder&& other) noexcept;
    CFolder& operator=(CFolder&& other) noexcept;
    CFolder(const CFolder&) = delete;
    CFolder& operator=(const CFolder&) = delete;

    // `path`'s parent folders are taken as they are (the caller's choice); only its last
    // component is made and checked. A trailing '/' is ignored.
    static CFolder Open(const std::string& path, FolderAccess access);
    // `name` (one component) inside this folder.
    CFolder OpenChild(const std::string& name, FolderAccess access) const;

    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    const std::string& Path() const { return path_; }
    // The errno of the failed open; 0 when open.
    int Error() const { return error_; }
    // Why the folder could not be opened, in words (a link, another owner, ...); empty
    // when open.
    std::string Reason() const;
    // True when this open made the folder.
    bool Created() const { return created_; }
    uid_t Owner() const { return owner_; }

    // Files inside, by name (one component), relative to the held folder.
    // OpenAppend: see OpenAppendFile.
    int OpenAppend(const std::string& name, mode_t mode) const;
    // lstat of the name: a link is described, not followed.
    bool Stat(const std::string& name, struct stat& st) const;
    bool Rename(const std::string& from, const std::string& to) const;
    bool Remove(const std::string& name) const;

private:
    static CFolder Attach(int parentFd, const std::string& name, const std::string& path, FolderAccess access);

    // Refusals that no errno tells apart.
    enum class Refusal { None, OtherOwner, OpenToOthers };

    int fd_ = -1;
    int error_ = EBADF;
    Refusal refusal_ = Refusal::None;
    bool created_ = false;
    uid_t owner_ = 0;
    std::string path_;
};

// Opens `name` in folder `dirFd` (AT_FDCWD: a path) for appending, creating it with `mode`
// when missing. Never through a link, never a pipe or device, never a file with a second
// name (a hard link planted by another user); a file of ours that lacks bits of `mode`
// gets them, so another user's umask cannot shut the others out. -1 with errno on failure.
int OpenAppendFile(int dirFd, const std::string& name, mode_t mode);

// True when `path` is a folder, or was created as one open to everyone. Only the last
// component is made (its parent must exist); a path that exists as anything but a folder,
// a link, or a folder that fails the checks of CFolder is a failure.
bool EnsureDirectory(const std::string& path);

// A folder of the calling user only: every missing level of `path` is made, each owner-only
// (0700), so a fresh account's ~/.local or ~/.cache never becomes writable by others. The
// levels that exist are left as they are but must hold what is made below them: each owned
// by us or root, and one that others may write to only with the sticky bit (else another
// user could swap a level for their own folder); the last one must pass the private checks.
// A link among the levels counts as a level: its owner may point it elsewhere. False, with
// errno EPERM for a level that fails and `why` (when given) naming the folder at fault and
// why, when the folder cannot be had.
bool EnsurePrivateDirectory(const std::string& path, std::string* why = nullptr);

// The private folder `path` with the checks of EnsurePrivateDirectory at every level, but
// only its last component made when missing (a folder another party makes, such as the
// session's runtime folder, whose levels above are theirs to make). Not open when it cannot
// be had; `why` (when given) names the folder at fault and why.
CFolder OpenPrivateFolder(const std::string& path, std::string* why = nullptr);

// Why a folder or a file in it cannot be used, in words, for an errno of CFolder::Error()
// or of a file operation inside a held folder.
std::string FolderErrorText(int error);

}  // namespace halvik
