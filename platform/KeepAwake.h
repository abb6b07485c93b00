#pragma once
// Keeps the computer from sleeping during a long job that drives a machine.
#include <sys/types.h>

#include <string>

namespace halvik {

class KeepAwake {
public:
    virtual ~KeepAwake() = default;
    // Asks the system not to sleep until End; asking again while held changes nothing.
    virtual void Begin(const std::string& why) = 0;
    virtual void End() = 0;
};

// A logind sleep inhibitor held by a "systemd-inhibit" child process; nothing where that
// program is missing. The child ends with End, with this object, or with its parent.
class SystemKeepAwake final : public KeepAwake {
public:
    SystemKeepAwake() = default;
    ~SystemKeepAwake() override { End(); }
    SystemKeepAwake(const SystemKeepAwake&) = delete;
    SystemKeepAwake& operator=(const SystemKeepAwake&) = delete;

    void Begin(const std::string& why) override;
    void End() override;
    bool Holding() const { return child_ > 0; }

private:
    pid_t child_ = -1;
};

}  // namespace halvik
