#include "platform/ObjectName.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace halvik {

std::string SharedObjectName(const std::string& kind, const std::string& rawName) {
    // Test runs set a session so their objects never meet those of other runs.
    const char* session = std::getenv("HALVIK_IPC_SESSION");
    // Every user has a namespace of their own, as a login session has for kernel objects:
    // the user's number leads the name, and one user's objects never stand in another's way.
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
    return "/halvik." + kind + "." + user + "." + readable + "." + hex;
}

}  // namespace halvik
