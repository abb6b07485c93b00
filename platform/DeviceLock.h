#pragma once
// An exclusive lock on a device node, shared by every local user who may talk to the
// device: it serialises one machine across users and programs. It is an open-file-
// description write lock, so only a user allowed to write to the node can take it, it
// dies with the descriptor (a holder that is killed lets go), and there is no shared
// memory for anyone to corrupt. Waiting for it is always bounded.
#include <cstdint>
#include <memory>
#include <string>

namespace halvik {

class Clock;

class DeviceLock {
public:
    // Opens the node for reading and writing and takes the lock, trying again on `clock`
    // until `timeoutMs` has passed. Null on failure, with the reason in `why` when given.
    static std::unique_ptr<DeviceLock> Take(const std::string& path, Clock* clock, uint32_t timeoutMs,
                                            std::string* why = nullptr);
    // Lets go of the lock.
    ~DeviceLock();
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

private:
    explicit DeviceLock(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace halvik
