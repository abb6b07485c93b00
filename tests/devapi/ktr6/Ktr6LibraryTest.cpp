// The KTR6CTR library loaded from its file as the service tool loads it: every factory by
// name with its version, and what the library leaves out.
#include <gtest/gtest.h>

#include <utility>

#include "devapi/include/IKTR6ServiceAPI.h"
#include "devapi/include/IRemoteConnectAPI.h"
#include "devapi/include/IRemoteControlAPI.h"
#include "tests/support/devapi/LoadedLibrary.h"

namespace {

// Every interface has GetVersion in slot 0; the connect interface stands for that slot.
const char* SlotZero(void* api) { return static_cast<IRemoteConnectAPI*>(api)->GetVersion(); }

}  // namespace

TEST(Ktr6Library, EveryFactoryByNameWithItsVersion) {
    LoadedLibrary library("KTR6CTR");
    ASSERT_TRUE(library.Loaded());
    const std::pair<const char*, const char*> exports[] = {{"GetRemoteConnectAPI", "V100"},
                                                           {"GetRemoteControlAPI", "V100"},
                                                           {"GetRemoteServiceAPI", "V101"},
                                                           {"GetModelingServiceAPI", "V100"},
                                                           {"GetKTR6ServiceAPI", "V110"}};
    for (const auto& [factory, version] : exports) {
        SCOPED_TRACE(factory);
        void* api = library.Interface<void>(factory);
        ASSERT_NE(api, nullptr);
        EXPECT_EQ(library.Interface<void>(factory), api) << "one static object";
        EXPECT_STREQ(SlotZero(api), version);
    }
    for (const char* absent : {"GetRemoteProductionAPI", "GetKTR6ControlAPI", "GetModelingControlAPI",
                               "GetKTR6HServiceAPI"}) {
        EXPECT_EQ(library.Interface<void>(absent), nullptr) << absent;
    }
}

// The control interface's system report is not served by this library, whatever the
// machine: not even the length is told.
TEST(Ktr6Library, ControlSystemReportAlwaysFails) {
    LoadedLibrary library("KTR6CTR");
    ASSERT_TRUE(library.Loaded());
    auto* control = library.Interface<IRemoteControlAPI>("GetRemoteControlAPI");
    ASSERT_NE(control, nullptr);
    char buffer[16] = {};
    EXPECT_EQ(control->GetSystemReport(nullptr, 0), -1);
    EXPECT_EQ(control->GetSystemReport(buffer, sizeof buffer), -1);
    auto* service = library.Interface<IKTR6ServiceAPI>("GetKTR6ServiceAPI");
    ASSERT_NE(service, nullptr);
    EXPECT_FALSE(service->PanelLedOn(1)) << "no machine connected";
}
