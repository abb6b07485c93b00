#pragma once
// What the model adapters share about their libraries: where the carried bytes come
// from, the per-user folder they are written to, and the load errors.
#include "platform/DynamicLibrary.h"

#include <QByteArray>

#include <functional>
#include <memory>
#include <string>

namespace tecuma {

// The bytes of the libraries the service tool carries, by file name.
class LibrarySource {
public:
    virtual ~LibrarySource() = default;
    // False when the source holds no library of that name.
    virtual bool bytes(const std::string& fileName, QByteArray& out) const = 0;
};

// The libraries built into the program as resources.
const LibrarySource& embeddedLibraries();

// Names the folder the libraries are written to in place of the per-user one (tests).
inline constexpr char kLibraryFolderEnv[] = "HALVIK_LIBRARY_CACHE_DIR";

// The current user's folder for extracted libraries: the override, else
// "$XDG_CACHE_HOME/Halvik Corporation/Tecuma" (or below "$HOME/.cache").
std::string LibraryCacheFolder();

// The current user's folder, made when missing (owner-only); empty when it cannot be
// made or another user could write to it. What the tool loads or prints from a file goes
// here, never to a folder other users share.
std::string PrivateUserFolder();

// Puts the library `fileName` of `source` into the per-user folder, replacing a file of
// that name whose content differs, and sets `path` to it. False (path untouched) when
// the folder is not private to the user, the source lacks the library, or the file
// cannot be written; a write failure is shown once.
bool ExtractLibrary(const LibrarySource& source, const std::string& fileName, std::string& path);

// The reason behind a failure the user is shown only briefly ("Not found DLL": which
// file, what the loader said) goes to the log window that registered last under `owner`;
// without one, to standard error. A tool that cannot go on then leaves a line that says why.
void SetReasonLog(const void* owner, std::function<void(const QString&)> log);
void ClearReasonLog(const void* owner);
void LogReason(const QString& line);

// Why a library could not be bound; thrown and caught inside the loading routine only.
enum class DllInitError { DllNotLoaded = 0, DllFunctionMissing = 1, ApiVersionMismatch = 2 };

// The message box for a load failure: "Not found DLL", "Not get DLL func" or
// "NG Version of API".
void ShowDllInitError(DllInitError error);

// Loads the library, kept loaded for the process (see DynamicLibrary::LoadResident);
// throws DllNotLoaded when it cannot be loaded.
std::unique_ptr<halvik::DynamicLibrary> LoadControllerLibrary(const std::string& path);

// Calls the factory `name`; throws DllFunctionMissing when it is missing or answers null.
void* CallFactory(const halvik::DynamicLibrary& library, const char* name);

// Throws ApiVersionMismatch unless `actual` is exactly `expected`.
void CheckApiVersion(const char* actual, const char* expected);

}  // namespace tecuma
