#include "LogFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "DataFolder.h"

namespace tecuma {

namespace {

constexpr char kGenerationField[] = "%02d";
constexpr mode_t kOpenFileMode = 0666;

// Writes all of `data` or fails; a failure takes back what it appended, so a failed
// entry never leaves half a line behind for the next one to continue.
bool WriteWhole(int fd, const std::string& data) {
    struct stat before {};
    if (::fstat(fd, &before) != 0)
        return false;
    size_t written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<size_t>(n);
    }
    if (written == data.size())
        return true;
    struct stat after {};
    // Only our own bytes are taken back: another writer's entry may follow them.
    if (written > 0 && ::fstat(fd, &after) == 0 && after.st_size == before.st_size + static_cast<off_t>(written))
        (void)::ftruncate(fd, before.st_size);
    return false;
}

bool NeedsRotation(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           static_cast<std::uintmax_t>(st.st_size) > kLogRotateSize;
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

std::string LogFolder() {
    std::string folder;
    return GetCommonDataFolder(LogSubfolder(), folder) ? folder : std::string();
}

std::string LogFilePath(const std::string& folder, const std::string& prefix, const std::string& pattern,
                        int generation) {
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
    return folder + "/" + name;
}

bool AppendLogEntry(const std::string& folder, const std::string& prefix, const std::string& pattern,
                    const std::string& line) {
    const std::string path = LogFilePath(folder, prefix, pattern, 0);
    bool written = false;
    // Every user may put things into the folder: a link under the file's name must not
    // send the entry into another file, nor a pipe hold the program up.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (fd >= 0) {
        struct stat st {};
        const bool plain = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        // Every user appends to and rotates the same series: the umask of whoever made
        // the file must not shut the others out of it.
        if (plain && st.st_uid == ::geteuid() && (st.st_mode & kOpenFileMode) != kOpenFileMode)
            (void)::fchmod(fd, (st.st_mode & 07777) | kOpenFileMode);
        written = plain && WriteWhole(fd, "\n" + line);
        written = ::close(fd) == 0 && written;
    }
    if (NeedsRotation(path))
        RotateLogFiles(folder, prefix, pattern);
    return written;
}

void RotateLogFiles(const std::string& folder, const std::string& prefix, const std::string& pattern) {
    // Without a generation field every generation is the same file: nothing to shift.
    if (pattern.find(kGenerationField) == std::string::npos)
        return;
    ::unlink(LogFilePath(folder, prefix, pattern, kLogGenerations - 1).c_str());
    for (int g = kLogGenerations - 1; g >= 1; --g)
        ::rename(LogFilePath(folder, prefix, pattern, g - 1).c_str(), LogFilePath(folder, prefix, pattern, g).c_str());
}

}  // namespace tecuma
