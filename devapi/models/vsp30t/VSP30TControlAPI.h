/*
 * Declares the control implementations for both interface layouts. The template holds only a
 * non-owning controller pointer and overrides the thirty shared slots. The two final classes
 * inherit its constructor, and the CTR one adds its panel test numbering and LED slots. The extern
 * template declarations at the end tell every includer that the template's members are
 * instantiated in VSP30TControlAPI.cpp.
 */
#pragma once
// The VSP-30T control interface in both layouts: the shared slots are one template over
// the layout's interface class, so both libraries run the same code.
#include <cstdint>

#include "devapi/include/IVSP30TControlAPI.h"

// A forward declaration suffices because only a pointer to the controller is stored.
class CZenkRemoteController;

// Interface is the layout's abstract class; deriving from it lets the same member bodies override
// either layout's virtual slots.
template <typename Interface>
class CVSP30TControlAPIBase : public Interface {
public:
    explicit constexpr CVSP30TControlAPIBase(CZenkRemoteController* controller) : controller_(controller) {}

    const char* GetVersion() override;
    bool GetPosition250(int32_t* z) override;
    bool GetPosition251(int32_t* z) override;
    bool GetPosition25E(int32_t* z) override;
    bool StorePosition25F() override;
    bool GetPosition7FC1(int32_t* z) override;
    bool MoveTo260(int32_t z, uint16_t speed) override;
    bool MoveTo262(int32_t z, uint16_t speed) override;
    bool InitializeAxes(uint16_t axisMask) override;
    bool CancelJob() override;
    bool SetSwitch270(bool on) override;
    bool SendCommand7FC3() override;
    bool SendCommand7FC4() override;
    bool ProjectorLightOn(int projector) override;
    bool ProjectorLightOff(int projector) override;
    bool SelectProjector(uint8_t projector) override;
    bool GetValues7FD6(int32_t* values, int count) override;
    bool GetFloats7FD8(float* first, float* second) override;
    bool GetBlock7FD9(int index, void* buffer, int size) override;
    bool GetRecord7FFA(VSP30TRecord* record) override;
    bool SetValue7FFB(int32_t value) override;
    bool ClearHeadDistance() override;
    bool GetRecord7FFD(VSP30TRecord* record) override;
    bool SetValue7FFE(int32_t value) override;
    bool ClearProjectorLightingTime() override;
    bool GetValue7FBD(int32_t* value) override;
    bool StopPanelTest() override;
    bool RunPanelTest(int test) override;
    bool GetValue7FBB(int32_t* value) override;
    bool SetValue7FBC(int32_t value) override;

protected:
    // Protected rather than private so that CVSP30TCTRControlAPI's own members can send through
    // it.
    CZenkRemoteController* controller_;
};

// VSP30TProductionAPI's layout.
class CVSP30TControlAPI final : public CVSP30TControlAPIBase<IVSP30TControlAPI> {
public:
    using CVSP30TControlAPIBase::CVSP30TControlAPIBase;
};

// VSP30TCTR's layout: its own panel test numbering and the panel LED slots.
class CVSP30TCTRControlAPI final : public CVSP30TControlAPIBase<IVSP30TCTRControlAPI> {
public:
    using CVSP30TControlAPIBase::CVSP30TControlAPIBase;
    // Hides the base override so that this layout's panel tests follow its own numbering table.
    bool RunPanelTest(int test) override;
    bool PanelLedOn(uint8_t ledMask) override;
    bool PanelLedOff(uint8_t ledMask) override;
    bool PanelLedBlink(uint8_t ledMask, int timeMs) override;
    bool SetPanelLedFE(uint8_t ledMask) override;
};

extern template class CVSP30TControlAPIBase<IVSP30TControlAPI>;
extern template class CVSP30TControlAPIBase<IVSP30TCTRControlAPI>;
