/*
 * Declares the KTR-6 service implementation, which forwards every slot to a
 * CUSBModelingRemoteController it is given but does not own. It also declares two classes that
 * only report their interface version.
 */
#pragma once
#include <cstdint>

#include "devapi/include/IKTR6ControlAPI.h"
#include "devapi/include/IKTR6ServiceAPI.h"
#include "devapi/include/IModelingControlAPI.h"

// Only a pointer is held, so a forward declaration suffices; the source file includes the full
// type.
class CUSBModelingRemoteController;

class CKTR6ServiceAPI final : public IKTR6ServiceAPI {
public:
    explicit constexpr CKTR6ServiceAPI(CUSBModelingRemoteController* controller) : controller_(controller) {}

    const char* GetVersion() override;
    bool UseSimulator(uint32_t window) override;
    bool PanelLedOn(uint8_t ledMask) override;
    bool PanelLedOff(uint8_t ledMask) override;
    bool PanelLedBlink(uint8_t ledMask, int timeMs) override;
    bool SetPanelLedFE(uint8_t ledMask) override;
    bool RunPanelTestFB() override;
    bool Beep() override;
    bool MoveLeafSpring(bool lower) override;
    bool GetValue3FFE(int32_t* value) override;
    bool SetValue3FFF(int32_t value) override;
    bool SendCommand4() override;
    bool CancelJob() override;
    bool PrepareAxes(bool on) override;
    bool SendJobData(const void* data, int size, const char* documentName) override;

private:
    bool SetPanelLeds(uint8_t selector, uint8_t ledMask);

    // Not owned and never checked for null by the methods, so it must point to a live controller
    // for as long as the object is used.
    CUSBModelingRemoteController* controller_;
};

// The two interfaces that only tell their version.
class CKTR6ControlAPI final : public IKTR6ControlAPI {
public:
    const char* GetVersion() override;
};

class CModelingControlAPI final : public IModelingControlAPI {
public:
    const char* GetVersion() override;
};
