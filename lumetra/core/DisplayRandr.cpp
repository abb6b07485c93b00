// Display outputs through X11 RandR.
#include "DisplayIdent.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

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
        const Window root = DefaultRootWindow(m_display);
        XRRScreenResources* res = XRRGetScreenResourcesCurrent(m_display, root);
        if (!res)
            return false;
        bool ok = false;
        for (int i = 0; i < res->noutput && !ok; ++i) {
            XRROutputInfo* info = XRRGetOutputInfo(m_display, res, res->outputs[i]);
            if (!info)
                continue;
            if (outputName == std::string(info->name, info->nameLen) && info->crtc != 0) {
                if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(m_display, res, info->crtc)) {
                    ok = XRRSetCrtcConfig(m_display, res, info->crtc, CurrentTime, crtc->x, crtc->y, mode.id,
                                          crtc->rotation, crtc->outputs, crtc->noutput) == Success;
                    XRRFreeCrtcInfo(crtc);
                }
            }
            XRRFreeOutputInfo(info);
        }
        XRRFreeScreenResources(res);
        XSync(m_display, False);
        return ok;
    }

private:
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
