// The roads a file takes to a printer's spooler queue (a private cupsd in front of an
// emulated machine under umockdev), given files that are no print job: a FIFO without a
// writer, an endless device, a huge sparse file. Each road refuses them before a job
// starts and goes on printing; a file swapped for a FIFO after its check prints what was
// checked. A block shows as this test's time-out.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devapi/include/IRemoteConnectAPI.h"
#include "devapi/include/INMR25ServiceAPI.h"
#include "devapi/include/IVSP30TServiceAPI.h"
#include "devapi/include/IZPM17ServiceAPI.h"
#include "devapi/models/vsp30t/ZenkRemoteController.h"
#include "devsim/emulator/live/LiveMachine.h"
#include "devsim/spooler/PrivateCupsd.h"
#include "devsim/usbfs/UmockdevPrinter.h"
#include "platform/OutsideFile.h"
#include "tests/support/devapi/FunctionDevice.h"
#include "tests/support/devapi/LiveUsbIds.h"
#include "tests/support/devapi/LoadedLibrary.h"
#include "tests/support/tecuma/TempFolder.h"

namespace {

std::string Write(const TempFolder& folder, const std::string& name, const std::string& text) {
    const std::string path = folder.Path() + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// The files no road may print, made afresh for each road.
std::vector<std::string> HostileFiles(const TempFolder& folder, const std::string& tag) {
    const std::string fifo = folder.Path() + "/" + tag + ".fifo";
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // One byte over the limit and far over it; neither uses the disk.
    std::vector<std::string> files = {fifo, "/dev/zero"};
    for (const off_t size : {static_cast<off_t>(kMaxPrintFileBytes) + 1, off_t{6} << 30}) {
        const std::string huge = Write(folder, tag + "-" + std::to_string(size) + ".prn", "");
        EXPECT_EQ(truncate(huge.c_str(), size), 0);
        files.push_back(huge);
    }
    return files;
}

// Replaces the file at `path` by a FIFO without a writer.
void SwapForFifo(const std::string& path) {
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
}

struct Road {
    const char* library;
    const char* product;
    // Connects the library's controller to the queue.
    std::function<bool(const LoadedLibrary&, const std::string& queue)> connect;
    // Prints the file as the road's caller hands it over.
    std::function<bool(const LoadedLibrary&, const std::string& path)> print;
};

bool ConnectByConnectApi(const LoadedLibrary& library, const std::string& queue) {
    auto* connect = library.Interface<IRemoteConnectAPI>("GetRemoteConnectAPI");
    return connect && connect->Connect(queue.c_str());
}

const Road kRoads[] = {
    {"VSP30TCTR", "VSP-30T", ConnectByConnectApi,
     [](const LoadedLibrary& library, const std::string& path) {
         return library.Interface<IVSP30TCTRServiceAPI>("GetVSP30TServiceAPI")->OutputFile(path, "job");
     }},
    {"NMR25CTR", "NMR-25", ConnectByConnectApi,
     [](const LoadedLibrary& library, const std::string& path) {
         return library.Interface<INMR25ServiceAPI>("GetNMR25ServiceAPI")->OutputFile(path, "job");
     }},
    // The library is handed the file by name, and reads it itself.
    {"ZPM17CTR", "ZPM-17",
     [](const LoadedLibrary& library, const std::string& queue) {
         return library.Interface<IZPM17ServiceAPI>("GetZPM17ServiceAPI")->Connect(queue.c_str());
     },
     [](const LoadedLibrary& library, const std::string& path) {
         return library.Interface<IZPM17ServiceAPI>("GetZPM17ServiceAPI")->PrintStream(DeviceFile::OnDisk(path), "job");
     }},
    // As the service tool hands it over: opened and checked by the caller, then its
    // descriptor; the name is swapped for a FIFO in between.
    {"ZPM17CTR", "ZPM-17",
     [](const LoadedLibrary& library, const std::string& queue) {
         return library.Interface<IZPM17ServiceAPI>("GetZPM17ServiceAPI")->Connect(queue.c_str());
     },
     [](const LoadedLibrary& library, const std::string& path) {
         const halvik::OutsideFile file = halvik::OutsideFile::Open(path, kMaxPrintFileBytes);
         if (!file) return false;
         SwapForFifo(path);
         return library.Interface<IZPM17ServiceAPI>("GetZPM17ServiceAPI")
             ->PrintStream(DeviceFile::Opened(file.Descriptor(), path), "job");
     }},
};

}  // namespace

TEST(PrintRoads, FilesThatAreNoPrintJobNeverReachTheSpooler) {
    devsim::PrivateCupsd cupsd;
    ASSERT_TRUE(cupsd.Running()) << cupsd.Log();
    TempFolder folder("print-roads");
    int index = 0;
    for (const Road& road : kRoads) {
        const std::string tag = std::string(road.library) + "_" + std::to_string(index++);
        SCOPED_TRACE(tag);
        const std::string serial = "P" + std::to_string(index);
        auto machine = devsim::MakeLiveMachine(road.product, serial);
        ASSERT_TRUE(machine);
        devsim::UmockdevPrinter usb(*machine, kLiveVendorId, LiveProductId(road.product));
        const std::string queue = tag + "_" + std::to_string(getpid());
        ASSERT_TRUE(cupsd.AddQueue(queue, std::string("Halvik ") + road.product,
                                   std::string("usb://Halvik/") + road.product + "?serial=" + serial))
            << cupsd.Log();
        {
            LoadedLibrary library(road.library);
            ASSERT_TRUE(library.Loaded());
            ASSERT_TRUE(road.connect(library, queue));
            for (const std::string& path : HostileFiles(folder, tag)) {
                SCOPED_TRACE(path);
                EXPECT_FALSE(road.print(library, path));
            }
            EXPECT_TRUE(cupsd.Jobs(queue).empty()) << "no job was begun";

            const std::string good = Write(folder, tag + ".prn", "raw job of " + tag);
            ASSERT_TRUE(road.print(library, good)) << "the road still prints";
            const auto jobs = cupsd.Jobs(queue);
            ASSERT_EQ(jobs.size(), 1u) << cupsd.Log();
            EXPECT_EQ(jobs[0].data, "raw job of " + tag) << "what was checked, whatever the name is now";
            EXPECT_EQ(jobs[0].title, "job");
        }
        RemovePrinterMutex(queue);
    }
}

namespace {

// The controller's own USB port, with a moment between the caller's check of a file and
// the port's reading of it.
class SeamPort : public IRemoteControlPort {
public:
    explicit SeamPort(IRemoteControlPort& port) : port_(port) {}
    std::function<void()> beforePrint;

    bool PrintStream(const DeviceFile& file, const char* documentName) override {
        if (beforePrint) beforePrint();
        return port_.PrintStream(file, documentName);
    }
    bool Open() override { return port_.Open(); }
    bool Close() override { return port_.Close(); }
    bool CheckDeviceId() override { return port_.CheckDeviceId(); }
    bool EnsureOpen() override { return port_.EnsureOpen(); }
    bool SendCommand(uint16_t code, const void* payload, int length) override {
        return port_.SendCommand(code, payload, length);
    }
    int QueryData(uint16_t type, void* buffer, int length) override { return port_.QueryData(type, buffer, length); }
    bool BulkOut(const void* data, int length) override { return port_.BulkOut(data, length); }
    int BulkIn(void* buffer, int length) override { return port_.BulkIn(buffer, length); }
    std::string GetPrinterName() const override { return port_.GetPrinterName(); }
    bool Lock(uint32_t timeoutMs) override { return port_.Lock(timeoutMs); }
    bool Unlock() override { return port_.Unlock(); }
    bool CloseDeviceKeepName() override { return port_.CloseDeviceKeepName(); }

private:
    IRemoteControlPort& port_;
};

}  // namespace

// The OutputFile road checks the file, then hands it to the port: swapped for a FIFO in
// between, the port still prints what was checked (reopened by name it would wait on the
// FIFO for good).
TEST(PrintRoads, AFileSwappedForAFifoAfterTheCheckPrintsWhatWasChecked) {
    devsim::PrivateCupsd cupsd;
    ASSERT_TRUE(cupsd.Running()) << cupsd.Log();
    const std::string queue = "VSP30T_SWAP_" + std::to_string(getpid());
    ASSERT_TRUE(cupsd.AddQueue(queue, "Halvik VSP-30T", "usb://Halvik/VSP-30T?serial=S1")) << cupsd.Log();
    TempFolder folder("print-swap");
    const std::string path = Write(folder, "job.prn", "checked job");

    CZenkRemoteController controller;
    SeamPort seam(controller.UsbPort());
    controller.SwitchPort(&seam);
    controller.UsbPort().SetPrinterName(queue);
    seam.beforePrint = [&] { SwapForFifo(path); };
    EXPECT_TRUE(controller.OutputFile(path, "swapped"));
    controller.SwitchPort(&controller.UsbPort());

    const auto jobs = cupsd.Jobs(queue);
    ASSERT_EQ(jobs.size(), 1u) << cupsd.Log();
    EXPECT_EQ(jobs[0].data, "checked job");
    EXPECT_EQ(jobs[0].title, "swapped");
    RemovePrinterMutex(queue);
}
