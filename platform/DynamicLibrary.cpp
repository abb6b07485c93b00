#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

#include <list>
#include <mutex>

#include "platform/FileIdentity.h"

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
    const std::optional<FileIdentity> identity = FileIdentityOf(path);
    auto& residents = Residents();
    for (auto it = residents.begin(); it != residents.end(); ++it) {
        if (it->path != path) continue;
        if (identity && it->identity == *identity) {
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
    if (!identity) return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle, nullptr));
    for (Resident& resident : residents) {
        // The old library, still in use, came back: leave it to be unloaded normally.
        if (resident.handle == handle) return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle, nullptr));
    }
    residents.push_back({path, *identity, handle, 1});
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

bool DynamicLibrary::KeepLoadedForProcess(const void* code) {
    Dl_info info {};
    if (!dladdr(code, &info) || !info.dli_fname) return false;
    // The handle this takes is never given back; with RTLD_NODELETE no dlclose of anyone
    // else's handle unloads the library either.
    return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

}  // namespace halvik
