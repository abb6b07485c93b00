#include "tecuma/app/LogFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "tecuma/DataFolder.h"

namespace tecuma {

namespace {

constexpr char kGenerationField[] = "%02d";

// Writes all of `data` or fails; a failure takes back what it appended, so a failed
// entry never leaves half a line behind for the next one to continue.
bool WriteWhole(int fd, const std::string& data) {
    struct stat before {};
    if (::fstat(fd, &before) != 0)
        return false;
    size_t written = 0;
    int error = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        written += static_cast<size_t>(n);
    }
    if (written == data.size())
        return true;
    struct stat after {};
    // Only our own bytes are taken back: another writer's entry may follow them.
    if (written > 0 && ::fstat(fd, &after) == 0 && after.st_size == before.st_size + static_cast<off_t>(written))
        (void)::ftruncate(fd, before.st_size);
    errno = error;
    return false;
}

bool NeedsRotation(const halvik::CFolder& folder, const std::string& name) {
    struct stat st {};
    return folder.Stat(name, st) && S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) > kLogRotateSize;
}

// Whether we may rename or remove `name` in the folder: in a sticky folder only the
// file's owner, the folder's owner or root may.
bool MayMove(const halvik::CFolder& folder, const struct stat& st) {
    const uid_t self = ::geteuid();
    return self == 0 || st.st_uid == self || folder.Owner() == self;
}

}  // namespace

std::string FormatLogTime(std::time_t time) {
    std::tm local {};
    if (!::localtime_r(&time, &local))
        return {};
    char buffer[128];
    const size_t n = std::strftime(buffer, sizeof buffer, "%Y/%m/%d %H:%M:%S ", &local);
    return std::string(buffer, n);
}

std::string LogSubfolder() {
    std::string name = kLogSubfolderFormat;
    name.replace(name.find("%s"), 2, kLogProduct);
    return name;
}

halvik::CFolder OpenLogFolder() { return OpenCommonDataFolder(LogSubfolder()); }

std::string LogFolder() {
    const halvik::CFolder folder = OpenLogFolder();
    return folder.IsOpen() ? folder.Path() : std::string();
}

halvik::CFolder OpenUserLogFolder() { return OpenUserDataFolder(LogSubfolder()); }

std::string LogFileName(const std::string& prefix, const std::string& pattern, int generation) {
    std::string name = prefix + pattern;
    for (char& c : name)
        if (c == '/')
            c = '_';
    const size_t field = name.find(kGenerationField, prefix.size());
    if (field != std::string::npos) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%02d", generation);
        name.replace(field, sizeof kGenerationField - 1, digits);
    }
    return name;
}

std::string UserSeriesPrefix(const std::string& prefix) {
    const uid_t self = ::geteuid();
    passwd entry {};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    const bool named = ::getpwuid_r(self, &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
                       found->pw_name && *found->pw_name;
    return prefix + "@" + (named ? std::string(found->pw_name) : "u" + std::to_string(self));
}

std::string LogFilePath(const std::string& folder, const std::string& prefix, const std::string& pattern,
                        int generation) {
    return folder + "/" + LogFileName(prefix, pattern, generation);
}

bool AppendLogEntry(const halvik::CFolder& folder, const std::string& prefix, const std::string& pattern,
                    const std::string& line) {
    const std::string name = LogFileName(prefix, pattern, 0);
    // Every user may put things into the folder: a link under the file's name must not
    // send the entry into another file, nor a pipe hold the program up.
    int fd = folder.OpenAppend(name, kLogFileMode);
    // A second name of our file (a hard link: another user keeping it, or a file of ours
    // linked in before we made the series) is never written through: the file is moved
    // on to the older generations and a new one started.
    struct stat st {};
    if (fd < 0 && errno == EMLINK && folder.Stat(name, st) && st.st_uid == ::geteuid()) {
        RotateLogFiles(folder, prefix, pattern);
        fd = folder.OpenAppend(name, kLogFileMode);
    }
    // Only the writer's own file takes its lines: what another user made under the name
    // is theirs to change.
    if (fd >= 0 && (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid())) {
        ::close(fd);
        fd = -1;
        errno = EPERM;
    }
    bool written = false;
    int error = 0;
    if (fd >= 0) {
        written = WriteWhole(fd, "\n" + line);
        error = written ? 0 : errno;
        if (::close(fd) != 0 && written) {
            written = false;
            error = errno;
        }
    } else {
        error = errno;
    }
    if (NeedsRotation(folder, name))
        RotateLogFiles(folder, prefix, pattern);
    errno = error;
    return written;
}

bool AppendLogEntry(const std::string& folder, const std::string& prefix, const std::string& pattern,
                    const std::string& line) {
    const halvik::CFolder held = halvik::CFolder::Open(folder, halvik::FolderAccess::Open);
    if (!held.IsOpen()) {
        errno = held.Error();
        return false;
    }
    return AppendLogEntry(held, prefix, pattern, line);
}

void RotateLogFiles(const halvik::CFolder& folder, const std::string& prefix, const std::string& pattern) {
    // Without a generation field every generation is the same file: nothing to shift.
    if (pattern.find(kGenerationField) == std::string::npos)
        return;
    struct stat st {};
    // Only the current file's owner shifts the series (see AppendLogEntry).
    if (!folder.Stat(LogFileName(prefix, pattern, 0), st) || !MayMove(folder, st))
        return;
    // Generations we may not move or replace (another user's files in the sticky folder,
    // a folder under the name) are stepped over: ours shift into the next name that is
    // free for us, and the oldest of ours is dropped. The current file always leaves.
    std::vector<int> slots;
    for (int g = 1; g < kLogGenerations; ++g) {
        const bool present = folder.Stat(LogFileName(prefix, pattern, g), st);
        if (!present || (MayMove(folder, st) && !S_ISDIR(st.st_mode)))
            slots.push_back(g);
    }
    if (slots.empty()) {
        folder.Remove(LogFileName(prefix, pattern, 0));
        return;
    }
    folder.Remove(LogFileName(prefix, pattern, slots.back()));
    for (size_t i = slots.size() - 1; i >= 1; --i)
        folder.Rename(LogFileName(prefix, pattern, slots[i - 1]), LogFileName(prefix, pattern, slots[i]));
    if (!folder.Rename(LogFileName(prefix, pattern, 0), LogFileName(prefix, pattern, slots.front())))
        folder.Remove(LogFileName(prefix, pattern, 0));
}

}  // namespace tecuma
