#pragma once
// Kernel-object names such as "Global\RemoteController Halvik VSP-30T" or
// "USB Simulator Control Request" become POSIX shared-memory object names by this
// one rule, used by every process on both sides of a link.
#include <string>

namespace halvik {

// "/halvik.<kind>.u<uid>.<readable part>.<hash>": the effective user's number comes
// first, so each user has a namespace of their own; the readable part keeps letters,
// digits, '-' and '_' (others become '_') and is cut to stay within NAME_MAX; the hash of
// the full name keeps distinct names distinct. When HALVIK_IPC_SESSION is set, its value
// joins the name, so parallel test runs keep their objects apart.
std::string SharedObjectName(const std::string& kind, const std::string& name);

}  // namespace halvik
