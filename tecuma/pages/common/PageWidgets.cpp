#include "PageWidgets.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "PageTools.h"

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

void BuildInfoPage(QWidget* page, QLineEdit* serial, const InfoPageActions& actions) {
    auto* layout = new QVBoxLayout(page);
    Group(page, layout, "System Report")->layout()->addWidget(MakeButton(page, "getReport", "Get", actions.getReport));
    auto* parameter = Group(page, layout, "Parameter");
    parameter->layout()->addWidget(MakeButton(page, "getParameter", "Get", actions.getParameter));
    parameter->layout()->addWidget(MakeButton(page, "putParameter", "Put", actions.putParameter));
    if (actions.clearParameters)
        parameter->layout()->addWidget(MakeButton(page, "clearParameters", "Clear", actions.clearParameters));
    auto* serialBox = Group(page, layout, "Serial");
    serial->setObjectName("serial");
    serialBox->layout()->addWidget(serial);
    serialBox->layout()->addWidget(MakeButton(page, "writeSerial", "Write", actions.writeSerial));
    layout->addStretch();
}

}  // namespace tecuma
