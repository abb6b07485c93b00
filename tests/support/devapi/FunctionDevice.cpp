/*
 * Forwards each transfer of the printer device to the emulated USB function, returning failure
 * whenever the function is not present. The port opens such a device in place of real hardware,
 * counting opens and taking the node path to lock at each open. Two helpers give test printers
 * private names and remove the cross-process mutex they leave.
 */
#include "tests/support/devapi/FunctionDevice.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "platform/NamedMutex.h"

int FunctionDevice::ControlIn(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, void* buffer,
                              uint16_t length) {
    if (!function_.Present()) return -1;
    return function_.ControlIn({requestType, request, value, index, length}, static_cast<uint8_t*>(buffer));
}

bool FunctionDevice::ControlOut(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, const void* data,
                                uint16_t length) {
    if (!function_.Present()) return false;
    return function_.ControlOut({requestType, request, value, index, length}, static_cast<const uint8_t*>(data));
}

bool FunctionDevice::DeviceId(char* buffer, size_t length) {
    if (!function_.Present() || length == 0) return false;
    // Asks for two bytes more than the caller's room, capped at the 16-bit limit of a control
    // transfer, since the first two reply bytes are skipped.
    std::vector<uint8_t> reply(std::min<size_t>(length + 2, 0xFFFF));
    const int got = function_.ControlIn({0xA1, 0, 0, 0, static_cast<uint16_t>(reply.size())}, reply.data());
    if (got < 2) return false;
    // Example: length 10 asks for 12 bytes; a reply of 8 copies min(6, 9) = 6 bytes and puts the
    // terminator at buffer[6].
    const size_t text = std::min<size_t>(static_cast<size_t>(got) - 2, length - 1);
    std::memcpy(buffer, reply.data() + 2, text);
    buffer[text] = '\0';
    return true;
}

int FunctionDevice::BulkRead(void* buffer, size_t length, unsigned) {
    if (!function_.Present()) return -1;
    return function_.BulkIn(static_cast<uint8_t*>(buffer), length);
}

bool FunctionDevice::BulkWrite(const void* data, size_t length, unsigned) {
    return function_.Present() && function_.BulkOut(static_cast<const uint8_t*>(data), length);
}

bool FunctionPort::LookupDevicePath(const std::string&, std::string& devicePath) {
    if (!function_) return false;
    devicePath = "function";
    return true;
}

int FunctionPort::OpenDevice(const std::string&, const std::string&) {
    if (!function_ || !function_->Present()) return kClosed;
    ++openCount_;
    device_ = std::make_unique<FunctionDevice>(*function_);
    // Copied only here, so a node path set later applies from the next open.
    lockPath_ = nodePath_;
    return 0;
}

// A blocked port fails before the base lock is tried.
bool FunctionPort::Lock(uint32_t timeoutMs) { return !lockBlocked_ && CUSBRemoteControlPort::Lock(timeoutMs); }

std::string UniquePrinterName(const std::string& base) {
    static std::atomic<int> counter{0};
    // The process id keeps names apart across processes and the counter keeps them apart within
    // one.
    return base + " " + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

void RemovePrinterMutex(const std::string& printerName) {
    halvik::NamedMutex::Remove("Global\\RemoteController " + printerName);
}
