#pragma once
// The milling controller of the NMR-25: the axis-motion commands, then the spindle, tool
// changer, stocker and setting commands, on the USB controller's connection operations.
#include <cstdint>
#include <string>

#include "devapi/frame/USBRemoteController.h"
#include "devapi/include/ModelRecords.h"
#include "devapi/include/NMR25Records.h"
#include "devapi/models/nmr25/NMR25CommandCodes.h"

// The six values of a distance correction, one per axis X, Y, Z, A, B, C.
constexpr int kAxisCount = 6;

// Axis motion.
class CMovingRemoteController : public CUSBRemoteController {
public:
    using CUSBRemoteController::CUSBRemoteController;

    // Position replies: six int32, written only on success.
    bool GetPosition250(AxisPosition* position);
    bool GetPosition251(AxisPosition* position);
    bool GetPosition252(AxisPosition* position);
    bool GetCurrentPosition(AxisPosition* position);
    bool GetWorkspace(AxisPosition* minimum, AxisPosition* maximum);
    // The move request, accepted.
    bool MoveTo260(const AxisPosition& target, uint16_t speed);
    bool MoveTo262(const AxisPosition& target, uint16_t speed);
    bool MoveTo(const AxisPosition& target, uint16_t speed);
    // The scan request, accepted; the contact is read with GetScanResult.
    bool ScanMove(const AxisPosition& target, uint16_t touchSpeed, uint16_t releaseSpeed);
    bool GetScanResult(ScanResult* result);
    bool SetValue266(int16_t value);
    bool SendCommand267();
    // Distance corrections in parts per million per axis; false when a base value is 0
    // or a ratio leaves the int32 range.
    bool GetDistanceCorrection280(int32_t* ppm);
    bool SetDistanceCorrection281(const int32_t* ppm);
    bool GetDistanceCorrection(int32_t* ppm);
    bool SetDistanceCorrection(const int32_t* ppm);
    bool GetLimitOffset(AxisPosition* offset);
    bool SetLimitOffset(const AxisPosition& offset);
    // The load-check request, accepted; axis 0 to 3 is X to A.
    bool StartLoadCheck(int axis, int32_t target, uint16_t speed, uint16_t current);
    // The status record of query type 256 with its numbers converted; the bytes read or -1.
    int ReadStatusRecord(StatusRecord* record);

private:
    bool QueryPosition(uint16_t code, AxisPosition* position);
    bool Move(uint16_t code, const AxisPosition& target, uint16_t speed);
    bool QueryDistanceCorrection(uint16_t code, int32_t* ppm);
    bool SendDistanceCorrection(uint16_t code, const int32_t* ppm);
};

// Spindle, tool changer, stocker places and machine settings.
class CMillingRemoteController : public CMovingRemoteController {
public:
    using CMovingRemoteController::CMovingRemoteController;

    // Machine settings are indexed from 1 to 256.
    static constexpr int kFirstSetting = 1;
    static constexpr int kLastSetting = 256;
    // Stocker indices stay below the setter's base (64 of them).
    static constexpr int kStockerIndexCount = nmr25cmd::kSetStocker - nmr25cmd::kStocker;

    int GetSpindleSpeed();
    int GetValue3001();
    bool SetValue3002(int32_t value);
    bool SetSpindleSpeed(int32_t rpm);
    bool RotateSpindle();
    bool GetSpindleInfo(int16_t* values, int count);
    bool GetSpindleMotorTime(SpindleTimeRecord* record);
    bool GetSpindleUnitTime(SpindleTimeRecord* record);
    bool ClearSpindleMotorTime();
    bool ClearSpindleUnitTime();
    bool ChangeTool(int tool);
    bool MoveAtcMotor(bool up);
    bool GetChuckCount(int32_t* count);
    bool SetChuckCount(int32_t count);
    int GetCurrentTool();
    bool GetStockerOffset(int index, StockerOffset* offset);
    bool SetStockerOffset(int index, const StockerOffset& offset);
    bool GetSettingStringLength(uint8_t* length);
    bool GetSettingString(int index, std::string& text);
    bool SetSettingString(int index, const char* text);
    // The value and at most `capacity` entries of the setting's list.
    bool GetSettingInts(int index, int32_t* value, int32_t* list, int capacity);
    bool SetSettingInts(int index, int32_t value, const int32_t* list, int length);

    // The correction runs between these two.
    bool EnterCorrectionMode();
    bool LeaveCorrectionMode();
    // Under the port lock, without any status wait.
    bool SendCommand4();
    int GetValue310();
    bool SetValue311(int32_t value);

    static bool ValidSettingIndex(int index) { return index >= kFirstSetting && index <= kLastSetting; }
    static bool ValidStockerIndex(int index) { return index >= 0 && index < kStockerIndexCount; }

private:
    bool QuerySpindleTime(uint16_t code, SpindleTimeRecord* record);
    bool QueryCountByte(uint16_t code, uint8_t* count);
};

// The USB milling controller under the model's name.
class CUSBMillingRemoteController : public CMillingRemoteController {
public:
    explicit CUSBMillingRemoteController(const char* modelName) : CMillingRemoteController(modelName) {}
};
