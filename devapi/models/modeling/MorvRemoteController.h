#pragma once
#include "USBRemoteController.h"

class CMorvRemoteController : public CUSBRemoteController {
public:
    CMorvRemoteController() : CUSBRemoteController("Halvik KTR-72C") {}
};
