#pragma once
// An exclusive lock on a device node, shared by every local user who may talk to the
// device: it serialises one machine across users and programs. It is an open-file-
// description write lock, so only a user allowed to write to the node can take it, it
// dies with the descriptor (a holder that is killed lets go), and there is no shared
// memory for anyone to corrupt. Waiting for it is always bounded.
//
// Two bytes of the node are locked: byte 0 is the machine, byte 1 a turnstile. A taker
// takes the turnstile, then the machine, then lets the turnstile go; a waiter holds the
// turnstile while it waits, so a holder that lets the machine go and asks again at once
// queues behind the waiter instead of taking the machine back before the waiter's next try.
//
// Every taker of ours asks for write locks only. A read lock in the way is therefore no
// taker's but a program's that may only read the node: it is not waited for, and the lock
// is had without the part it covers (Exclusive() false: the machine byte; Queued() false:
// either byte). This lock only orders the takers; what keeps exchanges apart is the
// interface claim the port holds for each whole exchange, which such a program cannot make.
#include <cstdint>
#include <memory>
#include <string>

namespace halvik {

class Clock;

class DeviceLock {
public:
    // Opens the node for reading and writing and takes the lock, trying again on `clock`
    // until `timeoutMs` has passed in all. Null on failure, with the reason in `why` when
    // given.
    static std::unique_ptr<DeviceLock> Take(const std::string& path, Clock* clock, uint32_t timeoutMs,
                                            std::string* why = nullptr);
    // Lets go of the lock.
    ~DeviceLock();
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

    // False when a read lock of a program that may not write the node stood in the way,
    // so this hold does not keep other users' takers out.
    bool Exclusive() const { return exclusive_; }
    // True when both bytes were had: a taker that waits meanwhile is served before this
    // holder's next take. False when a read lock stood in the way of either.
    bool Queued() const { return queued_; }

private:
    DeviceLock(int fd, bool exclusive, bool queued) : fd_(fd), exclusive_(exclusive), queued_(queued) {}
    int fd_;
    bool exclusive_;
    bool queued_;
};

}  // namespace halvik
