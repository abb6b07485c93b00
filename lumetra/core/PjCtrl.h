#pragma once
// Projector output: display-mode records, the projection settings the output reads and
// the projector interface that patterns are shown through.
#include <opencv2/core.hpp>

#include <algorithm>
#include <string>

// A display mode.
struct tagPJ_INFO {
    int width = 0;
    int height = 0;
    char name[256] = {};
    int bitsPerPixel = 0;
};

class CPjInfo : public tagPJ_INFO {
public:
    CPjInfo();  // the 1366 x 768 preset
    virtual ~CPjInfo() = default;
    CPjInfo(const CPjInfo&) = default;
    CPjInfo& operator=(const CPjInfo&) = default;
};

constexpr int kPjInfoPresetCount = 13;

// The display modes the projectors are switched to, in the preference dialog's order.
struct PjInfoPreset {
    const char* name;
    int width;
    int height;
};
inline constexpr PjInfoPreset kPjInfoPresets[kPjInfoPresetCount] = {
    {"FullHD (1920 x 1080)", 1920, 1080}, {"UXGA (1600 x 1200)", 1600, 1200}, {"FWXGA (1366 x 768)", 1366, 768},
    {"SXGA (1280 x 1024)", 1280, 1024},   {"WXGA (1280 x 800)", 1280, 800},   {"FWXGA (1280 x 720)", 1280, 720},
    {"XGA (1024 x 768)", 1024, 768},      {"SVGA (800 x 600)", 800, 600},     {"WVGA (864 x 480)", 864, 480},
    {"WVGA (854 x 480)", 854, 480},       {"VGA (640 x 480)", 640, 480},      {"HVGA (480 x 320)", 480, 320},
    {"QVGA (320 x 240)", 320, 240},
};
// The longest side of any preset.
constexpr int LargestPjInfoPresetSide() {
    int side = 0;
    for (const PjInfoPreset& preset : kPjInfoPresets)
        side = std::max({side, preset.width, preset.height});
    return side;
}

// Copies preset index into info; false (info untouched) for an index outside the table.
bool GetPjInfoPreset(int index, tagPJ_INFO& info);

// Settings of one projection: the wait after each picture change, the colours of lit and
// dark pattern pixels (red in the low byte) and the display mode.
class CProjectionParam {
public:
    virtual ~CProjectionParam() = default;
    int WaitTime = 500;  // ms
    int ColorOn = 0xFFFFFF;
    int ColorOff = 0;
    CPjInfo PjInfo;
};

// Result codes of the display operations.
enum PjResult : int {
    PJ_OK = 0,
    PJ_NO_DISPLAY_LIBRARY = 1,
    PJ_DISPLAY_NOT_FOUND = 2,
    PJ_DISPLAY_NOT_FOUND_MULTI = 4,
    PJ_MODE_REFUSED = 5,
    PJ_NO_WINDOW = 6,
};

class IPjCtrl {
public:
    virtual ~IPjCtrl() = default;
    // Switches the projector display to the mode and covers it with a blank window.
    virtual int Open(const CProjectionParam& param, int monitorKey) = 0;
    // Switches the display whose monitor carries monitorKey to the mode; keeps its name.
    virtual int SetDisplayMode(const CProjectionParam& param, int monitorKey) = 0;
    // Covers the display named by SetDisplayMode with a blank full-screen window.
    virtual int OpenWindow(const CProjectionParam& param) = 0;
    // Shows an 8-bit grey image, then waits the wait time. The image is shared, not copied.
    virtual void Show(const cv::Mat& image, const CProjectionParam& param) = 0;
    // Shows black; waits the wait time when param is given.
    virtual void ShowBlank(const CProjectionParam* param = nullptr) = 0;
    virtual bool IsBlank() const = 0;

    const std::string& DeviceName() const { return m_deviceName; }

protected:
    std::string m_deviceName;  // output of the display driven, empty until the mode is set
};
