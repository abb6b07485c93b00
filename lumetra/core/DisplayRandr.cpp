// Display outputs through X11 RandR.
#include "lumetra/core/DisplayIdent.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Collects the X errors of one display while it lives, instead of Xlib's default handler,
// which ends the program. Errors of other displays go to the handler that was there before.
class XErrorTrap {
public:
    explicit XErrorTrap(Display* display) : m_display(display), m_outer(s_current) {
        s_current = this;
        m_previous = XSetErrorHandler(&XErrorTrap::Handle);
    }
    ~XErrorTrap() {
        XSync(m_display, False);  // errors of our requests arrive before the handler goes
        XSetErrorHandler(m_previous);
        s_current = m_outer;
    }
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // True when a request sent so far failed.
    bool Failed() {
        XSync(m_display, False);
        return m_errors > 0;
    }

private:
    static int Handle(Display* display, XErrorEvent* event) {
        for (XErrorTrap* trap = s_current; trap; trap = trap->m_outer)
            if (trap->m_display == display) {
                ++trap->m_errors;
                return 0;
            }
        return s_current && s_current->m_previous ? s_current->m_previous(display, event) : 0;
    }

    static inline XErrorTrap* s_current = nullptr;  // the calibration program's X calls run on one thread
    Display* m_display;
    XErrorTrap* m_outer;
    int (*m_previous)(Display*, XErrorEvent*) = nullptr;
    int m_errors = 0;
};

// The kernel names connectors "card0-HDMI-A-1" where RandR may say "HDMI-A-1" or "HDMI-1".
std::vector<uint8_t> DrmEdid(const std::string& outputName) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/sys/class/drm", ec)) {
        const std::string name = entry.path().filename().string();
        const auto dash = name.find('-');
        if (dash == std::string::npos || name.compare(dash + 1, std::string::npos, outputName) != 0)
            continue;
        std::ifstream in(entry.path() / "edid", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    return {};
}

class RandrDisplaySystem : public IDisplaySystem {
public:
    RandrDisplaySystem() : m_display(XOpenDisplay(nullptr)) {}
    ~RandrDisplaySystem() override {
        if (m_display)
            XCloseDisplay(m_display);
    }

    bool Available() override {
        int eventBase = 0, errorBase = 0;
        return m_display && XRRQueryExtension(m_display, &eventBase, &errorBase);
    }

    std::vector<DisplayOutputInfo> Outputs() override {
        std::vector<DisplayOutputInfo> outputs;
        if (!Available())
            return outputs;
        // An output or mode that goes away while it is read must not end the program.
        XErrorTrap trap(m_display);
        const Window root = DefaultRootWindow(m_display);
        XRRScreenResources* res = XRRGetScreenResourcesCurrent(m_display, root);
        if (!res)
            return outputs;
        const RROutput primary = XRRGetOutputPrimary(m_display, root);
        const int bpp = BitsPerPixel();
        std::vector<RRCrtc> crtcs;
        for (int i = 0; i < res->noutput; ++i) {
            XRROutputInfo* info = XRRGetOutputInfo(m_display, res, res->outputs[i]);
            if (!info)
                continue;
            DisplayOutputInfo out;
            out.name.assign(info->name, info->nameLen);
            out.primary = res->outputs[i] == primary;
            out.attached = info->connection == RR_Connected && info->crtc != 0;
            if (out.attached) {
                if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(m_display, res, info->crtc)) {
                    out.x = crtc->x;
                    out.y = crtc->y;
                    out.width = int(crtc->width);
                    out.height = int(crtc->height);
                    XRRFreeCrtcInfo(crtc);
                }
            }
            for (int m = 0; m < info->nmode; ++m)
                for (int k = 0; k < res->nmode; ++k)
                    if (res->modes[k].id == info->modes[m])
                        out.modes.push_back({int(res->modes[k].width), int(res->modes[k].height), bpp, res->modes[k].id});
            out.edid = PropertyEdid(res->outputs[i]);
            if (out.edid.empty())
                out.edid = DrmEdid(out.name);
            crtcs.push_back(out.attached ? info->crtc : 0);
            outputs.push_back(std::move(out));
            XRRFreeOutputInfo(info);
        }
        XRRFreeScreenResources(res);
        // Outputs that share a CRTC show the same picture: a clone, not a display of its own.
        for (size_t i = 0; i < outputs.size(); ++i)
            for (size_t j = 0; j < outputs.size(); ++j)
                if (i != j && crtcs[i] != 0 && crtcs[i] == crtcs[j])
                    outputs[i].mirrored = true;
        return outputs;
    }

    bool SetMode(const std::string& outputName, const DisplayModeInfo& mode) override {
        if (!Available())
            return false;
        XErrorTrap trap(m_display);
        const Window root = DefaultRootWindow(m_display);
        XRRScreenResources* res = XRRGetScreenResourcesCurrent(m_display, root);
        if (!res)
            return false;
        RRCrtc changed = 0;
        for (int i = 0; i < res->noutput && !changed; ++i) {
            XRROutputInfo* info = XRRGetOutputInfo(m_display, res, res->outputs[i]);
            if (!info)
                continue;
            if (outputName == std::string(info->name, info->nameLen) && info->crtc != 0) {
                if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(m_display, res, info->crtc)) {
                    // A refused mode answers with a failed status, an X error, or both.
                    const Status status = XRRSetCrtcConfig(m_display, res, info->crtc, CurrentTime, crtc->x, crtc->y,
                                                           mode.id, crtc->rotation, crtc->outputs, crtc->noutput);
                    if (status == RRSetConfigSuccess && !trap.Failed())
                        changed = info->crtc;
                    XRRFreeCrtcInfo(crtc);
                }
            }
            XRRFreeOutputInfo(info);
        }
        XRRFreeScreenResources(res);
        return changed != 0 && WaitForMode(changed, mode) && !trap.Failed();
    }

private:
    // True once the server reports the CRTC in the mode; a server that accepted the change
    // but shows another mode is a refusal all the same.
    bool WaitForMode(RRCrtc crtcId, const DisplayModeInfo& mode) {
        constexpr int kPolls = 100;
        for (int poll = 0; poll < kPolls; ++poll) {
            bool shown = false;
            if (XRRScreenResources* res = XRRGetScreenResourcesCurrent(m_display, DefaultRootWindow(m_display))) {
                if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(m_display, res, crtcId)) {
                    // A turned output reports its size turned; the mode names it either way.
                    const bool turned = crtc->rotation & (RR_Rotate_90 | RR_Rotate_270);
                    const int width = int(turned ? crtc->height : crtc->width);
                    const int height = int(turned ? crtc->width : crtc->height);
                    shown = crtc->mode == mode.id && width == mode.width && height == mode.height;
                    XRRFreeCrtcInfo(crtc);
                }
                XRRFreeScreenResources(res);
            }
            if (shown)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    int BitsPerPixel() {
        const int depth = DefaultDepth(m_display, DefaultScreen(m_display));
        int count = 0;
        int bpp = depth;
        if (XPixmapFormatValues* formats = XListPixmapFormats(m_display, &count)) {
            for (int i = 0; i < count; ++i)
                if (formats[i].depth == depth)
                    bpp = formats[i].bits_per_pixel;
            XFree(formats);
        }
        return bpp;
    }

    std::vector<uint8_t> PropertyEdid(RROutput output) {
        const Atom edidAtom = XInternAtom(m_display, RR_PROPERTY_RANDR_EDID, True);
        if (edidAtom == None)
            return {};
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        std::vector<uint8_t> edid;
        if (XRRGetOutputProperty(m_display, output, edidAtom, 0, 256, False, False, AnyPropertyType, &type, &format,
                                 &count, &remaining, &data) == Success &&
            data && format == 8)
            edid.assign(data, data + count);
        if (data)
            XFree(data);
        return edid;
    }

    Display* m_display;
};

}  // namespace

std::unique_ptr<IDisplaySystem> CreateRandrDisplaySystem() {
    return std::make_unique<RandrDisplaySystem>();
}
