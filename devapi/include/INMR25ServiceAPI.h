/*
 * Declares the table of 66 pure virtual operations that a program reaches through the pointer
 * GetNMR25ServiceAPI returns. Each call goes through its slot, so the trailing numbers are
 * positions in that table, not comments. Records from ModelRecords.h and NMR25Records.h travel by
 * pointer or by value. Most results are a bool for success, while the slots returning int hand
 * back a value of their own. Several names match IModelingServiceAPI's but sit in other slots, so
 * neither interface can stand in for the other.
 */
#pragma once
// NMR-25 service interface (factory "GetNMR25ServiceAPI", "V100"): axes, spindle, tool
// changer, stocker offsets, distance correction, machine settings, the raw data send and
// the automatic magazine correction.
// Slot order is the binary contract: never reorder, insert or remove an operation.
#include <cstdint>
#include <string>

#include "ModelRecords.h"
#include "NMR25Records.h"

class INMR25ServiceAPI {
public:
    // Matches the slots numbered 0 to 65 below, so the constant and the table must always agree.
    static constexpr int kOperationCount = 66;

    // Slot 0, as in every interface of these libraries, so a caller can read the version before
    // relying on any other slot.
    virtual const char* GetVersion() = 0;                                                   // 0
    // Sends the file as a raw print job ("RemoteController" when documentName is null).
    virtual bool OutputFile(const std::string& path, const char* documentName) = 0;         // 1
    // Writes the block to the bulk pipe as it is: no lock, no command, no status wait.
    virtual bool SendData(const void* data, int size) = 0;                                  // 2
    // Returns int, not bool; size is the byte count the caller's buffer holds.
    virtual int GetUnitFirmwareVersion(char* buffer, int size, int unit) = 0;               // 3
    virtual bool EndUpdateMode() = 0;                                                       // 4
    // Slot 5 is 251 and slot 6 is 250, the reverse of IModelingServiceAPI's slots 2 and 3; the
    // slot, not the number in the name, decides which operation runs.
    virtual bool GetPosition251(AxisPosition* position) = 0;                                // 5
    virtual bool GetPosition250(AxisPosition* position) = 0;                                // 6
    virtual bool GetCurrentPosition(AxisPosition* position) = 0;                            // 7
    virtual bool GetPosition252(AxisPosition* position) = 0;                                // 8
    // Fills two separate records, the lower corner into minimum and the upper into maximum.
    virtual bool GetWorkspace(AxisPosition* minimum, AxisPosition* maximum) = 0;            // 9
    virtual bool MoveTo260(const AxisPosition* target, uint16_t speed) = 0;                 // 10
    virtual bool MoveTo262(const AxisPosition* target, uint16_t speed) = 0;                 // 11
    // Same signature as the modeling interface's MoveTo, but slot 12 here against 9 there.
    virtual bool MoveTo(const AxisPosition* target, uint16_t speed) = 0;                    // 12
    virtual bool SetValue266(int value) = 0;                                                // 13
    virtual bool SendCommand267() = 0;                                                      // 14
    virtual bool CancelJob() = 0;                                                           // 15
    virtual int GetSystemReport(char* buffer, int size) = 0;                                // 16
    virtual bool GetLimitOffset(AxisPosition* offset) = 0;                                  // 17
    virtual bool SetLimitOffset(const AxisPosition* offset) = 0;                            // 18
    // The caller's array must hold six int32 values.
    virtual bool GetValues3FD5(int32_t* sixValues) = 0;                                     // 19
    // Values3FD6 is passed by value, so its size and layout are part of the binary contract as
    // much as the slot order.
    virtual bool SetValues3FD6(Values3FD6 values) = 0;                                      // 20
    // Distance corrections: six values in parts per million, axes X, Y, Z, A, B, C.
    virtual bool GetDistanceCorrection280(int32_t* sixValues) = 0;                          // 21
    virtual bool SetDistanceCorrection281(const int32_t* sixValues) = 0;                    // 22
    // Same six-value array and axis order as 280 and 281 above.
    virtual bool GetDistanceCorrection(int32_t* sixValues) = 0;                             // 23
    virtual bool SetDistanceCorrection(const int32_t* sixValues) = 0;                       // 24
    virtual bool SetValue311(int32_t value) = 0;                                            // 25
    virtual int GetValue310() = 0;                                                          // 26
    // Machine settings by index 1 to 256.
    virtual bool GetSettingInts(int index, int* value, int* list, int capacity) = 0;        // 27
    // length is the number of ints in list, as capacity is for the getter above.
    virtual bool SetSettingInts(int index, int value, const int* list, int length) = 0;     // 28
    virtual bool GetSettingString(int index, char* buffer, int size) = 0;                   // 29
    virtual bool SetSettingString(int index, const char* text) = 0;                         // 30
    virtual bool GetSettingStringLength(int* length) = 0;                                   // 31
    virtual bool SetByte29A(uint8_t value) = 0;                                             // 32
    virtual bool SendCommand29B() = 0;                                                      // 33
    // Only X, Y, Z and A here; the modeling interface also has B and C, at other slots.
    virtual bool StartLoadCheckX(int32_t target, uint16_t speed, uint16_t current) = 0;     // 34
    virtual bool StartLoadCheckY(int32_t target, uint16_t speed, uint16_t current) = 0;     // 35
    virtual bool StartLoadCheckZ(int32_t target, uint16_t speed, uint16_t current) = 0;     // 36
    virtual bool StartLoadCheckA(int32_t target, uint16_t speed, uint16_t current) = 0;     // 37
    // Takes no argument, unlike the KTR interfaces' PrepareAxes(bool on).
    virtual bool PrepareAxes() = 0;                                                         // 38
    virtual bool SetSpindleSpeed(int rpm) = 0;                                              // 39
    // Spindle times come as a single int here, not as the modeling interface's SpindleTimeRecord.
    virtual bool GetSpindleUnitTime(int* time) = 0;                                         // 40
    virtual bool ClearSpindleUnitTime() = 0;                                                // 41
    virtual bool GetSpindleMotorTime(int* time) = 0;                                        // 42
    virtual bool ClearSpindleMotorTime() = 0;                                               // 43
    virtual int GetSpindleSpeed() = 0;                                                      // 44
    virtual int GetValue3001() = 0;                                                         // 45
    virtual bool SetValue3002(int32_t value) = 0;                                           // 46
    // The first min(count, 4) words of 0x3008, as unsigned values.
    virtual bool GetSpindleInfo(int* values, int count) = 0;                                // 47
    virtual bool MoveAtcMotor(bool up) = 0;                                                 // 48
    virtual bool GetChuckCount(int32_t* count) = 0;                                         // 49
    virtual bool SetChuckCount(int32_t count) = 0;                                          // 50
    // The tool number's low byte is sent; 0 releases the tool.
    virtual bool ChangeTool(int tool) = 0;                                                  // 51
    virtual int GetCurrentTool() = 0;                                                       // 52
    // Index 0 is the tool sensor, 1 to 6 the stocker places.
    virtual bool GetStockerOffset(int index, StockerOffset* offset) = 0;                    // 53
    // StockerOffset is passed by value, so its layout is part of the binary contract.
    virtual bool SetStockerOffset(int index, StockerOffset offset) = 0;                     // 54
    // Null paths: no jig file, no log. Returns a CorrectionResult.
    virtual int ExecuteCorrection(const char* iniPath, const char* logPath, int kind, CorrectionCancel cancel,
                                  int userValue, bool clearFirst) = 0;                      // 55
    virtual bool GetSystemError(int16_t* first, int16_t* second) = 0;                       // 56
    virtual bool SendCommand2C4() = 0;                                                      // 57
    virtual bool GetFatalError(int16_t* first, int16_t* second) = 0;                        // 58
    // Stores -1 when the mode cannot be read.
    virtual bool GetSystemMode(int* mode) = 0;                                              // 59
    virtual bool SetSystemMode(int mode) = 0;                                               // 60
    virtual bool GetValue3FDC(int* value) = 0;                                              // 61
    virtual bool SetValue3FDD(int32_t value) = 0;                                           // 62
    virtual bool SetBlow(bool on) = 0;                                                      // 63
    virtual bool SetValue3FEC(int32_t value) = 0;                                           // 64
    virtual bool ResetValue3FEC() = 0;                                                      // 65

protected:
    // Protected and non-virtual, so a program cannot delete the object through an INMR25ServiceAPI
    // pointer.
    ~INMR25ServiceAPI() = default;
};

// C linkage keeps the symbol's name exactly GetNMR25ServiceAPI, the factory name the opening
// comment gives.
extern "C" INMR25ServiceAPI* GetNMR25ServiceAPI();
