#include "tecuma/app/TecumaApp.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLockFile>
#include <QMessageBox>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "platform/ObjectName.h"
#include "tecuma/DataFolder.h"
#include "tecuma/app/TecumaDlg.h"

namespace {

constexpr char kRuntimeEnv[] = "XDG_RUNTIME_DIR";
constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Written by the signal handler, read by the event loop.
int g_endPipe[2] = {-1, -1};

void OnEndSignal(int signal) {
    const int saved = errno;
    const char byte = static_cast<char>(signal);
    (void)!::write(g_endPipe[1], &byte, 1);
    errno = saved;
}

// Why a lock file cannot be made in `folder` when the lock says no more than "unknown
// error" (it does so for a full disk): a file of the lock's size is tried there.
QString WhyNoFileIn(const QString& folder) {
    const int fd = ::open(folder.toLocal8Bit().constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    int error = fd < 0 ? errno : 0;
    if (fd >= 0) {
        const char line[64] = {};
        if (::write(fd, line, sizeof line) != static_cast<ssize_t>(sizeof line)) error = errno;
        ::close(fd);
    }
    if (error == ENOSPC || error == EDQUOT)
        return QString("the disk has no room for it: %1").arg(QString::fromLocal8Bit(std::strerror(error)));
    return error == 0 || error == EOPNOTSUPP ? QString("unknown error") : QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

bool CTecumaApp::PrepareRuntimeFolder(QString& why) {
    // A runtime folder another user could have made (the temporary folder's runtime-<user>
    // and Tecuma.lock are names anyone can take first) would keep the program out.
    // Kept open while the program runs: the folder every program of the user takes, which
    // no session's end removes, so later programs meet this one's lock and objects.
    static halvik::CFolder own;
    std::string reason;
    own = halvik::OpenRuntimeFolder(&reason);
    if (!own.IsOpen()) {
        why = QString("No folder of this user alone can be had for the program's runtime files: %1.")
                  .arg(QString::fromStdString(reason));
        return false;
    }
    ::setenv(kRuntimeEnv, own.Path().c_str(), 1);
    return true;
}

QString CTecumaApp::LockFolder() { return QString::fromLocal8Bit(std::getenv(kRuntimeEnv)); }

void CTecumaApp::EndOnSignals() {
    if (g_endPipe[0] >= 0 || ::pipe2(g_endPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_endPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char byte = 0;
        while (::read(g_endPipe[0], &byte, 1) > 0) {
        }
        // Leaves every running event loop, and any started later returns at once, so the
        // program unwinds as after a close.
        QCoreApplication::exit(0);
    });
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    // The next signal takes the default action: a way out should the orderly end hang.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (const int signal : kEndSignals) {
        struct sigaction previous {};
        if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN)
            ::sigaction(signal, &action, nullptr);
    }
}

void CTecumaApp::Refuse(const QString& why) {
    std::fprintf(stderr, "tecuma: %s\n", why.toLocal8Bit().constData());
    QMessageBox::critical(nullptr, "Halvik Tecuma", why);
}

bool CTecumaApp::InitInstance() {
    // Held until the process ends; a lock left by a process that died is taken over.
    static std::unique_ptr<QLockFile> instance;
    instance = std::make_unique<QLockFile>(LockFolder() + "/" + kInstanceLock + ".lock");
    instance->setStaleLockTime(0);
    if (!instance->tryLock(0)) {
        // Another instance of this user runs: this one ends without a word.
        if (instance->error() == QLockFile::LockFailedError)
            return false;
        m_exitCode = 1;
        Refuse(QString("The program cannot start: its instance lock in %1 cannot be made (%2).")
                   .arg(LockFolder(), instance->error() == QLockFile::PermissionError ? QString("no permission")
                                                                                       : WhyNoFileIn(LockFolder())));
        return false;
    }

    QCoreApplication::setOrganizationName(kOrganization);

    CTecumaDlg dialog;
    dialog.show();
    dialog.OnInitDialog();
    dialog.exec();
    return false;
}
