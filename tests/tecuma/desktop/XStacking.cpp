/*
 * Reads what the window manager publishes on the X root window, through Xlib only. Connection
 * opens the display in its constructor and closes it in its destructor. Every query goes through
 * RootWindows, which fetches a list of window ids stored under a named root property. Each query
 * answers an empty list or 0 when the display did not open.
 */
#include "tests/tecuma/desktop/XStacking.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace xstack {

namespace {

// Because the atom is looked up with only-if-exists set, a property that no client has created
// gives None and an empty list instead of a new atom. At most `most` items are read.
std::vector<unsigned long> RootWindows(Display* x, const char* name, long most) {
    const Atom property = XInternAtom(x, name, True);
    if (property == None) return {};
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Xlib hands 32-bit window items back as an array of longs, so `data` is read as unsigned
    // long. `count` is the number returned, and items past `most` stay unread.
    if (XGetWindowProperty(x, DefaultRootWindow(x), property, 0, most, False, XA_WINDOW, &type, &format, &count,
                           &after, &data) != Success)
        return {};
    std::vector<unsigned long> windows;
    if (data) {
        const auto* ids = reinterpret_cast<unsigned long*>(data);
        windows.assign(ids, ids + count);
        XFree(data);
    }
    return windows;
}

}  // namespace

Connection::Connection() : display_(XOpenDisplay(nullptr)) {}

Connection::~Connection() {
    if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

bool Connection::WindowManagerRuns() const {
    return display_ && RootWindows(static_cast<Display*>(display_), "_NET_SUPPORTING_WM_CHECK", 1).size() == 1;
}

std::vector<unsigned long> Connection::Stacking() const {
    return display_ ? RootWindows(static_cast<Display*>(display_), "_NET_CLIENT_LIST_STACKING", 4096)
                    : std::vector<unsigned long>{};
}

unsigned long Connection::TransientFor(unsigned long window) const {
    Window owner = 0;
    if (!display_ || !XGetTransientForHint(static_cast<Display*>(display_), window, &owner)) return 0;
    return owner;
}

}  // namespace xstack
