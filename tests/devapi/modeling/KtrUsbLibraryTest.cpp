// Both KTR libraries loaded from their files reach an emulated mill as in the field: a
// spooler queue whose device URI names the machine, libusb through usbfs, raw job data
// through the spooler.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "devapi/include/IKTR6HServiceAPI.h"
#include "devapi/include/IKTR72CServiceAPI.h"
#include "devapi/include/IModelingServiceAPI.h"
#include "devapi/include/IRemoteConnectAPI.h"
#include "devsim/emulator/MachineEmulator.h"
#include "devsim/emulator/models/InterfaceCommands.h"
#include "devsim/spooler/PrivateCupsd.h"
#include "devsim/usbfs/UmockdevPrinter.h"
#include "platform/NamedMutex.h"
#include "tests/support/devapi/LoadedLibrary.h"

namespace {

// One row per library: the library file, the product the emulator presents, and whether the
// emulated machine uses the other byte order.
struct LibraryCase {
    const char* library;
    const char* product;
    bool byteSwapped;
};

// The job operation of either model's service interface.
bool SendJob(const LoadedLibrary& library, const LibraryCase& c, const std::string& data, const char* name) {
    const int size = static_cast<int>(data.size());
    // Each library exports only its own model's service factory, so the product picks the
    // interface. Any product other than KTR-6H goes to the KTR-72C one.
    if (std::string(c.product) == "KTR-6H")
        return library.Interface<IKTR6HServiceAPI>("GetKTR6HServiceAPI")->SendJobData(data.data(), size, name);
    return library.Interface<IKTR72CServiceAPI>("GetKTR72CServiceAPI")->SendJobData(data.data(), size, name);
}

// Removes the queue's cross-process mutex however the test ends.
struct QueueMutex {
    std::string queue;
    // Removing the mutex in a destructor means it is removed even when an ASSERT ends the test
    // early.
    ~QueueMutex() { halvik::NamedMutex::Remove("Global\\RemoteController " + queue); }
};

class KtrLibraryOverUsb : public testing::TestWithParam<LibraryCase> {};

}  // namespace

// The order matters: spooler, emulated machine, USB device and queue all exist before the library
// is loaded and asked to enumerate and connect.
TEST_P(KtrLibraryOverUsb, DrivesTheMillAndSendsJobs) {
    const LibraryCase& c = GetParam();
    devsim::PrivateCupsd cupsd;
    ASSERT_TRUE(cupsd.Running()) << cupsd.Log();
    devsim::MachineOptions options;
    options.product = c.product;
    options.serialNumber = "K0042";
    options.byteSwapped = c.byteSwapped;
    devsim::MachineEmulator machine(options);
    devsim::AddInterfaceCommands(machine, c.product);
    // These six int32 values under 0x253 are read back by GetCurrentPosition as x, y, z, a, b, c,
    // so -7 arrives as c.
    machine.SetStoredInt32s(0x253, {1000, -2000, 3000, 0, 45000, -7});
    devsim::UmockdevPrinter usb(machine, 0x1A2B, 0x0061);

    const std::string model = std::string("Halvik ") + c.product;
    // The process id in the queue name keeps the queue and its mutex apart from those of any other
    // running test process.
    const QueueMutex queue{std::string(c.library) + "_" + std::to_string(getpid())};
    // The serial in the device URI must match the emulator's serialNumber.
    ASSERT_TRUE(cupsd.AddQueue(queue.queue, model, std::string("usb://Halvik/") + c.product + "?serial=K0042"))
        << cupsd.Log();

    LoadedLibrary library(c.library);
    ASSERT_TRUE(library.Loaded());
    auto* connect = library.Interface<IRemoteConnectAPI>("GetRemoteConnectAPI");
    auto* modeling = library.Interface<IModelingServiceAPI>("GetModelingServiceAPI");
    ASSERT_TRUE(connect && modeling);
    // Exactly one printer must be found: the queue just added.
    ASSERT_EQ(connect->EnumPrinters(), 1);
    ASSERT_TRUE(connect->Connect(queue.queue.c_str()));

    AxisPosition p{};
    ASSERT_TRUE(modeling->GetCurrentPosition(&p));
    EXPECT_EQ(p.x, 1000);
    EXPECT_EQ(p.y, -2000);
    EXPECT_EQ(p.c, -7);
    const AxisPosition target = {10, 20, 30, 0, 0, 0};
    EXPECT_TRUE(modeling->MoveTo(&target, 300));
    EXPECT_TRUE(modeling->ChangeTool(4));
    EXPECT_EQ(modeling->GetCurrentTool(), 4);

    // The 8-byte job holds a NUL in the middle, so the spooled data must keep every byte after it.
    // A null name gives the default title checked below.
    EXPECT_TRUE(SendJob(library, c, std::string("G0 X0\0Y1", 8), nullptr));
    EXPECT_TRUE(SendJob(library, c, "M30", "part.nc"));
    // Jobs are listed in the order they were sent.
    const auto jobs = cupsd.Jobs(queue.queue);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].title, "Untitled Document");
    EXPECT_EQ(jobs[0].data, std::string("G0 X0\0Y1", 8));
    EXPECT_EQ(jobs[1].title, "part.nc");
    EXPECT_EQ(jobs[1].data, "M30");
    EXPECT_TRUE(connect->Disconnect());
}

// One library runs on a host-order machine and the other on a byte-swapped one. Each instance is
// named after its library.
INSTANTIATE_TEST_SUITE_P(Both, KtrLibraryOverUsb,
                         testing::Values(LibraryCase{"KTR6HCTR", "KTR-6H", false}, LibraryCase{"KTR72CCTR", "KTR-72C", true}),
                         [](const testing::TestParamInfo<LibraryCase>& info) { return std::string(info.param.library); });
