// Both VSP-30T libraries loaded from their files reach an emulated machine as in the
// field: a spooler queue whose device URI names the printer, libusb through usbfs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "devapi/include/IRemoteConnectAPI.h"
#include "devapi/include/IVSP30TControlAPI.h"
#include "devapi/include/IVSP30TProductionAPI.h"
#include "devapi/include/IVSP30TServiceAPI.h"
#include "devsim/emulator/MachineEmulator.h"
#include "devsim/emulator/models/InterfaceCommands.h"
#include "devsim/spooler/PrivateCupsd.h"
#include "devsim/usbfs/UmockdevPrinter.h"
#include "platform/NamedMutex.h"
#include "tests/support/devapi/LibraryChecks.h"
#include "tests/support/devapi/LoadedLibrary.h"

namespace {

// One library under test: its load name; whether the system report is read through control and the
// position through the production interface, rather than through the service interfaces; and the
// emulator's byte order.
struct LibraryCase {
    const char* library;
    bool reportByControl;
    bool byteSwapped;
};

class Vsp30tLibraryOverUsb : public testing::TestWithParam<LibraryCase> {
protected:
    // The named mutex is built from the queue name, so nothing is removed when the test stopped
    // before setting one.
    void TearDown() override {
        if (!queue_.empty()) halvik::NamedMutex::Remove("Global\\RemoteController " + queue_);
    }
    devsim::PrivateCupsd cupsd_;
    std::string queue_;
};

}  // namespace

TEST_P(Vsp30tLibraryOverUsb, ReadsAndWritesTheMachine) {
    const LibraryCase& c = GetParam();
    ASSERT_TRUE(cupsd_.Running()) << cupsd_.Log();
    devsim::MachineOptions options;
    options.serialNumber = "U0007";
    options.byteSwapped = c.byteSwapped;
    devsim::MachineEmulator machine(options);
    devsim::AddInterfaceCommands(machine, "VSP-30T");
    // The version text at 0x101 and the report text at 0x2C0 answer the connected-machine check
    // below.
    machine.SetStoredText(0x101, "2.10");
    machine.SetStoredText(0x2C0, "System report over USB\n");
    // The parameter file is 3 * 4096 + 5 = 12293 bytes, each byte (i * 11 + 3) mod 256, so both
    // its length and its content show a lost or misplaced piece.
    std::vector<uint8_t> parameters(3 * 4096 + 5);
    for (size_t i = 0; i < parameters.size(); ++i) parameters[i] = static_cast<uint8_t>(i * 11 + 3);
    machine.SetDeviceFile(0, parameters);
    // Exposes the emulated machine to libusb as a USB printer with these vendor and product ids.
    devsim::UmockdevPrinter usb(machine, 0x1A2B, 0x0030);

    // The process id keeps the queue names of concurrent runs apart, and the library name keeps
    // the two parameter cases apart.
    queue_ = std::string("VSP30T_") + c.library + "_" + std::to_string(getpid());
    // The URI carries the same serial, U0007, that the emulator was given.
    ASSERT_TRUE(cupsd_.AddQueue(queue_, "Halvik VSP-30T", "usb://Halvik/VSP-30T?serial=U0007")) << cupsd_.Log();

    LoadedLibrary library(c.library);
    ASSERT_TRUE(library.Loaded());
    auto* connect = library.Interface<IRemoteConnectAPI>("GetRemoteConnectAPI");
    auto* control = library.Interface<IRemoteControlAPI>("GetRemoteControlAPI");
    auto* service = library.Interface<IRemoteServiceAPI>("GetRemoteServiceAPI");
    ASSERT_TRUE(connect && control && service);
    // Exactly one printer, the queue just added, must be found before Connect takes its name.
    ASSERT_EQ(connect->EnumPrinters(), 1);
    ASSERT_TRUE(connect->Connect(queue_.c_str()));

    CheckConnectedMachine(control, service, c.reportByControl, {"2.10", "U0007", "System report over USB", parameters.size()});

    // One model command each: the position as the machine holds it, in either byte order.
    machine.SetStoredInt32s(0x253, {0, 0, -4200});
    int32_t z = 0;
    if (c.reportByControl) {
        ASSERT_TRUE(library.Interface<IVSP30TProductionAPI>("GetVSP30TProductionAPI")->GetCurrentPosition(&z));
    } else {
        // The service library has no production factory, so its service interface reads the same
        // position command.
        ASSERT_TRUE(library.Interface<IVSP30TCTRServiceAPI>("GetVSP30TServiceAPI")->GetCurrentPosition(&z));
    }
    // -4200 is the third stored value, and it must come out right whether or not the emulator
    // swaps bytes.
    EXPECT_EQ(z, -4200);
    EXPECT_TRUE(connect->Disconnect());
}

// The production library talks to an unswapped machine and the service library to a byte-swapped
// one; each test is named after its library.
INSTANTIATE_TEST_SUITE_P(Both, Vsp30tLibraryOverUsb,
                         testing::Values(LibraryCase{"VSP30TProductionAPI", true, false},
                                         LibraryCase{"VSP30TCTR", false, true}),
                         [](const testing::TestParamInfo<LibraryCase>& info) { return std::string(info.param.library); });
