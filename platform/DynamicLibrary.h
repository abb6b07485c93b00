#pragma once
// Loading a shared library by path, binding symbols by name, unloading on destruction.
#include <memory>
#include <string>

namespace halvik {

class DynamicLibrary {
public:
    // Null on failure; *error (when given) receives the loader's message.
    static std::unique_ptr<DynamicLibrary> Load(const std::string& path, std::string* error = nullptr);
    // As Load, but the library stays loaded for the rest of the process: a later load of
    // the same file gives the loaded library back without running its start-up again, and
    // destroying the object leaves it loaded, so a library loaded again and again (one scan
    // of the machines after another) does not start its services (a USB context, the
    // spooler client) afresh each time. When the file at `path` has been replaced and no
    // object of the old one is alive, the old one is unloaded and the new file loaded.
    static std::unique_ptr<DynamicLibrary> LoadResident(const std::string& path, std::string* error = nullptr);
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    void* Symbol(const char* name) const;
    template <typename Fn>
    Fn Function(const char* name) const { return reinterpret_cast<Fn>(Symbol(name)); }

    struct Resident;

    // The shared library holding `code` (the address of one of its functions) stays loaded
    // until the process ends, whoever unloads what brought it in: for a library whose
    // per-thread clean-up runs when a thread ends, long after the device library that used
    // it may have gone, or one not worth loading afresh with every load of a device library.
    // False when no loaded library holds `code`.
    static bool KeepLoadedForProcess(const void* code);

private:
    DynamicLibrary(void* handle, Resident* resident) : handle_(handle), resident_(resident) {}
    void* handle_;
    Resident* resident_;  // null: unloaded with this object
};

}  // namespace halvik
