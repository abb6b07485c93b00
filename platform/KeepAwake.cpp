/*
 * Holds a sleep inhibitor by running systemd-inhibit, which runs sleep infinity, as a child, so
 * the inhibit lasts while that child lives; End kills and reaps it.
 */
#include "platform/KeepAwake.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <vector>

namespace halvik {
namespace {

// The inhibitor program's full path, found before forking: the child may only exec.
std::string FindInhibitor() {
    const char* path = std::getenv("PATH");
    // With PATH unset, the search uses /usr/bin and then /bin; an empty entry stands for the
    // current folder.
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = (dir.empty() ? "." : dir) + "/systemd-inhibit";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

}  // namespace

void SystemKeepAwake::Begin(const std::string& why) {
    if (child_ > 0) return;
    const std::string program = FindInhibitor();
    if (program.empty()) return;
    std::vector<std::string> args = {program, "--what=sleep:idle", "--who=Halvik", "--why=" + why, "--mode=block",
                                     "sleep", "infinity"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        // The inhibitor must not outlive the job's process.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The parent may have died before the death signal was armed, so the signal would never
        // come; the child quits instead.
        if (getppid() != parent) _exit(0);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    child_ = child;
}

void SystemKeepAwake::End() {
    if (child_ <= 0) return;
    kill(child_, SIGTERM);
    // Reaping the child keeps it from lingering as a zombie, and resetting child_ lets Begin start
    // a new one.
    waitpid(child_, nullptr, 0);
    child_ = -1;
}

}  // namespace halvik
