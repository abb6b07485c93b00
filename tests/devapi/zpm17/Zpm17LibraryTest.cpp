// The ZPM17CTR library as programs load it: its factories by name with their versions,
// and the slots that answer without a printer.
#include <gtest/gtest.h>

#include "devapi/include/IRemoteConnectAPI.h"
#include "devapi/include/IRemoteServiceAPI.h"
#include "devapi/include/IZPM17ServiceAPI.h"
#include "tests/support/devapi/LoadedLibrary.h"

// The library is opened by name and each factory is looked up by its exported symbol; a symbol the
// library does not export comes back as null, as the production factory does here.
TEST(Zpm17Library, FactoriesAndAnswersWithoutAPrinter) {
    LoadedLibrary library("ZPM17CTR");
    ASSERT_TRUE(library.Loaded()) << dlerror();
    EXPECT_EQ(library.Interface<IRemoteConnectAPI>("GetRemoteProductionAPI"), nullptr);

    auto* connect = library.Interface<IRemoteConnectAPI>("GetRemoteConnectAPI");
    auto* control = library.Interface<zpm17::IRemoteControlAPI>("GetRemoteControlAPI");
    auto* service = library.Interface<IRemoteServiceAPI>("GetRemoteServiceAPI");
    auto* zpm17 = library.Interface<IZPM17ServiceAPI>("GetZPM17ServiceAPI");
    ASSERT_TRUE(connect && control && service && zpm17);
    // A second lookup returns the same pointer, so every call of a factory hands out one shared
    // object rather than a new one.
    EXPECT_EQ(library.Interface<IZPM17ServiceAPI>("GetZPM17ServiceAPI"), zpm17) << "one static object";
    EXPECT_STREQ(connect->GetVersion(), "V100");
    EXPECT_STREQ(control->GetVersion(), "V100");
    EXPECT_STREQ(service->GetVersion(), "V102");
    EXPECT_STREQ(zpm17->GetVersion(), "V100");
    EXPECT_EQ(zpm17->GetVersion(), zpm17->GetVersion());

    // With no printer, an index out of range gives an empty string rather than null, so a caller
    // can print the result unchecked.
    EXPECT_STREQ(connect->GetPrinterNameAt(-1), "") << "an empty text, not null";
    EXPECT_STREQ(zpm17->GetPrinterNameAt(0), "");
    EXPECT_EQ(control->GetValue230(), -1);
    EXPECT_EQ(control->GetState(), 7) << "no status without a printer";
    EXPECT_EQ(service->ReadDeviceFile2F0(nullptr, 0), 0);
    // The set is accepted, yet the value read back stays 1 whatever was passed.
    EXPECT_TRUE(zpm17->SetFixedValue(3));
    EXPECT_EQ(zpm17->GetFixedValue(), 1);
    EXPECT_TRUE(zpm17->IsStatusInvalid());
    // An empty name cannot connect, while closing with nothing open still reports success.
    EXPECT_FALSE(zpm17->Connect(""));
    EXPECT_TRUE(zpm17->Disconnect());
    EXPECT_TRUE(connect->Disconnect());
}
