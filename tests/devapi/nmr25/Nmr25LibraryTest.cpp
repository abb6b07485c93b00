// NMR25CTR loaded from its file as the service tool loads it: its factories by name, and
// the NMR-25 interface reaching an emulated machine as in the field, through a spooler
// queue whose device URI names the printer and libusb over usbfs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "devapi/include/INMR25ServiceAPI.h"
#include "devapi/include/IRemoteConnectAPI.h"
#include "devapi/include/IRemoteControlAPI.h"
#include "devapi/include/IRemoteServiceAPI.h"
#include "devsim/emulator/MachineEmulator.h"
#include "devsim/emulator/models/InterfaceCommands.h"
#include "devsim/spooler/PrivateCupsd.h"
#include "devsim/usbfs/UmockdevPrinter.h"
#include "platform/NamedMutex.h"
#include "tests/support/devapi/LoadedLibrary.h"

// Loads the library by its name and looks up each factory by its exported symbol; asking the same
// factory twice must return the same pointer, and each interface reports its own version string.
TEST(Nmr25Library, ExportsItsFactoriesWithTheirVersions) {
    LoadedLibrary library("NMR25CTR");
    ASSERT_TRUE(library.Loaded());
    auto* nmr25 = library.Interface<INMR25ServiceAPI>("GetNMR25ServiceAPI");
    ASSERT_NE(nmr25, nullptr);
    EXPECT_EQ(library.Interface<INMR25ServiceAPI>("GetNMR25ServiceAPI"), nmr25) << "one static object";
    EXPECT_STREQ(nmr25->GetVersion(), "V100");
    EXPECT_STREQ(library.Interface<IRemoteConnectAPI>("GetRemoteConnectAPI")->GetVersion(), "V100");
    EXPECT_STREQ(library.Interface<IRemoteControlAPI>("GetRemoteControlAPI")->GetVersion(), "V100");
    EXPECT_STREQ(library.Interface<IRemoteServiceAPI>("GetRemoteServiceAPI")->GetVersion(), "V102");
    // A factory name the library does not export gives nullptr from the lookup, while the load
    // itself still succeeds.
    EXPECT_EQ(library.Interface<IRemoteConnectAPI>("GetRemoteProductionAPI"), nullptr);
    // Called with a null buffer and size 0, the control interface's report returns -1. The NMR-25
    // interface's report, used below, returns a length instead.
    EXPECT_EQ(library.Interface<IRemoteControlAPI>("GetRemoteControlAPI")->GetSystemReport(nullptr, 0), -1)
        << "the report is the NMR-25 interface's";
}

// The fixture owns a private spooler for each test's lifetime. queue_ stays empty until a test
// adds a queue.
class Nmr25LibraryOverUsb : public testing::Test {
protected:
    void TearDown() override {
        // Removes the named mutex whose name is built from the queue name. It is skipped when no
        // queue was added, for example when the spooler failed to start.
        if (!queue_.empty()) halvik::NamedMutex::Remove("Global\\RemoteController " + queue_);
    }
    devsim::PrivateCupsd cupsd_;
    std::string queue_;
};

TEST_F(Nmr25LibraryOverUsb, ReadsAndWritesTheMachine) {
    // Every later step goes through the spooler, so its log is printed if it is not running.
    ASSERT_TRUE(cupsd_.Running()) << cupsd_.Log();
    devsim::MachineOptions options;
    options.product = "NMR-25";
    options.serialNumber = "N0025";
    // The machine uses the swapped byte order, so the values read back below also exercise the
    // library's byte swapping over the USB path.
    options.byteSwapped = true;
    devsim::MachineEmulator machine(options);
    devsim::AddInterfaceCommands(machine, "NMR-25");
    // GetCurrentPosition below returns these six int32s stored under 0x253, in order as x, y, z,
    // a, b, c.
    machine.SetStoredInt32s(0x253, {1000, -2000, 3000, 4, 5, 6});
    // The text is 23 characters long, and GetSystemReport returns 24 because it counts the
    // terminating NUL.
    machine.SetStoredText(0x2C0, "NMR-25 report over USB\n");
    // The byte under 0x3F04 sets the setting text field to 6 bytes, so "spindle" comes back as
    // five characters plus a NUL.
    machine.SetStored(0x3F04, {6});
    // Exposes the emulated machine through usbfs, where the library's USB path finds it.
    devsim::UmockdevPrinter usb(machine, 0x1A2B, 0x0025);

    // The process id keeps queue names apart when several test processes run at once.
    queue_ = "NMR25_" + std::to_string(getpid());
    // The device URI carries the serial number given to the machine above, so this queue names
    // that printer.
    ASSERT_TRUE(cupsd_.AddQueue(queue_, "Halvik NMR-25", "usb://Halvik/NMR-25?serial=N0025")) << cupsd_.Log();

    LoadedLibrary library("NMR25CTR");
    ASSERT_TRUE(library.Loaded());
    auto* connect = library.Interface<IRemoteConnectAPI>("GetRemoteConnectAPI");
    auto* nmr25 = library.Interface<INMR25ServiceAPI>("GetNMR25ServiceAPI");
    ASSERT_TRUE(connect && nmr25);
    // Exactly one printer is expected: the queue just added.
    ASSERT_EQ(connect->EnumPrinters(), 1);
    ASSERT_TRUE(connect->Connect(queue_.c_str()));

    AxisPosition position{};
    ASSERT_TRUE(nmr25->GetCurrentPosition(&position));
    EXPECT_EQ(position.x, 1000);
    EXPECT_EQ(position.y, -2000);
    EXPECT_EQ(position.c, 6);
    char report[64] = {};
    EXPECT_EQ(nmr25->GetSystemReport(report, sizeof report), 24);
    EXPECT_STREQ(report, "NMR-25 report over USB\n");
    ASSERT_TRUE(nmr25->SetSettingString(2, "spindle"));
    char text[16] = {};
    ASSERT_TRUE(nmr25->GetSettingString(2, text, sizeof text));
    EXPECT_STREQ(text, "spind") << "cut to the machine's field with its NUL";
    ASSERT_TRUE(nmr25->SetStockerOffset(3, {-1, 2, -3}));
    StockerOffset offset{};
    ASSERT_TRUE(nmr25->GetStockerOffset(3, &offset));
    EXPECT_EQ(offset.z, -3);

    // The command log is cleared first, so the empty check below shows that SendData issued no
    // command of its own.
    const std::vector<uint8_t> data(5000, 0x5A);
    machine.ClearCommands();
    ASSERT_TRUE(nmr25->SendData(data.data(), static_cast<int>(data.size())));
    EXPECT_TRUE(machine.Commands().empty());
    ASSERT_FALSE(machine.PrintJobs().empty());
    // The last print job must hold the 5000 bytes exactly as sent.
    EXPECT_EQ(machine.PrintJobs().back().data, data);
    EXPECT_TRUE(connect->Disconnect());
}
