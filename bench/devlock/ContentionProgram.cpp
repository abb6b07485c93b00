// One of the programs of the contention bench: loads the VSP-30T library from its file,
// connects to the queue and loops a status read and two value reads for a while, then
// prints its calls, failed calls, answers that came as a success but were not the
// machine's (another program's reply) and how long calls took from asking to answer.
//
//   bench_devlock_program <queue> <seconds> <label>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "devapi/include/IRemoteConnectAPI.h"
#include "devapi/include/IRemoteControlAPI.h"
#include "tests/support/devsim/UsbStartTurn.h"

namespace {

using Clock = std::chrono::steady_clock;

// What the bench's machine answers.
constexpr const char* kFirmware = "2.10";
constexpr int kValue207 = 0x5A17;

template <typename T>
T* Bind(void* library, const char* factory) {
    void* symbol = dlsym(library, factory);
    return symbol ? reinterpret_cast<T* (*)()>(symbol)() : nullptr;
}

double Percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0;
    return sorted[std::min(sorted.size() - 1, static_cast<size_t>(p * static_cast<double>(sorted.size())))];
}

int RunProgram(const std::string& queue, int seconds, const std::string& label) {
    void* library = dlopen(HALVIK_DEVLIB_DIR "/VSP30TProductionAPI.so", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::printf("%s: cannot load the library: %s\n", label.c_str(), dlerror());
        return 3;
    }
    auto* connect = Bind<IRemoteConnectAPI>(library, "GetRemoteConnectAPI");
    auto* control = Bind<IRemoteControlAPI>(library, "GetRemoteControlAPI");
    if (!connect || !control) return 3;
    bool connected = false;
    {
        const UsbStartTurn starting;
        connected = connect->Connect(queue.c_str());
    }
    if (!connected) {
        std::printf("%s: Connect failed (%d queues of the model)\n", label.c_str(), connect->EnumPrinters());
        return 1;
    }
    std::vector<double> waits;
    long failed = 0, wrong = 0;
    char text[256];
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        for (int call = 0; call < 3; ++call) {
            const auto asked = Clock::now();
            uint32_t state = 0, flags = 0;
            int value = 0;
            const bool ok = call == 0   ? control->GetStatus(&state, &flags)
                            : call == 1 ? control->GetFirmwareVersion(text, sizeof text) > 0
                                        : (value = control->GetValue207()) != -1;
            waits.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
            if (!ok)
                ++failed;
            else if ((call == 1 && std::strcmp(text, kFirmware) != 0) || (call == 2 && value != kValue207))
                ++wrong;
        }
    }
    connect->Disconnect();
    std::sort(waits.begin(), waits.end());
    std::printf("%-8s uid %-6u calls %7zu  failed %ld  wrong %ld  wait ms: p50 %.3f  p99 %.3f  max %.3f\n", label.c_str(),
                static_cast<unsigned>(getuid()), waits.size(), failed, wrong, Percentile(waits, 0.5), Percentile(waits, 0.99),
                waits.empty() ? 0.0 : waits.back());
    std::fflush(stdout);
    dlclose(library);
    return failed == 0 && wrong == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <queue> <seconds> <label>\n", argv[0]);
        return 2;
    }
    return RunProgram(argv[1], std::atoi(argv[2]), argv[3]);
}
