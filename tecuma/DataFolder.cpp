#include "tecuma/DataFolder.h"

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tecuma {

namespace {

std::string TrimSeparators(std::string name) {
    while (!name.empty() && name.back() == '/')
        name.pop_back();
    return name;
}

}  // namespace

std::string CommonDataLocation() {
    const char* overridden = std::getenv(kCommonDataEnv);
    return overridden && *overridden ? overridden : kDefaultCommonDataDir;
}

halvik::CFolder OpenCommonDataFolder(const std::string& subfolder) {
    const halvik::CFolder maker =
        halvik::CFolder::Open(CommonDataLocation() + "/" + kMakerFolder, halvik::FolderAccess::Open);
    return maker.OpenChild(TrimSeparators(subfolder), halvik::FolderAccess::Open);
}

bool GetCommonDataFolder(const std::string& subfolder, std::string& result) {
    const halvik::CFolder folder = OpenCommonDataFolder(subfolder);
    if (!folder.IsOpen())
        return false;
    result = folder.Path();
    return true;
}

std::string UserDataLocation() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // Only an absolute XDG_DATA_HOME counts; a relative one is to be ignored.
    if (xdg && *xdg == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        const passwd* entry = ::getpwuid(::geteuid());
        home = entry ? entry->pw_dir : nullptr;
    }
    return home && *home == '/' ? std::string(home) + "/.local/share" : std::string();
}

halvik::CFolder OpenUserDataFolder(const std::string& subfolder) {
    const std::string location = UserDataLocation();
    if (location.empty())
        return {};
    // The data location's own folders (~/.local/share) may not exist yet on a fresh
    // account; they are the user's, made owner-only as usual for them. A location in a
    // place where another user could swap the maker folder for theirs is not used.
    const std::string makerPath = location + "/" + kMakerFolder;
    if (!halvik::EnsurePrivateDirectory(makerPath))
        return {};
    const halvik::CFolder maker = halvik::CFolder::Open(makerPath, halvik::FolderAccess::Private);
    return maker.OpenChild(TrimSeparators(subfolder), halvik::FolderAccess::Private);
}

}  // namespace tecuma
