/*
 * Gives the KTR controller a fixed model name and adds nothing further.
 */
#pragma once
#include "devapi/models/modeling/KTRRemoteController.h"

// The KTR-6H controller.
class CVeskRemoteController : public CKTRRemoteController {
public:
    CVeskRemoteController() : CKTRRemoteController("Halvik KTR-6H") {}
};
