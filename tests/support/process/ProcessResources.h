#pragma once
// What a long-running process holds that a leak shows in: open descriptors, thread keys
// in use, threads and resident memory. Read from outside the code under test (/proc, a child).
#include <dirent.h>
#include <limits.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

struct ProcessResources {
    int descriptors = -1;
    int threadKeys = -1;  // keys in use, of PTHREAD_KEYS_MAX
    int threads = -1;
    long rssKb = -1;

    std::string Text() const {
        return std::to_string(descriptors) + " descriptors, " + std::to_string(threadKeys) + " thread keys, " +
               std::to_string(threads) + " threads, " + std::to_string(rssKb) + " kB resident";
    }
    // What was added since `earlier`: "+0 descriptors, +0 thread keys, +0 threads, +12 kB".
    std::string GrowthSince(const ProcessResources& earlier) const {
        char text[160];
        std::snprintf(text, sizeof text, "%+d descriptors, %+d thread keys, %+d threads, %+ld kB",
                      descriptors - earlier.descriptors, threadKeys - earlier.threadKeys, threads - earlier.threads,
                      rssKb - earlier.rssKb);
        return text;
    }
};

// The entries of a /proc folder, without "." and "..".
inline int CountEntries(const char* path) {
    DIR* folder = ::opendir(path);
    if (!folder) return -1;
    int count = 0;
    while (const dirent* entry = ::readdir(folder))
        count += entry->d_name[0] != '.';
    ::closedir(folder);
    return count;
}

inline int OpenDescriptors() {
    const int count = CountEntries("/proc/self/fd");
    return count < 0 ? -1 : count - 1;  // the folder's own
}

inline int ThreadCount() { return CountEntries("/proc/self/task"); }

// The keys still free, counted by a child that takes them until none is left; the
// process itself keeps every key it had.
inline int ThreadKeysInUse() {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        int available = 0;
        pthread_key_t key;
        while (available < PTHREAD_KEYS_MAX && pthread_key_create(&key, nullptr) == 0) ++available;
        (void)!::write(pipeEnds[1], &available, sizeof available);
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    int available = -1;
    if (child < 0 || ::read(pipeEnds[0], &available, sizeof available) != static_cast<ssize_t>(sizeof available)) available = -1;
    ::close(pipeEnds[0]);
    if (child > 0) ::waitpid(child, nullptr, 0);
    return available < 0 ? -1 : PTHREAD_KEYS_MAX - available;
}

inline long ResidentKb() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return -1;
    long size = 0, resident = -1;
    if (std::fscanf(statm, "%ld %ld", &size, &resident) != 2) resident = -1;
    std::fclose(statm);
    return resident < 0 ? -1 : resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

inline ProcessResources MeasureProcessResources() {
    ProcessResources now;
    now.descriptors = OpenDescriptors();
    now.threadKeys = ThreadKeysInUse();
    now.threads = ThreadCount();
    now.rssKb = ResidentKb();
    return now;
}
