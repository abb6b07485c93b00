#pragma once
// The calibration program's persisted settings: camera-parameter file, result and work
// folders, and the capture settings (exposures, projection, Gray code, checker counts).
// They live in the program's INI profile (organisation "Halvik Corporation").
#include "lumetra/core/GrayCodeSequence.h"

#include <QString>

#include <string>

class QSettings;

// True when the program was started for one model; the save folder is then fixed for the
// run and neither read from nor written to the profile.
extern bool g_bProductionMode;

class CPreference {
public:
    CPreference();
    virtual ~CPreference() = default;
    CPreference(const CPreference&) = default;
    CPreference& operator=(const CPreference&) = default;

    // Missing values leave the members as they are; always true.
    bool Load(QSettings& profile);
    void Save(QSettings& profile) const;

    std::string CameraParam;  // XML file with the camera calibration
    std::string SaveDir;      // result and report files
    std::string WorkDir;      // captures and check images
    CCaptureParam CaptParam;
};

// The profile file the program uses unless one is given: the user's INI settings of
// "Halvik Corporation" / "Lumetra".
QString DefaultProfilePath();

// The work folder of a profile that names none: the user's own cache folder of
// "Halvik Corporation" / "Lumetra", made on first use (MakeDefaultFolder). A shared
// temporary folder would not do: captures go into folders only their user may use.
std::string DefaultWorkDir();
// The save folder of a profile that names none: the user's own data folder of
// "Halvik Corporation" / "Lumetra" (not the temporary folder, which others may add to and
// which follows TMPDIR), made on first use.
std::string DefaultSaveDir();
// When dir is the default work or save folder, makes it owner-only (0700), with the
// private-folder helper's checks. True when dir is a folder afterwards (made or not).
bool MakeDefaultFolder(const std::string& dir);

// Sections of the profile, each read and written as a whole.
bool LoadCaptureParam(QSettings& profile, CCaptureParam& param);
bool SaveCaptureParam(QSettings& profile, const CCaptureParam& param);
bool LoadProjectionParam(QSettings& profile, CProjectionParam& param);
bool SaveProjectionParam(QSettings& profile, const CProjectionParam& param);
bool LoadGrayCodeParam(QSettings& profile, CGrayCodeParam& param);
bool SaveGrayCodeParam(QSettings& profile, const CGrayCodeParam& param);
// "PjInfo": width, height, name and bits; a missing value gives the 1366 x 768 preset.
bool LoadPjInfo(QSettings& profile, CPjInfo& info);
bool SavePjInfo(QSettings& profile, const CPjInfo& info);
