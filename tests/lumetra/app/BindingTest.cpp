// The device library binding against the real libraries and stand-ins that fail it.
#include "lumetra/app/DeviceApi.h"
#include "lumetra/app/MachineInfo.h"

#include "devapi/include/IRemoteConnectAPI.h"
#include "devapi/include/IVSP30TControlAPI.h"
#include "devapi/include/IVSP30TProductionAPI.h"
#include "devapi/include/IVSP30TServiceAPI.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// The error a load ends with; nullopt when it binds.
std::optional<DllInitError> TryLoad(CDeviceApiBinding& binding, int machine) {
    // Load reports failure by throwing a DllInitError by value. Catching it turns the outcome into
    // an optional that can be compared with nullopt or with one specific error.
    try {
        binding.Load(machine);
        return std::nullopt;
    } catch (DllInitError error) {
        return error;
    }
}

// The built VSP-30T library binds all four interfaces, each reporting "V100", and leaves the
// LQB-40 pointer null. Connecting fails because no such printer exists in the test environment.
TEST(DeviceApiBinding, Vsp30tLibraryBindsEveryInterfaceAndUnloads) {
    CDeviceApiBinding binding(HALVIK_DEVLIB_DIR);
    ASSERT_EQ(TryLoad(binding, MACHINE_VSP30T), std::nullopt);
    ASSERT_TRUE(binding.IsBound());
    EXPECT_STREQ(binding.m_pConnectAPI->GetVersion(), "V100");
    EXPECT_STREQ(binding.m_pVSP30TProductionAPI->GetVersion(), "V100");
    EXPECT_STREQ(binding.m_pVSP30TControlAPI->GetVersion(), "V100");
    EXPECT_STREQ(binding.m_pVSP30TServiceAPI->GetVersion(), "V100");
    EXPECT_EQ(binding.m_pLQB40ControlAPI, nullptr);
    EXPECT_FALSE(binding.Connect("Halvik VSP-30T")) << "no such printer here";

    // A second load replaces the first binding.
    ASSERT_EQ(TryLoad(binding, MACHINE_VSP30T), std::nullopt);
    // Unload clears both the binding and the loaded state and nulls the interface pointers. A
    // device call then fails instead of calling through a null pointer.
    binding.Unload();
    EXPECT_FALSE(binding.IsBound());
    EXPECT_FALSE(binding.IsLoaded());
    EXPECT_EQ(binding.m_pVSP30TControlAPI, nullptr);
    EXPECT_FALSE(binding.ProjectorLightOn()) << "nothing bound";
}

TEST(DeviceApiBinding, FailuresKeepWhatWasBoundBeforeThem) {
    const std::string fakes = FAKE_LIBRARY_DIR;
    struct Case {
        const char* name;
        std::string folder;
        int machine;
        DllInitError error;
        bool connectBound;
    } cases[] = {
        {"no machine", HALVIK_DEVLIB_DIR, MACHINE_NONE, DllNotLoaded, false},
        {"no library file", fakes, MACHINE_VSP30T, DllNotLoaded, false},
        {"production interface of another version", fakes + "/wrong_version", MACHINE_VSP30T, ApiVersionMismatch,
         true},
        {"service factory missing", fakes + "/missing_factory", MACHINE_VSP30T, DllFunctionMissing, true},
    };
    // IsBound follows the connection interface. IsLoaded is true whenever the library file opened,
    // which is every error except DllNotLoaded. A missing factory keeps the interfaces bound
    // before it, while a version mismatch leaves the production pointer null.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDeviceApiBinding binding(c.folder);
        EXPECT_EQ(TryLoad(binding, c.machine), c.error);
        EXPECT_EQ(binding.IsBound(), c.connectBound);
        EXPECT_EQ(binding.IsLoaded(), c.error != DllNotLoaded);
        if (c.error == DllFunctionMissing) {
            EXPECT_NE(binding.m_pVSP30TControlAPI, nullptr) << "the interfaces before the missing one stay";
        }
        if (c.error == ApiVersionMismatch) {
            EXPECT_EQ(binding.m_pVSP30TProductionAPI, nullptr);
        }
    }
}

TEST(DeviceApiBinding, MessagesOfTheThreeFailures) {
    // Each load error maps to its own fixed message text, and the test pins all three.
    EXPECT_EQ(DllInitErrorMessage(DllNotLoaded), QString::fromUtf8("DLLが見つからないまたはロードできません"));
    EXPECT_EQ(DllInitErrorMessage(DllFunctionMissing), QString::fromUtf8("DLL関数取得エラー"));
    EXPECT_EQ(DllInitErrorMessage(ApiVersionMismatch), QString::fromUtf8("APIバージョン不整合"));
}

// The LQB-40 library binds once it serves its own interfaces; until then the missing
// factories are the load error.
TEST(DeviceApiBinding, Lqb40LibraryBindsWhatItServes) {
    // The library is opened directly to learn whether it exports all three LQB-40 factories. The
    // expected result of Load depends on that: success with a service interface, or
    // DllFunctionMissing.
    const std::string path = std::string(HALVIK_DEVLIB_DIR) + "/LQB40ProductionAPI.so";
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    const bool serves = dlsym(handle, "GetLQB40ProductionAPI") && dlsym(handle, "GetLQB40ControlAPI") &&
                        dlsym(handle, "GetLQB40ServiceAPI");
    dlclose(handle);

    CDeviceApiBinding binding(HALVIK_DEVLIB_DIR);
    const auto error = TryLoad(binding, MACHINE_LQB40);
    // The connection interface is bound in both outcomes, and the VSP-30T pointers stay null.
    EXPECT_TRUE(binding.IsBound()) << "the connection interface comes first";
    if (serves) {
        EXPECT_EQ(error, std::nullopt);
        EXPECT_NE(binding.m_pLQB40ServiceAPI, nullptr);
    } else {
        EXPECT_EQ(error, DllFunctionMissing);
    }
    EXPECT_EQ(binding.m_pVSP30TControlAPI, nullptr);
}

}  // namespace
