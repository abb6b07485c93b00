/*
 * Declares the modeling service class, which implements every operation of IModelingServiceAPI by
 * forwarding it to one modeling controller. The class is final, so model-specific operations
 * cannot be added by deriving from it.
 */
#pragma once
#include <cstdint>

#include "devapi/include/IModelingServiceAPI.h"

/* A forward declaration is enough because the header only stores a pointer. */
class CUSBModelingRemoteController;

class CModelingServiceAPI final : public IModelingServiceAPI {
public:
    /* The controller is kept as given; no method checks it for null, so it must be valid and
       outlive this object. */
    explicit constexpr CModelingServiceAPI(CUSBModelingRemoteController* controller) : controller_(controller) {}

    /* Returns the shared version string, not one that depends on the model. */
    const char* GetVersion() override;
    bool GetStatusRecord(StatusRecord* record) override;
    bool GetPosition250(AxisPosition* position) override;
    bool GetPosition251(AxisPosition* position) override;
    bool GetWorkspace(AxisPosition* minimum, AxisPosition* maximum) override;
    bool GetPosition252(AxisPosition* position) override;
    bool GetCurrentPosition(AxisPosition* position) override;
    bool MoveTo260(const AxisPosition* target, uint16_t speed) override;
    bool MoveTo262(const AxisPosition* target, uint16_t speed) override;
    bool MoveTo(const AxisPosition* target, uint16_t speed) override;
    bool GetLimitOffset(AxisPosition* offset) override;
    bool SetLimitOffset(const AxisPosition* offset) override;
    bool GetSpindleMotorTime(SpindleTimeRecord* record) override;
    bool GetSpindleUnitTime(SpindleTimeRecord* record) override;
    bool ClearSpindleMotorTime() override;
    bool ClearSpindleUnitTime() override;
    bool StartLoadCheckX(int32_t target, uint16_t speed, uint16_t current) override;
    bool StartLoadCheckY(int32_t target, uint16_t speed, uint16_t current) override;
    bool StartLoadCheckZ(int32_t target, uint16_t speed, uint16_t current) override;
    bool StartLoadCheckA(int32_t target, uint16_t speed, uint16_t current) override;
    bool StartLoadCheckB(int32_t target, uint16_t speed, uint16_t current) override;
    bool StartLoadCheckC(int32_t target, uint16_t speed, uint16_t current) override;
    int GetSpindleSpeed() override;
    int GetValue3001() override;
    bool SetValue3002(int32_t value) override;
    bool GetValues3003(int32_t* first, int32_t* second) override;
    bool SetSpindleSpeed(int rpm) override;
    bool GetSpindleInfo(int16_t* values, int count) override;
    bool InitializeAxes(int axisMask) override;
    bool SetWords3501(int first, int second, int third) override;
    bool MoveAtcMotor(bool up) override;
    bool GetChuckCount(int32_t* count) override;
    bool SetChuckCount(int32_t count) override;
    bool ChangeTool(uint8_t tool) override;
    int GetCurrentTool() override;

private:
    /* The only state the class holds; every operation forwards through it, and nothing is kept
       between calls. */
    CUSBModelingRemoteController* controller_;
};
