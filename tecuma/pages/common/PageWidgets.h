#pragma once
// Small layout pieces every model's pages build their controls from.
#include <functional>
#include <vector>

#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLayout;
class QLineEdit;
class QVBoxLayout;
class QWidget;

namespace tecuma {

// A titled box added to `into`, laying out its children in a row.
QGroupBox* Group(QWidget* page, QLayout* into, const QString& title);
// A named field the page fills and the user only reads.
QLineEdit* ReadOnlyEdit(QWidget* parent, const char* name);
// A named check box, and a named static text such as the state beside a switch.
QCheckBox* NamedCheckBox(QWidget* parent, const char* name, const QString& caption = {}, bool checked = false);
QLabel* NamedLabel(QWidget* parent, const char* name, const QString& text);
// A named list with nothing chosen; with `onDropDown`, that is called just before the list
// opens, so it can rebuild its items from the machine.
QComboBox* NamedCombo(QWidget* parent, const char* name, const QStringList& items = {},
                      std::function<void()> onDropDown = {});

// Shows a chosen file's path in `field` within the width its page gives it: a path too long
// for it shows its end (the file name), and the whole path is in the field's tip.
void ShowPath(QLineEdit* field, const QString& path);

// A panel's fields: a caption and the control beside it.
struct Field {
    QString caption;
    QWidget* control;
};
// A titled box of fields, `columns` fields to a row in reading order; each control gets
// the room its content needs.
QGroupBox* FieldBox(QWidget* parent, const QString& title, const std::vector<Field>& fields, int columns);
// A panel's two columns: its readings on the left and its controls on the right, so the
// panel stays low enough for the main window to fit a laptop screen.
void PanelColumns(QWidget* panel, QVBoxLayout*& readings, QVBoxLayout*& controls);
// A titled box whose grid the caller fills.
QGroupBox* GridBox(QWidget* parent, const QString& title, QGridLayout*& grid);

// The information page every machine with a parameter block shows: system report,
// parameter get and put (and clear, when given), and the serial field with its write.
struct InfoPageActions {
    std::function<void()> getReport, getParameter, putParameter, clearParameters, writeSerial;
};
void BuildInfoPage(QWidget* page, QLineEdit* serial, const InfoPageActions& actions);

}  // namespace tecuma
