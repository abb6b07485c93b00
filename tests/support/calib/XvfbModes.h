#pragma once
// Modes, pictures and monitor data of a private X server. Xlib's macros (None, Bool,
// Status ...) clash with the test framework and Qt: include this after them.
#include <opencv2/core.hpp>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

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

// The screen's pixels in a rectangle of device pixels, as 8-bit grey (the red byte).
inline cv::Mat ReadXScreen(Display* display, const cv::Rect& area) {
    XImage* image = XGetImage(display, DefaultRootWindow(display), area.x, area.y, unsigned(area.width),
                              unsigned(area.height), AllPlanes, ZPixmap);
    cv::Mat grey(area.size(), CV_8UC1, cv::Scalar(0));
    if (!image)
        return grey;
    for (int y = 0; y < area.height; ++y) {
        auto* row = grey.ptr<uint8_t>(y);
        if (image->bits_per_pixel == 32 && image->red_mask == 0xFF0000) {
            const auto* pixels = reinterpret_cast<const uint32_t*>(image->data + y * image->bytes_per_line);
            for (int x = 0; x < area.width; ++x)
                row[x] = uint8_t(pixels[x] >> 16);
        } else {
            for (int x = 0; x < area.width; ++x)
                row[x] = uint8_t((XGetPixel(image, x, y) >> 16) & 0xFF);
        }
    }
    XDestroyImage(image);
    return grey;
}

// Puts an EDID block on the server's first output as a monitor's driver does (the RandR
// "EDID" output property).
inline void SetXvfbEdid(Display* display, const std::vector<uint8_t>& edid) {
    XRRScreenResources* res = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
    const Atom atom = XInternAtom(display, RR_PROPERTY_RANDR_EDID, False);
    XRRChangeOutputProperty(display, res->outputs[0], atom, XA_INTEGER, 8, PropModeReplace, edid.data(),
                            int(edid.size()));
    XRRFreeScreenResources(res);
    XSync(display, False);
}
