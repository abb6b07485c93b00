// The preferences in a private INI profile: defaults, the read rules of each value and a
// full round trip.
#include "lumetra/app/Preference.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

// Fixture giving each test its own temporary folder for the INI profile. It also resets the global
// production-mode flag, so a test that turns the flag on cannot affect the next one.
class PreferenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without a valid temporary folder, Path() would name a file in no usable place, so the
        // test stops here rather than reading or writing elsewhere.
        ASSERT_TRUE(folder_.isValid());
        g_bProductionMode = false;
    }
    // The flag is cleared again at teardown because ProductionModeLeavesTheStoredSaveFolderAlone
    // sets it partway through its body.
    void TearDown() override { g_bProductionMode = false; }

    // Every QSettings in a test opens this one file, so values written under one object are read
    // back by the next object opened on it.
    QString Path() const { return folder_.filePath("Lumetra.ini"); }
    // Writes the values, then loads a fresh record from them.
    CPreference LoadWith(std::initializer_list<std::pair<const char*, QVariant>> values) {
        {
            // The writer lives in its own block so its destructor flushes the file before the
            // reader below opens it. clear() drops keys left over from an earlier case in the same
            // test.
            QSettings profile(Path(), QSettings::IniFormat);
            profile.clear();
            for (const auto& [key, value] : values)
                profile.setValue(key, value);
        }
        QSettings profile(Path(), QSettings::IniFormat);
        CPreference preference;
        // The record is returned even if Load fails, so a failed load is reported here and the
        // test's own checks still run.
        EXPECT_TRUE(preference.Load(profile));
        return preference;
    }

    QTemporaryDir folder_;
};

TEST_F(PreferenceTest, FirstStartGivesTheDefaults) {
    // An empty list leaves the profile with no keys at all, which is how a first start looks.
    const CPreference p = LoadWith({});
    const CCaptureParam& c = p.CaptParam;
    EXPECT_EQ(p.CameraParam, "");
    // Both folders are the user's own, not the shared temporary folder: captures and
    // results go into folders only their user may use.
    EXPECT_EQ(p.SaveDir, DefaultSaveDir());
    EXPECT_NE(p.SaveDir, QDir::tempPath().toStdString());
    EXPECT_EQ(p.WorkDir, DefaultWorkDir());
    EXPECT_NE(p.WorkDir, QDir::tempPath().toStdString());
    EXPECT_EQ(c.MaxExposureTime, 30);
    EXPECT_EQ(c.MinExposureTime, 6);
    EXPECT_EQ(c.VarExposureStep, 0);
    EXPECT_EQ(c.ProjectionParam.ColorOn, 0xFFFFFF);
    EXPECT_EQ(c.ProjectionParam.ColorOff, 0);
    EXPECT_STREQ(c.ProjectionParam.PjInfo.name, "FWXGA (1366 x 768)");
    EXPECT_EQ(c.ProjectionParam.PjInfo.width, 1366);
    EXPECT_EQ(c.CrossPointsX, 11);
    EXPECT_EQ(c.CrossPointsY, 7);
    EXPECT_EQ(c.GrayCodeParam.MaskThres, 16);
    EXPECT_TRUE(c.GrayCodeParam.SaveDebugImage);
    EXPECT_FALSE(c.GrayCodeParam.CaptPhaseShift);
    EXPECT_FALSE(c.GrayCodeParam.CalcPhaseShift);
}

TEST_F(PreferenceTest, DefaultSaveFolderIsTheUsersOwnDataFolderWhateverTMPDIRSays) {
    const QString dataHome = folder_.filePath("data");
    const QString temporary = folder_.filePath("tmp");
    ASSERT_TRUE(QDir().mkpath(temporary));
    // qgetenv returns a null QByteArray for an unset variable, and restore uses that to unset it
    // again rather than set it to empty.
    const QByteArray oldTmp = qgetenv("TMPDIR"), oldData = qgetenv("XDG_DATA_HOME");
    qputenv("TMPDIR", temporary.toUtf8());
    qputenv("XDG_DATA_HOME", dataHome.toUtf8());
    const CPreference p = LoadWith({});
    // The expected folder sits under the overridden data home. Matching it shows the default
    // follows XDG_DATA_HOME, while TMPDIR points somewhere else.
    const std::string expected = dataHome.toStdString() + "/Halvik Corporation/Lumetra";
    EXPECT_EQ(p.SaveDir, expected);
    // rfind(prefix, 0) only matches at position 0, so npos means SaveDir does not start with the
    // temporary folder.
    EXPECT_EQ(p.SaveDir.rfind(temporary.toStdString(), 0), std::string::npos);

    // Made on first use, owner-only at every level it makes.
    ASSERT_TRUE(MakeDefaultFolder(p.SaveDir));
    // The data home is checked as well, because it did not exist before MakeDefaultFolder ran.
    // Masking with 0777 drops the file-type bits, so only the permission bits are compared.
    for (const std::string& level : {dataHome.toStdString(), expected}) {
        struct stat st {};
        ASSERT_EQ(::stat(level.c_str(), &st), 0) << level;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << level;
    }
    EXPECT_FALSE(MakeDefaultFolder(folder_.filePath("chosen").toStdString())) << "a chosen folder is never made";
    // Saved at exit as the folder it is, so the next start does not take TMPDIR either.
    {
        QSettings profile(Path(), QSettings::IniFormat);
        p.Save(profile);
    }
    // A fresh QSettings reads the file from disk, so this checks the resolved path that was
    // written, not a value held in memory.
    EXPECT_EQ(QSettings(Path(), QSettings::IniFormat).value("Pref/SaveDir").toString().toStdString(), expected);

    auto restore = [](const char* name, const QByteArray& value) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    restore("TMPDIR", oldTmp);
    restore("XDG_DATA_HOME", oldData);
}

TEST_F(PreferenceTest, ExposuresStayOrderedInReadingOrder) {
    // An empty QVariant in a row leaves that exposure to its default: 30 for the maximum, 6 for
    // the minimum. Row {20, {}} keeps 6 because 20 is already above it. Row {3, {}} pulls the
    // minimum down to 3.
    struct Case {
        QVariant max, min;
        int wantMax, wantMin;
    } cases[] = {
        {4, 6, 6, 6},      // the maximum lowers the minimum to 4, the minimum 6 raises it again
        {20, {}, 20, 6},
        {{}, 50, 50, 50},  // the stored minimum raises the default maximum
        {3, {}, 3, 3},
        {"junk", 8, 30, 8},
    };
    for (const Case& c : cases) {
        std::initializer_list<std::pair<const char*, QVariant>> values{
            {"Pref/CaptParam/MaxExposureTime", c.max}, {"Pref/CaptParam/MinExposureTime", c.min}};
        // LoadWith clears the profile first, so each case sees only its own two keys.
        const CPreference p = LoadWith(values);
        SCOPED_TRACE(c.max.toString().toStdString() + " / " + c.min.toString().toStdString());
        EXPECT_EQ(p.CaptParam.MaxExposureTime, c.wantMax);
        EXPECT_EQ(p.CaptParam.MinExposureTime, c.wantMin);
    }
}

TEST_F(PreferenceTest, DisplayModeTextRules) {
    // Preset 2 is the fallback for a missing name and bits, so the rows take its values from
    // GetPjInfoPreset instead of writing them out.
    tagPJ_INFO preset2;
    ASSERT_TRUE(GetPjInfoPreset(2, preset2));
    struct Case {
        const char* stored;
        int width, height;
        std::string name;
        int bits;
    } cases[] = {
        {"320:240:QVGA (320 x 240):32", 640, 480, "QVGA (320 x 240)", 32},  // too small both ways
        {"320:1024:Tall:16", 320, 1024, "Tall", 16},                        // small one way only
        {"800:600", 800, 600, preset2.name, preset2.bitsPerPixel},          // name and bits missing
        {"1280::720:::Odd:24", 1280, 720, "Odd", 24},                       // empty tokens skipped
        {"x:700:Name:8", 1366, 700, "Name", 8},                             // width does not parse
        {"", 1366, 768, preset2.name, preset2.bitsPerPixel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // Only the display mode is stored here, yet the pattern size checked below must follow it
        // exactly.
        const CPreference p = LoadWith({{"Pref/ProjectionParam/PjInfo", c.stored}});
        const CPjInfo& mode = p.CaptParam.ProjectionParam.PjInfo;
        EXPECT_EQ(mode.width, c.width);
        EXPECT_EQ(mode.height, c.height);
        EXPECT_EQ(std::string(mode.name), c.name);
        EXPECT_EQ(mode.bitsPerPixel, c.bits);
        // The patterns cover the display mode, whatever size was stored for them.
        const CGrayCodeImageSize& size = p.CaptParam.GrayCodeParam.ImageSize;
        EXPECT_EQ(size.width, c.width);
        EXPECT_EQ(size.height, c.height);
        EXPECT_EQ(std::string(size.name), c.name);
    }
}

TEST_F(PreferenceTest, OverlongNamesAreCutToTheirField) {
    const std::string longName(400, 'N');
    const CPreference p = LoadWith({{"Pref/ProjectionParam/PjInfo", QString::fromStdString("1024:768:" + longName + ":32")},
                                    {"Pref/GrayCodeParam/ImageSize", QString::fromStdString("1:2:" + longName)}});
    // The 400-character name is cut to 255 characters. The bits after it are still read as 32, so
    // cutting the name does not shift the tokens that follow.
    EXPECT_EQ(std::strlen(p.CaptParam.ProjectionParam.PjInfo.name), 255u);
    EXPECT_EQ(p.CaptParam.ProjectionParam.PjInfo.bitsPerPixel, 32);
}

TEST_F(PreferenceTest, FlagsAndCounts) {
    // Quantize 0 and Sampling 1 are stored as two names for one flag, so the loaded value shows
    // which name wins.
    CPreference p = LoadWith({{"Pref/GrayCodeParam/Quantize", 0},
                              {"Pref/GrayCodeParam/Sampling", 1},
                              {"Pref/GrayCodeParam/CaptPhaseShift", 7},
                              {"Pref/CrossPoints", "5:x"}});
    EXPECT_TRUE(p.CaptParam.GrayCodeParam.Quantize) << "the older name is read last and decides";
    EXPECT_TRUE(p.CaptParam.GrayCodeParam.CaptPhaseShift) << "any non-zero value is true";
    EXPECT_EQ(p.CaptParam.CrossPointsX, 5);
    EXPECT_EQ(p.CaptParam.CrossPointsY, 7) << "a count that does not parse stays";
    // Text with no number at all leaves the X count at its default of 11.
    EXPECT_EQ(LoadWith({{"Pref/CrossPoints", "junk"}}).CaptParam.CrossPointsX, 11);

    {
        QSettings profile(Path(), QSettings::IniFormat);
        // The loaded record is saved back over the same file, so the checks below see how each
        // value is written.
        p.Save(profile);
    }
    QSettings profile(Path(), QSettings::IniFormat);
    // Both names are written with the same value, so a reader of either name gets 1.
    EXPECT_EQ(profile.value("Pref/GrayCodeParam/Quantize").toInt(), 1);
    EXPECT_EQ(profile.value("Pref/GrayCodeParam/Sampling").toInt(), 1);
    EXPECT_EQ(profile.value("Pref/CrossPoints").toString(), "5:7");
    // The display mode, which was never stored, is written out as width:height:name:bits using the
    // defaults.
    EXPECT_EQ(profile.value("Pref/ProjectionParam/PjInfo").toString(), "1366:768:FWXGA (1366 x 768):32");
}

TEST_F(PreferenceTest, ProductionModeLeavesTheStoredSaveFolderAlone) {
    {
        QSettings profile(Path(), QSettings::IniFormat);
        profile.setValue("Pref/SaveDir", "/stored/save");
        profile.setValue("Pref/WorkDir", "/stored/work");
    }
    // The flag is set after the profile is written and before Load, so only loading and saving run
    // in production mode.
    g_bProductionMode = true;
    CPreference p;
    {
        QSettings profile(Path(), QSettings::IniFormat);
        p.Load(profile);
    }
    EXPECT_EQ(p.SaveDir, DefaultSaveDir()) << "not read";
    // Only the save folder is affected by production mode; the work folder is still read.
    EXPECT_EQ(p.WorkDir, "/stored/work");
    p.SaveDir = "/production/run";
    p.WorkDir = "/new/work";
    {
        QSettings profile(Path(), QSettings::IniFormat);
        p.Save(profile);
    }
    QSettings profile(Path(), QSettings::IniFormat);
    EXPECT_EQ(profile.value("Pref/SaveDir").toString(), "/stored/save") << "not written";
    EXPECT_EQ(profile.value("Pref/WorkDir").toString(), "/new/work");
}

TEST_F(PreferenceTest, RoundTripKeepsEveryPersistedValue) {
    CPreference saved;
    // The path contains a comma. Qt's INI format reads an unquoted comma as a list separator, so
    // this checks the value comes back as one string.
    saved.CameraParam = "/calib/camera, left.xml";
    saved.SaveDir = "/results";
    saved.WorkDir = "/work";
    CCaptureParam& c = saved.CaptParam;
    c.MaxExposureTime = 40;
    c.MinExposureTime = 10;
    c.VarExposureStep = 3;
    c.ProjectionParam.ColorOn = 0x00FF00;
    c.ProjectionParam.ColorOff = 0x101010;
    // 100 differs from the default, so the 500 after loading shows the value was not written.
    c.ProjectionParam.WaitTime = 100;
    // A preset other than index 2, the one missing text falls back to, so the loaded mode has to
    // come from the profile.
    ASSERT_TRUE(GetPjInfoPreset(0, c.ProjectionParam.PjInfo));
    c.GrayCodeParam.CaptPhaseShift = true;
    c.GrayCodeParam.CalcPhaseShift = true;
    c.GrayCodeParam.Quantize = false;
    c.GrayCodeParam.MaskThres = 9;
    c.GrayCodeParam.SaveDebugImage = false;
    c.CrossPointsX = 9;
    c.CrossPointsY = 5;
    {
        QSettings profile(Path(), QSettings::IniFormat);
        saved.Save(profile);
    }
    QSettings profile(Path(), QSettings::IniFormat);
    CPreference loaded;
    loaded.Load(profile);
    const CCaptureParam& l = loaded.CaptParam;
    EXPECT_EQ(loaded.CameraParam, saved.CameraParam);
    EXPECT_EQ(loaded.SaveDir, "/results");
    EXPECT_EQ(loaded.WorkDir, "/work");
    EXPECT_EQ(l.MaxExposureTime, 40);
    EXPECT_EQ(l.MinExposureTime, 10);
    EXPECT_EQ(l.VarExposureStep, 3);
    EXPECT_EQ(l.ProjectionParam.ColorOn, 0x00FF00);
    EXPECT_EQ(l.ProjectionParam.ColorOff, 0x101010);
    EXPECT_EQ(l.ProjectionParam.WaitTime, 500) << "the wait time is not persisted";
    EXPECT_STREQ(l.ProjectionParam.PjInfo.name, c.ProjectionParam.PjInfo.name);
    EXPECT_EQ(l.ProjectionParam.PjInfo.width, c.ProjectionParam.PjInfo.width);
    EXPECT_EQ(l.ProjectionParam.PjInfo.height, c.ProjectionParam.PjInfo.height);
    EXPECT_EQ(l.ProjectionParam.PjInfo.bitsPerPixel, c.ProjectionParam.PjInfo.bitsPerPixel);
    EXPECT_TRUE(l.GrayCodeParam.CaptPhaseShift);
    EXPECT_TRUE(l.GrayCodeParam.CalcPhaseShift);
    EXPECT_FALSE(l.GrayCodeParam.Quantize);
    EXPECT_EQ(l.GrayCodeParam.MaskThres, 9);
    EXPECT_FALSE(l.GrayCodeParam.SaveDebugImage);
    EXPECT_EQ(l.CrossPointsX, 9);
    EXPECT_EQ(l.CrossPointsY, 5);
}

}  // namespace
