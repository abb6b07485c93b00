#pragma once
// VSP-30T control interface (factory "GetVSP30TControlAPI", "V100"), in two layouts:
// IVSP30TControlAPI as the production library (VSP30TProductionAPI) serves it, and
// IVSP30TCTRControlAPI as the service library (VSP30TCTR) serves it, which adds the
// panel LED slots after the shared ones. The two libraries export the factory under the
// same name, so a program names the layout of the library it loads through the factory
// type. Slot order is the binary contract: never reorder, insert or remove an operation.
#include <cstdint>

// The 16-byte record of commands 0x7FFA and 0x7FFD, in the host's byte order.
struct VSP30TRecord {
    int32_t first;
    int32_t second;
    uint16_t words[4];
};
static_assert(sizeof(VSP30TRecord) == 16);

class IVSP30TControlAPI {
public:
    static constexpr int kOperationCount = 30;

    virtual const char* GetVersion() = 0;                                   // 0
    // Positions: the machine's Z, stored only on success.
    virtual bool GetPosition250(int32_t* z) = 0;                            // 1
    virtual bool GetPosition251(int32_t* z) = 0;                            // 2
    virtual bool GetPosition25E(int32_t* z) = 0;                            // 3
    virtual bool StorePosition25F() = 0;                                    // 4
    virtual bool GetPosition7FC1(int32_t* z) = 0;                           // 5
    virtual bool MoveTo260(int32_t z, uint16_t speed) = 0;                  // 6
    virtual bool MoveTo262(int32_t z, uint16_t speed) = 0;                  // 7
    virtual bool InitializeAxes(uint16_t axisMask) = 0;                     // 8
    virtual bool CancelJob() = 0;                                           // 9
    virtual bool SetSwitch270(bool on) = 0;                                 // 10
    virtual bool SendCommand7FC3() = 0;                                     // 11
    virtual bool SendCommand7FC4() = 0;                                     // 12
    virtual bool ProjectorLightOn(int projector) = 0;                       // 13
    virtual bool ProjectorLightOff(int projector) = 0;                      // 14
    virtual bool SelectProjector(uint8_t projector) = 0;                    // 15
    virtual bool GetValues7FD6(int32_t* values, int count) = 0;             // 16
    // The two floats as the machine sends them, in its byte order.
    virtual bool GetFloats7FD8(float* first, float* second) = 0;            // 17
    virtual bool GetBlock7FD9(int index, void* buffer, int size) = 0;       // 18
    virtual bool GetRecord7FFA(VSP30TRecord* record) = 0;                   // 19
    virtual bool SetValue7FFB(int32_t value) = 0;                           // 20
    virtual bool ClearHeadDistance() = 0;                                   // 21
    virtual bool GetRecord7FFD(VSP30TRecord* record) = 0;                   // 22
    virtual bool SetValue7FFE(int32_t value) = 0;                           // 23
    virtual bool ClearProjectorLightingTime() = 0;                          // 24
    virtual bool GetValue7FBD(int32_t* value) = 0;                          // 25
    virtual bool StopPanelTest() = 0;                                       // 26
    virtual bool RunPanelTest(int test) = 0;                                // 27
    virtual bool GetValue7FBB(int32_t* value) = 0;                          // 28
    virtual bool SetValue7FBC(int32_t value) = 0;                           // 29

protected:
    ~IVSP30TControlAPI() = default;
};

class IVSP30TCTRControlAPI : public IVSP30TControlAPI {
public:
    static constexpr int kOperationCount = 34;

    virtual bool PanelLedOn(uint8_t ledMask) = 0;                           // 30
    virtual bool PanelLedOff(uint8_t ledMask) = 0;                          // 31
    virtual bool PanelLedBlink(uint8_t ledMask, int timeMs) = 0;            // 32
    virtual bool SetPanelLedFE(uint8_t ledMask) = 0;                        // 33

protected:
    ~IVSP30TCTRControlAPI() = default;
};

// "GetVSP30TControlAPI" of VSP30TProductionAPI and of VSP30TCTR.
using VSP30TControlAPIFactory = IVSP30TControlAPI* (*)();
using VSP30TCTRControlAPIFactory = IVSP30TCTRControlAPI* (*)();
