#pragma once
// KTR-6 service interface (factory "GetKTR6ServiceAPI", "V110"): panel LEDs and tests,
// the tool changer's leaf spring, the 0x3FFE value and 0x3FFF setting, job control and
// job data. Every command waits only until the machine has accepted it, except
// SetValue3FFF, which waits until the machine has completed it.
// Slot order is the binary contract: never reorder, insert or remove an operation.
#include <cstdint>

class IKTR6ServiceAPI {
public:
    static constexpr int kOperationCount = 15;

    virtual const char* GetVersion() = 0;                                                   // 0
    virtual bool UseSimulator(uint32_t window) = 0;                                         // 1
    virtual bool PanelLedOn(uint8_t ledMask) = 0;                                           // 2
    virtual bool PanelLedOff(uint8_t ledMask) = 0;                                          // 3
    // The blink time goes to the machine in tens of milliseconds, in one byte: times of
    // 2560 ms and more wrap around.
    virtual bool PanelLedBlink(uint8_t ledMask, int timeMs) = 0;                            // 4
    virtual bool SetPanelLedFE(uint8_t ledMask) = 0;                                        // 5
    virtual bool RunPanelTestFB() = 0;                                                      // 6
    // The buzzer.
    virtual bool Beep() = 0;                                                                // 7
    // The tool changer's leaf spring to its lower (true) or upper position.
    virtual bool MoveLeafSpring(bool lower) = 0;                                            // 8
    // Written only on success.
    virtual bool GetValue3FFE(int32_t* value) = 0;                                          // 9
    virtual bool SetValue3FFF(int32_t value) = 0;                                           // 10
    // Command 4, sent without waiting for the machine.
    virtual bool SendCommand4() = 0;                                                        // 11
    virtual bool CancelJob() = 0;                                                           // 12
    // The first step of the sensor checks.
    virtual bool PrepareAxes(bool on) = 0;                                                  // 13
    // A raw spooler job ("Untitled Document" when documentName is null); the block must
    // stay valid for the call.
    virtual bool SendJobData(const void* data, int size, const char* documentName) = 0;     // 14

protected:
    ~IKTR6ServiceAPI() = default;
};

using KTR6ServiceAPIFactory = IKTR6ServiceAPI* (*)();
