// The shared log folder as two local users meet it: root and an unprivileged user
// (nobody, via setpriv) log the same model there, each into a series of their own; the
// other user tries to rewrite, empty, redirect or destroy root's files and cannot.
#include <gtest/gtest.h>

#include <QStringList>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tecuma/DataFolder.h"
#include "tecuma/app/LogDlg.h"
#include "tecuma/app/LogFile.h"
#include "tests/support/tecuma/QtTestApp.h"
#include "tests/support/tecuma/TempFolder.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kOther = 65534;
constexpr char kRoleEnv[] = "HALVIK_TWO_USER_ROLE";
const QString kSeries = "Halvik VSP-30T";
const std::string kSeriesName = kSeries.toStdString();

std::string ReadAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string MakerFolder() { return tecuma::CommonDataLocation() + "/" + tecuma::kMakerFolder; }
std::string SharedLogFolder() { return MakerFolder() + "/" + tecuma::LogSubfolder(); }
std::string SharedFile(const std::string& prefix, int generation) {
    return tecuma::LogFilePath(SharedLogFolder(), prefix, tecuma::kLogPattern, generation);
}
std::string Secret() { return tecuma::CommonDataLocation() + "/secret"; }
// The series a user writes in the shared folder.
std::string SeriesOf(uid_t user, const std::string& prefix) {
    const passwd* entry = ::getpwuid(user);
    return prefix + "@" + (entry ? std::string(entry->pw_name) : "u" + std::to_string(user));
}
std::string ReadFirstLine(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// This test program again, as another user (the other user unless said), running only
// OtherUser.<test>. It runs from a copy in the data location, since the build tree may lie
// where that user cannot go (all it links lives in the system's folders). Its home, data
// and runtime folders are its own, inside the data location, so nothing is left in the
// temporary folder; the shared data location is inherited.
int RunAs(uid_t user, const std::string& test) {
    const std::string self = tecuma::CommonDataLocation() + "/test-program";
    std::error_code error;
    if (!fs::exists(self) && !fs::copy_file("/proc/self/exe", self, error))
        return -1;
    const std::string home = tecuma::CommonDataLocation() + "/home-" + std::to_string(user);
    if (::mkdir(home.c_str(), 0700) == 0 && ::chown(home.c_str(), user, user) != 0)
        return -1;
    const std::string command = "setpriv --reuid=" + std::to_string(user) + " --regid=" + std::to_string(user) +
                                " --clear-groups env HOME='" + home + "' XDG_DATA_HOME='" + home +
                                "' XDG_RUNTIME_DIR='" + home + "' " + kRoleEnv + "=other '" + self +
                                "' --gtest_filter=OtherUser." + test;
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunAsOther(const std::string& test) { return RunAs(kOther, test); }

bool IsOther() { return std::getenv(kRoleEnv) != nullptr; }

class TwoUsers : public ::testing::Test {
protected:
    void SetUp() override {
        if (IsOther())
            GTEST_SKIP() << "the other user runs only its own steps";
        if (::geteuid() != 0)
            GTEST_SKIP() << "two users need root to start the second one";
        if (std::system("setpriv --version >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "setpriv (util-linux) is not installed";
        ASSERT_FALSE(data_.Path().empty());
        // The data location is like /var/lib: root's, readable by everyone.
        ASSERT_EQ(::chmod(data_.Path().c_str(), 0755), 0);
        std::ofstream(Secret()) << "secret";
        ASSERT_EQ(::chmod(Secret().c_str(), 0600), 0);
    }

    TempFolder data_{"two-users"};
    ScopedEnv common_{tecuma::kCommonDataEnv, data_.Path()};
    ScopedEnv rootHome_{"XDG_DATA_HOME", data_.Path() + "/root-home"};
};

class OtherUser : public ::testing::Test {
protected:
    void SetUp() override {
        if (!IsOther())
            GTEST_SKIP() << "steps of the other user, started by TwoUsers";
        ASSERT_NE(::geteuid(), 0u);
    }
};

}  // namespace

TEST_F(TwoUsers, EachUsersLinesSurviveAndNeitherChangesOrRedirectsTheOther) {
    CLogDlg log;
    log.AddLine(kSeries, "root line");
    struct stat st {};
    ASSERT_EQ(::lstat(SharedLogFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 01777u);
    EXPECT_EQ(st.st_uid, 0u);
    ASSERT_EQ(::stat(SharedFile(SeriesOf(0, kSeriesName), 0).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u) << "every user reads it, only root writes it";
    const std::string rootFile = ReadAll(SharedFile(SeriesOf(0, kSeriesName), 0));

    ASSERT_EQ(RunAsOther("LogsAndCannotChangeRootsLines"), 0);
    EXPECT_EQ(ReadAll(SharedFile(SeriesOf(0, kSeriesName), 0)), rootFile) << "root's lines are as root wrote them";
    EXPECT_NE(ReadAll(SharedFile(SeriesOf(kOther, kSeriesName), 0)).find("other line"), std::string::npos);

    // Root's next lines still go to root's series in the shared folder (a second name of
    // the file, where the system allows another user to make one, is moved on).
    log.AddLine(kSeries, "root after");
    EXPECT_NE(ReadAll(SharedFile(SeriesOf(0, kSeriesName), 0)).find("root after"), std::string::npos);
    EXPECT_EQ(log.Text().count("log files are written to"), 0) << log.Text().toStdString();

    // The planted link under a series name: root's line does not go through it, but to
    // root's own folder, and the window says so once.
    log.AddLine(QString("Planted"), "not into the secret");
    log.AddLine(QString("Planted"), "nor this");
    EXPECT_EQ(ReadAll(Secret()), "secret");
    EXPECT_EQ(log.Text().count("log files are written to"), 1);
    const std::string own = data_.Path() + "/root-home/Halvik Corporation/" + tecuma::LogSubfolder();
    EXPECT_NE(ReadAll(tecuma::LogFilePath(own, "Planted", tecuma::kLogPattern, 0)).find("nor this"),
              std::string::npos);

    // Rotation moves root's generation 00 over the planted 01 and drops the planted 09:
    // the links themselves go, the file they name stays as it was.
    log.AddLine(kSeries, QString(tecuma::kLogRotateSize, QChar(0x72)));
    EXPECT_EQ(ReadAll(Secret()), "secret");
    EXPECT_TRUE(fs::exists(Secret()));
    const std::string rotated = ReadAll(SharedFile(SeriesOf(0, kSeriesName), 1));
    EXPECT_NE(rotated.find("root line"), std::string::npos);
    EXPECT_FALSE(fs::is_symlink(SharedFile(SeriesOf(0, kSeriesName), 1)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(SharedFile(SeriesOf(0, kSeriesName), 9))));

    // The other user's series rotates by that user; root's files stay as they are.
    ASSERT_EQ(RunAsOther("FillsItsOwnSeries"), 0);
    EXPECT_NE(ReadAll(SharedFile(SeriesOf(kOther, kSeriesName), 1)).find("other line"), std::string::npos);
    EXPECT_EQ(ReadAll(SharedFile(SeriesOf(0, kSeriesName), 1)), rotated);
}

TEST_F(OtherUser, LogsAndCannotChangeRootsLines) {
    CLogDlg log;
    log.AddLine(kSeries, "other line");
    EXPECT_EQ(log.Text().count('\n'), 0) << "the shared folder took the line: " << log.Text().toStdString();

    const std::string moved = SharedLogFolder() + ".moved";
    EXPECT_NE(::rename(SharedLogFolder().c_str(), moved.c_str()), 0) << "the log folder cannot be swapped";
    EXPECT_NE(::rename(MakerFolder().c_str(), moved.c_str()), 0);
    const std::string roots = SharedFile(SeriesOf(0, kSeriesName), 0);
    EXPECT_NE(::unlink(roots.c_str()), 0) << "root's file cannot be removed";
    EXPECT_NE(::rename(roots.c_str(), SharedFile(SeriesOf(0, kSeriesName), 5).c_str()), 0);
    // Nor rewritten, emptied or added to.
    for (const int flags : {O_WRONLY | O_TRUNC, O_WRONLY | O_APPEND, O_RDWR})
        EXPECT_LT(::open(roots.c_str(), flags), 0) << flags;
    EXPECT_NE(::truncate(roots.c_str(), 0), 0);
    // A second name for root's file, to send its lines elsewhere or keep them from rotation:
    // the system refuses it for a file this user may not write; where it allows it, root
    // moves the file on (checked by root).
    const std::string second = SharedLogFolder() + "/second-name";
    if (::link(roots.c_str(), second.c_str()) == 0) {
        EXPECT_NE(ReadFirstLine("/proc/sys/fs/protected_hardlinks"), "1");
    }
    EXPECT_EQ(::symlink("/etc/shadow", (SharedLogFolder() + "/x").c_str()), 0) << "adding is allowed";
    EXPECT_NE(::rename((SharedLogFolder() + "/x").c_str(), SharedLogFolder().c_str()), 0);
    ::unlink((SharedLogFolder() + "/x").c_str());

    // Links where root will write and rotate.
    for (const std::string& name : {SharedFile(SeriesOf(0, "Planted"), 0), SharedFile(SeriesOf(0, kSeriesName), 1),
                                    SharedFile(SeriesOf(0, kSeriesName), 9)})
        EXPECT_EQ(::symlink(Secret().c_str(), name.c_str()), 0) << name;
}

TEST_F(OtherUser, FillsItsOwnSeries) {
    CLogDlg log;
    log.AddLine(kSeries, "past the limit " + QString(tecuma::kLogRotateSize, QChar(0x6f)));
    EXPECT_EQ(log.Text().count('\n'), 0) << log.Text().toStdString();
}

// An older install made the maker folder open without the sticky bit, and the other user
// put a link to a folder of root's in place of the log folder: root repairs the maker
// folder, refuses the link and logs to its own folder; nothing lands behind the link.
TEST_F(TwoUsers, ALinkPlantedInAnOldOpenFolderIsRefused) {
    ASSERT_EQ(::mkdir(MakerFolder().c_str(), 0), 0);
    ASSERT_EQ(::chmod(MakerFolder().c_str(), 0777), 0);
    const std::string rootOnly = data_.Path() + "/root-only";
    ASSERT_EQ(::mkdir(rootOnly.c_str(), 0700), 0);
    ASSERT_EQ(RunAsOther("PlantsALinkForTheLogFolder"), 0);

    CLogDlg log;
    log.AddLine(kSeries, "root line");
    EXPECT_TRUE(fs::is_empty(rootOnly));
    EXPECT_EQ(log.Text().count("log files are written to"), 1);
    EXPECT_TRUE(log.Text().contains("(it is a symbolic link)")) << log.Text().toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(MakerFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 01777u) << "the open folder got its sticky bit";
}

TEST_F(OtherUser, PlantsALinkForTheLogFolder) {
    EXPECT_EQ(::symlink((tecuma::CommonDataLocation() + "/root-only").c_str(), SharedLogFolder().c_str()), 0);
}

// Two unprivileged users and the shared folder root made: a third user's files under the
// names of another's series neither stop its rotation nor take its lines.
constexpr uid_t kThird = 65533;
constexpr char kVictimSeries[] = "Victim";
constexpr char kFullSeries[] = "Full";

TEST_F(TwoUsers, AnotherUsersGenerationsDoNotStopRotation) {
    ASSERT_TRUE(tecuma::OpenLogFolder().IsOpen());
    ASSERT_EQ(RunAs(kThird, "PlantsGenerationsOfAnotherSeries"), 0);
    ASSERT_EQ(RunAsOther("KeepsItsSeriesBounded"), 0);

    const std::string victim = SeriesOf(kOther, kVictimSeries);
    struct stat st {};
    ASSERT_EQ(::stat(SharedFile(victim, 0).c_str(), &st), 0);
    EXPECT_LE(static_cast<std::uintmax_t>(st.st_size), tecuma::kLogRotateSize) << "the current file stays bounded";
    for (int g : {3, 9})
        EXPECT_EQ(ReadAll(SharedFile(victim, g)), "planted") << g << " is left where it was";
    // The victim's older entries moved around the planted names.
    for (int g : {1, 2, 4})
        EXPECT_NE(ReadAll(SharedFile(victim, g)).find("entry"), std::string::npos) << g;
    // A current file the third user put under the victim's name is not written.
    ASSERT_EQ(::stat(SharedFile(SeriesOf(kOther, kFullSeries), 0).c_str(), &st), 0);
    EXPECT_EQ(static_cast<std::uintmax_t>(st.st_size), tecuma::kLogRotateSize + 1);
    EXPECT_EQ(st.st_uid, kThird);
}

TEST_F(OtherUser, PlantsGenerationsOfAnotherSeries) {
    for (int g : {3, 9}) {
        const std::string name = SharedFile(SeriesOf(kOther, kVictimSeries), g);
        std::ofstream(name) << "planted";
        EXPECT_EQ(::chmod(name.c_str(), 0666), 0);
    }
    const std::string full = SharedFile(SeriesOf(kOther, kFullSeries), 0);
    std::ofstream(full) << std::string(tecuma::kLogRotateSize + 1, 'x');
    EXPECT_EQ(::chmod(full.c_str(), 0666), 0);
}

TEST_F(OtherUser, KeepsItsSeriesBounded) {
    const halvik::CFolder shared = tecuma::OpenLogFolder();
    ASSERT_TRUE(shared.IsOpen());
    const std::string entry = "entry " + std::string(tecuma::kLogRotateSize / 3, 'e');
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(tecuma::AppendLogEntry(shared, tecuma::UserSeriesPrefix(kVictimSeries), tecuma::kLogPattern,
                                           entry))
            << i;
    errno = 0;
    EXPECT_FALSE(
        tecuma::AppendLogEntry(shared, tecuma::UserSeriesPrefix(kFullSeries), tecuma::kLogPattern, "more"));
    EXPECT_EQ(errno, EPERM);
}
