#include "platform/ObjectName.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halvik {

namespace {

constexpr char kSubfolder[] = "halvik";

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value && *value == '/' ? value : "";
}

// Objects in a folder that lives on disk would outlast a power cut, a mutex among them
// still held by a process that is long gone: each boot gets a folder of its own there.
std::string BootId() {
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string id;
    std::getline(in, id);
    for (char& c : id)
        if (!std::isxdigit(static_cast<unsigned char>(c))) c = '-';
    return id.substr(0, 40);
}

// `path` when it is a folder of the user's own, no level above it changeable by another
// user; else not open, why not added to `reasons`.
CFolder OpenOwn(const std::string& path, std::string& reasons) {
    std::string why;
    CFolder folder = OpenPrivateFolder(path, &why);
    if (!folder.IsOpen()) reasons += why + "; ";
    return folder;
}

// The system's runtime folder of the user, when it is there (never made here).
CFolder OpenSystemFolder(const std::string& system, std::string& reasons) {
    struct stat st {};
    return ::lstat(system.c_str(), &st) == 0 ? OpenOwn(system, reasons) : CFolder {};
}

bool SameFolder(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return a == b;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Brief holds of folder locks: only the user's own programs take them, each for a few
// system calls, so a lock still taken after this long is one a stopped program keeps.
constexpr int kLockTries = 2000;
constexpr useconds_t kLockRetryUs = 1000;

bool TakeLock(int fd, int how) {
    for (int attempt = 0; attempt < kLockTries; ++attempt) {
        if (::flock(fd, how | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        ::usleep(kLockRetryUs);
    }
    return false;
}

// A folder given out as a runtime or object folder is marked in use (a shared lock on it)
// for as long as the one it was given to keeps it open. Best effort: a file system without
// locks leaves it unmarked.
CFolder Marked(CFolder folder) {
    if (folder.IsOpen()) TakeLock(folder.Fd(), LOCK_SH);
    return folder;
}

// Whether a program keeps `folder` (or its object folder) open as one given out to it. A
// file system that cannot tell (no locks) counts as in use: the choice then stays where it
// was first made for this boot.
bool InUse(const CFolder& folder) {
    for (const char* name : {".", kSubfolder}) {
        const int fd = ::openat(folder.Fd(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        if (!free) return true;
    }
    return false;
}

}  // namespace

std::string SharedObjectName(const std::string& kind, const std::string& rawName) {
    // Test runs set a session so their objects never meet those of other runs.
    const char* session = std::getenv("HALVIK_IPC_SESSION");
    const std::string user = "u" + std::to_string(geteuid());
    const std::string name = session && *session ? rawName + "@" + session : rawName;
    uint64_t hash = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : user + "." + name) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    std::string readable;
    for (unsigned char c : name) {
        if (readable.size() >= 120) break;
        readable += (std::isalnum(c) || c == '-' || c == '_') ? static_cast<char>(c) : '_';
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return "halvik." + kind + "." + user + "." + readable + "." + hex;
}

CFolder OpenRuntimeFolder(std::string* why) {
    std::string reasons;
    const auto fail = [&] {
        if (why) *why = "no folder of this user's own for its runtime files (" + reasons.substr(0, reasons.size() - 2) + ")";
        return CFolder {};
    };
    const std::string system = "/run/user/" + std::to_string(geteuid());
    // A folder the environment names is the caller's choice; the system's own is not: it
    // appears when the user logs in, and a program started before that must still be met.
    const std::string runtime = Env("XDG_RUNTIME_DIR");
    if (!runtime.empty() && !SameFolder(runtime, system)) {
        CFolder folder = OpenOwn(runtime, reasons);
        if (folder.IsOpen()) return Marked(std::move(folder));
    }
    // The system's folder is looked at before the fallback: one who finds no fallback yet
    // (below) has seen the system's folder as it was before anyone made the fallback.
    CFolder own = OpenSystemFolder(system, reasons);
    // The user's own cache holds the fallback, private at every level. Never a fixed name in
    // a place the whole machine shares (/dev/shm, the temporary folder): anyone could make
    // that one first.
    const std::string home = Env("HOME");
    const std::string cache = !Env("XDG_CACHE_HOME").empty() ? Env("XDG_CACHE_HOME") : home.empty() ? "" : home + "/.cache";
    if (cache.empty()) {
        if (own.IsOpen()) return Marked(std::move(own));
        reasons += "no cache folder: neither XDG_CACHE_HOME nor HOME is set; ";
        return fail();
    }
    const std::string maker = cache + "/Halvik Corporation";
    // One per boot, so nothing held before a power cut is met again.
    const std::string fallback = maker + "/runtime-" + BootId();
    struct stat st {};
    if (::lstat(fallback.c_str(), &st) != 0) {
        if (own.IsOpen()) return Marked(std::move(own));
        std::string why;
        if (!EnsurePrivateDirectory(fallback, &why)) {
            reasons += why + "; ";
            return fail();
        }
    }
    // The fallback is there: the choice is made under the user's lock on the folder above
    // it, so that no one takes the fallback while another decides against it. While a
    // program keeps the fallback, every later one follows it there, even once the system's
    // folder has appeared; once none does, the system's folder is taken again.
    const CFolder choice = CFolder::Open(maker, FolderAccess::Private);
    if (choice.IsOpen()) TakeLock(choice.Fd(), LOCK_EX);
    CFolder fallbackFolder = OpenOwn(fallback, reasons);
    if (fallbackFolder.IsOpen() && InUse(fallbackFolder)) return Marked(std::move(fallbackFolder));
    if (!own.IsOpen()) own = OpenSystemFolder(system, reasons);
    if (own.IsOpen()) return Marked(std::move(own));
    if (fallbackFolder.IsOpen()) return Marked(std::move(fallbackFolder));
    return fail();
}

CFolder OpenObjectFolder(std::string* why) {
    std::string reasons;
    CFolder base = OpenRuntimeFolder(&reasons);
    if (!base.IsOpen()) {
        if (why) *why = reasons;
        return {};
    }
    // Marked before the runtime folder's own mark goes with `base`: a later program that
    // looks for the fallback in use finds it so all along.
    CFolder folder = Marked(base.OpenChild(kSubfolder, FolderAccess::Private));
    if (!folder.IsOpen() && why)
        *why = "no folder of this user's own for its named objects (\"" + folder.Path() + "\": " + folder.Reason() + ")";
    return folder;
}

}  // namespace halvik
