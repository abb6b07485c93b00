#pragma once
// Kernel-object names such as "Global\RemoteController Halvik VSP-30T" or
// "USB Simulator Control Request" become files in the user's object folder by this one
// rule, used by every process on both sides of a link.
#include "platform/SharedFolder.h"

#include <string>

namespace halvik {

// "halvik.<kind>.u<uid>.<readable part>.<hash>": the effective user's number comes first;
// the readable part keeps letters, digits, '-' and '_' (others become '_') and is cut to
// stay within NAME_MAX; the hash of the full name keeps distinct names distinct. When
// HALVIK_IPC_SESSION is set, its value joins the name, so parallel test runs keep their
// objects apart.
std::string SharedObjectName(const std::string& kind, const std::string& name);

// The calling user's runtime folder, a folder only this user can add names to, so no other
// user can make a name in it first and keep it: the folder $XDG_RUNTIME_DIR names when it
// is not the system's; else one in the user's own cache folder (one per boot, so nothing
// held before a power cut is met again), made when missing; the system's runtime folder of
// the user (/run/user/<uid>) only when there is no cache folder to name. The system's
// folder goes, with its names, when the user's last session ends, while programs started
// in it may run on: programs that met there would no longer meet the next ones, so the
// cache folder, which no session's end removes, is the one every program of the user takes,
// whatever order its sessions begin and end in. A program that sets $XDG_RUNTIME_DIR to it
// changes nothing for the others. Each is taken only when the user owns it, no one else may
// write to it, and no level above it can be changed by another user. Not open when none can
// be had; `why` then names each folder tried and why it was not taken.
CFolder OpenRuntimeFolder(std::string* why = nullptr);

// The folder that holds the calling user's named objects: the "halvik" subfolder of
// OpenRuntimeFolder().
CFolder OpenObjectFolder(std::string* why = nullptr);

}  // namespace halvik
