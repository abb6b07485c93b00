#pragma once
// KTR-6H service interface (factory "GetKTR6HServiceAPI", "V100"): panel LEDs and tests,
// job control and job data, air pressure and coolant motor. Every command waits only
// until the machine has accepted it.
// Slot order is the binary contract: never reorder, insert or remove an operation.
#include <cstdint>

#include "IKTRServiceAPI.h"

class IKTR6HServiceAPI : public IKTRServiceAPI {
public:
    static constexpr int kOperationCount = 22;
    // Bytes the caller's buffer of GetString3FFF must hold.
    static constexpr int kString3FFFSize = 256;

    // The text into a buffer of kString3FFFSize bytes, always NUL-terminated.
    virtual bool GetString3FFF(char* text) = 0;                                             // 10
    // Command 4, sent without waiting for the machine.
    virtual bool SendCommand4() = 0;                                                        // 11
    virtual bool CancelJob() = 0;                                                           // 12
    virtual bool PrepareAxes(bool on) = 0;                                                  // 13
    // A raw spooler job ("Untitled Document" when documentName is null).
    virtual bool SendJobData(const void* data, int size, const char* documentName) = 0;     // 14
    virtual bool AirPressureOn() = 0;                                                       // 15
    virtual bool AirPressureOff() = 0;                                                      // 16
    virtual bool CoolantMotorOn() = 0;                                                      // 17
    virtual bool CoolantMotorOff() = 0;                                                     // 18
    virtual bool GetValue230(int32_t* value) = 0;                                           // 19
    virtual bool SendCommand291() = 0;                                                      // 20
    virtual bool SendCommand272() = 0;                                                      // 21

protected:
    ~IKTR6HServiceAPI() = default;
};

using KTR6HServiceAPIFactory = IKTR6HServiceAPI* (*)();
