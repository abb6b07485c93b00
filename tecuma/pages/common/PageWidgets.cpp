/*
 * Builds the named widgets, group boxes and grid layouts that model pages are made of, giving each
 * control the object name that tests look it up by. Most helpers create a widget, parent it and
 * return it; PanelColumns and GridBox also hand back the layouts they create through reference
 * parameters. FieldBox builds on GridBox, and BuildInfoPage puts Group and MakeButton together
 * into a full page.
 */
#include "tecuma/pages/common/PageWidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "tecuma/pages/common/PageTools.h"

namespace tecuma {

QGroupBox* Group(QWidget* page, QLayout* into, const QString& title) {
    auto* box = new QGroupBox(title, page);
    into->addWidget(box);
    // Given the box as its parent, the row layout becomes the box's own layout, which callers
    // reach through box->layout().
    new QHBoxLayout(box);
    return box;
}

QLineEdit* ReadOnlyEdit(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setReadOnly(true);
    return edit;
}

QCheckBox* NamedCheckBox(QWidget* parent, const char* name, const QString& caption, bool checked) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    box->setChecked(checked);
    return box;
}

namespace {

class DropDownCombo final : public QComboBox {
public:
    DropDownCombo(QWidget* parent, std::function<void()> onDropDown)
        : QComboBox(parent), m_onDropDown(std::move(onDropDown)) {}
    void showPopup() override {
        // The callback runs before the list opens, so items it rebuilt are already in the list
        // that shows.
        m_onDropDown();
        QComboBox::showPopup();
    }

private:
    std::function<void()> m_onDropDown;
};

}  // namespace

QComboBox* NamedCombo(QWidget* parent, const char* name, const QStringList& items, std::function<void()> onDropDown) {
    // Without a callback the combo is a plain QComboBox.
    QComboBox* combo = onDropDown ? new DropDownCombo(parent, std::move(onDropDown)) : new QComboBox(parent);
    combo->setObjectName(name);
    combo->addItems(items);
    // Keeps the field empty even when items were added, so nothing counts as chosen until the user
    // picks one.
    combo->setCurrentIndex(-1);
    return combo;
}

void ShowPath(QLineEdit* field, const QString& path) {
    // The field keeps the room its page gives it: a path never widens the window, which
    // must stay within its screen. The end of the path (the file name) is what shows, and
    // the whole path is in the tip.
    field->setText(path);
    // Placing the cursor at the end scrolls a path that is too long for the field, so its end
    // stays in view.
    field->setCursorPosition(static_cast<int>(path.size()));
    field->setToolTip(path);
}

QLabel* NamedLabel(QWidget* parent, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

void PanelColumns(QWidget* panel, QVBoxLayout*& readings, QVBoxLayout*& controls) {
    auto* columns = new QHBoxLayout(panel);
    columns->setContentsMargins(4, 4, 4, 4);
    columns->setSpacing(4);
    // Created without a parent; each one is adopted by columns when it is added to it below.
    readings = new QVBoxLayout;
    controls = new QVBoxLayout;
    readings->setSpacing(4);
    controls->setSpacing(4);
    columns->addLayout(readings);
    columns->addLayout(controls);
}

QGroupBox* GridBox(QWidget* parent, const QString& title, QGridLayout*& grid) {
    auto* box = new QGroupBox(title, parent);
    grid = new QGridLayout(box);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setVerticalSpacing(2);
    return box;
}

QGroupBox* FieldBox(QWidget* parent, const QString& title, const std::vector<Field>& fields, int columns) {
    QGridLayout* grid = nullptr;
    QGroupBox* box = GridBox(parent, title, grid);
    for (int i = 0; i < static_cast<int>(fields.size()); ++i) {
        const int row = i / columns;
        // Each field takes two grid columns, one for the caption and one for the control: with
        // columns 2, field 3 goes to row 1, caption in column 2 and control in column 3.
        const int column = (i % columns) * 2;
        grid->addWidget(new QLabel(fields[i].caption, box), row, column);
        grid->addWidget(fields[i].control, row, column + 1);
        // Only the control columns stretch, so the captions keep their natural width.
        grid->setColumnStretch(column + 1, 1);
    }
    return box;
}

void BuildInfoPage(QWidget* page, QLineEdit* serial, const InfoPageActions& actions) {
    auto* layout = new QVBoxLayout(page);
    Group(page, layout, "System Report")->layout()->addWidget(MakeButton(page, "getReport", "Get", actions.getReport));
    auto* parameter = Group(page, layout, "Parameter");
    parameter->layout()->addWidget(MakeButton(page, "getParameter", "Get", actions.getParameter));
    parameter->layout()->addWidget(MakeButton(page, "putParameter", "Put", actions.putParameter));
    // The Clear button exists only when a clearParameters action was given.
    if (actions.clearParameters)
        parameter->layout()->addWidget(MakeButton(page, "clearParameters", "Clear", actions.clearParameters));
    auto* serialBox = Group(page, layout, "Serial");
    // The caller's edit is renamed "serial" and moved into the Serial box, beside its Write
    // button.
    serial->setObjectName("serial");
    serialBox->layout()->addWidget(serial);
    serialBox->layout()->addWidget(MakeButton(page, "writeSerial", "Write", actions.writeSerial));
    // The stretch pushes the boxes up to the top of the page.
    layout->addStretch();
}

}  // namespace tecuma
