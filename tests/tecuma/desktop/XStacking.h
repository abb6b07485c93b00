#pragma once
// What the window manager says of the X server's windows, kept apart from Qt's headers
// (Xlib's macros clash with them).
#include <vector>

namespace xstack {

// A connection to the X server that DISPLAY names; closed when the object goes.
class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool Open() const { return display_ != nullptr; }
    // A window manager has announced itself on the root window.
    bool WindowManagerRuns() const;
    // The client windows as the window manager stacks them, bottom first.
    std::vector<unsigned long> Stacking() const;
    // The window `window` asks the window manager to keep it above (WM_TRANSIENT_FOR); 0
    // for none.
    unsigned long TransientFor(unsigned long window) const;

private:
    void* display_;
};

}  // namespace xstack
