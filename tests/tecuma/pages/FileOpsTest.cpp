// Report, parameter, data-file, firmware and test-data operations of every model, run
// against a fake adapter with real files, scripted prompts and a fake clock.
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/OutsideFile.h"
#include "tecuma/app/ProgressBox.h"
#include "tecuma/pages/common/FileOps.h"
#include "tecuma/pages/ktr6/KTR6Pages.h"
#include "tecuma/pages/nmr25/NMR25Pages.h"
#include "tecuma/pages/zpm17/ZPM17Pages.h"
#include "tests/support/tecuma/PagesTestSupport.h"

using namespace tecuma;
using namespace pagetest;

namespace {

// Exercises the page-level file operations (system report, parameter get and put, data files,
// firmware installs, ZPM-17 and mill test data) against a fake machine, using real files in a
// temporary folder, a scripted prompt and a fake clock. The fixture owns a PageWorld, a page, the
// PageTools bound to them, and one shared Script that every fake adapter reads its answers from
// and records its calls into. Most tests are table-driven: each row reconnects, clears what the
// script recorded, writes real files, queues file names for the prompt, runs one operation, then
// checks the recorded calls, the prompt messages and the first line of the log text. OutsideFiles
// adds a writer-less FIFO and a sparse file, and drives real pages through their buttons.
class FileOpsTest : public ::testing::Test {
protected:
    // Declared before page and tools because both take &world.log, and members are initialised in
    // declaration order. The world holds the log, the scripted prompt (queued file names, shown
    // messages), the link record, the fake clock and the folder that File builds paths in.
    PageWorld world;
    CPageDlg page{&world.log};
    // Tools act on the fixture's page and log. ConnectedFlag is passed as the gate.
    PageTools tools{page, &world.log, PageGate::ConnectedFlag};
    // Shared so that state set here before an operation reaches adapters created during it, as
    // firmware installs do through FakeAdapters. Tests read back what the adapters recorded:
    // calls, sent bytes and written blocks.
    std::shared_ptr<Script> script = std::make_shared<Script>();

    // Sets both the model and the printer name to the model. FirmwareRoadDetails overrides the
    // printer afterwards so that a reconnect to the kept name can be told apart. Only the
    // controller is replaced. Recorded calls and flags on the script stay, which is why rows call
    // Clear themselves.
    void Connect(const std::string& model) {
        script->model = model;
        script->printer = model;
        setController(FakeMachine(script));
    }
    // Firmware roads make their new adapters on the same script.
    ControllerMakerScope FakeAdapters() {
        // Each adapter the code under test makes is logged in created, which Created checks, and
        // it is bound to the same script. The returned scope must outlive the install calls, so
        // tests keep it in a local for the whole test.
        return ControllerMakerScope([this](const std::string& model) {
            script->created.push_back(model);
            return FakeMachine(script);
        });
    }
    // Counts over the whole log text, which builds up across rows. Callers compare a count taken
    // before with one taken after.
    int LogCount(const QString& line) const { return world.log.Text().count(line); }
    // An ASSERT here ends only this helper, not the test. A failed open or short write still
    // records a failure but lets the row go on.
    void WriteFile(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    // Returns the marker instead of empty bytes when the file cannot be opened. A missing file
    // then fails even an expected empty block, such as the NMR-25 row that saves an empty file.
    static QByteArray ReadFile(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
};

// Each row sets the state that status reads return and expects the report buffer size, whether the
// initializing banner appears, and how many "Opened report" lines the log gains. The last call
// uses reportFails to check the error box.
TEST_F(FileOpsTest, SystemReportPerModel) {
    struct Row {
        const char* model;
        ModelId id;
        uint32_t state;
        int bufferSize;
        bool initialising;
        int openedLines;
    };
    const Row rows[] = {
        {"Halvik VSP-30T", ModelId::VSP30T, 2, 5120, false, 1},
        {"Halvik VSP-30T", ModelId::VSP30T, 8, 5120, true, 1},
        {"Halvik NMR-25", ModelId::NMR25, 1, 1000000, true, 2},
        {"Halvik KTR-6H", ModelId::KTR6H, 10, 1000000, false, 2},
        {"Halvik ZPM-17", ModelId::ZPM17, 9, 1000000, true, 1},
    };
    for (const auto& r : rows) {
        Connect(r.model);
        script->steady = {r.state, 0};
        // Taken per row because earlier rows' lines stay in the log. For example, an NMR-25 row
        // that adds two lines shows as before+2.
        const int before = LogCount("Opened report");
        auto shown = std::make_shared<QString>();
        // A zero-delay shot runs once the modal report dialog's event loop spins. It captures the
        // reportEdit text and closes the dialog, without which ShowSystemReport would not return.
        // The ASSERT inside the lambda only leaves the lambda.
        QTimer::singleShot(0, [shown] {
            QWidget* modal = QApplication::activeModalWidget();
            ASSERT_NE(modal, nullptr);
            *shown = modal->findChild<QPlainTextEdit*>("reportEdit")->toPlainText();
            modal->close();
        });
        ShowSystemReport(tools, FileOpsOf(r.id));
        EXPECT_EQ(script->reportBufferSize, r.bufferSize) << r.model;
        EXPECT_TRUE(shown->startsWith("REPORT")) << r.model;
        EXPECT_EQ(shown->contains(" -- THIS REPORT IS IN INITIALIZING -- "), r.initialising) << r.model;
        EXPECT_EQ(LogCount("Opened report") - before, r.openedLines) << r.model;
    }
    script->reportFails = true;
    ShowSystemReport(tools, FileOpsOf(ModelId::VSP30T));
    EXPECT_EQ(world.prompt.messages.last(), "Failed to get system report");
}

// Worked example for 4 March 2026, 05:07. The unpadded tail reads "2026-3-4 5:7" and the padded
// one "2026-03-04 0507". A zero third argument puts the initializing banner before the stamp.
// Names join model tag, serial and padded stamp. An empty serial leaves a doubled dash
// ("ZPM17--…"), and VSP-30T proposes no name at all.
TEST_F(FileOpsTest, ReportTailAndProposedNames) {
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 7));
    EXPECT_EQ(ReportTail(false, 2, when), "\n2026-3-4 5:7");
    EXPECT_EQ(ReportTail(true, 2, when), "\n2026-03-04 0507");
    EXPECT_EQ(ReportTail(false, 0, when), "\n -- THIS REPORT IS IN INITIALIZING -- \n2026-3-4 5:7");
    EXPECT_EQ(ProposedParameterName(FileOpsOf(ModelId::NMR25).get, "Halvik NMR-25", "ABC1234", when),
              "NMR25-ABC1234-20260304-0507_prameter.dat");
    EXPECT_EQ(ProposedParameterName(FileOpsOf(ModelId::ZPM17).get, "Halvik ZPM-17", "", when),
              "ZPM17--20260304-0507-PARAMETER");
    EXPECT_EQ(ProposedParameterName(FileOpsOf(ModelId::VSP30T).get, "Halvik VSP-30T", "X", when), "");
}

TEST_F(FileOpsTest, ParameterGetSavesTheBlockOrLeavesTheFileAlone) {
    struct Row {
        const char* model;
        ModelId id;
        int result;  // 0: the block as the machine holds it
        std::string block;
        bool saved;
        bool modelLog;
    };
    // The binary block is built with an explicit length of 10 (three control bytes, six letters,
    // 0xff) so the leading NUL stays in the std::string. A string literal alone would stop at the
    // NUL. The 10001 rows ask for more bytes than the buffer holds.
    const Row rows[] = {
        {"Halvik VSP-30T", ModelId::VSP30T, 0, std::string("\0\1\2binary\xff", 10), true, false},
        {"Halvik VSP-30T", ModelId::VSP30T, -1, "", false, false},
        {"Halvik KTR-6", ModelId::KTR6, 0, "", false, false},  // an empty block is a failure here
        {"Halvik KTR-6H", ModelId::KTR6H, 0, "block", true, false},
        {"Halvik NMR-25", ModelId::NMR25, 0, "", true, false},  // and an empty file here
        {"Halvik ZPM-17", ModelId::ZPM17, 0, "zpm", true, true},
        {"Halvik ZPM-17", ModelId::ZPM17, -1, "", false, true},
        {"Halvik VSP-30T", ModelId::VSP30T, 10001, "", false, false},  // longer than the buffer
        {"Halvik KTR-6H", ModelId::KTR6H, 10001, "", false, false},
    };
    int n = 0;
    for (const auto& r : rows) {
        Connect(r.model);
        script->parameters = r.block;
        script->parameterResult = r.result;
        // Each row gets its own file, pre-filled, so a failed get can be seen to leave the
        // previous contents untouched.
        const QString path = world.File(QString("param%1.dat").arg(n++));
        WriteFile(path, "previous contents");
        world.prompt.fileNames.push_back(path);
        world.log.SetModelName("MODEL");
        GetParameter(tools, FileOpsOf(r.id));
        const QString line = r.saved ? "Saved Parameter" : "Failed to get the parameter";
        EXPECT_TRUE(world.log.Text().section('\n', 0, 0).endsWith(line)) << r.model;
        // The comparison builds the QByteArray from data() and size(), keeping the embedded NUL
        // and 0xff. A saved file must match the machine's block byte for byte.
        EXPECT_EQ(ReadFile(path), r.saved ? QByteArray(r.block.data(), r.block.size()) : QByteArray("previous contents"))
            << r.model << " " << r.result;
    }
    // The proposed names carry the machine's serial number.
    ASSERT_GE(world.suggestedNames.size(), 6);
    // One suggestion is made per row in row order. Index 0 is the first VSP-30T row (no proposal),
    // 3 is the KTR-6H row and 5 the first ZPM-17 row. ABC1234 is the serial the fake machine
    // reports.
    EXPECT_EQ(world.suggestedNames[0], "");
    EXPECT_TRUE(world.suggestedNames[3].startsWith("KTR6H-ABC1234-")) << world.suggestedNames[3].toStdString();
    EXPECT_TRUE(world.suggestedNames[3].endsWith("_prameter.dat"));
    EXPECT_TRUE(world.suggestedNames[5].startsWith("ZPM17-ABC1234-")) << world.suggestedNames[5].toStdString();

    // A cancelled dialog reads nothing on the dialog-first models.
    Connect("Halvik VSP-30T");
    // Every queued name was used by the rows, so the scripted file dialog comes back without a
    // name here. Nothing may then be read from the machine.
    script->Clear();
    GetParameter(tools, FileOpsOf(ModelId::VSP30T));
    EXPECT_FALSE(script->Has("readParameterFile"));
}

TEST_F(FileOpsTest, ParameterPutChecksTheSizeFirst) {
    struct Row {
        const char* model;
        ModelId id;
        QByteArray file;
        bool written;
        std::vector<std::string> link;
        const char* box;
    };
    // 100 bytes is the size the accepting rows use. The 99-byte and empty rows show that a file
    // one byte short, or empty, is refused with "is not a parameter file" before any write or link
    // call.
    const QByteArray block(100, 'p');
    const Row rows[] = {
        {"Halvik VSP-30T", ModelId::VSP30T, block, true, {},
         "Put the parameter.\nthe machine restarts, then pramater will be replaced."},
        {"Halvik KTR-6H", ModelId::KTR6H, block, true, {"StopPanelTimers", "RunDeviceManager"},
         "Restart KTR-6H, then pramater will be replaced."},
        {"Halvik NMR-25", ModelId::NMR25, block, true, {"StopPanelTimers", "RunDeviceManager"}, nullptr},
        {"Halvik VSP-30T", ModelId::VSP30T, QByteArray(99, 'p'), false, {}, nullptr},
        {"Halvik KTR-6", ModelId::KTR6, QByteArray(), false, {}, nullptr},
    };
    int n = 0;
    for (const auto& r : rows) {
        Connect(r.model);
        // Resets every record the row checks (written bytes, calls, link calls, messages), so each
        // row sees only its own effects.
        script->written.clear();
        script->Clear();
        world.link.calls.clear();
        world.prompt.messages.clear();
        const QString path = world.File(QString("put%1.dat").arg(n++));
        WriteFile(path, r.file);
        world.prompt.fileNames.push_back(path);
        PutParameter(tools, FileOpsOf(r.id));
        // The link calls differ by model. KTR-6H and NMR-25 stop the panel timers and run the
        // device manager after writing, while VSP-30T makes none.
        EXPECT_EQ(script->Has("writeParameterFile"), r.written) << r.model;
        EXPECT_EQ(world.link.calls, r.link) << r.model;
        if (r.written) {
            EXPECT_EQ(QByteArray::fromStdString(script->written), r.file);
            EXPECT_EQ(world.prompt.messages.size(), r.box ? 1 : 0);
            if (r.box) {
                EXPECT_EQ(world.prompt.messages.last(), r.box);
            }
        } else {
            ASSERT_EQ(world.prompt.messages.size(), 1) << r.model;
            EXPECT_TRUE(world.prompt.messages.last().contains("is not a parameter file")) << r.model;
        }
    }
    // The machine refuses the block.
    Connect("Halvik VSP-30T");
    // With accept off, the fake refuses the write. The failure must then be the newest log line.
    script->accept = false;
    const QString path = world.File("refused.dat");
    WriteFile(path, block);
    world.prompt.fileNames.push_back(path);
    PutParameter(tools, FileOpsOf(ModelId::VSP30T));
    EXPECT_TRUE(world.log.Text().section('\n', 0, 0).endsWith("Failed to put the parameter"));
}

// The size limit is inclusive: a file of exactly kMaxSendBytes goes, and one byte more is refused
// before anything is sent. A zero-byte file is refused as unreadable. Each model goes through its
// own library call, named in the row.
TEST_F(FileOpsTest, DataFilesGoWholeOrNotAtAll) {
    struct Row {
        const char* model;
        ModelId id;
        qint64 size;
        const char* call;  // null: nothing sent
        const char* message;
    };
    const Row rows[] = {
        {"Halvik KTR-6", ModelId::KTR6, 1000, "sendJobData", nullptr},
        {"Halvik NMR-25", ModelId::NMR25, kMaxSendBytes, "sendData", nullptr},
        {"Halvik KTR-72C", ModelId::KTR72C, kMaxSendBytes + 1, nullptr,
         "The file is larger than 1000000 bytes and cannot be sent."},
        {"Halvik KTR-6H", ModelId::KTR6H, 0, nullptr, "Failed to read file"},
        {"Halvik ZPM-17", ModelId::ZPM17, 10, "printStream", nullptr},
        {"Halvik VSP-30T", ModelId::VSP30T, 10, "outputFile", nullptr},
    };
    int n = 0;
    for (const auto& r : rows) {
        Connect(r.model);
        script->Clear();
        script->sent.clear();
        world.prompt.messages.clear();
        const QString path = world.File(QString("data%1.prn").arg(n++));
        WriteFile(path, QByteArray(r.size, 'd'));
        EXPECT_EQ(SendDataFile(tools, FileOpsOf(r.id), path), r.call != nullptr) << r.model;
        if (r.call) {
            EXPECT_TRUE(script->Has(r.call)) << r.model;
            // VSP-30T and ZPM-17 hand the library the file's path, so the fake records the path's
            // characters. The other models send the contents, so the recorded length is the file
            // size.
            const bool byPath = r.id == ModelId::VSP30T || r.id == ModelId::ZPM17;
            EXPECT_EQ(script->sent.size(), byPath ? static_cast<size_t>(path.size()) : static_cast<size_t>(r.size));
            EXPECT_TRUE(world.prompt.messages.isEmpty()) << r.model;
        } else {
            EXPECT_TRUE(script->Actions().empty()) << r.model;
            EXPECT_EQ(world.prompt.messages, QStringList{r.message}) << r.model;
        }
    }
    // An empty path is refused with a prompt and false before any file or machine access.
    EXPECT_FALSE(SendDataFile(tools, FileOpsOf(ModelId::KTR6), QString()));
    EXPECT_EQ(world.prompt.messages.last(), "Select the file address.");
}


// The ZPM-17 sends its files as print jobs: a file that is no print job (a FIFO without a
// writer, an endless device, a huge sparse file) is refused before the library is asked,
// and the library is handed the file that was checked, by its descriptor, so a name
// swapped for a FIFO afterwards is never opened. A block shows as this test's time-out.
TEST_F(FileOpsTest, Zpm17PrintRoadHandsOverOnlyTheFileItChecked) {
    Connect("Halvik ZPM-17");
    const QString fifo = world.File("data.fifo");
    // Nothing ever opens the FIFO for writing, so any attempt to read it by name would block. The
    // refusal has to come from checking the file type.
    ASSERT_EQ(::mkfifo(fifo.toUtf8().constData(), 0600), 0);
    const QString huge = world.File("huge.prn");
    WriteFile(huge, QByteArray());
    // Truncating an empty file to one byte past kMaxPrintFileBytes makes a sparse file that is
    // over the limit without using that much disk.
    ASSERT_EQ(::truncate(huge.toUtf8().constData(), static_cast<off_t>(kMaxPrintFileBytes) + 1), 0);
    const std::pair<QString, const char*> refused[] = {
        {fifo, "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {huge, "larger than"},
    };
    for (const auto& [path, reason] : refused) {
        SCOPED_TRACE(path.toStdString());
        script->Clear();
        world.prompt.messages.clear();
        EXPECT_FALSE(SendDataFile(tools, FileOpsOf(ModelId::ZPM17), path));
        EXPECT_TRUE(script->Actions().empty()) << "nothing sent";
        ASSERT_EQ(world.prompt.messages.size(), 1);
        EXPECT_TRUE(world.prompt.messages[0].startsWith("Cannot open " + path)) << world.prompt.messages[0].toStdString();
        EXPECT_TRUE(world.prompt.messages[0].contains(reason)) << world.prompt.messages[0].toStdString();
    }

    const QString path = world.File("job.prn");
    WriteFile(path, "checked job");
    std::string read;
    // Inside the library call, the checked name is replaced by a writer-less FIFO. Reading through
    // the descriptor the page handed over, capped at kMaxPrintFileBytes, still yields the original
    // bytes, while reopening the name would block.
    script->machine.on.printStream = [&](DeviceFile& file, const char*) {
        // The name changes hands between the page's check and the library's read.
        EXPECT_EQ(::unlink(file.Path().c_str()), 0);
        EXPECT_EQ(::mkfifo(file.Path().c_str(), 0600), 0);
        const halvik::OutsideFile opened = halvik::OutsideFile::Borrow(file.Descriptor(), kMaxPrintFileBytes);
        return opened && opened.ReadAll(read);
    };
    world.prompt.messages.clear();
    EXPECT_TRUE(SendDataFile(tools, FileOpsOf(ModelId::ZPM17), path));
    // The bytes read match the file as it was checked, so the job came from the descriptor and not
    // from the swapped name.
    EXPECT_EQ(read, "checked job");
    EXPECT_TRUE(world.prompt.messages.isEmpty());
}

// Files from outside on the roads where the page reads the file itself (data files and
// firmware of the mills, parameter files), driven through the pages' own buttons: a FIFO
// without a writer, an endless device and a huge sparse file are refused before anything
// reaches the machine, and a name swapped for a FIFO after it was browsed or checked is
// refused when it is used. A block shows as this test's time-out.
class OutsideFiles : public FileOpsTest {
protected:
    // Runs before each OutsideFiles test and creates both traps in the world's folder.
    void SetUp() override {
        fifo = world.File("swap.fifo");
        ASSERT_EQ(::mkfifo(fifo.toUtf8().constData(), 0600), 0);
        sparse = world.File("sparse.bin");
        WriteFile(sparse, QByteArray());
        // The shift is done on off_t so that 6 << 30 (6,442,450,944) is computed in a 64-bit type.
        // The same shift on a plain int would overflow.
        ASSERT_EQ(::truncate(sparse.toUtf8().constData(), off_t{6} << 30), 0);  // 6 GiB of hole
    }
    // Puts a FIFO under `path`, as another program may once the page has looked at it.
    static void SwapForFifo(const QString& path) {
        // Unlinks and then makes the FIFO under the same name. Any descriptor the page already
        // holds still points at the old file.
        ASSERT_EQ(::unlink(path.toUtf8().constData()), 0);
        ASSERT_EQ(::mkfifo(path.toUtf8().constData(), 0600), 0);
    }
    // Finds the button by object name and clicks it, so the page runs the same handler a user's
    // press would.
    static void Press(QWidget& page, const char* button) {
        auto* b = page.findChild<QPushButton*>(button);
        ASSERT_NE(b, nullptr) << button;
        b->click();
    }
    // The exact text of a refusal for a non-regular file, matched in full or as a prefix by the
    // tests.
    QString Refusal(const QString& path) const { return "Cannot open " + path + ".\nnot a regular file"; }

    QString fifo;
    QString sparse;
};

// The FIFO and /dev/zero are refused by type and the sparse file by size. The browsed row is
// written, browsed, then swapped for a FIFO, and must be refused at send time. In every row, the
// newest log line ends with "Output File".
TEST_F(OutsideFiles, MillDataFilesThatAreNoFilesAreNotSent) {
    const QString tooLarge = "The file is larger than 1000000 bytes and cannot be sent.";
    const QString browsed = world.File("browsed.nc");
    struct Row {
        QString chosen;
        bool swapAfterBrowse;
        QString message;
    };
    const Row rows[] = {
        {fifo, false, Refusal(fifo)},
        {"/dev/zero", false, Refusal("/dev/zero")},
        {sparse, false, tooLarge},
        {browsed, true, Refusal(browsed)},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.chosen.toStdString());
        Connect("Halvik KTR-6");
        // A fresh page per row keeps the path field from carrying over between rows.
        CKTR6OutputDlg page(&world.log);
        page.SetConnected(true);
        if (r.swapAfterBrowse) WriteFile(r.chosen, "G0 X0;\n");
        world.prompt.fileNames = {r.chosen};
        Press(page, "browseData");
        // Browsing keeps whatever name was chosen, even a FIFO, so on this page the refusal is
        // only checked when sending.
        ASSERT_EQ(page.findChild<QLineEdit*>("dataPath")->text(), r.chosen);
        if (r.swapAfterBrowse) SwapForFifo(r.chosen);
        script->Clear();
        world.prompt.messages.clear();
        Press(page, "send");
        EXPECT_TRUE(script->Actions().empty()) << "nothing sent";
        EXPECT_EQ(world.prompt.messages, QStringList{r.message});
        EXPECT_TRUE(world.log.Text().section('\n', 0, 0).endsWith("Output File"));
    }
    // The page is still there for a file that is one.
    Connect("Halvik KTR-6");
    CKTR6OutputDlg page(&world.log);
    page.SetConnected(true);
    const QString good = world.File("good.nc");
    WriteFile(good, "G0 X0;\n");
    world.prompt.fileNames = {good};
    Press(page, "browseData");
    Press(page, "send");
    // A regular file still sends after the refusals. KTR-6 sends the file's contents, not its
    // path.
    EXPECT_EQ(script->sent, "G0 X0;\n");
}

// The FIFO and /dev/zero get the non-regular refusal. The sparse file is a regular file, so it
// fails the parameter-size check instead. Both KTR-6 and ZPM-17 info pages must write nothing.
TEST_F(OutsideFiles, ParameterFilesThatAreNoFilesAreNotWritten) {
    struct Row {
        const char* model;
        QString chosen;
        QString message;  // the start of it
    };
    const Row rows[] = {
        {"Halvik KTR-6", fifo, Refusal(fifo)},
        {"Halvik KTR-6", "/dev/zero", Refusal("/dev/zero")},
        {"Halvik KTR-6", sparse, sparse + " is not a parameter file of this machine"},
        {"Halvik ZPM-17", fifo, Refusal(fifo)},
        {"Halvik ZPM-17", "/dev/zero", Refusal("/dev/zero")},
        {"Halvik ZPM-17", sparse, sparse + " is not a parameter file of this machine"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.model) + " " + r.chosen.toStdString());
        Connect(r.model);
        script->Clear();
        script->written.clear();
        world.prompt.messages.clear();
        world.prompt.fileNames = {r.chosen};
        std::unique_ptr<CPageDlg> page;
        // Compared as std::string because r.model is a const char*, and == on two pointers would
        // compare addresses, not text.
        if (r.model == std::string("Halvik KTR-6"))
            page = std::make_unique<CKTR6InfoDlg>(&world.log);
        else
            page = std::make_unique<CZPM17InfoDlg>(&world.log);
        page->SetConnected(true);
        Press(*page, "putParameter");
        EXPECT_FALSE(script->Has("writeParameterFile"));
        EXPECT_TRUE(script->written.empty());
        ASSERT_EQ(world.prompt.messages.size(), 1);
        EXPECT_TRUE(world.prompt.messages[0].startsWith(r.message)) << world.prompt.messages[0].toStdString();
    }
    // A parameter file of the machine's size still goes.
    Connect("Halvik KTR-6");
    CKTR6InfoDlg page(&world.log);
    page.SetConnected(true);
    const QString good = world.File("good.dat");
    WriteFile(good, QByteArray(100, 'p'));
    world.prompt.fileNames = {good};
    Press(page, "putParameter");
    // The 100-byte file is the size the parameter-put rows accept, and it reaches the machine
    // unchanged.
    EXPECT_EQ(script->written, std::string(100, 'p'));
}

// Unlike the mill data page, the NMR-25 main-firmware browse checks the file itself. A refused
// choice clears the field and repeats the unit prompt. The second half swaps a checked file during
// the upgrade.
TEST_F(OutsideFiles, Nmr25FirmwareThatIsNoFileIsNeitherTakenNorSent) {
    const ControllerMakerScope maker = FakeAdapters();
    Connect("Halvik NMR-25");
    CNMR25OutputDlg page(&world.log);
    page.SetConnected(true);
    const QString main = world.File("main.rfw"), carriage = world.File("carriage.rfw"), panel = world.File("panel.rfw");
    WriteFile(main, "M main image");
    auto* mainPath = page.findChild<QLineEdit*>("mainFirmwarePath");
    ASSERT_NE(mainPath, nullptr);
    const QString tooLarge = "The file is larger than 1000000 bytes and cannot be sent.";
    const std::pair<QString, QString> refused[] = {
        {fifo, Refusal(fifo)}, {"/dev/zero", Refusal("/dev/zero")}, {sparse, tooLarge}};
    for (const auto& [chosen, message] : refused) {
        SCOPED_TRACE(chosen.toStdString());
        // Browsing a good main file first fills the field, so the clearing by the refused browse
        // below can be seen.
        world.prompt.fileNames = {main};
        Press(page, "browseMain");
        ASSERT_EQ(mainPath->text(), main);
        world.prompt.messages.clear();
        world.prompt.fileNames = {chosen};
        Press(page, "browseMain");
        EXPECT_EQ(world.prompt.messages, (QStringList{message, "Please select Main firmware"}));
        EXPECT_TRUE(mainPath->text().isEmpty()) << "the refused file is not kept";
    }

    // Three good files browsed and checked; the main one becomes a FIFO once the machine
    // is in update mode, after the page read its unit: the upgrade sends nothing.
    WriteFile(carriage, "C carriage image");
    WriteFile(panel, "P panel image");
    world.prompt.fileNames = {main, carriage, panel};
    Press(page, "browseMain");
    Press(page, "browseCarriage");
    Press(page, "browsePanel");
    // The finished status that lets the Nmr25ThreeFileRoad "installs" row succeed. Any failure
    // here therefore comes from the swapped file.
    script->steady = {Phase(6) | Percent(100), 0};
    script->Clear();
    script->sentHistory.clear();
    world.prompt.messages.clear();
    bool swapped = false;
    // Swaps the main file only on the first entry into update mode and reports success. The page
    // has already browsed and checked the file, so the refusal must come when the file is opened
    // for sending.
    script->machine.on.enterUpdateMode = [&](uint8_t) {
        if (!swapped) SwapForFifo(main);
        swapped = true;
        return true;
    };
    Press(page, "upgrade");
    EXPECT_TRUE(swapped);
    EXPECT_TRUE(script->sentHistory.empty()) << "nothing sent";
    EXPECT_FALSE(script->Has("sendData"));
    EXPECT_EQ(world.prompt.messages, (QStringList{Refusal(main), "Failed to update."}));
}

// Each row queues statuses from the first status read on. steady is set to the queue's last entry.
// Rows set whether the machine accepts update mode and whether reconnecting works, then check the
// final box, the link calls and whether an adapter is left.
TEST_F(FileOpsTest, SingleFileFirmwareRoads) {
    struct Row {
        const char* name;
        const char* model;
        ModelId id;
        std::deque<DeviceStatus> statuses;  // from the first status read on
        bool accept;
        bool connectOk;
        bool installed;
        const char* lastMessage;
        std::vector<std::string> link;
    };
    // State 2 is what these rows treat as ready. The "vsp not ready" row with state 3 gets the
    // READY prompt and stops before update mode.
    const DeviceStatus ready{2, 0};
    // The ramp climbs from 10 to 90 percent through phases 2, 4 and 5 after the ready read.
    const std::deque<DeviceStatus> ramp{ready, {0 | Phase(2) | Percent(10), 0}, {0 | Phase(4) | Percent(50), 0},
                                        {0 | Phase(5) | Percent(90), 0}};
    const Row rows[] = {
        {"vsp installs", "Halvik VSP-30T", ModelId::VSP30T, ramp, true, true, true,
         "Success to update.\nPlease restart the machine.", {}},
        // A failed installation leaves no machine, and the main dialog hears so.
        {"vsp write error", "Halvik VSP-30T", ModelId::VSP30T, {ready, {Phase(11) | Percent(40), 0}}, true, true,
         false, "Failed to update.\nPlease restart the machine.", {"ConnectionLost"}},
        {"vsp never decides", "Halvik VSP-30T", ModelId::VSP30T, {ready}, true, true, false,
         "Failed to update.\nPlease restart the machine.", {"ConnectionLost"}},
        {"vsp not ready", "Halvik VSP-30T", ModelId::VSP30T, {{3, 0}}, true, true, false,
         "Status is not READY.\nSet Resin Vat to set the machine as READY status.", {}},
        {"vsp refuses update mode", "Halvik VSP-30T", ModelId::VSP30T, {ready}, false, true, false,
         "Failed to enter updatemode\r\nRestart the machine and try it again.", {}},
        {"ktr6h installs", "Halvik KTR-6H", ModelId::KTR6H, ramp, true, true, true,
         "Success to update.\nPlease restart KTR-6H.",
         {"SetConnection 0 Halvik KTR-6H", "SetConnection 1 Halvik KTR-6H", "RunDeviceManager"}},
        {"ktr6 cannot reconnect", "Halvik KTR-6", ModelId::KTR6, {ready}, true, false, false,
         "Failed to open printer controller", {"SetConnection 0 Halvik KTR-6", "ConnectionLost"}},
    };
    const ControllerMakerScope maker = FakeAdapters();
    for (const auto& r : rows) {
        Connect(r.model);
        script->statuses = r.statuses;
        script->steady = r.statuses.back();
        script->accept = r.accept;
        script->connectOk = r.connectOk;
        script->Clear();
        script->progressSeen.clear();
        world.link.calls.clear();
        const QString path = world.File("firmware.rfw");
        WriteFile(path, "firmware");
        EXPECT_EQ(InstallFirmware(tools, FileOpsOf(r.id), path), r.installed) << r.name;
        ASSERT_FALSE(world.prompt.messages.isEmpty()) << r.name;
        EXPECT_EQ(world.prompt.messages.last(), r.lastMessage) << r.name;
        EXPECT_EQ(world.link.calls, r.link) << r.name;
        if (r.installed) {
            EXPECT_NE(g_pController, nullptr) << r.name;
            EXPECT_EQ(world.progressAtMessages.back(), 100) << r.name << ": the bar is full at the success box";
            EXPECT_TRUE(world.log.Text().contains("Updated Firmware")) << r.name;
        }
        // Only failures that got past the ready check, update-mode entry and reconnect must drop
        // the adapter. Rows that stop earlier, such as "not ready" or "refuses", keep the
        // connection.
        if (!r.installed && r.connectOk && r.accept && r.statuses.front().state == 2) {
            EXPECT_EQ(g_pController, nullptr) << r.name << ": a failed installation leaves no adapter";
        }
    }
}

TEST_F(FileOpsTest, FirmwareRoadDetails) {
    const ControllerMakerScope maker = FakeAdapters();
    const QString path = world.File("firmware.rfw");
    WriteFile(path, "firmware");

    // A machine already waiting in update mode is not asked to enter it again; the
    // VSP-30T adapter is dropped, remade under the model's name and sent the path.
    Connect("Halvik VSP-30T");
    script->statuses = {{Phase(1), 0}};
    script->steady = {Phase(6) | Percent(100), 0};
    // A new clock per case, so SleptTotal counts only this install's waits.
    world.clock = halvik::FakeClock();
    EXPECT_TRUE(InstallFirmware(tools, FileOpsOf(ModelId::VSP30T), path));
    EXPECT_FALSE(script->Has("enterUpdateMode 0"));
    EXPECT_TRUE(script->Has("unloadController"));
    EXPECT_TRUE(script->Created("Halvik VSP-30T"));
    EXPECT_EQ(script->sent, path.toStdString());
    EXPECT_EQ(script->sentName, "output");
    EXPECT_EQ(world.clock.SleptTotal(), 5000u + 1500u);

    // The KTR road drops the connection, reconnects to the kept printer and gives up
    // after a minute of polls without a decision.
    Connect("Halvik KTR-72C");
    // A printer name different from the model proves the reconnect uses the kept printer name
    // rather than the model name.
    script->printer = "Shop floor KTR";
    script->statuses = {{2, 0}};
    script->steady = {Phase(4) | Percent(30), 0};
    script->Clear();
    script->progressSeen.clear();
    world.clock = halvik::FakeClock();
    EXPECT_FALSE(InstallFirmware(tools, FileOpsOf(ModelId::KTR72C), path));
    EXPECT_TRUE(script->Has("unloadController"));
    EXPECT_TRUE(script->Has("connect Shop floor KTR"));
    EXPECT_TRUE(script->Has("sendJobData"));
    // One progress read at the start, then one per poll. With no decision, the road gives up after
    // kFirmwarePolls polls.
    EXPECT_EQ(script->progressSeen.size(), 1u + kFirmwarePolls) << "the first read, then the polls";
    EXPECT_EQ(script->progressSeen.back(), 45) << "30 percent written, shown as 45";
    EXPECT_EQ(world.clock.SleptTotal(), 3000u + kFirmwarePolls * 1000u + 3000u);
}

// Checks that each unit's browse takes only that unit's file. It then installs three files, one
// per unit, and covers the cases of a missing carriage path, a carriage slot holding an
// unrecognised file, and a data-error status.
TEST_F(FileOpsTest, Nmr25ThreeFileRoad) {
    const ControllerMakerScope maker = FakeAdapters();
    page.SetConnected(true);
    const QString main = world.File("main.rfw"), carriage = world.File("carriage.rfw"), panel = world.File("panel.rfw");
    WriteFile(main, "M main image");
    WriteFile(carriage, "C carriage image");
    WriteFile(panel, "P panel image");
    const QString unknown = world.File("unknown.rfw");
    WriteFile(unknown, "X what is this");

    // Each browse button takes only its own unit's file.
    world.prompt.fileNames = {carriage, main};
    Connect("Halvik NMR-25");
    // Queued names are used in order. The carriage file, offered first, is refused for the main
    // unit with a prompt. The second browse then takes the main file.
    EXPECT_EQ(BrowseNmr25Firmware(tools, kNmr25Main), "");
    EXPECT_EQ(world.prompt.messages.last(), "Please select Main firmware");
    EXPECT_EQ(BrowseNmr25Firmware(tools, kNmr25Main), main);

    struct Row {
        const char* name;
        QString carriagePath;
        DeviceStatus steady;
        bool installed;
        const char* lastMessage;
    };
    const Row rows[] = {
        {"installs", carriage, {Phase(6) | Percent(100), 0}, true, "Success to update.\nPlease restart the machine."},
        {"missing file", QString(), {2, 0}, false, "Select all three firmware files."},
        {"unknown unit", unknown, {Phase(6) | Percent(100), 0}, false, "Failed to update."},
        {"data error", carriage, {Phase(9), 0}, false, "Failed to update."},
    };
    for (const auto& r : rows) {
        Connect("Halvik NMR-25");
        script->steady = r.steady;
        script->Clear();
        script->sentHistory.clear();
        world.link.calls.clear();
        world.clock = halvik::FakeClock();
        EXPECT_EQ(InstallNmr25Firmware(tools, main, r.carriagePath, panel), r.installed) << r.name;
        EXPECT_EQ(world.prompt.messages.last(), r.lastMessage) << r.name;
        if (r.installed) {
            const std::vector<std::string> images = {"M main image", "C carriage image", "P panel image"};
            EXPECT_EQ(script->sentHistory, images);
            std::vector<std::string> modes;
            // Only mode calls are kept. The expected order enters units 0, 1 and 2 in turn, with
            // an end between units and none after the last.
            for (const auto& c : script->machine.Texts())
                if (c.rfind("enterUpdateMode", 0) == 0 || c == "endUpdateMode") modes.push_back(c);
            EXPECT_EQ(modes, (std::vector<std::string>{"enterUpdateMode 0", "endUpdateMode", "enterUpdateMode 1",
                                                       "endUpdateMode", "enterUpdateMode 2"}));
            EXPECT_EQ(world.clock.SleptTotal(), 5u * 8000u) << "three unit links and two between units";
            EXPECT_EQ(world.link.calls.back(), "RunDeviceManager");
            EXPECT_NE(g_pController, nullptr);
        } else if (!r.carriagePath.isEmpty()) {
            EXPECT_EQ(g_pController, nullptr) << r.name;
        }
    }
}

TEST_F(FileOpsTest, Zpm17FirmwareSlopeTestAndAging) {
    const ControllerMakerScope maker = FakeAdapters();
    const QString firmware = world.File("zpm.rfw");
    WriteFile(firmware, "zpm firmware");

    Connect("Halvik ZPM-17");
    // State 3 makes the install refuse with "ZPM is busy." before update mode is entered. State 2
    // then lets it go ahead.
    script->steady = {3, 0};
    EXPECT_FALSE(InstallZpm17Firmware(tools, firmware));
    EXPECT_EQ(world.prompt.messages.last(), "ZPM is busy.");
    EXPECT_FALSE(script->Has("enterUpdateMode 0"));

    script->steady = {2, 0};
    EXPECT_TRUE(InstallZpm17Firmware(tools, firmware));
    EXPECT_TRUE(script->Created("Halvik ZPM-17"));
    EXPECT_TRUE(script->Has("connect Halvik ZPM-17"));
    // The ZPM-17 firmware is handed over by path, like its print jobs.
    EXPECT_EQ(script->sent, firmware.toStdString());
    EXPECT_EQ(world.prompt.messages.last(), "Please restart ZPM-17 after Power button changes from blinking to lighting on.");
    EXPECT_TRUE(world.log.Text().section('\n', 0, 0).endsWith("Send Firmware"));

    // The slope test goes from a file in the temporary folder.
    EXPECT_TRUE(SendZpm17SlopeTest(tools));
    // The slope test writes resource 177 to SlopeTest.txt in the world's folder and sends that
    // path.
    EXPECT_EQ(script->sent, world.File("SlopeTest.txt").toStdString());
    EXPECT_EQ(ReadFile(world.File("SlopeTest.txt")), CutData(177));

    // Aging prints until the machine stops answering as ready.
    script->sentHistory.clear();
    // The fake stops answering as ready after three prints, which ends the aging loop at exactly
    // three jobs.
    script->offlineAfterPrints = 3;
    RunZpm17Aging(tools, true);
    EXPECT_EQ(script->sentHistory.size(), 3u);
    EXPECT_EQ(ReadFile(world.File("Aging_Print.prn")), CutData(179));
    // The progress box disables the page while it runs. An enabled page afterwards shows the box
    // was closed.
    EXPECT_TRUE(page.isEnabled()) << "the progress box gave the page its input back";

    // A printer that refuses the job ends the aging at once.
    Connect("Halvik ZPM-17");
    script->steady = {2, 0};
    script->accept = false;
    script->sentHistory.clear();
    world.prompt.messages.clear();
    // With accept off, the first job is refused, so exactly one send is recorded and one error box
    // shown.
    RunZpm17Aging(tools, false);
    EXPECT_EQ(script->sentHistory.size(), 1u);
    EXPECT_EQ(world.prompt.messages, QStringList{"Failed to output file"});
}

TEST_F(FileOpsTest, Zpm17TestDataStaysOutOfFoldersOthersWriteTo) {
    // A temporary folder every user writes to, as the system's is.
    QTemporaryDir shared;
    ASSERT_TRUE(shared.isValid());
    // Mode 01777 makes a sticky folder that every user can write to. Pointing TMPDIR at it checks
    // that the test data never lands there, hidden entries included.
    ASSERT_EQ(::chmod(shared.path().toUtf8().constData(), 01777), 0);
    setenv("TMPDIR", shared.path().toUtf8().constData(), 1);
    Connect("Halvik ZPM-17");
    script->steady = {2, 0};
    EXPECT_TRUE(SendZpm17SlopeTest(tools));
    EXPECT_EQ(script->sent, world.File("SlopeTest.txt").toStdString());
    EXPECT_TRUE(QDir(shared.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));

    // The user's folder itself open to others: nothing is written or printed.
    const std::string own = world.dir.path().toStdString() + "/own";
    setenv(kLibraryFolderEnv, own.c_str(), 1);
    ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
    // mkdir's mode is masked by the umask, so chmod is what actually opens the folder to everyone.
    // The slope test must then refuse without writing or printing.
    ASSERT_EQ(::chmod(own.c_str(), 0777), 0);
    script->Clear();
    world.prompt.messages.clear();
    EXPECT_FALSE(SendZpm17SlopeTest(tools));
    EXPECT_EQ(world.prompt.messages, QStringList{"Exception Error"});
    EXPECT_FALSE(script->Has("printStream"));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(own + "/SlopeTest.txt")));
}

TEST_F(FileOpsTest, MillTestDataFromResources) {
    struct Row {
        const char* model;
        ModelId id;
        int resource;
        const char* call;
        const char* expectText;
    };
    // Each mill row names a cut-data resource. The sent bytes must equal that resource exactly and
    // contain a command line typical of it.
    const Row rows[] = {
        {"Halvik KTR-6", ModelId::KTR6, 139, "sendJobData", "SPINDLE SPEED 15000;"},
        {"Halvik KTR-72C", ModelId::KTR72C, 156, "sendJobData", "ROTATE B"},
        {"Halvik KTR-6H", ModelId::KTR6H, 157, "sendJobData", "SPINDLE SPEED 22000;"},
        {"Halvik NMR-25", ModelId::NMR25, 191, "sendData", "MOVE 20000,0,-1000;"},
        {"Halvik NMR-25", ModelId::NMR25, 192, "sendData", "MOVE 0,20000,-1000;"},
    };
    for (const auto& r : rows) {
        Connect(r.model);
        script->Clear();
        EXPECT_TRUE(SendMillTestData(tools, FileOpsOf(r.id), r.resource)) << r.resource;
        EXPECT_TRUE(script->Has(r.call)) << r.resource;
        EXPECT_EQ(QByteArray::fromStdString(script->sent), CutData(r.resource)) << r.resource;
        EXPECT_TRUE(QString::fromStdString(script->sent).contains(r.expectText)) << r.resource;
    }
    // Resources 177 to 179 are the ZPM-17 print jobs, and each starts with a PJL job header rather
    // than mill commands.
    for (const int printJob : {177, 178, 179}) EXPECT_TRUE(CutData(printJob).startsWith("\x1b%-12345X@PJL")) << printJob;
    // An unknown resource fails before sending. A refused send reports its own, different message.
    EXPECT_FALSE(SendMillTestData(tools, FileOpsOf(ModelId::KTR6), 1));
    EXPECT_EQ(world.prompt.messages.last(), "Failed to get res");
    script->accept = false;
    EXPECT_FALSE(SendMillTestData(tools, FileOpsOf(ModelId::KTR6), 139));
    EXPECT_EQ(world.prompt.messages.last(), "Failed to send data");
}

}  // namespace
