// Machine parameter files as the service tool hands them to a library: any bytes, of any
// length, written to an emulated machine whose parameter block has a size the input's
// first two bytes choose. A file of the machine's size must arrive whole and read back
// the same; any other must be refused and leave the machine's block as it was.
#include "devapi/frame/RemoteServiceAPI.h"
#include "devapi/models/vsp30t/ZenkRemoteController.h"
#include "devsim/emulator/MachineEmulator.h"
#include "devsim/emulator/models/InterfaceCommands.h"
#include "fuzz/FuzzInput.h"
#include "platform/Clock.h"
#include "tests/support/devapi/FunctionDevice.h"

#include <cstdlib>
#include <vector>

namespace {

class Controller : public CZenkRemoteController {
public:
    explicit Controller(devsim::UsbFunction& function) : port_(&function) { SwitchPort(&port_); }

private:
    FunctionPort port_;
};

struct Machine {
    Machine() : controller(emulator), printer(UniquePrinterName("Halvik VSP Fuzz")) {
        devsim::AddInterfaceCommands(emulator, "VSP-30T");
        controller.SetClock(&clock);
        if (!controller.Connect(printer.c_str()))
            std::abort();
    }
    ~Machine() {
        controller.Disconnect();
        RemovePrinterMutex(printer);
    }
    halvik::FakeClock clock;
    devsim::MachineEmulator emulator;
    Controller controller;
    std::string printer;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return fuzz::UseOwnSession() ? 0 : 1; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    static Machine machine;
    const size_t blockSize = (data[0] | (data[1] << 8)) % 12000;
    const std::vector<uint8_t> before(blockSize, 0x5A);
    machine.emulator.SetDeviceFile(0, before);
    const std::vector<uint8_t> file(data + 2, data + size);

    CRemoteServiceAPI service(&machine.controller);
    const bool written = service.WriteParameterFile(file.data(), static_cast<int>(file.size()));
    const std::vector<uint8_t> after = machine.emulator.DeviceFileContents(0);
    if (written ? after != file : after != before)
        std::abort();  // a block lost or garbled on its way
    if (written && !file.empty()) {
        std::vector<uint8_t> back(file.size());
        if (service.ReadParameterFile(back.data(), static_cast<int>(back.size())) != static_cast<int>(back.size()) ||
            back != file)
            std::abort();
    }
    return 0;
}
