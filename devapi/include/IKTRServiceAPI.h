#pragma once
// Slots 0 to 9 of the KTR-6H and KTR-72C service interfaces, which both place alike:
// the version, the switch to the simulator, the panel LEDs and the panel tests. Every
// command waits only until the machine has accepted it. Never handed out by itself.
// Slot order is the binary contract: never reorder, insert or remove an operation.
#include <cstdint>

class IKTRServiceAPI {
public:
    virtual const char* GetVersion() = 0;                                                   // 0
    virtual bool UseSimulator(uint32_t window) = 0;                                         // 1
    virtual bool PanelLedOn(uint8_t ledMask) = 0;                                           // 2
    virtual bool PanelLedOff(uint8_t ledMask) = 0;                                          // 3
    // The blink time goes to the machine in tens of milliseconds, in one byte.
    virtual bool PanelLedBlink(uint8_t ledMask, int timeMs) = 0;                            // 4
    virtual bool SetPanelLedFE(uint8_t ledMask) = 0;                                        // 5
    virtual bool ResetPanelLed() = 0;                                                       // 6
    virtual bool RunPanelTestFB() = 0;                                                      // 7
    // The buzzer.
    virtual bool Beep() = 0;                                                                // 8
    virtual bool RunPanelTestFD() = 0;                                                      // 9

protected:
    ~IKTRServiceAPI() = default;
};
