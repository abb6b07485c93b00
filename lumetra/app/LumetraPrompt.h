#pragma once
// Message boxes, the file dialog and the folder browser of the calibration program behind
// one small interface, so tests script the answers instead of clicking.
#include <QString>

#include <deque>
#include <utility>
#include <vector>

class QWidget;

namespace lumetra {

class Prompt {
public:
    enum class Icon { Stop, Information, Exclamation };

    virtual ~Prompt() = default;
    virtual void Message(const QString& text, Icon icon) = 0;
    // The chosen file's full path; empty when the user cancels.
    virtual QString OpenFileName(QWidget* owner, const QString& initialPath, const QString& filter) = 0;
    // The chosen folder; empty when the user cancels.
    virtual QString FolderName(QWidget* owner, const QString& title, const QString& initialFolder) = 0;
};

// Qt's message boxes and dialogs.
class QtPrompt final : public Prompt {
public:
    void Message(const QString& text, Icon icon) override;
    QString OpenFileName(QWidget* owner, const QString& initialPath, const QString& filter) override;
    QString FolderName(QWidget* owner, const QString& title, const QString& initialFolder) override;
};

// Records every message with its icon and answers file and folder questions from a queue
// (empty when the queue is empty, as a cancelled dialog).
class ScriptedPrompt final : public Prompt {
public:
    void Message(const QString& text, Icon icon) override { messages.emplace_back(text, icon); }
    QString OpenFileName(QWidget*, const QString&, const QString&) override { return Next(); }
    QString FolderName(QWidget*, const QString&, const QString&) override { return Next(); }

    std::vector<std::pair<QString, Icon>> messages;
    std::deque<QString> answers;

private:
    QString Next() {
        if (answers.empty())
            return {};
        QString front = answers.front();
        answers.pop_front();
        return front;
    }
};

}  // namespace lumetra
