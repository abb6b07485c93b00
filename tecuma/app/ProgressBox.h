#pragma once
// The modeless waiting boxes of long machine jobs. While a box is shown its owner window
// is disabled, so no second job can start; the box itself is a window of its own (only
// transient for the owner), because a disabled Qt window disables its child windows too
// and Cancel must stay usable.
#include <QDialog>
#include <QPointer>
#include <QString>

class QPlainTextEdit;

class CProgressBox : public QDialog {
public:
    ~CProgressBox() override;

    // Shows the box over `parent`'s window with `text`, disabling that window when it was
    // enabled. False when the box could not be shown; the owner is then left enabled.
    bool ShowProgress(QWidget* parent, const QString& text);
    // Hides the box and gives the owner its input back.
    void DestroyWindow();
    // Serves the pending events of the whole program (timers, repaints, Cancel).
    virtual void PumpMessages();

    // Shows the box again: a cancelled box where it stood, a destroyed one over `parent`
    // with its last text.
    void Reshow(QWidget* parent);
    // From ShowProgress to DestroyWindow (also while hidden by Cancel).
    bool IsUp() const { return m_up; }

    bool CancelPressed() const { return m_cancel; }
    void ClearCancel() { m_cancel = false; }
    const QString& Text() const { return m_text; }
    // Shows `text` at once.
    void SetText(const QString& text);

protected:
    explicit CProgressBox(const QString& caption);
    // Called once the box is up, before the text is shown.
    virtual void OnShown() {}
    void ShowText();
    QPlainTextEdit* m_edit;

    void reject() override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void EnableOwner();

    bool m_cancel = false;
    bool m_up = false;  // from ShowProgress to DestroyWindow
    bool m_ownerDisabled = false;
    QPointer<QWidget> m_owner;
    QString m_text;
};

// The waiting box of load checks, aging runs, block tests and transfers: Cancel and the
// close box set the cancel flag that the caller's loop reads.
class CProcessDlg : public CProgressBox {
public:
    // The parent is not used: the box has no owner until it is shown.
    explicit CProcessDlg(QWidget* parent = nullptr);
};

class QProgressBar;

// The firmware-install box: a progress bar (0 to 100) and no way to cancel.
class CUpFirmDlg : public CProgressBox {
public:
    static constexpr char kDefaultText[] =
        "Installing firmware...\r\nDo not switch off the power or\r\ndisconnect the cable until finishing installation.";

    explicit CUpFirmDlg(QWidget* parent = nullptr);

    QProgressBar* Progress() const { return m_progress; }
    void PumpMessages() override;

protected:
    void OnShown() override;
    void closeEvent(QCloseEvent* event) override;

private:
    QProgressBar* m_progress;
};
