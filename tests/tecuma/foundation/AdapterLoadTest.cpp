// Each model adapter over its real embedded library and over small libraries that fail
// each step of the binding.
#include "tecuma/CKTR6AllCtr.h"
#include "tecuma/CKTR6HAllCtr.h"
#include "tecuma/CKTR72CAllCtr.h"
#include "tecuma/CNMR25AllCtr.h"
#include "tecuma/CVSP30TAllCtr.h"
#include "tecuma/CZPM17AllCtr.h"
#include "tests/tecuma/foundation/TestFolders.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

template <class Adapter>
class AdapterLoadTest : public PrivateFolderTest {
protected:
    using Model = typename Adapter::ModelType;

    std::string extractedPath() const { return libraries_ + "/" + Model::kLibraryFile; }
    static std::string builtPath() { return std::string(HALVIK_DEVLIB_DIR) + "/" + Model::kLibraryFile; }

    static ino_t InodeOf(const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    }
};

using AllAdapters = ::testing::Types<CVSP30TAllCtr, CKTR6AllCtr, CKTR6HAllCtr, CKTR72CAllCtr,
                                     CNMR25AllCtr, CZPM17AllCtr>;
TYPED_TEST_SUITE(AdapterLoadTest, AllAdapters);

TYPED_TEST(AdapterLoadTest, ExtractsAndBindsTheEmbeddedLibrary) {
    TypeParam adapter;
    EXPECT_TRUE(this->prompt_.messages.isEmpty()) << this->prompt_.messages.join("; ").toStdString();
    EXPECT_EQ(adapter.libraryPath(), this->extractedPath());
    const QByteArray built = ReadFileBytes(this->builtPath());
    ASSERT_FALSE(built.isEmpty());
    EXPECT_TRUE(ReadFileBytes(this->extractedPath()) == built) << "extracted bytes differ from the built library";
    EXPECT_EQ(ModeOf(this->libraries_), 0700u);

    EXPECT_STREQ(adapter.getRemoteControlVersion(), "V100");
    EXPECT_NE(adapter.interfaces().service, nullptr);
    EXPECT_EQ(adapter.getModelName(), TypeParam::ModelType::kModelName);

    adapter.unloadController();
    EXPECT_EQ(adapter.libraryPath(), "");
    EXPECT_FALSE(adapter.isConnected());
    EXPECT_EQ(adapter.getRemoteControlVersion(), nullptr);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(this->extractedPath()))) << "the copy stays for later runs";
}

TYPED_TEST(AdapterLoadTest, ReplacesAStaleCopyAndKeepsAGoodOne) {
    ASSERT_EQ(::mkdir(this->libraries_.c_str(), 0700), 0);
    const QByteArray built = ReadFileBytes(this->builtPath());
    for (const QByteArray& stale : {QByteArray(), built.left(built.size() / 2), QByteArray(built).replace(0, 4, "ABCD")}) {
        SCOPED_TRACE(stale.size());
        // Put in place as another run leaves it: a new file over the name. This run keeps
        // the library it loaded mapped, so nothing may rewrite that file in place.
        const std::string other = this->extractedPath() + ".other";
        WriteFileBytes(other, stale);
        ASSERT_EQ(std::rename(other.c_str(), this->extractedPath().c_str()), 0);
        TypeParam adapter;
        EXPECT_EQ(adapter.libraryPath(), this->extractedPath());
        EXPECT_TRUE(ReadFileBytes(this->extractedPath()) == built);
        adapter.unloadController();
    }
    const ino_t kept = this->InodeOf(this->extractedPath());
    TypeParam again;
    EXPECT_EQ(this->InodeOf(this->extractedPath()), kept) << "an identical copy is used as it is";
}

// What stands under the library's name may be no library at all: a FIFO without a writer,
// a huge sparse file, a link to another file. Each is replaced by the library (the file a
// link points to is left alone) and the adapter binds; a block shows as this test's
// time-out.
TYPED_TEST(AdapterLoadTest, ReplacesWhatIsNoFileUnderTheLibrarysName) {
    ASSERT_EQ(::mkdir(this->libraries_.c_str(), 0700), 0);
    const QByteArray built = ReadFileBytes(this->builtPath());
    const std::string name = this->extractedPath();
    const std::string elsewhere = this->libraries_ + "/elsewhere";
    WriteFileBytes(elsewhere, "not to be written");
    const std::function<void()> plant[] = {
        [&] { ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0); },
        [&] {
            WriteFileBytes(name, QByteArray());
            ASSERT_EQ(::truncate(name.c_str(), off_t{6} << 30), 0);
        },
        [&] { ASSERT_EQ(::symlink(elsewhere.c_str(), name.c_str()), 0); },
    };
    for (size_t i = 0; i < std::size(plant); ++i) {
        SCOPED_TRACE(i);
        ::unlink(name.c_str());
        plant[i]();
        TypeParam adapter;
        EXPECT_EQ(adapter.libraryPath(), name);
        EXPECT_STREQ(adapter.getRemoteControlVersion(), "V100");
        EXPECT_TRUE(ReadFileBytes(name) == built);
        EXPECT_EQ(ReadFileBytes(elsewhere), QByteArray("not to be written"));
        adapter.unloadController();
    }
}

TYPED_TEST(AdapterLoadTest, RefusesAFolderOthersMayWriteTo) {
    ASSERT_EQ(::mkdir(this->libraries_.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(this->libraries_.c_str(), 0777), 0);
    TypeParam adapter;
    EXPECT_TRUE(this->prompt_.messages.isEmpty()) << "no message, as for a missing temporary folder";
    EXPECT_EQ(adapter.libraryPath(), "");
    EXPECT_EQ(adapter.interfaces().connect, nullptr);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(this->extractedPath())));
}

// The three load failures: the message, and what stays bound.
TYPED_TEST(AdapterLoadTest, LoadFailuresKeepWhatWasBound) {
    using Model = typename TypeParam::ModelType;
    struct Case {
        const char* library;  // null: a zero-length file
        const char* message;
        bool connectAndControlBound;
    };
    const Case cases[] = {
        {nullptr, "Not found DLL", false},
        {FAKE_MISSING_FACTORY_LIB, "Not get DLL func", true},
        {FAKE_WRONG_VERSION_LIB, "NG Version of API", true},
    };
    // The box is all the user sees; the log says which library and why.
    QStringList reasons;
    tecuma::SetReasonLog(&reasons, [&](const QString& line) { reasons << line; });
    struct Unregister {
        ~Unregister() { tecuma::ClearReasonLog(owner); }
        const void* owner;
    } unregister{&reasons};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        this->prompt_.messages.clear();
        reasons.clear();
        TestLibraries source;
        source.files[Model::kLibraryFile] = c.library ? ReadFileBytes(c.library) : QByteArray();
        TypeParam adapter(source);
        EXPECT_EQ(this->prompt_.messages, QStringList{c.message});
        ASSERT_EQ(reasons.size(), 1) << reasons.join("; ").toStdString();
        EXPECT_TRUE(reasons[0].startsWith(QString(c.message) + ": ")) << reasons[0].toStdString();
        if (!c.library) {
            EXPECT_TRUE(reasons[0].contains(QString::fromStdString(this->extractedPath()))) << reasons[0].toStdString();
        }
        EXPECT_EQ(adapter.interfaces().service, nullptr);
        EXPECT_EQ(adapter.interfaces().connect != nullptr, c.connectAndControlBound);
        EXPECT_EQ(adapter.interfaces().control != nullptr, c.connectAndControlBound);
        if (c.connectAndControlBound) {
            EXPECT_STREQ(adapter.getRemoteControlVersion(), "V100");
            auto library = halvik::DynamicLibrary::Load(adapter.libraryPath());
            ASSERT_NE(library, nullptr);
            auto calls = library->template Function<int (*)()>("FakeLibraryCalls");
            ASSERT_NE(calls, nullptr);
            const int before = calls();
            EXPECT_EQ(before, 0) << "no printer is opened after a failed binding";
            EXPECT_EQ(adapter.getSystemReport(nullptr, 0), TypeParam::template fallback<int>(Op::getSystemReport));
            EXPECT_EQ(calls(), before);
            adapter.unloadController();
            EXPECT_EQ(calls(), before + 1) << "the release disconnects";
            EXPECT_FALSE(adapter.isConnected());
            EXPECT_EQ(calls(), before + 1);
        }
    }
}

}  // namespace

namespace {

// Extraction failures: nothing is written before the library's bytes are at hand, and a
// failed write is reported once and leaves no partial file behind.
TEST_F(PrivateFolderTest, ExtractionFailures) {
    TestLibraries none;
    CKTR6HAllCtr missing(none);
    EXPECT_TRUE(prompt_.messages.isEmpty());
    EXPECT_EQ(missing.libraryPath(), "");
    EXPECT_EQ(missing.interfaces().connect, nullptr);
    EXPECT_TRUE(QDir(QString::fromStdString(libraries_)).isEmpty()) << "no file for a library the program lacks";

    // A folder where the library should go: the rename into place fails.
    const std::string blocked = libraries_ + "/KTR6HCTR.so";
    ASSERT_EQ(::mkdir(blocked.c_str(), 0700), 0);
    TestLibraries source;
    source.files["KTR6HCTR.so"] = "not really a library";
    CKTR6HAllCtr unwritable(source);
    EXPECT_EQ(prompt_.messages.size(), 1);
    EXPECT_EQ(unwritable.libraryPath(), "");
    EXPECT_EQ(unwritable.interfaces().connect, nullptr);
    EXPECT_EQ(QDir(QString::fromStdString(libraries_)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{"KTR6HCTR.so"});
}

}  // namespace
