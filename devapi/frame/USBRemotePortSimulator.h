#pragma once
// The port that talks to the device simulator program through a shared block and named
// events instead of a USB device. (Minimal contract used by the controllers; the link
// itself is filled in with the simulator work.)
#include <cstdint>

#include "RemoteControlPort.h"

class CUSBRemotePortSimulator : public CUSBRemoteControlPort {
public:
    // The window that device-change notices go to; 0 for none.
    void SetNotifyWindow(uint32_t window) { notifyWindow_ = window; }

protected:
    uint32_t notifyWindow_ = 0;
};
