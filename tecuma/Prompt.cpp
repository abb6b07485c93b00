#include "Prompt.h"

#include <QFileDialog>
#include <QMessageBox>

namespace tecuma {
namespace {

Prompt* g_installed = nullptr;

Prompt::Answer FirstAnswer(Prompt::Buttons buttons) {
    return buttons == Prompt::Buttons::Ok || buttons == Prompt::Buttons::OkCancel
               ? Prompt::Answer::Ok
               : Prompt::Answer::Yes;
}

template <typename T>
T TakeFront(std::deque<T>& queue, T otherwise) {
    if (queue.empty())
        return otherwise;
    T front = std::move(queue.front());
    queue.pop_front();
    return front;
}

}  // namespace

Prompt::Answer QtPrompt::message(const QString& text, Buttons buttons) {
    QMessageBox::StandardButtons shown = QMessageBox::Ok;
    switch (buttons) {
    case Buttons::Ok: shown = QMessageBox::Ok; break;
    case Buttons::OkCancel: shown = QMessageBox::Ok | QMessageBox::Cancel; break;
    case Buttons::YesNo: shown = QMessageBox::Yes | QMessageBox::No; break;
    case Buttons::YesNoCancel: shown = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel; break;
    }
    QMessageBox box(QMessageBox::NoIcon, QString(), text, shown, parent_);
    switch (box.exec()) {
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    case QMessageBox::Cancel: return Answer::Cancel;
    default: return Answer::Ok;
    }
}

QString QtPrompt::openFileName(const QString& caption, const QString& filter) {
    return QFileDialog::getOpenFileName(parent_, caption, QString(), filter);
}

QString QtPrompt::saveFileName(const QString& caption, const QString& suggestedName,
                               const QString& filter) {
    return QFileDialog::getSaveFileName(parent_, caption, suggestedName, filter);
}

Prompt::Answer ScriptedPrompt::message(const QString& text, Buttons buttons) {
    messages.append(text);
    return TakeFront(answers, FirstAnswer(buttons));
}

QString ScriptedPrompt::openFileName(const QString&, const QString&) {
    return TakeFront(fileNames, QString());
}

QString ScriptedPrompt::saveFileName(const QString&, const QString&, const QString&) {
    return TakeFront(fileNames, QString());
}

Prompt& prompt() {
    if (g_installed)
        return *g_installed;
    static QtPrompt fallback;
    return fallback;
}

PromptScope::PromptScope(Prompt& p) : previous_(g_installed) { g_installed = &p; }
PromptScope::~PromptScope() { g_installed = previous_; }

}  // namespace tecuma
