/*
 * Picks the entries of one section out of INI text line by line; ReadProfileSection reads the file
 * once and hands its text to ProfileSectionOf.
 */
#include "platform/ProfileSection.h"

#include <algorithm>

#include "platform/OutsideFile.h"
#include "platform/TextCase.h"

namespace halvik {
namespace {

std::string_view Trimmed(std::string_view line) {
    const char* blanks = " \t\r\n";
    const size_t first = line.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return line.substr(first, line.find_last_not_of(blanks) - first + 1);
}

}  // namespace

bool ReadProfileSection(const std::string& path, const std::string& section, std::vector<std::string>& entries,
                        size_t maxBytes) {
    entries.clear();
    std::string text;
    return ReadOutsideFile(path, kMaxProfileFileBytes, text) && ProfileSectionOf(text, section, entries, maxBytes);
}

bool ProfileSectionOf(std::string_view text, const std::string& section, std::vector<std::string>& entries,
                      size_t maxBytes) {
    entries.clear();
    bool found = false;
    bool inside = false;
    bool full = false;
    // With maxBytes 10, entries "abc" then "defg" bring used to 5 and then 10 and both fit; a
    // further "x" would need 12 and sets full.
    size_t used = 1;  // the final NUL
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = Trimmed(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == ';') continue;
        if (line.front() == '[') {
            const size_t close = line.find(']');
            // A header without ']' also ends the section. A later header of the same name opens it
            // again, adding to the same list.
            inside = close != std::string_view::npos &&
                     EqualsIgnoringCase(Trimmed(line.substr(1, close - 1)), section);
            found = found || inside;
            continue;
        }
        // Once full, even shorter later lines are skipped.
        if (!inside || full) continue;
        full = used + line.size() + 1 > maxBytes;
        if (full) continue;
        used += line.size() + 1;
        entries.emplace_back(line);
    }
    return found;
}

}  // namespace halvik
