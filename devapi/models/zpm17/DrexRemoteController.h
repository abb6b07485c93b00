#pragma once
#include "USBPlixenRemoteController.h"

class CDrexRemoteController : public CUSBPlixenRemoteController {
public:
    CDrexRemoteController() : CUSBPlixenRemoteController("Halvik ZPM-17") {}
};
