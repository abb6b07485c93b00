/*
 * Compares two names byte by byte, folding only ASCII capitals to lower case.
 */
#include "platform/TextCase.h"

#include <algorithm>

namespace halvik {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    // Only 'A' to 'Z' shift by 32, so 'Q' (81) becomes 'q' (113).
    auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; };
    // Sizes are checked first, so std::equal never reads past b's end.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace halvik
