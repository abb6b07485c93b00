// The work folder as a user who is not root meets it (nobody, via setpriv, with a home of
// its own): with the settings of a first start a capture works, in a folder of that user
// only; a work folder that belongs to another user is refused with a message that names it
// and says why, never a capture that returns having done nothing.
#include "lumetra/app/Preference.h"
#include "tests/lumetra/pipeline/PipelineRunSupport.h"
#include "tests/support/process/OtherUser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pipelinetest {
namespace {

constexpr uid_t kOther = 65534;
constexpr char kRoleEnv[] = "LUMETRA_WORK_FOLDER_ROLE";
constexpr char kForeignEnv[] = "LUMETRA_FOREIGN_WORK_FOLDER";

bool IsOther() { return std::getenv(kRoleEnv) != nullptr; }

// One projector over the whole printed checker, as the run tests have it.
RigGeometry OneProjector() {
    RigGeometry geometry;
    geometry.quads = {{{1430, 925}, {-150, 915}, {-160, -150}, {1440, -135}}};
    return geometry;
}

// Root's side: starts this program again as the other user for one of its steps.
class WorkFolderOfAnotherUser : public ::testing::Test {
protected:
    void SetUp() override {
        if (IsOther())
            GTEST_SKIP() << "the other user runs only its own steps";
        if (::geteuid() != 0)
            GTEST_SKIP() << "a second user needs root to start it";
        if (std::system("setpriv --version >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "setpriv (util-linux) is not installed";
        ASSERT_FALSE(data_.Path().empty());
        // Like /var/lib: root's, open for reading; the other user's home inside is its own,
        // with its cache folder of the maker but not yet the program's work folder.
        ASSERT_EQ(::chmod(data_.Path().c_str(), 0755), 0);
        for (const std::string& folder :
             {Home(), Home() + "/runtime", Home() + "/.cache", Home() + "/.cache/Halvik Corporation"}) {
            ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
            ASSERT_EQ(::chown(folder.c_str(), kOther, kOther), 0);
        }
        ASSERT_EQ(::mkdir(Foreign().c_str(), 0755), 0);
        // The build tree may lie where the other user cannot go: it runs a copy.
        self_ = other_.Copy("/proc/self/exe");
        ASSERT_TRUE(other_.Ready() && !self_.empty());
    }

    std::string Home() const { return data_.Path() + "/home"; }
    std::string Foreign() const { return data_.Path() + "/roots-work"; }
    std::string DefaultFolder() const { return Home() + "/.cache/Halvik Corporation/Lumetra"; }

    int RunAsOther(const std::string& test) const {
        const std::string command = other_.Shell({"HOME=" + Home(), "XDG_RUNTIME_DIR=" + Home() + "/runtime",
                                                  std::string(kRoleEnv) + "=other",
                                                  std::string(kForeignEnv) + "=" + Foreign()}) +
                                    " '" + self_ + "' --gtest_filter=OtherUser." + test;
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    TempFolder data_{"lumetra-work-folder"};
    OtherUser other_{kOther};
    std::string self_;
};

TEST_F(WorkFolderOfAnotherUser, DefaultSettingsCaptureIntoTheUsersOwnFolder) {
    ASSERT_EQ(RunAsOther("CapturesWithTheDefaultWorkFolder"), 0);
    // The folder the program made is the user's alone.
    for (const std::string& level : {DefaultFolder()}) {
        struct stat st {};
        ASSERT_EQ(::lstat(level.c_str(), &st), 0) << level;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << level;
        EXPECT_EQ(st.st_uid, kOther) << level;
        EXPECT_EQ(st.st_mode & 07777, 0700u) << level;
    }
}

TEST_F(WorkFolderOfAnotherUser, AFolderOfAnotherUserIsReported) {
    EXPECT_EQ(RunAsOther("IsToldWhyAnotherUsersFolderCannotBeUsed"), 0);
    EXPECT_TRUE(std::filesystem::is_empty(Foreign()));
}

// The other user's steps: the main dialog on the virtual rig, as in the run tests.
class OtherUser : public PipelineRunTest {
protected:
    OtherUser() : PipelineRunTest(OneProjector()) {}
    void SetUp() override {
        if (!IsOther())
            GTEST_SKIP() << "steps of the other user, started by WorkFolderOfAnotherUser";
        ASSERT_EQ(::geteuid(), kOther);
    }
    std::vector<std::string> WorkFolderMessages() const {
        std::vector<std::string> found;
        for (const auto& text : Messages())
            if (text.rfind("[Work directory]", 0) == 0)
                found.push_back(text);
        return found;
    }
};

TEST_F(OtherUser, CapturesWithTheDefaultWorkFolder) {
    const std::string folder = CPreference().WorkDir;
    ASSERT_EQ(folder, std::string(std::getenv("HOME")) + "/.cache/Halvik Corporation/Lumetra");
    ASSERT_FALSE(std::filesystem::exists(folder));
    app_->m_Preference.WorkDir = folder;
    RunDlg& dialog = Open(MACHINE_LQB40, /*firmwareReady=*/false);
    dialog.OnBnClickedCapture();
    EXPECT_EQ(WorkFolderMessages(), std::vector<std::string>{});
    EXPECT_TRUE(std::filesystem::exists(folder + "/GrayCodeImages_p0/00.bmp"));
    EXPECT_TRUE(std::filesystem::exists(folder + "/imTarget.png")) << "the calculation ran on the captures";
    EXPECT_EQ(dialog.ProjectiveMatrices().size(), 1u);
}

TEST_F(OtherUser, IsToldWhyAnotherUsersFolderCannotBeUsed) {
    const std::string foreign = std::getenv(kForeignEnv);
    app_->m_Preference.WorkDir = foreign;
    RunDlg& dialog = Open(MACHINE_LQB40, /*firmwareReady=*/false);
    dialog.OnBnClickedCapture();
    const std::vector<std::string> messages = Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(foreign), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("another user"), std::string::npos) << messages[0];
    EXPECT_EQ(prompt_.messages[0].second, lumetra::Prompt::Icon::Stop);
    EXPECT_TRUE(dialog.ProjectiveMatrices().empty());
}

}  // namespace
}  // namespace pipelinetest
