#pragma once
// Whether this build runs under AddressSanitizer, whose allocator maps memory in large
// regions of its own and keeps freed memory in a quarantine: memory and address-space
// figures a test reads mean something only without it.

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif
#else
constexpr bool kUnderAddressSanitizer = false;
#endif
