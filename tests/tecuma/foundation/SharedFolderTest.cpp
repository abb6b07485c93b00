// Folders open to every user, and the service tool's shared data folder below them.
#include "platform/SharedFolder.h"
#include "tecuma/DataFolder.h"
#include "tests/tecuma/foundation/TestFolders.h"

#include <sys/stat.h>

using halvik::EnsureDirectory;

namespace {

// The fixture adds a umask of 022 on top of the private folders, and TearDown restores the
// previous mask before the folders are removed.
class SharedFolderTest : public PrivateFolderTest {
protected:
    void SetUp() override {
        PrivateFolderTest::SetUp();
        // A umask that would narrow the folders if the explicit grant were missing.
        previousMask_ = ::umask(022);
    }
    void TearDown() override {
        ::umask(previousMask_);
        PrivateFolderTest::TearDown();
    }
    mode_t previousMask_ = 0;
};

// The regular file ends at 0644 because it was created under the 022 umask. The checks at the end
// show that the failed nested call created no parent and that the file's content is untouched.
TEST_F(SharedFolderTest, EnsureDirectoryCases) {
    const std::string existing = root_ + "/existing";
    ASSERT_EQ(::mkdir(existing.c_str(), 0750), 0);
    const std::string file = root_ + "/file";
    WriteFileBytes(file, "content");

    struct Case {
        const char* what;
        std::string path;
        bool result;
        // A value of 0 works here because ModeOf returns 0 for a path that does not exist.
        mode_t modeAfter;  // 0: must not exist afterwards
    };
    const Case cases[] = {
        {"existing folder is kept as it is", existing, true, 0750},
        {"new folder is open to everyone, sticky", root_ + "/new", true, 01777},
        {"missing parent creates nothing", root_ + "/missing/child", false, 0},
        {"regular file is not a folder", file, false, 0644},
        {"empty path", "", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(EnsureDirectory(c.path), c.result);
        EXPECT_EQ(ModeOf(c.path), c.modeAfter);
    }
    EXPECT_EQ(ModeOf(root_ + "/missing"), 0u);
    EXPECT_EQ(ReadFileBytes(file), QByteArray("content"));
}

// Under the 022 umask, mkdir with 0777 yields 0755 even inside a 01777 folder, while
// EnsureDirectory still gives the inner folder 01777.
TEST_F(SharedFolderTest, FolderInsideAnOpenFolderGetsItsOwnGrant) {
    const std::string outer = root_ + "/outer";
    ASSERT_TRUE(EnsureDirectory(outer));
    const std::string plain = outer + "/plain";
    ASSERT_EQ(::mkdir(plain.c_str(), 0777), 0);
    EXPECT_EQ(ModeOf(plain), 0755u) << "nothing is inherited from the open folder";
    const std::string inner = outer + "/inner";
    ASSERT_TRUE(EnsureDirectory(inner));
    EXPECT_EQ(ModeOf(inner), 01777u);
}

// GrantAccess fails until Create has succeeded, and it also fails on a missing path.
TEST_F(SharedFolderTest, GrantNeedsCreateAndAnExistingObject) {
    halvik::CSecurityAttr access;
    EXPECT_FALSE(access.GrantAccess(root_));
    ASSERT_TRUE(access.Create());
    EXPECT_EQ(access.Mode(), 01777u);
    EXPECT_FALSE(access.GrantAccess(root_ + "/absent"));
    const std::string file = root_ + "/file";
    WriteFileBytes(file, "x");
    ASSERT_EQ(::chmod(file.c_str(), 02600), 0);
    EXPECT_TRUE(access.GrantAccess(file));
    // Starting from 02600, the grant adds read and write for group and others, giving 02666. The
    // setgid bit is kept and no execute bit is added.
    EXPECT_EQ(ModeOf(file), 02666u) << "the object's other bits are kept";
}

TEST_F(SharedFolderTest, DataFolderCreatesBothFoldersOpen) {
    std::string result;
    ASSERT_TRUE(tecuma::GetCommonDataFolder("Log", result));
    EXPECT_EQ(result, data_ + "/Halvik Corporation/Log");
    EXPECT_EQ(ModeOf(data_ + "/Halvik Corporation"), 01777u);
    EXPECT_EQ(ModeOf(result), 01777u);
}

// Folders that already exist keep their narrower modes, 0755 and 0700, rather than being widened
// to 01777.
TEST_F(SharedFolderTest, DataFolderKeepsExistingFolders) {
    const std::string maker = data_ + "/Halvik Corporation";
    ASSERT_EQ(::mkdir(maker.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((maker + "/Log").c_str(), 0700), 0);
    std::string result;
    ASSERT_TRUE(tecuma::GetCommonDataFolder("Log/", result));
    EXPECT_EQ(result, maker + "/Log") << "a trailing separator is dropped";
    EXPECT_EQ(ModeOf(maker), 0755u);
    EXPECT_EQ(ModeOf(maker + "/Log"), 0700u);
}

TEST_F(SharedFolderTest, DataFolderFailureLeavesResultUntouched) {
    const std::string blocked = data_ + "/Halvik Corporation";
    WriteFileBytes(blocked, "not a folder");
    std::string result = "before";
    EXPECT_FALSE(tecuma::GetCommonDataFolder("Log", result));
    EXPECT_EQ(result, "before");

    ::setenv(tecuma::kCommonDataEnv, (root_ + "/absent").c_str(), 1);
    EXPECT_FALSE(tecuma::GetCommonDataFolder("Log", result));
    EXPECT_EQ(result, "before");
}

}  // namespace
