/*
 * Drives UsbPrinterDevice against printers emulated with umockdev, whose USB function is a
 * ScriptedFunction that replies from set values and records every control request and bulk byte.
 * Tests open a device on the emulated path, make control, device ID and bulk exchanges, and
 * compare the results with what the function recorded. The function's setters change its replies
 * or make it stall or vanish, and the emulated printer can be held busy. Busy waits run on a
 * FreeingClock, a fake clock that frees the interface after a set number of sleeps. The last tests
 * resolve spooler usb: URIs to device paths, directly or through a private CUPS queue.
 */
#include "platform/UsbPrinter.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "devsim/emulator/UsbFunction.h"
#include "devsim/spooler/PrivateCupsd.h"
#include "devsim/usbfs/UmockdevPrinter.h"
#include "platform/Clock.h"
#include "platform/Spooler.h"

using devsim::UmockdevPrinter;
using devsim::UsbSetup;
using halvik::UsbPrinterDevice;
using Bytes = std::vector<uint8_t>;

namespace {

// Vendor ID shared by every emulated printer in these tests.
constexpr uint16_t kVendorId = 0x3F1A;

// A printer function that answers from a script and records what it was sent. It is
// called from umockdev's worker thread, so everything is behind one lock.
class ScriptedFunction : public devsim::UsbFunction {
    // Runs f under mutex_ and passes back its result, void included, so each accessor and callback
    // holds the lock for the whole of its work.
    template <class F>
    auto Locked(F f) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return f();
    }

public:
    ScriptedFunction(std::string deviceId, std::string serial, std::string product = "VSP-30T")
        : deviceId_(std::move(deviceId)), serial_(std::move(serial)), product_(std::move(product)) {
        // The device ID reply starts with its total length, the two length bytes included, high
        // byte first: the fixture's 40-character ID gives length 42 and the bytes 0x00, 0x2A.
        const size_t length = deviceId_.size() + 2;
        idReply_ = {static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
        idReply_.insert(idReply_.end(), deviceId_.begin(), deviceId_.end());
    }

    // One recorded control request: its setup and, for OUT requests, the bytes sent with it.
    struct Control {
        UsbSetup setup;
        Bytes data;
    };

    void SetVendorReply(Bytes reply) { Locked([&] { vendorReply_ = std::move(reply); }); }
    void SetDeviceIdReply(Bytes reply) { Locked([&] { idReply_ = std::move(reply); }); }
    void SetStall(bool stall) { Locked([&] { stall_ = stall; }); }
    void SetPresent(bool present) { Locked([&] { present_ = present; }); }
    void QueueBulkIn(const std::string& piece) { Locked([&] { bulkIn_.push_back(piece); }); }
    // Returns a copy, so the caller can read it while the emulator thread goes on recording.
    std::vector<Control> Controls() { return Locked([&] { return controls_; }); }
    std::string BulkOutBytes() { return Locked([&] { return bulkOut_; }); }

    // Every request is recorded before the stall check, so stalled requests still appear in
    // Controls. The class request GET_DEVICE_ID (type 0xA1, request 0) gets idReply_, and any
    // other IN request gets the vendor reply. Either reply is cut to the requested length, so a
    // 9-byte reply to an 8-byte request gives 8.
    int ControlIn(const UsbSetup& setup, uint8_t* data) override {
        return Locked([&] {
            controls_.push_back({setup, {}});
            if (stall_) return -1;
            const Bytes& reply = setup.requestType == 0xA1 && setup.request == 0 ? idReply_ : vendorReply_;
            const size_t n = std::min<size_t>(reply.size(), setup.length);
            std::copy_n(reply.begin(), n, data);
            return static_cast<int>(n);
        });
    }
    // Records the setup and the data even when stalled; a stall only turns the result into
    // failure.
    bool ControlOut(const UsbSetup& setup, const uint8_t* data) override {
        return Locked([&] {
            controls_.push_back({setup, Bytes(data, data + setup.length)});
            return !stall_;
        });
    }
    // Hands out queued pieces in order, spreading a piece larger than length over several calls: a
    // 20-byte piece read with 8 gives 8 now and the last 12 on the next call. With nothing queued
    // it gives 0, not an error.
    int BulkIn(uint8_t* data, size_t length) override {
        return Locked([&] {
            if (stall_) return -1;
            if (bulkIn_.empty()) return 0;
            std::string& piece = bulkIn_.front();
            const size_t n = std::min(length, piece.size());
            std::copy_n(piece.begin(), n, data);
            piece.erase(0, n);
            if (piece.empty()) bulkIn_.pop_front();
            return static_cast<int>(n);
        });
    }
    // Bytes are appended even when stalled.
    bool BulkOut(const uint8_t* data, size_t length) override {
        return Locked([&] {
            bulkOut_.append(reinterpret_cast<const char*>(data), length);
            return !stall_;
        });
    }
    bool Present() const override { return Locked([&] { return present_; }); }
    // Gives the text built at construction; SetDeviceIdReply changes only the control reply, not
    // this.
    std::string DeviceIdText() const override { return deviceId_; }
    std::string Manufacturer() const override { return "Halvik"; }
    std::string Product() const override { return product_; }
    std::string SerialNumber() const override { return serial_; }

private:
    // Mutable so that the const overrides can lock it too.
    mutable std::mutex mutex_;
    const std::string deviceId_, serial_, product_;
    Bytes idReply_, vendorReply_;
    // By default requests go through and the printer counts as plugged in.
    bool stall_ = false, present_ = true;
    std::deque<std::string> bulkIn_;
    std::string bulkOut_;
    std::vector<Control> controls_;
};

// Compares field by field, so a failure names the field that differs.
void ExpectSetup(const UsbSetup& seen, const UsbSetup& expected) {
    EXPECT_EQ(seen.requestType, expected.requestType);
    EXPECT_EQ(seen.request, expected.request);
    EXPECT_EQ(seen.value, expected.value);
    EXPECT_EQ(seen.index, expected.index);
    EXPECT_EQ(seen.length, expected.length);
}

// One attached VSP-30T and a device opened on it.
class UsbPrinterTest : public ::testing::Test {
protected:
    void SetUp() override {
        device_ = UsbPrinterDevice::Open(printer_.DevicePath());
        ASSERT_TRUE(device_) << printer_.DevicePath();
    }

    // function_ is declared before printer_, which is built on it, so it is constructed first and
    // destroyed last.
    ScriptedFunction function_ {"MFG:Halvik;MDL:VSP-30T;CMD:HVK;SN:V0001;", "V0001"};
    UmockdevPrinter printer_ {function_, kVendorId, 0x0130};
    // Declared last, so the device is closed before the emulated printer goes away.
    std::unique_ptr<UsbPrinterDevice> device_;
};

TEST_F(UsbPrinterTest, VendorRequestsReachTheFunctionAsSent) {
    function_.SetVendorReply({0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99});
    uint8_t status[8] {};
    // The 9-byte vendor reply is cut to the 8 bytes asked for.
    EXPECT_EQ(device_->ControlIn(0xC1, 1, 0x0102, 0, status, sizeof status), 8);
    EXPECT_EQ(Bytes(status, status + 8), (Bytes {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));

    const Bytes payload {0x01, 0x00, 0x20, 0x00, 0xDE, 0xAD, 0x00, 0xBE, 0xEF};
    EXPECT_TRUE(device_->ControlOut(0x41, 1, 0x2001, 0, payload.data(), static_cast<uint16_t>(payload.size())));
    // A request with no data stage is passed on with length 0.
    EXPECT_TRUE(device_->ControlOut(0x41, 1, 0x0005, 0, nullptr, 0));

    const auto controls = function_.Controls();
    ASSERT_EQ(controls.size(), 3u);
    ExpectSetup(controls[0].setup, {0xC1, 1, 0x0102, 0, 8});
    // The recorded length is the 9 payload bytes sent with the request.
    ExpectSetup(controls[1].setup, {0x41, 1, 0x2001, 0, 9});
    EXPECT_EQ(controls[1].data, payload);
    ExpectSetup(controls[2].setup, {0x41, 1, 0x0005, 0, 0});
}

TEST_F(UsbPrinterTest, StalledOrMisdirectedRequestsFail) {
    uint8_t buffer[4];
    // 0x41 has the direction bit clear (host to device), so it cannot be used to read; 0xC1 has it
    // set and cannot be used to write.
    EXPECT_EQ(device_->ControlIn(0x41, 1, 1, 0, buffer, sizeof buffer), -1) << "OUT request type on ControlIn";
    EXPECT_FALSE(device_->ControlOut(0xC1, 1, 1, 0, buffer, sizeof buffer)) << "IN request type on ControlOut";
    EXPECT_TRUE(function_.Controls().empty()) << "misdirected requests must not reach the device";

    // With the function stalled, every kind of exchange fails, the bulk ones included.
    function_.SetStall(true);
    EXPECT_EQ(device_->ControlIn(0xC1, 1, 1, 0, buffer, sizeof buffer), -1);
    EXPECT_FALSE(device_->ControlOut(0x41, 1, 1, 0, buffer, sizeof buffer));
    EXPECT_FALSE(device_->BulkWrite("x", 1, 1000));
    EXPECT_EQ(device_->BulkRead(buffer, sizeof buffer, 1000), -1);
}

TEST_F(UsbPrinterTest, DeviceIdIsTheTextAfterItsLength) {
    char id[256];
    // A 256-byte buffer holds at most 255 characters and a terminator; with the two length bytes,
    // that is the 257 the request must ask for.
    ASSERT_TRUE(device_->DeviceId(id, sizeof id));
    EXPECT_STREQ(id, "MFG:Halvik;MDL:VSP-30T;CMD:HVK;SN:V0001;");
    ASSERT_FALSE(function_.Controls().empty());
    // Class request GET_DEVICE_ID: configuration index 0, interface 0, alternate setting 0.
    ExpectSetup(function_.Controls().back().setup, {0xA1, 0, 0, 0, 257});
}

TEST_F(UsbPrinterTest, DeviceIdNeverReadsBeyondTheReplyOrTheBuffer) {
    struct Case {
        const char* what;
        Bytes reply;
        size_t bufferLength;
        bool ok;
        std::string text;
    };
    // In each reply the first two bytes are the declared length. A 5-byte buffer keeps 4
    // characters and the terminator. A declared 200 with only 6 text bytes sent gives those 6, and
    // a declared 2 is a valid empty ID. A declared 1, below the size of the length bytes, is
    // refused, and so is a one-byte reply.
    const Case cases[] = {
        {"buffer smaller than the ID", {0, 10, 'M', 'F', 'G', ':', 'H', ';', 'M', 'D'}, 5, true, "MFG:"},
        {"declared longer than sent", {0, 200, 'M', 'F', 'G', ':', 'H', ';'}, 64, true, "MFG:H;"},
        {"declared length only", {0, 2}, 64, true, ""},
        {"declared below its own size", {0, 1, 'M', 'F'}, 64, false, ""},
        {"reply of one byte", {0}, 64, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        function_.SetDeviceIdReply(c.reply);
        // Eight '#' bytes past the given length catch any write beyond the buffer.
        std::string buffer(c.bufferLength + 8, '#');
        EXPECT_EQ(device_->DeviceId(buffer.data(), c.bufferLength), c.ok);
        if (c.ok) {
            // On a refusal only the guard bytes are checked, not the buffer's contents.
            EXPECT_EQ(std::string(buffer.c_str()), c.text);
        }
        EXPECT_EQ(buffer.substr(c.bufferLength), std::string(8, '#')) << "wrote past the buffer";
    }
    char one[1];
    // A zero-length buffer cannot even hold the terminator, so it is refused.
    EXPECT_FALSE(device_->DeviceId(one, 0));
}

TEST_F(UsbPrinterTest, BulkDataTravelsBothWays) {
    std::string block(70000, '\0');
    // i % 251 gives a pattern whose period lines up with no power-of-two chunk size, so a chunk
    // lost or sent twice changes the bytes.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i % 251);
    EXPECT_TRUE(device_->BulkWrite(block.data(), block.size(), 5000));
    EXPECT_EQ(function_.BulkOutBytes(), block);

    function_.QueueBulkIn("reply of the machine");
    char in[8];
    // A read smaller than the queued reply takes only its first 8 bytes; the other 12 stay for the
    // next read.
    ASSERT_EQ(device_->BulkRead(in, sizeof in, 1000), 8);
    EXPECT_EQ(std::string(in, 8), "reply of");
    char rest[64];
    ASSERT_EQ(device_->BulkRead(rest, sizeof rest, 1000), 12);
    EXPECT_EQ(std::string(rest, 12), " the machine");
}

TEST_F(UsbPrinterTest, ReadWithNothingToSendGivesZeroAndLosesNothingAfterwards) {
    char in[16];
    EXPECT_EQ(device_->BulkRead(in, sizeof in, 100), 0);
    // A time-out of 0 returns at once with 0 rather than blocking.
    EXPECT_EQ(device_->BulkRead(in, sizeof in, 0), 0) << "no time-out must not mean waiting for ever";

    // The reads that timed out must not take data that arrives later.
    function_.QueueBulkIn("late");
    ASSERT_EQ(device_->BulkRead(in, sizeof in, 1000), 4);
    EXPECT_EQ(std::string(in, 4), "late");
}

TEST_F(UsbPrinterTest, ReadWaitingForDataGetsItWhenItComes) {
    // The data arrives 50 ms after the read starts, so the read must wait within its 10-second
    // time-out; the future's destructor waits for the thread at the end of the test.
    auto later = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        function_.QueueBulkIn("status");
    });
    char in[16];
    EXPECT_EQ(device_->BulkRead(in, sizeof in, 10000), 6);
    EXPECT_EQ(std::string(in, 6), "status");
}

// A fake clock that frees the interface after a number of sleeps (never when 0).
class FreeingClock : public halvik::FakeClock {
public:
    // freeAfter counts calls to Sleep, not milliseconds.
    FreeingClock(UmockdevPrinter& printer, uint64_t freeAfter) : printer_(printer), freeAfter_(freeAfter) {}
    void Sleep(uint32_t ms) override {
        // The fake time advances first; then, on the freeAfter-th sleep, the interface is freed,
        // so the next try at the claim succeeds.
        FakeClock::Sleep(ms);
        if (freeAfter_ != 0 && SleepCount() == freeAfter_) printer_.SetBusy(false);
    }

private:
    UmockdevPrinter& printer_;
    uint64_t freeAfter_;
};

// Someone else holding the interface (another program between its exchanges, the
// spooler's backend) is waited for: each exchange tries the claim again until the claim
// wait is over, on the given clock.
TEST_F(UsbPrinterTest, BusyInterfaceIsWaitedForWithinTheClaimWait) {
    using Exchange = std::function<bool(UsbPrinterDevice&)>;
    char buffer[64] = {};
    // Each exchange is run against a held interface; the bulk read counts as passing with 0 bytes
    // too, since nothing is queued.
    const std::pair<const char*, Exchange> exchanges[] = {
        {"control in", [&](UsbPrinterDevice& d) { return d.ControlIn(0xC1, 1, 1, 0, buffer, 8) >= 0; }},
        {"control out", [&](UsbPrinterDevice& d) { return d.ControlOut(0x41, 1, 1, 0, buffer, 4); }},
        {"device ID", [&](UsbPrinterDevice& d) { return d.DeviceId(buffer, sizeof buffer); }},
        {"bulk read", [&](UsbPrinterDevice& d) { return d.BulkRead(buffer, sizeof buffer, 1) >= 0; }},
        {"bulk write", [&](UsbPrinterDevice& d) { return d.BulkWrite(buffer, 4, 1000); }},
        {"lookup", [&](UsbPrinterDevice&) { return !UsbPrinterDevice::FindDevicePath("usb://Halvik/VSP-30T?serial=V0001").empty(); }},
    };
    for (const auto& [name, exchange] : exchanges) {
        SCOPED_TRACE(name);
        // Held for good: the exchange fails once the wait is over, and nothing reached the device.
        FreeingClock never(printer_, 0);
        auto device = UsbPrinterDevice::Open(printer_.DevicePath(), {&never, 10000});
        ASSERT_TRUE(device);
        printer_.SetBusy(true);
        const size_t controlsBefore = function_.Controls().size();
        // The lookup lambda uses the default wait, so here the lookup is called with the fake
        // clock instead.
        if (std::string(name) == "lookup") {
            EXPECT_EQ(UsbPrinterDevice::FindDevicePath("usb://Halvik/VSP-30T?serial=V0001", {&never, 10000}), "");
        } else {
            EXPECT_FALSE(exchange(*device));
        }
        // The whole 10000 ms claim wait passes on the fake clock before the exchange gives up.
        EXPECT_GE(never.SleptTotal(), 10000u);
        // No control request reached the function while the interface was held.
        EXPECT_EQ(function_.Controls().size(), controlsBefore);

        // Let go of after three tries: the exchange goes through.
        FreeingClock soon(printer_, 3);
        // The interface is still held from the part above, yet Open does not sleep on this clock,
        // so the count of exactly 3 below covers only the exchange's tries, the fourth claim
        // succeeding.
        device = UsbPrinterDevice::Open(printer_.DevicePath(), {&soon, 10000});
        printer_.SetBusy(true);
        if (std::string(name) == "lookup") {
            EXPECT_EQ(UsbPrinterDevice::FindDevicePath("usb://Halvik/VSP-30T?serial=V0001", {&soon, 10000}),
                      printer_.DevicePath());
        } else {
            EXPECT_TRUE(exchange(*device));
        }
        EXPECT_EQ(soon.SleepCount(), 3u);
        // Cleared here too, so a run that never reached the third sleep does not leave the next
        // exchange held.
        printer_.SetBusy(false);
    }
}

TEST_F(UsbPrinterTest, UnpluggedDeviceFailsEveryExchange) {
    // The function reports itself absent while the device stays open.
    function_.SetPresent(false);
    char buffer[64];
    EXPECT_EQ(device_->ControlIn(0xC1, 1, 1, 0, buffer, 8), -1);
    EXPECT_FALSE(device_->DeviceId(buffer, sizeof buffer));
    EXPECT_FALSE(device_->BulkWrite(buffer, 4, 1000));
    EXPECT_EQ(device_->BulkRead(buffer, sizeof buffer, 1000), -1);
}

TEST(UsbPrinterOpenTest, PathsThatNameNoAttachedPrinterGiveNothing) {
    ScriptedFunction function {"MFG:Halvik;MDL:VSP-30T;", "V0001"};
    UmockdevPrinter printer {function, kVendorId, 0x0130};
    const std::string path = printer.DevicePath();
    // The bad paths are: empty; a different device number; the real path with a character added;
    // the path without its leading slash; a negative device number; and the printer's device
    // number under bus 002, which takes the first 17 characters, /dev/bus/usb/001/, as the bus
    // prefix.
    for (const std::string& bad : {std::string(), std::string("/dev/bus/usb/001/127"), path + "x", path.substr(1),
                                   std::string("/dev/bus/usb/001/-02"), std::string("/dev/bus/usb/002/") + path.substr(17)}) {
        EXPECT_FALSE(UsbPrinterDevice::Open(bad)) << bad;
    }
    // The unaltered path opens, so the refusals above come from the paths and not from the
    // printer.
    EXPECT_TRUE(UsbPrinterDevice::Open(path));
}

// Three machines attached at once; the spooler's usb: URI picks one of them.
TEST(UsbPrinterFindTest, DeviceUriLeadsToTheMatchingPrinter) {
    ScriptedFunction first {"MFG:Halvik;MDL:VSP-30T;CMD:HVK;SN:V0001;", "V0001"};
    // Uses the long keys MANUFACTURER, MODEL and SERN, and a descriptor serial that differs from
    // the ID's, so a URI may match on either serial.
    ScriptedFunction second {"MANUFACTURER:Halvik;MODEL:VSP-30T;SERN:V0002;", "D-V0002"};
    ScriptedFunction third {"MFG:Halvik;MDL:KTR 6H;", "K 0001/A"};  // serial only in its descriptor
    // c is emulated with a different product ID from a and b.
    UmockdevPrinter a {first, kVendorId, 0x0130}, b {second, kVendorId, 0x0130}, c {third, kVendorId, 0x0160};

    // URI parts are percent-decoded before matching (%20 is a space, %2F a slash), an extra query
    // field such as interface is ignored, and the scheme matches without regard to case.
    const struct {
        const char* uri;
        const std::string& expected;
    } cases[] = {
        {"usb://Halvik/VSP-30T?serial=V0001", a.DevicePath()},
        {"usb://Halvik/VSP-30T?serial=V0002", b.DevicePath()},
        {"usb://Halvik/VSP-30T?serial=D-V0002", b.DevicePath()},
        {"usb://Halvik/KTR%206H?serial=K%200001%2FA", c.DevicePath()},
        {"usb://Halvik/KTR%206H?serial=K%200001%2FA&interface=1", c.DevicePath()},
        {"USB://Halvik/VSP-30T?serial=V0002", b.DevicePath()},
    };
    for (const auto& test : cases) EXPECT_EQ(UsbPrinterDevice::FindDevicePath(test.uri), test.expected) << test.uri;

    // Without a serial the URI names the first printer of that model.
    const std::string anyVsp = UsbPrinterDevice::FindDevicePath("usb://Halvik/VSP-30T");
    EXPECT_TRUE(anyVsp == a.DevicePath() || anyVsp == b.DevicePath()) << anyVsp;

    // Refused: an unknown serial; the model KTR-6H, which is not KTR 6H; another manufacturer; a
    // bad percent escape and a cut-off one; no model; no manufacturer; another scheme; and an
    // empty URI.
    for (const char* uri : {"usb://Halvik/VSP-30T?serial=V0003", "usb://Halvik/KTR-6H?serial=K%200001%2FA", "usb://Acme/VSP-30T?serial=V0001",
                            "usb://Halvik/VSP-30T?serial=%zz", "usb://Halvik/KTR%2?serial=x", "usb://Halvik",
                            "usb:///VSP-30T", "ipp://Halvik/VSP-30T?serial=V0001", ""}) {
        EXPECT_EQ(UsbPrinterDevice::FindDevicePath(uri), "") << uri;
    }
}

TEST(UsbPrinterFindTest, UnpluggedPrinterIsNoLongerFound) {
    ScriptedFunction function {"MFG:Halvik;MDL:VSP-30T;SN:V0009;", "V0009"};
    auto printer = std::make_unique<UmockdevPrinter>(function, kVendorId, 0x0130);
    const std::string path = printer->DevicePath();
    auto device = UsbPrinterDevice::Open(path);
    ASSERT_TRUE(device);
    EXPECT_EQ(UsbPrinterDevice::FindDevicePath("usb://Halvik/VSP-30T?serial=V0009"), path);

    // Destroying the emulated printer unplugs it while device is still open.
    printer.reset();
    EXPECT_EQ(UsbPrinterDevice::FindDevicePath("usb://Halvik/VSP-30T?serial=V0009"), "");
    EXPECT_FALSE(UsbPrinterDevice::Open(path));
    char id[64];
    EXPECT_FALSE(device->DeviceId(id, sizeof id)) << "a handle on an unplugged device must fail";
}

// The way a port reaches its machine: the spooler's queue names a usb: URI, which leads to
// the attached printer.
TEST(UsbPrinterFindTest, SpoolerQueueLeadsToTheAttachedPrinter) {
    devsim::PrivateCupsd cupsd;
    ASSERT_TRUE(cupsd.Running()) << cupsd.Log();
    ASSERT_TRUE(cupsd.AddQueue("Halvik_VSP-30T", "Halvik VSP-30T", "usb://Halvik/VSP-30T?serial=V0001")) << cupsd.Log();
    ScriptedFunction function {"MFG:Halvik;MDL:VSP-30T;CMD:HVK;SN:V0001;", "V0001"};
    UmockdevPrinter printer {function, kVendorId, 0x0130};

    const auto queue = halvik::FindPrinterQueue("Halvik_VSP-30T");
    ASSERT_TRUE(queue.has_value());
    // The queue's port, a usb: URI, is what FindDevicePath resolves.
    const std::string path = UsbPrinterDevice::FindDevicePath(queue->port);
    EXPECT_EQ(path, printer.DevicePath());
    auto device = UsbPrinterDevice::Open(path);
    ASSERT_TRUE(device);
    char id[128];
    ASSERT_TRUE(device->DeviceId(id, sizeof id));
    EXPECT_STREQ(id, "MFG:Halvik;MDL:VSP-30T;CMD:HVK;SN:V0001;");
}

}  // namespace
