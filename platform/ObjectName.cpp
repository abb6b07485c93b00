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

// `base` when it is a folder of the user's own; else why not, added to `why`.
CFolder OpenOwn(const std::string& base, std::string& why) {
    CFolder folder = CFolder::Open(base, FolderAccess::Private);
    if (!folder.IsOpen()) why += "\"" + folder.Path() + "\": " + folder.Reason() + "; ";
    return folder;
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
    const std::string runtime = Env("XDG_RUNTIME_DIR");
    if (!runtime.empty()) {
        CFolder folder = OpenOwn(runtime, reasons);
        if (folder.IsOpen()) return folder;
    }
    // The system's runtime folder when the environment lost track of it (su, cron); only
    // taken when it is there, never made here.
    const std::string uid = std::to_string(geteuid());
    struct stat st {};
    const std::string system = "/run/user/" + uid;
    if (system != runtime && ::lstat(system.c_str(), &st) == 0) {
        CFolder folder = OpenOwn(system, reasons);
        if (folder.IsOpen()) return folder;
    }
    // The user's own cache: private at every level. Never a fixed name in a place the whole
    // machine shares (/dev/shm, the temporary folder): anyone could make that one first.
    const std::string home = Env("HOME");
    const std::string cache = !Env("XDG_CACHE_HOME").empty() ? Env("XDG_CACHE_HOME") : home.empty() ? "" : home + "/.cache";
    if (!cache.empty() && EnsurePrivateDirectory(cache + "/Halvik Corporation")) {
        CFolder folder = OpenOwn(cache + "/Halvik Corporation/runtime-" + BootId(), reasons);
        if (folder.IsOpen()) return folder;
    } else {
        reasons += "no private cache folder; ";
    }
    if (why) *why = "no folder of this user's own for its runtime files (" + reasons.substr(0, reasons.size() - 2) + ")";
    return {};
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
