#pragma once
// A named manual-reset event shared between processes: set, reset, and waited for with
// a time-out. The state is one word in a shared-memory object, waited on with a futex:
// nothing is ever locked, so a process that dies at any moment cannot leave the other
// side blocked (a process-shared condition variable can be wedged by a dead waiter).
#include <cstdint>
#include <memory>
#include <string>

namespace halvik {

class SharedMemory;

class NamedEvent {
public:
    enum class WaitResult { Signalled, TimedOut, Failed };

    // Creates the event (not signalled), or opens it when another of this user's processes
    // made it first. Null on failure, with the reason in `why` when given.
    static std::unique_ptr<NamedEvent> Open(const std::string& name, std::string* why = nullptr);
    // Removes the shared object behind a name; processes that have it open keep theirs.
    static void Remove(const std::string& name);

    ~NamedEvent();
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;

    // Signals the event and wakes every waiter; it stays signalled until Reset.
    void Set();
    void Reset();
    bool IsSet() const;
    // Returns at once when signalled; otherwise waits at most timeoutMs.
    WaitResult Wait(uint32_t timeoutMs);

private:
    struct Shared;
    explicit NamedEvent(std::unique_ptr<SharedMemory> memory);
    std::unique_ptr<SharedMemory> memory_;
    Shared* shared_;
};

}  // namespace halvik
