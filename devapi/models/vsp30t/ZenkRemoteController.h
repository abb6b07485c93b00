#pragma once
// The VSP-30T controller: the USB connection operations and the model's command
// operations that its interfaces call.
#include <cstdint>
#include <string>

#include "devapi/frame/USBRemoteController.h"
#include "devapi/include/IVSP30TControlAPI.h"

class CZenkRemoteController : public CUSBRemoteController {
public:
    CZenkRemoteController() : CUSBRemoteController("Halvik VSP-30T") {}

    // Commands that add a caller's index to a base code; an index outside the range
    // sends nothing.
    enum class IndexedCommand { GetBlock7FD9, SetBlock7FE9, GetShorts7FCB };

    // The third of the three int32 of a position reply; z is written only on success.
    bool QueryPositionZ(uint16_t code, int32_t* z);
    // The current Z (0x253).
    bool QueryCurrentZ(int32_t* z);
    // Reads the current position and stores it with 0x25F {0, 0, Z}, completed.
    bool StoreCurrentPosition();
    // 0x263 with the move payload, accepted.
    bool MoveToZ(int32_t z, uint16_t speed);
    // The 16-byte move payload {speed, 0, 0, 0, Z}, accepted.
    bool MoveZ(uint16_t code, int32_t z, uint16_t speed);
    // 0x352 with {current, speed, target}, accepted.
    bool StartLoadCheckZ(int32_t target, uint16_t speed, uint16_t current);
    // 0x7FC5 {projector, on}, completed.
    bool SwitchProjectorLight(int projector, bool on);
    // 0x231 {selector, mask}, accepted.
    bool SetPanelLeds(uint8_t selector, uint8_t ledMask);
    // 0x232 with the selector, accepted.
    bool SetPanelTest(int32_t selector);
    bool QueryRecord(uint16_t code, VSP30TRecord* record);
    // One converted int32 reply, stored only on success.
    bool QueryInt32Value(uint16_t code, int32_t* value);
    bool QueryIndexedBlock(int index, void* buffer, int size);
    bool QueryIndexedShorts(int index, int16_t* threeValues);
    bool SendIndexedBlock(int index, const void* data, int size);
    bool QueryFloats(uint16_t code, float* first, float* second);
    // In parts per million, from the six values of 0x282.
    bool GetDistanceCorrection(int32_t* ppm);
    bool SetDistanceCorrection(int32_t ppm);
    // Sends at most as many words as 0x2C1 offers with 0x2C2, completed.
    bool SendWordArray(const int16_t* values, int count);
    bool SendDoubles(uint16_t code, const double* values, int count);
    bool QueryDoubles(uint16_t code, double* values, int count);
    // Sends a file as a raw print job through the current port.
    bool OutputFile(const std::string& path, const char* documentName);

    // The command code for `index`, false when it leaves the command's own range.
    static bool IndexedCode(IndexedCommand command, int index, uint16_t& code);

protected:
    // For a model that speaks this command set under its own model name.
    explicit CZenkRemoteController(const char* modelName) : CUSBRemoteController(modelName) {}
};
