#pragma once
// The frameless, topmost full-screen window a projector shows its pictures in.
#include <QImage>
#include <QRect>
#include <QWidget>
#include <opencv2/core.hpp>

// Paints its picture at the top-left corner in its own size, with the projection colours;
// black everywhere else and when blank.
class CSecondDlg : public QWidget {
public:
    CSecondDlg();
    // Shares the image (it stays valid while shown) and repaints at once.
    void SetImage(const cv::Mat& image, int colorOff, int colorOn);
    void ClearImage();
    void SetWindowRect(const QRect& rect);
    const cv::Mat& Image() const { return m_image; }
    // What the window shows now, at the window's size.
    QImage Rendered() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void PaintTo(QPaintDevice& device) const;

    cv::Mat m_image;
    int m_colorOff = 0;
    int m_colorOn = 0xFFFFFF;
};

// Where the window covers a monitor: the monitor's area when it already has the mode's size
// or no scaling applies, else its corner scaled from the monitor's DPI to 96 and the mode's size.
QRect ProjectorWindowRect(const QRect& monitor, int dpiX, int dpiY, int width, int height);
