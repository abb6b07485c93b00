#pragma once
// The engine in the impact printer's older protocol form (4-byte status, version 0,
// waits that poll without pause) with the printer's own command operations.
#include <cstdint>
#include <string>
#include <vector>

#include "devapi/frame/USBRemoteController.h"
#include "devapi/include/DeviceFile.h"

// The 4-byte status as the machine sends it: {unused, state, flags, reply length}. An
// unreadable status has every byte 0xFF.
struct PlixenStatus {
    uint8_t bytes[4];

    uint8_t State() const { return bytes[1]; }
    uint8_t Flags() const { return bytes[2]; }
    bool Invalid() const { return bytes[1] == 0xFF; }
};

class CPlixenRemoteController : public CUSBRemoteController {
public:
    static constexpr int kValueFamilySize = 9;

    explicit CPlixenRemoteController(const char* modelName) : CUSBRemoteController(modelName, kShortStatusProtocol) {}

    // The status under the port lock.
    PlixenStatus ReadPlixenStatus();
    // The extended status record as it arrives: the bytes read, or -1.
    int GetStatusRecord(void* buffer, int size) override;
    bool GetFirmwareVersion(std::string& text);
    // The system report appended to the file, with its closing NUL.
    bool ReadSystemReport(DeviceFile& file);
    // The parameter file appended to the file; on failure what arrived stays appended.
    bool ReadParameterFile(DeviceFile& file);
    // Sends the data as the parameter file; its length must be the machine's size.
    bool WriteParameterFile(const std::vector<uint8_t>& data);
    // Value i (1 to 9) of the families written with 0x5108 + i and read with 0x50FF + i;
    // any other i fails without an exchange.
    bool SetFamilyValue(int i, int32_t value);
    bool GetFamilyValue(int i, int32_t* value);
    // Ends the update mode: sent without lock or wait, as the machine has left its
    // normal command handling.
    bool EndUpdateMode(int32_t value);

private:
    // The parameter file's size (0 to 65535), or -1.
    int ParameterFileSize();
};
