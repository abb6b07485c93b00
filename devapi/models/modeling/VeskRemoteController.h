#pragma once
#include "USBRemoteController.h"

class CVeskRemoteController : public CUSBRemoteController {
public:
    CVeskRemoteController() : CUSBRemoteController("Halvik KTR-6H") {}
};
