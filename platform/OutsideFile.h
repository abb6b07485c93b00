#pragma once
// A file from outside the program (chosen by a user, named by a peer, left on the disk):
// opened once without waiting, checked on that descriptor (a regular file of at most a
// given size) and read only from it, never past the size seen at the check. Checking a
// name and then opening it again would let the file change in between: a FIFO would
// block the reader for good, a device or a file still growing would never end.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace halvik {

class OutsideFile {
public:
    enum class Links { Follow, Refuse };

    // Opens `path` for reading. Refused (false, with the reason in Error()) when it cannot
    // be opened, is a link and links are refused, is not a regular file, or holds more
    // than maxBytes.
    static OutsideFile Open(const std::string& path, uint64_t maxBytes, Links links = Links::Follow);
    // The same checks on a descriptor someone else opened and keeps open; it is not closed
    // here.
    static OutsideFile Borrow(int descriptor, uint64_t maxBytes);
    // A file handed over either way: the caller's descriptor when it has one (not -1),
    // else `path` opened once.
    static OutsideFile OpenOrBorrow(int descriptor, const std::string& path, uint64_t maxBytes);

    // No file: refused, with no reason given.
    OutsideFile() = default;
    OutsideFile(OutsideFile&& other) noexcept;
    OutsideFile& operator=(OutsideFile&& other) noexcept;
    OutsideFile(const OutsideFile&) = delete;
    OutsideFile& operator=(const OutsideFile&) = delete;
    ~OutsideFile();

    explicit operator bool() const { return descriptor_ >= 0; }
    const std::string& Error() const { return error_; }
    int Descriptor() const { return descriptor_; }
    // The size seen at the check: the most that is ever read.
    uint64_t Size() const { return size_; }

    // Up to `length` bytes from `offset`, never beyond Size(); 0 at that end, -1 when the
    // read fails. Reads by position, so a descriptor shared with others keeps its offset.
    ssize_t ReadAt(uint64_t offset, void* buffer, size_t length) const;
    // The whole file as checked; false when a read fails or the file got shorter.
    bool ReadAll(std::string& out) const;
    bool ReadAll(std::vector<uint8_t>& out) const;

private:
    template <typename Bytes>
    bool ReadInto(Bytes& out) const;
    bool Check(uint64_t maxBytes);

    int descriptor_ = -1;
    bool owned_ = false;
    uint64_t size_ = 0;
    std::string error_;
};

// Reads the whole of `path` by the rules above; false with the reason in `why` (when given).
bool ReadOutsideFile(const std::string& path, uint64_t maxBytes, std::string& out, std::string* why = nullptr,
                     OutsideFile::Links links = OutsideFile::Links::Follow);
bool ReadOutsideFile(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>& out, std::string* why = nullptr,
                     OutsideFile::Links links = OutsideFile::Links::Follow);

}  // namespace halvik
