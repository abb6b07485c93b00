#pragma once
// A named cross-process mutex: recursive within a thread, whichever of its objects of
// one name the thread asks through; waited for with a time-out, and robust: when its
// holder dies, the next waiter sees it as abandoned instead of waiting for ever. Waiters
// take turns: one that asks while another holds it gets it before that holder can take
// it again. Backed by a process-shared pthread mutex in a shared-memory object that only
// its own user can open: each user has their own mutexes (a machine that several users
// share is serialised by a lock on its device node, see DeviceLock.h).
#include <cstdint>
#include <memory>
#include <string>

namespace halvik {

class Clock;
class SharedMemory;

class NamedMutex {
public:
    enum class WaitResult { Acquired, Abandoned, TimedOut, Failed };

    // Creates the mutex, or opens it when another of this user's processes made it first.
    // Null on failure, with the reason in `why` when given: an object of that name that
    // another user made, or that others could write, is never used. Every step is bounded.
    static std::unique_ptr<NamedMutex> Open(const std::string& name, std::string* why = nullptr);
    // Removes the shared object behind a name (tests clean up with it). The name also goes
    // by itself when its last user closes it.
    static void Remove(const std::string& name);

    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Acquired: the caller holds it once more. Abandoned: the last holder died while
    // holding it; the mutex is made consistent and left free, and this wait fails.
    // Without a clock the wait blocks on the system's monotonic clock; with one (a test's)
    // the mutex is tried again on that clock until the time-out has passed on it.
    WaitResult Wait(uint32_t timeoutMs, Clock* clock = nullptr);
    bool Release();

private:
    struct Shared;
    NamedMutex(std::unique_ptr<SharedMemory> memory);
    // The result of a lock call's `rc`; counts the hold when taken.
    WaitResult Taken(int rc);
    std::unique_ptr<SharedMemory> memory_;
    Shared* shared_;
};

}  // namespace halvik
