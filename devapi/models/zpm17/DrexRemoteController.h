/*
 * Gives the impact printer's USB connection its fixed model name.
 */
#pragma once
#include "devapi/models/zpm17/USBPlixenRemoteController.h"

class CDrexRemoteController : public CUSBPlixenRemoteController {
public:
    CDrexRemoteController() : CUSBPlixenRemoteController("Halvik ZPM-17") {}
};
