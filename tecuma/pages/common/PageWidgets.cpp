#include "PageWidgets.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>

namespace tecuma {

QGroupBox* Group(QWidget* page, QLayout* into, const QString& title) {
    auto* box = new QGroupBox(title, page);
    into->addWidget(box);
    new QHBoxLayout(box);
    return box;
}

QLineEdit* ReadOnlyEdit(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setReadOnly(true);
    return edit;
}

}  // namespace tecuma
