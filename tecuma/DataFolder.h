#pragma once
// The service tool's shared data folder: "Halvik Corporation/<subfolder>" below the
// all-users data location, both open to every user of the machine (sticky), and the
// user's own data folder that takes its place when the shared one cannot be used.
#include <string>

#include "platform/SharedFolder.h"

namespace tecuma {

// Names the all-users data location in place of the system one (tests, and users
// without rights there).
inline constexpr char kCommonDataEnv[] = "HALVIK_COMMON_DATA_DIR";
inline constexpr char kDefaultCommonDataDir[] = "/var/lib";
inline constexpr char kMakerFolder[] = "Halvik Corporation";

// The all-users data location: the environment override when set, else the system's.
std::string CommonDataLocation();

// The maker folder and `subfolder` below the all-users data location, created when
// missing and held open (see halvik::CFolder for the checks). A trailing '/' of the
// subfolder is dropped; a subfolder of more than one component is refused.
halvik::CFolder OpenCommonDataFolder(const std::string& subfolder);

// True when the folder exists or was created; `result` then holds its path without a
// trailing separator. On failure `result` is left untouched.
bool GetCommonDataFolder(const std::string& subfolder, std::string& result);

// The user's own data location: $XDG_DATA_HOME, else ~/.local/share; empty when neither
// can be told.
std::string UserDataLocation();

// "Halvik Corporation/<subfolder>" below the user's own data location, owner-only,
// created when missing (the data location too); not open when a level above it could be
// changed by another user (see halvik::EnsurePrivateDirectory).
halvik::CFolder OpenUserDataFolder(const std::string& subfolder);

}  // namespace tecuma
