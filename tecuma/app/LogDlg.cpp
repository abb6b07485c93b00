#include "LogDlg.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QVBoxLayout>

#include <ctime>

#include "LogFile.h"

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

bool CLogDlg::Create(QWidget* parent, const QString& modelName) {
    setParent(parent);
    m_modelName = modelName;
    show();
    return true;
}

void CLogDlg::WriteLogLine(const QString& prefix, const QString& message, const QString& pattern) {
    const std::string line = tecuma::FormatLogTime(std::time(nullptr)) + message.toStdString();

    // Newest first: the line goes in front of everything shown so far.
    QTextCursor cursor(m_edit->document());
    cursor.movePosition(QTextCursor::Start);
    cursor.insertText(QString::fromStdString(line) + (m_edit->document()->isEmpty() ? "" : "\n"));

    // A folder or file that cannot be written loses the file entry only.
    const std::string folder = tecuma::LogFolder();
    if (!folder.empty())
        tecuma::AppendLogEntry(folder, prefix.toStdString(), pattern.toStdString(), line);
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
