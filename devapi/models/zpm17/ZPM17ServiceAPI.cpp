/*
 * Implements the printer's full service interface over one CUSBPlixenRemoteController. Slots that
 * the generic connect or service classes already define are forwarded to a temporary instance of
 * those classes, so both paths behave alike. The remaining slots use small helpers that check
 * pointers, pick the printer's command code and pack values as int16, int32 or raw bytes. Each
 * status question reads a fresh 4-byte status and tests one bit or field. Parameter files come
 * either from memory or from a file on disk, capped at kMaxParameterFileBytes.
 */
#include "devapi/models/zpm17/ZPM17ServiceAPI.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "devapi/frame/ByteOrder.h"
#include "devapi/frame/InterfaceVersion.h"
#include "devapi/frame/RemoteServiceAPI.h"
#include "devapi/models/zpm17/USBPlixenRemoteController.h"
#include "devapi/models/zpm17/ZPM17CommandCodes.h"
#include "devapi/models/zpm17/ZPM17GenericAPI.h"
#include "platform/OutsideFile.h"

// The build stops unless the interface still has 67 slots, so a new slot must also be added here.
static_assert(IZPM17ServiceAPI::kOperationCount == 67);

namespace {

using namespace zpm17cmd;

// Every head move sends this as its one int16 step.
constexpr int16_t kHeadMoveStep = 100;
// The state is the low three bits of status byte 1, so a byte of 0x0A gives 2, kStateReady.
constexpr uint8_t kStateMask = 7;
constexpr uint8_t kStateReady = 2;
// Tested against status byte 1, the same byte that holds the state, not against the flags.
constexpr uint8_t kSystemErrorBit = 0x40;
// Reported by GetFixedValue without any exchange.
constexpr int kFixedValue = 1;
// The one family value this interface exposes: written with 0x5109 and read with 0x5100.
constexpr int kValueFamilyIndex = 1;

// Reduces a masked byte to 0 or 1, so 0xC0 masked with 0x40 gives 1.
int Bit(uint8_t byte, uint8_t mask) { return (byte & mask) ? 1 : 0; }

// Reads into a local, so the caller's text is left unchanged when the query fails.
bool GetText(CUSBPlixenRemoteController* controller, uint16_t code, std::string& text) {
    std::string read;
    if (!controller->QueryText(code, read)) return false;
    text = read;
    return true;
}

bool SendText(CUSBPlixenRemoteController* controller, uint16_t code, const std::string& text) {
    return SendTextCompleted(controller, code, text.c_str());
}

bool GetInt32(CUSBPlixenRemoteController* controller, uint16_t code, int32_t* value) {
    // A null value fails before any exchange; otherwise one int32 is read into it.
    return value && controller->QueryInt32Array(code, value, 1);
}

bool SetInt32(CUSBPlixenRemoteController* controller, uint16_t code, const int32_t* value) {
    return value && controller->SendInt32(code, *value, true);
}

// Two int16 on the wire, two int in the caller's memory (sign-extended on reading).
bool GetPair(CUSBPlixenRemoteController* controller, uint16_t code, int* first, int* second) {
    if (!first || !second) return false;
    int16_t values[2];
    if (!controller->QueryInt16Array(code, values, 2)) return false;
    *first = values[0];
    *second = values[1];
    return true;
}

bool SetPair(CUSBPlixenRemoteController* controller, uint16_t code, int first, int second) {
    // The casts wrap values outside int16, so 70000 is sent as 4464.
    const int16_t values[2] = {static_cast<int16_t>(first), static_cast<int16_t>(second)};
    return controller->SendInt16Array(code, values, 2, true);
}

bool GetRaw(CUSBPlixenRemoteController* controller, uint16_t code, void* buffer, int count) {
    // A null buffer or a negative count fails without an exchange; a count of 0 still sends the
    // query.
    return buffer && count >= 0 && controller->QueryRaw(code, buffer, count);
}

bool SendByte(CUSBPlixenRemoteController* controller, uint16_t code, uint8_t value) {
    // A command whose payload is one byte, used for the laser pointer, the head lift and 0x2600.
    return controller->ExecuteCommand(code, &value, 1);
}

bool MoveHead(CUSBPlixenRemoteController* controller, uint16_t code) {
    // The direction comes from the command code alone; the payload is always kHeadMoveStep.
    return controller->SendInt16Array(code, &kHeadMoveStep, 1);
}

bool StartLoadCheck(CUSBPlixenRemoteController* controller, uint16_t code, int32_t target, uint16_t speed,
                    uint16_t current) {
    // {uint16 current, uint16 speed, int32 target}, each in the machine's order.
    const bool swap = controller->ByteSwapped();
    // Each field is swapped at its own width, so the 16-bit fields are never swapped as part of
    // the 32-bit target.
    const uint16_t head[2] = {SwapIf(swap, current), SwapIf(swap, speed)};
    const int32_t wireTarget = SwapIf(swap, target);
    // The payload is eight bytes: current at offset 0, speed at 2 and target at 4, joined by
    // memcpy so no struct padding enters it.
    uint8_t payload[sizeof head + sizeof wireTarget];
    std::memcpy(payload, head, sizeof head);
    std::memcpy(payload + sizeof head, &wireTarget, sizeof wireTarget);
    return controller->ExecuteCommand(code, payload, sizeof payload);
}

// The largest parameter file taken from disk: the machine's block is far smaller, the
// service tool's buffer for it is this size.
constexpr uint64_t kMaxParameterFileBytes = 1000000;

bool FileBytes(const DeviceFile& file, std::vector<uint8_t>& bytes) {
    // A memory file already holds its bytes; a disk file is opened or borrowed from its descriptor
    // or path, up to kMaxParameterFileBytes.
    if (file.IsMemory()) {
        bytes = file.Bytes();
        return true;
    }
    const auto source = halvik::OutsideFile::OpenOrBorrow(file.Descriptor(), file.Path(), kMaxParameterFileBytes);
    // A failed open or read returns false, so the write is never attempted.
    return source && source.ReadAll(bytes);
}

}  // namespace

const char* CZPM17ServiceAPI::GetVersion() { return kVersionV100; }

// Tries each enumerated printer in order and stops at the first one that connects; it fails when
// none is enumerated or none connects.
bool CZPM17ServiceAPI::ConnectFirst() {
    const int count = controller_->EnumPrinters();
    for (int i = 0; i < count; ++i) {
        const std::string name = controller_->GetPrinterNameAt(i);
        if (controller_->Connect(name.c_str())) return true;
    }
    return false;
}

bool CZPM17ServiceAPI::Connect(const char* printerName) { return CZPM17ConnectAPI(controller_).Connect(printerName); }

// Calls the controller's own Disconnect, which makes the USB port current and closes it, unlike
// the connect interface's shared slot.
bool CZPM17ServiceAPI::Disconnect() { return controller_->Disconnect(); }

int CZPM17ServiceAPI::EnumPrinters() { return CZPM17ConnectAPI(controller_).EnumPrinters(); }

const char* CZPM17ServiceAPI::GetPrinterNameAt(int index) { return CZPM17ConnectAPI(controller_).GetPrinterNameAt(index); }

int CZPM17ServiceAPI::GetState() { return controller_->ReadPlixenStatus().State() & kStateMask; }

// The int argument is ignored, and text is left unchanged on failure.
bool CZPM17ServiceAPI::GetFirmwareVersion(std::string& text, int) {
    std::string read;
    if (!controller_->GetFirmwareVersion(read)) return false;
    text = read;
    return true;
}

bool CZPM17ServiceAPI::PrintStream(const DeviceFile& file, const char* documentName) {
    // Printing goes through whichever port is current; no port lock is taken here.
    return controller_->CurrentPort()->PrintStream(file, documentName);
}

bool CZPM17ServiceAPI::GetSystemReport(DeviceFile& file) { return controller_->ReadSystemReport(file); }

bool CZPM17ServiceAPI::GetSensorBytes(uint8_t* buffer, int count) { return GetRaw(controller_, kSensorBytes, buffer, count); }

bool CZPM17ServiceAPI::GetBytes2002(uint8_t* buffer, int count) { return GetRaw(controller_, kBytes2002, buffer, count); }

int CZPM17ServiceAPI::GetValue2010() { return CZPM17RemoteServiceAPI(controller_).GetValue205(); }

bool CZPM17ServiceAPI::SetValues2012(int32_t first, int32_t second) {
    return CZPM17RemoteServiceAPI(controller_).SetValues206(first, second);
}

int CZPM17ServiceAPI::GetByte1100() {
    uint8_t value = 0;
    // The byte is widened to int, so a value from 0 to 255 on success stays apart from the -1 of
    // failure.
    return controller_->QueryRaw(kByte1100, &value, 1) ? value : -1;
}

bool CZPM17ServiceAPI::GetUsbId(std::string& text) { return GetText(controller_, kUsbId, text); }

bool CZPM17ServiceAPI::SetUsbId(const std::string& text) { return SendText(controller_, kSetUsbId, text); }

bool CZPM17ServiceAPI::GetSerialNumber(std::string& text) { return GetText(controller_, kSerialNumber, text); }

bool CZPM17ServiceAPI::SetSerialNumber(const std::string& text) { return SendText(controller_, kSetSerialNumber, text); }

int CZPM17ServiceAPI::GetWordArrayLength() { return OfferedWordCount(controller_, kWordArray); }

bool CZPM17ServiceAPI::GetWordArray(int16_t* buffer, int count) {
    return CZPM17RemoteServiceAPI(controller_).GetWordArray(buffer, count);
}

bool CZPM17ServiceAPI::SetWordArray(const int16_t* data, int count) {
    if (!data) return false;
    // The length query comes first, and a larger count is cut down, so 20 words with 16 offered
    // sends 16.
    const int offered = GetWordArrayLength();
    if (offered < 0) return false;
    return controller_->SendInt16Array(kSetWordArray, data, std::min(offered, count), true);
}

bool CZPM17ServiceAPI::GetWord2102(int16_t* value) { return value && controller_->QueryInt16Array(kWord2102, value, 1); }

bool CZPM17ServiceAPI::SendCommand2103() { return CZPM17RemoteServiceAPI(controller_).SendCommand2C4(); }

bool CZPM17ServiceAPI::ReadParameterFile(DeviceFile& file) { return controller_->ReadParameterFile(file); }

bool CZPM17ServiceAPI::WriteParameterFile(const DeviceFile& file) {
    std::vector<uint8_t> bytes;
    // The controller checks that the bytes match the machine's parameter size before it writes
    // anything.
    return FileBytes(file, bytes) && controller_->WriteParameterFile(bytes);
}

// Both of these use the completed form of the command, unlike the plain ExecuteCommand slots.
bool CZPM17ServiceAPI::ClearAllParameters() { return controller_->ExecuteCommandCompleted(kClearAllParameters); }

bool CZPM17ServiceAPI::SendCommand2204() { return controller_->ExecuteCommandCompleted(kCommand2204); }

bool CZPM17ServiceAPI::SetValue2301(int32_t value) { return SetInt32(controller_, kSetValue2301, &value); }

int CZPM17ServiceAPI::GetValue2300() { return controller_->QueryInt32(kValue2300); }

bool CZPM17ServiceAPI::SetByte2600(uint8_t value) { return SendByte(controller_, kByte2600, value); }

bool CZPM17ServiceAPI::EnterUpdateMode(uint8_t firmwareType) {
    return CZPM17RemoteServiceAPI(controller_).EnterUpdateMode(firmwareType);
}

bool CZPM17ServiceAPI::EndUpdateMode(int32_t value) { return controller_->EndUpdateMode(value); }

// Bit 0x40 of the state byte, so an unreadable status (0xFF) reports an error.
int CZPM17ServiceAPI::IsSystemError() { return Bit(controller_->ReadPlixenStatus().State(), kSystemErrorBit); }

// Only byte 1 is compared with 0xFF.
bool CZPM17ServiceAPI::IsStatusInvalid() { return controller_->ReadPlixenStatus().Invalid(); }

// Returns 1 only when the low three state bits equal 2.
int CZPM17ServiceAPI::IsReady() { return GetState() == kStateReady ? 1 : 0; }

// Each of these reads its own status, so IsBusy and IsError called one after the other may see two
// different statuses.
int CZPM17ServiceAPI::IsBusy() { return Bit(controller_->ReadPlixenStatus().Flags(), DeviceStatus::kFlagExecuting); }

int CZPM17ServiceAPI::IsError() { return Bit(controller_->ReadPlixenStatus().Flags(), DeviceStatus::kFlagFailed); }

bool CZPM17ServiceAPI::SetValue5109(const int32_t* value) {
    return value && controller_->SetFamilyValue(kValueFamilyIndex, *value);
}

// Family value 1, read with 0x5100; value is left unchanged on failure.
bool CZPM17ServiceAPI::GetValue5100(int32_t* value) { return controller_->GetFamilyValue(kValueFamilyIndex, value); }

bool CZPM17ServiceAPI::SetValues5007(int first, int second) { return SetPair(controller_, kSetValues5007, first, second); }

bool CZPM17ServiceAPI::GetValues5006(int* first, int* second) { return GetPair(controller_, kValues5006, first, second); }

bool CZPM17ServiceAPI::SetValues5FF9(int first, int second) { return SetPair(controller_, kSetValues5FF9, first, second); }

bool CZPM17ServiceAPI::GetValues5FF8(int* first, int* second) { return GetPair(controller_, kValues5FF8, first, second); }

bool CZPM17ServiceAPI::SetHeadExchangeCount(int count) {
    int first = 0, second = 0;
    // Reads the pair first, so the second word is written back unchanged beside the new count; if
    // that read fails, nothing is written.
    return GetPair(controller_, kHeadExchange, &first, &second) && SetPair(controller_, kSetHeadExchange, count, second);
}

int CZPM17ServiceAPI::GetHeadExchangeCount() {
    int first = 0, second = 0;
    if (!GetPair(controller_, kHeadExchange, &first, &second)) return -1;
    // A stored 0xFFFF arrives as -1 and is returned as 65535.
    return static_cast<uint16_t>(first);  // a count, never negative
}

bool CZPM17ServiceAPI::SetValue5009(const int32_t* value) { return SetInt32(controller_, kSetValue5009, value); }

bool CZPM17ServiceAPI::GetValue5008(int32_t* value) { return GetInt32(controller_, kValue5008, value); }

bool CZPM17ServiceAPI::SetWords5005(const int16_t* data, int count) {
    // count is passed on unchecked; only a null data pointer is refused here.
    return data && controller_->SendInt16Array(kSetWords5005, data, count, true);
}

bool CZPM17ServiceAPI::GetWords5004(int16_t* buffer, int count) {
    return buffer && controller_->QueryInt16Array(kWords5004, buffer, count);
}

// Sends nothing and always succeeds, whatever the value.
bool CZPM17ServiceAPI::SetFixedValue(int32_t) { return true; }

int CZPM17ServiceAPI::GetFixedValue() { return kFixedValue; }

// The pointer command's byte is 0xFF for on and 0x00 for off.
bool CZPM17ServiceAPI::LaserPointerOn() { return SendByte(controller_, kLaserPointer, 0xFF); }

bool CZPM17ServiceAPI::LaserPointerOff() { return SendByte(controller_, kLaserPointer, 0x00); }

bool CZPM17ServiceAPI::MoveHeadLeftFront() { return MoveHead(controller_, kMoveHeadLeftFront); }

bool CZPM17ServiceAPI::MoveHeadLeftRear() { return MoveHead(controller_, kMoveHeadLeftRear); }

bool CZPM17ServiceAPI::MoveHeadRightFront() { return MoveHead(controller_, kMoveHeadRightFront); }

bool CZPM17ServiceAPI::MoveHeadRightRear() { return MoveHead(controller_, kMoveHeadRightRear); }

bool CZPM17ServiceAPI::MoveHeadCenter() { return MoveHead(controller_, kMoveHeadCenter); }

// The head-lift byte is 1 for up and 0 for down.
bool CZPM17ServiceAPI::SetHeadUp(bool up) { return SendByte(controller_, kHeadUp, up ? 1 : 0); }

bool CZPM17ServiceAPI::SetRecord5FF7(HeadRecord record) {
    // The record is sent as its raw in-memory bytes, sizeof(HeadRecord) of them, with no
    // byte-order conversion.
    return controller_->ExecuteCommand(kSetRecord5FF7, &record, sizeof record);
}

bool CZPM17ServiceAPI::GetRecord5FF6(HeadRecord* record) {
    // A null record fails in GetRaw, and sizeof does not dereference it.
    return GetRaw(controller_, kRecord5FF6, record, sizeof *record);
}

bool CZPM17ServiceAPI::StartLoadCheckX(int32_t target, uint16_t speed, uint16_t current) {
    // The three load checks share one payload layout and differ only in code: 0x2511 for X, 0x2510
    // for Y and 0x2512 for Z.
    return StartLoadCheck(controller_, kLoadCheckX, target, speed, current);
}

bool CZPM17ServiceAPI::StartLoadCheckY(int32_t target, uint16_t speed, uint16_t current) {
    return StartLoadCheck(controller_, kLoadCheckY, target, speed, current);
}

bool CZPM17ServiceAPI::StartLoadCheckZ(int32_t target, uint16_t speed, uint16_t current) {
    return StartLoadCheck(controller_, kLoadCheckZ, target, speed, current);
}

// A null time pointer fails without an exchange.
bool CZPM17ServiceAPI::GetLaserPointerTime(int32_t* time) { return GetInt32(controller_, kLaserPointerTime, time); }

// Sent with no payload.
bool CZPM17ServiceAPI::ClearLaserPointerTime() { return controller_->ExecuteCommand(kClearLaserPointerTime); }
