#pragma once
// A projector that is a display of this computer: its mode is set through the display
// system and its pictures are painted into a full-screen window on it.
#include "lumetra/core/DisplayIdent.h"
#include "lumetra/core/PjCtrl.h"
#include "lumetra/core/PjCtrlWindow.h"

#include "platform/Clock.h"

#include <memory>

class CEnabledDispPjCtrl : public IPjCtrl {
public:
    // Without a display system the X11 one is opened on first use.
    explicit CEnabledDispPjCtrl(std::shared_ptr<IDisplaySystem> displays = nullptr,
                                halvik::Clock& clock = halvik::SystemClock());
    ~CEnabledDispPjCtrl() override;

    int Open(const CProjectionParam& param, int monitorKey) override;
    int SetDisplayMode(const CProjectionParam& param, int monitorKey) override;
    int OpenWindow(const CProjectionParam& param) override;
    void Show(const cv::Mat& image, const CProjectionParam& param) override;
    void ShowBlank(const CProjectionParam* param = nullptr) override;
    bool IsBlank() const override { return m_blank; }

    CSecondDlg* Window() const { return m_window.get(); }
    QRect WindowRect() const { return m_windowRect; }

protected:
    IDisplaySystem& Displays();
    // Where a window covers the output, in logical coordinates.
    QRect DisplayRect(const std::string& output, const CProjectionParam& param);
    // A new window over rect, shown blank.
    int PlaceWindow(const QRect& rect, const CProjectionParam& param);
    void Wait(const CProjectionParam& param);

    std::unique_ptr<CSecondDlg> m_window;
    bool m_blank = true;
    QRect m_windowRect;

private:
    std::shared_ptr<IDisplaySystem> m_displays;
    halvik::Clock& m_clock;
};

class CFlippableEnabledDispPjCtrl : public CEnabledDispPjCtrl {
public:
    using CEnabledDispPjCtrl::CEnabledDispPjCtrl;
    void Show(const cv::Mat& image, const CProjectionParam& param) override;

    bool m_bReverseRows = false;     // upside down
    bool m_bReverseColumns = false;  // mirrored left to right
};

// The image as a projector with these flip flags must be given it (flip code -1, 0 or 1;
// the image itself when neither flag is set).
cv::Mat FlipForProjector(const cv::Mat& image, bool reverseRows, bool reverseColumns);
