#pragma once
// Message boxes and file dialogs behind one small interface, so that the service tool's
// code can be driven by tests that script the answers.
#include <QString>
#include <QStringList>

#include <deque>
#include <memory>
#include <vector>

class QWidget;

namespace tecuma {

// The caption of every message box: the program's name.
constexpr char kProgramName[] = "Tecuma";

class Prompt {
public:
    enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel };
    enum class Answer { Ok, Cancel, Yes, No };
    enum class Icon { None, Information, Question, Exclamation, Stop };
    // The button that Enter presses: the first (Ok, Yes) or the second (Cancel, No).
    enum class Default { First, Second };

    virtual ~Prompt() = default;
    virtual Answer message(const QString& text, Buttons buttons = Buttons::Ok, Icon icon = Icon::None,
                           Default preset = Default::First) = 0;
    // Empty when the user cancels.
    virtual QString openFileName(const QString& caption, const QString& filter) = 0;
    virtual QString saveFileName(const QString& caption, const QString& suggestedName,
                                 const QString& filter) = 0;
};

// Qt's message boxes and file dialogs, each owned by the window the user is looking at
// (PromptOwner), so the window manager stacks it over that window.
class QtPrompt final : public Prompt {
public:
    Answer message(const QString& text, Buttons buttons, Icon icon, Default preset) override;
    QString openFileName(const QString& caption, const QString& filter) override;
    QString saveFileName(const QString& caption, const QString& suggestedName,
                         const QString& filter) override;
};

// Records every message and answers from queues; an empty queue answers the first
// button (Ok or Yes) and an empty file name.
class ScriptedPrompt final : public Prompt {
public:
    Answer message(const QString& text, Buttons buttons, Icon icon, Default preset) override;
    QString openFileName(const QString& caption, const QString& filter) override;
    QString saveFileName(const QString& caption, const QString& suggestedName,
                         const QString& filter) override;

    struct Shown {
        QString text;
        Buttons buttons;
        Icon icon;
        Default preset;
    };
    QStringList messages;
    std::vector<Shown> shown;  // parallel to `messages`
    std::deque<Answer> answers;
    std::deque<QString> fileNames;
};

// The prompt the service tool uses; a Qt prompt until one is installed.
Prompt& prompt();

// Installs `p` for the scope's lifetime and puts the previous one back afterwards.
class PromptScope {
public:
    explicit PromptScope(Prompt& p);
    ~PromptScope();
    PromptScope(const PromptScope&) = delete;
    PromptScope& operator=(const PromptScope&) = delete;

private:
    Prompt* previous_;
};

// The windows a prompt may stand over. The main dialog is registered for its lifetime;
// a waiting box is raised while it is up and dropped when it goes.
void SetMainWindow(QWidget* window);
void RaiseWaitBox(QWidget* box);
void DropWaitBox(QWidget* box);
// The newest waiting box that is up (shown, or hidden by its Cancel), or null.
QWidget* NewestWaitBox();
// The window the user is looking at, always one that is shown and takes input: a waiting
// box over the window it has disabled, else the active modal dialog, else the main
// dialog; null when there is none.
QWidget* PromptOwner();

}  // namespace tecuma
