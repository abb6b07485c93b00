#pragma once
// LQB-40 control interface (factory "GetLQB40ControlAPI", "V100"): positions, moves and
// the machine's one projector light unit.
// Slot order is the binary contract: never reorder, insert or remove an operation.
#include <cstdint>

#include "IVSP30TControlAPI.h"

// The 16-byte record of commands 0x7FFA and 0x7FFD: the VSP-30T's record.
using LQB40Record = VSP30TRecord;

class ILQB40ControlAPI {
public:
    static constexpr int kOperationCount = 24;

    virtual const char* GetVersion() = 0;                                   // 0
    // Positions: the machine's Z, stored only on success.
    virtual bool GetPosition250(int32_t* z) = 0;                            // 1
    virtual bool GetPosition251(int32_t* z) = 0;                            // 2
    virtual bool GetPosition25E(int32_t* z) = 0;                            // 3
    virtual bool StorePosition25F() = 0;                                    // 4
    virtual bool GetPosition7FC1(int32_t* z) = 0;                           // 5
    virtual bool MoveTo260(int32_t z, uint16_t speed) = 0;                  // 6
    virtual bool MoveTo262(int32_t z, uint16_t speed) = 0;                  // 7
    virtual bool InitializeAxes(uint16_t value) = 0;                        // 8
    virtual bool CancelJob() = 0;                                           // 9
    virtual bool SetSwitch270(bool on) = 0;                                 // 10
    virtual bool SendCommand7FC3() = 0;                                     // 11
    virtual bool SendCommand7FC4() = 0;                                     // 12
    // Return once the machine has finished switching (or failed, or 3000 ms passed).
    virtual bool ProjectorLightOn() = 0;                                    // 13
    virtual bool ProjectorLightOff() = 0;                                   // 14
    virtual bool GetValues7FD6(int32_t* values, int count) = 0;             // 15
    // The two floats as the machine sends them, in its byte order.
    virtual bool GetFloats7FD8(float* first, float* second) = 0;            // 16
    virtual bool GetBlock7FD9(int index, void* buffer, int size) = 0;       // 17
    virtual bool GetRecord7FFA(LQB40Record* record) = 0;                    // 18
    virtual bool SetValue7FFB(int32_t value) = 0;                           // 19
    virtual bool ClearHeadDistance() = 0;                                   // 20
    virtual bool GetRecord7FFD(LQB40Record* record) = 0;                    // 21
    virtual bool SetValue7FFE(int32_t value) = 0;                           // 22
    virtual bool ClearProjectorLightingTime() = 0;                          // 23

protected:
    ~ILQB40ControlAPI() = default;
};

extern "C" ILQB40ControlAPI* GetLQB40ControlAPI();
