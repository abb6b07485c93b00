#pragma once
// What tells one file at a path from another put there later (or the same one rewritten):
// device, inode, size and modification time.
#include <sys/types.h>

#include <ctime>
#include <optional>
#include <string>

namespace halvik {

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    bool operator==(const FileIdentity& other) const;
};

// Of the file `path` names (links followed); empty when it cannot be read.
std::optional<FileIdentity> FileIdentityOf(const std::string& path);

}  // namespace halvik
