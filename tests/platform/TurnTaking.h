#pragma once
// A lock's fairness seen from outside: a holder in another process takes the lock, holds
// it for an exchange, lets go and asks again at once, in a loop; meanwhile this process
// takes it again and again. What counts is how many of the holder's turns one take of
// this process sat through, not how long it took, so a slow machine does not flake it.
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <new>

// Takes the lock; gives what lets it go again, or nothing when the take failed.
using TakeLock = std::function<std::function<void()>()>;

// The most holder turns one of `rounds` takes sat through; UINT64_MAX when a take of this
// process failed or the holder could not run.
inline uint64_t MostTurnsSatThrough(const TakeLock& take, int rounds) {
    void* shared = mmap(nullptr, sizeof(std::atomic<uint64_t>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return UINT64_MAX;
    auto* turns = new (shared) std::atomic<uint64_t>(0);  // the holder's finished turns
    const pid_t holder = fork();
    if (holder == 0) {
        for (;;) {
            auto letGo = take();
            if (!letGo) _exit(1);
            usleep(2000);  // an exchange
            letGo();
            turns->fetch_add(1);
        }
    }
    uint64_t most = holder > 0 ? 0 : UINT64_MAX;
    while (holder > 0 && turns->load() < 3 && waitpid(holder, nullptr, WNOHANG) == 0) usleep(1000);
    for (int round = 0; holder > 0 && round < rounds && most != UINT64_MAX; ++round) {
        const uint64_t before = turns->load();
        auto letGo = take();
        const uint64_t after = turns->load();
        if (!letGo) {
            most = UINT64_MAX;
            break;
        }
        most = std::max(most, after - before);
        usleep(2000);
        letGo();
        usleep(5000);  // the holder goes on meanwhile
    }
    if (holder > 0) {
        if (waitpid(holder, nullptr, WNOHANG) != 0) most = UINT64_MAX;  // the holder was refused
        kill(holder, SIGKILL);
        waitpid(holder, nullptr, 0);
    }
    munmap(shared, sizeof(std::atomic<uint64_t>));
    return most;
}
