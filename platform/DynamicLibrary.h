#pragma once
// Loading a shared library by path, binding symbols by name, unloading on destruction.
#include <memory>
#include <string>

namespace halvik {

class DynamicLibrary {
public:
    // Null on failure; *error (when given) receives the loader's message.
    static std::unique_ptr<DynamicLibrary> Load(const std::string& path, std::string* error = nullptr);
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    void* Symbol(const char* name) const;
    template <typename Fn>
    Fn Function(const char* name) const { return reinterpret_cast<Fn>(Symbol(name)); }

private:
    explicit DynamicLibrary(void* handle) : handle_(handle) {}
    void* handle_;
};

}  // namespace halvik
