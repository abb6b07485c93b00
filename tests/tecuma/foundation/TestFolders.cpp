/*
 * Creates a fresh temporary root for each test, with a data folder under it, and points the
 * library-folder and common-data environment variables into that root. TearDown reverses this: it
 * ends the prompt scope, unsets both variables and deletes the whole tree. Small QFile and stat
 * helpers let tests write, read and inspect permission bits in that tree.
 */
#include "tests/tecuma/foundation/TestFolders.h"

#include "tecuma/DataFolder.h"

#include <QFile>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

void PrivateFolderTest::SetUp() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tecuma-foundation-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the real folder name.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    libraries_ = root_ + "/libraries";
    data_ = root_ + "/data";
    // Only data_ is created here; the libraries_ path is set in the environment without a folder
    // being made.
    ASSERT_EQ(::mkdir(data_.c_str(), 0755), 0);
    ::setenv(tecuma::kLibraryFolderEnv, libraries_.c_str(), 1);
    ::setenv(tecuma::kCommonDataEnv, data_.c_str(), 1);
    promptScope_ = std::make_unique<tecuma::PromptScope>(prompt_);
}

void PrivateFolderTest::TearDown() {
    promptScope_.reset();
    ::unsetenv(tecuma::kLibraryFolderEnv);
    ::unsetenv(tecuma::kCommonDataEnv);
    std::error_code ignored;
    // The error_code overload makes cleanup report failure quietly instead of throwing.
    std::filesystem::remove_all(root_, ignored);
}

bool TestLibraries::bytes(const std::string& fileName, QByteArray& out) const {
    auto it = files.find(fileName);
    if (it == files.end())
        return false;
    out = it->second;
    return true;
}

QByteArray ReadFileBytes(const std::string& path) {
    QFile file(QString::fromStdString(path));
    // A file that cannot be opened reads as an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteFileBytes(const std::string& path, const QByteArray& bytes) {
    QFile file(QString::fromStdString(path));
    // An ASSERT here returns only from this helper, so the calling test carries on after the
    // failure is recorded.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    // The mask 07777 keeps the permission bits plus setuid, setgid and sticky, and drops the
    // file-type bits. A missing path gives 0.
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}
