#include "PjCtrlWindow.h"

#include "ImgUtils.h"

#include <QPainter>

CSecondDlg::CSecondDlg() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool) {
    setObjectName("projectorWindow");
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::BlankCursor);
}

void CSecondDlg::SetImage(const cv::Mat& image, int colorOff, int colorOn) {
    m_image = image;
    m_colorOff = colorOff;
    m_colorOn = colorOn;
    repaint();
}

void CSecondDlg::ClearImage() {
    m_image.release();
    repaint();
}

void CSecondDlg::SetWindowRect(const QRect& rect) {
    setGeometry(rect);
}

QImage CSecondDlg::Rendered() const {
    QImage target(size(), QImage::Format_RGB32);
    PaintTo(target);
    return target;
}

void CSecondDlg::paintEvent(QPaintEvent*) {
    PaintTo(*this);
}

void CSecondDlg::PaintTo(QPaintDevice& device) const {
    QPainter painter(&device);
    // A blank projector shows black, and so does everything beyond the picture.
    painter.fillRect(QRect(0, 0, width(), height()), Qt::black);
    if (!m_image.empty())
        PaintMat(painter, 0, 0, m_image.cols, m_image.rows, m_image, uint32_t(m_colorOff), uint32_t(m_colorOn));
}

QRect ProjectorWindowRect(const QRect& monitor, int dpiX, int dpiY, int width, int height) {
    if ((monitor.width() == width && monitor.height() == height) || (dpiX == 96 && dpiY == 96) || dpiX <= 0 ||
        dpiY <= 0)
        return monitor;
    return QRect(monitor.left() * 96 / dpiX, monitor.top() * 96 / dpiY, width, height);
}
