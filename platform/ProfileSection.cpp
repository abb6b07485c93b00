#include "platform/ProfileSection.h"

#include <fstream>

#include "platform/TextCase.h"

namespace halvik {
namespace {

std::string Trimmed(const std::string& line) {
    const char* blanks = " \t\r\n";
    const size_t first = line.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return line.substr(first, line.find_last_not_of(blanks) - first + 1);
}

}  // namespace

bool ReadProfileSection(const std::string& path, const std::string& section, std::vector<std::string>& entries,
                        size_t maxBytes) {
    entries.clear();
    std::ifstream in(path);
    if (!in) return false;
    bool found = false;
    bool inside = false;
    bool full = false;
    size_t used = 1;  // the final NUL
    std::string line;
    while (std::getline(in, line)) {
        const std::string text = Trimmed(line);
        if (text.empty() || text[0] == ';') continue;
        if (text.front() == '[') {
            const size_t close = text.find(']');
            inside = close != std::string::npos && EqualsIgnoringCase(Trimmed(text.substr(1, close - 1)), section);
            found = found || inside;
            continue;
        }
        if (!inside || full) continue;
        full = used + text.size() + 1 > maxBytes;
        if (full) continue;
        used += text.size() + 1;
        entries.push_back(text);
    }
    return found;
}

}  // namespace halvik
