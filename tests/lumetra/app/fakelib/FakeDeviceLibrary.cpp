// A VSP-30T production library that fails the program's binding: its production interface
// reports another version (FAKE_PRODUCTION_VERSION), or it lacks the service factory
// (FAKE_WITHOUT_SERVICE). The interfaces the program may call on unloading answer false.
#include "devapi/include/IRemoteConnectAPI.h"
#include "devapi/include/IVSP30TControlAPI.h"

#ifndef FAKE_PRODUCTION_VERSION
// By default the production interface reports the same version as the other interfaces, so only a
// build that defines another value makes the version differ.
#define FAKE_PRODUCTION_VERSION "V100"
#endif

// C linkage keeps the names unmangled and default visibility exports them, so a loader can find
// each factory by the exact name written here.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Also stands for the production and service interfaces, of which the program asks only
// the version (slot 0).
class FakeConnect final : public IRemoteConnectAPI {
public:
    // Only the pointer is kept, so the text must outlive the object; each instance below is given
    // a string literal.
    explicit FakeConnect(const char* version) : version_(version) {}
    const char* GetVersion() override { return version_; }
    bool Connect(const char*) override { return false; }
    bool Reconnect() override { return false; }
    bool IsConnected() override { return false; }
    int EnumPrinters() override { return 0; }
    const char* GetPrinterNameAt(int) override { return nullptr; }
    int GetPrinterName(char*, int) override { return -1; }
    // Disconnect reports success while every other call fails or returns nothing.
    bool Disconnect() override { return true; }
    bool GetStatus(uint32_t*, uint32_t*) override { return false; }

private:
    const char* version_;
};

// Fixed at version V100. Every device call returns false without writing through its output
// pointers.
class FakeControl final : public IVSP30TControlAPI {
public:
    const char* GetVersion() override { return "V100"; }
    bool GetPosition250(int32_t*) override { return false; }
    bool GetPosition251(int32_t*) override { return false; }
    bool GetPosition25E(int32_t*) override { return false; }
    bool StorePosition25F() override { return false; }
    bool GetPosition7FC1(int32_t*) override { return false; }
    bool MoveTo260(int32_t, uint16_t) override { return false; }
    bool MoveTo262(int32_t, uint16_t) override { return false; }
    bool InitializeAxes(uint16_t) override { return false; }
    bool CancelJob() override { return false; }
    bool SetSwitch270(bool) override { return false; }
    bool SendCommand7FC3() override { return false; }
    bool SendCommand7FC4() override { return false; }
    bool ProjectorLightOn(int) override { return false; }
    bool ProjectorLightOff(int) override { return false; }
    bool SelectProjector(uint8_t) override { return false; }
    bool GetValues7FD6(int32_t*, int) override { return false; }
    bool GetFloats7FD8(float*, float*) override { return false; }
    bool GetBlock7FD9(int, void*, int) override { return false; }
    bool GetRecord7FFA(VSP30TRecord*) override { return false; }
    bool SetValue7FFB(int32_t) override { return false; }
    bool ClearHeadDistance() override { return false; }
    bool GetRecord7FFD(VSP30TRecord*) override { return false; }
    bool SetValue7FFE(int32_t) override { return false; }
    bool ClearProjectorLightingTime() override { return false; }
    bool GetValue7FBD(int32_t*) override { return false; }
    bool StopPanelTest() override { return false; }
    bool RunPanelTest(int) override { return false; }
    bool GetValue7FBB(int32_t*) override { return false; }
    bool SetValue7FBC(int32_t) override { return false; }
};

// These objects have static storage, so the pointers the factories return stay valid while the
// library is loaded, and no factory allocates.
FakeConnect g_connect("V100");
FakeConnect g_production(FAKE_PRODUCTION_VERSION);
FakeControl g_control;
#ifndef FAKE_WITHOUT_SERVICE
FakeConnect g_service("V100");
#endif

}  // namespace

FAKE_EXPORT IRemoteConnectAPI* GetRemoteConnectAPI() { return &g_connect; }
// The production object is handed out as void*, so the caller gets only an untyped pointer to the
// FakeConnect holding the configured version.
FAKE_EXPORT void* GetVSP30TProductionAPI() { return &g_production; }
FAKE_EXPORT IVSP30TControlAPI* GetVSP30TControlAPI() { return &g_control; }
#ifndef FAKE_WITHOUT_SERVICE
// Defining FAKE_WITHOUT_SERVICE removes both this export and its object, so a lookup of the
// service factory by name finds nothing.
FAKE_EXPORT void* GetVSP30TServiceAPI() { return &g_service; }
#endif
