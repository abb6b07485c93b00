#pragma once
// The sharing peer as a child process with its output collected; it inherits the test's
// environment (spooler socket, device testbed, link session), so it meets the same machine.
#include <string>
#include <vector>

#include "tests/support/devsim/ChildProcess.h"

class PeerProcess : public ChildProcess {
public:
    explicit PeerProcess(std::vector<std::string> args) : ChildProcess(SHARING_PEER_PATH, std::move(args)) {}
};
