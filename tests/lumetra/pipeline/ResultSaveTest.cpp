// The result files in a save folder others may add to (as the shared temporary folder is):
// names planted ahead of the save, links and files of another user (nobody, via setpriv),
// are left as they are; the result takes the next name and the operator is told, or it is
// refused with the reason.
#include "tests/lumetra/pipeline/PipelineRunSupport.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace pipelinetest {
namespace {

constexpr uid_t kOther = 65534;

RigGeometry OneProjector() {
    RigGeometry geometry;
    geometry.quads = {{{0, 0}, {1366, 0}, {1366, 768}, {0, 768}}};
    return geometry;
}

std::string Content(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ResultSaveTest : public PipelineRunTest {
protected:
    ResultSaveTest() : PipelineRunTest(OneProjector()) {}

    void SetUp() override {
        // Like the shared temporary folder: root's, everyone adds, the sticky bit on.
        ASSERT_EQ(::chmod(folder_.Path().c_str(), 0755), 0);
        // The folder save_ names is where every result goes; mode 01777 lets any user add entries
        // there while the sticky bit keeps them from removing or renaming entries they do not own.
        ASSERT_EQ(::chmod(save_.c_str(), 01777), 0);
        // Every planted link points at this file, so the tests can tell whether a save wrote
        // through a link by checking that it still reads "mine\n".
        std::ofstream(Target()) << "mine\n";
    }

    // Result names a save in the next seconds may take: the seconds from one before now,
    // each with the further names of that second up to `further`.
    std::vector<std::string> Guessed(int further) const {
        std::vector<std::string> names;
        const QDateTime now = QDateTime::currentDateTime();
        // The seven seconds run from s = -1 through s = 5. They cover a save whose clock reads a
        // second before now, and any save made up to five seconds later.
        for (int s = -1; s <= 5; ++s) {
            const std::string stamp = now.addSecs(s).toString("yyyyMMddHHmmss").toStdString();
            // With k = 0 the name has no suffix, for example ProjectionParam_<stamp>_p0.xml. Each
            // k from 1 to further inserts "_k" before "_p0". Guessed(0) therefore gives 7 names
            // and Guessed(9) gives 70.
            for (int k = 0; k <= further; ++k)
                names.push_back("ProjectionParam_" + stamp + (k ? "_" + std::to_string(k) : "") + "_p0.xml");
        }
        return names;
    }
    // The target is in folder_, outside the save folder, so a result written through a link would
    // land outside save_.
    std::string Target() const { return folder_ / "home-file"; }

    static bool CanBecomeOther() {
        // std::system returns 0 only when the probe command exits with 0, so a missing setpriv
        // makes this false even under root.
        return ::geteuid() == 0 && std::system("setpriv --version >/dev/null 2>&1") == 0;
    }
    // Files of the other user with the text "theirs", open to everyone, made by that user.
    void PlantAsOther(const std::vector<std::string>& names) {
        // A umask of 0 lets the shell create each file with mode 0666, which makes the planted
        // files writable by everyone.
        std::string script = "umask 0";
        for (const std::string& name : names)
            script += "; printf theirs > '" + save_ + name + "'";
        // setpriv sets the real and effective uid and gid to kOther and drops supplementary
        // groups, so the files are created by and belong to that user.
        const std::string command = "setpriv --reuid=" + std::to_string(kOther) + " --regid=" + std::to_string(kOther) +
                                    " --clear-groups sh -c \"" + script + "\"";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    void PlantLinks(const std::vector<std::string>& names) {
        for (const std::string& name : names)
            std::filesystem::create_symlink(Target(), save_ + name);
    }
    // The files of the save folder that are no planted ones.
    std::vector<std::string> OwnResults(const std::vector<std::string>& planted) const {
        std::vector<std::string> own;
        for (const std::string& name : SavedFiles())
            if (std::find(planted.begin(), planted.end(), name) == planted.end())
                own.push_back(name);
        return own;
    }
};

TEST_F(ResultSaveTest, APlantedNameIsLeftAloneAndTheResultTakesTheNextOne) {
    struct Case {
        const char* name;
        bool link;
        const char* occupant;
    };
    for (const Case& c : {Case{"links to the user's own file", true, "a symbolic link"},
                          Case{"files of another user, open to everyone", false, "a file of another user"}}) {
        SCOPED_TRACE(c.name);
        // The second case needs root. Using continue instead of GTEST_SKIP keeps the link case's
        // result, and the test is not marked as skipped.
        if (!c.link && !CanBecomeOther()) {
            std::cout << "[  SKIPPED ] " << c.name << ": a second user needs root and setpriv\n";
            continue;
        }
        // Both cases share one fixture. The first case's links and result are removed so the
        // second can plant the same names again and count its own result alone.
        for (const std::string& name : SavedFiles())
            std::filesystem::remove(save_ + name);
        prompt_.messages.clear();
        // Only the base names are taken, so the first further name of each second, "_1", stays
        // free for the result.
        const std::vector<std::string> planted = Guessed(0);
        if (c.link)
            PlantLinks(planted);
        else
            PlantAsOther(planted);

        RunDlg& dialog = Open(MACHINE_LQB40, true);
        dialog.SetCalculation({cv::Matx33f::eye()}, {}, {});
        ASSERT_TRUE(dialog.WriteResultXml(1));

        EXPECT_EQ(Content(Target()), "mine\n") << "the link's target is not written through";
        for (const std::string& name : planted) {
            // lstat looks at the entry itself rather than what a link points to. A planted link
            // must still be a link, and another user's file must keep its owner and its text.
            struct stat st {};
            ASSERT_EQ(::lstat((save_ + name).c_str(), &st), 0) << name;
            EXPECT_EQ(S_ISLNK(st.st_mode), c.link) << name;
            if (!c.link) {
                EXPECT_EQ(st.st_uid, kOther) << name;
                EXPECT_EQ(Content(save_ + name), "theirs") << name;
            }
        }
        const std::vector<std::string> own = OwnResults(planted);
        // Exactly one file must be new: the result, saved under a name no planted entry holds.
        ASSERT_EQ(own.size(), 1u);
        const std::string saved = save_ + own.front();
        EXPECT_EQ(saved, dialog.ResultPath(0, ".xml"));
        struct stat st {};
        ASSERT_EQ(::lstat(saved.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, ::geteuid());
        // The mask 022 keeps only the group-write and other-write bits, and both must be clear.
        EXPECT_EQ(st.st_mode & 022, 0u) << "no one else may change the result";
        EXPECT_EQ(int(cv::FileStorage(saved, cv::FileStorage::READ)["success_flag"]), 0);

        ASSERT_EQ(Messages().size(), 1u);
        const std::string message = Messages().front();
        EXPECT_NE(message.find(std::string(c.occupant) + " is already there"), std::string::npos) << message;
        EXPECT_NE(message.find("The result file was saved as " + saved), std::string::npos) << message;
        EXPECT_EQ(prompt_.messages.front().second, lumetra::Prompt::Icon::Exclamation);
    }
}

TEST_F(ResultSaveTest, ResultThatFindsEveryNameTakenIsRefusedWithTheReason) {
    // Guessed(9) takes the base name and "_1" through "_9" in each of the seven seconds. That
    // leaves the save no name to use.
    const std::vector<std::string> planted = Guessed(9);
    PlantLinks(planted);
    RunDlg& dialog = Open(MACHINE_LQB40, true);
    dialog.SetCalculation({cv::Matx33f::eye()}, {}, {});
    EXPECT_FALSE(dialog.WriteResultXml(1));
    EXPECT_EQ(Content(Target()), "mine\n");
    EXPECT_TRUE(OwnResults(planted).empty());
    ASSERT_EQ(Messages().size(), 1u);
    const std::string message = Messages().front();
    // rfind(text, 0) == 0 holds only when the message begins with text. The message also names the
    // base name returned by ResultPath when nothing was saved.
    EXPECT_EQ(message.rfind("Failed to save the result file.\n" + dialog.ResultPath(0, ".xml") +
                                ": a symbolic link is already there.",
                            0),
              0u)
        << message;
}

TEST_F(ResultSaveTest, SaveFolderOthersCouldChangeIsRefused) {
    struct Case {
        const char* name;
        mode_t mode;
        bool otherOwner;
        const char* reason;
    };
    for (const Case& c : {Case{"open to everyone without the sticky bit", 0777, false,
                               "other users may change what is in the folder"},
                          Case{"of another user", 0755, true, "the folder belongs to another user"}}) {
        SCOPED_TRACE(c.name);
        // The skip ends the whole test, after the open-folder case has already run. The folder was
        // not given to another user at that point.
        if (c.otherOwner && ::geteuid() != 0)
            GTEST_SKIP() << "giving the folder to another user needs root; only the open folder was tried";
        prompt_.messages.clear();
        ASSERT_EQ(::chmod(save_.c_str(), c.mode), 0);
        // In the first case the folder goes back to the test user, so only its mode can cause the
        // refusal.
        ASSERT_EQ(::chown(save_.c_str(), c.otherOwner ? kOther : ::geteuid(), ::getegid()), 0);
        RunDlg& dialog = Open(MACHINE_LQB40, true);
        dialog.SetCalculation({cv::Matx33f::eye()}, {}, {});
        EXPECT_FALSE(dialog.WriteResultXml(1));
        // A refused save leaves no file at all in the folder.
        EXPECT_TRUE(SavedFiles().empty());
        ASSERT_EQ(Messages().size(), 1u);
        EXPECT_NE(Messages().front().find(std::string(c.reason) + "."), std::string::npos) << Messages().front();
    }
    // The loop's last case left the folder with kOther. This gives it back to the test user.
    ASSERT_EQ(::chown(save_.c_str(), ::geteuid(), ::getegid()), 0);
}

TEST_F(ResultSaveTest, ReportReplacesItsOwnEarlierFileButNeverALinksTarget) {
    RunDlg& dialog = Open(MACHINE_LQB40, true);
    dialog.SetCalculation({cv::Matx33f::eye()}, {}, {});
    ASSERT_TRUE(dialog.WriteResultXml(1));
    const std::string report = dialog.ResultPath(0, "_report.xml");
    // An evaluation run twice: the second report takes the place of the first.
    ASSERT_TRUE(dialog.WriteReportXml(1));
    ASSERT_TRUE(dialog.WriteReportXml(1));
    EXPECT_TRUE(Messages().empty());

    std::filesystem::remove(report);
    // The report's own name now holds a link to Target. Replacing it must fail instead of writing
    // through the link.
    std::filesystem::create_symlink(Target(), report);
    EXPECT_FALSE(dialog.WriteReportXml(1));
    EXPECT_EQ(Content(Target()), "mine\n");
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages().front(), "Failed to save the result file.\n" + report + ": a symbolic link is already there.");
}

}  // namespace
}  // namespace pipelinetest

namespace pipelinetest {
namespace {

// The base name and every further name but the last are taken: the result takes the last,
// and the warning names the first name taken and where the result went.
TEST_F(ResultSaveTest, TheLastFurtherNameIsTakenWhenAllBeforeItAre) {
    // Guessed(8) takes the base name and "_1" through "_8", which leaves "_9" as the only free
    // name in each second.
    const std::vector<std::string> planted = Guessed(8);
    PlantLinks(planted);
    RunDlg& dialog = Open(MACHINE_LQB40, true);
    dialog.SetCalculation({cv::Matx33f::eye()}, {}, {});
    ASSERT_TRUE(dialog.WriteResultXml(1));

    const std::vector<std::string> own = OwnResults(planted);
    ASSERT_EQ(own.size(), 1u);
    const std::string stamp = dialog.ResultTimeStampOf(0);
    // The stamp is 16 characters: 14 digits for yyyyMMddHHmmss plus "_9". Its first 14 characters
    // rebuild the base name.
    ASSERT_EQ(stamp.size(), 16u) << stamp;
    EXPECT_EQ(stamp.substr(14), "_9");
    EXPECT_EQ(own.front(), "ProjectionParam_" + stamp + "_p0.xml");
    ASSERT_EQ(Messages().size(), 1u);
    const std::string base = save_ + "ProjectionParam_" + stamp.substr(0, 14) + "_p0.xml";
    // The warning names the base name, the first one found taken, not each of the eight further
    // names that were also taken.
    EXPECT_EQ(Messages().front(), base + ": a symbolic link is already there.\nThe result file was saved as " + save_ +
                                      own.front() + ".");
    EXPECT_EQ(Content(Target()), "mine\n");
}

}  // namespace
}  // namespace pipelinetest
