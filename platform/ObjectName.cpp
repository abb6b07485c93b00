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

// The "halvik" subfolder of a folder of the user's own; not open when `base` is not one.
CFolder OpenBelow(const std::string& base, std::string& why) {
    CFolder top = CFolder::Open(base, FolderAccess::Private);
    CFolder folder = top.OpenChild(kSubfolder, FolderAccess::Private);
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

CFolder OpenObjectFolder(std::string* why) {
    std::string reasons;
    const std::string uid = std::to_string(geteuid());
    const std::string runtime = Env("XDG_RUNTIME_DIR");
    if (!runtime.empty()) {
        CFolder folder = OpenBelow(runtime, reasons);
        if (folder.IsOpen()) return folder;
    }
    // The system's runtime folder when the environment lost track of it (su, cron); only
    // taken when it is there, never made here.
    struct stat st {};
    const std::string system = "/run/user/" + uid;
    if (system != runtime && ::lstat(system.c_str(), &st) == 0) {
        CFolder folder = OpenBelow(system, reasons);
        if (folder.IsOpen()) return folder;
    }
    // Anyone may make this name first; a folder that is not the user's own is passed over.
    CFolder memory = CFolder::Open("/dev/shm/halvik.u" + uid, FolderAccess::Private);
    if (memory.IsOpen()) return memory;
    reasons += "\"" + memory.Path() + "\": " + memory.Reason() + "; ";
    const std::string home = Env("HOME");
    const std::string cache = !Env("XDG_CACHE_HOME").empty() ? Env("XDG_CACHE_HOME") : home.empty() ? "" : home + "/.cache";
    if (!cache.empty() && EnsurePrivateDirectory(cache + "/Halvik Corporation")) {
        CFolder folder = CFolder::Open(cache + "/Halvik Corporation/objects-" + BootId(), FolderAccess::Private);
        if (folder.IsOpen()) return folder;
        reasons += "\"" + folder.Path() + "\": " + folder.Reason() + "; ";
    } else {
        reasons += "no private cache folder; ";
    }
    if (why) *why = "no folder of this user's own for its named objects (" + reasons.substr(0, reasons.size() - 2) + ")";
    return {};
}

}  // namespace halvik
