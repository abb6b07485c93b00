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
    // What the window shows now, one pixel per device pixel.
    QImage Rendered() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void PaintTo(QPaintDevice& device) const;

    cv::Mat m_image;
    int m_colorOff = 0;
    int m_colorOn = 0xFFFFFF;
};

// Where the window covers a display of `display` device pixels whose screen starts at
// screenOrigin (logical coordinates) with `ratio` device pixels per logical pixel.
QRect ProjectorWindowRect(const QPoint& screenOrigin, qreal ratio, const QSize& display);
