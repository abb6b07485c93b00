#pragma once
// The address space a process has mapped, read from /proc, and a limit just above it: a
// test's child process that takes it cannot map anything larger than the margin (a
// thread's stack, a large buffer), while small allocations still succeed.
#include <sys/resource.h>

#include <cstddef>
#include <fstream>
#include <string>

#include "tests/support/process/Sanitizer.h"

// Under AddressSanitizer a limit a few megabytes above what is mapped stops the sanitizer
// before the code under test: the limit means something only without it.
constexpr bool kAddressSpaceLimitsHold = !kUnderAddressSanitizer;

inline size_t MappedBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0)
            return size_t(std::stoul(line.substr(7))) * 1024;
    return 0;
}

// False when the limit could not be set.
inline bool LimitAddressSpaceTo(size_t beyondMapped) {
    const rlimit limit{MappedBytes() + beyondMapped, RLIM_INFINITY};
    return ::setrlimit(RLIMIT_AS, &limit) == 0;
}
