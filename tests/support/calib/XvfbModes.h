#pragma once
// Modes made on a private X server. Xlib's macros (None, Bool, Status ...) clash with the
// test framework and Qt: include this after them.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstring>
#include <string>

// A new mode of the server, as an administrator would make one; added to the server's one
// output when `offered` (Xvfb takes only modes its screen can hold).
inline unsigned long MakeXvfbMode(Display* display, int width, int height, bool offered) {
    XRRModeInfo info;
    std::memset(&info, 0, sizeof info);
    const std::string name = std::to_string(width) + "x" + std::to_string(height) + "_test";
    info.width = unsigned(width);
    info.height = unsigned(height);
    info.dotClock = 60ul * unsigned(width) * unsigned(height);
    info.hTotal = unsigned(width);
    info.vTotal = unsigned(height);
    info.name = const_cast<char*>(name.c_str());
    info.nameLength = unsigned(name.size());
    const RRMode mode = XRRCreateMode(display, DefaultRootWindow(display), &info);
    if (offered) {
        XRRScreenResources* res = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
        XRRAddOutputMode(display, res->outputs[0], mode);
        XRRFreeScreenResources(res);
    }
    XSync(display, False);
    return mode;
}
