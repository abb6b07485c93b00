#pragma once
// A device library loaded from its file as the programs load it, with its factories bound
// by name. Uses only the dynamic loader and the interface headers.
#include <dlfcn.h>

#include <cstdlib>
#include <string>

// The build's library folder, or $HALVIK_DEVLIB_DIR where a test put copies of the
// libraries for a program it runs as another user.
inline std::string DeviceLibraryFolder() {
    const char* folder = std::getenv("HALVIK_DEVLIB_DIR");
    return folder && *folder ? folder : HALVIK_DEVLIB_DIR;
}

class LoadedLibrary {
public:
    // `name` without ".so", from DeviceLibraryFolder() unless another folder is given.
    explicit LoadedLibrary(const std::string& name, const std::string& folder = DeviceLibraryFolder())
        : handle_(dlopen((folder + "/" + name + ".so").c_str(), RTLD_NOW | RTLD_LOCAL)) {}
    ~LoadedLibrary() {
        if (handle_) dlclose(handle_);
    }
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    bool Loaded() const { return handle_ != nullptr; }
    // Calls the factory `name` for an interface of type T; null when it is not exported.
    template <typename T>
    T* Interface(const char* name) const {
        void* symbol = handle_ ? dlsym(handle_, name) : nullptr;
        return symbol ? reinterpret_cast<T* (*)()>(symbol)() : nullptr;
    }

private:
    void* handle_;
};
