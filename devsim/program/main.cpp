// devsim: the machine stand-in at the other end of the simulator link. It serves one
// simulated printer until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "devsim/emulator/MachineEmulator.h"
#include "devsim/emulator/models/InterfaceCommands.h"
#include "devsim/program/LinkHost.h"

namespace {

// Printed on its own for --help, and appended to the message when an option lacks its value, is
// unknown, or --model is missing.
const char kUsage[] =
    "Usage: devsim --model NAME [options]\n"
    "\n"
    "Device simulator: a test and demonstration peer for the device libraries' simulator\n"
    "port. It is not part of the shipped system. It creates the shared block\n"
    "\"IPC Memory for NAME\", answers the port's requests with an emulated machine and\n"
    "runs until SIGINT or SIGTERM, then withdraws and removes the block.\n"
    "\n"
    "Options:\n"
    "  --model NAME           printer (model) name, e.g. \"Halvik VSP-30T\" (required)\n"
    "  --serial TEXT          serial number of the emulated machine\n"
    "  --byte-order ORDER     the machine's byte order: little (default) or big\n"
    "  --status-form FORM     standard (8-byte status, default) or older (4-byte status)\n"
    "  --parameter-file PATH  the machine's parameter block (default: 10000 bytes of a\n"
    "                         fixed pattern); a system report and texts are built in\n"
    "  --fault FAULT          inject a fault (repeatable):\n"
    "                           refuse-command, fail-after-acceptance, never-accepted,\n"
    "                           never-completed, reply-never-announced, reply-short-by=N,\n"
    "                           short-status, empty-bulk-reads=N, bulk-never-ready,\n"
    "                           only-code=CODE (limits command faults to one code),\n"
    "                           unplugged\n"
    "  --help                 show this text\n";

// Base 0 lets strtol read "0x1F" as 31 and "010" as 8. The whole text must be used: "12x" stops at
// 'x' and fails, and empty text fails because end stays at text. Negative values are refused.
bool ParseNumber(const char* text, long& value) {
    char* end = nullptr;
    value = std::strtol(text, &end, 0);
    return end != text && *end == '\0' && value >= 0;
}

// Applies one --fault option; false when it is not one of the known faults.
bool ApplyFault(const std::string& fault, devsim::Faults& faults, bool& unplugged) {
    // The part before '=' is the name, or the whole text when there is no '='. For example,
    // "only-code=0x1F" gives name "only-code" and value 31.
    const auto eq = fault.find('=');
    const std::string name = fault.substr(0, eq);
    long value = 0;
    const bool hasValue = eq != std::string::npos && ParseNumber(fault.c_str() + eq + 1, value);
    // A '=' whose number fails to parse is refused outright, so "empty-bulk-reads=" and
    // "reply-short-by=-1" both return false.
    if (eq != std::string::npos && !hasValue) return false;
    // Valued faults match only with a number. A valued name without one, such as plain
    // "reply-short-by", falls through every flag name below and is refused. "only-code=70000"
    // exceeds 0xFFFF, reaches the hasValue branch and is refused. So is a flag given a number,
    // such as "unplugged=1".
    if (name == "reply-short-by" && hasValue) faults.replyShortBy = static_cast<int>(value);
    else if (name == "empty-bulk-reads" && hasValue) faults.emptyBulkReads = static_cast<int>(value);
    else if (name == "only-code" && hasValue && value <= 0xFFFF) faults.onlyCode = static_cast<uint16_t>(value);
    else if (hasValue) return false;
    else if (name == "refuse-command") faults.refuseCommand = true;
    else if (name == "fail-after-acceptance") faults.failAfterAcceptance = true;
    else if (name == "never-accepted") faults.neverAccepted = true;
    else if (name == "never-completed") faults.neverCompleted = true;
    else if (name == "reply-never-announced") faults.replyNeverAnnounced = true;
    else if (name == "short-status") faults.shortStatus = true;
    else if (name == "bulk-never-ready") faults.bulkNeverReady = true;
    else if (name == "unplugged") unplugged = true;
    else return false;
    return true;
}

// What a freshly started demonstration machine holds.
void SeedMachine(devsim::MachineEmulator& machine, const std::string& model, std::vector<uint8_t> parameterBlock) {
    machine.SetDeviceFile(0, std::move(parameterBlock));
    std::string report = "System report of " + model + "\n";
    // Whole lines are appended until the report holds at least 5000 bytes, so it ends a few bytes
    // past 5000 rather than exactly there.
    for (int line = 1; report.size() < 5000; ++line) report += "line " + std::to_string(line) + ": ok\n";
    machine.SetStoredText(devsim::code::kSystemReport, report);
    machine.SetStoredText(devsim::code::kTextByIndex, "1.00");
}

// Every setup error exits with status 2, which keeps it apart from the 0 of --help and of a normal
// stop.
int Fail(const std::string& message) {
    std::fprintf(stderr, "devsim: %s\n", message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string model;
    devsim::MachineOptions options;
    devsim::Faults faults;
    bool unplugged = false;
    std::vector<uint8_t> parameterBlock(10000);
    // Each default byte is i*7 + i/256, truncated to 8 bits. For i = 300 that is 2100 + 1 = 2101,
    // which stores 53.
    for (size_t i = 0; i < parameterBlock.size(); ++i) parameterBlock[i] = static_cast<uint8_t>(i * 7 + i / 256);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // Every option except --help takes the following argument as its value, so a trailing
        // option with nothing after it is an error.
        if (i + 1 >= argc) return Fail("missing value for " + arg + "\n\n" + kUsage);
        const std::string value = argv[++i];
        if (arg == "--model") {
            model = value;
        } else if (arg == "--serial") {
            options.serialNumber = value;
        } else if (arg == "--byte-order") {
            if (value != "little" && value != "big") return Fail("byte order must be little or big");
            options.byteSwapped = value == "big";
        } else if (arg == "--status-form") {
            if (value != "standard" && value != "older") return Fail("status form must be standard or older");
            options.statusForm = value == "older" ? devsim::StatusForm::Older : devsim::StatusForm::Standard;
        } else if (arg == "--parameter-file") {
            std::ifstream in(value, std::ios::binary);
            if (!in) return Fail("cannot read " + value);
            // Replaces the default pattern wholesale. When the option is repeated, the last file
            // read wins.
            parameterBlock.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        } else if (arg == "--fault") {
            if (!ApplyFault(value, faults, unplugged)) return Fail("unknown fault: " + value);
        } else {
            return Fail("unknown option: " + arg + "\n\n" + kUsage);
        }
    }
    if (model.empty()) return Fail(std::string("--model is required\n\n") + kUsage);

    // "Halvik VSP-30T": maker and product as the device ID reports them.
    const auto space = model.find(' ');
    // The name is split at the first space only: "Halvik VSP-30T" gives manufacturer "Halvik" and
    // product "VSP-30T". A name without a space becomes the product, and the manufacturer keeps
    // its default from MachineOptions.
    if (space != std::string::npos) {
        options.manufacturer = model.substr(0, space);
        options.product = model.substr(space + 1);
    } else {
        options.product = model;
    }
    devsim::MachineEmulator machine(options);
    devsim::AddInterfaceCommands(machine, options.product);
    SeedMachine(machine, model, std::move(parameterBlock));
    machine.SetFaults(faults);
    if (unplugged) machine.SetPresent(false);

    // The answering threads must not take the stop signals: main waits for them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // New threads inherit the creating thread's mask. The block must therefore come before
    // host.Start creates the answering threads, which leaves the signals pending for sigwait.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // The handler holds machine by reference. machine is declared before host, so it is destroyed
    // after it. Every job is accepted: the handler always returns true.
    devsim::LinkHost host(model, machine, [&machine](const std::string& path, std::vector<uint8_t> bytes) {
        std::printf("devsim: print job \"%s\": %zu bytes\n", path.c_str(), bytes.size());
        std::fflush(stdout);
        machine.ReceivePrintJob(std::move(bytes), path);
        return true;
    });
    std::string error;
    if (!host.Start(&error)) return Fail(error);
    std::printf("devsim: serving \"%s\"\n", model.c_str());
    std::fflush(stdout);

    int signal = 0;
    // Blocks until SIGINT or SIGTERM arrives. Which of the two it was is not used.
    sigwait(&stopSignals, &signal);
    // Stop runs before main returns, so the presence bit is cleared and the mapping removed before
    // devsim reports that it has stopped.
    host.Stop();
    std::printf("devsim: stopped\n");
    return 0;
}
