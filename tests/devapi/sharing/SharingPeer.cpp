// One program of several sharing a machine: loads the VSP-30T production library from its
// file, as the programs do, and for a while either loops ordinary exchanges or loops
// connecting, checking and disconnecting, or loops exchanges whose answers it knows and
// checks them. Prints what it saw; exits 0 only when every call of every round succeeded
// (with the right answer).
//
//   devapi_sharing_peer usb <queue> | sim   exchanges | connects   <milliseconds>
//   devapi_sharing_peer usb <queue> checked <milliseconds> <firmware version> <value 207>
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "devapi/include/IRemoteConnectAPI.h"
#include "devapi/include/IRemoteControlAPI.h"
#include "devapi/include/IVSP30TServiceAPI.h"
#include "tests/support/devapi/LoadedLibrary.h"
#include "tests/support/devsim/UsbStartTurn.h"

namespace {

template <typename T>
T* Bind(void* library, const char* factory) {
    void* symbol = dlsym(library, factory);
    return symbol ? reinterpret_cast<T* (*)()>(symbol)() : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    const bool checked = argc == 7 && std::strcmp(argv[1], "usb") == 0 && std::strcmp(argv[3], "checked") == 0;
    const bool usb = (argc == 5 || checked) && std::strcmp(argv[1], "usb") == 0;
    const bool sim = argc == 4 && std::strcmp(argv[1], "sim") == 0;
    if (!usb && !sim) {
        std::fprintf(stderr, "usage: %s usb <queue> | sim  exchanges | connects  <milliseconds>\n", argv[0]);
        return 2;
    }
    const std::string queue = usb ? argv[2] : "";
    const std::string role = argv[usb ? 3 : 2];
    const int milliseconds = std::atoi(argv[usb ? 4 : 3]);

    void* library = dlopen((DeviceLibraryFolder() + "/VSP30TProductionAPI.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::printf("peer: cannot load the library: %s\n", dlerror());
        return 3;
    }
    auto* connect = Bind<IRemoteConnectAPI>(library, "GetRemoteConnectAPI");
    auto* control = Bind<IRemoteControlAPI>(library, "GetRemoteControlAPI");
    auto* service = Bind<IVSP30TServiceAPI>(library, "GetVSP30TServiceAPI");
    if (!connect || !control || !service) return 3;

    std::optional<UsbStartTurn> starting;
    if (usb) starting.emplace();
    auto open = [&] {
        const bool opened = usb ? connect->Connect(queue.c_str()) : service->UseSimulator(0);
        starting.reset();  // USB has started in this program, or has said why not
        return opened;
    };
    long rounds = 0, failures = 0, wrong = 0;
    std::string first;
    auto check = [&](bool ok, const char* what) {
        if (ok) return;
        if (failures++ == 0) first = std::string(what) + " in round " + std::to_string(rounds);
    };

    const bool exchanges = role == "exchanges" || checked;
    // An answer that came as a success but is not the machine's answer to this question.
    auto expect = [&](bool right, const char* what) {
        if (right) return;
        ++wrong;
        check(false, what);
    };
    if (exchanges) check(open(), "Connect");
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    char text[256];
    while (std::chrono::steady_clock::now() < end) {
        if (exchanges) {
            uint32_t state = 0, flags = 0;
            check(control->GetStatus(&state, &flags), "GetStatus");
            const bool version = control->GetFirmwareVersion(text, sizeof text) > 0;
            check(version, "GetFirmwareVersion");
            if (checked) {
                if (version) expect(std::strcmp(text, argv[5]) == 0, "a wrong firmware version");
                const int value = control->GetValue207();
                check(value != -1, "GetValue207");
                if (value != -1) expect(value == std::atoi(argv[6]), "a wrong value 207");
            }
        } else {
            check(open(), "Connect");
            check(connect->IsConnected(), "IsConnected");
            check(control->GetDeviceId(text, sizeof text) > 0, "GetDeviceId");
            check(connect->Disconnect(), "Disconnect");
        }
        ++rounds;
    }
    if (exchanges) connect->Disconnect();
    std::printf("peer %s: %ld rounds, %ld failures (%ld wrong answers)%s%s\n", role.c_str(), rounds, failures, wrong,
                first.empty() ? "" : ", first: ", first.c_str());
    dlclose(library);
    return failures == 0 && rounds > 0 ? 0 : 1;
}
