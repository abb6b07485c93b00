#pragma once
// A named cross-process mutex: recursive within a thread, waited for with a time-out,
// and robust: when its holder dies, the next waiter sees it as abandoned instead of
// waiting for ever. Backed by a process-shared pthread mutex in a shared-memory object.
#include <cstdint>
#include <memory>
#include <string>

namespace halvik {

class NamedMutex {
public:
    enum class WaitResult { Acquired, Abandoned, TimedOut, Failed };
    // AllUsers: every local user's processes share it (a machine attached to this computer
    // serves them all). OwnerOnly: only this user's; one another user made is refused.
    enum class Sharing { AllUsers, OwnerOnly };

    // Creates the mutex, or opens it when another process made it first. Null on failure.
    static std::unique_ptr<NamedMutex> Open(const std::string& name, Sharing sharing = Sharing::AllUsers);
    // Removes the shared object behind a name (tests clean up with it).
    static void Remove(const std::string& name);

    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Acquired: the caller holds it once more. Abandoned: the last holder died while
    // holding it; the mutex is made consistent and left free, and this wait fails.
    WaitResult Wait(uint32_t timeoutMs);
    bool Release();

private:
    struct Shared;
    NamedMutex(Shared* shared, int fd) : shared_(shared), fd_(fd) {}
    Shared* shared_;
    int fd_;
};

}  // namespace halvik
