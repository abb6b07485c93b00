#pragma once
// Small layout pieces every model's pages build their controls from.
class QGroupBox;
class QLayout;
class QLineEdit;
class QString;
class QWidget;

namespace tecuma {

// A titled box added to `into`, laying out its children in a row.
QGroupBox* Group(QWidget* page, QLayout* into, const QString& title);
// A named field the page fills and the user only reads.
QLineEdit* ReadOnlyEdit(QWidget* parent, const char* name);

}  // namespace tecuma
