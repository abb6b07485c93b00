#include "platform/NamedMutex.h"

#include "platform/Clock.h"
#include "platform/SharedMemory.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <pthread.h>
#include <unistd.h>

namespace halvik {

// A new object reads as zeros: "not set up". The first opener moves the state to
// kSettingUp, sets the mutexes up and publishes kReady; the others wait for that.
// A waiter takes `turnstile` first and holds it while it waits for `mutex`: a holder that
// lets go and asks again at once queues behind it instead of taking the mutex back
// before the woken waiter runs.
// The holder is a thread, whichever object it asked through: `holder` names it (its
// thread id, 0 when free) for every thread to read, and only the holder writes it or
// `holds`, so a thread that finds its own id there holds the mutex.
struct NamedMutex::Shared {
    uint32_t state;
    uint32_t reserved;
    pthread_mutex_t mutex;
    pthread_mutex_t turnstile;
    int32_t holder;
    uint32_t holds;
};

namespace {

constexpr const char* kKind = "mutex";
constexpr uint32_t kSettingUp = 1;
constexpr uint32_t kReady = 0x4D55544Bu;
// How long an opener waits for another one that is setting the mutex up (microseconds
// in all): a moment's work, so a longer wait means that opener died half-way.
constexpr int kSetUpPolls = 1000;
constexpr useconds_t kSetUpPollUs = 1000;
// Between two tries of a mutex waited for on a given clock.
constexpr uint32_t kRetryMs = 1;

bool SetUp(pthread_mutex_t& mutex, int type) {
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) return false;
    const bool made = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0 &&
                      pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
                      pthread_mutexattr_settype(&attr, type) == 0 && pthread_mutex_init(&mutex, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
    return made;
}

// One bound for the waits of one Wait: on the system's monotonic clock, or tried again
// on a given clock until the time-out has passed on it.
class Deadline {
public:
    Deadline(uint32_t timeoutMs, Clock* clock) : clock_(clock), timeoutMs_(timeoutMs) {
        if (clock_) {
            start_ = clock_->TickCount();
            return;
        }
        clock_gettime(CLOCK_MONOTONIC, &real_);
        real_.tv_sec += timeoutMs / 1000;
        real_.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
        if (real_.tv_nsec >= 1000000000L) {
            real_.tv_sec += 1;
            real_.tv_nsec -= 1000000000L;
        }
    }
    // pthread_mutex_lock's results, ETIMEDOUT once the bound has passed.
    int Lock(pthread_mutex_t& mutex) {
        if (!clock_) return pthread_mutex_clocklock(&mutex, CLOCK_MONOTONIC, &real_);
        int rc = 0;
        while ((rc = pthread_mutex_trylock(&mutex)) == EBUSY && clock_->TickCount() - start_ < timeoutMs_)
            clock_->Sleep(kRetryMs);
        return rc == EBUSY ? ETIMEDOUT : rc;
    }

private:
    Clock* clock_;
    uint32_t timeoutMs_;
    uint32_t start_ = 0;
    timespec real_ {};
};

std::atomic_ref<int32_t> Holder(int32_t& word) { return std::atomic_ref<int32_t>(word); }

}  // namespace

std::unique_ptr<NamedMutex> NamedMutex::Open(const std::string& name, std::string* why) {
    auto memory = SharedMemory::OpenOrCreate(name, sizeof(Shared), kKind, why);
    if (!memory) return nullptr;
    auto* shared = static_cast<Shared*>(memory->Data());
    std::atomic_ref<uint32_t> state(shared->state);
    uint32_t seen = 0;
    if (state.compare_exchange_strong(seen, kSettingUp, std::memory_order_acq_rel)) {
        if (!SetUp(shared->mutex, PTHREAD_MUTEX_RECURSIVE) || !SetUp(shared->turnstile, PTHREAD_MUTEX_ERRORCHECK)) {
            state.store(0, std::memory_order_release);
            if (why) *why = "the mutex \"" + name + "\" cannot be set up";
            return nullptr;
        }
        state.store(kReady, std::memory_order_release);
        seen = kReady;
    }
    for (int poll = 0; seen == kSettingUp && poll < kSetUpPolls; ++poll) {
        usleep(kSetUpPollUs);
        seen = state.load(std::memory_order_acquire);
    }
    if (seen != kReady) {
        if (why) *why = "the mutex \"" + name + "\" was left half set up or is damaged";
        return nullptr;
    }
    return std::unique_ptr<NamedMutex>(new NamedMutex(std::move(memory)));
}

NamedMutex::NamedMutex(std::unique_ptr<SharedMemory> memory)
    : memory_(std::move(memory)), shared_(static_cast<Shared*>(memory_->Data())) {}

void NamedMutex::Remove(const std::string& name) { SharedMemory::Remove(name, kKind); }

NamedMutex::~NamedMutex() = default;

NamedMutex::WaitResult NamedMutex::Wait(uint32_t timeoutMs, Clock* clock) {
    const int32_t self = gettid();
    // A hold taken again by its holder needs no turn: the mutex is this thread's already,
    // through this object or another of the same name.
    if (Holder(shared_->holder).load(std::memory_order_acquire) == self)
        return Taken(pthread_mutex_trylock(&shared_->mutex));
    Deadline deadline(timeoutMs, clock);
    int rc = deadline.Lock(shared_->turnstile);
    // A waiter that died in the turnstile left nothing half done.
    if (rc == EOWNERDEAD) rc = pthread_mutex_consistent(&shared_->turnstile);
    if (rc != 0) return rc == ETIMEDOUT ? WaitResult::TimedOut : WaitResult::Failed;
    rc = deadline.Lock(shared_->mutex);
    pthread_mutex_unlock(&shared_->turnstile);
    return Taken(rc);
}

NamedMutex::WaitResult NamedMutex::Taken(int rc) {
    switch (rc) {
    case 0:
        if (shared_->holds++ == 0) Holder(shared_->holder).store(gettid(), std::memory_order_release);
        return WaitResult::Acquired;
    case EOWNERDEAD:
        // Unlike a mutex that stays owned by the waiter, leave it free so that the
        // next exchange of any process can proceed. The dead holder's name and count go
        // first: a thread that later gets its id must not take the mutex for its own.
        shared_->holds = 0;
        Holder(shared_->holder).store(0, std::memory_order_release);
        pthread_mutex_consistent(&shared_->mutex);
        pthread_mutex_unlock(&shared_->mutex);
        return WaitResult::Abandoned;
    case ETIMEDOUT:
        return WaitResult::TimedOut;
    default:
        return WaitResult::Failed;
    }
}

bool NamedMutex::Release() {
    if (Holder(shared_->holder).load(std::memory_order_acquire) != gettid()) return false;
    // The name goes before the last hold, so the next holder's is never overwritten.
    if (--shared_->holds == 0) Holder(shared_->holder).store(0, std::memory_order_release);
    return pthread_mutex_unlock(&shared_->mutex) == 0;
}

}  // namespace halvik
