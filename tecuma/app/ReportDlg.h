#pragma once
// The modal window that shows a machine's system report and saves it as a text file.
#include <QDialog>
#include <QString>

#include <ctime>
#include <string>

class QPlainTextEdit;

class CReportDlg : public QDialog {
public:
    CReportDlg(const QString& report, QWidget* parent);

    // Save: asks for a file under the proposed name and writes the report given to the
    // dialog, one byte per character as the machine sent it (edits in the window are not
    // saved).
    void OnBnClickedSave();

private:
    QString m_report;
    QPlainTextEdit* m_edit;
};

class C3DAllController;

namespace tecuma {

// The serial number of `adapter` as the proposed file names carry it, read through a
// 10-byte buffer; empty without an adapter or when it cannot be read.
std::string SerialOf(C3DAllController* adapter);

// "<model code>-<serial>-<YYYYMMDD>-<hhmm>.txt"; the model code is the model name
// without the maker's name, blanks and hyphens ("Halvik KTR-6H" gives "KTR6H").
std::string ReportFileName(const std::string& modelName, const std::string& serial, const std::tm& local);

// A chosen path that ends in ".*" (the all-files filter's extension) loses those two
// characters.
QString StripWildcardExtension(const QString& path);

}  // namespace tecuma
