#pragma once
#include "USBRemoteController.h"

class CKTR6RemoteController : public CUSBRemoteController {
public:
    CKTR6RemoteController() : CUSBRemoteController("Halvik KTR-6") {}
};
