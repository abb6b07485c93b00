#pragma once
// Test side of the simulator link: a private set of link objects per test process, and
// the devsim program run as a real child process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "NamedEvent.h"
#include "NamedMutex.h"
#include "SharedMemory.h"
#include "SimulatorIpcBlock.h"

// Gives the process its own names for the link's events and mappings, so tests running
// in parallel never meet, and removes them when the tests end, passed or failed.
class LinkTestSession : public testing::Environment {
public:
    explicit LinkTestSession(std::vector<std::string> printers = {}) : printers_(std::move(printers)) {
        const std::string session = "test" + std::to_string(getpid()) + "x" + std::to_string(std::rand());
        setenv("HALVIK_IPC_SESSION", session.c_str(), 1);
    }
    void TearDown() override {
        for (const char* name : SimulatorLink::kEventNames) halvik::NamedEvent::Remove(name);
        halvik::SharedMemory::Remove("USB Simulator Owner");
        for (const auto& printer : printers_) {
            halvik::SharedMemory::Remove(SimulatorLink::MappingName(printer));
            halvik::NamedMutex::Remove("Global\\RemoteController " + printer);
        }
    }

private:
    std::vector<std::string> printers_;
};

// The devsim program as a child process. It dies with the test process, and the
// destructor ends it, so no simulator outlives a failed test.
class DevsimProcess {
public:
    explicit DevsimProcess(std::vector<std::string> args) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            dup2(out[1], STDOUT_FILENO);
            std::vector<char*> argv {const_cast<char*>(DEVSIM_PATH)};
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(DEVSIM_PATH, argv.data());
            _exit(127);
        }
        close(out[1]);
        out_ = out[0];
    }
    ~DevsimProcess() {
        if (running()) Signal(SIGKILL);
        if (out_ >= 0) close(out_);
    }
    DevsimProcess(const DevsimProcess&) = delete;
    DevsimProcess& operator=(const DevsimProcess&) = delete;

    bool running() const { return pid_ > 0 && !exited_; }

    // Waits for a line of output containing `text`; false at end of output or time-out.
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
            char buffer[512];
            const ssize_t n = read(out_, buffer, sizeof buffer);
            if (n <= 0) return false;
            output_.append(buffer, static_cast<size_t>(n));
        }
    }
    bool WaitReady() { return WaitForOutput("devsim: serving"); }

    // Sends a signal and waits for the exit; the exit status (128 + signal when killed).
    int Signal(int signal) {
        if (!running()) return status_;
        kill(pid_, signal);
        return Wait();
    }
    int Wait() {
        if (!running()) return status_;
        int raw = 0;
        waitpid(pid_, &raw, 0);
        exited_ = true;
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        return status_;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    bool exited_ = false;
    int status_ = -1;
    std::string output_;
};
