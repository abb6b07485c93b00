/*
 * Declares the KTR service classes: a template that implements every operation the two interfaces
 * share by forwarding it to one CKTRRemoteController, and two final classes that each add the
 * operations only their own interface declares.
 */
#pragma once
// The KTR-6H and KTR-72C service interfaces. They share most operations in different
// slots; the shared ones are written once for both.
#include <cstdint>

#include "devapi/include/IKTR6HServiceAPI.h"
#include "devapi/include/IKTR72CServiceAPI.h"

class CKTRRemoteController;

template <typename I>
class CKTRServiceAPIBase : public I {
public:
    // The controller is stored as given; no method checks it for null, so it must be valid and
    // outlive this object.
    explicit constexpr CKTRServiceAPIBase(CKTRRemoteController* controller) : controller_(controller) {}

    const char* GetVersion() override;
    bool UseSimulator(uint32_t window) override;
    bool PanelLedOn(uint8_t ledMask) override;
    bool PanelLedOff(uint8_t ledMask) override;
    bool PanelLedBlink(uint8_t ledMask, int timeMs) override;
    bool SetPanelLedFE(uint8_t ledMask) override;
    bool ResetPanelLed() override;
    bool RunPanelTestFB() override;
    bool Beep() override;
    bool RunPanelTestFD() override;
    bool SendCommand4() override;
    bool CancelJob() override;
    bool PrepareAxes(bool on) override;
    bool SendJobData(const void* data, int size, const char* documentName) override;
    bool GetValue230(int32_t* value) override;
    bool SendCommand291() override;
    bool SendCommand272() override;

protected:
    // Protected so the two final classes can forward their own operations through the same
    // controller.
    CKTRRemoteController* controller_;
};

class CKTR6HServiceAPI final : public CKTRServiceAPIBase<IKTR6HServiceAPI> {
public:
    using CKTRServiceAPIBase::CKTRServiceAPIBase;

    bool GetString3FFF(char* text) override;
    bool AirPressureOn() override;
    bool AirPressureOff() override;
    bool CoolantMotorOn() override;
    bool CoolantMotorOff() override;
};

class CKTR72CServiceAPI final : public CKTRServiceAPIBase<IKTR72CServiceAPI> {
public:
    using CKTRServiceAPIBase::CKTRServiceAPIBase;

    bool SetSwitch3FF6On() override;
    bool SetSwitch3FF6Off() override;
    bool SetSwitch3FEBOn() override;
    bool SetSwitch3FEBOff() override;
    bool StopPanelTest() override;
};
