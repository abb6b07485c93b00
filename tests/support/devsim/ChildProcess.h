#pragma once
// A program run as a child process of the test, with its output collected. It inherits the
// test's environment (spooler socket, device testbed, link session), so it meets the same
// machines; it dies with the test process, and the destructor ends it, so no child
// outlives a failed test.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

class ChildProcess {
public:
    ChildProcess(const char* path, std::vector<std::string> args) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            dup2(out[1], STDOUT_FILENO);
            std::vector<char*> argv {const_cast<char*>(path)};
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(path, argv.data());
            _exit(127);
        }
        close(out[1]);
        out_ = out[0];
    }
    ~ChildProcess() {
        if (running()) Signal(SIGKILL);
        if (out_ >= 0) close(out_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool running() const { return pid_ > 0 && !exited_; }

    // Waits for output containing `text` and drops what came up to it; false at end of
    // output or time-out.
    bool WaitForOutput(const std::string& text, int timeoutMs = 5000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const auto pos = output_.find(text);
            if (pos != std::string::npos) {
                output_.erase(0, pos + text.size());
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0) return false;
            pollfd p {out_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left)) <= 0) return false;
            if (!ReadSome()) return false;
        }
    }

    // Sends a signal and waits for the exit; the exit status (128 + signal when killed).
    int Signal(int signal) {
        if (!running()) return status_;
        kill(pid_, signal);
        return Wait();
    }
    // Reads the rest of the output, then waits for the exit; the exit status.
    int Wait() {
        if (!running()) return status_;
        while (ReadSome()) {
        }
        int raw = 0;
        waitpid(pid_, &raw, 0);
        exited_ = true;
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        return status_;
    }
    // The output not yet dropped by WaitForOutput.
    const std::string& Output() const { return output_; }

private:
    bool ReadSome() {
        if (out_ < 0) return false;
        char buffer[512];
        const ssize_t n = read(out_, buffer, sizeof buffer);
        if (n <= 0) return false;
        output_.append(buffer, static_cast<size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    bool exited_ = false;
    int status_ = -1;
    std::string output_;
};
