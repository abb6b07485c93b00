// The KTR6CTR library loaded from its file reaches an emulated KTR-6 as in the field: a
// spooler queue whose device URI names the machine, libusb through usbfs, raw job data
// through the spooler.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "devapi/include/IKTR6ServiceAPI.h"
#include "devapi/include/IModelingServiceAPI.h"
#include "devapi/include/IRemoteConnectAPI.h"
#include "devsim/emulator/MachineEmulator.h"
#include "devsim/emulator/models/InterfaceCommands.h"
#include "devsim/spooler/PrivateCupsd.h"
#include "devsim/usbfs/UmockdevPrinter.h"
#include "platform/NamedMutex.h"
#include "tests/support/devapi/LoadedLibrary.h"

namespace {

// Removes the queue's cross-process mutex however the test ends.
struct QueueMutex {
    // Queue name, also the suffix of the cross-process mutex name the destructor removes.
    std::string queue;
    // The object is const and lives for the whole test, so this runs even when an ASSERT returns
    // early and no stale mutex is left.
    ~QueueMutex() { halvik::NamedMutex::Remove("Global\\RemoteController " + queue); }
};

}  // namespace

TEST(Ktr6LibraryOverUsb, DrivesTheMillAndSendsJobs) {
    devsim::PrivateCupsd cupsd;
    ASSERT_TRUE(cupsd.Running()) << cupsd.Log();
    devsim::MachineOptions options;
    options.product = "KTR-6";
    options.serialNumber = "K0006";
    // The values set below are read back unchanged through the library, so the library has to undo
    // the machine's swapped byte order.
    options.byteSwapped = true;
    devsim::MachineEmulator machine(options);
    devsim::AddInterfaceCommands(machine, "KTR-6");
    // Six int32s under 0x253; GetCurrentPosition gives x from the first (1000) and c from the last
    // (-7).
    machine.SetStoredInt32s(0x253, {1000, -2000, 3000, 0, 45000, -7});
    // Stored under 0x3FFE for GetValue3FFE; its four distinct bytes make a wrong byte order show.
    machine.SetStoredInt32s(0x3FFE, {0x01020304});
    devsim::UmockdevPrinter usb(machine, 0x1A2B, 0x0060);

    // The process id in the name keeps concurrent test processes on separate queues and mutexes.
    const QueueMutex queue{"KTR6CTR_" + std::to_string(getpid())};
    // The device URI names maker, model and the serial set in options, which is how the library is
    // meant to find the emulated device behind this queue.
    ASSERT_TRUE(cupsd.AddQueue(queue.queue, "Halvik KTR-6", "usb://Halvik/KTR-6?serial=K0006")) << cupsd.Log();

    LoadedLibrary library("KTR6CTR");
    ASSERT_TRUE(library.Loaded());
    auto* connect = library.Interface<IRemoteConnectAPI>("GetRemoteConnectAPI");
    auto* modeling = library.Interface<IModelingServiceAPI>("GetModelingServiceAPI");
    auto* service = library.Interface<IKTR6ServiceAPI>("GetKTR6ServiceAPI");
    ASSERT_TRUE(connect && modeling && service);
    // Only the queue added above exists, so exactly one printer is listed.
    ASSERT_EQ(connect->EnumPrinters(), 1);
    ASSERT_TRUE(connect->Connect(queue.queue.c_str()));

    AxisPosition p{};
    ASSERT_TRUE(modeling->GetCurrentPosition(&p));
    EXPECT_EQ(p.x, 1000);
    EXPECT_EQ(p.c, -7);
    int32_t value = 0;
    ASSERT_TRUE(service->GetValue3FFE(&value));
    EXPECT_EQ(value, 0x01020304);
    // Drops the commands from Connect and the reads above, so the list below holds only the two
    // calls that follow.
    machine.ClearCommands();
    EXPECT_TRUE(service->PanelLedBlink(0x03, 500));
    EXPECT_TRUE(service->MoveLeafSpring(true));
    const auto commands = machine.Commands();
    ASSERT_EQ(commands.size(), 2u);
    // PanelLedBlink's payload is 0x32 followed by the mask 0x03.
    EXPECT_EQ(commands[0].payload, std::vector<uint8_t>({0x32, 0x03}));
    // MoveLeafSpring(true) goes out as command 0x3FFD with one byte set to 1.
    EXPECT_EQ(commands[1].code, 0x3FFD);
    EXPECT_EQ(commands[1].payload, std::vector<uint8_t>({1}));

    // The data holds an embedded NUL; the explicit length of 8 must carry all of it, and a null
    // document name produces the default title checked below.
    EXPECT_TRUE(service->SendJobData("G0 X0\0Y1", 8, nullptr));
    EXPECT_TRUE(service->SendJobData("M30", 3, "part.nc"));
    const auto jobs = cupsd.Jobs(queue.queue);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].title, "Untitled Document");
    // Built with an explicit length so the comparison covers the bytes after the NUL.
    EXPECT_EQ(jobs[0].data, std::string("G0 X0\0Y1", 8));
    EXPECT_EQ(jobs[1].title, "part.nc");
    EXPECT_EQ(jobs[1].data, "M30");
    EXPECT_TRUE(connect->Disconnect());
}
