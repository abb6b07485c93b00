/*
 * Reads a file's device, inode, size and modification time with stat and compares two such records
 * field by field.
 */
#include "platform/FileIdentity.h"

#include <sys/stat.h>

namespace halvik {

bool FileIdentity::operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

std::optional<FileIdentity> FileIdentityOf(const std::string& path) {
    struct stat st {};
    // Any stat failure, such as a missing file, gives no identity.
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

}  // namespace halvik
