/*
 * Declares a final implementation of IZPM17ServiceAPI that overrides the interface's device
 * operations and keeps one controller pointer, handed in at construction. The operations fall into
 * groups: connecting to and enumerating printers, reading state and version text, streaming files
 * and parameter data, update mode, head moves, load checks and the laser pointer. Most report
 * success as bool, and several fill caller-supplied buffers sized by a count.
 */
#pragma once
#include "devapi/include/IZPM17ServiceAPI.h"

/* A forward declaration is enough because the class only stores a pointer to the controller, so
   including this header does not pull in the controller's definition. */
class CUSBPlixenRemoteController;

/* Being final, no further class can derive from this one and override the operations again. */
class CZPM17ServiceAPI final : public IZPM17ServiceAPI {
public:
    /* Explicit keeps a bare controller pointer from converting to a service object implicitly.
       Constexpr allows constant initialization. The pointer is stored as given, with no check for
       null. */
    explicit constexpr CZPM17ServiceAPI(CUSBPlixenRemoteController* controller) : controller_(controller) {}

    const char* GetVersion() override;
    bool ConnectFirst() override;
    bool Connect(const char* printerName) override;
    bool Disconnect() override;
    int EnumPrinters() override;
    const char* GetPrinterNameAt(int index) override;
    int GetState() override;
    bool GetFirmwareVersion(std::string& text, int index) override;
    bool PrintStream(const DeviceFile& file, const char* documentName) override;
    bool GetSystemReport(DeviceFile& file) override;
    bool GetSensorBytes(uint8_t* buffer, int count) override;
    bool GetBytes2002(uint8_t* buffer, int count) override;
    int GetValue2010() override;
    bool SetValues2012(int32_t first, int32_t second) override;
    int GetByte1100() override;
    bool GetUsbId(std::string& text) override;
    bool SetUsbId(const std::string& text) override;
    bool GetSerialNumber(std::string& text) override;
    bool SetSerialNumber(const std::string& text) override;
    int GetWordArrayLength() override;
    bool GetWordArray(int16_t* buffer, int count) override;
    bool SetWordArray(const int16_t* data, int count) override;
    bool GetWord2102(int16_t* value) override;
    bool SendCommand2103() override;
    bool ReadParameterFile(DeviceFile& file) override;
    bool WriteParameterFile(const DeviceFile& file) override;
    bool ClearAllParameters() override;
    bool SendCommand2204() override;
    bool SetValue2301(int32_t value) override;
    int GetValue2300() override;
    bool SetByte2600(uint8_t value) override;
    bool EnterUpdateMode(uint8_t firmwareType) override;
    bool EndUpdateMode(int32_t value) override;
    int IsSystemError() override;
    bool IsStatusInvalid() override;
    int IsReady() override;
    int IsBusy() override;
    int IsError() override;
    bool SetValue5109(const int32_t* value) override;
    bool GetValue5100(int32_t* value) override;
    bool SetValues5007(int first, int second) override;
    bool GetValues5006(int* first, int* second) override;
    bool SetValues5FF9(int first, int second) override;
    bool GetValues5FF8(int* first, int* second) override;
    bool SetHeadExchangeCount(int count) override;
    int GetHeadExchangeCount() override;
    bool SetValue5009(const int32_t* value) override;
    bool GetValue5008(int32_t* value) override;
    bool SetWords5005(const int16_t* data, int count) override;
    bool GetWords5004(int16_t* buffer, int count) override;
    bool SetFixedValue(int32_t value) override;
    int GetFixedValue() override;
    bool LaserPointerOn() override;
    bool LaserPointerOff() override;
    bool MoveHeadLeftFront() override;
    bool MoveHeadLeftRear() override;
    bool MoveHeadRightFront() override;
    bool MoveHeadRightRear() override;
    bool MoveHeadCenter() override;
    bool SetHeadUp(bool up) override;
    bool SetRecord5FF7(HeadRecord record) override;
    bool GetRecord5FF6(HeadRecord* record) override;
    bool StartLoadCheckX(int32_t target, uint16_t speed, uint16_t current) override;
    bool StartLoadCheckY(int32_t target, uint16_t speed, uint16_t current) override;
    bool StartLoadCheckZ(int32_t target, uint16_t speed, uint16_t current) override;
    bool GetLaserPointerTime(int32_t* time) override;
    bool ClearLaserPointerTime() override;

private:
    /* No destructor is declared, so destroying the object never deletes the controller. The
       implicit copy and assignment copy the pointer, so copies share one controller. */
    CUSBPlixenRemoteController* controller_;
};
