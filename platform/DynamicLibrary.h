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
    // destroying the object leaves it loaded. A library that starts per-process services
    // at load (a USB context, the spooler client) and is loaded again and again (one scan
    // of the machines after another) would otherwise take new ones on every load and never
    // give back all of them. When the file at `path` has been replaced and no object of
    // the old one is alive, the old one is unloaded and the new file loaded.
    static std::unique_ptr<DynamicLibrary> LoadResident(const std::string& path, std::string* error = nullptr);
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    void* Symbol(const char* name) const;
    template <typename Fn>
    Fn Function(const char* name) const { return reinterpret_cast<Fn>(Symbol(name)); }

    struct Resident;

    // The shared library holding `code` (the address of one of its functions) stays loaded
    // until the process ends, whoever unloads what brought it in. For a library whose
    // per-thread clean-up or running thread must find its code mapped however often the
    // device library that uses it comes and goes. False when no loaded library holds `code`.
    static bool KeepLoadedForProcess(const void* code);

private:
    DynamicLibrary(void* handle, Resident* resident) : handle_(handle), resident_(resident) {}
    void* handle_;
    Resident* resident_;  // null: unloaded with this object
};

}  // namespace halvik
