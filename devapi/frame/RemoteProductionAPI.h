/*
 * Declares the final production class, which holds one controller pointer and routes every slot
 * through it.
 */
#pragma once
#include <cstdint>

#include "devapi/include/IRemoteProductionAPI.h"

class CRemoteController;

class CRemoteProductionAPI final : public IRemoteProductionAPI {
public:
    // The pointer must stay valid while the object is used, since every slot except GetVersion
    // dereferences it.
    explicit constexpr CRemoteProductionAPI(CRemoteController* controller) : controller_(controller) {}

    const char* GetVersion() override;
    bool GetStatus(uint32_t* state, uint32_t* flags) override;
    bool ClearAllParameters() override;
    bool SendCommand2E4() override;
    bool SendCommand2F3() override;
    bool SendCommand2F4() override;

private:
    CRemoteController* controller_;
};

// 0x2E3, accepted: also a slot of the VSP-30T service interfaces.
bool ClearAllParameters(CRemoteController* controller);
