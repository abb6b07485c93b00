#pragma once
// The service tool's log files: one series per prefix in the shared data folder,
// "<prefix>_log00.txt" being written and 01..09 older, rotated once 00 grows too big.
#include <cstdint>
#include <ctime>
#include <string>

#include "platform/SharedFolder.h"

namespace tecuma {

inline constexpr char kLogPattern[] = "_log%02d.txt";
inline constexpr int kLogGenerations = 10;
// A file larger than this is shifted to generation 01 after the entry that passed it.
inline constexpr std::uintmax_t kLogRotateSize = 0x7C00;
// The data subfolder of the log files.
inline constexpr char kLogProduct[] = "3D Machines";
inline constexpr char kLogSubfolderFormat[] = "Tecuma for %s";

// "%Y/%m/%d %H:%M:%S " in local time; empty when the time cannot be formatted.
std::string FormatLogTime(std::time_t time);

// "Tecuma for 3D Machines".
std::string LogSubfolder();

// The log folder below the shared data folder, created when missing and held open;
// not open when it cannot be made or fails the shared folders' checks.
halvik::CFolder OpenLogFolder();
// Its path; empty when it cannot be used.
std::string LogFolder();
// The same subfolder in the user's own data folder, owner-only: where the log files go
// when the shared folder cannot be used.
halvik::CFolder OpenUserLogFolder();

// The file name of one generation: prefix + pattern with the generation filled in for its
// "%02d". A '/' in the prefix cannot lead out of the folder.
std::string LogFileName(const std::string& prefix, const std::string& pattern, int generation);
// folder + "/" + LogFileName.
std::string LogFilePath(const std::string& folder, const std::string& prefix, const std::string& pattern,
                        int generation);

// Appends "\n" + line to generation 00 as one write (a file of this user is opened to
// every user, as its folder is), then rotates when the file has grown past the limit.
// False, with errno telling why, when the entry could not be written whole, or
// generation 00 is anything but a plain file (a link or a pipe is never written through),
// or is full and another user's, so this writer cannot rotate it (EFBIG).
// Every file is reached relative to the held folder.
bool AppendLogEntry(const halvik::CFolder& folder, const std::string& prefix, const std::string& pattern,
                    const std::string& line);
// The same in the folder at `folder` (opened as a shared folder).
bool AppendLogEntry(const std::string& folder, const std::string& prefix, const std::string& pattern,
                    const std::string& line);

// Drops generation 09 and renames 08..00 to 09..01; missing generations are skipped.
// In a shared folder only a file's owner may move it: the series is shifted only by a
// writer who may move generation 00, and generations of another user are stepped over
// (ours move to the next name free for us), so 00 always leaves and stays bounded. A
// full 00 of another user is not appended to (AppendLogEntry fails with EFBIG).
void RotateLogFiles(const halvik::CFolder& folder, const std::string& prefix, const std::string& pattern);

}  // namespace tecuma
