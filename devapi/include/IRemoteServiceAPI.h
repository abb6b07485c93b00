#pragma once
// Service interface of the second-generation device libraries (factory
// "GetRemoteServiceAPI", "V102"; "V101" in KTR6CTR): serial number, USB ID, system
// mode, firmware update mode, error codes, system report and the device files.
// Slot order is the binary contract: never reorder, insert or remove an operation.
#include <cstdint>

class IRemoteServiceAPI {
public:
    static constexpr int kOperationCount = 28;

    virtual const char* GetVersion() = 0;                                        // 0
    virtual bool GetStatus(uint32_t* state, uint32_t* flags) = 0;                // 1
    virtual bool SetSerialNumber(const char* text) = 0;                          // 2
    virtual bool SetUsbId(const char* text) = 0;                                 // 3
    virtual int GetValue205() = 0;                                               // 4
    virtual bool SetValues206(int32_t first, int32_t second) = 0;                // 5
    virtual int GetSystemMode() = 0;                                             // 6
    virtual bool SetSystemMode(int32_t mode) = 0;                                // 7
    virtual int GetValue20A() = 0;                                               // 8
    virtual bool SetValue20B(int32_t value) = 0;                                 // 9
    // The three values as the machine stores them, in its byte order.
    virtual bool GetValues20D(int32_t* first, int32_t* second, int32_t* third) = 0;              // 10
    virtual bool SetValues20E(const int32_t* first, const int32_t* second, const int32_t* third) = 0;  // 11
    virtual bool GetBytes20F(uint8_t* sixBytes) = 0;                             // 12
    virtual bool SetBytes210(const uint8_t* sixBytes) = 0;                       // 13
    virtual bool EnterUpdateMode(uint8_t firmwareType) = 0;                      // 14
    virtual bool EndUpdateMode() = 0;                                            // 15
    virtual bool SetByte29A(uint8_t value) = 0;                                  // 16
    virtual bool SendCommand29B() = 0;                                           // 17
    virtual bool SendCommand29C() = 0;                                           // 18
    virtual bool GetWordArray(int16_t* buffer, int count) = 0;                   // 19
    virtual bool GetSystemError(int16_t* first, int16_t* second) = 0;            // 20
    virtual bool SendCommand2C4() = 0;                                           // 21
    virtual bool GetFatalError(int16_t* first, int16_t* second) = 0;             // 22
    virtual int GetSystemReport(char* buffer, int size) = 0;                     // 23
    virtual int ReadParameterFile(void* buffer, int size) = 0;                   // 24
    virtual bool WriteParameterFile(const void* data, int length) = 0;           // 25
    virtual bool SendCommand2E5() = 0;                                           // 26
    virtual int ReadDeviceFile2F0(void* buffer, int size) = 0;                   // 27

protected:
    ~IRemoteServiceAPI() = default;
};

extern "C" IRemoteServiceAPI* GetRemoteServiceAPI();
