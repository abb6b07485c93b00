#pragma once
// The automatic correction's own text log: one time-stamped line per message, appended to
// the file the caller named, which is opened anew for every line and closed right after.
#include <string>

// Creates the file if it is missing (never truncates it) and makes it the log. A null path
// or a file that cannot be opened gives false and keeps the log as it was.
bool OpenCorrectionLog(const char* path);
// Formats the message printf-style and appends "<local time> <message>" as a line.
bool LogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Appends the line while a log is open; false, and nothing written, otherwise or when the
// file cannot be opened or another writer holds it.
bool AppendCorrectionLogLine(const std::string& line);
// Ends logging: later lines are dropped until the next open.
void CloseCorrectionLog();
