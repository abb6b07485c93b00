#pragma once
// KTR-72C service interface (factory "GetKTR72CServiceAPI", "V100"): panel LEDs and
// tests, job control and job data, the switches 0x3FF6 and 0x3FEB. Every command waits
// only until the machine has accepted it.
// Slot order is the binary contract: never reorder, insert or remove an operation.
#include <cstdint>

#include "IKTRServiceAPI.h"

class IKTR72CServiceAPI : public IKTRServiceAPI {
public:
    static constexpr int kOperationCount = 22;

    // Command 4, sent without waiting for the machine.
    virtual bool SendCommand4() = 0;                                                        // 10
    virtual bool CancelJob() = 0;                                                           // 11
    virtual bool PrepareAxes(bool on) = 0;                                                  // 12
    // A raw spooler job ("Untitled Document" when documentName is null).
    virtual bool SendJobData(const void* data, int size, const char* documentName) = 0;     // 13
    virtual bool SetSwitch3FF6On() = 0;                                                     // 14
    virtual bool SetSwitch3FF6Off() = 0;                                                    // 15
    virtual bool SetSwitch3FEBOn() = 0;                                                     // 16
    virtual bool SetSwitch3FEBOff() = 0;                                                    // 17
    virtual bool GetValue230(int32_t* value) = 0;                                           // 18
    virtual bool SendCommand291() = 0;                                                      // 19
    virtual bool SendCommand272() = 0;                                                      // 20
    virtual bool StopPanelTest() = 0;                                                       // 21

protected:
    ~IKTR72CServiceAPI() = default;
};

using KTR72CServiceAPIFactory = IKTR72CServiceAPI* (*)();
