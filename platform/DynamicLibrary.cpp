#include "platform/DynamicLibrary.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <ctime>
#include <list>
#include <mutex>

namespace halvik {

namespace {

void* Open(const std::string& path, std::string* error) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle && error) {
        const char* text = dlerror();
        *error = text ? text : "cannot load library";
    }
    return handle;
}

// What tells one file at a path from another put there later.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    bool operator==(const FileIdentity& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
    }
};

bool IdentityOf(const std::string& path, FileIdentity& identity) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    identity = {st.st_dev, st.st_ino, st.st_size, st.st_mtim};
    return true;
}

}  // namespace

// One library kept loaded for the process, with the objects that use it.
struct DynamicLibrary::Resident {
    std::string path;
    FileIdentity identity;
    void* handle = nullptr;
    int users = 0;
};

namespace {

std::mutex& ResidentsLock() {
    static std::mutex lock;
    return lock;
}

// Never destroyed: libraries stay loaded until the process ends, and objects may be
// released while static objects are destroyed.
std::list<DynamicLibrary::Resident>& Residents() {
    static auto* residents = new std::list<DynamicLibrary::Resident>;
    return *residents;
}

}  // namespace

std::unique_ptr<DynamicLibrary> DynamicLibrary::Load(const std::string& path, std::string* error) {
    void* handle = Open(path, error);
    if (!handle) return nullptr;
    return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle, nullptr));
}

std::unique_ptr<DynamicLibrary> DynamicLibrary::LoadResident(const std::string& path, std::string* error) {
    std::lock_guard lock(ResidentsLock());
    FileIdentity identity;
    const bool known = IdentityOf(path, identity);
    auto& residents = Residents();
    for (auto it = residents.begin(); it != residents.end(); ++it) {
        if (it->path != path) continue;
        if (known && it->identity == identity) {
            ++it->users;
            return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(it->handle, &*it));
        }
        // Another file is at the path now: the loader would give the old one back by its
        // name while it stays loaded, so it goes once nothing uses it. While something
        // does, this load gives the old one, as the loader would.
        if (it->users == 0) {
            dlclose(it->handle);
            residents.erase(it);
        }
        break;
    }
    void* handle = Open(path, error);
    if (!handle) return nullptr;
    if (!known) return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle, nullptr));
    for (Resident& resident : residents) {
        // The old library, still in use, came back: leave it to be unloaded normally.
        if (resident.handle == handle) return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle, nullptr));
    }
    residents.push_back({path, identity, handle, 1});
    return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle, &residents.back()));
}

DynamicLibrary::~DynamicLibrary() {
    if (!resident_) {
        dlclose(handle_);
        return;
    }
    std::lock_guard lock(ResidentsLock());
    --resident_->users;
}

void* DynamicLibrary::Symbol(const char* name) const { return dlsym(handle_, name); }

}  // namespace halvik
