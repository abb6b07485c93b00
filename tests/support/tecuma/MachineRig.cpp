/*
 * Builds a private spooler with emulated USB machines behind it. Construction makes private data
 * and library folders and points their environment variables at them; each attached machine
 * becomes a USB printer with its own product id and a queue whose URI names its model and serial.
 * Delivery matches each job's URI against the machines by that same URI.
 */
#include "tests/support/tecuma/MachineRig.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tecuma/ControllerLibrary.h"
#include "tecuma/DataFolder.h"
#include "tecuma/app/LogFile.h"

namespace {

// Every emulated printer shares this vendor id; only the product id differs.
constexpr uint16_t kVendorId = 0x1A2B;

std::string MakeFolder(const std::string& path) {
    std::filesystem::create_directories(path);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

// Queues and delivery both build URIs here, so a job finds its machine only when model and serial
// match exactly.
std::string UsbUri(const std::string& model, const std::string& serial) {
    return "usb://Halvik/" + model + "?serial=" + serial;
}

}  // namespace

MachineRig::MachineRig()
    : folder_("rig"),
      data_(tecuma::kCommonDataEnv, MakeFolder(folder_.Path() + "/data")),
      libraries_(tecuma::kLibraryFolderEnv, MakeFolder(folder_.Path() + "/libraries")) {}

MachineRig::~MachineRig() {
    // The spooler's delivery must not reach a machine that is gone.
    cupsd_.Stop();
    // The USB printers refer to their machines, so they go before the machines.
    usb_.clear();
    machines_.clear();
}

bool MachineRig::Attach(const std::string& queue, const std::string& model, const std::string& serial) {
    devsim::MachineOptions options;
    options.product = model;
    options.serialNumber = serial;
    return Attach(queue, std::make_unique<devsim::MachineEmulator>(options));
}

bool MachineRig::Attach(const std::string& queue, std::unique_ptr<devsim::MachineEmulator> machine) {
    const std::string model = machine->Product(), serial = machine->SerialNumber();
    machines_.push_back(std::move(machine));
    // The product id counts up from 0x0100: the first machine gets 0x0100, the second 0x0101.
    usb_.push_back(std::make_unique<devsim::UmockdevPrinter>(*machines_.back(), kVendorId,
                                                             static_cast<uint16_t>(0x0100 + usb_.size())));
    return cupsd_.AddQueue(queue, "Halvik " + model, UsbUri(model, serial));
}

void MachineRig::DeliverPrintJobs() {
    cupsd_.DeliverJobs([this](const std::string& uri, std::vector<uint8_t> data) {
        for (const auto& machine : machines_)
            if (uri == UsbUri(machine->Product(), machine->SerialNumber())) machine->ReceivePrintJob(std::move(data), {});
    });
}

bool MachineRig::AddUnpluggedQueue(const std::string& queue, const std::string& model, const std::string& serial) {
    return cupsd_.AddQueue(queue, "Halvik " + model, UsbUri(model, serial));
}

std::string MachineRig::LogFolder() const {
    return folder_.Path() + "/data/" + tecuma::kMakerFolder + "/" + tecuma::LogSubfolder();
}

std::string MachineRig::LogFile(const std::string& prefix) const {
    // A missing file yields nothing to read, so the text comes back empty.
    std::ifstream file(tecuma::LogFilePath(LogFolder(), tecuma::UserSeriesPrefix(prefix), tecuma::kLogPattern, 0), std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}
