#include "FileOps.h"

#include <QApplication>
#include <QFile>
#include <QProgressBar>
#include <QSaveFile>

#include <cstring>
#include <ctime>
#include <vector>

#include "MainDialogLink.h"
#include "PageClock.h"
#include "PanelStatus.h"
#include "ProgressBox.h"
#include "ReportDlg.h"

// Resources of a static library are registered by hand, outside any namespace.
static void RegisterCutData() { Q_INIT_RESOURCE(cut_data); }

namespace tecuma {

namespace {

constexpr char kAllFiles[] = "all (*.*)";
constexpr char kDatFiles[] = "Parameter file (*.dat);;all (*.*)";
constexpr int kSmallBlock = 10000;
constexpr int kLargeBlock = 1000000;

const FirmwareOps kVsp30tFirmware{
    true,
    "Failed to enter updatemode\r\nRestart the machine and try it again.",
    true,
    5000,
    "Halvik VSP-30T",
    nullptr,
    false,
    "Success to update.\nPlease restart the machine.",
    "Failed to update.\nPlease restart the machine.",
    false,
};

const FirmwareOps kKtr6Firmware{
    false, "Failed to enter updatemode\r\nRestart KTR-6 and try it again.", false, 3000, nullptr, "Halvik KTR-6", true,
    "Success to update.\nPlease restart KTR-6.", "Failed to update.\nPlease restart KTR-6.", false,
};

const FirmwareOps kKtr6hFirmware{
    false, "Failed to enter updatemode\r\nRestart KTR-6H and try it again.", false, 3000, nullptr, nullptr, true,
    "Success to update.\nPlease restart KTR-6H.", "Failed to update.\nPlease restart KTR-6H.", true,
};

const FirmwareOps kKtr72cFirmware{
    false, "Failed to enter updatemode\r\nRestart KTR-72C and try it again.", false, 3000, nullptr, nullptr, true,
    "Success to update.\nPlease restart KTR-72C.", "Failed to update.\nPlease restart KTR-72C.", true,
};

constexpr ReportOps kMillReport{kLargeBlock, false, true, true};
constexpr ParameterGetOps kReadFirstGet{true, kSmallBlock, "_prameter.dat", kDatFiles, false, LogStyle::Printer};
constexpr ParameterGetOps kDialogFirstGet{false, kSmallBlock, nullptr, kAllFiles, true, LogStyle::Printer};

const FileOpsRow kRows[] = {
    {ModelId::VSP30T,
     {5120, false, false, true},
     kDialogFirstGet,
     {kLargeBlock, false, "Put the parameter.\nthe machine restarts, then pramater will be replaced.", false,
      LogStyle::Printer},
     SendRoute::OutputFile,
     &kVsp30tFirmware},
    {ModelId::NMR25,
     kMillReport,
     kReadFirstGet,
     {kSmallBlock, true, nullptr, true, LogStyle::Printer},
     SendRoute::Data,
     nullptr},
    {ModelId::ZPM17,
     {kLargeBlock, true, true, false},
     {false, kLargeBlock, "-PARAMETER", kAllFiles, false, LogStyle::Model},
     {kLargeBlock, true, "Put the parameter.\nRestart the machine, then pramater will be replaced.", false,
      LogStyle::Model},
     SendRoute::PrintStream,
     nullptr},
    {ModelId::KTR6,
     kMillReport,
     kDialogFirstGet,
     {kSmallBlock, true, "Put the parameter.\nKTR-6 restarts, then pramater will be replaced.", false,
      LogStyle::Printer},
     SendRoute::JobData,
     &kKtr6Firmware},
    {ModelId::KTR6H,
     kMillReport,
     kReadFirstGet,
     {kSmallBlock, true, "Restart KTR-6H, then pramater will be replaced.", true, LogStyle::Printer},
     SendRoute::JobData,
     &kKtr6hFirmware},
    {ModelId::KTR72C,
     kMillReport,
     kReadFirstGet,
     {kSmallBlock, true, "Please enter button in the machine.", true, LogStyle::Printer},
     SendRoute::JobData,
     &kKtr72cFirmware},
};

void Log(PageTools& page, LogStyle style, const QString& text) {
    if (style == LogStyle::Model)
        page.LogM(text);
    else
        page.LogP(text);
}

std::string SerialNumber() {
    char serial[10] = {};
    const int n = WithController([&](C3DAllController& c) { return c.getSerialNumber(serial, sizeof serial); }, -1);
    return n == -1 ? std::string() : std::string(serial, strnlen(serial, sizeof serial));
}

std::tm LocalTime(const QDateTime& when) {
    const QDate d = when.date();
    const QTime t = when.time();
    std::tm tm{};
    tm.tm_year = d.year() - 1900;
    tm.tm_mon = d.month() - 1;
    tm.tm_mday = d.day();
    tm.tm_hour = t.hour();
    tm.tm_min = t.minute();
    return tm;
}

QString FileError(const QString& path, const QString& reason) {
    return QStringLiteral("Cannot write %1.\n%2").arg(path, reason);
}

// Writes `bytes` to `path` through a temporary file that replaces it only when complete.
bool WriteWhole(const QString& path, const char* bytes, qint64 length) {
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes, length) == length && file.commit()) return true;
    prompt().message(FileError(path, file.errorString()));
    return false;
}

void Sleep(uint32_t ms) { PageClock().Sleep(ms); }

}  // namespace

const FileOpsRow& FileOpsOf(ModelId model) {
    for (const auto& row : kRows)
        if (row.model == model) return row;
    return kRows[0];
}

QString ReportTail(bool paddedDate, uint32_t state, const QDateTime& now) {
    QString tail;
    if (state == 0 || state == 1 || state == 8 || state == 9)
        tail = QStringLiteral("\n -- THIS REPORT IS IN INITIALIZING -- ");
    const QDate d = now.date();
    const QTime t = now.time();
    if (!paddedDate)
        return tail + QStringLiteral("\n%1-%2-%3 %4:%5").arg(d.year()).arg(d.month()).arg(d.day()).arg(t.hour()).arg(t.minute());
    return tail + now.toString(QStringLiteral("\nyyyy-MM-dd hhmm"));
}

QString ProposedParameterName(const ParameterGetOps& get, const std::string& modelName, const std::string& serial,
                              const QDateTime& now) {
    if (!get.proposedSuffix) return {};
    // The report's file name without its ".txt", so both name the machine alike.
    QString stem = QString::fromStdString(ReportFileName(modelName, serial, LocalTime(now)));
    stem.chop(4);
    return stem + QLatin1String(get.proposedSuffix);
}

void ShowSystemReport(PageTools& page, const FileOpsRow& row) {
    std::vector<char> buffer(row.report.bufferSize, '\0');
    const int length = WithController(
        [&](C3DAllController& c) { return c.getSystemReport(buffer.data(), static_cast<int>(buffer.size())); }, -1);
    if (length == -1) {
        page.Message("Failed to get system report");
        return;
    }
    QString text = QString::fromLatin1(buffer.data(), static_cast<qsizetype>(strnlen(buffer.data(), buffer.size())));
    if (const auto status = ReadMachineStatus())
        text += ReportTail(row.report.paddedDate, status::State(*status), QDateTime::currentDateTime());
    if (row.report.logBeforeShowing) page.LogP("Opened report");
    CReportDlg dialog(text, &page.Page());
    dialog.exec();
    if (row.report.logAfterClosing) page.LogP("Opened report");
}

void GetParameter(PageTools& page, const FileOpsRow& row) {
    const ParameterGetOps& get = row.get;
    std::vector<char> block(get.bufferSize);
    const auto read = [&] {
        return WithController(
            [&](C3DAllController& c) { return c.readParameterFile(block.data(), static_cast<int>(block.size())); }, -1);
    };
    const auto succeeded = [&](int length) { return get.emptyBlockFails ? length > 0 : length >= 0; };
    int length = -1;
    if (get.readFirst) length = read();
    const std::string model = WithController([](C3DAllController& c) { return c.getModelName(); }, std::string());
    const QString proposed = ProposedParameterName(get, model, get.proposedSuffix ? SerialNumber() : std::string(),
                                                   QDateTime::currentDateTime());
    const QString path = prompt().saveFileName(QString(), proposed, QLatin1String(get.filter));
    if (path.isEmpty()) return;
    if (!get.readFirst) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        length = read();
        QApplication::restoreOverrideCursor();
    }
    // A failed read leaves an existing file as it was.
    if (!succeeded(length) || !WriteWhole(path, block.data(), length)) {
        Log(page, get.log, "Failed to get the parameter");
        return;
    }
    Log(page, get.log, "Saved Parameter");
}

void PutParameter(PageTools& page, const FileOpsRow& row) {
    const ParameterPutOps& put = row.put;
    const QString path = prompt().openFileName(QString(), kAllFiles);
    if (path.isEmpty()) return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        page.Message(QStringLiteral("Cannot open %1.\n%2").arg(path, file.errorString()));
        return;
    }
    // A block of another size than the machine's would be taken as garbage; it is not sent.
    const qint64 size = file.size();
    const int expected = WithController([](C3DAllController& c) { return c.readParameterFile(nullptr, 0); }, -1);
    if (size <= 0 || size > put.bufferSize || (expected > 0 && size != expected)) {
        page.Message(QStringLiteral("%1 is not a parameter file of this machine:\nit holds %2 bytes, the machine's "
                                    "parameters take %3 bytes.")
                         .arg(path)
                         .arg(size)
                         .arg(expected > 0 ? expected : put.bufferSize));
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QByteArray data = file.read(size);
    const bool written = data.size() == size && WithController(
                                                    [&](C3DAllController& c) {
                                                        return c.writeParameterFile(data.constData(),
                                                                                    static_cast<int>(data.size()));
                                                    },
                                                    false);
    QApplication::restoreOverrideCursor();
    if (!written) {
        page.LogP("Failed to put the parameter");
        return;
    }
    MainDialogLink* link = mainDialogLink();
    if (put.stopPanelTimers && link) link->StopPanelTimers();
    Log(page, put.successLog, "Put Parameter");
    if (put.box) page.Message(put.box);
    if (put.runDeviceManager && link) link->RunDeviceManager();
}

bool SendDataFile(PageTools& page, const FileOpsRow& row, const QString& path) {
    if (path.isEmpty()) {
        page.Message("Select the file address.");
        return false;
    }
    bool sent = false;
    if (row.send == SendRoute::OutputFile) {
        sent = WithController(
            [&](C3DAllController& c) { return c.outputFile(VSP30TForm{}, path.toStdString(), "output"); }, false);
        if (!sent) page.Message("Failed to output file");
        page.LogP("Output File");
        return sent;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (row.send != SendRoute::PrintStream) page.LogP("Output File");
        return false;
    }
    if (row.send == SendRoute::PrintStream) {
        DeviceFile job = DeviceFile::OnDisk(path.toStdString());
        sent = WithController([&](C3DAllController& c) { return c.printStream(job, nullptr); }, false);
        if (!sent) {
            page.Message("Failed to output file");
            return false;
        }
        page.LogP("Output File");
        return true;
    }
    if (file.size() > kMaxSendBytes) {
        page.Message(QStringLiteral("The file is larger than %1 bytes and cannot be sent.").arg(kMaxSendBytes));
        page.LogP("Output File");
        return false;
    }
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        page.Message("Exception Error");
        return false;
    }
    if (data.isEmpty()) {
        page.Message("Failed to read file");
    } else {
        sent = WithController(
            [&](C3DAllController& c) {
                return row.send == SendRoute::JobData ? c.sendJobData(data.constData(), data.size(), "output")
                                                      : c.sendData(data.constData(), data.size());
            },
            false);
        if (!sent) page.Message("Failed to output file");
    }
    page.LogP("Output File");
    return sent;
}

bool InstallFirmware(PageTools& page, const FileOpsRow& row, const QString& path) {
    const FirmwareOps& fw = *row.firmware;
    if (path.isEmpty()) {
        page.Message("Select the file address.");
        return false;
    }
    const auto status = ReadMachineStatus();
    if (!status) {
        page.Message("getting system status was failed");
        return false;
    }
    if (status::Phase(*status) != 1) {
        if (fw.needsReadyState && !Ready(status)) {
            page.Message("Status is not READY.\nSet Resin Vat to set the machine as READY status.");
            return false;
        }
        if (!WithController([](C3DAllController& c) { return c.enterUpdateMode(0); }, false)) {
            page.Message(fw.updateModeRefused);
            return false;
        }
    }
    std::string model = fw.fixedModelName ? fw.fixedModelName : std::string();
    if (!fw.fixedModelName) {
        model = WithController([](C3DAllController& c) { return c.getModelName(); }, std::string());
        if (model.empty()) {
            page.Message("Failed to get model name");
            return false;
        }
    }
    const std::string printer = fw.connectName ? std::string(fw.connectName)
                                               : WithController([](C3DAllController& c) {
                                                     return c.getActivePrinterName();
                                                 }, std::string());

    CUpFirmDlg box;
    box.ShowProgress(&page.Page(),
                     "Installing firmware...\r\nDo not switch off the power or\r\ndisconnect the cable until "
                     "finishing installation.");
    box.Progress()->setRange(0, 100);
    box.Progress()->setValue(0);
    const auto fail = [&] {
        Sleep(3000);
        page.Message(fw.failureText);
        setController(nullptr);
        box.DestroyWindow();
        return false;
    };

    // The machine restarts its link in update mode: the old connection goes, a new one
    // is made once it is back.
    if (fw.dropAdapterOnClose)
        setController(nullptr);
    else
        WithController([](C3DAllController& c) { return c.closeController(); }, false);
    Sleep(fw.reopenWaitMs);
    setController(NewController(model));
    if (fw.connects) {
        if (!WithController([&](C3DAllController& c) { return c.connect(printer.c_str()); }, false)) {
            page.Message("Failed to open printer controller");
            box.DestroyWindow();
            return false;
        }
        if (MainDialogLink* link = mainDialogLink()) link->SetConnection(true, QString::fromStdString(model));
    } else {
        // The new adapter opens the printer named like its model itself; where queues bear
        // other names it is pointed at the printer it had before, without a test.
        WithController(
            [&](C3DAllController& c) { return c.isConnected() || printer.empty() || c.connect(printer.c_str()); },
            false);
        WithController([](C3DAllController& c) { return c.enumPrinters(); }, -1);
    }
    if (box.CancelPressed()) {
        page.Message("Cancelled");
        box.DestroyWindow();
        return false;
    }
    box.Progress()->setValue(10);
    box.PumpMessages();
    if (!SendDataFile(page, row, path)) return fail();

    for (int poll = 0; poll < kFirmwarePolls; ++poll) {
        const auto s = ReadMachineStatus();
        if (!s) return fail();
        box.Progress()->setValue(std::min<int>(100, static_cast<int>(status::Percent(*s)) + 15));
        box.PumpMessages();
        if (status::Percent(*s) >= 85) {
            Sleep(1500);
            page.Message(fw.successText);
            page.LogP("Updated Firmware");
            box.DestroyWindow();
            if (fw.runDeviceManagerAfter)
                if (MainDialogLink* link = mainDialogLink()) link->RunDeviceManager();
            return true;
        }
        if (status::IsUpdateError(status::Phase(*s))) return fail();
        Sleep(1000);
    }
    // Neither written nor failed after a minute: the outcome is unknown, never a success.
    return fail();
}

QByteArray CutData(int resourceId) {
    static const bool registered = (RegisterCutData(), true);
    (void)registered;
    QFile resource(QStringLiteral(":/CUT_DATA/%1").arg(resourceId));
    return resource.open(QIODevice::ReadOnly) ? resource.readAll() : QByteArray();
}

bool SendMillTestData(PageTools& page, const FileOpsRow& row, int resourceId) {
    const QByteArray data = CutData(resourceId);
    if (data.isEmpty()) {
        page.Message("Failed to get res");
        return false;
    }
    const bool sent = WithController(
        [&](C3DAllController& c) {
            return row.send == SendRoute::Data ? c.sendData(data.constData(), data.size())
                                               : c.sendJobData(data.constData(), data.size(), "output");
        },
        false);
    if (!sent) page.Message("Failed to send data");
    return sent;
}

}  // namespace tecuma
