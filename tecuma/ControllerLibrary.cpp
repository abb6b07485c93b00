#include "tecuma/ControllerLibrary.h"

#include "devapi/include/RemoteTypes.h"
#include "platform/FileIdentity.h"
#include "platform/OutsideFile.h"
#include "platform/SharedFolder.h"
#include "tecuma/Prompt.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

// The resource object sits in a static library; naming its initialiser links it in.
static void InitEmbeddedLibraries() { Q_INIT_RESOURCE(tecuma_devlibs); }

namespace tecuma {
namespace {

class EmbeddedLibraries final : public LibrarySource {
public:
    EmbeddedLibraries() { InitEmbeddedLibraries(); }
    bool bytes(const std::string& fileName, QByteArray& out) const override {
        QFile file(QString::fromStdString(":/devlibs/" + fileName));
        if (!file.open(QIODevice::ReadOnly))
            return false;
        out = file.readAll();
        return true;
    }
};

std::string EnvOr(const char* name, const std::string& otherwise) {
    const char* value = std::getenv(name);
    return value && *value ? value : otherwise;
}

// Opened without waiting and read from that descriptor no further than the carried size:
// whatever else stands under the name (a FIFO, a device, a huge file) is found different
// and replaced, never waited on.
bool SameContent(const QString& path, const QByteArray& expected) {
    const halvik::OutsideFile file =
        halvik::OutsideFile::Open(QFile::encodeName(path).toStdString(), static_cast<uint64_t>(expected.size()));
    std::string bytes;
    return file && file.Size() == static_cast<uint64_t>(expected.size()) && file.ReadAll(bytes) &&
           std::string_view(bytes) == std::string_view(expected.constData(), static_cast<size_t>(expected.size()));
}

// Carried library files this process found holding the carried bytes, as they were then.
// The carried bytes cannot change while the program runs, so such a file is not read again
// at every scan until it changes. A file changed within the clock's resolution of the check
// could keep its time and size; one whose time is that close to the check is not trusted.
class CheckedFiles {
public:
    bool Unchanged(const std::string& path) {
        const auto now = halvik::FileIdentityOf(path);
        std::lock_guard lock(mutex_);
        const auto it = files_.find(path);
        return now && it != files_.end() && it->second == *now;
    }
    void Remember(const std::string& path) {
        const auto now = halvik::FileIdentityOf(path);
        const bool settled = now && std::time(nullptr) - now->modified.tv_sec >= kSettledSeconds;
        std::lock_guard lock(mutex_);
        if (settled)
            files_.insert_or_assign(path, *now);
        else
            files_.erase(path);
    }

private:
    static constexpr std::time_t kSettledSeconds = 2;
    std::mutex mutex_;
    std::map<std::string, halvik::FileIdentity> files_;
};

CheckedFiles& checkedCarriedFiles() {
    static CheckedFiles files;
    return files;
}

}  // namespace

namespace {

struct ReasonLog {
    std::mutex mutex;
    const void* owner = nullptr;
    std::function<void(const QString&)> log;
};

ReasonLog& reasonLog() {
    static ReasonLog log;
    return log;
}

}  // namespace

void SetReasonLog(const void* owner, std::function<void(const QString&)> log) {
    ReasonLog& r = reasonLog();
    std::lock_guard lock(r.mutex);
    r.owner = owner;
    r.log = std::move(log);
}

void ClearReasonLog(const void* owner) {
    ReasonLog& r = reasonLog();
    std::lock_guard lock(r.mutex);
    if (r.owner != owner)
        return;
    r.owner = nullptr;
    r.log = nullptr;
}

void LogReason(const QString& line) {
    std::function<void(const QString&)> log;
    {
        ReasonLog& r = reasonLog();
        std::lock_guard lock(r.mutex);
        log = r.log;
    }
    if (log)
        log(line);
    else
        std::fprintf(stderr, "tecuma: %s\n", line.toLocal8Bit().constData());
}

const LibrarySource& embeddedLibraries() {
    static const EmbeddedLibraries source;
    return source;
}

std::string LibraryCacheFolder() {
    const std::string cache = EnvOr("XDG_CACHE_HOME", EnvOr("HOME", "") + "/.cache");
    return EnvOr(kLibraryFolderEnv, cache + "/Halvik Corporation/Tecuma");
}

std::string PrivateUserFolder() {
    const std::string folder = LibraryCacheFolder();
    // A library is loaded into the tool and run: only its user may be able to put it there.
    if (folder.empty() || folder.front() != '/' || !halvik::EnsurePrivateDirectory(folder))
        return {};
    return folder;
}

bool ExtractLibrary(const LibrarySource& source, const std::string& fileName, std::string& path) {
    const std::string folder = PrivateUserFolder();
    if (folder.empty())
        return false;
    const std::string target = folder + "/" + fileName;
    const bool carried = &source == &embeddedLibraries();
    if (carried && checkedCarriedFiles().Unchanged(target)) {
        path = target;
        return true;
    }
    QByteArray bytes;
    if (!source.bytes(fileName, bytes))
        return false;
    const QString qtarget = QString::fromStdString(target);
    // A copy left by another build, or cut short, is replaced: never load stale bytes.
    if (!SameContent(qtarget, bytes)) {
        // Written beside the target and renamed over it, so a failure never leaves a
        // partial library behind for the next run. The save would write through a link
        // to wherever it points; a link under the name is removed first.
        struct stat entry {};
        if (::lstat(target.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode))
            ::unlink(target.c_str());
        QSaveFile file(qtarget);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
            prompt().message(file.errorString());
            return false;
        }
    }
    if (carried)
        checkedCarriedFiles().Remember(target);
    path = target;
    return true;
}

void ShowDllInitError(DllInitError error) {
    static const char* const kTexts[] = {"Not found DLL", "Not get DLL func", "NG Version of API"};
    prompt().message(QString::fromLatin1(kTexts[static_cast<int>(error)]));
}

std::unique_ptr<halvik::DynamicLibrary> LoadControllerLibrary(const std::string& path) {
    // Every scan of the device manager makes and drops one adapter per model: the
    // libraries stay loaded, so a day of scans starts each one once.
    std::string error;
    auto library = halvik::DynamicLibrary::LoadResident(path, &error);
    if (!library) {
        LogReason(QString::fromStdString("Not found DLL: " + path + ": " + error));
        throw DllInitError::DllNotLoaded;
    }
    return library;
}

void* CallFactory(const halvik::DynamicLibrary& library, const char* name) {
    auto factory = library.Function<DeviceApiFactory>(name);
    void* object = factory ? factory() : nullptr;
    if (!object) {
        LogReason(QString::fromStdString(std::string("Not get DLL func: ") + name +
                                         (factory ? " answered null" : " is missing")));
        throw DllInitError::DllFunctionMissing;
    }
    return object;
}

void CheckApiVersion(const char* actual, const char* expected) {
    if (!actual || std::strcmp(actual, expected) != 0) {
        LogReason(QString::fromStdString(std::string("NG Version of API: ") + (actual ? actual : "none") +
                                         " where " + expected + " is expected"));
        throw DllInitError::ApiVersionMismatch;
    }
}

}  // namespace tecuma

// What the device libraries and the platform layer report (see platform/ErrorReport.h)
// reaches the log window, from whichever thread the library was called on.
extern "C" __attribute__((visibility("default"))) void HalvikErrorSink(const char* line) {
    const QString text = QString::fromLocal8Bit(line ? line : "");
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread())
        QMetaObject::invokeMethod(app, [text] { tecuma::LogReason(text); }, Qt::QueuedConnection);
    else
        tecuma::LogReason(text);
}
