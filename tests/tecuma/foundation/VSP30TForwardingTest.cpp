// The VSP-30T adapter over its embedded library, talking to an emulated machine the way
// it talks to a real one: a spooler queue names the USB printer, libusb reaches it
// through usbfs (umockdev), and the machine emulator answers.
#include "devapi/include/RemoteTypes.h"
#include "devsim/emulator/MachineEmulator.h"
#include "devsim/emulator/models/InterfaceCommands.h"
#include "devsim/spooler/PrivateCupsd.h"
#include "devsim/usbfs/UmockdevPrinter.h"
#include "platform/NamedMutex.h"
#include "tecuma/CVSP30TAllCtr.h"
#include "tests/tecuma/foundation/TestFolders.h"

#include <unistd.h>

#include <vector>

namespace {

class VSP30TForwardingTest : public PrivateFolderTest {
protected:
    void TearDown() override {
        // The port's mutex is named after the queue and outlives the process otherwise.
        halvik::NamedMutex::Remove("Global\\RemoteController " + queue_);
        PrivateFolderTest::TearDown();
    }

    // Queue names are shared by every process on the machine, so each run has its own.
    const std::string queue_ = "TecumaVSP30T_" + std::to_string(::getpid());
    devsim::PrivateCupsd cupsd_;
};

TEST_F(VSP30TForwardingTest, ForwardsToTheEmulatedMachine) {
    ASSERT_TRUE(cupsd_.Running()) << cupsd_.Log();
    devsim::MachineOptions options;
    options.serialNumber = "V0100";
    devsim::MachineEmulator machine(options);
    devsim::AddInterfaceCommands(machine, options.product);
    devsim::UmockdevPrinter usb(machine, 0x1A2B, 0x0030);
    machine.SetStoredText(0x101, "1.02.03");
    machine.SetStoredText(0x200, "SN-4711");
    machine.SetStoredText(0x2C0, "report line 1\nreport line 2\n");
    std::vector<uint8_t> parameters(4096 + 300);
    for (size_t i = 0; i < parameters.size(); ++i) parameters[i] = static_cast<uint8_t>(i * 7 + 3);
    machine.SetDeviceFile(0, parameters);
    ASSERT_TRUE(cupsd_.AddQueue(queue_, "Halvik VSP-30T", "usb://Halvik/VSP-30T?serial=V0100")) << cupsd_.Log();

    CVSP30TAllCtr adapter;
    EXPECT_TRUE(prompt_.messages.isEmpty()) << prompt_.messages.join("; ").toStdString();
    EXPECT_EQ(adapter.getActivePrinterName(), queue_);
    ASSERT_TRUE(adapter.connect(queue_.c_str()));
    EXPECT_TRUE(adapter.isConnected());

    uint32_t state = 0, flags = 0;
    ASSERT_TRUE(adapter.getStatus(&state, &flags));
    const DeviceStatus status{state, flags};
    EXPECT_EQ(status.MachineState(), 2u);
    EXPECT_FALSE(status.isBusy());
    EXPECT_FALSE(status.isOffline());

    char text[64] = {};
    EXPECT_EQ(adapter.getFirmwareVersion(text, sizeof text), 8);
    EXPECT_STREQ(text, "1.02.03");
    EXPECT_EQ(adapter.getSerialNumber(text, sizeof text), 8);
    EXPECT_STREQ(text, "SN-4711");
    EXPECT_EQ(adapter.getSerialNumber(text, 7), -1) << "a buffer one byte short";

    const int reportLength = adapter.getSystemReport(nullptr, 0);
    ASSERT_GT(reportLength, 0);
    std::vector<char> report(reportLength);
    ASSERT_EQ(adapter.getSystemReport(report.data(), reportLength), reportLength);
    EXPECT_STREQ(report.data(), "report line 1\nreport line 2\n");

    std::vector<uint8_t> read(parameters.size());
    ASSERT_EQ(adapter.readParameterFile(read.data(), static_cast<int>(read.size())), static_cast<int>(parameters.size()));
    EXPECT_EQ(read, parameters);
    std::vector<uint8_t> written(parameters.rbegin(), parameters.rend());
    ASSERT_TRUE(adapter.writeParameterFile(written.data(), static_cast<int>(written.size())));
    EXPECT_EQ(machine.DeviceFileContents(0), written);
    EXPECT_FALSE(adapter.writeParameterFile(written.data(), static_cast<int>(written.size()) - 1))
        << "a block of another size than the machine's";

    EXPECT_TRUE(adapter.closeController());
    EXPECT_FALSE(adapter.isConnected());
    EXPECT_EQ(adapter.getFirmwareVersion(text, sizeof text), -1);
}

}  // namespace
