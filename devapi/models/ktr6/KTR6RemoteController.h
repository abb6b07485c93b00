#pragma once
#include "devapi/models/modeling/ModelingRemoteController.h"

// The KTR-6 controller: the modeling layer under its own model name. The KTR-6's own
// commands are sent by its service interface through the shared operations.
class CKTR6RemoteController : public CUSBModelingRemoteController {
public:
    CKTR6RemoteController() : CUSBModelingRemoteController("Halvik KTR-6") {}
};
