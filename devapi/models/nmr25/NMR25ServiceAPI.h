/*
 * Declares the NMR-25 service interface's implementation, a final class that overrides the slots
 * of INMR25ServiceAPI and reaches the machine through a CQuinxRemoteController. The object holds
 * nothing but that controller pointer, given at construction. It declares no destructor, so it
 * never deletes the controller, and whoever creates both must keep the controller alive while this
 * object is in use. Position and movement slots exchange AxisPosition structures. Most other slots
 * pass integers, strings, or caller buffers with a size or count.
 */
#pragma once
#include <cstdint>
#include <string>

#include "devapi/include/INMR25ServiceAPI.h"

/* A forward declaration is enough because the class only stores a pointer to the controller, so
   this header needs no definition of it. */
class CQuinxRemoteController;

/* Marked final, so nothing can derive from it and override these slots again; calls made through
   INMR25ServiceAPI pointers land here. */
class CNMR25ServiceAPI final : public INMR25ServiceAPI {
public:
    /* constexpr lets an instance be constant-initialized, for example as a static object ready
       before any dynamic initialization runs. explicit stops a bare controller pointer from
       converting to the API implicitly. */
    explicit constexpr CNMR25ServiceAPI(CQuinxRemoteController* controller) : controller_(controller) {}

    const char* GetVersion() override;
    bool OutputFile(const std::string& path, const char* documentName) override;
    bool SendData(const void* data, int size) override;
    int GetUnitFirmwareVersion(char* buffer, int size, int unit) override;
    bool EndUpdateMode() override;
    bool GetPosition251(AxisPosition* position) override;
    bool GetPosition250(AxisPosition* position) override;
    bool GetCurrentPosition(AxisPosition* position) override;
    bool GetPosition252(AxisPosition* position) override;
    bool GetWorkspace(AxisPosition* minimum, AxisPosition* maximum) override;
    bool MoveTo260(const AxisPosition* target, uint16_t speed) override;
    bool MoveTo262(const AxisPosition* target, uint16_t speed) override;
    bool MoveTo(const AxisPosition* target, uint16_t speed) override;
    bool SetValue266(int value) override;
    bool SendCommand267() override;
    bool CancelJob() override;
    int GetSystemReport(char* buffer, int size) override;
    bool GetLimitOffset(AxisPosition* offset) override;
    bool SetLimitOffset(const AxisPosition* offset) override;
    bool GetValues3FD5(int32_t* sixValues) override;
    bool SetValues3FD6(Values3FD6 values) override;
    bool GetDistanceCorrection280(int32_t* sixValues) override;
    bool SetDistanceCorrection281(const int32_t* sixValues) override;
    bool GetDistanceCorrection(int32_t* sixValues) override;
    bool SetDistanceCorrection(const int32_t* sixValues) override;
    bool SetValue311(int32_t value) override;
    int GetValue310() override;
    bool GetSettingInts(int index, int* value, int* list, int capacity) override;
    bool SetSettingInts(int index, int value, const int* list, int length) override;
    bool GetSettingString(int index, char* buffer, int size) override;
    bool SetSettingString(int index, const char* text) override;
    bool GetSettingStringLength(int* length) override;
    bool SetByte29A(uint8_t value) override;
    bool SendCommand29B() override;
    bool StartLoadCheckX(int32_t target, uint16_t speed, uint16_t current) override;
    bool StartLoadCheckY(int32_t target, uint16_t speed, uint16_t current) override;
    bool StartLoadCheckZ(int32_t target, uint16_t speed, uint16_t current) override;
    bool StartLoadCheckA(int32_t target, uint16_t speed, uint16_t current) override;
    bool PrepareAxes() override;
    bool SetSpindleSpeed(int rpm) override;
    bool GetSpindleUnitTime(int* time) override;
    bool ClearSpindleUnitTime() override;
    bool GetSpindleMotorTime(int* time) override;
    bool ClearSpindleMotorTime() override;
    int GetSpindleSpeed() override;
    int GetValue3001() override;
    bool SetValue3002(int32_t value) override;
    bool GetSpindleInfo(int* values, int count) override;
    bool MoveAtcMotor(bool up) override;
    bool GetChuckCount(int32_t* count) override;
    bool SetChuckCount(int32_t count) override;
    bool ChangeTool(int tool) override;
    int GetCurrentTool() override;
    bool GetStockerOffset(int index, StockerOffset* offset) override;
    bool SetStockerOffset(int index, StockerOffset offset) override;
    int ExecuteCorrection(const char* iniPath, const char* logPath, int kind, CorrectionCancel cancel, int userValue,
                          bool clearFirst) override;
    bool GetSystemError(int16_t* first, int16_t* second) override;
    bool SendCommand2C4() override;
    bool GetFatalError(int16_t* first, int16_t* second) override;
    bool GetSystemMode(int* mode) override;
    bool SetSystemMode(int mode) override;
    bool GetValue3FDC(int* value) override;
    bool SetValue3FDD(int32_t value) override;
    bool SetBlow(bool on) override;
    bool SetValue3FEC(int32_t value) override;
    bool ResetValue3FEC() override;

private:
    /* Non-owning pointer, set only by the constructor and never reseated. The implicit destructor
       leaves the controller untouched, so its lifetime is managed outside this class. */
    CQuinxRemoteController* controller_;
};
