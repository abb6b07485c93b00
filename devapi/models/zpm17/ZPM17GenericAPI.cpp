/*
 * Implements the connect, control and service interfaces for the impact printer by forwarding to
 * one CUSBPlixenRemoteController. Most connect slots go through a temporary CRemoteConnectAPI
 * built on that same controller, while status reads use the printer's 4-byte form. Text replies
 * are fetched into a std::string and copied into the caller's buffer only when the read succeeded.
 * Slots the printer does not serve answer -1, false or 0 at once, without touching the port. The
 * static assertions stop the build whenever an interface gains or loses operations.
 */
#include "devapi/models/zpm17/ZPM17GenericAPI.h"

#include <string>
#include <vector>

#include "devapi/frame/CopyOut.h"
#include "devapi/frame/InterfaceVersion.h"
#include "devapi/frame/RemoteConnectAPI.h"
#include "devapi/frame/RemoteServiceAPI.h"
#include "devapi/models/zpm17/USBPlixenRemoteController.h"
#include "devapi/models/zpm17/ZPM17CommandCodes.h"

// The counts equal the slots each class defines (9, 19 and 28), so a slot added to an interface
// breaks the build until this file covers it.
static_assert(IRemoteConnectAPI::kOperationCount == 9);
static_assert(zpm17::IRemoteControlAPI::kOperationCount == 19);
static_assert(IRemoteServiceAPI::kOperationCount == 28);

namespace {

// Returned by integer slots that have no command on this printer.
constexpr int kUnserved = -1;

// The connect slots this library shares with every other: the generic object's.
CRemoteConnectAPI Shared(CUSBPlixenRemoteController* controller) { return CRemoteConnectAPI(controller); }

int CopyOutTextIfRead(bool read, const std::string& text, char* buffer, int size) {
    // A failed read gives -1; otherwise the result is whatever CopyOutText returns for this buffer
    // and size.
    return read ? CopyOutText(text, buffer, size) : -1;
}

int CopyOutTextReply(CUSBPlixenRemoteController* controller, uint16_t code, char* buffer, int size) {
    std::string text;
    const bool read = controller->QueryText(code, text);
    return CopyOutTextIfRead(read, text, buffer, size);
}

}  // namespace

// Connect interface.

const char* CZPM17ConnectAPI::GetVersion() { return kVersionV100; }

// Each shared slot builds a fresh CRemoteConnectAPI over the same controller on every call.
bool CZPM17ConnectAPI::Connect(const char* printerName) { return Shared(controller_).Connect(printerName); }

bool CZPM17ConnectAPI::Reconnect() { return Shared(controller_).Reconnect(); }

bool CZPM17ConnectAPI::IsConnected() { return Shared(controller_).IsConnected(); }

int CZPM17ConnectAPI::EnumPrinters() { return Shared(controller_).EnumPrinters(); }

// This goes to the controller directly, so its override applies and an out-of-range index yields
// an empty text rather than null.
const char* CZPM17ConnectAPI::GetPrinterNameAt(int index) { return controller_->GetPrinterNameAt(index); }

int CZPM17ConnectAPI::GetPrinterName(char* buffer, int size) { return Shared(controller_).GetPrinterName(buffer, size); }

// This uses the shared slot, not the controller's own Disconnect, which
// CZPM17ServiceAPI::Disconnect calls instead.
bool CZPM17ConnectAPI::Disconnect() { return Shared(controller_).Disconnect(); }

bool CZPM17ConnectAPI::GetStatus(uint32_t* state, uint32_t* flags) {
    const PlixenStatus status = controller_->ReadPlixenStatus();
    // Each pointer is optional and is filled even when the read gives 0xFF.
    if (state) *state = status.State();
    if (flags) *flags = status.Flags();
    return status.State() != 0xFF && status.Flags() != 0xFF;
}

// Control interface.

const char* CZPM17ControlAPI::GetVersion() { return kVersionV100; }

// Only the low three bits of status byte 1 are kept, so a byte of 0x42 gives 2 and an unreadable
// 0xFF gives 7.
int CZPM17ControlAPI::GetState() { return controller_->ReadPlixenStatus().State() & 7; }

int CZPM17ControlAPI::GetStatusRecord(void* buffer, int size) { return controller_->GetStatusRecord(buffer, size); }

int CZPM17ControlAPI::GetString211(char*, int) { return kUnserved; }

int CZPM17ControlAPI::GetFirmwareVersion(char* buffer, int size) {
    std::string text;
    const bool read = controller_->GetFirmwareVersion(text);
    return CopyOutTextIfRead(read, text, buffer, size);
}

// The serial number and the USB id are plain text queries, copied out the same way as the firmware
// version.
int CZPM17ControlAPI::GetSerialNumber(char* buffer, int size) {
    return CopyOutTextReply(controller_, zpm17cmd::kSerialNumber, buffer, size);
}

int CZPM17ControlAPI::GetUsbId(char* buffer, int size) { return CopyOutTextReply(controller_, zpm17cmd::kUsbId, buffer, size); }

int CZPM17ControlAPI::GetValue207() { return kUnserved; }

int CZPM17ControlAPI::GetDeviceId(char* buffer, int size) {
    std::string text;
    const bool read = controller_->GetDeviceId(text);
    return CopyOutTextIfRead(read, text, buffer, size);
}

int CZPM17ControlAPI::GetValue230() { return kUnserved; }
int CZPM17ControlAPI::GetSensorBits() { return kUnserved; }
bool CZPM17ControlAPI::SetValue23F(int32_t) { return false; }
bool CZPM17ControlAPI::SetValue240(int32_t) { return false; }
bool CZPM17ControlAPI::SetValue241(int32_t) { return false; }
bool CZPM17ControlAPI::SendCommand275() { return false; }
bool CZPM17ControlAPI::SendCommand274() { return false; }
bool CZPM17ControlAPI::SetRecord290(int32_t, int32_t, int32_t) { return false; }
// The control slot for the system report is not served, while the service interface's
// GetSystemReport does read the report.
int CZPM17ControlAPI::GetSystemReport(char*, int) { return kUnserved; }
bool CZPM17ControlAPI::SendCommand2E6() { return false; }

// Service interface.

const char* CZPM17RemoteServiceAPI::GetVersion() { return kVersionV102; }

bool CZPM17RemoteServiceAPI::GetStatus(uint32_t* state, uint32_t* flags) {
    // Reuses the connect interface's status mapping, so both interfaces report the same state and
    // flags.
    return CZPM17ConnectAPI(controller_).GetStatus(state, flags);
}

bool CZPM17RemoteServiceAPI::SetSerialNumber(const char* text) {
    return SendTextCompleted(controller_, zpm17cmd::kSetSerialNumber, text);
}

bool CZPM17RemoteServiceAPI::SetUsbId(const char* text) { return SendTextCompleted(controller_, zpm17cmd::kSetUsbId, text); }

// Service slot 205 maps to this printer's 0x2010, and QueryInt32's result is returned unchanged.
int CZPM17RemoteServiceAPI::GetValue205() { return controller_->QueryInt32(zpm17cmd::kValue2010); }

bool CZPM17RemoteServiceAPI::SetValues206(int32_t first, int32_t second) {
    const int32_t values[2] = {first, second};
    // The two values go out as one int32 array, in argument order.
    return controller_->SendInt32Array(zpm17cmd::kValues2012, values, 2, true);
}

int CZPM17RemoteServiceAPI::GetSystemMode() { return kUnserved; }
bool CZPM17RemoteServiceAPI::SetSystemMode(int32_t) { return false; }
int CZPM17RemoteServiceAPI::GetValue20A() { return kUnserved; }
bool CZPM17RemoteServiceAPI::SetValue20B(int32_t) { return false; }
bool CZPM17RemoteServiceAPI::GetValues20D(int32_t*, int32_t*, int32_t*) { return false; }
bool CZPM17RemoteServiceAPI::SetValues20E(const int32_t*, const int32_t*, const int32_t*) { return false; }
bool CZPM17RemoteServiceAPI::GetBytes20F(uint8_t*) { return false; }
bool CZPM17RemoteServiceAPI::SetBytes210(const uint8_t*) { return false; }

bool CZPM17RemoteServiceAPI::EnterUpdateMode(uint8_t firmwareType) {
    // Sent without the wait that the other commands use; the firmware type is the only payload
    // byte.
    return controller_->SendCommandNoWait(zpm17cmd::kEnterUpdateMode, &firmwareType, 1);
}

// The service slot takes no value, so 0 is sent.
bool CZPM17RemoteServiceAPI::EndUpdateMode() { return controller_->EndUpdateMode(0); }

bool CZPM17RemoteServiceAPI::SetByte29A(uint8_t) { return false; }
bool CZPM17RemoteServiceAPI::SendCommand29B() { return false; }
bool CZPM17RemoteServiceAPI::SendCommand29C() { return false; }

bool CZPM17RemoteServiceAPI::GetWordArray(int16_t* buffer, int count) {
    // ReadWordArray is given 0x2100 as this printer's word-array code.
    return ReadWordArray(controller_, buffer, count, zpm17cmd::kWordArray);
}

bool CZPM17RemoteServiceAPI::GetSystemError(int16_t*, int16_t*) { return false; }

// Slot 2C4 maps to the printer's 0x2103, sent as a plain command.
bool CZPM17RemoteServiceAPI::SendCommand2C4() { return controller_->ExecuteCommand(zpm17cmd::kCommand2103); }

bool CZPM17RemoteServiceAPI::GetFatalError(int16_t*, int16_t*) { return false; }

int CZPM17RemoteServiceAPI::GetSystemReport(char* buffer, int size) {
    // The report is gathered in memory, closing NUL included, and then copied out; a failed read
    // gives -1.
    DeviceFile report = DeviceFile::InMemory({});
    if (!controller_->ReadSystemReport(report)) return -1;
    return CopyOutBlock(report.Bytes(), buffer, size, true);
}

int CZPM17RemoteServiceAPI::ReadParameterFile(void* buffer, int size) {
    DeviceFile file = DeviceFile::InMemory({});
    if (!controller_->ReadParameterFile(file)) return -1;
    // On failure -1 is returned, and any bytes the controller had appended are dropped with the
    // in-memory file.
    return CopyOutBlock(file.Bytes(), buffer, size);
}

bool CZPM17RemoteServiceAPI::WriteParameterFile(const void* data, int length) {
    // A null pointer or a negative length fails before any exchange; a length of 0 still goes on
    // to the size check.
    if (!data || length < 0) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    return controller_->WriteParameterFile(std::vector<uint8_t>(bytes, bytes + length));
}

bool CZPM17RemoteServiceAPI::SendCommand2E5() { return false; }
// Returns 0 rather than kUnserved, without any exchange.
int CZPM17RemoteServiceAPI::ReadDeviceFile2F0(void*, int) { return 0; }
