/*
 * Rounds a 64-bit multiply-divide with halves away from zero, using the truncated quotient and its
 * remainder.
 */
#include "platform/MulDiv.h"

namespace halvik {

std::optional<int32_t> MulDivRounded(int32_t a, int32_t b, int32_t c) {
    if (c == 0) return std::nullopt;
    const int64_t product = static_cast<int64_t>(a) * b;
    int64_t quotient = product / c;
    const int64_t remainder = product % c;
    const int64_t divisor = c < 0 ? -static_cast<int64_t>(c) : c;
    // For example, 5*3/2 gives 7 remainder 1, and 2>=2 makes it 8; -5*3/2 gives -7 remainder -1,
    // which makes -8.
    if (2 * (remainder < 0 ? -remainder : remainder) >= divisor) quotient += ((product < 0) != (c < 0)) ? -1 : 1;
    if (quotient < INT32_MIN || quotient > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(quotient);
}

}  // namespace halvik
