// Granting the open access inside folders that every user may change.
#include "platform/SharedFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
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
    EXPECT_EQ(ModeOf(target), 0666u) << "a file is opened to reading and appending, not to running";
}

}  // namespace

namespace {

using halvik::CFolder;
using halvik::FolderAccess;

class HeldFolders : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/halvik-held-folder-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        previousMask_ = ::umask(0);  // the wanted modes must not depend on the umask
    }
    void TearDown() override {
        ::umask(previousMask_);
        std::filesystem::remove_all(root_);
    }
    std::string Read(const std::string& path) const {
        std::ifstream file(path);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    std::string root_;
    mode_t previousMask_ = 0;
};

TEST_F(HeldFolders, FoldersAreMadeCheckedOrRefused) {
    const std::string elsewhere = root_ + "/elsewhere";
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
    struct Case {
        const char* what;
        std::function<void(const std::string&)> prepare;
        FolderAccess access;
        bool opens;
        mode_t modeAfter;  // of the path itself (lstat); 0: absent
        bool needsRoot = false;  // giving a folder to another user
    };
    const Case cases[] = {
        {"new open folder is sticky and open to all", [](auto&) {}, FolderAccess::Open, true, 01777},
        {"new private folder is the owner's only", [](auto&) {}, FolderAccess::Private, true, 0700},
        {"our old open folder without the sticky bit gets it",
         [](auto& p) { ::mkdir(p.c_str(), 0); ::chmod(p.c_str(), 0777); }, FolderAccess::Open, true, 01777},
        {"a private folder others may change is refused",
         [](auto& p) { ::mkdir(p.c_str(), 0); ::chmod(p.c_str(), 0777); }, FolderAccess::Private, false, 0777},
        {"a private folder others may add to is refused, sticky or not",
         [](auto& p) { ::mkdir(p.c_str(), 0); ::chmod(p.c_str(), 01777); }, FolderAccess::Private, false, 01777},
        {"a private folder its group may change is refused",
         [](auto& p) { ::mkdir(p.c_str(), 0); ::chmod(p.c_str(), 0770); }, FolderAccess::Private, false, 0770},
        {"an existing folder of ours is kept as it is",
         [](auto& p) { ::mkdir(p.c_str(), 0750); }, FolderAccess::Open, true, 0750},
        {"another user's folder is refused",
         [](auto& p) { ::mkdir(p.c_str(), 01777); ::chmod(p.c_str(), 01777); (void)::chown(p.c_str(), 65534, 65534); },
         FolderAccess::Open, false, 01777, true},
        {"a link to a folder is not followed",
         [&](auto& p) { ::symlink(elsewhere.c_str(), p.c_str()); }, FolderAccess::Open, false, 0777},
        {"a file is not a folder",
         [](auto& p) { std::ofstream(p) << "x"; ::chmod(p.c_str(), 0644); }, FolderAccess::Private, false, 0644},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        const std::string path = root_ + "/case" + std::to_string(n++);
        c.prepare(path);
        const CFolder folder = CFolder::Open(path, c.access);
        EXPECT_EQ(folder.IsOpen(), c.opens);
        EXPECT_EQ(folder.IsOpen() ? 0 : 1, folder.Error() == 0 ? 0 : 1);
        EXPECT_EQ(ModeOf(path), c.modeAfter);
    }
    EXPECT_EQ(ModeOf(elsewhere), 0700u) << "the link's target is left alone";
}

// Files are reached through the held folder: once it is open, swapping its name for a
// link sends nothing elsewhere.
TEST_F(HeldFolders, FileOperationsStayInTheHeldFolder) {
    const CFolder folder = CFolder::Open(root_ + "/shared/", FolderAccess::Open);
    ASSERT_TRUE(folder.IsOpen());
    EXPECT_TRUE(folder.Created());
    EXPECT_EQ(folder.Path(), root_ + "/shared");

    const std::string decoy = root_ + "/decoy";
    ASSERT_EQ(::mkdir(decoy.c_str(), 0700), 0);
    ASSERT_EQ(::rename((root_ + "/shared").c_str(), (root_ + "/moved").c_str()), 0);
    ASSERT_EQ(::symlink(decoy.c_str(), (root_ + "/shared").c_str()), 0);

    const int fd = folder.OpenAppend("a.txt", 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "one", 3), 3);
    ::close(fd);
    EXPECT_TRUE(folder.Rename("a.txt", "b.txt"));
    struct stat st {};
    EXPECT_TRUE(folder.Stat("b.txt", st));
    EXPECT_EQ(Read(root_ + "/moved/b.txt"), "one");
    EXPECT_TRUE(std::filesystem::is_empty(decoy));
    EXPECT_TRUE(folder.Remove("b.txt"));
    EXPECT_TRUE(std::filesystem::is_empty(root_ + "/moved"));

    // Names never leave the folder.
    for (const char* name : {"", ".", "..", "../x", "sub/x"}) {
        SCOPED_TRACE(name);
        EXPECT_LT(folder.OpenAppend(name, 0666), 0);
        EXPECT_FALSE(folder.Rename("b.txt", name));
        EXPECT_FALSE(folder.Remove(name));
    }
    const CFolder child = folder.OpenChild("..", FolderAccess::Open);
    EXPECT_FALSE(child.IsOpen());
}

TEST_F(HeldFolders, AppendOpensOnlyAPlainFileWithOneName) {
    const std::string dir = root_ + "/d";
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    const std::string secret = root_ + "/secret";
    std::ofstream(secret) << "secret";
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    struct Case {
        const char* what;
        std::function<void(const std::string&)> plant;
        bool opens;
    };
    const Case cases[] = {
        {"missing file is made", [](auto&) {}, true},
        {"link to another file", [&](auto& p) { ::symlink(secret.c_str(), p.c_str()); }, false},
        {"dangling link (would create the target)",
         [&](auto& p) { ::symlink((root_ + "/made-through-link").c_str(), p.c_str()); }, false},
        {"second name of another file", [&](auto& p) { ::link(secret.c_str(), p.c_str()); }, false},
        {"pipe without a reader", [](auto& p) { ::mkfifo(p.c_str(), 0666); }, false},
        {"folder", [](auto& p) { ::mkdir(p.c_str(), 0755); }, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "f" + std::to_string(n++);
        c.plant(dir + "/" + name);
        const int fd = halvik::OpenAppendFile(AT_FDCWD, dir + "/" + name, 0666);
        EXPECT_EQ(fd >= 0, c.opens);
        if (fd >= 0) {
            EXPECT_EQ(ModeOf(dir + "/" + name), 0666u);
            ::close(fd);
        }
    }
    EXPECT_EQ(Read(secret), "secret");
    EXPECT_EQ(ModeOf(secret), 0600u);
    EXPECT_FALSE(std::filesystem::exists(root_ + "/made-through-link"));
}

// A private folder whose parents are missing (a fresh account's ~/.local/share/...): every
// level made is the owner's alone, whatever the umask; levels that were there are left as
// they were; what is in the way is refused.
TEST_F(HeldFolders, PrivateFoldersAreMadePrivateAtEveryLevel) {
    const std::string home = root_ + "/home";
    ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
    const std::string deep = home + "/.local/share/Maker/Program/Model";
    ASSERT_TRUE(halvik::EnsurePrivateDirectory(deep + "/"));
    EXPECT_EQ(ModeOf(home), 0755u) << "an existing level is the caller's";
    for (std::string level = deep; level != home; level = level.substr(0, level.rfind('/'))) {
        SCOPED_TRACE(level);
        EXPECT_EQ(ModeOf(level), 0700u);
    }
    EXPECT_TRUE(halvik::EnsurePrivateDirectory(deep)) << "and again once it is there";

    const std::string open = root_ + "/open";
    ASSERT_EQ(::mkdir(open.c_str(), 0), 0);
    ASSERT_EQ(::chmod(open.c_str(), 01777), 0);
    EXPECT_FALSE(halvik::EnsurePrivateDirectory(open)) << "a folder others may add to is no private folder";
    EXPECT_TRUE(halvik::EnsurePrivateDirectory(open + "/mine/deeper")) << "a new level below it is";
    EXPECT_EQ(ModeOf(open + "/mine"), 0700u);
    std::ofstream(root_ + "/file") << "x";
    EXPECT_FALSE(halvik::EnsurePrivateDirectory(root_ + "/file/below"));
    EXPECT_FALSE(halvik::EnsurePrivateDirectory(""));
}

// Runs a shell command as another local user (nobody) with `argument` as $0; its exit
// status, or -1 when it could not run.
int RunAsNobody(const std::string& command, const std::string& argument) {
    const std::string line =
        "setpriv --reuid=65534 --regid=65534 --clear-groups sh -c '" + command + "' '" + argument + "' 2>/dev/null";
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A private folder below a level that another user may change (a data location in a
// shared place): that user could swap the level below for a folder of theirs, so it is
// refused, and nothing is made in what they put there. A sticky level of root's holds
// what is ours.
TEST_F(HeldFolders, APrivateFolderBelowALevelAnotherUserMayChangeIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user needs root to start";
    if (std::system("setpriv --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "setpriv (util-linux) is not installed";
    ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);

    // Open to everyone without the sticky bit: the other user moves our folder away and
    // puts their own open one with the maker's folder in its place.
    const std::string shared = root_ + "/shared";
    ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
    ASSERT_EQ(::mkdir((shared + "/data").c_str(), 0700), 0);
    ASSERT_EQ(RunAsNobody("mv \"$0/data\" \"$0/moved\" && mkdir -m 777 \"$0/data\" \"$0/data/Maker\"", shared), 0);
    errno = 0;
    EXPECT_FALSE(halvik::EnsurePrivateDirectory(shared + "/data/Maker/Program"));
    EXPECT_EQ(errno, EPERM);
    EXPECT_TRUE(std::filesystem::is_empty(shared + "/data/Maker")) << "nothing of ours in their folder";

    // Sticky and root's (like /tmp): the other user's maker folder is refused, ours holds.
    const std::string sticky = root_ + "/sticky";
    ASSERT_EQ(::mkdir(sticky.c_str(), 01777), 0);
    ASSERT_EQ(RunAsNobody("mkdir -m 777 \"$0/Maker\"", sticky), 0);
    EXPECT_FALSE(halvik::EnsurePrivateDirectory(sticky + "/Maker/Program"));
    EXPECT_TRUE(std::filesystem::is_empty(sticky + "/Maker"));
    ASSERT_TRUE(halvik::EnsurePrivateDirectory(sticky + "/Ours/Program"));
    EXPECT_NE(RunAsNobody("mv \"$0/Ours\" \"$0/taken\"", sticky), 0) << "ours cannot be moved away";

    // A level of another user that only they may write: they could swap it all the same.
    const std::string theirs = root_ + "/theirs";
    ASSERT_EQ(::mkdir(theirs.c_str(), 0755), 0);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(halvik::EnsurePrivateDirectory(theirs + "/Maker"));
    EXPECT_TRUE(std::filesystem::is_empty(theirs));

    // A link among the levels (a home reached through one) is judged where it leads.
    ASSERT_EQ(::symlink(shared.c_str(), (root_ + "/to-shared").c_str()), 0);
    EXPECT_FALSE(halvik::EnsurePrivateDirectory(root_ + "/to-shared/mine"));
    ASSERT_EQ(::mkdir((root_ + "/home").c_str(), 0755), 0);
    ASSERT_EQ(::symlink((root_ + "/home").c_str(), (root_ + "/to-home").c_str()), 0);
    EXPECT_TRUE(halvik::EnsurePrivateDirectory(root_ + "/to-home/mine"));
}

// A refused folder says why, also when it is the folder above the one asked for.
TEST_F(HeldFolders, ARefusedFolderSaysWhy) {
    const std::string elsewhere = root_ + "/elsewhere";
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
    struct Case {
        const char* what;
        std::function<void(const std::string&)> plant;
        FolderAccess access;
        const char* reason;
        bool needsRoot = false;
    };
    const Case cases[] = {
        {"a link", [&](auto& p) { ::symlink(elsewhere.c_str(), p.c_str()); }, FolderAccess::Open, "it is a symbolic link"},
        {"a file", [](auto& p) { std::ofstream(p) << "x"; }, FolderAccess::Open, "it is not a folder"},
        {"another user's", [](auto& p) { ::mkdir(p.c_str(), 0755); (void)::chown(p.c_str(), 65534, 65534); },
         FolderAccess::Open, "it belongs to another user", true},
        {"a private folder others may write to", [](auto& p) { ::mkdir(p.c_str(), 0); ::chmod(p.c_str(), 0777); },
         FolderAccess::Private, "other users may change what is in it"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        const std::string path = root_ + "/reason" + std::to_string(n++);
        c.plant(path);
        const CFolder folder = CFolder::Open(path, c.access);
        EXPECT_FALSE(folder.IsOpen());
        EXPECT_EQ(folder.Reason(), c.reason);
        const CFolder inner = folder.OpenChild("logs", c.access);
        EXPECT_FALSE(inner.IsOpen());
        EXPECT_EQ(inner.Reason(), c.reason) << "the cause of the folder above, not a closed handle";
        EXPECT_NE(inner.Error(), EBADF);
    }
    EXPECT_TRUE(CFolder::Open(root_ + "/fine", FolderAccess::Open).Reason().empty());
    EXPECT_EQ(halvik::FolderErrorText(EACCES), "it is not writable");
}

}  // namespace
