#pragma once
// A named file mapping shared between the processes of one user: created with a size by
// its owner, opened with full access by the same user's other processes, mapped whole,
// removed by name. Objects are owner-only files in the user's object folder (see
// OpenObjectFolder); one that another user made, or that is open to others, is not used.
// Nothing is mapped without its room on the disk: an object is given it when it is made or
// opened, and refused, with the reason, when the disk has none left (a write to a page
// without room would kill the process).
#include "platform/SharedFolder.h"

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

namespace halvik {

class SharedMemory {
public:
    // Creates the mapping with `size` zeroed bytes and maps it. The creator holds it for
    // its lifetime: a leftover of a creator that died is replaced, while a living
    // creator's mapping makes this fail. Null on failure; `why` (when given) says why.
    static std::unique_ptr<SharedMemory> Create(const std::string& name, size_t size, std::string* why = nullptr);
    // Opens an existing mapping for reading and writing and maps all of it. Null when
    // there is none or it cannot be mapped; `why` (when given) says why.
    static std::unique_ptr<SharedMemory> Open(const std::string& name, std::string* why = nullptr);
    // Opens the object, or creates it with `size` zeroed bytes when there is none, and
    // maps `size` bytes of it; racing openers all get the same object. `kind` keeps the
    // names of different kernel-object kinds apart. Like a kernel object, the name lives
    // while someone has it open: the last one to close it removes it. On failure `why`
    // (when given) says what was wrong.
    static std::unique_ptr<SharedMemory> OpenOrCreate(const std::string& name, size_t size, const char* kind = "mapping",
                                                      std::string* why = nullptr);
    static void Remove(const std::string& name, const char* kind = "mapping");

    // Unmaps and closes; the name stays (see RemoveName), unless the object was opened
    // with OpenOrCreate and this was its last user.
    ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    void* Data() const { return data_; }
    size_t Size() const { return size_; }
    int Handle() const { return fd_; }
    // Removes the name if it still names this mapping (and not a newer one).
    void RemoveName();

private:
    SharedMemory(CFolder folder, std::string objectName, int fd, void* data, size_t size, bool removeWhenLast = false)
        : folder_(std::move(folder)), objectName_(std::move(objectName)), fd_(fd), data_(data), size_(size),
          removeWhenLast_(removeWhenLast) {}
    CFolder folder_;  // where the name lives: removed relative to it
    std::string objectName_;
    int fd_;
    void* data_;
    size_t size_;
    bool removeWhenLast_;
};

}  // namespace halvik
