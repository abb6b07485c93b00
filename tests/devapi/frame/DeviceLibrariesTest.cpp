// The eight device libraries as programs load them: by file name with the dynamic loader.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

#include "devapi/include/IRemoteConnectAPI.h"
#include "platform/DynamicLibrary.h"
#include "tests/support/devapi/SlotIndex.h"

namespace {

// The eight library file names. Each is loaded from the folder given by the build macro, with
// ".so" added.
const std::array<const char*, 8> kLibraries = {"VSP30TProductionAPI", "VSP30TCTR", "KTR6HCTR", "KTR72CCTR",
                                               "ZPM17CTR", "NMR25CTR", "LQB40ProductionAPI", "KTR6CTR"};

std::string LibraryPath(const std::string& name) { return std::string(HALVIK_DEVLIB_DIR) + "/" + name + ".so"; }

// Runs a shell command and returns its whole standard output. The unique_ptr's pclose deleter
// closes the pipe on every return. A failed popen yields an empty string, so ExportsOnlyFactories
// then fails on its count of factories.
std::string RunCommand(const std::string& command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    char line[512];
    while (pipe && fgets(line, sizeof line, pipe.get())) out += line;
    return out;
}

}  // namespace

class DeviceLibrary : public testing::TestWithParam<const char*> {};

TEST_P(DeviceLibrary, LoadsAndHandsOutTheConnectInterface) {
    std::string error;
    auto library = halvik::DynamicLibrary::Load(LibraryPath(GetParam()), &error);
    ASSERT_TRUE(library) << error;
    auto factory = library->Function<IRemoteConnectAPI* (*)()>("GetRemoteConnectAPI");
    ASSERT_NE(factory, nullptr);
    IRemoteConnectAPI* api = factory();
    ASSERT_NE(api, nullptr);
    EXPECT_EQ(factory(), api) << "one static object per interface";
    const char* version = api->GetVersion();
    EXPECT_STREQ(version, "V100");
    EXPECT_EQ(api->GetVersion(), version) << "the same text object each time";

    char name[8];
    EXPECT_EQ(api->GetPrinterName(nullptr, 0), 1) << "no printer yet: the empty name and its NUL";
    EXPECT_EQ(api->GetPrinterName(name, sizeof name), 1);
    if (std::string(GetParam()) == "ZPM17CTR") {
        // That library hands out an empty text for an index out of range.
        EXPECT_STREQ(api->GetPrinterNameAt(-1), "");
        EXPECT_STREQ(api->GetPrinterNameAt(0), "");
    } else {
        EXPECT_EQ(api->GetPrinterNameAt(-1), nullptr);
        EXPECT_EQ(api->GetPrinterNameAt(0), nullptr);
    }
    EXPECT_FALSE(api->Reconnect()) << "no printer name to reconnect to";
    EXPECT_TRUE(api->Disconnect());
}

TEST_P(DeviceLibrary, ExportsOnlyFactories) {
    // nm -D --defined-only lists the library's own dynamic symbols, and awk keeps the third field,
    // the symbol name.
    const std::string symbols = RunCommand("nm -D --defined-only '" + LibraryPath(GetParam()) + "' | awk '{print $3}'");
    std::istringstream lines(symbols);
    std::string symbol;
    int factories = 0;
    while (std::getline(lines, symbol)) {
        if (symbol.empty()) continue;
        // A factory name starts with "Get", is longer than 6 characters and ends with "API". A
        // bare "GetAPI" is 6 characters and so is rejected.
        const bool factory = symbol.rfind("Get", 0) == 0 && symbol.size() > 6 && symbol.ends_with("API");
        EXPECT_TRUE(factory) << GetParam() << " exports " << symbol;
        factories += factory;
    }
    EXPECT_GE(factories, 1);
}

TEST_P(DeviceLibrary, UnloadsOnClose) {
    const std::string path = LibraryPath(GetParam());
    {
        auto library = halvik::DynamicLibrary::Load(path);
        ASSERT_TRUE(library);
    }
    // With RTLD_NOLOAD, dlopen returns null when the library is not already loaded. A non-null
    // result means closing the DynamicLibrary left it in memory.
    EXPECT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "the library stayed loaded after close";
}

INSTANTIATE_TEST_SUITE_P(All, DeviceLibrary, testing::ValuesIn(kLibraries));

// A program that loads a library again and again (the service tool's scans) keeps it: the
// second load is the first one, not a new start-up; a file put at the path since is loaded
// in its place once the old one is no longer used.
TEST(ResidentLibrary, StaysLoadedAndGivesWayToANewFileAtItsPath) {
    char folder[] = "/tmp/halvik-resident-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/LIBRARY.so";
    // The file is copied beside the target and then renamed over it. The rename replaces the path
    // in one step, with a new file behind it, so the loader never sees a half-written copy.
    auto copy = [&](const char* name) {
        const std::string staged = path + ".new";
        return std::system(("cp '" + LibraryPath(name) + "' '" + staged + "'").c_str()) == 0 &&
               std::rename(staged.c_str(), path.c_str()) == 0;
    };
    ASSERT_TRUE(copy("KTR6HCTR"));

    IRemoteConnectAPI* first = nullptr;
    {
        auto library = halvik::DynamicLibrary::LoadResident(path);
        ASSERT_TRUE(library);
        first = library->Function<IRemoteConnectAPI* (*)()>("GetRemoteConnectAPI")();
        ASSERT_NE(first, nullptr);
    }
    // A successful RTLD_NOLOAD dlopen adds a reference, so it is dropped again with dlclose.
    void* still = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(still, nullptr) << "the library was unloaded with its object";
    if (still) dlclose(still);
    {
        auto again = halvik::DynamicLibrary::LoadResident(path);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->Function<IRemoteConnectAPI* (*)()>("GetRemoteConnectAPI")(), first)
            << "a second load gave another start-up";
        // The first file's service factory proves the second load reached the same library.
        EXPECT_NE(again->Symbol("GetKTR6HServiceAPI"), nullptr);
    }

    ASSERT_TRUE(copy("VSP30TCTR"));
    {
        auto replaced = halvik::DynamicLibrary::LoadResident(path);
        ASSERT_TRUE(replaced);
        EXPECT_NE(replaced->Symbol("GetVSP30TServiceAPI"), nullptr) << "the file now at the path answers";
        // The old file's factory is gone, so the loader did not keep the earlier library for this
        // path.
        EXPECT_EQ(replaced->Symbol("GetKTR6HServiceAPI"), nullptr);
    }
    std::remove(path.c_str());
    ::rmdir(folder);
}

TEST(DeviceLibrary, MissingLibraryAndExportAreReported) {
    std::string error;
    EXPECT_FALSE(halvik::DynamicLibrary::Load(LibraryPath("NoSuchLibrary"), &error));
    EXPECT_FALSE(error.empty());
    auto library = halvik::DynamicLibrary::Load(LibraryPath("KTR6HCTR"));
    ASSERT_TRUE(library);
    EXPECT_EQ(library->Symbol("GetNoSuchAPI"), nullptr);
}

TEST(ConnectInterface, SlotOrder) {
    // The connect interface's slot positions are checked one by one, with GetStatus in the last
    // slot.
    EXPECT_EQ(SlotIndex(&IRemoteConnectAPI::GetVersion), 0);
    EXPECT_EQ(SlotIndex(&IRemoteConnectAPI::Connect), 1);
    EXPECT_EQ(SlotIndex(&IRemoteConnectAPI::Reconnect), 2);
    EXPECT_EQ(SlotIndex(&IRemoteConnectAPI::IsConnected), 3);
    EXPECT_EQ(SlotIndex(&IRemoteConnectAPI::EnumPrinters), 4);
    EXPECT_EQ(SlotIndex(&IRemoteConnectAPI::GetPrinterNameAt), 5);
    EXPECT_EQ(SlotIndex(&IRemoteConnectAPI::GetPrinterName), 6);
    EXPECT_EQ(SlotIndex(&IRemoteConnectAPI::Disconnect), 7);
    EXPECT_EQ(SlotIndex(&IRemoteConnectAPI::GetStatus), IRemoteConnectAPI::kOperationCount - 1);
}
