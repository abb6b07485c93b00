#pragma once
// The rounded multiply-divide the machines' correction values are computed with.
#include <cstdint>
#include <optional>

namespace halvik {

// a * b / c with a 64-bit product, rounded to the nearest integer with halves away from
// zero; nothing when c is 0 or the quotient does not fit an int32.
std::optional<int32_t> MulDivRounded(int32_t a, int32_t b, int32_t c);

}  // namespace halvik
