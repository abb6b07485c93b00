/*
 * Fixes the model name handed to the KTR controller and adds nothing else.
 */
#pragma once
#include "devapi/models/modeling/KTRRemoteController.h"

// The KTR-72C controller.
class CMorvRemoteController : public CKTRRemoteController {
public:
    CMorvRemoteController() : CKTRRemoteController("Halvik KTR-72C") {}
};
