/*
 * Tracks the keys held down anywhere in the program through one application-wide event filter and
 * turns them into the button ids of the chords whose two keys are both held. The filter adds a key
 * on press only while Listening holds, drops it on any release, and empties the whole set when
 * focus reaches a text entry, when the panel's window or the program loses activation, or when a
 * modal window shows. The caller polls Pressed, which checks Listening again and empties the set
 * when it fails, so a chord then needs both keys pressed anew.
 */
#include "tecuma/pages/common/KeyChords.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace tecuma {

// Each entry is the first key, the second key and the button id that a chord made of them clicks.
const KeyChord kLinearChords[6] = {
    {Qt::Key_X, Qt::Key_I, 1036}, {Qt::Key_X, Qt::Key_K, 1040}, {Qt::Key_X, Qt::Key_L, 1038},
    {Qt::Key_X, Qt::Key_J, 1042}, {Qt::Key_Z, Qt::Key_I, 1043}, {Qt::Key_Z, Qt::Key_K, 1044},
};

// Defined after kLinearChords in this file, so that table is already set when its six entries are
// copied here in order; the next table builds on this one the same way.
const KeyChord kKtrChords[8] = {
    kLinearChords[0], kLinearChords[1], kLinearChords[2], kLinearChords[3], kLinearChords[4], kLinearChords[5],
    {Qt::Key_A, Qt::Key_L, 1045}, {Qt::Key_A, Qt::Key_J, 1046},
};

const KeyChord kKtr72cChords[10] = {
    kKtrChords[0], kKtrChords[1], kKtrChords[2], kKtrChords[3], kKtrChords[4],
    kKtrChords[5], kKtrChords[6], kKtrChords[7], {Qt::Key_B, Qt::Key_L, 1047}, {Qt::Key_B, Qt::Key_J, 1048},
};

bool IsTextEntry(const QWidget* widget) {
    if (!widget) return false;
    // A read-only field (the panel's own readings, the log) takes no typing, so keys held
    // there can only be meant for the panel.
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) return !edit->isReadOnly();
    if (const auto* box = qobject_cast<const QAbstractSpinBox*>(widget)) return !box->isReadOnly();
    if (const auto* text = qobject_cast<const QTextEdit*>(widget)) return !text->isReadOnly();
    if (const auto* text = qobject_cast<const QPlainTextEdit*>(widget)) return !text->isReadOnly();
    // A combo box counts only when it is editable, so keys held over a plain list still reach the
    // chords.
    const auto* combo = qobject_cast<const QComboBox*>(widget);
    return combo && combo->isEditable();
}

KeyChords::KeyChords(QWidget* panel, std::span<const KeyChord> chords) : m_panel(panel), m_chords(chords) {
    // Installed on the application, the filter sees events meant for every object; with no
    // application object it is never installed, m_down stays empty and Pressed returns nothing.
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

KeyChords::~KeyChords() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool KeyChords::Listening() const {
    const QWidget* window = m_panel->window();
    // A long job's progress box disables the window it runs over.
    // A hidden panel (another model's) never takes keys meant for the shown one.
    return m_panel->isVisible() && window->isActiveWindow() && window->isEnabled() &&
           !QApplication::activeModalWidget() &&
           !IsTextEntry(QApplication::focusWidget());
}

bool KeyChords::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Auto-repeat sends releases while the key stays down.
            if (key->isAutoRepeat()) break;
            // A release is honoured even while not listening, so a key let go after the focus
            // moved away does not stay in the set; a press that reaches the filter again as Qt
            // passes it on to a parent is absorbed by the set.
            if (event->type() == QEvent::KeyRelease)
                m_down.erase(key->key());
            else if (Listening())
                m_down.insert(key->key());
            break;
        }
        case QEvent::FocusIn:
            if (IsTextEntry(qobject_cast<QWidget*>(watched))) m_down.clear();
            break;
        case QEvent::WindowDeactivate:
            // A release in another program never reaches us.
            if (watched == m_panel->window()) m_down.clear();
            break;
        case QEvent::ApplicationDeactivate: m_down.clear(); break;
        case QEvent::Show:
            if (const auto* widget = qobject_cast<QWidget*>(watched); widget && widget->isWindow() && widget->isModal())
                m_down.clear();
            break;
        default: break;
    }
    // The base filter returns false, so every event still reaches the widget it was meant for.
    return QObject::eventFilter(watched, event);
}

std::vector<int> KeyChords::Pressed() {
    std::vector<int> pressed;
    if (!Listening()) {
        m_down.clear();
        return pressed;
    }
    for (const KeyChord& c : m_chords)
        if (m_down.contains(c.first) && m_down.contains(c.second)) pressed.push_back(c.buttonId);
    return pressed;
}

}  // namespace tecuma
