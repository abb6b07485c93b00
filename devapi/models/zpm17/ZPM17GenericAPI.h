/*
 * Declares the three interface classes for the impact printer: connect, control and service. Each
 * class is final and holds only a pointer to the USB controller, set once by a constexpr
 * constructor. Because they hold nothing else, these objects can be built on demand, as the
 * implementations do on each call.
 */
#pragma once
// The connect, control and service interfaces in the impact printer's form: its own
// command numbering, the 4-byte status and the slots it does not serve.
#include <cstdint>

#include "devapi/include/IRemoteConnectAPI.h"
#include "devapi/include/IRemoteServiceAPI.h"
#include "devapi/include/IZPM17ServiceAPI.h"

// A forward declaration is enough because these classes only store a pointer.
class CUSBPlixenRemoteController;

// The connect slots go to a shared connect object, apart from the name lookup and the 4-byte
// status.
class CZPM17ConnectAPI final : public IRemoteConnectAPI {
public:
    // Explicit, so a controller pointer never converts to an interface implicitly; the pointer is
    // not checked for null.
    explicit constexpr CZPM17ConnectAPI(CUSBPlixenRemoteController* controller) : controller_(controller) {}

    const char* GetVersion() override;
    bool Connect(const char* printerName) override;
    bool Reconnect() override;
    bool IsConnected() override;
    int EnumPrinters() override;
    const char* GetPrinterNameAt(int index) override;
    int GetPrinterName(char* buffer, int size) override;
    bool Disconnect() override;
    // Status byte 1 as the state and byte 2 as the flags; false when either is 0xFF.
    bool GetStatus(uint32_t* state, uint32_t* flags) override;

private:
    // Must outlive this object, because every forwarding call goes through it.
    CUSBPlixenRemoteController* controller_;
};

// The control slots serve the state, the status record and the text queries, and answer the rest
// with -1 or false.
class CZPM17ControlAPI final : public zpm17::IRemoteControlAPI {
public:
    explicit constexpr CZPM17ControlAPI(CUSBPlixenRemoteController* controller) : controller_(controller) {}

    const char* GetVersion() override;
    // The low three bits of status byte 1.
    int GetState() override;
    int GetStatusRecord(void* buffer, int size) override;
    int GetString211(char* buffer, int size) override;
    int GetFirmwareVersion(char* buffer, int size) override;
    int GetSerialNumber(char* buffer, int size) override;
    int GetUsbId(char* buffer, int size) override;
    int GetValue207() override;
    int GetDeviceId(char* buffer, int size) override;
    int GetValue230() override;
    int GetSensorBits() override;
    bool SetValue23F(int32_t value) override;
    bool SetValue240(int32_t value) override;
    bool SetValue241(int32_t value) override;
    bool SendCommand275() override;
    bool SendCommand274() override;
    bool SetRecord290(int32_t first, int32_t second, int32_t third) override;
    // Not served: it always returns -1.
    int GetSystemReport(char* buffer, int size) override;
    bool SendCommand2E6() override;

private:
    CUSBPlixenRemoteController* controller_;
};

// The service slots report interface version V102, unlike the V100 of the other two classes.
class CZPM17RemoteServiceAPI final : public IRemoteServiceAPI {
public:
    explicit constexpr CZPM17RemoteServiceAPI(CUSBPlixenRemoteController* controller) : controller_(controller) {}

    const char* GetVersion() override;
    bool GetStatus(uint32_t* state, uint32_t* flags) override;
    bool SetSerialNumber(const char* text) override;
    bool SetUsbId(const char* text) override;
    int GetValue205() override;
    bool SetValues206(int32_t first, int32_t second) override;
    int GetSystemMode() override;
    bool SetSystemMode(int32_t mode) override;
    int GetValue20A() override;
    bool SetValue20B(int32_t value) override;
    bool GetValues20D(int32_t* first, int32_t* second, int32_t* third) override;
    bool SetValues20E(const int32_t* first, const int32_t* second, const int32_t* third) override;
    bool GetBytes20F(uint8_t* sixBytes) override;
    bool SetBytes210(const uint8_t* sixBytes) override;
    // The firmware type travels as the single payload byte.
    bool EnterUpdateMode(uint8_t firmwareType) override;
    bool EndUpdateMode() override;
    bool SetByte29A(uint8_t value) override;
    bool SendCommand29B() override;
    bool SendCommand29C() override;
    bool GetWordArray(int16_t* buffer, int count) override;
    bool GetSystemError(int16_t* first, int16_t* second) override;
    bool SendCommand2C4() override;
    bool GetFatalError(int16_t* first, int16_t* second) override;
    int GetSystemReport(char* buffer, int size) override;
    // Copies the whole parameter file into buffer, or returns -1 when the read fails.
    int ReadParameterFile(void* buffer, int size) override;
    // length must equal the machine's parameter file size, or nothing is written.
    bool WriteParameterFile(const void* data, int length) override;
    bool SendCommand2E5() override;
    int ReadDeviceFile2F0(void* buffer, int size) override;

private:
    CUSBPlixenRemoteController* controller_;
};
