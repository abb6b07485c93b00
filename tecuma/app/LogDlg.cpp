#include "tecuma/app/LogDlg.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QVBoxLayout>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "tecuma/ControllerLibrary.h"
#include "tecuma/app/LogFile.h"

CLogDlg::CLogDlg() : m_edit(new QPlainTextEdit(this)) {
    setObjectName("logDlg");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel("Log", this));
    m_edit->setObjectName("logEdit");
    m_edit->setReadOnly(true);
    m_edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(m_edit);
}

CLogDlg::~CLogDlg() { tecuma::ClearReasonLog(this); }

bool CLogDlg::Create(QWidget* parent, const QString& modelName) {
    setParent(parent);
    m_modelName = modelName;
    // The window the user reads is where the reasons behind brief failure boxes go.
    tecuma::SetReasonLog(this, [this](const QString& line) { AddModelLine(line); });
    show();
    return true;
}

void CLogDlg::WriteLogLine(const QString& prefix, const QString& message, const QString& pattern) {
    const std::string line = tecuma::FormatLogTime(std::time(nullptr)) + message.toStdString();
    ShowLine(QString::fromStdString(line));
    WriteToFile(prefix.toStdString(), pattern.toStdString(), line);
}

void CLogDlg::ShowLine(const QString& line) {
    // Newest first: the line goes in front of everything shown so far.
    QTextCursor cursor(m_edit->document());
    cursor.movePosition(QTextCursor::Start);
    cursor.insertText(line + (m_edit->document()->isEmpty() ? "" : "\n"));
}

void CLogDlg::WriteToFile(const std::string& prefix, const std::string& pattern, const std::string& line) {
    const halvik::CFolder shared = tecuma::OpenLogFolder();
    // Why the shared folder is not used, in words: a link, another owner, not writable.
    std::string reason = shared.Reason();
    if (shared.IsOpen()) {
        // Each user's lines go to files of that user, which no other user can change.
        if (tecuma::AppendLogEntry(shared, tecuma::UserSeriesPrefix(prefix), pattern, line)) {
            m_toldWriteFailure = false;
            return;
        }
        reason = halvik::FolderErrorText(errno);
    }
    const auto notice = [](const QString& text) {
        return QString::fromStdString(tecuma::FormatLogTime(std::time(nullptr))) + text;
    };
    // A shared folder that is missing, unsafe, read-only or full: the user's own folder.
    const halvik::CFolder own = tecuma::OpenUserLogFolder();
    if (own.IsOpen() && tecuma::AppendLogEntry(own, prefix, pattern, line)) {
        m_toldWriteFailure = false;
        if (!m_toldUserFolder) {
            m_toldUserFolder = true;
            ShowLine(notice(QString("The shared log folder %1 cannot be used (%2); log files are written to %3.")
                                .arg(QString::fromStdString(shared.Path()), QString::fromStdString(reason),
                                     QString::fromStdString(own.Path()))));
        }
        return;
    }
    if (!m_toldWriteFailure) {
        m_toldWriteFailure = true;
        ShowLine(notice(QString("Log lines cannot be written to a file (%1); they are shown here only.")
                            .arg(QString::fromStdString(reason))));
    }
}

void CLogDlg::AddLine(const char* prefix, const QString& message) {
    AddLine(QString::fromUtf8(prefix ? prefix : ""), message);
}

void CLogDlg::AddLine(const QString& prefix, const QString& message) {
    WriteLogLine(prefix, message, tecuma::kLogPattern);
}

void CLogDlg::AddModelLine(const QString& message) {
    WriteLogLine(m_modelName, message, tecuma::kLogPattern);
}

QString CLogDlg::Text() const { return m_edit->toPlainText(); }
