#pragma once
// The one file object that crosses the library boundary: a file on disk named by its
// path, or a block in memory. Programs and libraries are built with the same compiler
// and standard library, so this concrete class may be passed by reference.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// The largest file sent as a raw print job. A larger one (or anything but a regular file)
// is refused before the job starts, so a huge or endless file never fills the spooler.
constexpr uint64_t kMaxPrintFileBytes = uint64_t{256} << 20;

class DeviceFile {
public:
    static DeviceFile OnDisk(std::string path) {
        DeviceFile f;
        f.path_ = std::move(path);
        return f;
    }
    // A file on disk the caller has opened and keeps open while it is used: it is read
    // from this descriptor, never by its path again, so what the caller checked is what is
    // read. The path only names it.
    static DeviceFile Opened(int descriptor, std::string path) {
        DeviceFile f = OnDisk(std::move(path));
        f.descriptor_ = descriptor;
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
    // The caller's descriptor of an opened file; -1 for any other.
    int Descriptor() const { return descriptor_; }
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
    int descriptor_ = -1;
    std::string path_;
    std::vector<uint8_t> bytes_;
};
