// A machine set up as on a real computer: the project installed into a staging root, a
// spooler queue made from an installed driver description (listed by the spooler and
// named with `lpadmin -m`, or given as a file with `-P`), and an installed device library
// that finds the emulated machine through that queue, reads it over USB and sends a raw
// job through the spooler unchanged.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include <cups/cups.h>

#include "devapi/include/IKTR6HServiceAPI.h"
#include "devapi/include/IRemoteConnectAPI.h"
#include "devapi/include/IRemoteControlAPI.h"
#include "devsim/emulator/MachineEmulator.h"
#include "devsim/emulator/models/InterfaceCommands.h"
#include "devsim/spooler/PrivateCupsd.h"
#include "devsim/usbfs/UmockdevPrinter.h"
#include "platform/NamedMutex.h"
#include "tests/support/devapi/LoadedLibrary.h"

namespace fs = std::filesystem;

namespace {

// `cmake --install` of this build tree into a throwaway root, removed afterwards.
class StagedInstall {
public:
    StagedInstall() {
        char pattern[] = "/tmp/halvik-stage-XXXXXX";
        if (!mkdtemp(pattern)) return;
        root_ = pattern;
        // The spooler's helpers run as lp and must read the installed descriptions.
        chmod(root_.c_str(), 0755);
        const std::string command = "DESTDIR='" + root_ + "/stage' '" CMAKE_COMMAND "' --install '" HALVIK_BINARY_DIR
                                    "' --prefix /usr >'" + root_ + "/install.log' 2>&1";
        installed_ = std::system(command.c_str()) == 0;
    }
    ~StagedInstall() {
        std::error_code ignored;
        if (!root_.empty()) fs::remove_all(root_, ignored);
    }
    bool Installed() const { return installed_; }
    std::string Usr(const std::string& path) const { return root_ + "/stage/usr/" + path; }

private:
    std::string root_;
    bool installed_ = false;
};

// The driver descriptions the spooler lists: make and model to the name `lpadmin -m` takes.
std::map<std::string, std::string> ListedModels() {
    std::map<std::string, std::string> models;
    ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, ippNewRequest(IPP_OP_CUPS_GET_PPDS), "/");
    std::string name, makeAndModel;
    // One attribute group per description; a nameless attribute separates the groups.
    for (ipp_attribute_t* a = ippFirstAttribute(response);; a = ippNextAttribute(response)) {
        const char* attribute = a ? ippGetName(a) : nullptr;
        if (!attribute) {
            // The staged descriptions win over any the machine itself has installed ("lsb/...").
            if (!name.empty() && !makeAndModel.empty() && (!models.count(makeAndModel) || name.rfind("lsb/", 0) != 0))
                models[makeAndModel] = name;
            name.clear();
            makeAndModel.clear();
            if (!a) break;
        } else if (std::string(attribute) == "ppd-name") {
            name = ippGetString(a, 0, nullptr);
        } else if (std::string(attribute) == "ppd-make-and-model") {
            makeAndModel = ippGetString(a, 0, nullptr);
        }
    }
    ippDelete(response);
    return models;
}

struct QueueMutex {
    std::string queue;
    ~QueueMutex() { halvik::NamedMutex::Remove("Global\\RemoteController " + queue); }
};

}  // namespace

TEST(InstalledQueue, LibrariesFindTheirMachinesThroughQueuesFromInstalledDescriptions) {
    const StagedInstall install;
    ASSERT_TRUE(install.Installed());
    devsim::PrivateCupsd cupsd(install.Usr("share/ppd"));
    ASSERT_TRUE(cupsd.Running()) << cupsd.Log();

    // The spooler lists every model under the driver name the libraries look for.
    const auto models = ListedModels();
    for (const char* model : {"KTR-6", "KTR-6H", "KTR-72C", "ZPM-17", "NMR-25", "VSP-30T", "LQB-40"})
        EXPECT_EQ(models.count(std::string("Halvik ") + model), 1u) << model;
    ASSERT_EQ(models.count("Halvik VSP-30T"), 1u);
    EXPECT_EQ(models.at("Halvik VSP-30T"), "halvik/halvik-vsp-30t.ppd");

    // Two machines on the bus, each with its queue: one made by model name, one by file.
    devsim::MachineOptions vspOptions;
    vspOptions.serialNumber = "U0101";
    devsim::MachineEmulator vsp(vspOptions);
    devsim::AddInterfaceCommands(vsp, "VSP-30T");
    devsim::MachineOptions ktrOptions;
    ktrOptions.product = "KTR-6H";
    ktrOptions.serialNumber = "K0202";
    devsim::MachineEmulator ktr(ktrOptions);
    devsim::AddInterfaceCommands(ktr, "KTR-6H");
    devsim::UmockdevPrinter vspUsb(vsp, 0x1A2B, 0x0030);
    devsim::UmockdevPrinter ktrUsb(ktr, 0x1A2B, 0x0061);

    const std::string suffix = "_" + std::to_string(getpid());
    const QueueMutex vspQueue {"Press" + suffix}, ktrQueue {"Mill" + suffix};
    ASSERT_TRUE(cupsd.AddQueueWithDriver(vspQueue.queue, "usb://Halvik/VSP-30T?serial=U0101",
                                         {"-m", models.at("Halvik VSP-30T")}))
        << cupsd.Log();
    ASSERT_TRUE(cupsd.AddQueueWithDriver(ktrQueue.queue, "usb://Halvik/KTR-6H?serial=K0202",
                                         {"-P", install.Usr("share/ppd/halvik/halvik-ktr-6h.ppd")}))
        << cupsd.Log();

    struct Case {
        const char* library;
        const QueueMutex& queue;
        const char* serial;
    };
    for (const Case& c : {Case {"VSP30TProductionAPI", vspQueue, "U0101"}, Case {"KTR6HCTR", ktrQueue, "K0202"}}) {
        SCOPED_TRACE(c.library);
        const LoadedLibrary library(c.library, install.Usr("lib/halvik"));
        ASSERT_TRUE(library.Loaded()) << dlerror();
        auto* connect = library.Interface<IRemoteConnectAPI>("GetRemoteConnectAPI");
        auto* control = library.Interface<IRemoteControlAPI>("GetRemoteControlAPI");
        ASSERT_TRUE(connect && control);
        // Only the queue whose driver is this library's model counts.
        ASSERT_EQ(connect->EnumPrinters(), 1);
        EXPECT_EQ(std::string(connect->GetPrinterNameAt(0)), c.queue.queue);
        ASSERT_TRUE(connect->Connect(c.queue.queue.c_str()));
        char serial[32] = {};
        ASSERT_GT(control->GetSerialNumber(serial, sizeof serial), 0);
        EXPECT_STREQ(serial, c.serial);

        if (std::string(c.library) == "KTR6HCTR") {
            // The description's filter hands the machine's own bytes through as they are.
            const std::string job("G0 X0\0\xff\r\nM30", 12);
            auto* service = library.Interface<IKTR6HServiceAPI>("GetKTR6HServiceAPI");
            ASSERT_TRUE(service);
            ASSERT_TRUE(service->SendJobData(job.data(), static_cast<int>(job.size()), "part.nc"));
            const auto jobs = cupsd.Jobs(c.queue.queue);
            ASSERT_EQ(jobs.size(), 1u);
            EXPECT_EQ(jobs[0].data, job);
        }
        EXPECT_TRUE(connect->Disconnect());
    }
}
