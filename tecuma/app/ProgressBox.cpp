/*
 * Shows the waiting boxes. ShowProgress disables the owner window, makes the box transient for it
 * and shows it; DestroyWindow undoes both. Cancel goes through reject, which sets a flag and hides
 * the box. The box stays up, and the caller's loop reads CancelPressed while it keeps calling
 * PumpMessages. The firmware box keeps a hidden, disabled Cancel button, ignores close requests
 * and clears the flag each time it is shown.
 */
#include "tecuma/app/ProgressBox.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

#include "tecuma/Prompt.h"

namespace {

QPushButton* AddCancelButton(QDialog* box, QLayout* layout) {
    auto* cancel = new QPushButton("Cancel", box);
    cancel->setObjectName("cancel");
    cancel->setAutoDefault(false);
    QObject::connect(cancel, &QPushButton::clicked, box, &QDialog::reject);
    layout->addWidget(cancel);
    return cancel;
}

}  // namespace

CProgressBox::CProgressBox(const QString& caption) : QDialog(nullptr), m_edit(new QPlainTextEdit(this)) {
    setWindowTitle(caption);
    setModal(false);
    m_edit->setObjectName("text");
    m_edit->setReadOnly(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_edit);
}

CProgressBox::~CProgressBox() { DestroyWindow(); }

bool CProgressBox::ShowProgress(QWidget* parent, const QString& text) {
    m_text = text;
    // The owner is disabled only when it was enabled, so EnableOwner never enables a window that
    // something else had disabled.
    QWidget* owner = parent ? parent->window() : nullptr;
    if (owner && owner->isEnabled()) {
        owner->setEnabled(false);
        m_owner = owner;
        m_ownerDisabled = true;
    }
    // Made before show so that a window handle exists for setTransientParent.
    create();
    if (owner && owner->windowHandle() && windowHandle())
        windowHandle()->setTransientParent(owner->windowHandle());
    show();
    // When showing fails, the owner gets its input back and m_up stays false, so IsUp reports no
    // box.
    if (!isVisible()) {
        EnableOwner();
        return false;
    }
    m_up = true;
    tecuma::RaiseWaitBox(this);
    OnShown();
    ShowText();
    return true;
}

void CProgressBox::Reshow(QWidget* parent) {
    if (!m_up) {
        // A destroyed box comes back through ShowProgress with its last text, which disables the
        // owner again.
        ShowProgress(parent, m_text);
        return;
    }
    show();
    raise();
}

void CProgressBox::DestroyWindow() {
    m_up = false;
    tecuma::DropWaitBox(this);
    EnableOwner();
    hide();
}

void CProgressBox::EnableOwner() {
    if (m_ownerDisabled && m_owner)
        m_owner->setEnabled(true);
    // Cleared whether or not the owner was enabled here, so a second call does nothing.
    m_ownerDisabled = false;
    m_owner = nullptr;
}

void CProgressBox::PumpMessages() {
    // Cancel hides the box but leaves it up until the caller destroys it: the caller's
    // loop still needs its timers served meanwhile.
    if (!m_up)
        return;
    QApplication::processEvents(QEventLoop::AllEvents);
}

void CProgressBox::SetText(const QString& text) {
    m_text = text;
    ShowText();
}

void CProgressBox::ShowText() {
    QString shown = m_text;
    // Works on a copy because replace changes the string in place; m_text keeps its "\r\n" line
    // ends.
    m_edit->setPlainText(shown.replace("\r\n", "\n"));
}

void CProgressBox::reject() {
    // Set before the base hides the box; m_up stays true until DestroyWindow.
    m_cancel = true;
    QDialog::reject();
}

void CProgressBox::keyPressEvent(QKeyEvent* event) {
    // Enter and Escape must not end the box: only its Cancel button (and close box) can.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

CProcessDlg::CProcessDlg(QWidget*) : CProgressBox("Now Processsing") {
    setObjectName("processDlg");
    AddCancelButton(this, layout());
}

CUpFirmDlg::CUpFirmDlg(QWidget*) : CProgressBox("Now Installing..."), m_progress(new QProgressBar(this)) {
    setObjectName("upFirmDlg");
    // No close box and no system menu: an installation cannot be abandoned half-way.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    m_progress->setObjectName("progress");
    m_progress->setRange(0, 100);
    layout()->addWidget(m_progress);
    QPushButton* cancel = AddCancelButton(this, layout());
    // The button exists only as a hidden, disabled control, and Escape and the close request are
    // swallowed, so nothing in the box can reject it.
    cancel->setEnabled(false);
    cancel->hide();
    SetText(kDefaultText);
}

void CUpFirmDlg::OnShown() { ClearCancel(); }

void CUpFirmDlg::PumpMessages() {
    CProgressBox::PumpMessages();
    ShowText();
}

// Ignoring every close request keeps the box open even when the window manager asks to close it.
void CUpFirmDlg::closeEvent(QCloseEvent* event) { event->ignore(); }
