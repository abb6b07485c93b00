#pragma once
// Small layout pieces every model's pages build their controls from.
#include <functional>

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

// The information page every machine with a parameter block shows: system report,
// parameter get and put (and clear, when given), and the serial field with its write.
struct InfoPageActions {
    std::function<void()> getReport, getParameter, putParameter, clearParameters, writeSerial;
};
void BuildInfoPage(QWidget* page, QLineEdit* serial, const InfoPageActions& actions);

}  // namespace tecuma
