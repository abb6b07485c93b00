/*
 * Opens or borrows one descriptor, checks it with fstat as a regular file of at most a given size,
 * then reads it only by position and never past the size recorded at that check. Open and Borrow
 * both end in Check. On a refusal, Check closes an owned descriptor and leaves the object false
 * with its reason in error_. Open owns its descriptor and closes it; Borrow never does. ReadAll
 * and ReadOutsideFile all read through ReadAt.
 */
#include "platform/OutsideFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace halvik {

OutsideFile OutsideFile::Open(const std::string& path, uint64_t maxBytes, Links links) {
    OutsideFile file;
    // O_NONBLOCK: opening a FIFO without a writer (or some devices) would wait for good.
    // The flag is cleared once the descriptor is known to be a regular file.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (links == Links::Refuse) flags |= O_NOFOLLOW;
    const int fd = path.empty() ? -1 : ::open(path.c_str(), flags);
    if (fd < 0) {
        // An empty path is never passed to open and is reported as ENOENT.
        const int error = path.empty() ? ENOENT : errno;
        // With O_NOFOLLOW, a link at the last component fails with ELOOP, so that error is called
        // a link only when links are refused.
        file.error_ = error == ELOOP && links == Links::Refuse ? "a symbolic link" : std::strerror(error);
        return file;
    }
    file.descriptor_ = fd;
    // owned_ is set before Check so that a refusal there closes this descriptor.
    file.owned_ = true;
    if (!file.Check(maxBytes)) return file;
    // Blocking mode comes back only once Check has shown a regular file; if the flag cannot be
    // cleared, the file is closed and refused.
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        file.error_ = std::strerror(errno);
        ::close(fd);
        file.descriptor_ = -1;
    }
    return file;
}

OutsideFile OutsideFile::Borrow(int descriptor, uint64_t maxBytes) {
    OutsideFile file;
    if (descriptor < 0) {
        file.error_ = std::strerror(EBADF);
        return file;
    }
    file.descriptor_ = descriptor;
    // The result can be dropped: on refusal descriptor_ is already -1, and a borrowed descriptor
    // is left open.
    file.Check(maxBytes);
    return file;
}

OutsideFile OutsideFile::OpenOrBorrow(int descriptor, const std::string& path, uint64_t maxBytes) {
    return descriptor >= 0 ? Borrow(descriptor, maxBytes) : Open(path, maxBytes);
}

bool OutsideFile::Check(uint64_t maxBytes) {
    struct stat info {};
    if (::fstat(descriptor_, &info) != 0) {
        error_ = std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        error_ = "not a regular file";
    } else if (info.st_size < 0 || static_cast<uint64_t>(info.st_size) > maxBytes) {
        error_ = "larger than " + std::to_string(maxBytes) + " bytes";
    } else {
        size_ = static_cast<uint64_t>(info.st_size);
        return true;
    }
    if (owned_) ::close(descriptor_);
    descriptor_ = -1;
    owned_ = false;
    return false;
}

OutsideFile::OutsideFile(OutsideFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), owned_(std::exchange(other.owned_, false)),
      size_(other.size_), error_(std::move(other.error_)) {}

OutsideFile& OutsideFile::operator=(OutsideFile&& other) noexcept {
    if (this != &other) {
        if (owned_) ::close(descriptor_);
        descriptor_ = std::exchange(other.descriptor_, -1);
        owned_ = std::exchange(other.owned_, false);
        size_ = other.size_;
        error_ = std::move(other.error_);
    }
    return *this;
}

OutsideFile::~OutsideFile() {
    if (owned_) ::close(descriptor_);
}

ssize_t OutsideFile::ReadAt(uint64_t offset, void* buffer, size_t length) const {
    if (descriptor_ < 0) return -1;
    // At or past the checked size the answer is 0, the end, even if the file has grown since.
    if (offset >= size_) return 0;
    // The request is cut to what remains: with size 100, offset 90 and length 64, at most 10 bytes
    // are read.
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(length, size_ - offset));
    for (;;) {
        const ssize_t n = ::pread(descriptor_, buffer, wanted, static_cast<off_t>(offset));
        // Only a read interrupted by a signal is retried; 0 from a file that has shrunk is
        // returned as it is.
        if (n >= 0 || errno != EINTR) return n;
    }
}

template <typename Bytes>
bool OutsideFile::ReadInto(Bytes& out) const {
    out.clear();
    if (descriptor_ < 0) return false;
    // The buffer is sized once; ReadAt may return fewer bytes, so each pass continues where the
    // last one stopped.
    out.resize(static_cast<size_t>(size_));
    uint64_t done = 0;
    while (done < size_) {
        const ssize_t n = ReadAt(done, out.data() + done, static_cast<size_t>(size_ - done));
        // 0 means the file got shorter than at the check; either way, partial contents are
        // dropped.
        if (n <= 0) {
            out.clear();
            return false;
        }
        done += static_cast<uint64_t>(n);
    }
    return true;
}

bool OutsideFile::ReadAll(std::string& out) const { return ReadInto(out); }

bool OutsideFile::ReadAll(std::vector<uint8_t>& out) const { return ReadInto(out); }

namespace {

template <typename Bytes>
bool ReadWhole(const std::string& path, uint64_t maxBytes, Bytes& out, std::string* why, OutsideFile::Links links) {
    out.clear();
    const OutsideFile file = OutsideFile::Open(path, maxBytes, links);
    const bool read = file && file.ReadAll(out);
    // A file that opened but could not be read has no Error(), so a fixed reason is given.
    if (!read && why) *why = file ? std::string("the file could not be read to its end") : file.Error();
    return read;
}

}  // namespace

bool ReadOutsideFile(const std::string& path, uint64_t maxBytes, std::string& out, std::string* why,
                     OutsideFile::Links links) {
    return ReadWhole(path, maxBytes, out, why, links);
}

bool ReadOutsideFile(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>& out, std::string* why,
                     OutsideFile::Links links) {
    return ReadWhole(path, maxBytes, out, why, links);
}

}  // namespace halvik
