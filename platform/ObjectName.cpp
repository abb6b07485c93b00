#include "platform/ObjectName.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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
    // comes when the user's first session begins and goes, with every name in it, when the
    // last one ends, while programs started in it may run on. Objects there would be lost
    // to the programs that come after, and a program started before it would not meet them.
    const std::string runtime = Env("XDG_RUNTIME_DIR");
    if (!runtime.empty() && !SameFolder(runtime, system)) {
        CFolder folder = OpenOwn(runtime, reasons);
        if (folder.IsOpen()) return folder;
    }
    // The user's own cache holds the folder every program of the user takes, private at
    // every level, whatever sessions begin and end. Never a fixed name in a place the whole
    // machine shares (/dev/shm, the temporary folder): anyone could make that one first.
    const std::string home = Env("HOME");
    const std::string cache = !Env("XDG_CACHE_HOME").empty() ? Env("XDG_CACHE_HOME") : home.empty() ? "" : home + "/.cache";
    if (cache.empty()) {
        // A program with no cache folder has only the session's.
        CFolder own = OpenSystemFolder(system, reasons);
        if (own.IsOpen()) return own;
        reasons += "no cache folder: neither XDG_CACHE_HOME nor HOME is set; ";
        return fail();
    }
    // One per boot, so nothing held before a power cut is met again.
    const std::string folder = cache + "/Halvik Corporation/runtime-" + BootId();
    std::string made;
    if (!EnsurePrivateDirectory(folder, &made)) {
        reasons += made + "; ";
        return fail();
    }
    CFolder own = OpenOwn(folder, reasons);
    return own.IsOpen() ? std::move(own) : fail();
}

CFolder OpenObjectFolder(std::string* why) {
    std::string reasons;
    CFolder base = OpenRuntimeFolder(&reasons);
    if (!base.IsOpen()) {
        if (why) *why = reasons;
        return {};
    }
    CFolder folder = base.OpenChild(kSubfolder, FolderAccess::Private);
    if (!folder.IsOpen() && why)
        *why = "no folder of this user's own for its named objects (\"" + folder.Path() + "\": " + folder.Reason() + ")";
    return folder;
}

}  // namespace halvik
