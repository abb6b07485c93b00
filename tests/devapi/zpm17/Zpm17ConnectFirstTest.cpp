// Connecting to the first impact printer that answers, among the spooler's queues of a
// private cupsd: queues of other models are passed over, an unplugged printer is skipped.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "devapi/models/zpm17/ZPM17ServiceAPI.h"
#include "devsim/spooler/PrivateCupsd.h"
#include "tests/devapi/zpm17/Zpm17Harness.h"

namespace {

// Opens the emulated machine that stands behind each queue.
class QueuePort : public FunctionPort {
public:
    std::map<std::string, devsim::MachineEmulator*> machines;

    // Looks up the emulator mapped to the queue name and sets it as the port's function before the
    // base port opens the device; a queue with no entry, such as the other-model queue, gets
    // nullptr.
    int OpenDevice(const std::string& printerName, const std::string& devicePath) override {
        const auto it = machines.find(printerName);
        SetFunction(it == machines.end() ? nullptr : it->second);
        return FunctionPort::OpenDevice(printerName, devicePath);
    }
    bool LookupDevicePath(const std::string& printerName, std::string& devicePath) override {
        SetFunction(machines.count(printerName) ? machines[printerName] : nullptr);
        return FunctionPort::LookupDevicePath(printerName, devicePath);
    }
};

class QueueController : public CDrexRemoteController {
public:
    QueueController() { SwitchPort(&port); }
    // Points the controller back at UsbPort() in the destructor body, which runs before the member
    // port is destroyed.
    ~QueueController() override { SwitchPort(&UsbPort()); }
    QueuePort port;
};

}  // namespace

TEST(Zpm17ConnectFirst, SkipsAnUnpluggedPrinter) {
    devsim::PrivateCupsd cupsd;
    ASSERT_TRUE(cupsd.Running()) << cupsd.Log();
    const std::string tag = std::to_string(getpid());
    // The pid tag keeps queue names apart between test processes, and the A/B/C prefixes put the
    // queues in name order: other model, unplugged, present.
    const std::string other = "A_other_" + tag, unplugged = "B_unplugged_" + tag, present = "C_present_" + tag;
    ASSERT_TRUE(cupsd.AddQueue(other, "Halvik VSP-30T", "usb://Halvik/VSP-30T?serial=O1")) << cupsd.Log();
    ASSERT_TRUE(cupsd.AddQueue(unplugged, "Halvik ZPM-17", "usb://Halvik/ZPM-17?serial=U1")) << cupsd.Log();
    // The driver name is in lower case here, so the count of 2 at the EnumPrinters check depends
    // on a case-blind match that still leaves out the VSP-30T queue.
    ASSERT_TRUE(cupsd.AddQueue(present, "halvik zpm-17", "usb://Halvik/ZPM-17?serial=P1")) << cupsd.Log();

    // Only "here" is byte-swapped, so ByteSwapped() after ConnectFirst shows which machine the
    // handshake ran with.
    devsim::MachineEmulator gone(Zpm17Machine(false)), here(Zpm17Machine(true));
    gone.SetPresent(false);
    halvik::FakeClock clock;
    clock.SetTickStep(1);
    QueueController controller;
    controller.SetClock(&clock);
    controller.port.machines = {{unplugged, &gone}, {present, &here}};
    CZPM17ServiceAPI api(&controller);

    ASSERT_EQ(api.EnumPrinters(), 2) << "the driver name is compared without regard to case";
    EXPECT_TRUE(api.ConnectFirst());
    EXPECT_EQ(controller.GetPrinterName(), present);
    EXPECT_TRUE(controller.ByteSwapped()) << "the handshake ran with the printer that answered";
    EXPECT_EQ(api.GetState(), 2);

    // Makes both ZPM-17 machines absent, then points the controller at the queue port again before
    // the second attempt.
    here.SetPresent(false);
    controller.Disconnect();
    controller.SwitchPort(&controller.port);
    EXPECT_FALSE(api.ConnectFirst()) << "no printer answers";
    RemovePrinterMutex(unplugged);
    RemovePrinterMutex(present);
}
