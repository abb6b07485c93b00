// Two programs on one machine, each looping a status read and a value read through the
// VSP-30T library as the programs load it: an emulated machine under umockdev behind a
// private spooler. Run as root, the second program runs as user "nobody" (the machine's
// node and the spooler's socket are opened to it, as the udev rule does for the user at
// the seat). Prints per program the calls, the failed calls and how long calls took from
// asking to answer (p50, p99, max), which is the wait for the other program plus the
// call's own exchange.
//
//   bench_devlock_contention [seconds]        (under umockdev-wrapper)
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "devsim/emulator/MachineEmulator.h"
#include "devsim/emulator/models/InterfaceCommands.h"
#include "devsim/spooler/PrivateCupsd.h"
#include "devsim/usbfs/UmockdevPrinter.h"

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
    if (geteuid() == 0 && nobody && !std::getenv("HALVIK_BENCH_ONE_USER")) {
        // The second program's user may reach the spooler and the machine, as the user at
        // the seat may, and has a home of its own.
        cupsd.OpenToEveryUser();
        usb.OpenToEveryUser(true);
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
    std::printf("one program alone for %d s, then two looping a status read and a value read for %d s\n", alone,
                seconds);
    std::fflush(stdout);
    int statusSolo = 0;
    waitpid(Start(solo), &statusSolo, 0);
    const pid_t a = Start(first);
    const pid_t b = Start(second);
    int statusA = 0, statusB = 0;
    waitpid(a, &statusA, 0);
    waitpid(b, &statusB, 0);
    if (!home.empty()) fs::remove_all(home);
    return WIFEXITED(statusA) && WEXITSTATUS(statusA) == 0 && WIFEXITED(statusB) && WEXITSTATUS(statusB) == 0 ? 0 : 1;
}
