#include "DataFolder.h"

#include "SharedFolder.h"

#include <cstdlib>

namespace tecuma {

std::string CommonDataLocation() {
    const char* overridden = std::getenv(kCommonDataEnv);
    return overridden && *overridden ? overridden : kDefaultCommonDataDir;
}

bool GetCommonDataFolder(const std::string& subfolder, std::string& result) {
    std::string path = CommonDataLocation() + "/" + kMakerFolder;
    if (!halvik::EnsureDirectory(path))
        return false;
    path += "/" + subfolder;
    if (!halvik::EnsureDirectory(path))
        return false;
    if (!path.empty() && path.back() == '/')
        path.pop_back();
    result = path;
    return true;
}

}  // namespace tecuma
