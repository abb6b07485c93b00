#pragma once
// The one file object that crosses the library boundary: a file on disk named by its
// path, or a block in memory. Programs and libraries are built with the same compiler
// and standard library, so this concrete class may be passed by reference.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class DeviceFile {
public:
    static DeviceFile OnDisk(std::string path) {
        DeviceFile f;
        f.path_ = std::move(path);
        return f;
    }
    static DeviceFile InMemory(std::vector<uint8_t> bytes) {
        DeviceFile f;
        f.memory_ = true;
        f.bytes_ = std::move(bytes);
        return f;
    }

    bool IsMemory() const { return memory_; }
    // Empty for a memory file.
    const std::string& Path() const { return path_; }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

    // Adds data at the end: to the block, or to the file on disk. False when the file
    // cannot be written.
    bool Append(const void* data, size_t length) {
        const auto* p = static_cast<const uint8_t*>(data);
        if (memory_) {
            bytes_.insert(bytes_.end(), p, p + length);
            return true;
        }
        std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path_.c_str(), "ab"), std::fclose);
        return file && std::fwrite(p, 1, length, file.get()) == length && std::fflush(file.get()) == 0;
    }

private:
    DeviceFile() = default;
    bool memory_ = false;
    std::string path_;
    std::vector<uint8_t> bytes_;
};
