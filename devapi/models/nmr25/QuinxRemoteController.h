#pragma once
#include "USBRemoteController.h"

class CQuinxRemoteController : public CUSBRemoteController {
public:
    CQuinxRemoteController() : CUSBRemoteController("Halvik NMR-25") {}
};
