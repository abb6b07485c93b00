#include "platform/NamedEvent.h"

#include "platform/SharedMemory.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>

namespace halvik {

// A new shared-memory object reads as zeros, which is exactly "not signalled": there is
// no initialisation step that racing openers could interleave.
struct NamedEvent::Shared {
    uint32_t state;    // 0 reset, 1 signalled
    uint32_t waiters;  // blocked in the kernel; a dead waiter only costs a spare wake
    uint8_t pad[56];
};

namespace {

constexpr const char* kKind = "event";

std::atomic_ref<uint32_t> Word(uint32_t& w) { return std::atomic_ref<uint32_t>(w); }

long Futex(uint32_t* word, int op, uint32_t value, const timespec* timeout) {
    return syscall(SYS_futex, word, op, value, timeout, nullptr, 0);
}

// Before sleeping in the kernel, watch the word briefly: the other side of a link
// usually answers within microseconds, and a kernel wake-up costs more than that.
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

constexpr auto kSpin = std::chrono::microseconds(40);

}  // namespace

std::unique_ptr<NamedEvent> NamedEvent::Open(const std::string& name, std::string* why) {
    auto memory = SharedMemory::OpenOrCreate(name, sizeof(Shared), kKind, why);
    if (!memory) return nullptr;
    return std::unique_ptr<NamedEvent>(new NamedEvent(std::move(memory)));
}

NamedEvent::NamedEvent(std::unique_ptr<SharedMemory> memory)
    : memory_(std::move(memory)), shared_(static_cast<Shared*>(memory_->Data())) {}

void NamedEvent::Remove(const std::string& name) { SharedMemory::Remove(name, kKind); }

NamedEvent::~NamedEvent() = default;

void NamedEvent::Set() {
    // Both orders seq_cst: the store must be seen before the waiter count is read, or
    // a waiter that has just counted itself could sleep through this Set.
    Word(shared_->state).store(1, std::memory_order_seq_cst);
    if (Word(shared_->waiters).load(std::memory_order_seq_cst) != 0)
        Futex(&shared_->state, FUTEX_WAKE, INT_MAX, nullptr);
}

void NamedEvent::Reset() { Word(shared_->state).store(0, std::memory_order_release); }

bool NamedEvent::IsSet() const { return Word(shared_->state).load(std::memory_order_acquire) != 0; }

NamedEvent::WaitResult NamedEvent::Wait(uint32_t timeoutMs) {
    using Steady = std::chrono::steady_clock;
    const Steady::time_point start = Steady::now();
    const Steady::time_point deadline = start + std::chrono::milliseconds(timeoutMs);
    const Steady::time_point spinEnd = start + kSpin;
    auto state = Word(shared_->state);
    for (unsigned n = 0; state.load(std::memory_order_acquire) == 0; ++n) {
        if ((n & 63) == 0 && Steady::now() >= spinEnd) break;
        CpuRelax();
    }
    for (;;) {
        if (state.load(std::memory_order_acquire) != 0) return WaitResult::Signalled;
        const Steady::time_point now = Steady::now();
        if (now >= deadline) return WaitResult::TimedOut;
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now).count();
        const timespec relative {static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
        Word(shared_->waiters).fetch_add(1, std::memory_order_seq_cst);
        // Sleeps only while the word is still 0, so a Set in between is never missed.
        long rc = Futex(&shared_->state, FUTEX_WAIT, 0, &relative);
        int err = errno;
        Word(shared_->waiters).fetch_sub(1, std::memory_order_seq_cst);
        if (rc != 0 && err != EAGAIN && err != EINTR && err != ETIMEDOUT) return WaitResult::Failed;
    }
}

}  // namespace halvik
