// The service tool program started twice in one session: the second start ends at once
// and silently, the first keeps running.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLockFile>
#include <QProcess>
#include <QThread>

#include <filesystem>

#include "tests/support/tecuma/TempFolder.h"

namespace {

constexpr int kBoundMs = 30000;  // only bounds a broken run

class SingleInstance : public ::testing::Test {
protected:
    void SetUp() override {
        // Private folders, as the user's runtime and library folders must be.
        for (const char* sub : {"runtime", "data", "libraries"}) {
            std::filesystem::create_directory(root_.Path() + "/" + sub);
            std::filesystem::permissions(root_.Path() + "/" + sub, std::filesystem::perms::owner_all);
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(root_.Path() + "/runtime"));
        env.insert("HALVIK_COMMON_DATA_DIR", QString::fromStdString(root_.Path() + "/data"));
        env.insert("HALVIK_LIBRARY_CACHE_DIR", QString::fromStdString(root_.Path() + "/libraries"));
        // No spooler: the first instance's device manager finds nothing and waits.
        env.insert("CUPS_SERVER", QString::fromStdString(root_.Path() + "/no-spooler.sock"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        for (QProcess* p : {&first_, &second_}) {
            p->setProcessEnvironment(env);
            p->setProgram(TECUMA_EXE);
        }
    }
    QString LockPath() const { return QString::fromStdString(root_.Path() + "/runtime/Tecuma.lock"); }
    // True once `process` holds the instance lock.
    bool HoldsLock(const QProcess& process) {
        QLockFile lock(LockPath());
        qint64 pid = 0;
        QString host, app;
        for (int waited = 0; waited < kBoundMs; waited += 20) {
            if (lock.getLockInfo(&pid, &host, &app) && pid == process.processId())
                return true;
            QThread::msleep(20);
        }
        return false;
    }

    TempFolder root_{"instance"};
    QProcess first_, second_;
};

}  // namespace

TEST_F(SingleInstance, SecondStartEndsSilentlyWhileTheFirstRuns) {
    int argc = 1;
    char name[] = "single-instance-test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    first_.start();
    ASSERT_TRUE(first_.waitForStarted(kBoundMs));
    ASSERT_TRUE(HoldsLock(first_));

    second_.start();
    ASSERT_TRUE(second_.waitForFinished(kBoundMs));
    EXPECT_EQ(second_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second_.exitCode(), 0);
    EXPECT_TRUE(second_.readAllStandardOutput().isEmpty());
    EXPECT_EQ(second_.readAllStandardError(), "");
    EXPECT_EQ(first_.state(), QProcess::Running);
    EXPECT_TRUE(HoldsLock(first_));

    // A lock left by an instance that died does not keep the next one out.
    first_.kill();
    ASSERT_TRUE(first_.waitForFinished(kBoundMs));
    second_.start();
    ASSERT_TRUE(second_.waitForStarted(kBoundMs));
    EXPECT_TRUE(HoldsLock(second_));
    EXPECT_EQ(second_.state(), QProcess::Running);
}
