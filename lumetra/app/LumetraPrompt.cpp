/*
 * Shows Qt's message box and its file and folder dialogs for the Prompt interface. Each dialog is
 * modal and returns only once the user closes it, and an empty string stands for a cancelled
 * dialog.
 */
#include "lumetra/app/LumetraPrompt.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace lumetra {

void QtPrompt::Message(const QString& text, Icon icon) {
    // Stop shows as Critical and Exclamation as Warning; Information, and any other value, shows
    // as Information.
    const QMessageBox::Icon shown = icon == Icon::Stop          ? QMessageBox::Critical
                                    : icon == Icon::Exclamation ? QMessageBox::Warning
                                                                : QMessageBox::Information;
    QMessageBox box(shown, QApplication::applicationDisplayName(), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

QString QtPrompt::OpenFileName(QWidget* owner, const QString& initialPath, const QString& filter) {
    QFileDialog dialog(owner, QString(), initialPath, filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // Qt appends the suffix only when the chosen name has no suffix of its own.
    dialog.setDefaultSuffix("xml");
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().front();
}

QString QtPrompt::FolderName(QWidget* owner, const QString& title, const QString& initialFolder) {
    return QFileDialog::getExistingDirectory(owner, title, initialFolder);
}

}  // namespace lumetra
