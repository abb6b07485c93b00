#pragma once
#include <cstdint>

#include "devapi/frame/FrameCommandCodes.h"
#include "devapi/include/IRemoteServiceAPI.h"

class CRemoteController;

class CRemoteServiceAPI : public IRemoteServiceAPI {
public:
    explicit constexpr CRemoteServiceAPI(CRemoteController* controller) : controller_(controller) {}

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
    int ReadParameterFile(void* buffer, int size) override;
    bool WriteParameterFile(const void* data, int length) override;
    bool SendCommand2E5() override;
    int ReadDeviceFile2F0(void* buffer, int size) override;

protected:
    CRemoteController* controller_;
};

// The first-generation service interface of KTR6CTR: the same slots under "V101".
class CRemoteServiceAPIV101 final : public CRemoteServiceAPI {
public:
    using CRemoteServiceAPI::CRemoteServiceAPI;
    const char* GetVersion() override;
};

// The 16-bit word array of command 0x2C1, also offered to the production interfaces:
// up to `count` words (fewer when the machine offers fewer), converted; false when the
// count is not positive or its byte size does not fit.
bool ReadWordArray(CRemoteController* controller, int16_t* buffer, int count, uint16_t code = framecmd::kWordArray);
// How many 16-bit words 0x2C1 (or the model's own code) offers (its reply length / 2), or -1.
int OfferedWordCount(CRemoteController* controller, uint16_t code = framecmd::kWordArray);
// A text and its NUL sent with the command, waiting until the machine has finished it.
bool SendTextCompleted(CRemoteController* controller, uint16_t code, const char* text);
