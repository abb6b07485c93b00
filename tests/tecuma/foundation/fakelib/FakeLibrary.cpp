// A device library that fails the adapters' binding at the generic service interface:
// built without that factory (FAKE_WITHOUT_SERVICE) or with a version no adapter expects.
// The connection and control interfaces bind, so the adapters keep what came before.
#include "devapi/include/IRemoteConnectAPI.h"

#include <cstdint>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

int g_calls = 0;

class FakeConnect final : public IRemoteConnectAPI {
public:
    const char* GetVersion() override { return "V100"; }
    bool Connect(const char*) override { return ++g_calls, false; }
    bool Reconnect() override { return ++g_calls, false; }
    bool IsConnected() override { return ++g_calls, false; }
    int EnumPrinters() override { return ++g_calls, 0; }
    const char* GetPrinterNameAt(int) override { return ++g_calls, nullptr; }
    int GetPrinterName(char*, int) override { return ++g_calls, -1; }
    bool Disconnect() override { return ++g_calls, true; }
    bool GetStatus(uint32_t*, uint32_t*) override { return ++g_calls, false; }
};

// Every interface starts with its version; the adapters ask nothing else before binding.
class VersionOnly {
public:
    explicit VersionOnly(const char* version) : version_(version) {}
    virtual const char* GetVersion() { return version_; }

protected:
    ~VersionOnly() = default;

private:
    const char* version_;
};

class Interface final : public VersionOnly {
public:
    using VersionOnly::VersionOnly;
};

FakeConnect g_connect;
Interface g_control("V100");
#ifndef FAKE_WITHOUT_SERVICE
Interface g_service("V999");
#endif

}  // namespace

FAKE_EXPORT IRemoteConnectAPI* GetRemoteConnectAPI() { return &g_connect; }
FAKE_EXPORT void* GetRemoteControlAPI() { return &g_control; }
#ifndef FAKE_WITHOUT_SERVICE
FAKE_EXPORT void* GetRemoteServiceAPI() { return &g_service; }
#endif

// How many connection operations reached the library, for tests that a call did not.
FAKE_EXPORT int FakeLibraryCalls() { return g_calls; }
