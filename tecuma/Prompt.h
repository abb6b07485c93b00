#pragma once
// Message boxes and file dialogs behind one small interface, so that the service tool's
// code can be driven by tests that script the answers.
#include <QString>
#include <QStringList>

#include <deque>
#include <memory>

class QWidget;

namespace tecuma {

class Prompt {
public:
    enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel };
    enum class Answer { Ok, Cancel, Yes, No };

    virtual ~Prompt() = default;
    virtual Answer message(const QString& text, Buttons buttons = Buttons::Ok) = 0;
    // Empty when the user cancels.
    virtual QString openFileName(const QString& caption, const QString& filter) = 0;
    virtual QString saveFileName(const QString& caption, const QString& suggestedName,
                                 const QString& filter) = 0;
};

// Message boxes and file dialogs of Qt, parented to `parent` (may be null).
class QtPrompt final : public Prompt {
public:
    explicit QtPrompt(QWidget* parent = nullptr) : parent_(parent) {}
    Answer message(const QString& text, Buttons buttons) override;
    QString openFileName(const QString& caption, const QString& filter) override;
    QString saveFileName(const QString& caption, const QString& suggestedName,
                         const QString& filter) override;

private:
    QWidget* parent_;
};

// Records every message and answers from queues; an empty queue answers the first
// button (Ok or Yes) and an empty file name.
class ScriptedPrompt final : public Prompt {
public:
    Answer message(const QString& text, Buttons buttons) override;
    QString openFileName(const QString& caption, const QString& filter) override;
    QString saveFileName(const QString& caption, const QString& suggestedName,
                         const QString& filter) override;

    QStringList messages;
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

}  // namespace tecuma
