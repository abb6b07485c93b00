#pragma once
#include <cstdint>

#include "devapi/include/IRemoteControlAPI.h"

class CRemoteController;

class CRemoteControlAPI : public IRemoteControlAPI {
public:
    explicit constexpr CRemoteControlAPI(CRemoteController* controller) : controller_(controller) {}

    const char* GetVersion() override;
    bool GetStatus(uint32_t* state, uint32_t* flags) override;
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
    int GetSystemReport(char* buffer, int size) override;
    bool SendCommand2E6() override;

protected:
    CRemoteController* controller_;
};

// The libraries that serve the system report through the service interface only.
class CRemoteControlAPIWithoutReport final : public CRemoteControlAPI {
public:
    using CRemoteControlAPI::CRemoteControlAPI;
    int GetSystemReport(char* buffer, int size) override;
};

// Reply helpers shared by the interfaces: each reads from the machine and hands the result
// out by the copy-out rules, -1 when the read fails.
int CopyOutTextReply(CRemoteController* controller, uint16_t code, char* buffer, int size);
int CopyOutSystemReport(CRemoteController* controller, char* buffer, int size);
int CopyOutDeviceFile(CRemoteController* controller, int which, void* buffer, int size);
