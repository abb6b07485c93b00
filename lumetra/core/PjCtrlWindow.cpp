#include "PjCtrlWindow.h"

#include <QPainter>

namespace {

QRgb FromColorRef(int color) {
    return qRgb(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

}  // namespace

QImage ProjectorImage(const cv::Mat& image, int colorOff, int colorOn) {
    if (image.empty() || image.depth() != CV_8U)
        return {};
    if (image.channels() == 3) {
        QImage colour(image.data, image.cols, image.rows, int(image.step), QImage::Format_BGR888);
        return colour.copy();
    }
    if (image.channels() != 1)
        return {};
    QImage grey(image.data, image.cols, image.rows, int(image.step), QImage::Format_Indexed8);
    QList<QRgb> table(256);
    const bool plain = colorOff == 0 && colorOn == 0xFFFFFF;
    for (int i = 0; i < 256; ++i)
        table[i] = plain ? qRgb(i, i, i) : qRgb(0, 0, 0);
    if (!plain) {
        table[0] = FromColorRef(colorOff);
        table[255] = FromColorRef(colorOn);
    }
    grey.setColorTable(table);
    return grey.copy();
}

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
        painter.drawImage(QPoint(0, 0), ProjectorImage(m_image, m_colorOff, m_colorOn));
}

QRect ProjectorWindowRect(const QRect& monitor, int dpiX, int dpiY, int width, int height) {
    if ((monitor.width() == width && monitor.height() == height) || (dpiX == 96 && dpiY == 96) || dpiX <= 0 ||
        dpiY <= 0)
        return monitor;
    return QRect(monitor.left() * 96 / dpiX, monitor.top() * 96 / dpiY, width, height);
}
