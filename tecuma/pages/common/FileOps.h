#pragma once
// Moving files and blocks between the PC and a machine: the system report, the
// parameter block, data files, firmware and the test data the service tool carries.
// One routine per operation; what differs between models is a row of FileOpsRow.
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

#include "tecuma/pages/common/PageTools.h"

namespace tecuma {

enum class ModelId { VSP30T, NMR25, ZPM17, KTR6, KTR6H, KTR72C };

enum class LogStyle { Printer, Model };  // P and M lines
enum class SendRoute { OutputFile, JobData, Data, PrintStream };

struct ReportOps {
    int bufferSize;
    bool paddedDate;  // "\n%d-%s-%s %s%s" with two-digit fields, else "\n%d-%d-%d %d:%d"
    bool logBeforeShowing;
    bool logAfterClosing;
};

struct ParameterGetOps {
    bool readFirst;            // read the block, then ask for the file name
    int bufferSize;
    const char* proposedSuffix;  // after the "<model>-<serial>-<date>-<time>" stem; null: no name
    const char* filter;
    bool emptyBlockFails;
    LogStyle log;
};

struct ParameterPutOps {
    int bufferSize;
    bool stopPanelTimers;
    const char* box;  // null: none
    bool runDeviceManager;
    LogStyle successLog;
};

// The single-file firmware road.
struct FirmwareOps {
    bool needsReadyState;
    const char* updateModeRefused;
    uint32_t reopenWaitMs;
    const char* fixedModelName;  // the new adapter's model; null: the model kept before closing
    const char* connectName;     // null: the printer kept before closing
    bool connects;               // false: the new adapter connects itself, untested
    const char* successText;
    const char* failureText;
    bool runDeviceManagerAfter;
};

struct FileOpsRow {
    ModelId model;
    ReportOps report;
    ParameterGetOps get;
    ParameterPutOps put;
    SendRoute send;
    const FirmwareOps* firmware;  // null: the model has its own road
};

const FileOpsRow& FileOpsOf(ModelId model);

// What is appended to a system report: the initialisation notice while the machine
// starts up (states 0, 1, 8 and 9), then the date line.
QString ReportTail(bool paddedDate, uint32_t machineState, const QDateTime& now);
// The proposed parameter file name of a model, or empty.
QString ProposedParameterName(const ParameterGetOps& get, const std::string& modelName, const std::string& serial,
                              const QDateTime& now);

// File dialog filters of the browse buttons: data files, and firmware of the VSP-30T,
// NMR-25 and KTR models, and of the ZPM-17.
constexpr char kDataFileFilter[] = "*.prn (*.prn);;*.txt (*.txt);;*.nc (*.nc);;*.all (*.*)";
constexpr char kFirmwareFilter[] = "rfw (*.rfw)";
constexpr char kZpm17FirmwareFilter[] = "*.rfw (*.rfw);;*.all (*.*)";

// Largest data file the send routines take; a larger one is refused whole.
constexpr qint64 kMaxSendBytes = 1000000;

// Polls of a firmware installation, one second apart.
constexpr int kFirmwarePolls = 61;

void ShowSystemReport(PageTools& page, const FileOpsRow& row);
void GetParameter(PageTools& page, const FileOpsRow& row);
void PutParameter(PageTools& page, const FileOpsRow& row);
// Sends a data file by the model's route; true when the machine took it.
bool SendDataFile(PageTools& page, const FileOpsRow& row, const QString& path);
// The single-file firmware road; true when the machine reported the new firmware written.
bool InstallFirmware(PageTools& page, const FileOpsRow& row, const QString& path);

// The NMR-25 firmware files: the first byte names the unit.
enum Nmr25Unit : int { kNmr25Main = 0, kNmr25Carriage = 1, kNmr25Panel = 2 };
// The unit of a firmware file, or -1 (told to the user) when it names none or cannot be read.
int Nmr25FirmwareType(PageTools& page, const QString& path);
// Asks for the firmware file of `unit`: the path chosen; an empty path (the page clears
// its field) when the file is of another unit or unreadable, after telling the user;
// nothing when the user chose no file.
std::optional<QString> BrowseNmr25Firmware(PageTools& page, int unit);
// Drops the adapter and connects a new one to the same printer once the machine has
// restarted its link (8 s); the main dialog follows.
bool Nmr25Reconnect(PageTools& page);
// Installs main, carriage and panel firmware in turn, reconnecting between units.
bool InstallNmr25Firmware(PageTools& page, const QString& main, const QString& carriage, const QString& panel);

// The ZPM-17 road: the file goes as a print job once the printer has restarted its link.
bool InstallZpm17Firmware(PageTools& page, const QString& path);

// Test data carried as resources of type "CUT_DATA", by resource number.
QByteArray CutData(int resourceId);
// Sends mill test data whole (sendJobData on the KTR models, sendData on the NMR-25).
bool SendMillTestData(PageTools& page, const FileOpsRow& row, int resourceId);
// The ZPM-17 slope test print, sent from a file in the user's own folder.
bool SendZpm17SlopeTest(PageTools& page);
// Prints the aging job again and again until Cancel, an error or a refused job.
void RunZpm17Aging(PageTools& page, bool withPrint);

}  // namespace tecuma
