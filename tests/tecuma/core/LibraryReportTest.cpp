// What a device library reports about a failure reaches the service tool's log window, not
// only standard error: the real library, loaded from its file, refuses its mutex for a
// printer because the object is open to others (a mistake only the user or root could
// make, in the user's own folder), and the window says why, for a call on the GUI thread
// and for one on a worker thread.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "devapi/include/IRemoteConnectAPI.h"
#include "platform/ObjectName.h"
#include "tecuma/DataFolder.h"
#include "tecuma/app/LogDlg.h"
#include "tests/support/devapi/LoadedLibrary.h"
#include "tests/support/tecuma/QtTestApp.h"
#include "tests/support/tecuma/TempFolder.h"

TEST(LibraryReports, ARefusedObjectIsExplainedInTheLogWindow) {
    TempFolder data {"library-report"};
    ScopedEnv common {tecuma::kCommonDataEnv, data.Path()};
    ScopedEnv spooler {"CUPS_SERVER", data.Path() + "/no-spooler.sock"};
    CLogDlg log;
    ASSERT_TRUE(log.Create(nullptr, "Halvik VSP-30T"));

    const halvik::CFolder folder = halvik::OpenObjectFolder();
    ASSERT_TRUE(folder.IsOpen());
    LoadedLibrary library("VSP30TProductionAPI");
    auto* connect = library.Interface<IRemoteConnectAPI>("GetRemoteConnectAPI");
    ASSERT_TRUE(connect);
    for (const bool worker : {false, true}) {
        SCOPED_TRACE(worker ? "worker thread" : "GUI thread");
        const std::string printer = std::string("VSP30T_REPORT_") + (worker ? "W" : "G") + std::to_string(getpid());
        const std::string object = halvik::SharedObjectName("mutex", "Global\\RemoteController " + printer);
        const int fd = openat(folder.Fd(), object.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(fchmod(fd, 0666), 0);
        EXPECT_EQ(ftruncate(fd, 4096), 0);
        close(fd);
        if (worker)
            std::thread([&] { EXPECT_FALSE(connect->Connect(printer.c_str())); }).join();
        else
            EXPECT_FALSE(connect->Connect(printer.c_str()));
        QCoreApplication::processEvents();
        const QString text = log.Text();
        EXPECT_TRUE(text.contains(QString::fromStdString(object)) && text.contains("open to others")) << text.toStdString();
        folder.Remove(object);
    }
}
