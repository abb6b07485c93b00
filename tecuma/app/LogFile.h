#pragma once
// The service tool's log files: one series per prefix and user in the shared data folder,
// "<prefix>@<user>_log00.txt" being written and 01..09 older, rotated once 00 grows too
// big. Each user's program writes and rotates only files of that user, readable by all.
#include <cstdint>
#include <ctime>
#include <string>
#include <sys/types.h>

#include "platform/SharedFolder.h"

namespace tecuma {

inline constexpr char kLogPattern[] = "_log%02d.txt";
inline constexpr int kLogGenerations = 10;
// Every user reads a log file; only its writer changes it.
inline constexpr mode_t kLogFileMode = 0644;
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
// The prefix of the calling user's series in the shared folder: prefix + "@" + the user's
// name ("u<uid>" when the user has none), so no user's lines go into another's file.
std::string UserSeriesPrefix(const std::string& prefix);
// folder + "/" + LogFileName.
std::string LogFilePath(const std::string& folder, const std::string& prefix, const std::string& pattern,
                        int generation);

// Appends "\n" + line to generation 00 as one write (a new file is made kLogFileMode),
// then rotates when the file has grown past the limit. False, with errno telling why,
// when the entry could not be written whole, or generation 00 is anything but a plain
// file (a link or a pipe is never written through), or is another user's (EPERM). A 00
// of ours with a second name is moved on to 01 first and the entry starts a new 00.
// Every file is reached relative to the held folder.
bool AppendLogEntry(const halvik::CFolder& folder, const std::string& prefix, const std::string& pattern,
                    const std::string& line);
// The same in the folder at `folder` (opened as a shared folder).
bool AppendLogEntry(const std::string& folder, const std::string& prefix, const std::string& pattern,
                    const std::string& line);

// Drops generation 09 and renames 08..00 to 09..01; missing generations are skipped.
// In a shared folder only a file's owner may move it: the series is shifted only by a
// writer who may move generation 00, and generations of another user are stepped over
// (ours move to the next name free for us), so 00 always leaves and stays bounded.
void RotateLogFiles(const halvik::CFolder& folder, const std::string& prefix, const std::string& pattern);

}  // namespace tecuma
