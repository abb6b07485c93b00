// Log files on real files in a private data folder: rotation, failed writes, and the log
// window's lines and prefixes.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tecuma/DataFolder.h"
#include "tecuma/app/LogDlg.h"
#include "tecuma/app/LogFile.h"
#include "tests/support/tecuma/QtTestApp.h"
#include "tests/support/tecuma/TempFolder.h"

namespace fs = std::filesystem;
using Generations = std::map<int, std::string>;

namespace {

const std::string kPrefix = "Halvik VSP-30T";
const std::string kEntry = "2026/12/12 10:11:12 Connected";
constexpr size_t kLimit = 31744;

class LogFiles : public ::testing::Test {
protected:
    std::string Folder() const { return data_.Path() + "/Halvik Corporation/Tecuma for 3D Machines"; }
    std::string Path(int generation, const std::string& prefix = kPrefix) const {
        return tecuma::LogFilePath(Folder(), prefix, tecuma::kLogPattern, generation);
    }
    void Write(const Generations& generations) {
        fs::create_directories(Folder());
        for (const auto& [generation, content] : generations)
            std::ofstream(Path(generation), std::ios::binary) << content;
    }
    Generations Read() const {
        Generations found;
        for (int g = 0; g < tecuma::kLogGenerations + 1; ++g) {
            std::ifstream file(Path(g), std::ios::binary);
            if (file) {
                std::ostringstream content;
                content << file.rdbuf();
                found[g] = content.str();
            }
        }
        return found;
    }
    bool Append(const std::string& line) { return tecuma::AppendLogEntry(Folder(), kPrefix, tecuma::kLogPattern, line); }

    TempFolder data_{"log"};
    ScopedEnv env_{tecuma::kCommonDataEnv, data_.Path()};
    ScopedEnv home_{"XDG_DATA_HOME", data_.Path() + "/home"};
};

std::string Filled(size_t size) { return std::string(size, 'x'); }

// Generation 00 of the user's series in the shared folder below a data location.
std::string LogFilePathIn(const std::string& location, const std::string& prefix) {
    return tecuma::LogFilePath(location + "/Halvik Corporation/Tecuma for 3D Machines",
                               tecuma::UserSeriesPrefix(prefix), tecuma::kLogPattern, 0);
}

}  // namespace

TEST_F(LogFiles, RotationShiftsGenerationsOnceTheFileIsPastTheLimit) {
    const size_t entry = 1 + kEntry.size();  // a line break, then the line
    struct Case {
        const char* name;
        Generations before;
        Generations after;
    };
    const Case cases[] = {
        {"exactly at the limit stays", {{0, Filled(kLimit - entry)}, {1, "g1"}},
         {{0, Filled(kLimit - entry) + "\n" + kEntry}, {1, "g1"}}},
        {"one byte past shifts 00..08 up and drops 09",
         {{0, Filled(kLimit - entry + 1)}, {1, "g1"}, {2, "g2"}, {3, "g3"}, {4, "g4"}, {5, "g5"}, {6, "g6"},
          {7, "g7"}, {8, "g8"}, {9, "g9"}},
         {{1, Filled(kLimit - entry + 1) + "\n" + kEntry}, {2, "g1"}, {3, "g2"}, {4, "g3"}, {5, "g4"}, {6, "g5"},
          {7, "g6"}, {8, "g7"}, {9, "g8"}}},
        {"missing generations are skipped", {{0, Filled(kLimit)}, {3, "g3"}, {9, "g9"}},
         {{1, Filled(kLimit) + "\n" + kEntry}, {4, "g3"}}},
        {"a new series starts with a line break", {}, {{0, "\n" + kEntry}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Folder());
        Write(c.before);
        EXPECT_TRUE(Append(kEntry));
        EXPECT_EQ(Read(), c.after);
    }
}

TEST_F(LogFiles, FailedWriteLosesOnlyThatLine) {
    Write({{1, "g1"}, {2, "g2"}});

    // A device that refuses every byte.
    fs::create_symlink("/dev/full", Path(0));
    EXPECT_FALSE(Append("lost"));
    EXPECT_TRUE(fs::is_symlink(Path(0)));
    fs::remove(Path(0));
    EXPECT_EQ(Read(), (Generations{{1, "g1"}, {2, "g2"}}));

    // A write cut short (the file-size limit) takes back what it wrote: the next entry
    // does not continue half a line.
    Write({{0, "\nfirst"}, {1, "g1"}, {2, "g2"}});
    rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tight = old;
    tight.rlim_cur = 6 + 4;  // room for a part of the entry only
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    const bool written = Append("a line too long to fit");
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_EQ(Read(), (Generations{{0, "\nfirst"}, {1, "g1"}, {2, "g2"}}));

    EXPECT_TRUE(Append("next"));
    EXPECT_EQ(Read()[0], "\nfirst\nnext");
}

TEST_F(LogFiles, LinksAndPipesPutInTheSharedFolderAreNotWrittenThrough) {
    Write({{1, "g1"}});
    // Another user's link under the file's name, pointing at a file of the one logging.
    const std::string own = data_.Path() + "/own.txt";
    std::ofstream(own) << "mine";
    fs::create_symlink(own, Path(0));
    EXPECT_FALSE(Append("redirected"));
    std::ifstream ownFile(own);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(ownFile), {}), "mine");
    fs::remove(Path(0));

    // A pipe: with a reader nothing reaches it, without one the entry does not wait.
    ASSERT_EQ(::mkfifo(Path(0).c_str(), 0666), 0);
    const int reader = ::open(Path(0).c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_FALSE(Append("into a pipe"));
    char byte = 0;
    EXPECT_LE(::read(reader, &byte, 1), 0);
    ::close(reader);
    EXPECT_FALSE(Append("nobody reads"));
    fs::remove(Path(0));

    EXPECT_EQ(Read(), (Generations{{1, "g1"}}));
    EXPECT_TRUE(Append("next"));
    EXPECT_EQ(Read()[0], "\nnext");
}

// Every user reads a log file, only its writer changes it, whatever the writer's umask.
TEST_F(LogFiles, EveryUserReadsAFileOnlyItsWriterChanges) {
    Write({});
    for (const mode_t mask : {022, 077, 0}) {
        SCOPED_TRACE(mask);
        fs::remove(Path(0));
        const mode_t previous = ::umask(mask);
        const bool written = Append(kEntry);
        ::umask(previous);
        EXPECT_TRUE(written);
        struct stat st {};
        ASSERT_EQ(::stat(Path(0).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u);
    }
}

// A second name of the file being written (kept by someone to hold on to it, or a file of
// the writer's linked in under the series' name before it was made): nothing is written
// through it; the file moves on to 01 as it is and a new 00 takes the entry.
TEST_F(LogFiles, AFileWithASecondNameIsMovedOnUnwritten) {
    Write({{0, "\nfirst"}, {1, "g1"}});
    const std::string kept = data_.Path() + "/kept";
    ASSERT_EQ(::link(Path(0).c_str(), kept.c_str()), 0);
    EXPECT_TRUE(Append("next"));
    EXPECT_EQ(Read(), (Generations{{0, "\nnext"}, {1, "\nfirst"}, {2, "g1"}}));
    std::ifstream file(kept, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "\nfirst");
}

TEST_F(LogFiles, FileNamesStayInsideTheFolder) {
    EXPECT_EQ(tecuma::LogFilePath("/f", "Halvik KTR-6H", tecuma::kLogPattern, 0), "/f/Halvik KTR-6H_log00.txt");
    EXPECT_EQ(tecuma::LogFilePath("/f", "", tecuma::kLogPattern, 9), "/f/_log09.txt");
    EXPECT_EQ(tecuma::LogFilePath("/f", "../x%02d", tecuma::kLogPattern, 3), "/f/.._x%02d_log03.txt");
}

TEST_F(LogFiles, WindowShowsNewestFirstAndWritesEachPrefixToItsFile) {
    CLogDlg log;
    ASSERT_TRUE(log.Create(nullptr, "Halvik NMR-25"));
    log.AddModelLine("Open  NMR-25 Tecuma");
    log.AddLine(static_cast<const char*>(nullptr), "Saved Parameter");
    log.AddLine("VSP30T_queue", "Get Status");

    const QStringList shown = log.Text().split('\n');
    ASSERT_EQ(shown.size(), 3);
    const QRegularExpression stamp(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )");
    for (const QString& line : shown)
        EXPECT_TRUE(stamp.match(line).hasMatch()) << line.toStdString();
    EXPECT_TRUE(shown[0].endsWith(" Get Status"));
    EXPECT_TRUE(shown[2].endsWith(" Open  NMR-25 Tecuma"));

    // The first entry made the folder; every prefix has its own series.
    // The shared folder's series are the user's own.
    auto content = [&](const std::string& prefix) {
        std::ifstream file(Path(0, tecuma::UserSeriesPrefix(prefix)), std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    };
    EXPECT_EQ(content("Halvik NMR-25"), "\n" + shown[2].toStdString());
    EXPECT_EQ(content(""), "\n" + shown[1].toStdString());
    EXPECT_EQ(content("VSP30T_queue"), "\n" + shown[0].toStdString());
}

// The shared folder cannot be used (here the data location is a file, so no folder can be
// made below it): the lines stay in the window and go to the user's own folder,
// owner-only, and the window says so once.
TEST_F(LogFiles, UnwritableDataFolderKeepsTheLineInTheWindowAndTheUsersOwnFolder) {
    const std::string blocker = data_.Path() + "/not-a-folder";
    std::ofstream(blocker) << "x";
    ScopedEnv env(tecuma::kCommonDataEnv, blocker);
    CLogDlg log;
    log.AddModelLine("first");
    EXPECT_TRUE(log.Text().endsWith(" first"));
    EXPECT_TRUE(tecuma::LogFolder().empty());
    log.AddModelLine("second");

    const QStringList shown = log.Text().split('\n');
    ASSERT_EQ(shown.size(), 3) << log.Text().toStdString();
    const std::string own = data_.Path() + "/home/Halvik Corporation/Tecuma for 3D Machines";
    EXPECT_TRUE(shown[1].contains("log files are written to " + QString::fromStdString(own))) << shown[1].toStdString();
    EXPECT_TRUE(shown[1].contains("(it is not a folder)")) << shown[1].toStdString();
    EXPECT_TRUE(shown[2].endsWith(" first"));
    EXPECT_EQ(tecuma::LogFilePath(own, "", tecuma::kLogPattern, 0), own + "/_log00.txt");
    std::ifstream file(own + "/_log00.txt", std::ios::binary);
    const std::string content(std::istreambuf_iterator<char>(file), {});
    EXPECT_EQ(content, "\n" + shown[2].toStdString() + "\n" + shown[0].toStdString());
    struct stat st {};
    ASSERT_EQ(::stat(own.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// A shared folder refused for what another user could do with it: the window names the
// cause (not the closed handle's "Bad file descriptor" of the folder below it).
TEST_F(LogFiles, ARefusedSharedFolderIsReportedWithItsCause) {
    const std::string elsewhere = data_.Path() + "/elsewhere";
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
    struct Case {
        const char* what;
        std::function<void(const std::string& maker)> plant;
        const char* cause;
        bool needsRoot = false;
    };
    const Case cases[] = {
        {"a link in place of the maker folder", [&](auto& p) { ::symlink(elsewhere.c_str(), p.c_str()); },
         "it is a symbolic link"},
        {"a maker folder of another user",
         [](auto& p) { ::mkdir(p.c_str(), 0); ::chmod(p.c_str(), 01777); (void)::chown(p.c_str(), 65534, 65534); },
         "it belongs to another user", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        const std::string location = data_.Path() + "/location" + std::to_string(n++);
        ASSERT_EQ(::mkdir(location.c_str(), 0755), 0);
        c.plant(location + "/" + tecuma::kMakerFolder);
        ScopedEnv env(tecuma::kCommonDataEnv, location);
        CLogDlg log;
        log.AddModelLine("line");
        EXPECT_TRUE(log.Text().contains(QString("(") + c.cause + ")")) << log.Text().toStdString();
        EXPECT_FALSE(log.Text().contains("Bad file descriptor"));
        EXPECT_TRUE(fs::is_empty(elsewhere));
    }
}

// A full disk under both folders: each lost line stays in the window, the loss is said
// once (the notice itself is never written, so nothing loops), and once lines can be
// written again a new loss is said again.
TEST_F(LogFiles, FullDiskIsReportedOnceInTheWindow) {
    const std::string mount = data_.Path() + "/full";
    ASSERT_EQ(::mkdir(mount.c_str(), 0755), 0);
    if (::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno) << "; needs root)";
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{mount};
    ScopedEnv shared(tecuma::kCommonDataEnv, mount);
    ScopedEnv own("XDG_DATA_HOME", mount + "/home");
    CLogDlg log;
    log.AddModelLine("made the folders");

    const std::string filler = mount + "/filler";
    {
        std::ofstream fill(filler, std::ios::binary);
        const std::string block(4096, 'f');
        while (fill.write(block.data(), block.size()) && fill.flush()) {
        }
    }
    // A new series needs a new page of the file system: there is none.
    log.SetModelName("Halvik NMR-25");
    log.AddModelLine("lost one");
    log.AddModelLine("lost two");
    EXPECT_EQ(log.Text().count("cannot be written to a file"), 1) << log.Text().toStdString();
    EXPECT_EQ(log.Text().count("No space left on device"), 1);
    EXPECT_EQ(log.Text().split('\n').size(), 4);

    ASSERT_TRUE(fs::remove(filler));
    log.AddModelLine("written again");
    std::ifstream file(LogFilePathIn(mount, "Halvik NMR-25"), std::ios::binary);
    const std::string content(std::istreambuf_iterator<char>(file), {});
    EXPECT_EQ(content.find("lost"), std::string::npos);
    EXPECT_NE(content.find("written again"), std::string::npos);
}
