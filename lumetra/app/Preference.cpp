/*
 * Reads and writes the preferences to a QSettings profile, each value under a key built from a
 * section prefix and a name. The read helpers fall back to the value the caller already holds, so
 * loading over a default-built CPreference keeps the defaults wherever the profile is silent.
 * Sizes and cross-point counts are stored as colon-separated text and parsed back with sscanf.
 * CPreference::Load and Save walk the same sections in the same order, and both skip the save
 * folder while g_bProductionMode is set.
 */
#include "lumetra/app/Preference.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSettings>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/SharedFolder.h"

// Starts false; while it is set, Load and Save leave SaveDir out of the profile.
bool g_bProductionMode = false;

namespace {

constexpr char kPref[] = "Pref/";
constexpr char kCapt[] = "Pref/CaptParam/";
constexpr char kProjection[] = "Pref/ProjectionParam/";
constexpr char kGrayCode[] = "Pref/GrayCodeParam/";

// For example, Key(kCapt, "MinExposureTime") gives "Pref/CaptParam/MinExposureTime", and QSettings
// treats each '/' as a group.
QString Key(const char* section, const char* name) { return QString(section) + name; }

std::string ReadText(QSettings& profile, const QString& key, const std::string& current) {
    // A missing key returns the current text as the default, so the member stays unchanged.
    return profile.value(key, QString::fromStdString(current)).toString().toStdString();
}

// An integer the profile holds; anything that is not one leaves the value as it is.
int32_t ReadInt(QSettings& profile, const QString& key, int32_t current) {
    bool ok = false;
    // A missing key gives an empty string, and text such as "12abc" fails toInt, so both keep
    // current; " 12 " is trimmed and gives 12.
    const int32_t value = profile.value(key).toString().trimmed().toInt(&ok);
    return ok ? value : current;
}

bool ReadBool(QSettings& profile, const QString& key, bool current) {
    return ReadInt(profile, key, current ? 1 : 0) != 0;
}

// Bools reach here through int conversion, so flags are written as 0 or 1.
void WriteInt(QSettings& profile, const QString& key, int32_t value) { profile.setValue(key, value); }

// The number at the start of a token, as "%d" reads it; false when there is none.
bool ParseInt(const std::string& token, int& value) { return std::sscanf(token.c_str(), "%d", &value) == 1; }

// Splits "width:height:name[:bits]" at ':' (empty tokens skipped). Parts that are missing
// or do not parse keep the values given.
void ParseSizeText(const std::string& text, int& width, int& height, char (&name)[256], int* bits) {
    std::vector<std::string> tokens;
    size_t start = 0;
    // Runs until start passes the end. With "1920:1080:HD", the token ends fall at 4, 9 and 12,
    // giving three tokens; with empty text, the single pass finds an empty token and stops.
    while (start <= text.size()) {
        const size_t end = std::min(text.find(':', start), text.size());
        // Empty tokens are dropped, so "1920::1080" yields two tokens and 1080 is taken as the
        // height.
        if (end > start)
            tokens.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // A token that sscanf cannot read leaves width as passed in, while a prefix such as "800px"
    // still gives 800.
    if (tokens.size() > 0)
        ParseInt(tokens[0], width);
    if (tokens.size() > 1)
        ParseInt(tokens[1], height);
    if (tokens.size() > 2) {
        // Cut to the field, which keeps its terminating NUL.
        std::memset(name, 0, sizeof name);
        tokens[2].copy(name, sizeof name - 1);
    }
    if (tokens.size() > 3 && bits)
        ParseInt(tokens[3], *bits);
}

template <typename... Args>
QString Format(const char* format, Args... args) {
    char text[512];
    // Output beyond 511 characters is cut off by snprintf, which still ends the text with a NUL.
    std::snprintf(text, sizeof text, format, args...);
    return QString::fromUtf8(text);
}

}  // namespace

// MakeDefaultFolder compares against this exact string to decide whether it may create the folder.
std::string DefaultWorkDir() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation).toStdString() +
           "/Halvik Corporation/Lumetra";
}

std::string DefaultSaveDir() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString() +
           "/Halvik Corporation/Lumetra";
}

bool MakeDefaultFolder(const std::string& dir) {
    const bool isDir = QFileInfo(QString::fromStdString(dir)).isDir();
    // Only the two default folders are created here; any other path just reports whether it
    // already is a folder.
    if (dir.empty() || isDir || (dir != DefaultWorkDir() && dir != DefaultSaveDir()))
        return isDir;
    return halvik::EnsurePrivateDirectory(dir);
}

// The fields set here are what remain when the profile lacks their keys, since their readers fall
// back to the current member.
CPreference::CPreference() : SaveDir(DefaultSaveDir()), WorkDir(DefaultWorkDir()) {
    CaptParam.GrayCodeParam.CaptPhaseShift = false;
    CaptParam.GrayCodeParam.CalcPhaseShift = false;
    CaptParam.GrayCodeParam.MaskThres = 16;
    CaptParam.GrayCodeParam.SaveDebugImage = true;
    CaptParam.CrossPointsX = 11;
    CaptParam.CrossPointsY = 7;
}

QString DefaultProfilePath() {
    // Builds a temporary QSettings only to ask where Qt puts the user-scope INI file for these
    // names.
    return QSettings(QSettings::IniFormat, QSettings::UserScope, "Halvik Corporation", "Lumetra").fileName();
}

bool LoadCaptureParam(QSettings& profile, CCaptureParam& param) {
    // Max is read first and Min is pulled down to it; then Min is read and Max raised to it, so
    // min <= max afterwards. With min 100 and max 200, and a profile holding max 50 and min 80,
    // min first drops to 50, then becomes 80, and max rises to 80.
    param.MaxExposureTime = ReadInt(profile, Key(kCapt, "MaxExposureTime"), param.MaxExposureTime);
    if (param.MinExposureTime > param.MaxExposureTime)
        param.MinExposureTime = param.MaxExposureTime;
    param.MinExposureTime = ReadInt(profile, Key(kCapt, "MinExposureTime"), param.MinExposureTime);
    if (param.MaxExposureTime < param.MinExposureTime)
        param.MaxExposureTime = param.MinExposureTime;
    param.VarExposureStep = ReadInt(profile, Key(kCapt, "VarExposureStep"), param.VarExposureStep);
    return true;
}

bool SaveCaptureParam(QSettings& profile, const CCaptureParam& param) {
    WriteInt(profile, Key(kCapt, "MaxExposureTime"), param.MaxExposureTime);
    WriteInt(profile, Key(kCapt, "MinExposureTime"), param.MinExposureTime);
    WriteInt(profile, Key(kCapt, "VarExposureStep"), param.VarExposureStep);
    return true;
}

bool LoadPjInfo(QSettings& profile, CPjInfo& info) {
    // The text is parsed into a fresh CPjInfo, so parts missing from it take CPjInfo's own
    // defaults, not what info held.
    CPjInfo read;
    ParseSizeText(profile.value(Key(kProjection, "PjInfo")).toString().toStdString(), read.width, read.height,
                  read.name, &read.bitsPerPixel);
    // A size below the smallest useful mode in both directions becomes VGA.
    if (read.width < 640 && read.height < 480) {
        // This happens only when both sides fall short: 320 x 1000 is kept as it is.
        read.width = 640;
        read.height = 480;
    }
    info = read;
    return true;
}

bool SavePjInfo(QSettings& profile, const CPjInfo& info) {
    profile.setValue(Key(kProjection, "PjInfo"),
                     Format("%d:%d:%s:%d", info.width, info.height, info.name, info.bitsPerPixel));
    return true;
}

bool LoadProjectionParam(QSettings& profile, CProjectionParam& param) {
    LoadPjInfo(profile, param.PjInfo);
    param.ColorOff = ReadInt(profile, Key(kProjection, "ColorOff"), param.ColorOff);
    param.ColorOn = ReadInt(profile, Key(kProjection, "ColorOn"), param.ColorOn);
    return true;
}

bool SaveProjectionParam(QSettings& profile, const CProjectionParam& param) {
    SavePjInfo(profile, param.PjInfo);
    WriteInt(profile, Key(kProjection, "ColorOff"), param.ColorOff);
    WriteInt(profile, Key(kProjection, "ColorOn"), param.ColorOn);
    return true;
}

bool LoadGrayCodeParam(QSettings& profile, CGrayCodeParam& param) {
    param.CaptPhaseShift = ReadBool(profile, Key(kGrayCode, "CaptPhaseShift"), param.CaptPhaseShift);
    param.CalcPhaseShift = ReadBool(profile, Key(kGrayCode, "CalcPhaseShift"), param.CalcPhaseShift);
    param.Quantize = ReadBool(profile, Key(kGrayCode, "Quantize"), param.Quantize);
    // The same flag under its older name; read last, so it decides.
    param.Quantize = ReadBool(profile, Key(kGrayCode, "Sampling"), param.Quantize);
    param.MaskThres = ReadInt(profile, Key(kGrayCode, "MaskThres"), param.MaskThres);
    param.SaveDebugImage = ReadBool(profile, Key(kGrayCode, "SaveDebugImage"), param.SaveDebugImage);
    ParseSizeText(profile.value(Key(kGrayCode, "ImageSize")).toString().toStdString(), param.ImageSize.width,
                  param.ImageSize.height, param.ImageSize.name, nullptr);
    return true;
}

bool SaveGrayCodeParam(QSettings& profile, const CGrayCodeParam& param) {
    WriteInt(profile, Key(kGrayCode, "CaptPhaseShift"), param.CaptPhaseShift);
    WriteInt(profile, Key(kGrayCode, "CalcPhaseShift"), param.CalcPhaseShift);
    WriteInt(profile, Key(kGrayCode, "Quantize"), param.Quantize);
    // Both names get the same flag, so a reader of either key agrees.
    WriteInt(profile, Key(kGrayCode, "Sampling"), param.Quantize);
    WriteInt(profile, Key(kGrayCode, "MaskThres"), param.MaskThres);
    WriteInt(profile, Key(kGrayCode, "SaveDebugImage"), param.SaveDebugImage);
    profile.setValue(Key(kGrayCode, "ImageSize"), Format("%d:%d:%s", param.ImageSize.width, param.ImageSize.height,
                                                         param.ImageSize.name));
    return true;
}

bool CPreference::Load(QSettings& profile) {
    CameraParam = ReadText(profile, Key(kPref, "CameraParam"), CameraParam);
    // In production mode, SaveDir keeps whatever value it held before Load.
    if (!g_bProductionMode)
        SaveDir = ReadText(profile, Key(kPref, "SaveDir"), SaveDir);
    WorkDir = ReadText(profile, Key(kPref, "WorkDir"), WorkDir);
    // The projection section must be loaded before the lines below copy its mode into the Gray
    // code image size.
    LoadCaptureParam(profile, CaptParam);
    LoadProjectionParam(profile, CaptParam.ProjectionParam);
    LoadGrayCodeParam(profile, CaptParam.GrayCodeParam);
    // The patterns always cover the display mode.
    const CPjInfo& mode = CaptParam.ProjectionParam.PjInfo;
    CGrayCodeImageSize& size = CaptParam.GrayCodeParam.ImageSize;
    // This overwrites the ImageSize that LoadGrayCodeParam just read, so the stored ImageSize key
    // has no effect through Load.
    size.width = mode.width;
    size.height = mode.height;
    std::memcpy(size.name, mode.name, sizeof size.name);
    // The fallback text is built from the current counts, so a missing key parses back to the same
    // values.
    const std::string points = ReadText(profile, Key(kPref, "CrossPoints"),
                                        Format("%d:%d", CaptParam.CrossPointsX, CaptParam.CrossPointsY).toStdString());
    // sscanf stops at the first mismatch: "9" sets only CrossPointsX, and text that does not start
    // with a number leaves both.
    std::sscanf(points.c_str(), "%d:%d", &CaptParam.CrossPointsX, &CaptParam.CrossPointsY);
    return true;
}

void CPreference::Save(QSettings& profile) const {
    profile.setValue(Key(kPref, "CameraParam"), QString::fromStdString(CameraParam));
    if (!g_bProductionMode)
        profile.setValue(Key(kPref, "SaveDir"), QString::fromStdString(SaveDir));
    profile.setValue(Key(kPref, "WorkDir"), QString::fromStdString(WorkDir));
    SaveCaptureParam(profile, CaptParam);
    SaveProjectionParam(profile, CaptParam.ProjectionParam);
    SaveGrayCodeParam(profile, CaptParam.GrayCodeParam);
    profile.setValue(Key(kPref, "CrossPoints"), Format("%d:%d", CaptParam.CrossPointsX, CaptParam.CrossPointsY));
    // Flushes the writes to the INI file before returning.
    profile.sync();
}
