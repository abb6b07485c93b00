#pragma once
#include <cstdint>

#include "devapi/include/ILQB40ControlAPI.h"
#include "devapi/models/vsp30t/VSP30TControlAPI.h"

class CZenkRemoteController;

// The VSP-30T control operations without projector selection: the light commands act on
// the one light unit, and 0x7FC4 waits until the machine has finished it.
class CLQB40ControlAPI final : public ILQB40ControlAPI {
public:
    explicit constexpr CLQB40ControlAPI(CZenkRemoteController* controller) : controller_(controller) {}

    const char* GetVersion() override;
    bool GetPosition250(int32_t* z) override;
    bool GetPosition251(int32_t* z) override;
    bool GetPosition25E(int32_t* z) override;
    bool StorePosition25F() override;
    bool GetPosition7FC1(int32_t* z) override;
    bool MoveTo260(int32_t z, uint16_t speed) override;
    bool MoveTo262(int32_t z, uint16_t speed) override;
    bool InitializeAxes(uint16_t value) override;
    bool CancelJob() override;
    bool SetSwitch270(bool on) override;
    bool SendCommand7FC3() override;
    bool SendCommand7FC4() override;
    bool ProjectorLightOn() override;
    bool ProjectorLightOff() override;
    bool GetValues7FD6(int32_t* values, int count) override;
    bool GetFloats7FD8(float* first, float* second) override;
    bool GetBlock7FD9(int index, void* buffer, int size) override;
    bool GetRecord7FFA(LQB40Record* record) override;
    bool SetValue7FFB(int32_t value) override;
    bool ClearHeadDistance() override;
    bool GetRecord7FFD(LQB40Record* record) override;
    bool SetValue7FFE(int32_t value) override;
    bool ClearProjectorLightingTime() override;

private:
    // The shared slots run as the VSP-30T's.
    CVSP30TControlAPI Vsp() const { return CVSP30TControlAPI(controller_); }

    CZenkRemoteController* controller_;
};
