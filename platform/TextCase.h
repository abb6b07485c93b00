#pragma once
// Case-insensitive comparison of names (printer queues, driver and model names).
#include <string_view>

namespace halvik {

// Compares letters without regard to case; UTF-8 bytes beyond ASCII compare as they are.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace halvik
