#pragma once
// Projector output: display-mode records, the projection settings the output reads and
// the projector interface that patterns are shown through.
#include <opencv2/core.hpp>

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
