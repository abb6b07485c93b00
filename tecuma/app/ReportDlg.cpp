/*
 * Shows a machine report in an editable window and saves the untouched report. The proposed file
 * name comes from the controller's model name and serial and the local time. A chosen path ending
 * in ".*" loses those characters, the bytes are written in binary, and only a failure is reported,
 * as the system's error text.
 */
#include "tecuma/app/ReportDlg.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tecuma/C3DAllController.h"
#include "tecuma/Prompt.h"

namespace tecuma {

namespace {

constexpr size_t kMakerPrefixLength = 7;  // "Halvik "
constexpr char kReportFilter[] = "Text file (*.txt);;all (*.*)";

}  // namespace

std::string SerialOf(C3DAllController* adapter) {
    if (!adapter)
        return {};
    // The buffer is zeroed and strnlen bounds the length, so at most 10 characters are kept even
    // when the controller fills the buffer without a terminator.
    char serial[10] = {};
    if (adapter->getSerialNumber(serial, sizeof serial) == -1)
        return {};
    return std::string(serial, strnlen(serial, sizeof serial));
}

std::string ReportFileName(const std::string& modelName, const std::string& serial, const std::tm& local) {
    std::string code;
    // The first 7 characters are skipped; a name of 7 characters or fewer gives an empty code.
    // "Halvik KTR-6H" leaves "KTR-6H", then "KTR6H".
    if (modelName.size() > kMakerPrefixLength)
        for (char c : modelName.substr(kMakerPrefixLength))
            if (c != '-' && c != ' ')
                code += c;
    char stamp[32];
    // std::tm counts years from 1900 and months from 0, hence the two corrections.
    std::snprintf(stamp, sizeof stamp, "%d%02d%02d-%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                  local.tm_hour, local.tm_min);
    // An empty serial still yields "<code>--<stamp>.txt".
    return code + "-" + serial + "-" + stamp + ".txt";
}

QString StripWildcardExtension(const QString& path) {
    // "a.*" becomes "a"; a bare ".*" (size 2) is kept as it is.
    return path.size() >= 3 && path.endsWith(".*") ? path.chopped(2) : path;
}

}  // namespace tecuma

CReportDlg::CReportDlg(const QString& report, QWidget* parent)
    : QDialog(parent), m_report(report), m_edit(new QPlainTextEdit(this)) {
    setObjectName("reportDlg");
    setWindowTitle("Report");
    m_edit->setObjectName("reportEdit");
    // Line ends are turned into "\n" for display only; m_report keeps the text as given.
    m_edit->setPlainText(QString(report).replace("\r\n", "\n"));
    auto* save = new QPushButton("Save", this);
    save->setObjectName("save");
    save->setAutoDefault(false);
    auto* close = new QPushButton("Close", this);
    close->setObjectName("close");
    connect(save, &QPushButton::clicked, this, [this] { OnBnClickedSave(); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(save);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_edit);
    layout->addLayout(buttons);
    resize(520, 480);
}

void CReportDlg::OnBnClickedSave() {
    C3DAllController* adapter = g_pController;
    const std::string serial = tecuma::SerialOf(adapter);
    const std::string model = adapter ? adapter->getModelName() : std::string();
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    const QString proposed = QString::fromStdString(tecuma::ReportFileName(model, serial, local));

    const QString chosen = tecuma::prompt().saveFileName("Save", proposed, tecuma::kReportFilter);
    if (chosen.isEmpty())
        return;
    const QByteArray path = tecuma::StripWildcardExtension(chosen).toLocal8Bit();
    // The report came from the machine one byte per character: it is saved as those bytes.
    const QByteArray data = m_report.toLatin1();
    int error = 0;
    std::FILE* file = std::fopen(path.constData(), "wb");
    if (!file) {
        error = errno;
    } else {
        // Cleared so that a short write that sets no errno is reported as EIO.
        errno = 0;
        if (std::fwrite(data.constData(), 1, data.size(), file) != static_cast<size_t>(data.size()))
            error = errno ? errno : EIO;
        // A close failure is reported only when no write error came first.
        if (std::fclose(file) != 0 && !error)
            error = errno;
    }
    if (error)
        tecuma::prompt().message(QString::fromLocal8Bit(std::strerror(error)), tecuma::Prompt::Buttons::Ok,
                                 tecuma::Prompt::Icon::Exclamation);
}
