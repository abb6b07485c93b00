#pragma once
#include "USBRemoteController.h"

class CDrexRemoteController : public CUSBRemoteController {
public:
    CDrexRemoteController() : CUSBRemoteController("Halvik ZPM-17", kShortStatusProtocol) {}
};
