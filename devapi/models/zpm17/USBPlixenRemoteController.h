#pragma once
// The impact printer's USB connection: the shared USB connection operations, with an
// enumerated name that is never null and a disconnect that reports the port's close.
#include "devapi/models/zpm17/PlixenRemoteController.h"

class CUSBPlixenRemoteController : public CPlixenRemoteController {
public:
    using CPlixenRemoteController::CPlixenRemoteController;

    // An index out of range gives an empty text, which callers of this library expect.
    const char* GetPrinterNameAt(int index) override {
        const char* name = CPlixenRemoteController::GetPrinterNameAt(index);
        return name ? name : "";
    }
    // Makes the USB port current again and closes it: the close's result (true when
    // nothing was open).
    bool Disconnect() override {
        SwitchPort(&usbPort_);
        return usbPort_.Close();
    }
};
