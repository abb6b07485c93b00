#pragma once
#include "USBRemoteController.h"

class CLQB40RemoteController : public CUSBRemoteController {
public:
    CLQB40RemoteController() : CUSBRemoteController("Halvik LQB-40") {}
};
