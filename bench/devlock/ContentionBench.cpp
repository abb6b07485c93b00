// Two programs on one machine, each looping a status read and two value reads through the
// VSP-30T library as the programs load it: an emulated machine under umockdev behind a
// private spooler. Run as root, the second program runs as user "nobody" (the machine's
// node is its group's to write, as a printer's is the group lp's, and the spooler's socket
// is opened to it), and the two run again while a third user, who may only read the node,
// holds a read lock on all of it, then on its turnstile byte. Prints per program the
// calls, the failed calls, the wrong answers and how long calls took from asking to answer
// (p50, p99, max), which is the wait for the other program plus the call's own exchange.
//
//   bench_devlock_contention [seconds]        (under umockdev-wrapper)
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "devsim/emulator/MachineEmulator.h"
#include "devsim/emulator/models/InterfaceCommands.h"
#include "devsim/spooler/PrivateCupsd.h"
#include "devsim/usbfs/UmockdevPrinter.h"
#include "tests/support/process/HoldingUser.h"

namespace {

namespace fs = std::filesystem;

pid_t Start(const std::vector<std::string>& command) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const auto& part : command) argv.push_back(const_cast<char*>(part.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

bool Succeeded(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: %s [seconds]\n", argv[0]);
        return 2;
    }

    devsim::PrivateCupsd cupsd;
    if (!cupsd.Running()) {
        std::fprintf(stderr, "no private spooler:\n%s\n", cupsd.Log().c_str());
        return 1;
    }
    devsim::MachineOptions options;
    options.serialNumber = "B0001";
    devsim::MachineEmulator machine(options);
    devsim::AddInterfaceCommands(machine, "VSP-30T");
    machine.SetStoredText(0x101, "2.10");
    machine.SetStoredInt32s(0x207, {0x5A17});
    devsim::UmockdevPrinter usb(machine, 0x1A2B, 0x0030);
    const std::string queue = "VSP30T_BENCH_" + std::to_string(getpid());
    if (!cupsd.AddQueue(queue, "Halvik VSP-30T", "usb://Halvik/VSP-30T?serial=B0001")) {
        std::fprintf(stderr, "cannot add the queue:\n%s\n", cupsd.Log().c_str());
        return 1;
    }

    // The programs are another executable: this one makes a device testbed of its own
    // when it starts under the preload.
    const std::string program = (fs::canonical("/proc/self/exe").parent_path() / "bench_devlock_program").string();
    std::vector<std::string> first {program, queue, std::to_string(seconds), "first"};
    std::vector<std::string> second {program, queue, std::to_string(seconds), "second"};
    std::string home;
    const passwd* nobody = getpwnam("nobody");
    const bool twoUsers = geteuid() == 0 && nobody && !std::getenv("HALVIK_BENCH_ONE_USER");
    const char* bed = std::getenv("UMOCKDEV_DIR");
    const std::string node = std::string(bed ? bed : "") + usb.DevicePath();
    if (twoUsers) {
        // The second program's user may reach the spooler and write the machine's node
        // through its group; everyone else may only read the node. It has a home of its own.
        cupsd.OpenToEveryUser();
        usb.OpenToEveryUser(false);
        if (chown(node.c_str(), 0, nobody->pw_gid) != 0 || chmod(node.c_str(), 0664) != 0) std::perror(node.c_str());
        char pattern[] = "/tmp/halvik-bench-home-XXXXXX";
        if (mkdtemp(pattern)) {
            home = pattern;
            if (chown(pattern, nobody->pw_uid, nobody->pw_gid) != 0) std::perror("chown");
        }
        second.insert(second.begin(), {"setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
                                       "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups", "env", "-u",
                                       "XDG_RUNTIME_DIR", "-u", "XDG_DATA_HOME", "-u", "XDG_CACHE_HOME", "-u",
                                       "XDG_CONFIG_HOME", "HOME=" + home});
    } else {
        std::printf("(not root: both programs run as this user)\n");
    }
    // Alone first, for what one call takes when nobody else asks.
    const int alone = std::max(1, seconds / 4);
    std::vector<std::string> solo {program, queue, std::to_string(alone), "alone"};
    std::printf("one program alone for %d s, then two looping a status read and two value reads for %d s a run\n",
                alone, seconds);
    std::fflush(stdout);
    int statusSolo = 0;
    waitpid(Start(solo), &statusSolo, 0);
    struct Run {
        const char* name;
        off_t start, length;  // the reader's lock; length -1: no reader
    };
    // The reader, uid 65533, is in no group of the node.
    const Run runs[] = {{"two programs", 0, -1}, {"two programs, a reader locking all of the node", 0, 0},
                        {"two programs, a reader locking the turnstile byte", 1, 1}};
    bool allPassed = Succeeded(statusSolo);
    for (const Run& run : runs) {
        if (run.length >= 0 && !twoUsers) continue;
        std::optional<HoldingUser> reader;
        if (run.length >= 0) reader.emplace(65533, [&] { return ReadLockRange(node, run.start, run.length) >= 0; });
        if (reader && !reader->Took()) {
            std::printf("%s: the reader could not lock the node\n", run.name);
            allPassed = false;
            continue;
        }
        std::printf("%s:\n", run.name);
        std::fflush(stdout);
        const pid_t a = Start(first);
        const pid_t b = Start(second);
        int statusA = 0, statusB = 0;
        waitpid(a, &statusA, 0);
        waitpid(b, &statusB, 0);
        reader.reset();
        allPassed = allPassed && Succeeded(statusA) && Succeeded(statusB);
    }
    if (!home.empty()) fs::remove_all(home);
    return allPassed ? 0 : 1;
}
