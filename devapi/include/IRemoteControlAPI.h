#pragma once
// Control interface of the second-generation device libraries (factory
// "GetRemoteControlAPI", "V100"): queries and simple settings every model shares.
// Slot order is the binary contract: never reorder, insert or remove an operation.
#include <cstdint>

class IRemoteControlAPI {
public:
    static constexpr int kOperationCount = 19;

    virtual const char* GetVersion() = 0;                                   // 0
    virtual bool GetStatus(uint32_t* state, uint32_t* flags) = 0;           // 1
    virtual int GetStatusRecord(void* buffer, int size) = 0;                // 2
    virtual int GetString211(char* buffer, int size) = 0;                   // 3
    virtual int GetFirmwareVersion(char* buffer, int size) = 0;             // 4
    virtual int GetSerialNumber(char* buffer, int size) = 0;                // 5
    virtual int GetUsbId(char* buffer, int size) = 0;                       // 6
    virtual int GetValue207() = 0;                                          // 7
    virtual int GetDeviceId(char* buffer, int size) = 0;                    // 8
    virtual int GetValue230() = 0;                                          // 9
    virtual int GetSensorBits() = 0;                                        // 10
    virtual bool SetValue23F(int32_t value) = 0;                            // 11
    virtual bool SetValue240(int32_t value) = 0;                            // 12
    virtual bool SetValue241(int32_t value) = 0;                            // 13
    virtual bool SendCommand275() = 0;                                      // 14
    virtual bool SendCommand274() = 0;                                      // 15
    virtual bool SetRecord290(int32_t first, int32_t second, int32_t third) = 0;  // 16
    // -1 without touching the machine in the libraries whose service interface serves it.
    virtual int GetSystemReport(char* buffer, int size) = 0;                // 17
    virtual bool SendCommand2E6() = 0;                                      // 18

protected:
    ~IRemoteControlAPI() = default;
};

extern "C" IRemoteControlAPI* GetRemoteControlAPI();
