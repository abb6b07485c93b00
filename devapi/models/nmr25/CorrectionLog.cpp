#include "devapi/models/nmr25/CorrectionLog.h"

#include "platform/SharedFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <vector>

namespace {

// The library's one log: its path (empty while none is open) and the lock every file
// operation of the writer holds.
std::mutex g_logLock;
std::string g_logPath;

constexpr size_t kTimeTextSize = 128;
// Lines end as on the machines' service computers, where the log is read.
constexpr char kLineEnd[] = "\r\n";

// Never through a link, a pipe or a second name of another file: the caller's folder
// may be open to other users.
int OpenForAppend(const std::string& path) { return halvik::OpenAppendFile(AT_FDCWD, path, 0644); }

bool WriteAll(int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string LocalTimeText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[kTimeTextSize] = {};
    if (!localtime_r(&now, &local) || std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local) == 0) return {};
    return text;
}

}  // namespace

bool OpenCorrectionLog(const char* path) {
    if (!path) return false;
    std::lock_guard lock(g_logLock);
    const int fd = OpenForAppend(path);
    if (fd < 0) return false;
    close(fd);
    g_logPath = path;
    return true;
}

bool LogPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::vector<char> message(length > 0 ? static_cast<size_t>(length) + 1 : 1, '\0');
    if (length > 0) std::vsnprintf(message.data(), message.size(), format, again);
    va_end(again);
    return AppendCorrectionLogLine(LocalTimeText() + " " + message.data() + kLineEnd);
}

bool AppendCorrectionLogLine(const std::string& line) {
    std::lock_guard lock(g_logLock);
    if (g_logPath.empty() || line.empty()) return false;
    const int fd = OpenForAppend(g_logPath);
    if (fd < 0) return false;
    // Other writers are refused while the line is written; readers are not.
    const bool written = flock(fd, LOCK_EX | LOCK_NB) == 0 && WriteAll(fd, line);
    close(fd);
    return written;
}

void CloseCorrectionLog() {
    std::lock_guard lock(g_logLock);
    g_logPath.clear();
}
