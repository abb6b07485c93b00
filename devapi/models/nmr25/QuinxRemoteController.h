#pragma once
#include "devapi/models/nmr25/MillingRemoteController.h"

// The NMR25CTR library's one controller.
class CQuinxRemoteController : public CUSBMillingRemoteController {
public:
    CQuinxRemoteController() : CUSBMillingRemoteController("Halvik NMR-25") {}
};
