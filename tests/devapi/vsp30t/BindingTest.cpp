// Every factory of every device library bound by name from a program that knows only the
// interface headers: the version text of slot 0, and the same object on every call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devapi/include/IRemoteConnectAPI.h"
#include "devapi/include/IRemoteControlAPI.h"
#include "devapi/include/IRemoteProductionAPI.h"
#include "devapi/include/IRemoteServiceAPI.h"
#include "devapi/include/IVSP30TControlAPI.h"
#include "devapi/include/IVSP30TProductionAPI.h"
#include "devapi/include/IVSP30TServiceAPI.h"
#include "tests/support/devapi/LoadedLibrary.h"

namespace {

// One factory a library must export: the symbol name looked up at run time and the text GetVersion
// must return from the object it gives.
struct Export {
    const char* factory;
    const char* version;
};

// One device library by load name: the factories it must export with their versions, and factory
// names that must not resolve in it.
struct Library {
    const char* name;
    std::vector<Export> exports;
    std::vector<const char*> absent;
};

// Of the two VSP-30T libraries, only VSP30TProductionAPI exports the production factories;
// VSP30TCTR lists both of them as absent. Every library reports V102 for the remote service
// factory except the last, which reports V101.
const Library kLibraries[] = {
    {"VSP30TProductionAPI",
     {{"GetRemoteConnectAPI", "V100"}, {"GetRemoteControlAPI", "V100"}, {"GetRemoteServiceAPI", "V102"},
      {"GetRemoteProductionAPI", "V100"}, {"GetVSP30TControlAPI", "V100"}, {"GetVSP30TProductionAPI", "V100"},
      {"GetVSP30TServiceAPI", "V100"}},
     {}},
    {"VSP30TCTR",
     {{"GetRemoteConnectAPI", "V100"}, {"GetRemoteControlAPI", "V100"}, {"GetRemoteServiceAPI", "V102"},
      {"GetVSP30TControlAPI", "V100"}, {"GetVSP30TServiceAPI", "V100"}},
     {"GetRemoteProductionAPI", "GetVSP30TProductionAPI"}},
    {"KTR6HCTR", {{"GetRemoteControlAPI", "V100"}, {"GetRemoteServiceAPI", "V102"}}, {"GetRemoteProductionAPI"}},
    {"KTR72CCTR", {{"GetRemoteControlAPI", "V100"}, {"GetRemoteServiceAPI", "V102"}}, {"GetRemoteProductionAPI"}},
    {"ZPM17CTR", {{"GetRemoteControlAPI", "V100"}, {"GetRemoteServiceAPI", "V102"}}, {"GetRemoteProductionAPI"}},
    {"NMR25CTR", {{"GetRemoteControlAPI", "V100"}, {"GetRemoteServiceAPI", "V102"}}, {"GetRemoteProductionAPI"}},
    {"LQB40ProductionAPI",
     {{"GetRemoteControlAPI", "V100"}, {"GetRemoteServiceAPI", "V102"}, {"GetRemoteProductionAPI", "V100"}},
     {}},
    {"KTR6CTR", {{"GetRemoteControlAPI", "V100"}, {"GetRemoteServiceAPI", "V101"}}, {"GetRemoteProductionAPI"}},
};

// Every interface has GetVersion in slot 0, whichever interface it is; the connect
// interface stands for that slot here.
const char* SlotZero(IRemoteConnectAPI* api) { return api->GetVersion(); }

}  // namespace

TEST(DeviceLibraryBinding, EveryFactoryByNameWithItsVersion) {
    for (const Library& library : kLibraries) {
        SCOPED_TRACE(library.name);
        LoadedLibrary loaded(library.name);
        // dlerror puts the loader's reason for a failed load into the failure message.
        ASSERT_TRUE(loaded.Loaded()) << dlerror();
        for (const Export& e : library.exports) {
            // Every factory is read through the connect interface type, whatever it really
            // returns; only slot 0 is called on it, so the type matters no further.
            auto* api = loaded.Interface<IRemoteConnectAPI>(e.factory);
            ASSERT_NE(api, nullptr) << e.factory;
            const char* version = SlotZero(api);
            EXPECT_STREQ(version, e.version) << e.factory;
            // Looking the factory up a second time must give the same pointer, not a new object.
            EXPECT_EQ(loaded.Interface<IRemoteConnectAPI>(e.factory), api) << "one static object per factory";
            // This compares pointers, not text: a second GetVersion call must return the very same
            // string address.
            EXPECT_EQ(SlotZero(api), version) << "one static text per version";
        }
        // A name listed as absent must not resolve to any object in this library.
        for (const char* factory : library.absent) {
            EXPECT_EQ(loaded.Interface<IRemoteConnectAPI>(factory), nullptr) << factory;
        }
    }
}

// The typed road a program takes: each interface through its own class.
TEST(DeviceLibraryBinding, TypedInterfacesOfBothVsp30tLibraries) {
    {
        LoadedLibrary production("VSP30TProductionAPI");
        ASSERT_TRUE(production.Loaded());
        // Unlike the loop above, each result is cast to its own interface type before GetVersion
        // is called.
        EXPECT_STREQ(production.Interface<IRemoteControlAPI>("GetRemoteControlAPI")->GetVersion(), "V100");
        EXPECT_STREQ(production.Interface<IRemoteServiceAPI>("GetRemoteServiceAPI")->GetVersion(), "V102");
        EXPECT_STREQ(production.Interface<IRemoteProductionAPI>("GetRemoteProductionAPI")->GetVersion(), "V100");
        EXPECT_STREQ(production.Interface<IVSP30TControlAPI>("GetVSP30TControlAPI")->GetVersion(), "V100");
        EXPECT_STREQ(production.Interface<IVSP30TProductionAPI>("GetVSP30TProductionAPI")->GetVersion(), "V100");
        EXPECT_STREQ(production.Interface<IVSP30TServiceAPI>("GetVSP30TServiceAPI")->GetVersion(), "V100");
        // Without a connection the status cannot be read.
        uint32_t state = 0, flags = 0;
        // No Connect call has been made on this library, so GetStatus fails and writes 0xFFFFFFFF
        // into state instead of leaving the 0 it was given.
        EXPECT_FALSE(production.Interface<IRemoteControlAPI>("GetRemoteControlAPI")->GetStatus(&state, &flags));
        EXPECT_EQ(state, 0xFFFFFFFFu);
    }
    LoadedLibrary service("VSP30TCTR");
    ASSERT_TRUE(service.Loaded());
    EXPECT_STREQ(service.Interface<IRemoteControlAPI>("GetRemoteControlAPI")->GetVersion(), "V100");
    EXPECT_STREQ(service.Interface<IRemoteServiceAPI>("GetRemoteServiceAPI")->GetVersion(), "V102");
    // The service library's VSP-30T factories keep the production library's names but are read
    // through the CTR interface types.
    EXPECT_STREQ(service.Interface<IVSP30TCTRControlAPI>("GetVSP30TControlAPI")->GetVersion(), "V100");
    EXPECT_STREQ(service.Interface<IVSP30TCTRServiceAPI>("GetVSP30TServiceAPI")->GetVersion(), "V100");
    // The call passes no buffer and a zero size, so only the return value is checked.
    EXPECT_EQ(service.Interface<IRemoteControlAPI>("GetRemoteControlAPI")->GetSystemReport(nullptr, 0), -1)
        << "the service library serves the report through its service interface only";
}
