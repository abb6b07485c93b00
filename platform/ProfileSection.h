#pragma once
// Reads a whole section of an INI file, as the jig files of the machines' adjustments
// are kept.
#include <cstddef>
#include <string>
#include <vector>

namespace halvik {

// The entries of [section] (name compared without regard to case) in file order, each
// line trimmed of surrounding blanks; blank lines and lines starting with ';' are not
// entries. Entries stop where they would exceed maxBytes counted with a NUL after each and
// one at the end. False when the file cannot be read or has no such section.
bool ReadProfileSection(const std::string& path, const std::string& section, std::vector<std::string>& entries,
                        size_t maxBytes = 32767);

}  // namespace halvik
