// Files from outside the program, as another user or a careless choice leaves them: a FIFO
// with no writer, an endless device, a huge sparse file, a link, a file still growing.
// Each is refused or read within its bound; none blocks (a block shows as this test's
// time-out).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/OutsideFile.h"
#include "platform/ProfileSection.h"
#include "tests/support/tecuma/TempFolder.h"

using halvik::OutsideFile;

namespace {

std::string Write(const TempFolder& folder, const std::string& name, const std::string& text) {
    const std::string path = folder.Path() + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// A file of `size` bytes that takes no disk: a hole from end to end.
std::string Sparse(const TempFolder& folder, const std::string& name, off_t size) {
    const std::string path = folder.Path() + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
    return path;
}

std::string Fifo(const TempFolder& folder, const std::string& name) {
    const std::string path = folder.Path() + "/" + name;
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    return path;
}

constexpr off_t kHuge = off_t{6} << 30;

}  // namespace

TEST(OutsideFile, RefusesWhatIsNotARegularFileOfASaneSize) {
    TempFolder folder("outside-refused");
    struct Case {
        const char* name;
        std::function<std::string()> path;
        OutsideFile::Links links;
        const char* reason;
    };
    const std::string target = Write(folder, "target.txt", "text");
    const Case cases[] = {
        {"FIFO without a writer", [&] { return Fifo(folder, "jig.fifo"); }, OutsideFile::Links::Follow,
         "not a regular file"},
        {"endless device", [] { return std::string("/dev/zero"); }, OutsideFile::Links::Follow, "not a regular file"},
        {"directory", [&] { return folder.Path(); }, OutsideFile::Links::Follow, "not a regular file"},
        {"huge sparse file", [&] { return Sparse(folder, "huge.bin", kHuge); }, OutsideFile::Links::Follow,
         "larger than 1000 bytes"},
        {"one byte over", [&] { return Sparse(folder, "over.bin", 1001); }, OutsideFile::Links::Follow,
         "larger than 1000 bytes"},
        {"missing", [&] { return folder.Path() + "/missing"; }, OutsideFile::Links::Follow, "No such file"},
        {"empty name", [] { return std::string(); }, OutsideFile::Links::Follow, "No such file"},
        {"link where none is expected",
         [&] {
             const std::string link = folder.Path() + "/link";
             EXPECT_EQ(::symlink(target.c_str(), link.c_str()), 0);
             return link;
         },
         OutsideFile::Links::Refuse, "a symbolic link"},
        {"link to a FIFO",
         [&] {
             const std::string link = folder.Path() + "/fifo-link";
             EXPECT_EQ(::symlink(Fifo(folder, "other.fifo").c_str(), link.c_str()), 0);
             return link;
         },
         OutsideFile::Links::Follow, "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.path();
        const OutsideFile file = OutsideFile::Open(path, 1000, c.links);
        EXPECT_FALSE(file);
        EXPECT_EQ(file.Descriptor(), -1);
        EXPECT_NE(file.Error().find(c.reason), std::string::npos) << file.Error();
        std::string text = "left over";
        std::string why;
        EXPECT_FALSE(halvik::ReadOutsideFile(path, 1000, text, &why, c.links));
        EXPECT_EQ(text, "") << "nothing read";
        EXPECT_EQ(why, file.Error());
    }
}

TEST(OutsideFile, ReadsOnlyWhatWasChecked) {
    TempFolder folder("outside-read");
    const std::string path = Write(folder, "data.bin", "0123456789");

    OutsideFile file = OutsideFile::Open(path, 10);
    ASSERT_TRUE(file) << file.Error();
    EXPECT_EQ(file.Size(), 10u);
    EXPECT_EQ(::fcntl(file.Descriptor(), F_GETFL) & O_NONBLOCK, 0) << "blocking reads once checked";

    // Grown, and then replaced under its name, after the check: neither reaches the reader.
    std::ofstream(path, std::ios::app) << "more and more";
    std::string text;
    ASSERT_TRUE(file.ReadAll(text));
    EXPECT_EQ(text, "0123456789");
    ASSERT_EQ(::unlink(path.c_str()), 0);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    char piece[4] = {};
    EXPECT_EQ(file.ReadAt(8, piece, sizeof piece), 2);
    EXPECT_EQ(std::string(piece, 2), "89");
    EXPECT_EQ(file.ReadAt(10, piece, sizeof piece), 0);

    // A file that got shorter than checked is not read whole.
    const std::string shrinking = Write(folder, "short.bin", "abcdef");
    const OutsideFile cut = OutsideFile::Open(shrinking, 100);
    ASSERT_TRUE(cut);
    ASSERT_EQ(::truncate(shrinking.c_str(), 3), 0);
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(cut.ReadAll(bytes));
    EXPECT_TRUE(bytes.empty());

    // A link the caller may use is followed to its regular file; an empty file reads empty.
    const std::string link = folder.Path() + "/link";
    ASSERT_EQ(::symlink(shrinking.c_str(), link.c_str()), 0);
    ASSERT_TRUE(halvik::ReadOutsideFile(link, 100, text));
    EXPECT_EQ(text, "abc");
    ASSERT_TRUE(halvik::ReadOutsideFile(Write(folder, "empty", ""), 0, text));
    EXPECT_EQ(text, "");
}

TEST(OutsideFile, ABorrowedDescriptorIsCheckedAndLeftOpen) {
    TempFolder folder("outside-borrow");
    const std::string fifo = Fifo(folder, "pipe");
    // Read and write: the open of a FIFO does not wait for a peer.
    const int pipeFd = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(pipeFd, 0);
    {
        const OutsideFile borrowed = OutsideFile::Borrow(pipeFd, 1000);
        EXPECT_FALSE(borrowed);
        EXPECT_EQ(borrowed.Error(), "not a regular file");
    }
    EXPECT_EQ(::fcntl(pipeFd, F_GETFD), FD_CLOEXEC) << "still open";
    ::close(pipeFd);

    const int fd = ::open(Write(folder, "data", "abc").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::lseek(fd, 2, SEEK_SET), 2);
    {
        const OutsideFile borrowed = OutsideFile::Borrow(fd, 1000);
        std::string text;
        ASSERT_TRUE(borrowed.ReadAll(text));
        EXPECT_EQ(text, "abc") << "from the start, whatever the owner's offset";
        EXPECT_FALSE(OutsideFile::Borrow(fd, 2)) << "over the limit";
    }
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 2) << "the owner's offset and descriptor untouched";
    ::close(fd);
    EXPECT_FALSE(OutsideFile::Borrow(-1, 1000));
}

// The INI reader takes the same road: a FIFO, a device or a huge sparse file is no INI file,
// and none is read line by line for ever.
TEST(OutsideFile, ProfileSectionsAreReadFromABoundedFile) {
    TempFolder folder("outside-profile");
    std::vector<std::string> entries{"stale"};
    for (const std::string& path : {Fifo(folder, "jig.fifo"), std::string("/dev/zero"),
                                    Sparse(folder, "huge.ini", kHuge),
                                    Sparse(folder, "over.ini", static_cast<off_t>(halvik::kMaxProfileFileBytes) + 1)}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(halvik::ReadProfileSection(path, "jig", entries));
        EXPECT_TRUE(entries.empty());
    }
    const std::string text = "[jig]\nVERSION=1.0\r\n; note\n[other]\nA=1\n";
    ASSERT_TRUE(halvik::ReadProfileSection(Write(folder, "jig.ini", text), "JIG", entries));
    EXPECT_EQ(entries, std::vector<std::string>{"VERSION=1.0"});
    ASSERT_TRUE(halvik::ProfileSectionOf(text, "other", entries));
    EXPECT_EQ(entries, std::vector<std::string>{"A=1"});
    EXPECT_FALSE(halvik::ProfileSectionOf("no section\n", "jig", entries));
}
