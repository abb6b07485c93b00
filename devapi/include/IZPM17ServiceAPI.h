/*
 * Declares the impact printer's model interface as a table of 67 pure virtual slots, reached
 * through the C-linkage factory GetZPM17ServiceAPI, together with the control interface layout
 * that printer's library gives under the same factory name as the other libraries. Each
 * interface's slot numbers are the contract and its kOperationCount equals its slot count. Unlike
 * the other service interfaces, this one carries its own connection slots and passes std::string
 * and DeviceFile by reference, so caller and library must agree on those types' layout. Both
 * destructors are protected and non-virtual, so a caller cannot delete an object through these
 * pointers.
 */
#pragma once
// The impact printer's model interface (factory "GetZPM17ServiceAPI", "V100"), and the
// layout its library gives the control interface. Slot order is the binary contract:
// never reorder, insert or remove an operation.
#include <cstdint>
#include <string>

#include "DeviceFile.h"
#include "ModelRecords.h"

class IZPM17ServiceAPI {
public:
    // Counts slots 0 to 66, so it changes only if a slot is appended after ClearLaserPointerTime.
    static constexpr int kOperationCount = 67;

    virtual const char* GetVersion() = 0;                                          // 0
    // Slots 1 to 5 handle connection inside this table. EnumPrinters and GetPrinterNameAt sit at
    // the same slots 4 and 5 as in IRemoteConnectAPI, but Connect and Disconnect sit at different
    // slot numbers there.
    virtual bool ConnectFirst() = 0;                                               // 1
    virtual bool Connect(const char* printerName) = 0;                             // 2
    virtual bool Disconnect() = 0;                                                 // 3
    virtual int EnumPrinters() = 0;                                                // 4
    virtual const char* GetPrinterNameAt(int index) = 0;                           // 5
    // Returns the state as a plain int, as slot 1 of zpm17::IRemoteControlAPI does, not the two
    // status words of the other libraries' GetStatus.
    virtual int GetState() = 0;                                                    // 6
    // Fills the caller's std::string, where the control interface's GetFirmwareVersion writes into
    // a char buffer of a given size.
    virtual bool GetFirmwareVersion(std::string& text, int index) = 0;             // 7
    // The file goes in by const reference and the call returns only success; GetSystemReport and
    // ReadParameterFile fill a caller-owned DeviceFile instead.
    virtual bool PrintStream(const DeviceFile& file, const char* documentName) = 0;  // 8
    virtual bool GetSystemReport(DeviceFile& file) = 0;                            // 9
    virtual bool GetSensorBytes(uint8_t* buffer, int count) = 0;                   // 10
    virtual bool GetBytes2002(uint8_t* buffer, int count) = 0;                     // 11
    virtual int GetValue2010() = 0;                                                // 12
    virtual bool SetValues2012(int32_t first, int32_t second) = 0;                 // 13
    virtual int GetByte1100() = 0;                                                 // 14
    virtual bool GetUsbId(std::string& text) = 0;                                  // 15
    virtual bool SetUsbId(const std::string& text) = 0;                            // 16
    virtual bool GetSerialNumber(std::string& text) = 0;                           // 17
    virtual bool SetSerialNumber(const std::string& text) = 0;                     // 18
    virtual int GetWordArrayLength() = 0;                                          // 19
    virtual bool GetWordArray(int16_t* buffer, int count) = 0;                     // 20
    virtual bool SetWordArray(const int16_t* data, int count) = 0;                 // 21
    virtual bool GetWord2102(int16_t* value) = 0;                                  // 22
    virtual bool SendCommand2103() = 0;                                            // 23
    virtual bool ReadParameterFile(DeviceFile& file) = 0;                          // 24
    virtual bool WriteParameterFile(const DeviceFile& file) = 0;                   // 25
    virtual bool ClearAllParameters() = 0;                                         // 26
    virtual bool SendCommand2204() = 0;                                            // 27
    virtual bool SetValue2301(int32_t value) = 0;                                  // 28
    virtual int GetValue2300() = 0;                                                // 29
    virtual bool SetByte2600(uint8_t value) = 0;                                   // 30
    virtual bool EnterUpdateMode(uint8_t firmwareType) = 0;                        // 31
    // Takes a value, unlike IRemoteServiceAPI's EndUpdateMode, which takes none; the two tables
    // are not interchangeable at these slots.
    virtual bool EndUpdateMode(int32_t value) = 0;                                 // 32
    // Slots 33 to 37 are status tests; all return int except IsStatusInvalid, which returns bool.
    virtual int IsSystemError() = 0;                                               // 33
    virtual bool IsStatusInvalid() = 0;                                            // 34
    virtual int IsReady() = 0;                                                     // 35
    virtual int IsBusy() = 0;                                                      // 36
    virtual int IsError() = 0;                                                     // 37
    // The setters of slots 38 and 46 take the value through a const pointer, while their getters
    // in slots 39 and 47 fill a caller's pointer.
    virtual bool SetValue5109(const int32_t* value) = 0;                           // 38
    virtual bool GetValue5100(int32_t* value) = 0;                                 // 39
    virtual bool SetValues5007(int first, int second) = 0;                         // 40
    virtual bool GetValues5006(int* first, int* second) = 0;                       // 41
    virtual bool SetValues5FF9(int first, int second) = 0;                         // 42
    virtual bool GetValues5FF8(int* first, int* second) = 0;                       // 43
    virtual bool SetHeadExchangeCount(int count) = 0;                              // 44
    virtual int GetHeadExchangeCount() = 0;                                        // 45
    virtual bool SetValue5009(const int32_t* value) = 0;                           // 46
    virtual bool GetValue5008(int32_t* value) = 0;                                 // 47
    virtual bool SetWords5005(const int16_t* data, int count) = 0;                 // 48
    virtual bool GetWords5004(int16_t* buffer, int count) = 0;                     // 49
    virtual bool SetFixedValue(int32_t value) = 0;                                 // 50
    virtual int GetFixedValue() = 0;                                               // 51
    virtual bool LaserPointerOn() = 0;                                             // 52
    virtual bool LaserPointerOff() = 0;                                            // 53
    virtual bool MoveHeadLeftFront() = 0;                                          // 54
    virtual bool MoveHeadLeftRear() = 0;                                           // 55
    virtual bool MoveHeadRightFront() = 0;                                         // 56
    virtual bool MoveHeadRightRear() = 0;                                          // 57
    virtual bool MoveHeadCenter() = 0;                                             // 58
    virtual bool SetHeadUp(bool up) = 0;                                           // 59
    // HeadRecord crosses by value as a 13-byte copy of raw bytes; its getter in slot 61 fills a
    // caller's record instead.
    virtual bool SetRecord5FF7(HeadRecord record) = 0;                             // 60
    virtual bool GetRecord5FF6(HeadRecord* record) = 0;                            // 61
    // The three load checks take their arguments in the same order as the VSP-30T service
    // interfaces' StartLoadCheckZ: target, then speed, then current.
    virtual bool StartLoadCheckX(int32_t target, uint16_t speed, uint16_t current) = 0;  // 62
    virtual bool StartLoadCheckY(int32_t target, uint16_t speed, uint16_t current) = 0;  // 63
    virtual bool StartLoadCheckZ(int32_t target, uint16_t speed, uint16_t current) = 0;  // 64
    virtual bool GetLaserPointerTime(int32_t* time) = 0;                           // 65
    virtual bool ClearLaserPointerTime() = 0;                                      // 66

protected:
    // Protected, so code holding only an interface pointer cannot destroy the object the factory
    // returned.
    ~IZPM17ServiceAPI() = default;
};

// C linkage keeps the exported name unmangled, so a loader can look the factory up by the plain
// string GetZPM17ServiceAPI.
extern "C" IZPM17ServiceAPI* GetZPM17ServiceAPI();

namespace zpm17 {

// The control interface as ZPM17CTR lays it out ("GetRemoteControlAPI", "V100"): the
// other libraries' layout except slot 1, which gives the machine state. Callers of that
// library bind the factory with this type.
class IRemoteControlAPI {
public:
    // Same slot count as the global IRemoteControlAPI; the two tables differ only in the signature
    // of slot 1.
    static constexpr int kOperationCount = 19;

    virtual const char* GetVersion() = 0;                                   // 0
    // Binding this library's factory with the global IRemoteControlAPI type would call this slot
    // as GetStatus(uint32_t*, uint32_t*), a different signature from the int-returning function
    // stored here.
    virtual int GetState() = 0;                                             // 1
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
    virtual int GetSystemReport(char* buffer, int size) = 0;                // 17
    virtual bool SendCommand2E6() = 0;                                      // 18

protected:
    // Protected for the same reason as IZPM17ServiceAPI's destructor: the object stays with the
    // library that returned it.
    ~IRemoteControlAPI() = default;
};

}  // namespace zpm17
