// Granting the open access inside folders that every user may change.
#include "SharedFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Anyone may put a link where a folder was just made: the grant must not reach the file
// the link names.
TEST(OpenAccess, LinkIsNotFollowedToAnotherFile) {
    char pattern[] = "/tmp/halvik-open-access-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    struct Cleanup {
        std::string root;
        ~Cleanup() { std::filesystem::remove_all(root); }
    } cleanup {root};

    const std::string target = root + "/private";
    const std::string link = root + "/link";
    ASSERT_TRUE(std::ofstream(target) << "secret");
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);

    halvik::CSecurityAttr access;
    ASSERT_TRUE(access.Create());
    EXPECT_FALSE(access.GrantAccess(link));
    EXPECT_EQ(ModeOf(target), 0600u);
    EXPECT_TRUE(access.GrantAccess(target)) << "the object itself is granted";
    EXPECT_EQ(ModeOf(target), 0777u);
}

}  // namespace
