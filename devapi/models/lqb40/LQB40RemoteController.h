#pragma once
// The LQB-40 controller: the VSP-30T's command set under the LQB-40's model name, which
// names its printer queues and its simulator link.
#include "devapi/models/vsp30t/ZenkRemoteController.h"

class CLQB40RemoteController : public CZenkRemoteController {
public:
    CLQB40RemoteController() : CZenkRemoteController("Halvik LQB-40") {}
};
