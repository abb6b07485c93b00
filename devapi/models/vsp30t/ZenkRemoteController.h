#pragma once
#include "USBRemoteController.h"

class CZenkRemoteController : public CUSBRemoteController {
public:
    CZenkRemoteController() : CUSBRemoteController("Halvik VSP-30T") {}
};
