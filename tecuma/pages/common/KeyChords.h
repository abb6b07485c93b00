#pragma once
// Keyboard jogging of the mills' panels: two keys held together click a jog button on the
// panel's next tick. A mill must never move from keys the user meant for something else,
// so only keys pressed while the panel is shown, its window active and not held by a long job, with
// no modal box open and no text entry holding the focus, count; every held key is forgotten as soon as any of that
// stops being true, and a chord then needs both keys pressed again.
#include <QObject>

#include <set>
#include <span>
#include <vector>

class QWidget;

namespace tecuma {

// Two keys and the control id of the jog button they click.
struct KeyChord {
    int first;
    int second;
    int buttonId;
};

// X+I +X, X+K -X, X+L +Y, X+J -Y, Z+I +Z, Z+K -Z: the NMR-25 hot keys.
extern const KeyChord kLinearChords[6];
// The KTR panels add A+L for "-A" (1045) and A+J for "+A" (1046).
extern const KeyChord kKtrChords[8];
// The KTR-72C adds B+L for "+B" (1047) and B+J for "-B" (1048).
extern const KeyChord kKtr72cChords[10];

// True for the controls that take typed text: line edits, spin boxes, editable combo
// boxes and text areas, unless read-only.
bool IsTextEntry(const QWidget* widget);

class KeyChords : public QObject {
public:
    // Follows the keys that reach `panel`'s window; `chords` must outlive this object.
    KeyChords(QWidget* panel, std::span<const KeyChord> chords);
    ~KeyChords() override;

    // The button ids whose chord is held now, in chord order; none while the keyboard is
    // not the panel's (held keys are then forgotten).
    std::vector<int> Pressed();
    // The same as indexes into `rows`, a panel's jog buttons each with its control `id`.
    template <class Rows>
    std::vector<int> PressedRows(const Rows& rows) {
        std::vector<int> indexes;
        for (const int id : Pressed())
            for (size_t i = 0; i < std::size(rows); ++i)
                if (rows[i].id == id) indexes.push_back(static_cast<int>(i));
        return indexes;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The panel's window is active and enabled, no modal box is open and no text entry has
    // the focus.
    bool Listening() const;

    QWidget* m_panel;
    std::span<const KeyChord> m_chords;
    std::set<int> m_down;
};

}  // namespace tecuma
