#include "platform/UsbPrinter.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <strings.h>
#include <vector>

#include <grp.h>
#include <sys/stat.h>
#include <libusb.h>

#include "platform/Clock.h"
#include "platform/DynamicLibrary.h"

namespace halvik {

namespace {

constexpr uint8_t kPrinterClass = 7;
constexpr uint8_t kGetDeviceId = 0;
constexpr uint8_t kClassInterfaceIn = 0xA1;
// A machine answers a control request at once; this only bounds a device that stopped answering.
constexpr unsigned kControlTimeoutMs = 5000;
// usbfs carries at most this many bytes in the data stage of a control transfer.
constexpr size_t kMaxControlData = 4096;
// Between two tries of a claim that someone else holds: short, since a holder that cannot
// queue on the node lock leaves the interface free only briefly between its exchanges.
constexpr uint32_t kClaimRetryMs = 1;

// The libusb context of this copy of the platform code (each device library carries its
// own), made on first use. It ends (libusb_exit, which also stops and joins libusb's
// device-monitor thread and closes its descriptors and thread key) when its last holder
// lets go: the copy's own reference at the library's unload or the process's end, or an
// open device still held then, so no context is left behind by a library unloaded and
// loaded again. A context that could not be made (libusb's device monitor did not start)
// is tried again on the next use rather than kept from USB for the library's life;
// `why` then says what failed.
using ContextRef = std::shared_ptr<libusb_context>;

ContextRef Context(std::string* why = nullptr) {
    static std::mutex making;
    static ContextRef context;
    const std::lock_guard<std::mutex> lock(making);
    if (context) return context;
    libusb_context* made = nullptr;
    const int rc = libusb_init(&made);
    if (rc != 0) {
        if (why)
            *why = std::string("USB cannot be used: libusb did not start (") + libusb_error_name(rc) +
                   "); the next try starts it again";
        return context;
    }
    // libusb and the udev library under it stay loaded once used, so a device library
    // loaded again and again does not map and start them afresh each time.
    DynamicLibrary::KeepLoadedForProcess(reinterpret_cast<const void*>(&libusb_init));
    context = ContextRef(made, libusb_exit);
    return context;
}

// libusb reads a time-out of 0 as "wait for ever"; callers mean "do not wait".
unsigned LibusbTimeout(unsigned timeoutMs) { return std::max(timeoutMs, 1u); }

struct PrinterInterface {
    uint8_t configIndex = 0;
    uint8_t number = 0;
    uint8_t altSetting = 0;
    uint8_t bulkIn = 0;
    uint8_t bulkOut = 0;
};

struct ConfigDescriptor {
    libusb_config_descriptor* descriptor = nullptr;
    ~ConfigDescriptor() {
        if (descriptor) libusb_free_config_descriptor(descriptor);
    }
};

// The printer-class interface of the active configuration with a bulk IN and a bulk OUT
// endpoint (a unidirectional alternate setting cannot answer).
std::optional<PrinterInterface> FindPrinterInterface(libusb_device* device) {
    ConfigDescriptor active;
    if (libusb_get_active_config_descriptor(device, &active.descriptor) != 0) return std::nullopt;
    PrinterInterface found;
    libusb_device_descriptor deviceDescriptor {};
    if (libusb_get_device_descriptor(device, &deviceDescriptor) != 0) return std::nullopt;
    for (uint8_t i = 0; i < deviceDescriptor.bNumConfigurations; ++i) {
        ConfigDescriptor config;
        if (libusb_get_config_descriptor(device, i, &config.descriptor) == 0 &&
            config.descriptor->bConfigurationValue == active.descriptor->bConfigurationValue) {
            found.configIndex = i;
            break;
        }
    }
    for (int i = 0; i < active.descriptor->bNumInterfaces; ++i) {
        const libusb_interface& interface = active.descriptor->interface[i];
        for (int a = 0; a < interface.num_altsetting; ++a) {
            const libusb_interface_descriptor& alt = interface.altsetting[a];
            if (alt.bInterfaceClass != kPrinterClass) continue;
            found.bulkIn = found.bulkOut = 0;
            for (int e = 0; e < alt.bNumEndpoints; ++e) {
                const libusb_endpoint_descriptor& endpoint = alt.endpoint[e];
                if ((endpoint.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) != LIBUSB_TRANSFER_TYPE_BULK) continue;
                uint8_t& slot = (endpoint.bEndpointAddress & LIBUSB_ENDPOINT_IN) ? found.bulkIn : found.bulkOut;
                if (slot == 0) slot = endpoint.bEndpointAddress;
            }
            if (found.bulkIn != 0 && found.bulkOut != 0) {
                found.number = alt.bInterfaceNumber;
                found.altSetting = alt.bAlternateSetting;
                return found;
            }
        }
    }
    return std::nullopt;
}

std::string DevicePathOf(libusb_device* device) {
    char path[32];
    std::snprintf(path, sizeof path, "/dev/bus/usb/%03u/%03u", libusb_get_bus_number(device),
                  libusb_get_device_address(device));
    return path;
}

struct DeviceList {
    std::string failure;  // why there is no context
    ContextRef context = Context(&failure);
    libusb_device** devices = nullptr;
    ssize_t count = 0;
    DeviceList() {
        if (context) count = libusb_get_device_list(context.get(), &devices);
        if (count < 0) count = 0;
    }
    ~DeviceList() {
        if (devices) libusb_free_device_list(devices, 1);
    }
    libusb_device** begin() const { return devices; }
    libusb_device** end() const { return devices + count; }
};

// Claims the printer interface, trying again while someone else holds it (another
// program's exchange, the spooler's backend printing) until the wait runs out. libusb's
// code: 0 when claimed, LIBUSB_ERROR_BUSY when it stayed held.
int ClaimInterface(libusb_device_handle* handle, const PrinterInterface& interface, const ClaimWait& wait) {
    const TimeBudget deadline(wait.clock, wait.timeoutMs);
    int rc = libusb_claim_interface(handle, interface.number);
    while (rc == LIBUSB_ERROR_BUSY && deadline.Left() > 0) {
        deadline.OnClock().Sleep(kClaimRetryMs);
        rc = libusb_claim_interface(handle, interface.number);
    }
    if (rc == 0 && interface.altSetting != 0) {
        rc = libusb_set_interface_alt_setting(handle, interface.number, interface.altSetting);
        if (rc != 0) libusb_release_interface(handle, interface.number);
    }
    return rc;
}

// Holds the printer interface for one transfer, unless the exchange it belongs to holds
// it already.
class Claim {
public:
    Claim(libusb_device_handle* handle, const PrinterInterface& interface, const ClaimWait& wait, bool held = false)
        : handle_(handle), number_(interface.number), held_(held) {
        if (!held_) result_ = ClaimInterface(handle_, interface, wait);
        claimed_ = !held_ && result_ == 0;
    }
    ~Claim() {
        if (claimed_) libusb_release_interface(handle_, number_);
    }
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
    explicit operator bool() const { return held_ || claimed_; }
    // Another program held the interface for the whole wait.
    bool StayedBusy() const { return result_ == LIBUSB_ERROR_BUSY; }

private:
    libusb_device_handle* handle_;
    int number_;
    bool held_;
    int result_ = 0;
    bool claimed_ = false;
};

// The IEEE-1284 device ID without its 2-byte big-endian length, at most maxText bytes.
// The caller holds the claim.
std::optional<std::string> ReadDeviceId(libusb_device_handle* handle, const PrinterInterface& interface,
                                        size_t maxText) {
    std::vector<unsigned char> reply(std::min<size_t>(maxText + 2, kMaxControlData));
    const int got = libusb_control_transfer(handle, kClassInterfaceIn, kGetDeviceId, interface.configIndex,
                                            static_cast<uint16_t>(interface.number << 8 | interface.altSetting),
                                            reply.data(), static_cast<uint16_t>(reply.size()), kControlTimeoutMs);
    if (got < 2) return std::nullopt;
    const size_t declared = static_cast<size_t>(reply[0]) << 8 | reply[1];
    if (declared < 2) return std::nullopt;
    // Never trust the declared length beyond what actually arrived.
    const size_t text = std::min({declared - 2, static_cast<size_t>(got) - 2, maxText});
    return std::string(reinterpret_cast<const char*>(reply.data()) + 2, text);
}

std::string StringDescriptor(libusb_device_handle* handle, uint8_t index) {
    if (index == 0) return {};
    unsigned char text[256];
    const int got = libusb_get_string_descriptor_ascii(handle, index, text, sizeof text);
    return got > 0 ? std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(got)) : std::string();
}

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The value of the first of `keys` present in an IEEE-1284 ID ("MFG:Halvik;MDL:VSP-30T;").
std::string DeviceIdValue(const std::string& id, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        size_t start = 0;
        while (start < id.size()) {
            size_t end = id.find(';', start);
            if (end == std::string::npos) end = id.size();
            const std::string field = id.substr(start, end - start);
            const size_t colon = field.find(':');
            if (colon != std::string::npos && strcasecmp(Trim(field.substr(0, colon)).c_str(), key) == 0)
                return Trim(field.substr(colon + 1));
            start = end + 1;
        }
    }
    return {};
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> PercentDecode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = HexDigit(text[i + 1]), low = HexDigit(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high << 4 | low);
        i += 2;
    }
    return out;
}

struct UsbUri {
    std::string make;
    std::string model;
    std::optional<std::string> serial;
};

// "usb://MAKE/MODEL?serial=S[&...]" with percent-encoded parts, as the spooler writes it.
std::optional<UsbUri> ParseUsbUri(const std::string& uri) {
    constexpr const char* kScheme = "usb://";
    if (uri.size() <= std::strlen(kScheme) || strncasecmp(uri.c_str(), kScheme, std::strlen(kScheme)) != 0)
        return std::nullopt;
    const std::string rest = uri.substr(std::strlen(kScheme));
    const size_t slash = rest.find('/');
    if (slash == std::string::npos) return std::nullopt;
    const size_t question = rest.find('?', slash);
    auto make = PercentDecode(rest.substr(0, slash));
    auto model = PercentDecode(rest.substr(slash + 1, question == std::string::npos ? std::string::npos : question - slash - 1));
    if (!make || !model || make->empty() || model->empty()) return std::nullopt;
    UsbUri parsed {*make, *model, std::nullopt};
    if (question != std::string::npos) {
        const std::string query = rest.substr(question + 1);
        size_t start = 0;
        while (start <= query.size()) {
            size_t end = query.find('&', start);
            if (end == std::string::npos) end = query.size();
            const std::string option = query.substr(start, end - start);
            if (option.rfind("serial=", 0) == 0) {
                parsed.serial = PercentDecode(option.substr(7));
                if (!parsed.serial) return std::nullopt;
            }
            start = end + 1;
        }
    }
    return parsed;
}

// Null on failure, with libusb's code in `error` when given.
libusb_device_handle* OpenForExchanges(libusb_device* device, int* error = nullptr) {
    libusb_device_handle* handle = nullptr;
    const int rc = libusb_open(device, &handle);
    if (error) *error = rc;
    if (rc != 0) return nullptr;
    // Lets each exchange take the interface from a kernel printer driver and give it back.
    libusb_set_auto_detach_kernel_driver(handle, 1);
    return handle;
}

// What a user who may not write a printer's node is told: the machine is there, and how
// to be let in (libusb needs write access for its requests).
std::string NotThisUsers(const std::string& devicePath) {
    std::string group = "lp";
    struct stat node {};
    if (stat(devicePath.c_str(), &node) == 0) {
        struct group entry {};
        struct group* found = nullptr;
        char names[1024];
        if (getgrgid_r(node.st_gid, &entry, names, sizeof names, &found) == 0 && found) group = found->gr_name;
    }
    return "the USB printer at " + devicePath + " is attached, but this user may not use it: only who may write " +
           "its device node can (here group \"" + group + "\"). Log in at this computer's own seat, to whose user " +
           "the package's udev rule gives access (plug the machine in again once after installing), or have an " +
           "administrator add this user to group \"" + group + "\" and log in again";
}

class LibusbPrinter final : public UsbPrinterDevice {
public:
    LibusbPrinter(libusb_device_handle* handle, const PrinterInterface& interface, const ClaimWait& wait)
        : handle_(handle), interface_(interface), wait_(wait) {}
    ~LibusbPrinter() override { libusb_close(handle_); }

    Hold HoldInterface(const ClaimWait& wait) override {
        if (holds_ > 0) {
            ++holds_;
            return Hold::Held;
        }
        const int rc = ClaimInterface(handle_, interface_, wait);
        if (rc == 0) holds_ = 1;
        return rc == 0 ? Hold::Held : rc == LIBUSB_ERROR_BUSY ? Hold::Busy : Hold::Failed;
    }

    void Let() override {
        if (holds_ > 0 && --holds_ == 0) libusb_release_interface(handle_, interface_.number);
    }

    int ControlIn(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, void* buffer,
                  uint16_t length) override {
        if (!(requestType & LIBUSB_ENDPOINT_IN) || (length > 0 && !buffer)) return -1;
        Claim claim(handle_, interface_, wait_, holds_ > 0);
        if (!claim) return -1;
        const int got = libusb_control_transfer(handle_, requestType, request, value, index,
                                                static_cast<unsigned char*>(buffer), length, kControlTimeoutMs);
        return got < 0 ? -1 : got;
    }

    bool ControlOut(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, const void* data,
                    uint16_t length) override {
        if ((requestType & LIBUSB_ENDPOINT_IN) || (length > 0 && !data)) return false;
        Claim claim(handle_, interface_, wait_, holds_ > 0);
        if (!claim) return false;
        // libusb takes a mutable buffer for both directions; an OUT transfer only reads it.
        auto* bytes = static_cast<unsigned char*>(const_cast<void*>(data));
        return libusb_control_transfer(handle_, requestType, request, value, index, bytes, length, kControlTimeoutMs) ==
               length;
    }

    bool DeviceId(char* buffer, size_t length) override {
        if (!buffer || length == 0) return false;
        Claim claim(handle_, interface_, wait_, holds_ > 0);
        if (!claim) return false;
        auto id = ReadDeviceId(handle_, interface_, length - 1);
        if (!id) return false;
        std::memcpy(buffer, id->data(), id->size());
        buffer[id->size()] = '\0';
        return true;
    }

    int BulkRead(void* buffer, size_t length, unsigned timeoutMs) override {
        if (length > 0 && !buffer) return -1;
        Claim claim(handle_, interface_, wait_, holds_ > 0);
        if (!claim) return -1;
        int done = 0;
        const int rc = libusb_bulk_transfer(handle_, interface_.bulkIn, static_cast<unsigned char*>(buffer),
                                            static_cast<int>(std::min<size_t>(length, INT_MAX)), &done,
                                            LibusbTimeout(timeoutMs));
        // A time-out still hands over whatever arrived before it.
        return rc == 0 || rc == LIBUSB_ERROR_TIMEOUT ? done : -1;
    }

    bool BulkWrite(const void* data, size_t length, unsigned timeoutMs) override {
        if (length == 0) return true;
        if (!data) return false;
        Claim claim(handle_, interface_, wait_, holds_ > 0);
        if (!claim) return false;
        auto* bytes = static_cast<unsigned char*>(const_cast<void*>(data));
        while (length > 0) {
            const int piece = static_cast<int>(std::min<size_t>(length, INT_MAX));
            int done = 0;
            if (libusb_bulk_transfer(handle_, interface_.bulkOut, bytes, piece, &done, LibusbTimeout(timeoutMs)) != 0 ||
                done != piece)
                return false;
            bytes += piece;
            length -= static_cast<size_t>(piece);
        }
        return true;
    }

private:
    // Outlives the handle: closed in the destructor's body, the context ends after it.
    ContextRef context_ = Context();
    libusb_device_handle* handle_;
    PrinterInterface interface_;
    ClaimWait wait_;
    int holds_ = 0;
};

bool SerialMatches(libusb_device_handle* handle, libusb_device* device, const std::string& id,
                   const std::string& serial) {
    if (DeviceIdValue(id, {"SN", "SERN"}) == serial) return true;
    libusb_device_descriptor descriptor {};
    return libusb_get_device_descriptor(device, &descriptor) == 0 &&
           StringDescriptor(handle, descriptor.iSerialNumber) == serial;
}

}  // namespace

std::string UsbPrinterDevice::FindDevicePath(const std::string& deviceUri, const ClaimWait& wait, std::string* why) {
    const auto uri = ParseUsbUri(deviceUri);
    if (!uri) return {};
    std::string refused;  // a printer this user may not open, which may be the one asked for
    std::string busy;     // a printer whose interface another program held for the whole wait
    // One wait for the whole search, however many printers are held.
    const TimeBudget deadline(wait.clock, wait.timeoutMs);
    const DeviceList devices;
    if (why && !devices.context) *why = devices.failure;
    for (libusb_device* device : devices) {
        const auto interface = FindPrinterInterface(device);
        if (!interface) continue;
        int error = 0;
        libusb_device_handle* handle = OpenForExchanges(device, &error);
        if (error == LIBUSB_ERROR_ACCESS && refused.empty()) refused = DevicePathOf(device);
        if (!handle) continue;
        bool matches = false;
        {
            Claim claim(handle, *interface, {&deadline.OnClock(), deadline.Left()});
            if (claim.StayedBusy() && busy.empty()) busy = DevicePathOf(device);
            std::optional<std::string> id;
            if (claim) id = ReadDeviceId(handle, *interface, kMaxControlData - 2);
            matches = id && DeviceIdValue(*id, {"MFG", "MANUFACTURER"}) == uri->make &&
                      DeviceIdValue(*id, {"MDL", "MODEL"}) == uri->model &&
                      (!uri->serial || SerialMatches(handle, device, *id, *uri->serial));
        }
        libusb_close(handle);
        if (matches) return DevicePathOf(device);
    }
    if (why && !refused.empty())
        *why = "no machine this user may open answers to \"" + deviceUri + "\"; " + NotThisUsers(refused);
    else if (why && !busy.empty())
        *why = "no machine answered to \"" + deviceUri + "\" within " + std::to_string(wait.timeoutMs) +
               " ms: the printer at " + busy + " stayed claimed by another program (a print job, or a program " +
               "that does not wait for its turn) all that time";
    return {};
}

std::unique_ptr<UsbPrinterDevice> UsbPrinterDevice::Open(const std::string& devicePath, const ClaimWait& wait,
                                                         std::string* why) {
    unsigned bus = 0, address = 0;
    int consumed = 0;
    if (std::sscanf(devicePath.c_str(), "/dev/bus/usb/%3u/%3u%n", &bus, &address, &consumed) != 2 ||
        static_cast<size_t>(consumed) != devicePath.size())
        return nullptr;
    const DeviceList devices;
    if (why && !devices.context) *why = devices.failure;
    for (libusb_device* device : devices) {
        if (libusb_get_bus_number(device) != bus || libusb_get_device_address(device) != address) continue;
        const auto interface = FindPrinterInterface(device);
        int error = 0;
        libusb_device_handle* handle = interface ? OpenForExchanges(device, &error) : nullptr;
        if (error == LIBUSB_ERROR_ACCESS && why) *why = NotThisUsers(devicePath);
        if (!handle) return nullptr;
        return std::make_unique<LibusbPrinter>(handle, *interface, wait);
    }
    return nullptr;
}

}  // namespace halvik
