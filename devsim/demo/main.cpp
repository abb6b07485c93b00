// The demo host: one emulated machine per model, each plugged in as a USB printer under
// one umockdev testbed and reached through its own queue of a private print spooler; the
// program given on the command line (the service tool) runs under the testbed, and so does
// every program it starts (the calibration program), so all of them meet the same machines.
// When that program ends, the host ends whatever it left running and removes its folders
// and shared objects. The process started as demo_host only waits: the host runs in its
// child, which ends its programs and cleans up when demo_host dies in any way, even by
// SIGKILL; and demo_host, a subreaper, ends the orphans of a host that was killed. A host
// folder left by a killed host is removed by the next start.
//
// With --home the programs keep their settings, data and caches in that folder instead of
// the user's own, and the host keeps it.
//
//   demo_host [--list] [--home FOLDER] [--] program [arguments...]
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "devsim/demo/DemoHost.h"

namespace {

volatile sig_atomic_t g_program = -1;
volatile sig_atomic_t g_stop = 0;

// Ctrl+C or a stop request ends the program; the host then cleans up as usual. One that
// comes before the program runs keeps it from starting.
void ForwardSignal(int signal) {
    g_stop = 1;
    if (g_program > 0) ::kill(static_cast<pid_t>(g_program), signal);
}

void ForwardSignals() {
    struct sigaction action {};
    action.sa_handler = ForwardSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

// The stop signals held back (or let through again): a fork between a look at g_stop and
// g_program being set must not lose one.
void HoldSignals(bool hold) {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, signal);
    ::sigprocmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

void Usage() { std::fprintf(stderr, "usage: demo_host [--list] [--home FOLDER] [--] program [arguments...]\n"); }

// Starts the program under the host's environment; it ends if the host dies.
pid_t Start(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t host = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &fallback, nullptr);
        HoldSignals(false);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != host) _exit(127);
        ::execvp(argv[0], argv.data());
        std::fprintf(stderr, "demo: cannot run %s: %s\n", argv[0], std::strerror(errno));
        _exit(127);
    }
    return pid;
}

// Waits for the program, reaping the orphans that come to the host meanwhile.
int WaitFor(pid_t program) {
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(-1, &status, 0);
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) return 1;
        if (done != program) continue;
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    }
}

// The host itself: the machines, the spooler and the program; its exit status is the
// program's.
int RunHost(bool list, const std::string& home, const std::vector<std::string>& command) {
    std::unique_ptr<devsim::DemoHost> host;
    try {
        host = std::make_unique<devsim::DemoHost>(home);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "demo: %s\n", error.what());
        return 1;
    }
    if (list) {
        for (const devsim::DemoQueue& queue : host->Queues())
            std::printf("%s\t%s\t%s\n", queue.name.c_str(), queue.driver.c_str(), queue.devicePath.c_str());
        std::fflush(stdout);
    }

    HoldSignals(true);
    if (g_stop) {
        HoldSignals(false);
        host->EndLeftovers();
        return 128 + SIGTERM;
    }
    const pid_t program = Start(command);
    if (program < 0) {
        HoldSignals(false);
        std::fprintf(stderr, "demo: cannot start %s: %s\n", command[0].c_str(), std::strerror(errno));
        return 1;
    }
    g_program = program;
    HoldSignals(false);
    const int result = WaitFor(program);
    g_program = -1;
    host->EndLeftovers();
    host.reset();
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    bool list = false;
    std::string home;
    std::vector<std::string> command;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (command.empty() && arg == "--list") {
            list = true;
        } else if (command.empty() && arg == "--home") {
            if (++i == argc || argv[i][0] == '\0') {
                Usage();
                return 2;
            }
            home = argv[i];
        } else if (command.empty() && arg == "--") {
            for (++i; i < argc; ++i) command.emplace_back(argv[i]);
        } else if (command.empty() && !arg.empty() && arg[0] == '-') {
            Usage();
            return 2;
        } else {
            command.emplace_back(arg);
        }
    }
    if (command.empty()) {
        Usage();
        return 2;
    }

    // Whatever the host leaves when it is killed comes here, and is ended here.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    ForwardSignals();
    const pid_t self = ::getpid();
    HoldSignals(true);
    if (g_stop) return 128 + SIGTERM;
    const pid_t host = ::fork();
    if (host == 0) {
        // The host cleans up when demo_host ends in any way: its end is a stop request.
        HoldSignals(false);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != self) return 128 + SIGTERM;
        return RunHost(list, home, command);
    }
    if (host < 0) {
        std::fprintf(stderr, "demo: cannot start the host: %s\n", std::strerror(errno));
        return 1;
    }
    g_program = host;
    HoldSignals(false);
    const int result = WaitFor(host);
    g_program = -1;
    devsim::EndChildren();
    return result;
}
