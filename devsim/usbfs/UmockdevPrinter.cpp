#include "devsim/usbfs/UmockdevPrinter.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>
#include <vector>

#include <dlfcn.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <umockdev.h>

namespace devsim {

namespace {

constexpr uint8_t kBulkOut = 0x01;
constexpr uint8_t kBulkIn = 0x82;
constexpr uint8_t kStringManufacturer = 1, kStringProduct = 2, kStringSerial = 3;
constexpr uint8_t kGetDescriptor = 6;
constexpr uint8_t kStringDescriptor = 3;
constexpr size_t kSetupSize = 8;

// One testbed for the process. A process that runs under umockdev-wrapper makes it before
// main, because a libusb context binds to the device tree it sees when it is made; a
// context made before the testbed never sees emulated devices. A host that only serves
// its children (which it starts with the preload) makes it with its first printer, so it
// lands in the folder the host chose, and closes it when it is done.
class Testbed {
public:
    static Testbed& Get() {
        static Testbed testbed;
        return testbed;
    }
    UMockdevTestbed* bed() {
        if (!bed_) bed_ = umockdev_testbed_new();
        return bed_;
    }
    void Close() {
        if (bed_) g_object_unref(bed_);
        bed_ = nullptr;
    }
    std::mutex mutex;
    std::set<int> addresses;

private:
    Testbed() = default;
    ~Testbed() { Close(); }
    UMockdevTestbed* bed_ = nullptr;
};
constexpr char kPreload[] = "libumockdev-preload.so.0";

// The preload is loaded into this process: it runs under umockdev-wrapper.
bool PreloadInProcess() {
    void* preload = dlopen(kPreload, RTLD_NOW | RTLD_NOLOAD);
    if (preload) dlclose(preload);
    return preload != nullptr;
}

// The programs this process starts get the preload.
bool PreloadForChildren() {
    const char* preload = std::getenv("LD_PRELOAD");
    return preload && std::strstr(preload, kPreload);
}

[[maybe_unused]] const bool kTestbedMadeBeforeMain = PreloadInProcess() && Testbed::Get().bed();

std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string text;
    char digits[3];
    for (uint8_t byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text;
}

// Device descriptor, then one configuration with one printer-class interface (07/01/02,
// bidirectional) and its bulk OUT and bulk IN endpoints.
std::vector<uint8_t> Descriptors(uint16_t vendorId, uint16_t productId) {
    return {18, 1, 0x00, 0x02, 0, 0, 0, 64,
            static_cast<uint8_t>(vendorId), static_cast<uint8_t>(vendorId >> 8),
            static_cast<uint8_t>(productId), static_cast<uint8_t>(productId >> 8),
            0x00, 0x01, kStringManufacturer, kStringProduct, kStringSerial, 1,
            9, 2, 32, 0, 1, 1, 0, 0xC0, 50,
            9, 4, 0, 0, 2, 7, 1, 2, 0,
            7, 5, kBulkOut, 2, 0x00, 0x02, 0,
            7, 5, kBulkIn, 2, 0x00, 0x02, 0};
}

// A USB string descriptor: length, type 3, UTF-16LE text (at most 126 code units).
int StringDescriptor(const std::string& text, uint8_t* out, size_t capacity) {
    std::vector<uint8_t> descriptor {0, kStringDescriptor};
    glong units = 0;
    gunichar2* utf16 = g_utf8_to_utf16(text.c_str(), -1, nullptr, &units, nullptr);
    for (glong i = 0; utf16 && i < std::min<glong>(units, 126); ++i) {
        descriptor.push_back(static_cast<uint8_t>(utf16[i]));
        descriptor.push_back(static_cast<uint8_t>(utf16[i] >> 8));
    }
    g_free(utf16);
    descriptor[0] = static_cast<uint8_t>(descriptor.size());
    const size_t n = std::min(descriptor.size(), capacity);
    std::copy_n(descriptor.begin(), n, out);
    return static_cast<int>(n);
}

}  // namespace

// State shared between the owner and umockdev's worker thread, which may still be in an
// ioctl while the owner unplugs the device.
struct UmockdevPrinter::Device {
    // A submitted URB, with the client that submitted it (reaps return only its own).
    struct Urb {
        UMockdevIoctlClient* client;
        UMockdevIoctlData* data;
        usbdevfs_urb* urb() const { return reinterpret_cast<usbdevfs_urb*>(data->data); }
    };

    std::mutex mutex;
    UsbFunction* function;  // null once unplugged
    std::atomic<bool> busy {false};
    std::deque<Urb> reapable;
    std::deque<Urb> waitingIn;  // bulk IN with nothing to send yet
    // The client (one open of the device node, in any process) that holds the interface:
    // as in the kernel, a second claimer is refused while the holder is still connected.
    UMockdevIoctlClient* holder = nullptr;

    explicit Device(UsbFunction& f) : function(&f) {}
    ~Device() {
        for (auto* queue : {&reapable, &waitingIn})
            for (Urb& urb : *queue) Drop(urb);
        SetHolder(nullptr);
    }

    void SetHolder(UMockdevIoctlClient* client) {
        if (client) g_object_ref(client);
        if (holder) g_object_unref(holder);
        holder = client;
    }

    // Another connected client holds the interface.
    bool HeldByOther(UMockdevIoctlClient* client) {
        if (holder && !umockdev_ioctl_client_get_connected(holder)) SetHolder(nullptr);
        return holder && holder != client;
    }

    static void Drop(Urb& urb) {
        umockdev_ioctl_data_unref(urb.data);
        g_object_unref(urb.client);
    }

    bool Present() const { return function && function->Present(); }

    // Standard requests the host answers itself; everything of vendor or class type is
    // the function's. Returns the data-stage length, or -1 to stall.
    int Control(const UsbSetup& setup, uint8_t* data) {
        const bool in = setup.requestType & 0x80;
        if ((setup.requestType & 0x60) != 0)
            return in ? function->ControlIn(setup, data) : (function->ControlOut(setup, data) ? setup.length : -1);
        if (setup.requestType == 0x80 && setup.request == kGetDescriptor && setup.value >> 8 == kStringDescriptor) {
            switch (setup.value & 0xFF) {
            case 0: {
                const uint8_t languages[] = {4, kStringDescriptor, 0x09, 0x04};  // English (US)
                const size_t n = std::min<size_t>(sizeof languages, setup.length);
                std::copy_n(languages, n, data);
                return static_cast<int>(n);
            }
            case kStringManufacturer: return StringDescriptor(function->Manufacturer(), data, setup.length);
            case kStringProduct: return StringDescriptor(function->Product(), data, setup.length);
            case kStringSerial: return StringDescriptor(function->SerialNumber(), data, setup.length);
            }
        }
        return -1;
    }

    // Completes a waiting bulk IN when the function has something to send.
    bool TryBulkIn(Urb& pending) {
        usbdevfs_urb* urb = pending.urb();
        if (!Present()) {
            urb->status = -ENODEV;
            return true;
        }
        if (urb->buffer_length <= 0) return true;
        const int n = function->BulkIn(static_cast<uint8_t*>(urb->buffer), static_cast<size_t>(urb->buffer_length));
        if (n == 0) return false;
        if (n < 0)
            urb->status = -EPIPE;
        else
            urb->actual_length = std::min(n, urb->buffer_length);
        return true;
    }

    void PollWaitingIn() {
        for (auto it = waitingIn.begin(); it != waitingIn.end();) {
            if (!umockdev_ioctl_client_get_connected(it->client)) {
                Drop(*it);
                it = waitingIn.erase(it);
            } else if (TryBulkIn(*it)) {
                reapable.push_back(*it);
                it = waitingIn.erase(it);
            } else {
                ++it;
            }
        }
    }

    void Submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
        UMockdevIoctlData* data = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
        if (!data) return umockdev_ioctl_client_complete(client, -1, EFAULT);
        auto* urb = reinterpret_cast<usbdevfs_urb*>(data->data);
        if (urb->buffer_length < 0) {
            umockdev_ioctl_data_unref(data);
            return umockdev_ioctl_client_complete(client, -1, EINVAL);
        }
        if (urb->buffer_length > 0) {
            // Loads the client's buffer; urb->buffer now points at the local copy, which is
            // written back when the URB is reaped.
            UMockdevIoctlData* buffer = umockdev_ioctl_data_resolve(data, offsetof(usbdevfs_urb, buffer),
                                                                    static_cast<gsize>(urb->buffer_length), nullptr);
            if (!buffer) {
                umockdev_ioctl_data_unref(data);
                return umockdev_ioctl_client_complete(client, -1, EFAULT);
            }
            umockdev_ioctl_data_unref(buffer);
        }
        const int error = Start(urb);
        if (error != 0) {
            umockdev_ioctl_data_unref(data);
            return umockdev_ioctl_client_complete(client, -1, error);
        }
        Urb submitted {static_cast<UMockdevIoctlClient*>(g_object_ref(client)), data};
        const bool waiting = urb->type == USBDEVFS_URB_TYPE_BULK && urb->endpoint == kBulkIn && !TryBulkIn(submitted);
        (waiting ? waitingIn : reapable).push_back(submitted);
        umockdev_ioctl_client_complete(client, 0, 0);
    }

    // Runs a control or bulk OUT transfer at once; bulk IN is left to TryBulkIn. Returns
    // the submission's errno, 0 when accepted.
    int Start(usbdevfs_urb* urb) {
        if (!Present()) return ENODEV;
        urb->status = 0;
        urb->actual_length = 0;
        auto* buffer = static_cast<uint8_t*>(urb->buffer);
        const auto length = static_cast<size_t>(urb->buffer_length);
        if (urb->type == USBDEVFS_URB_TYPE_CONTROL) {
            if (length < kSetupSize) return EINVAL;
            const UsbSetup setup {buffer[0], buffer[1], static_cast<uint16_t>(buffer[2] | buffer[3] << 8),
                                  static_cast<uint16_t>(buffer[4] | buffer[5] << 8),
                                  static_cast<uint16_t>(buffer[6] | buffer[7] << 8)};
            if (kSetupSize + setup.length > length) return EINVAL;
            const int n = Control(setup, buffer + kSetupSize);
            if (n < 0)
                urb->status = -EPIPE;
            else
                urb->actual_length = std::min<int>(n, setup.length);
            return 0;
        }
        if (urb->type != USBDEVFS_URB_TYPE_BULK || (urb->endpoint != kBulkOut && urb->endpoint != kBulkIn)) return EINVAL;
        if (urb->endpoint == kBulkOut) {
            if (function->BulkOut(buffer, length))
                urb->actual_length = urb->buffer_length;
            else
                urb->status = -EPIPE;
        }
        return 0;
    }

    // Cancels a waiting URB of this client; it is then reaped with -ENOENT, as the kernel
    // does when libusb gives up on a transfer at its time-out.
    void Discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
        const gulong address = *reinterpret_cast<const gulong*>(arg->data);
        for (auto it = waitingIn.begin(); it != waitingIn.end(); ++it) {
            if (it->client != client || it->data->client_addr != address) continue;
            it->urb()->status = -ENOENT;
            it->urb()->actual_length = 0;
            reapable.push_back(*it);
            waitingIn.erase(it);
            return umockdev_ioctl_client_complete(client, 0, 0);
        }
        umockdev_ioctl_client_complete(client, -1, EINVAL);
    }

    // libusb reaps without delay whenever the device node polls ready, which an emulated
    // node always does; that loop is also what lets a waiting bulk IN see new data. A
    // blocking reap is answered the same way rather than stalling the shared worker.
    void Reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
        PollWaitingIn();
        for (auto it = reapable.begin(); it != reapable.end(); ++it) {
            if (it->client != client) continue;
            UMockdevIoctlData* slot = umockdev_ioctl_data_resolve(arg, 0, sizeof(gpointer), nullptr);
            if (!slot) return umockdev_ioctl_client_complete(client, -1, EFAULT);
            umockdev_ioctl_data_set_ptr(slot, 0, it->data);
            umockdev_ioctl_data_unref(slot);
            Drop(*it);
            reapable.erase(it);
            return umockdev_ioctl_client_complete(client, 0, 0);
        }
        umockdev_ioctl_client_complete(client, -1, EAGAIN);
    }

    // Releasing the interface ends the client's transfers still waiting, as in the kernel.
    void Release(UMockdevIoctlClient* client) {
        for (auto it = waitingIn.begin(); it != waitingIn.end();) {
            if (it->client == client) {
                Drop(*it);
                it = waitingIn.erase(it);
            } else {
                ++it;
            }
        }
    }

    // The interface number an ioctl names (its first 32-bit word), or -1.
    static int InterfaceOf(UMockdevIoctlData* arg) {
        UMockdevIoctlData* value = umockdev_ioctl_data_resolve(arg, 0, sizeof(uint32_t), nullptr);
        if (!value) return -1;
        const int number = static_cast<int>(*reinterpret_cast<const uint32_t*>(value->data));
        umockdev_ioctl_data_unref(value);
        return number;
    }

    void Handle(UMockdevIoctlClient* client) {
        std::lock_guard<std::mutex> lock(mutex);
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        switch (umockdev_ioctl_client_get_request(client)) {
        case USBDEVFS_GET_CAPABILITIES: {
            UMockdevIoctlData* caps = umockdev_ioctl_data_resolve(arg, 0, sizeof(uint32_t), nullptr);
            if (!caps) return umockdev_ioctl_client_complete(client, -1, EFAULT);
            *reinterpret_cast<uint32_t*>(caps->data) = USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM;
            umockdev_ioctl_data_unref(caps);
            return umockdev_ioctl_client_complete(client, 0, 0);
        }
        case USBDEVFS_GETDRIVER:
        case USBDEVFS_IOCTL:  // no kernel driver to ask about, detach or re-attach
            return umockdev_ioctl_client_complete(client, -1, ENODATA);
        case USBDEVFS_CLAIMINTERFACE:
        case USBDEVFS_DISCONNECT_CLAIM: {
            const int error = InterfaceOf(arg) != 0       ? EINVAL
                              : !Present()                ? ENODEV
                              : busy || HeldByOther(client) ? EBUSY
                                                          : 0;
            if (!error) SetHolder(client);
            return umockdev_ioctl_client_complete(client, error ? -1 : 0, error);
        }
        case USBDEVFS_RELEASEINTERFACE:
            if (InterfaceOf(arg) != 0) return umockdev_ioctl_client_complete(client, -1, EINVAL);
            Release(client);
            if (holder == client) SetHolder(nullptr);
            return umockdev_ioctl_client_complete(client, 0, 0);
        case USBDEVFS_SETINTERFACE:
        case USBDEVFS_SETCONFIGURATION:
        case USBDEVFS_CLEAR_HALT:
        case USBDEVFS_RESETEP:
        case USBDEVFS_RESET:
            return umockdev_ioctl_client_complete(client, Present() ? 0 : -1, Present() ? 0 : ENODEV);
        case USBDEVFS_SUBMITURB: return Submit(client, arg);
        case USBDEVFS_DISCARDURB: return Discard(client, arg);
        case USBDEVFS_REAPURB:
        case USBDEVFS_REAPURBNDELAY: return Reap(client, arg);
        default: return umockdev_ioctl_client_complete(client, -1, ENOTTY);
        }
    }
};

namespace {

// The lowest free address; the caller holds the testbed's mutex.
int TakeAddress(Testbed& testbed) {
    int address = 2;  // 1 is the root hub's on a real bus
    while (testbed.addresses.count(address)) ++address;
    if (address > 127) throw std::runtime_error("no free USB address");
    testbed.addresses.insert(address);
    return address;
}

// A device record without a device node: a hub (class 9) or a vendor-specific function.
std::string PlainDeviceRecord(const std::string& sysPath, int address, uint8_t deviceClass, const std::string& serial) {
    const std::vector<uint8_t> descriptor {18, 1, 0x00, 0x02, deviceClass, 0, 0, 64, 0x2B, 0x1A, 0xF0, 0x00,
                                           0x00, 0x01, 0, 0, 0, 1};
    const std::string serialLine = serial.empty() ? std::string() : "A: serial=" + serial + "\\n\n";
    char record[1024];
    std::snprintf(record, sizeof record,
                  "P: %s\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: BUSNUM=001\nE: DEVNUM=%03d\n"
                  "A: busnum=1\\n\nA: devnum=%d\\n\nA: speed=480\\n\nA: bDeviceClass=%02x\\n\n%s"
                  "H: descriptors=%s\n",
                  sysPath.substr(4).c_str(), address, address, deviceClass,
                  serialLine.c_str(), Hex(descriptor).c_str());
    return record;
}

}  // namespace

UmockdevHub::UmockdevHub() {
    Testbed& testbed = Testbed::Get();
    std::lock_guard<std::mutex> lock(testbed.mutex);
    address_ = TakeAddress(testbed);
    name_ = "1-" + std::to_string(address_);
    sysPath_ = "/sys/devices/usb1/" + name_;
    umockdev_testbed_add_from_string(testbed.bed(), PlainDeviceRecord(sysPath_, address_, 9, "").c_str(), nullptr);
}

UmockdevHub::~UmockdevHub() {
    Testbed& testbed = Testbed::Get();
    std::lock_guard<std::mutex> lock(testbed.mutex);
    for (const auto& [address, sysPath] : devices_) {
        umockdev_testbed_remove_device(testbed.bed(), sysPath.c_str());
        testbed.addresses.erase(address);
    }
    umockdev_testbed_remove_device(testbed.bed(), sysPath_.c_str());
    testbed.addresses.erase(address_);
}

void UmockdevHub::AddDevice(int port, const std::string& serial) {
    Testbed& testbed = Testbed::Get();
    std::lock_guard<std::mutex> lock(testbed.mutex);
    const int address = TakeAddress(testbed);
    const std::string sysPath = sysPath_ + "/" + name_ + "." + std::to_string(port);
    umockdev_testbed_add_from_string(testbed.bed(), PlainDeviceRecord(sysPath, address, 0xFF, serial).c_str(), nullptr);
    devices_.emplace_back(address, sysPath);
}

UmockdevPrinter::UmockdevPrinter(UsbFunction& function, uint16_t vendorId, uint16_t productId)
    : UmockdevPrinter(function, vendorId, productId, nullptr, 0) {}

UmockdevPrinter::UmockdevPrinter(UsbFunction& function, uint16_t vendorId, uint16_t productId, const UmockdevHub& hub,
                                 int port)
    : UmockdevPrinter(function, vendorId, productId, &hub, port) {}

UmockdevPrinter::UmockdevPrinter(UsbFunction& function, uint16_t vendorId, uint16_t productId, const UmockdevHub* hub,
                                 int port)
    : device_(std::make_shared<Device>(function)) {
    // Without the preload libusb sees the real system and the device would be invisible.
    if (!PreloadInProcess() && !PreloadForChildren())
        throw std::runtime_error("UmockdevPrinter needs umockdev-wrapper, or the preload for the programs it starts");
    Testbed& testbed = Testbed::Get();
    std::lock_guard<std::mutex> lock(testbed.mutex);
    address_ = TakeAddress(testbed);

    char path[64];
    std::snprintf(path, sizeof path, "/dev/bus/usb/001/%03d", address_);
    devicePath_ = path;
    sysPath_ = hub ? hub->SysPath() + "/" + hub->Name() + "." + std::to_string(port)
                   : "/sys/devices/usb1/1-" + std::to_string(address_);

    auto* handler = umockdev_ioctl_base_new();
    handler_ = handler;
    // The handler keeps the state alive for ioctls still running after the owner is gone.
    using Handler = gboolean (*)(UMockdevIoctlBase*, UMockdevIoctlClient*, gpointer);
    Handler onIoctl = [](UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data) -> gboolean {
        (*static_cast<std::shared_ptr<Device>*>(data))->Handle(client);
        return TRUE;
    };
    g_signal_connect_data(
        handler, "handle-ioctl", G_CALLBACK(onIoctl), new std::shared_ptr<Device>(device_),
        [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Device>*>(data); }, GConnectFlags(0));
    GError* error = nullptr;
    if (!umockdev_testbed_attach_ioctl(testbed.bed(), devicePath_.c_str(), handler, &error)) {
        const std::string message = error ? error->message : "attach failed";
        g_clear_error(&error);
        g_object_unref(handler);
        testbed.addresses.erase(address_);
        throw std::runtime_error("umockdev: " + message);
    }
    // On a hub the device is listed in full: its serial and its interface.
    const std::string serial = hub ? "A: serial=" + function.SerialNumber() + "\\n\n" : std::string();
    char record[1024];
    std::snprintf(record, sizeof record,
                  "P: %s\nN: bus/usb/001/%03d\n"
                  "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DEVNAME=/dev/bus/usb/001/%03d\n"
                  "E: BUSNUM=001\nE: DEVNUM=%03d\n"
                  "A: busnum=1\\n\nA: devnum=%d\\n\nA: speed=480\\n\nA: bConfigurationValue=1\\n\n%s"
                  "H: descriptors=%s\n",
                  sysPath_.substr(4).c_str(), address_, address_, address_, address_, serial.c_str(),
                  Hex(Descriptors(vendorId, productId)).c_str());
    umockdev_testbed_add_from_string(testbed.bed(), record, nullptr);
    if (hub) {
        const std::string name = sysPath_.substr(sysPath_.rfind('/') + 1);
        interfacePath_ = sysPath_ + "/" + name + ":1.0";
        const std::string interface = "P: " + interfacePath_.substr(4) +
                                      "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\n"
                                      "A: bInterfaceNumber=00\\n\nA: bInterfaceClass=07\\n\n"
                                      "A: bInterfaceSubClass=01\\n\nA: bInterfaceProtocol=02\\n\n";
        umockdev_testbed_add_from_string(testbed.bed(), interface.c_str(), nullptr);
    }
    // The uevent reaches programs already watching; it needs the preload in this process
    // to find the device. Programs started later find it by enumerating.
    if (PreloadInProcess()) umockdev_testbed_uevent(testbed.bed(), sysPath_.c_str(), "add");
}

UmockdevPrinter::~UmockdevPrinter() {
    {
        std::lock_guard<std::mutex> lock(device_->mutex);
        device_->function = nullptr;
    }
    Testbed& testbed = Testbed::Get();
    std::lock_guard<std::mutex> lock(testbed.mutex);
    if (PreloadInProcess()) umockdev_testbed_uevent(testbed.bed(), sysPath_.c_str(), "remove");
    umockdev_testbed_detach_ioctl(testbed.bed(), devicePath_.c_str(), nullptr);
    if (!interfacePath_.empty()) umockdev_testbed_remove_device(testbed.bed(), interfacePath_.c_str());
    umockdev_testbed_remove_device(testbed.bed(), sysPath_.c_str());
    g_object_unref(static_cast<UMockdevIoctlBase*>(handler_));
    testbed.addresses.erase(address_);
}

void UmockdevPrinter::SetBusy(bool busy) { device_->busy = busy; }

void UmockdevPrinter::OpenToEveryUser(bool nodeWritable) const {
    namespace fs = std::filesystem;
    Testbed& testbed = Testbed::Get();
    std::lock_guard<std::mutex> lock(testbed.mutex);
    const fs::path bed = umockdev_testbed_get_root_dir(testbed.bed());
    chmod(bed.c_str(), 0777);  // the programs make (and replace) their event sockets in it
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(bed, error))
        chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0666);
    chmod((bed / devicePath_.substr(1)).c_str(), nodeWritable ? 0666 : 0644);
}

bool UmockdevPrinter::CloseTestbed() {
    Testbed& testbed = Testbed::Get();
    std::lock_guard<std::mutex> lock(testbed.mutex);
    if (!testbed.addresses.empty()) return false;
    testbed.Close();
    return true;
}

}  // namespace devsim
