// INI sections as the jig files' readers take them: the file read once through the
// outside-file reader, then any section of it. The first line of the input names the
// section. A section's entries never exceed the bound they are read with, and the file
// reads back exactly as written.
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "platform/OutsideFile.h"
#include "platform/ProfileSection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input = fuzz::Text(data, size);
    const fuzz::InputFile file(data, size, ".section.ini");
    std::string text;
    if (!halvik::ReadOutsideFile(file.Path(), halvik::kMaxProfileFileBytes, text) || text != input) std::abort();

    const size_t newline = input.find('\n');
    const std::string section = input.substr(0, newline == std::string::npos ? input.size() : newline);
    std::vector<std::string> entries;
    for (const size_t bound : {size_t{1}, size_t{64}, size_t{32767}}) {
        halvik::ProfileSectionOf(text, section, entries, bound);
        size_t used = 1;
        for (const std::string& entry : entries) used += entry.size() + 1;
        if (used > bound && !entries.empty()) std::abort();
    }
    return 0;
}
