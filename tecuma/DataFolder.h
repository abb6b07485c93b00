#pragma once
// The service tool's shared data folder: "Halvik Corporation/<subfolder>" below the
// all-users data location, both created open to every user of the machine.
#include <string>

namespace tecuma {

// Names the all-users data location in place of the system one (tests, and users
// without rights there).
inline constexpr char kCommonDataEnv[] = "HALVIK_COMMON_DATA_DIR";
inline constexpr char kDefaultCommonDataDir[] = "/var/lib";
inline constexpr char kMakerFolder[] = "Halvik Corporation";

// The all-users data location: the environment override when set, else the system's.
std::string CommonDataLocation();

// True when the folder exists or was created; `result` then holds its path without a
// trailing separator. On failure `result` is left untouched.
bool GetCommonDataFolder(const std::string& subfolder, std::string& result);

}  // namespace tecuma
