#include "lumetra/core/PjCtrlWindow.h"

#include "lumetra/core/ImgUtils.h"

#include <QPainter>
#include <QtMath>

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
    const qreal ratio = devicePixelRatioF();
    QImage target(QSize(qCeil(width() * ratio), qCeil(height() * ratio)), QImage::Format_RGB32);
    target.setDevicePixelRatio(ratio);
    PaintTo(target);
    return target;
}

void CSecondDlg::paintEvent(QPaintEvent*) {
    PaintTo(*this);
}

void CSecondDlg::PaintTo(QPaintDevice& device) const {
    QPainter painter(&device);
    // Patterns are drawn in device pixels: under a scale factor a logical pixel would spread
    // one pattern pixel over several, or resample the stripes.
    const qreal ratio = device.devicePixelRatioF();
    painter.scale(1 / ratio, 1 / ratio);
    // A blank projector shows black, and so does everything beyond the picture.
    painter.fillRect(QRect(0, 0, qCeil(width() * ratio), qCeil(height() * ratio)), Qt::black);
    if (!m_image.empty())
        PaintMat(painter, 0, 0, m_image.cols, m_image.rows, m_image, uint32_t(m_colorOff), uint32_t(m_colorOn));
}

QRect ProjectorWindowRect(const QPoint& screenOrigin, qreal ratio, const QSize& display) {
    if (!(ratio > 0))
        ratio = 1;
    return QRect(screenOrigin, QSize(qCeil(display.width() / ratio), qCeil(display.height() / ratio)));
}
