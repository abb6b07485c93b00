#pragma once
// The log window and writer: every logged line shows at the top of the window and is
// appended, time-stamped, to the log file series of its prefix.
#include <QString>
#include <QWidget>

#include <string>

class QPlainTextEdit;

class CLogDlg : public QWidget {
public:
    CLogDlg();
    ~CLogDlg() override;

    // Makes the window a child of `parent`; `modelName` is the prefix of AddModelLine.
    bool Create(QWidget* parent, const QString& modelName);

    // The one writer; `pattern` names the generations ("_log%02d.txt").
    void WriteLogLine(const QString& prefix, const QString& message, const QString& pattern);
    // A line under a printer name. The adapter hands out null for a printer it does not
    // have; that logs under the empty prefix.
    void AddLine(const char* prefix, const QString& message);
    void AddLine(const QString& prefix, const QString& message);
    // A line under the window's model name.
    void AddModelLine(const QString& message);

    const QString& ModelName() const { return m_modelName; }
    void SetModelName(const QString& modelName) { m_modelName = modelName; }
    // Everything logged in this run, newest line first.
    QString Text() const;

private:
    // Puts a line at the top of the window only.
    void ShowLine(const QString& line);
    // Appends the line to its file: in the shared folder, else in the user's own one. Where
    // the line went, if not to the shared folder, is said once in the window, never
    // written to a file (a notice that cannot be written would call for another).
    void WriteToFile(const std::string& prefix, const std::string& pattern, const std::string& line);

    QPlainTextEdit* m_edit;
    QString m_modelName;
    bool m_toldUserFolder = false;   // lines go to the user's own folder: said once
    bool m_toldWriteFailure = false;  // lines reach no file: said once until one does again
};
