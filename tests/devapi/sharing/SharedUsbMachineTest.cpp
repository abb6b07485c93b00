// Two programs on one emulated VSP-30T behind a private spooler queue, through libusb as
// in the field: one loops ordinary exchanges while the other connects, checks the link,
// reads the device ID and disconnects again and again. The printer's mutex serialises
// them, and neither sees a single failure.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "InterfaceCommands.h"
#include "MachineEmulator.h"
#include "NamedMutex.h"
#include "PeerProcess.h"
#include "PrivateCupsd.h"
#include "UmockdevPrinter.h"

TEST(SharedUsbMachine, TwoProgramsNeverFailEachOther) {
    halvik::test::PrivateCupsd cupsd;
    ASSERT_TRUE(cupsd.Running()) << cupsd.Log();
    devsim::MachineOptions options;
    options.serialNumber = "S0016";
    devsim::MachineEmulator machine(options);
    devsim::AddInterfaceCommands(machine, "VSP-30T");
    machine.SetStoredText(0x101, "2.10");
    devsim::UmockdevPrinter usb(machine, 0x1A2B, 0x0030);
    const std::string queue = "VSP30T_SHARED_" + std::to_string(getpid());
    ASSERT_TRUE(cupsd.AddQueue(queue, "Halvik VSP-30T", "usb://Halvik/VSP-30T?serial=S0016")) << cupsd.Log();

    PeerProcess exchanges({"usb", queue, "exchanges", "4000"});
    PeerProcess connects({"usb", queue, "connects", "3000"});
    EXPECT_EQ(connects.Wait(), 0) << connects.Output();
    EXPECT_EQ(exchanges.Wait(), 0) << exchanges.Output();
    std::printf("%s%s", exchanges.Output().c_str(), connects.Output().c_str());
    halvik::NamedMutex::Remove("Global\\RemoteController " + queue);
}
