#pragma once
// Reads a whole section of an INI file, as the jig files of the machines' adjustments
// are kept.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace halvik {

// The largest INI file read: far more than any jig holds. A larger one (or a FIFO, a
// device) is refused rather than read for ever.
constexpr uint64_t kMaxProfileFileBytes = 1 << 20;

// The entries of [section] (name compared without regard to case) in file order, each
// line trimmed of surrounding blanks; blank lines and lines starting with ';' are not
// entries. Entries stop where they would exceed maxBytes counted with a NUL after each and
// one at the end. False when the file cannot be read or has no such section. The file is
// read once, as an outside file of at most kMaxProfileFileBytes.
bool ReadProfileSection(const std::string& path, const std::string& section, std::vector<std::string>& entries,
                        size_t maxBytes = 32767);
// The same from the file's text already read: several sections of one file read this way
// come from the same contents, whatever happens to the file by name meanwhile.
bool ProfileSectionOf(std::string_view text, const std::string& section, std::vector<std::string>& entries,
                      size_t maxBytes = 32767);

}  // namespace halvik
