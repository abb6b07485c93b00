#pragma once
// Whether a page shows what its fields hold, as the engineer reads them.
#include <QLineEdit>
#include <QStringList>
#include <QStyle>
#include <QWidget>

// A 1366x768 laptop screen less a window title bar and frame.
constexpr QSize kLaptopRoom(1366, 768 - 40);

// The visible text fields of `page` too narrow for their whole text, by name.
inline QStringList CutFields(const QWidget& page) {
    QStringList cut;
    for (const QLineEdit* e : page.findChildren<QLineEdit*>()) {
        if (!e->isVisibleTo(&page)) continue;
        const int frame = e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, e);
        const QMargins m = e->textMargins();
        // QLineEdit keeps 2 pixels beside the text inside its frame.
        const int room = e->width() - 2 * frame - 4 - m.left() - m.right();
        if (e->fontMetrics().horizontalAdvance(e->text()) > room)
            cut << e->objectName() + " \"" + e->text() + QString("\" in %1").arg(e->width());
    }
    return cut;
}
