#pragma once
// Helpers shared by the harnesses.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace fuzz {

// Gives the harness's named objects (a controller's link events, a printer's mutex) a
// session of its own, "fuzz<pid>", so scripts/fuzz.sh removes whatever a run leaves,
// even after a crash. Call before the first object is made.
inline bool UseOwnSession() {
    return ::setenv("HALVIK_IPC_SESSION", ("fuzz" + std::to_string(::getpid())).c_str(), 1) == 0;
}

inline std::string Text(const uint8_t* data, size_t size) { return std::string(reinterpret_cast<const char*>(data), size); }

// A file holding the input, for readers that take a path; removed with the object.
class InputFile {
public:
    InputFile(const uint8_t* data, size_t size, const char* suffix) {
        path_ = "/tmp/halvik-fuzz-" + std::to_string(::getpid()) + suffix;
        if (FILE* f = std::fopen(path_.c_str(), "wb")) {
            std::fwrite(data, 1, size, f);
            std::fclose(f);
        }
    }
    ~InputFile() { std::remove(path_.c_str()); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

}  // namespace fuzz
