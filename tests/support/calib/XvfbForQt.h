#pragma once
#include "tests/support/calib/XvfbServer.h"

#include <QByteArray>
#include <QtGlobal>

// A private X server made before main, for a test program whose QApplication is to use it:
// Qt is sent to it on the xcb platform (at `scaleFactor` when given). Without Xvfb Qt runs
// offscreen, and the tests that need the server skip.
struct XvfbForQt {
    explicit XvfbForQt(const char* scaleFactor = nullptr) {
        if (server.Display().empty()) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            return;
        }
        setenv("DISPLAY", server.Display().c_str(), 1);
        qputenv("QT_QPA_PLATFORM", "xcb");
        if (scaleFactor)
            qputenv("QT_SCALE_FACTOR", scaleFactor);
    }
    bool Running() const { return !server.Display().empty(); }
    XvfbServer server;
};
