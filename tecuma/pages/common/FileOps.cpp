/*
 * Carries out each machine model's file work for the pages: system reports, parameter get and put,
 * data and test-cut sends, and firmware installation. A table of FileOpsRow values, one per model
 * and found by FileOpsOf, picks buffer sizes, file filters, log style, send route and firmware
 * settings, so one routine serves every model. The routines reach the machine through
 * WithController on the shared adapter and tell the user through the page's message boxes.
 * Firmware roads drop and rebuild the adapter (Reconnect), keep the main dialog in step through
 * mainDialogLink, and poll the machine's status until the update ends.
 */
#include "tecuma/pages/common/FileOps.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QSaveFile>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/OutsideFile.h"
#include "tecuma/ControllerLibrary.h"
#include "tecuma/app/ProgressBox.h"
#include "tecuma/app/ReportDlg.h"
#include "tecuma/pages/common/MainDialogLink.h"
#include "tecuma/pages/common/PageClock.h"
#include "tecuma/pages/common/PanelStatus.h"

// Resources of a static library are registered by hand, outside any namespace.
static void RegisterCutData() { Q_INIT_RESOURCE(cut_data); }

namespace tecuma {

namespace {

// The two file filters offered in the save and open dialogs; the second puts parameter files
// first.
constexpr char kAllFiles[] = "all (*.*)";
constexpr char kDatFiles[] = "Parameter file (*.dat);;all (*.*)";
// The two buffer sizes the rows use for report, parameter and put blocks, in bytes.
constexpr int kSmallBlock = 10000;
constexpr int kLargeBlock = 1000000;

// Firmware settings of the models that install through InstallFirmware; models without such
// settings have a null firmware pointer in their row.
const FirmwareOps kVsp30tFirmware{
    true,
    "Failed to enter updatemode\r\nRestart the machine and try it again.",
    5000,
    "Halvik VSP-30T",
    nullptr,
    false,
    "Success to update.\nPlease restart the machine.",
    "Failed to update.\nPlease restart the machine.",
    false,
};

const FirmwareOps kKtr6Firmware{
    false, "Failed to enter updatemode\r\nRestart KTR-6 and try it again.", 3000, nullptr, "Halvik KTR-6", true,
    "Success to update.\nPlease restart KTR-6.", "Failed to update.\nPlease restart KTR-6.", false,
};

const FirmwareOps kKtr6hFirmware{
    false, "Failed to enter updatemode\r\nRestart KTR-6H and try it again.", 3000, nullptr, nullptr, true,
    "Success to update.\nPlease restart KTR-6H.", "Failed to update.\nPlease restart KTR-6H.", true,
};

const FirmwareOps kKtr72cFirmware{
    false, "Failed to enter updatemode\r\nRestart KTR-72C and try it again.", 3000, nullptr, nullptr, true,
    "Success to update.\nPlease restart KTR-72C.", "Failed to update.\nPlease restart KTR-72C.", true,
};

// Report settings shared by the three KTR models and the NMR-25.
constexpr ReportOps kMillReport{kLargeBlock, false, true, true};
// The two ways a parameter get runs: one reads the block before the save dialog and proposes a
// name, the other asks for the file first and proposes none.
constexpr ParameterGetOps kReadFirstGet{true, kSmallBlock, "_prameter.dat", kDatFiles, false, LogStyle::Printer};
constexpr ParameterGetOps kDialogFirstGet{false, kSmallBlock, nullptr, kAllFiles, true, LogStyle::Printer};

// One row per model. The first row also answers for a model FileOpsOf does not find, so its order
// matters.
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

// LogStyle::Model goes to the page's LogM; any other style goes to LogP.
void Log(PageTools& page, LogStyle style, const QString& text) {
    if (style == LogStyle::Model)
        page.LogM(text);
    else
        page.LogP(text);
}

// Builds a std::tm from a Qt date and time for ReportFileName; seconds stay 0 and the month is
// counted from 0.
std::tm LocalTime(const QDateTime& when) {
    const QDate d = when.date();
    const QTime t = when.time();
    std::tm tm{};
    // std::tm counts years from 1900.
    tm.tm_year = d.year() - 1900;
    tm.tm_mon = d.month() - 1;
    tm.tm_mday = d.day();
    tm.tm_hour = t.hour();
    tm.tm_min = t.minute();
    return tm;
}

// The text of a write failure: the path on the first line, the system's reason on the second.
QString FileError(const QString& path, const QString& reason) {
    return QStringLiteral("Cannot write %1.\n%2").arg(path, reason);
}

// Writes `bytes` to `path` through a temporary file that replaces it only when complete.
bool WriteWhole(const QString& path, const char* bytes, qint64 length) {
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves an existing file as it was.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes, length) == length && file.commit()) return true;
    // Any failure (open, short write or commit) is reported once with the error QSaveFile kept.
    prompt().message(FileError(path, file.errorString()), Prompt::Buttons::Ok, Prompt::Icon::Exclamation);
    return false;
}

// A file the user chose, opened once without waiting (a FIFO without a writer would hold
// the page for good) and checked on that descriptor to be a regular file of at most
// `maxBytes`; every read is from that descriptor, never from the name again. A refused
// file is told to the user with the reason.
halvik::OutsideFile OpenChosenFile(PageTools& page, const QString& path, uint64_t maxBytes) {
    // The name goes to the OS in its local 8-bit encoding; the size limit is checked on the opened
    // descriptor.
    halvik::OutsideFile file = halvik::OutsideFile::Open(QFile::encodeName(path).toStdString(), maxBytes);
    // The refused object is still returned, and the caller tests it again to stop.
    if (!file)
        page.Message(QStringLiteral("Cannot open %1.\n%2").arg(path, QString::fromStdString(file.Error())),
                     Prompt::Buttons::Ok, Prompt::Icon::Exclamation);
    return file;
}

// Any size passes the open; the callers refuse a size they do not take with their own words.
constexpr uint64_t kAnySize = UINT64_MAX;

// A data file read whole; a larger file than the machines take is refused, not cut.
// Empty (after telling the user) when the file cannot be used; the caller logs.
std::optional<QByteArray> ReadWhole(PageTools& page, const halvik::OutsideFile& file) {
    // The size comes from the opened descriptor, so a file too large is refused before any byte is
    // read.
    if (file.Size() > static_cast<uint64_t>(kMaxSendBytes)) {
        page.Message(QStringLiteral("The file is larger than %1 bytes and cannot be sent.").arg(kMaxSendBytes));
        // This branch logs here; a failed read below leaves the log to the caller.
        page.LogP("Output File");
        return std::nullopt;
    }
    std::string data;
    if (!file.ReadAll(data)) {
        page.Message("Exception Error");
        return std::nullopt;
    }
    // The bytes are copied into a QByteArray of the same length, with no text conversion.
    return QByteArray(data.data(), static_cast<qsizetype>(data.size()));
}

// Writes `data` as `name` in the user's own folder, where no other user can leave a file
// of that name or change it before it is printed; empty after telling the user when that
// fails.
QString WriteTemporary(PageTools& page, const QString& name, const QByteArray& data) {
    // An empty folder name short-circuits the test below, so no file is opened relative to the
    // working folder.
    const std::string folder = PrivateUserFolder();
    const QString path = QDir(QString::fromStdString(folder)).filePath(name);
    QFile file(path);
    // Truncate empties a file of the same name left by an earlier round, as the aging loop reuses
    // its name.
    if (folder.empty() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size()) {
        page.Message("Exception Error");
        return {};
    }
    return path;
}

// The machine restarts its link in update mode: the adapter is dropped and a new one for
// `model` is made on `printer` once the link is back, and the main dialog follows. An
// untested reconnection leaves the new adapter the printer it opened itself (one named
// like its model), or points it at `printer` where queues bear other names.
bool Reconnect(PageTools& page, const std::string& model, const std::string& printer, uint32_t waitMs,
               bool tested = true) {
    // An untested reconnection leaves the main dialog alone; only a tested one reports offline and
    // back online.
    MainDialogLink* link = tested ? mainDialogLink() : nullptr;
    // The dialog is told of the disconnection before the adapter goes, so its panel can stop a
    // move while the adapter still exists.
    if (link) link->SetConnection(false, QString::fromStdString(model));
    setController(nullptr);
    // Gives the machine time to restart its link before the new adapter looks for it.
    PageSleep(waitMs);
    setController(NewController(model));
    // In the untested case the connect and enumeration results are not checked, and the road
    // always goes on.
    if (!tested) {
        WithController(
            [&](C3DAllController& c) { return c.isConnected() || printer.empty() || c.connect(printer.c_str()); },
            false);
        WithController([](C3DAllController& c) { return c.enumPrinters(); }, -1);
        return true;
    }
    // A tested reconnection fails when the new adapter cannot open `printer`; the dialog then
    // shows the machine lost.
    if (!WithController([&](C3DAllController& c) { return c.connect(printer.c_str()); }, false)) {
        page.Message("Failed to open printer controller");
        if (link) link->ConnectionLost();
        return false;
    }
    if (link) link->SetConnection(true, QString::fromStdString(model));
    return true;
}

// A failed installation leaves no adapter; the main dialog shows the machine gone.
void DropLostMachine() {
    setController(nullptr);
    if (MainDialogLink* link = mainDialogLink()) link->ConnectionLost();
}

// Polls a firmware update a second apart until the machine reports it written (`written`
// of the update percent), an update error or an unreadable machine; `shown` sees every
// percent read. An update that does neither within the poll limit has not been seen to
// succeed, so it counts as failed.
bool PollUpdate(const std::function<bool(uint32_t)>& written, const std::function<void(uint32_t)>& shown) {
    // At most kFirmwarePolls reads, one second apart.
    for (int poll = 0; poll < kFirmwarePolls; ++poll) {
        const auto s = ReadMachineStatus();
        // An unreadable status or an update-error phase ends the polling at once as a failure.
        if (!s || status::IsUpdateError(status::Phase(*s))) return false;
        shown(status::Percent(*s));
        // The percent is shown before it is tested, so the last value read is on screen when the
        // polling ends.
        if (written(status::Percent(*s))) return true;
        PageSleep(1000);
    }
    return false;
}

constexpr char kInstallingText[] =
    "Installing firmware...\r\nDo not switch off the power or\r\ndisconnect the cable until finishing installation.";

}  // namespace

// A linear search of the six rows; an unknown model gets the first row (the VSP-30T).
const FileOpsRow& FileOpsOf(ModelId model) {
    for (const auto& row : kRows)
        if (row.model == model) return row;
    return kRows[0];
}

// Builds the lines added under a system report: a warning for the machine states 0, 1, 8 and 9,
// then the time of the report.
QString ReportTail(bool paddedDate, uint32_t state, const QDateTime& now) {
    QString tail;
    if (state == 0 || state == 1 || state == 8 || state == 9)
        tail = QStringLiteral("\n -- THIS REPORT IS IN INITIALIZING -- ");
    const QDate d = now.date();
    const QTime t = now.time();
    // Unpadded fields: a time of 9:05 shows as 9:5; the padded form below shows it as 0905.
    if (!paddedDate)
        return tail + QStringLiteral("\n%1-%2-%3 %4:%5").arg(d.year()).arg(d.month()).arg(d.day()).arg(t.hour()).arg(t.minute());
    return tail + now.toString(QStringLiteral("\nyyyy-MM-dd hhmm"));
}

QString ProposedParameterName(const ParameterGetOps& get, const std::string& modelName, const std::string& serial,
                              const QDateTime& now) {
    // A get with no proposed suffix offers no name, and the save dialog starts empty.
    if (!get.proposedSuffix) return {};
    // The report's file name without its ".txt", so both name the machine alike.
    QString stem = QString::fromStdString(ReportFileName(modelName, serial, LocalTime(now)));
    // Drops the last four characters, the ".txt" of the report name, before the suffix is added.
    stem.chop(4);
    return stem + QLatin1String(get.proposedSuffix);
}

void ShowSystemReport(PageTools& page, const FileOpsRow& row) {
    // The buffer is zero-filled, and strnlen below stops at its end, so the text never runs past
    // the buffer even when the machine fills it all.
    std::vector<char> buffer(row.report.bufferSize, '\0');
    const int length = WithController(
        [&](C3DAllController& c) { return c.getSystemReport(buffer.data(), static_cast<int>(buffer.size())); }, -1);
    // -1 counts as failure; it is also the fallback value passed to WithController.
    if (length == -1) {
        page.Message("Failed to get system report");
        return;
    }
    QString text = QString::fromLatin1(buffer.data(), static_cast<qsizetype>(strnlen(buffer.data(), buffer.size())));
    // The tail is added only when the machine's status can be read.
    if (const auto status = ReadMachineStatus())
        text += ReportTail(row.report.paddedDate, status::State(*status), QDateTime::currentDateTime());
    // The row decides whether the report is logged before it is shown, after it closes, or both.
    if (row.report.logBeforeShowing) page.LogP("Opened report");
    CReportDlg dialog(text, &page.Page());
    dialog.exec();
    if (row.report.logAfterClosing) page.LogP("Opened report");
}

void GetParameter(PageTools& page, const FileOpsRow& row) {
    const ParameterGetOps& get = row.get;
    // The block is as large as the row's bufferSize; the machine writes at most that much.
    std::vector<char> block(get.bufferSize);
    const auto read = [&] {
        return WithController(
            [&](C3DAllController& c) { return c.readParameterFile(block.data(), static_cast<int>(block.size())); }, -1);
    };
    // A length past the buffer is no block the machine handed over: nothing is read
    // beyond what the buffer holds.
    const auto succeeded = [&](int length) {
        // With emptyBlockFails a length of 0 is a failure, otherwise 0 bytes are saved. With a
        // 10000-byte buffer a length of 10001 fails either way.
        return (get.emptyBlockFails ? length > 0 : length >= 0) && length <= static_cast<int>(block.size());
    };
    int length = -1;
    // A read-first model reads before the dialog; the others read only once a file has been
    // chosen.
    if (get.readFirst) length = read();
    const std::string model = WithController([](C3DAllController& c) { return c.getModelName(); }, std::string());
    // The serial number is fetched only when a name will be proposed.
    const QString proposed = ProposedParameterName(get, model, get.proposedSuffix ? SerialOf(g_pController) : std::string(),
                                                   QDateTime::currentDateTime());
    const QString path = prompt().saveFileName(QString(), proposed, QLatin1String(get.filter));
    // A cancelled dialog ends the get without a log line, even after a read-first read.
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
    // A jog still running would go on unseen while the file dialog is up.
    if (MainDialogLink* link = mainDialogLink()) link->EndPanelMove();
    const QString path = prompt().openFileName(QString(), kAllFiles);
    if (path.isEmpty()) return;
    // Any size opens; the size is tested against the machine below.
    const halvik::OutsideFile file = OpenChosenFile(page, path, kAnySize);
    if (!file) return;
    // A block of another size than the machine's would be taken as garbage; it is not sent.
    const uint64_t size = file.Size();
    // A read with no buffer gives the size the machine's parameters take; when that is not
    // positive, only the row's bufferSize bounds the file.
    const int expected = WithController([](C3DAllController& c) { return c.readParameterFile(nullptr, 0); }, -1);
    // Example: with the machine reporting 8192 bytes, a 9000-byte file is refused and the message
    // names 8192; with no answer and a 10000-byte limit, a 20000-byte file is refused and names
    // 10000.
    if (size == 0 || size > static_cast<uint64_t>(put.bufferSize) ||
        (expected > 0 && size != static_cast<uint64_t>(expected))) {
        page.Message(QStringLiteral("%1 is not a parameter file of this machine:\nit holds %2 bytes, the machine's "
                                    "parameters take %3 bytes.")
                         .arg(path)
                         .arg(size)
                         .arg(expected > 0 ? expected : put.bufferSize));
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::string data;
    // The bytes come from the checked descriptor; a failed read skips the send.
    const bool written = file.ReadAll(data) && WithController(
                                                   [&](C3DAllController& c) {
                                                       return c.writeParameterFile(data.data(),
                                                                                   static_cast<int>(data.size()));
                                                   },
                                                   false);
    QApplication::restoreOverrideCursor();
    if (!written) {
        page.LogP("Failed to put the parameter");
        return;
    }
    MainDialogLink* link = mainDialogLink();
    // Where the row asks for it, the panel's refresh stops before the box and the device manager,
    // as the machine is about to restart.
    if (put.stopPanelTimers && link) link->StopPanelTimers();
    Log(page, put.successLog, "Put Parameter");
    if (put.box) page.Info(put.box);
    // The main dialog runs its connect road again, which also rebuilds the tabs.
    if (put.runDeviceManager && link) link->RunDeviceManager();
}

bool SendDataFile(PageTools& page, const FileOpsRow& row, const QString& path) {
    if (path.isEmpty()) {
        page.Message("Select the file address.");
        return false;
    }
    bool sent = false;
    // The VSP-30T route hands the library the file's name, not an opened descriptor, and logs
    // whether or not it succeeds.
    if (row.send == SendRoute::OutputFile) {
        sent = WithController(
            [&](C3DAllController& c) { return c.outputFile(VSP30TForm{}, path.toStdString(), "output"); }, false);
        if (!sent) page.Message("Failed to output file");
        page.LogP("Output File");
        return sent;
    }
    if (row.send == SendRoute::PrintStream) {
        // Opened once without waiting (a FIFO has no writer), checked to be a regular file
        // the printer takes, and handed to the library by its descriptor: the library
        // reads what was checked here, never the name again.
        const halvik::OutsideFile opened = OpenChosenFile(page, path, kMaxPrintFileBytes);
        if (!opened) return false;
        // The library gets the descriptor already checked; the path goes with it.
        DeviceFile job = DeviceFile::Opened(opened.Descriptor(), path.toStdString());
        sent = WithController([&](C3DAllController& c) { return c.printStream(job, nullptr); }, false);
        if (!sent) {
            page.Message("Failed to output file");
            return false;
        }
        page.LogP("Output File");
        return true;
    }
    // The other routes read the whole file and send the bytes in one call.
    const halvik::OutsideFile file = OpenChosenFile(page, path, kAnySize);
    if (!file) {
        page.LogP("Output File");
        return false;
    }
    const std::optional<QByteArray> read = ReadWhole(page, file);
    if (!read) return false;
    const QByteArray& data = *read;
    // An empty file is refused with its own message and still logged below.
    if (data.isEmpty()) {
        page.Message("Failed to read file");
    } else {
        sent = WithController(
            [&](C3DAllController& c) {
                // JobData sends a job named "output"; Data sends the bytes as they are.
                return row.send == SendRoute::JobData ? c.sendJobData(data.constData(), data.size(), "output")
                                                      : c.sendData(data.constData(), data.size());
            },
            false);
        if (!sent) page.Message("Failed to output file");
    }
    // Logged whether the send succeeded or not.
    page.LogP("Output File");
    return sent;
}

bool InstallFirmware(PageTools& page, const FileOpsRow& row, const QString& path) {
    // Only rows with firmware settings may come here; the pointer is dereferenced without a test.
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
    // When the phase reads 1 the ready check and the update-mode request are skipped.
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
    // A model name fixed in the settings is used as it stands; otherwise the machine is asked, and
    // an empty answer stops the installation.
    std::string model = fw.fixedModelName ? fw.fixedModelName : std::string();
    if (!fw.fixedModelName) {
        model = WithController([](C3DAllController& c) { return c.getModelName(); }, std::string());
        if (model.empty()) {
            page.Message("Failed to get model name");
            return false;
        }
    }
    // The printer to reconnect to: the name fixed in the settings, or the one the adapter has open
    // now.
    const std::string printer = fw.connectName ? std::string(fw.connectName)
                                               : WithController([](C3DAllController& c) {
                                                     return c.getActivePrinterName();
                                                 }, std::string());

    CUpFirmDlg box;
    box.ShowProgress(&page.Page(), kInstallingText);
    box.Progress()->setRange(0, 100);
    box.Progress()->setValue(0);
    // A failure after the reconnection waits three seconds under a wait cursor, tells the model's
    // failure text, drops the adapter and closes the progress box.
    const auto fail = [&] {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        PageSleep(3000);
        QApplication::restoreOverrideCursor();
        page.Message(fw.failureText);
        DropLostMachine();
        box.DestroyWindow();
        return false;
    };

    // The machine restarts its link in update mode here; a failed tested reconnection has already
    // told the user.
    if (!Reconnect(page, model, printer, fw.reopenWaitMs, fw.connects)) return false;
    // Cancel is looked at only here, after the reconnection and before any byte is sent.
    if (box.CancelPressed()) {
        page.Message("Cancelled");
        box.DestroyWindow();
        return false;
    }
    box.Progress()->setValue(10);
    box.PumpMessages();
    if (!SendDataFile(page, row, path)) return fail();

    // The update counts as written from 85 percent on. The bar shows the percent plus 15, capped
    // at 100: 50 shows as 65, 90 as 100.
    const bool written = PollUpdate([](uint32_t percent) { return percent >= 85; },
                                    [&](uint32_t percent) {
                                        box.Progress()->setValue(std::min<int>(100, static_cast<int>(percent) + 15));
                                        box.PumpMessages();
                                    });
    if (!written) return fail();
    // Waits a moment before the success box.
    PageSleep(1500);
    page.Info(fw.successText);
    page.LogP("Updated Firmware");
    box.DestroyWindow();
    // The models whose settings ask for it run the connect road again, so the dialog finds the
    // updated machine.
    if (fw.runDeviceManagerAfter)
        if (MainDialogLink* link = mainDialogLink()) link->RunDeviceManager();
    return true;
}

QByteArray CutData(int resourceId) {
    // The static initializer registers the resources on the first call only.
    static const bool registered = (RegisterCutData(), true);
    (void)registered;
    // The resources are named by their number under ":/CUT_DATA/"; a missing one gives an empty
    // array, which callers treat as failure.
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
            // Only the Data route uses sendData here; every other route sends a job named
            // "output".
            return row.send == SendRoute::Data ? c.sendData(data.constData(), data.size())
                                               : c.sendJobData(data.constData(), data.size(), "output");
        },
        false);
    if (!sent) page.Message("Failed to send data");
    return sent;
}

}  // namespace tecuma

namespace tecuma {

int Nmr25FirmwareType(PageTools& page, const QString& path) {
    // Without a connection no type is read and nothing is said.
    if (!page.Page().Connected()) return -1;
    if (path.isEmpty()) {
        page.Message("Select the file address.");
        return -1;
    }
    const halvik::OutsideFile file = OpenChosenFile(page, path, kAnySize);
    if (!file) return -1;
    const std::optional<QByteArray> data = ReadWhole(page, file);
    if (!data) return -1;
    if (data->isEmpty()) {
        page.Message("Failed to read file");
        return -1;
    }
    page.LogP("Output File");
    // The file's first byte names the unit; any other byte gives -1.
    switch (data->at(0)) {
        case 'M': return kNmr25Main;
        case 'C': return kNmr25Carriage;
        case 'P': return kNmr25Panel;
        default: return -1;
    }
}

// No value means the dialog was cancelled; an empty string means a file of another type was
// refused after a message. `unit` indexes kSelect, so it must be 0, 1 or 2.
std::optional<QString> BrowseNmr25Firmware(PageTools& page, int unit) {
    static const char* const kSelect[] = {"Please select Main firmware", "Please select Carriage firmware",
                                          "Please select Panel firmware"};
    const QString path = prompt().openFileName(QString(), kFirmwareFilter);
    if (path.isEmpty()) return std::nullopt;
    // An unreadable file also gives -1 here and is refused the same way.
    if (Nmr25FirmwareType(page, path) != unit) {
        page.Message(kSelect[unit]);
        return QString();
    }
    return path;
}

namespace {

// One unit of the NMR-25: update mode for its type, a fresh link, the file, the polls.
bool InstallNmr25Unit(PageTools& page, const QString& path) {
    // The type is read again from the file, so the machine enters update mode for what the file
    // holds.
    const int type = Nmr25FirmwareType(page, path);
    if (type < 0) {
        page.Message("UnKnown Firmware Type.");
        return false;
    }
    if (!ReadMachineStatus()) {
        page.Message("getting system status was failed");
        return false;
    }
    if (!WithController([&](C3DAllController& c) { return c.enterUpdateMode(static_cast<uint8_t>(type)); }, false)) {
        page.Message("Failed to enter updatemode\r\nRestart the machine and try it again.");
        return false;
    }
    // A fresh link, the file sent through the NMR-25 row's Data route, then polling until exactly
    // 100 percent; the first failure stops the chain.
    return Nmr25Reconnect(page) && SendDataFile(page, FileOpsOf(ModelId::NMR25), path) &&
           PollUpdate([](uint32_t percent) { return percent == 100; },
                      [&](uint32_t) {
                          // Each poll lets the page refresh its controls, when it has set a
                          // callback.
                          if (page.updateControls) page.updateControls();
                      });
}

}  // namespace

bool Nmr25Reconnect(PageTools& page) {
    // The name and printer come from the adapter now open, before Reconnect drops it.
    const std::string model = WithController([](C3DAllController& c) { return c.getModelName(); }, std::string());
    const std::string printer =
        WithController([](C3DAllController& c) { return c.getActivePrinterName(); }, std::string());
    if (model.empty()) {
        page.Message("Failed to get model name");
        return false;
    }
    // A tested reconnection with an eight-second wait.
    return Reconnect(page, model, printer, 8000);
}

bool InstallNmr25Firmware(PageTools& page, const QString& main, const QString& carriage, const QString& panel) {
    // All three files are required before anything is sent.
    if (main.isEmpty() || carriage.isEmpty() || panel.isEmpty()) {
        page.Message("Select all three firmware files.");
        return false;
    }
    CUpFirmDlg box;
    box.ShowProgress(&page.Page(),
                     "Installing Firmware...\r\nDo not switch off the power or\r\ndisconnect the cable until "
                     "finishing installation.\r\n\nPanel shows which Firmware Type is installing,\r\nMake sure you "
                     "selected correct firmware.");
    box.Progress()->setRange(0, 100);
    const auto progress = [&](int value) {
        box.Progress()->setValue(value);
        box.PumpMessages();
    };
    // The bar starts at 30; each finished unit moves it to its own mark.
    progress(30);
    const auto endUnit = [&] {
        // Ends update mode and reconnects; both must succeed to go on.
        return WithController([](C3DAllController& c) { return c.endUpdateMode(); }, false) && Nmr25Reconnect(page);
    };
    const struct {
        const QString& path;
        int progressAfter;
    } units[] = {{main, 60}, {carriage, 90}, {panel, 100}};
    for (size_t i = 0; i < std::size(units); ++i) {
        if (!InstallNmr25Unit(page, units[i].path)) {
            page.Message("Failed to update.");
            // A failed unit leaves the machine without an adapter, and the dialog shows it lost.
            DropLostMachine();
            return false;
        }
        progress(units[i].progressAfter);
        // Between units the machine leaves update mode and restarts its link; a machine
        // that does not come back ends the installation (the reconnection has said so).
        if (i + 1 < std::size(units) && !endUnit()) return false;
    }
    page.Info("Success to update.\nPlease restart the machine.");
    page.LogP("Updated Firmware");
    box.DestroyWindow();
    // The main dialog's connect road runs again to find the updated machine.
    if (MainDialogLink* link = mainDialogLink()) link->RunDeviceManager();
    return true;
}

bool InstallZpm17Firmware(PageTools& page, const QString& path) {
    if (path.isEmpty()) {
        page.Message("Select the file address.");
        return false;
    }
    // A machine not ready for a job is refused before update mode is requested.
    if (!ReadyForJob(ReadMachineStatus())) {
        page.Message("ZPM is busy.");
        return false;
    }
    if (!WithController([](C3DAllController& c) { return c.enterUpdateMode(0); }, false)) {
        page.Message("Failed to enter updatemode");
        return false;
    }
    CUpFirmDlg box;
    box.ShowProgress(&page.Page(), kInstallingText);
    box.Progress()->setRange(0, 100);
    box.Progress()->setValue(0);
    // The model name is also the printer name passed to Reconnect.
    const std::string model = "Halvik ZPM-17";
    if (!Reconnect(page, model, model, 3000)) return false;
    if (box.CancelPressed()) {
        page.Message("Cancelled");
        return false;
    }
    box.Progress()->setValue(10);
    box.PumpMessages();
    // No polling follows: the user is told to restart the machine once its power button lights
    // steadily.
    if (!SendDataFile(page, FileOpsOf(ModelId::ZPM17), path)) return false;
    page.LogP("Send Firmware");
    page.Info("Please restart ZPM-17 after Power button changes from blinking to lighting on.");
    return true;
}

bool SendZpm17SlopeTest(PageTools& page) {
    if (!ReadyForJob(ReadMachineStatus())) {
        page.Message("ZPM is busy.");
        return false;
    }
    // Resource 177 is written to the user's private folder and sent through the ZPM-17 row's
    // route, which opens it again by descriptor.
    const QByteArray data = CutData(177);
    if (data.isEmpty()) {
        page.Message("Failed to get res");
        return false;
    }
    const QString path = WriteTemporary(page, "SlopeTest.txt", data);
    return !path.isEmpty() && SendDataFile(page, FileOpsOf(ModelId::ZPM17), path);
}

void RunZpm17Aging(PageTools& page, bool withPrint) {
    // With print uses resource 179 and its own file name; without, 178.
    const int resource = withPrint ? 179 : 178;
    const QString name = withPrint ? "Aging_Print.prn" : "Aging_noPrint.prn";
    // The job object is made before the ready check and lives for the whole loop.
    LongJob job(page);
    if (!ReadyForJob(ReadMachineStatus())) {
        page.Message("ZPM is busy.");
        return;
    }
    // Each round writes and prints the file again; the loop goes on while each job ends as
    // kJobDone.
    for (;;) {
        const QByteArray data = CutData(resource);
        if (data.isEmpty()) {
            page.Message("Failed to get res");
            return;
        }
        const QString path = WriteTemporary(page, name, data);
        if (path.isEmpty()) return;
        // The job is handed to the library by its path on disk.
        DeviceFile print = DeviceFile::OnDisk(path.toStdString());
        // A printer that refuses the job would refuse it again on every round.
        if (!WithController([&](C3DAllController& c) { return c.printStream(print, nullptr); }, false)) {
            page.Message("Failed to output file");
            return;
        }
        if (job.Wait() != kJobDone) return;
    }
}

}  // namespace tecuma
