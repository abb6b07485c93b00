// Both KTR libraries loaded from their files: every factory bound by name with its
// version, the one static object per factory, and the other model's factories absent.
#include <gtest/gtest.h>

#include <string>

#include "devapi/include/IKTR6HServiceAPI.h"
#include "devapi/include/IKTR72CServiceAPI.h"
#include "devapi/include/IModelingServiceAPI.h"
#include "devapi/include/IRemoteConnectAPI.h"
#include "tests/support/devapi/LoadedLibrary.h"

namespace {

// One factory of one library: its version, or null where the library must not export it.
struct FactoryRow {
    const char* library;
    const char* factory;
    const char* version;
};

const FactoryRow kFactories[] = {
    {"KTR6HCTR", "GetRemoteConnectAPI", "V100"},   {"KTR6HCTR", "GetRemoteControlAPI", "V100"},
    {"KTR6HCTR", "GetRemoteServiceAPI", "V102"},   {"KTR6HCTR", "GetModelingServiceAPI", "V100"},
    {"KTR6HCTR", "GetKTR6HServiceAPI", "V100"},    {"KTR6HCTR", "GetKTR72CServiceAPI", nullptr},
    {"KTR6HCTR", "GetRemoteProductionAPI", nullptr}, {"KTR6HCTR", "GetKTR6ServiceAPI", nullptr},
    {"KTR72CCTR", "GetRemoteConnectAPI", "V100"},  {"KTR72CCTR", "GetRemoteControlAPI", "V100"},
    {"KTR72CCTR", "GetRemoteServiceAPI", "V102"},  {"KTR72CCTR", "GetModelingServiceAPI", "V100"},
    {"KTR72CCTR", "GetKTR72CServiceAPI", "V100"},  {"KTR72CCTR", "GetKTR6HServiceAPI", nullptr},
    {"KTR72CCTR", "GetRemoteProductionAPI", nullptr}, {"KTR72CCTR", "GetKTR6ServiceAPI", nullptr},
};

}  // namespace

TEST(KtrLibraryBinding, EveryFactoryByNameWithItsVersion) {
    for (const FactoryRow& row : kFactories) {
        SCOPED_TRACE(std::string(row.library) + " " + row.factory);
        LoadedLibrary loaded(row.library);
        ASSERT_TRUE(loaded.Loaded());
        // Slot 0 is GetVersion in every interface; the connect interface stands for it.
        auto* api = loaded.Interface<IRemoteConnectAPI>(row.factory);
        if (!row.version) {
            EXPECT_EQ(api, nullptr);
            continue;
        }
        ASSERT_NE(api, nullptr);
        const char* version = api->GetVersion();
        EXPECT_STREQ(version, row.version);
        EXPECT_EQ(loaded.Interface<IRemoteConnectAPI>(row.factory), api) << "one static object per factory";
        EXPECT_EQ(api->GetVersion(), version) << "one static text per version";
    }
}

// Without a machine, the typed interfaces fail and leave the caller's values.
TEST(KtrLibraryBinding, TypedInterfacesWithoutAMachine) {
    LoadedLibrary library("KTR6HCTR");
    ASSERT_TRUE(library.Loaded());
    auto* modeling = library.Interface<IModelingServiceAPI>("GetModelingServiceAPI");
    auto* service = library.Interface<IKTR6HServiceAPI>("GetKTR6HServiceAPI");
    ASSERT_TRUE(modeling && service);
    AxisPosition p = {1, 2, 3, 4, 5, 6};
    EXPECT_FALSE(modeling->GetCurrentPosition(&p));
    EXPECT_EQ(p.x, 1);
    EXPECT_EQ(modeling->GetCurrentTool(), -1);
    EXPECT_FALSE(service->SendCommand4());
    EXPECT_FALSE(service->UseSimulator(0)) << "no simulator running under this name";
}
