#pragma once
// Modeling service interface of the mills with a tool changer (factory
// "GetModelingServiceAPI", "V100"): status record, axis positions and moves, limit
// offsets, spindle times and speed, load checks and the tool changer.
// Slot order is the binary contract: never reorder, insert or remove an operation.
#include <cstdint>

#include "ModelRecords.h"

class IModelingServiceAPI {
public:
    static constexpr int kOperationCount = 35;

    virtual const char* GetVersion() = 0;                                                   // 0
    // The 56-byte record; a machine that answers with its 8-byte status gives words 0
    // and 1 as -1 and the rest zero.
    virtual bool GetStatusRecord(StatusRecord* record) = 0;                                 // 1
    virtual bool GetPosition250(AxisPosition* position) = 0;                                // 2
    virtual bool GetPosition251(AxisPosition* position) = 0;                                // 3
    virtual bool GetWorkspace(AxisPosition* minimum, AxisPosition* maximum) = 0;            // 4
    virtual bool GetPosition252(AxisPosition* position) = 0;                                // 5
    virtual bool GetCurrentPosition(AxisPosition* position) = 0;                            // 6
    virtual bool MoveTo260(const AxisPosition* target, uint16_t speed) = 0;                 // 7
    virtual bool MoveTo262(const AxisPosition* target, uint16_t speed) = 0;                 // 8
    // Absolute move in the coordinates of GetCurrentPosition.
    virtual bool MoveTo(const AxisPosition* target, uint16_t speed) = 0;                    // 9
    virtual bool GetLimitOffset(AxisPosition* offset) = 0;                                  // 10
    virtual bool SetLimitOffset(const AxisPosition* offset) = 0;                            // 11
    virtual bool GetSpindleMotorTime(SpindleTimeRecord* record) = 0;                        // 12
    virtual bool GetSpindleUnitTime(SpindleTimeRecord* record) = 0;                         // 13
    virtual bool ClearSpindleMotorTime() = 0;                                               // 14
    virtual bool ClearSpindleUnitTime() = 0;                                                // 15
    virtual bool StartLoadCheckX(int32_t target, uint16_t speed, uint16_t current) = 0;     // 16
    virtual bool StartLoadCheckY(int32_t target, uint16_t speed, uint16_t current) = 0;     // 17
    virtual bool StartLoadCheckZ(int32_t target, uint16_t speed, uint16_t current) = 0;     // 18
    virtual bool StartLoadCheckA(int32_t target, uint16_t speed, uint16_t current) = 0;     // 19
    virtual bool StartLoadCheckB(int32_t target, uint16_t speed, uint16_t current) = 0;     // 20
    virtual bool StartLoadCheckC(int32_t target, uint16_t speed, uint16_t current) = 0;     // 21
    // rpm, or -1 on failure.
    virtual int GetSpindleSpeed() = 0;                                                      // 22
    virtual int GetValue3001() = 0;                                                         // 23
    virtual bool SetValue3002(int32_t value) = 0;                                           // 24
    virtual bool GetValues3003(int32_t* first, int32_t* second) = 0;                        // 25
    // 0 stops the spindle.
    virtual bool SetSpindleSpeed(int rpm) = 0;                                              // 26
    virtual bool GetSpindleInfo(int16_t* values, int count) = 0;                            // 27
    // The mask's low 16 bits.
    virtual bool InitializeAxes(int axisMask) = 0;                                          // 28
    // The low 16 bits of each value.
    virtual bool SetWords3501(int first, int second, int third) = 0;                        // 29
    // Tool-changer motor (on the KTR-6H the collet) to its upper or lower position.
    virtual bool MoveAtcMotor(bool up) = 0;                                                 // 30
    virtual bool GetChuckCount(int32_t* count) = 0;                                         // 31
    virtual bool SetChuckCount(int32_t count) = 0;                                          // 32
    // Tool 0 releases the tool.
    virtual bool ChangeTool(uint8_t tool) = 0;                                              // 33
    // The tool the spindle holds (0: none), or -1 on failure.
    virtual int GetCurrentTool() = 0;                                                       // 34

protected:
    ~IModelingServiceAPI() = default;
};

using ModelingServiceAPIFactory = IModelingServiceAPI* (*)();
