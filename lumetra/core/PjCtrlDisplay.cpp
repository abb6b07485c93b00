/*
 * Drives a projector that is a display of this computer. Open switches candidate outputs to the
 * mode until one is also a Qt screen and covers it with a blank window; SetDisplayMode then
 * OpenWindow do this in two steps through the remembered output name. Show and ShowBlank paint
 * into the window, if any, then wait the configured time.
 */
#include "lumetra/core/PjCtrlDisplay.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <opencv2/core.hpp>

namespace {

// Screens exist only under a GUI application; otherwise null is returned and callers fall back to
// the display system's geometry.
QScreen* ScreenNamed(const std::string& name) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return nullptr;
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->name().toStdString() == name)
            return screen;
    return nullptr;
}

}  // namespace

CEnabledDispPjCtrl::CEnabledDispPjCtrl(std::shared_ptr<IDisplaySystem> displays, halvik::Clock& clock)
    : m_displays(std::move(displays)), m_clock(clock) {}

CEnabledDispPjCtrl::~CEnabledDispPjCtrl() = default;

// The display system is opened lazily, on the first operation that needs it.
IDisplaySystem& CEnabledDispPjCtrl::Displays() {
    if (!m_displays)
        m_displays = CreateRandrDisplaySystem();
    return *m_displays;
}

void CEnabledDispPjCtrl::Wait(const CProjectionParam& param) {
    if (param.WaitTime > 0)
        m_clock.Sleep(uint32_t(param.WaitTime));
}

// Only the first candidate is used; its name is kept even when the mode is refused, so OpenWindow
// still targets that output.
int CEnabledDispPjCtrl::SetDisplayMode(const CProjectionParam& param, int monitorKey) {
    const auto candidates = FindProjectorDisplays(Displays().Outputs(), monitorKey, param.PjInfo);
    if (candidates.empty())
        return PJ_DISPLAY_NOT_FOUND_MULTI;
    const auto& chosen = candidates.front();
    m_deviceName = chosen.output.name;
    return Displays().SetMode(chosen.output.name, chosen.mode) ? PJ_OK : PJ_MODE_REFUSED;
}

int CEnabledDispPjCtrl::PlaceWindow(const QRect& rect, const CProjectionParam& param) {
    // The old window goes first, so a failed placement leaves none.
    m_window.reset();
    // A window needs the widget application; without it there is nothing to show on.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return PJ_NO_WINDOW;
    m_window = std::make_unique<CSecondDlg>();
    m_windowRect = rect;
    m_window->SetWindowRect(rect);
    m_window->show();
    m_window->raise();
    ShowBlank(&param);
    return PJ_OK;
}

QRect CEnabledDispPjCtrl::DisplayRect(const std::string& output, const CProjectionParam& param) {
    // The display's own report of where it is and how large it now is decides; the mode
    // asked for serves only when the display does not say.
    QPoint origin(0, 0);
    QSize size(param.PjInfo.width, param.PjInfo.height);
    for (const auto& out : Displays().Outputs())
        if (out.name == output) {
            origin = QPoint(out.x, out.y);
            if (out.attached && out.width > 0 && out.height > 0)
                size = QSize(out.width, out.height);
        }
    // A Qt screen's origin and scale factor win; otherwise ratio 1 is used. Example: a 1920 x 1080
    // display at ratio 2 gives a 960 x 540 logical window.
    if (QScreen* screen = ScreenNamed(output))
        return ProjectorWindowRect(screen->geometry().topLeft(), screen->devicePixelRatio(), size);
    return ProjectorWindowRect(origin, 1, size);
}

int CEnabledDispPjCtrl::OpenWindow(const CProjectionParam& param) {
    m_window.reset();
    return PlaceWindow(DisplayRect(m_deviceName, param), param);
}

int CEnabledDispPjCtrl::Open(const CProjectionParam& param, int monitorKey) {
    m_window.reset();
    if (!Displays().Available())
        return PJ_NO_DISPLAY_LIBRARY;
    // A refused mode stops the search; zero or one candidate tried gives PJ_DISPLAY_NOT_FOUND, two
    // or more PJ_DISPLAY_NOT_FOUND_MULTI.
    int counted = 0;
    for (const auto& candidate : FindProjectorDisplays(Displays().Outputs(), monitorKey, param.PjInfo)) {
        ++counted;
        if (!Displays().SetMode(candidate.output.name, candidate.mode))
            return PJ_MODE_REFUSED;
        if (ScreenNamed(candidate.output.name))
            return PlaceWindow(DisplayRect(candidate.output.name, param), param);
    }
    return counted < 2 ? PJ_DISPLAY_NOT_FOUND : PJ_DISPLAY_NOT_FOUND_MULTI;
}

// Without a window the picture is dropped, but the wait still happens and the blank flag still
// clears.
void CEnabledDispPjCtrl::Show(const cv::Mat& image, const CProjectionParam& param) {
    if (m_window) {
        m_window->SetImage(image, param.ColorOff, param.ColorOn);
        // One pass of the event loop per picture keeps the program responsive in long loops.
        QCoreApplication::processEvents();
    }
    Wait(param);
    m_blank = false;
}

void CEnabledDispPjCtrl::ShowBlank(const CProjectionParam* param) {
    if (m_window)
        m_window->ClearImage();
    if (param)
        Wait(*param);
    m_blank = true;
}

// Flip code 0 reverses rows, 1 columns, -1 both; an unflipped image is returned sharing its data.
cv::Mat FlipForProjector(const cv::Mat& image, bool reverseRows, bool reverseColumns) {
    if (!reverseRows && !reverseColumns)
        return image;
    cv::Mat flipped;
    cv::flip(image, flipped, reverseRows && reverseColumns ? -1 : (reverseRows ? 0 : 1));
    return flipped;
}

void CFlippableEnabledDispPjCtrl::Show(const cv::Mat& image, const CProjectionParam& param) {
    CEnabledDispPjCtrl::Show(FlipForProjector(image, m_bReverseRows, m_bReverseColumns), param);
}
