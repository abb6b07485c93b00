#pragma once
// Test side of the simulator link: a private set of link objects per test process, and
// the devsim program run as a real child process.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "devapi/include/SimulatorIpcBlock.h"
#include "platform/NamedEvent.h"
#include "platform/NamedMutex.h"
#include "platform/SharedMemory.h"
#include "tests/support/devsim/ChildProcess.h"

// Gives the process its own names for the link's events and mappings, so tests running
// in parallel never meet, and removes them when the tests end, passed or failed.
class LinkTestSession : public testing::Environment {
public:
    explicit LinkTestSession(std::vector<std::string> printers = {}) : printers_(std::move(printers)) {
        // Within the session CTest gives the test, so its clean-up finds them even when
        // the test dies before its own.
        const char* outer = getenv("HALVIK_IPC_SESSION");
        const std::string session = (outer && *outer ? std::string(outer) + "-" : std::string()) + "test" +
                                    std::to_string(getpid()) + "x" + std::to_string(std::rand());
        setenv("HALVIK_IPC_SESSION", session.c_str(), 1);
    }
    void TearDown() override {
        for (const char* name : SimulatorLink::kEventNames) halvik::NamedEvent::Remove(name);
        halvik::SharedMemory::Remove("USB Simulator Owner");
        halvik::NamedMutex::Remove(SimulatorLink::kLockName);
        for (const auto& printer : printers_) {
            halvik::SharedMemory::Remove(SimulatorLink::MappingName(printer));
            halvik::NamedMutex::Remove("Global\\RemoteController " + printer);
        }
    }

private:
    std::vector<std::string> printers_;
};

// The devsim program as a child process.
class DevsimProcess : public ChildProcess {
public:
    explicit DevsimProcess(std::vector<std::string> args) : ChildProcess(DEVSIM_PATH, std::move(args)) {}
    bool WaitReady() { return WaitForOutput("devsim: serving"); }
};
