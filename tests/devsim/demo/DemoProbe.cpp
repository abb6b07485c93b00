// A program run under the demo host, standing in for the service tool and the programs it
// starts: it reaches every model's machine through that model's device library, as they do.
//
//   demo_probe check            connect to every queue, print one line per machine
//   demo_probe detach FILE      leave a detached process behind that connects to the
//                               VSP-30T, writes its pid and what it saw to FILE, and waits
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

#include "devapi/include/IRemoteConnectAPI.h"
#include "devapi/include/IVSP30TProductionAPI.h"
#include "platform/DynamicLibrary.h"
#include "tests/support/devapi/LoadedLibrary.h"

namespace {

struct Target {
    const char* product;
    const char* library;
};

constexpr Target kTargets[] = {
    {"KTR-6", "KTR6CTR"},   {"KTR-6H", "KTR6HCTR"},           {"KTR-72C", "KTR72CCTR"},
    {"ZPM-17", "ZPM17CTR"}, {"NMR-25", "NMR25CTR"},           {"VSP-30T", "VSP30TProductionAPI"},
    {"LQB-40", "LQB40ProductionAPI"},
};

// "PRODUCT connected state=N" when the machine behind the model's queue answers.
std::string Reach(const Target& target) {
    const std::string path = DeviceLibraryFolder() + "/" + target.library + ".so";
    std::string error;
    auto library = halvik::DynamicLibrary::Load(path, &error);
    if (!library) return std::string(target.product) + " unloadable " + error;
    auto* connect = library->Function<IRemoteConnectAPI* (*)()>("GetRemoteConnectAPI")();
    const std::string queue = std::string("Halvik_") + target.product;
    if (!connect->Connect(queue.c_str())) return std::string(target.product) + " unreachable";
    uint32_t state = 0, flags = 0;
    const bool read = connect->GetStatus(&state, &flags);
    std::string line = std::string(target.product) + " connected state=" + (read ? std::to_string(state & 0x0F) : "?");
    if (std::strcmp(target.product, "VSP-30T") == 0) {
        auto* production = library->Function<IVSP30TProductionAPI* (*)()>("GetVSP30TProductionAPI")();
        int32_t z = -1;
        if (production && production->GetCurrentPosition(&z)) line += " z=" + std::to_string(z);
    }
    connect->Disconnect();
    return line;
}

int Check() {
    int reached = 0;
    for (const Target& target : kTargets) {
        const std::string line = Reach(target);
        reached += line.find(" connected ") != std::string::npos;
        std::printf("%s\n", line.c_str());
    }
    std::fflush(stdout);
    return reached == static_cast<int>(std::size(kTargets)) ? 0 : 1;
}

// As the calibration program is started: detached from its parent, in a session of its own.
int Detach(const std::string& file) {
    const pid_t child = fork();
    if (child < 0) return 1;
    if (child > 0) return 0;
    setsid();
    if (fork() != 0) _exit(0);
    // Never outlives a broken host for long.
    alarm(60);
    const std::string line = Reach(kTargets[5]);
    {
        std::ofstream out(file + ".part");
        out << getpid() << "\n" << line << "\n";
    }
    std::rename((file + ".part").c_str(), file.c_str());
    for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "check") return Check();
    if (mode == "detach" && argc > 2) {
        const int result = Detach(argv[2]);
        // The detached process must have reached the machine before the program ends.
        for (int i = 0; i < 300 && access(argv[2], F_OK) != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return result;
    }
    std::fprintf(stderr, "usage: demo_probe check | detach FILE\n");
    return 2;
}
