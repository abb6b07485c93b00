// The service tool starts the calibration program from the build tree's "Lumetra" folder
// or, once installed, from the bin folder both programs share.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "tecuma/pages/vsp30t/VSP30TPages.h"

namespace {

void MakeFile(const QString& path, bool executable) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();
    file.setPermissions(executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                   : QFile::ReadOwner | QFile::WriteOwner);
}

}  // namespace

TEST(CalibrationProgramLookup, BuildTreeFolderFirstThenBesideTheServiceTool) {
    struct Case {
        const char* name;
        bool inLumetraFolder;
        bool beside;
        bool besideExecutable;
        const char* expected;
    };
    const Case cases[] = {
        {"installed beside", false, true, true, "lumetra"},
        {"build tree", true, false, false, "Lumetra/lumetra"},
        {"both: the build tree's own", true, true, true, "Lumetra/lumetra"},
        // A plain file of that name is no program; the message then names the usual place.
        {"not executable", false, true, false, "Lumetra/lumetra"},
        {"nowhere", false, false, false, "Lumetra/lumetra"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        if (c.inLumetraFolder) MakeFile(dir.filePath("Lumetra/lumetra"), true);
        if (c.beside) MakeFile(dir.filePath("lumetra"), c.besideExecutable);
        EXPECT_EQ(CVSP30TProjectorDlg::CalibrationProgramPath(dir.path()), dir.filePath(c.expected));
    }
    // A folder named like the program is passed over.
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("lumetra");
    EXPECT_EQ(CVSP30TProjectorDlg::CalibrationProgramPath(dir.path()), dir.filePath("Lumetra/lumetra"));
}
