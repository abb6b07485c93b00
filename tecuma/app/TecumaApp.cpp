#include "tecuma/app/TecumaApp.h"

#include <QCoreApplication>
#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

#include <memory>

#include "tecuma/app/TecumaDlg.h"

QString CTecumaApp::LockFolder() {
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QDir::tempPath() : runtime;
}

bool CTecumaApp::InitInstance() {
    // Held until the process ends; a lock left by a process that died is taken over.
    static std::unique_ptr<QLockFile> instance;
    instance = std::make_unique<QLockFile>(LockFolder() + "/" + kInstanceLock + ".lock");
    instance->setStaleLockTime(0);
    if (!instance->tryLock(0))
        return false;

    QCoreApplication::setOrganizationName(kOrganization);

    CTecumaDlg dialog;
    dialog.show();
    dialog.OnInitDialog();
    dialog.exec();
    return false;
}
