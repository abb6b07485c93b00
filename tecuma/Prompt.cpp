/*
 * Decides which Prompt answers the service tool's questions and which window a Qt box stands over.
 * prompt() hands out the prompt the innermost PromptScope installed, or else a static QtPrompt.
 * Scopes restore the pointer they replaced, so they must end in reverse order of creation.
 * QtPrompt turns the interface's buttons, icon and default into a QMessageBox owned by
 * PromptOwner, which weighs the newest waiting box, the active modal dialog, the registered main
 * window and the active window in turn. ScriptedPrompt records each message and answers from its
 * queues.
 */
#include "tecuma/Prompt.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>

#include <vector>

namespace tecuma {
namespace {

Prompt* g_installed = nullptr;
QPointer<QWidget> g_mainWindow;
// QPointer entries turn null once their box is destroyed; DropWaitBox prunes them and
// NewestWaitBox skips them.
std::vector<QPointer<QWidget>> g_waitBoxes;  // oldest first

// Example: YesNo and YesNoCancel give Yes, while Ok and OkCancel give Ok.
Prompt::Answer FirstAnswer(Prompt::Buttons buttons) {
    return buttons == Prompt::Buttons::Ok || buttons == Prompt::Buttons::OkCancel
               ? Prompt::Answer::Ok
               : Prompt::Answer::Yes;
}

// An empty queue is left as it is and yields `otherwise`.
template <typename T>
T TakeFront(std::deque<T>& queue, T otherwise) {
    if (queue.empty())
        return otherwise;
    T front = std::move(queue.front());
    queue.pop_front();
    return front;
}

// Icon::None, and any value outside the enum, fall through to NoIcon.
QMessageBox::Icon BoxIcon(Prompt::Icon icon) {
    switch (icon) {
    case Prompt::Icon::Information: return QMessageBox::Information;
    case Prompt::Icon::Question: return QMessageBox::Question;
    case Prompt::Icon::Exclamation: return QMessageBox::Warning;
    case Prompt::Icon::Stop: return QMessageBox::Critical;
    case Prompt::Icon::None: break;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

Prompt::Answer QtPrompt::message(const QString& text, Buttons buttons, Icon icon, Default preset) {
    QMessageBox::StandardButtons shown = QMessageBox::Ok;
    // Holds the button Default::Second selects; with Ok alone it stays NoButton, so a Second
    // preset keeps Qt's own default.
    QMessageBox::StandardButton second = QMessageBox::NoButton;
    switch (buttons) {
    case Buttons::Ok: shown = QMessageBox::Ok; break;
    case Buttons::OkCancel: shown = QMessageBox::Ok | QMessageBox::Cancel; second = QMessageBox::Cancel; break;
    case Buttons::YesNo: shown = QMessageBox::Yes | QMessageBox::No; second = QMessageBox::No; break;
    case Buttons::YesNoCancel:
        shown = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        second = QMessageBox::No;
        break;
    }
    QWidget* owner = PromptOwner();
    QMessageBox box(BoxIcon(icon), kProgramName, text, shown, owner);
    box.setObjectName("promptBox");
    // No window takes input (a cancelled waiting box is hidden and still holds its owner
    // disabled): the box stands on its own, above every other window.
    if (!owner)
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    if (preset == Default::Second && second != QMessageBox::NoButton)
        box.setDefaultButton(second);
    // Any result other than Yes, No or Cancel reads as Ok.
    switch (box.exec()) {
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    case QMessageBox::Cancel: return Answer::Cancel;
    default: return Answer::Ok;
    }
}

QString QtPrompt::openFileName(const QString& caption, const QString& filter) {
    return QFileDialog::getOpenFileName(PromptOwner(), caption, QString(), filter);
}

QString QtPrompt::saveFileName(const QString& caption, const QString& suggestedName,
                               const QString& filter) {
    return QFileDialog::getSaveFileName(PromptOwner(), caption, suggestedName, filter);
}

Prompt::Answer ScriptedPrompt::message(const QString& text, Buttons buttons, Icon icon, Default preset) {
    messages.append(text);
    shown.push_back({text, buttons, icon, preset});
    // Example: with no scripted answers left, a YesNo message returns Yes.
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
    // Built on the first call made while nothing is installed, then reused.
    static QtPrompt fallback;
    return fallback;
}

PromptScope::PromptScope(Prompt& p) : previous_(g_installed) { g_installed = &p; }
PromptScope::~PromptScope() { g_installed = previous_; }

void SetMainWindow(QWidget* window) { g_mainWindow = window; }

void RaiseWaitBox(QWidget* box) {
    // Dropping first means a box raised twice is listed once, at the newest end.
    DropWaitBox(box);
    g_waitBoxes.emplace_back(box);
}

void DropWaitBox(QWidget* box) {
    std::erase_if(g_waitBoxes, [box](const QPointer<QWidget>& b) { return !b || b == box; });
}

QWidget* NewestWaitBox() {
    // Scans from the newest end, so a box that is hidden but not yet destroyed still counts.
    for (auto it = g_waitBoxes.rbegin(); it != g_waitBoxes.rend(); ++it)
        if (*it)
            return *it;
    return nullptr;
}

QWidget* PromptOwner() {
    // A box created over a disabled window is disabled with it and could not be answered:
    // the owner is always a window that takes input.
    const auto usable = [](QWidget* w) { return w && w->isVisible() && w->isEnabled(); };
    QWidget* box = NewestWaitBox();
    QWidget* modal = QApplication::activeModalWidget();
    // A waiting box disables the window beneath it, so over a disabled modal dialog the box
    // is what the user sees.
    if (usable(box) && !usable(modal))
        return box;
    if (usable(modal))
        return modal;
    if (usable(g_mainWindow))
        return g_mainWindow;
    QWidget* active = QApplication::activeWindow();
    return usable(active) ? active : nullptr;
}

}  // namespace tecuma
