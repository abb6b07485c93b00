// The pages' long jobs of every model against one machine whose job waits answer as
// scripted: each wait of a load check or an aging run in turn answers failed, cancelled
// or silent while the others end normally. The pages are driven through their widgets.
#include <QComboBox>
#include <QPushButton>

#include <functional>
#include <memory>

#include "tecuma/pages/ktr6/KTR6Pages.h"
#include "tecuma/pages/ktr6h/KTR6HPages.h"
#include "tecuma/pages/ktr72c/KTR72CPages.h"
#include "tecuma/pages/nmr25/NMR25Pages.h"
#include "tecuma/pages/vsp30t/VSP30TPages.h"
#include "tecuma/pages/zpm17/ZPM17Pages.h"
#include "tests/support/tecuma/PagesTestSupport.h"
#include "tests/support/tecuma/Transcript.h"
#include "tests/tecuma/pages/ScriptedWaitMachine.h"

using namespace pagetest;
using tecuma::Prompt;

namespace {

constexpr char kFailedToLoad[] = "Failed to load.\r\nPush the operation button to restore.";
constexpr Outcome kBadOutcomes[] = {Outcome::Failed, Outcome::Cancelled, Outcome::Silent};

class LongJobs : public ::testing::Test {
public:
    struct Run {
        WaitScript script;
        QStringList messages;
        std::vector<Prompt::Icon> icons;
        QString log;
        bool pageEnabled = false;
        bool boxLeftOpen = false;

        bool Shown(const QString& text) const { return messages.contains(text); }
        Prompt::Icon IconOf(const QString& text) const {
            const auto at = messages.indexOf(text);
            return at < 0 ? Prompt::Icon::None : icons[at];
        }
    };

protected:
    // Runs one road: the page made and connected, its lists chosen, its button clicked,
    // with wait number `failAt` answering `outcome`.
    Run RunRoad(const PageMaker& make, const std::vector<std::pair<const char*, const char*>>& picks,
                const char* button, const std::deque<int>& sensors, int failAt, Outcome outcome) {
        Run run;
        setController(new ScriptedWaitMachine(run.script, clock));
        world.prompt.messages.clear();
        world.prompt.shown.clear();
        const qsizetype logged = world.log.Text().size();
        std::unique_ptr<CPageDlg> page = make(&world.log);
        page->SetConnected(true);
        page->show();
        for (const auto& [list, text] : picks) Pick(*page, list, text);
        run.script.sensors = sensors;  // lists may read the sensors while they open
        run.script.failAt = failAt;
        run.script.outcome = outcome;
        run.script.machine->Clear();
        Click(*page, button);
        WaitScript& s = run.script;
        run.messages = world.prompt.messages;
        for (const auto& shown : world.prompt.shown) run.icons.push_back(shown.icon);
        run.log = world.log.Text();
        run.log.chop(logged);  // newest first: this run's lines lead
        run.pageEnabled = page->isEnabled();
        for (QWidget* w : QApplication::topLevelWidgets())
            run.boxLeftOpen = run.boxLeftOpen || (w->objectName() == "processDlg" && w->isVisible());
        setController(nullptr);
        run.script = s;
        return run;
    }

    PageWorld world;
    PollClock clock;
    tecuma::PageClockScope clockScope{clock};
};

// The page is given back to the user, and a cancelled wait said so.
void ExpectEndedCleanly(const LongJobs::Run& run, Outcome outcome, const std::string& where) {
    EXPECT_TRUE(run.pageEnabled) << where;
    EXPECT_FALSE(run.boxLeftOpen) << where;
    EXPECT_LT(run.script.machine->calls.size(), 1000u) << where << ": the road did not stop";
    if (outcome == Outcome::Cancelled && run.script.cancelPressed) {
        EXPECT_TRUE(run.Shown("Cancelled the job")) << where;
        EXPECT_EQ(run.IconOf("Cancelled the job"), Prompt::Icon::Information) << where;
        EXPECT_FALSE(run.log.contains("Cancelled the job")) << where << ": the box says it, the log does not";
    }
}

// The actions after the scripted outcome, less the cancelJob a cancelled wait sends itself.
std::vector<std::string> SentAfter(const LongJobs::Run& run, Outcome outcome) {
    std::vector<std::string> sent = run.script.ActionsAfterOutcome();
    if (outcome == Outcome::Cancelled && !sent.empty() && sent.front() == "cancelJob") sent.erase(sent.begin());
    return sent;
}

TEST_F(LongJobs, LoadChecksFailOnEveryRequiredWaitAndSendNothingMore) {
    struct Row {
        const char* name;
        PageMaker make;
        std::vector<std::pair<const char*, const char*>> picks;
        std::deque<int> sensors;  // the limit switch after each load-check run
        // Waits at the end whose answer no longer changes the verdict: after the verdict,
        // and on the VSP-30T also the wait after the sensor reading and the last move.
        int trailing;
        std::vector<int> unexamined;  // waits whose result the road does not look at
        const char* failure;
    };
    const Row rows[] = {
        {"VSP-30T Z", Make<CVSP30TSubDlg>(), {{"current", "40%"}}, {0x4}, 3, {}, kFailedToLoad},
        {"KTR-6 X", Make<CKTR6AxisDlg>(), {{"axis", "X"}, {"current", "80%"}}, {}, 3, {}, kFailedToLoad},
        // Y takes one more wait after its first run; it must end normally too.
        {"KTR-6H Y", Make<CKTR6HAxisDlg>(), {{"axis", "Y"}, {"current", "80%"}}, {0x200, 0, 0x200}, 3, {},
         kFailedToLoad},
        {"KTR-72C Y", Make<CKTR72CAxisDlg>(), {{"axis", "Y"}, {"current", "80%"}}, {0x200, 0, 0x200}, 3, {},
         kFailedToLoad},
        {"NMR-25 Y", Make<CNMR25AxisDlg>(), {{"axis", "Y"}, {"current", "75%"}}, {0x40, 0, 0x40}, 2, {0},
         "Failed to load."},
        {"ZPM-17 Y", Make<CZPM17AxisDlg>(), {{"axis", "Y"}}, {0x2, 0, 0x2}, 2, {}, kFailedToLoad},
    };
    for (const Row& row : rows) {
        const Run done = RunRoad(row.make, row.picks, "startLoadCheck", row.sensors, -1, Outcome::Done);
        ASSERT_TRUE(done.Shown("Success to load.")) << row.name << ": " << done.messages.join(" | ").toStdString();
        EXPECT_EQ(done.IconOf("Success to load."), Prompt::Icon::Information) << row.name;
        EXPECT_FALSE(done.Shown(row.failure)) << row.name;
        const int waits = done.script.waits;
        const int required = waits - row.trailing;
        ASSERT_GT(required, 0) << row.name;

        for (int i = 0; i < waits; ++i)
            for (const Outcome outcome : kBadOutcomes) {
                const std::string where = std::string(row.name) + ", wait " + std::to_string(i) + " " +
                                          OutcomeName(outcome);
                const Run run = RunRoad(row.make, row.picks, "startLoadCheck", row.sensors, i, outcome);
                ExpectEndedCleanly(run, outcome, where);
                const bool unexamined = std::count(row.unexamined.begin(), row.unexamined.end(), i) > 0;
                const bool passes = i >= required || (unexamined && outcome != Outcome::Silent);
                EXPECT_EQ(run.Shown("Success to load."), passes) << where;
                if (passes) continue;
                EXPECT_EQ(run.messages.last(), row.failure) << where;
                EXPECT_FALSE(run.log.contains("LoadChecked")) << where;
                // An unexamined wait lets the road go on to its next (refused) call.
                if (!unexamined) {
                    EXPECT_EQ(SentAfter(run, outcome), std::vector<std::string>{}) << where;
                }
            }
    }
}

// After the verdict the load check closes its box and still waits for the machine to
// home; a machine that stays busy there brings the box back, and its Cancel ends the wait.
TEST_F(LongJobs, AWaitThatLastsAfterTheBoxClosedShowsItAgain) {
    const PageMaker make = Make<CKTR6AxisDlg>();
    const std::vector<std::pair<const char*, const char*>> picks = {{"axis", "X"}, {"current", "80%"}};
    const Run done = RunRoad(make, picks, "startLoadCheck", {}, -1, Outcome::Done);
    const Run run = RunRoad(make, picks, "startLoadCheck", {}, done.script.waits - 1, Outcome::Stuck);
    EXPECT_TRUE(run.Shown("Success to load."));
    EXPECT_TRUE(run.script.cancelPressed) << "the box came back while the machine homed";
    EXPECT_LT(run.script.stuckPolls, 100) << "within seconds";
    ExpectEndedCleanly(run, Outcome::Cancelled, "stuck homing");
    EXPECT_EQ(run.script.Count("cancelJob"), 1u);
}

TEST_F(LongJobs, AgingRunsEndOnTheFirstFailedWaitThenStopAndPark) {
    struct Row {
        const char* name;
        PageMaker make;
        std::vector<std::pair<const char*, const char*>> picks;
        const char* button;
        int firstLoopWait;  // waits before it bring the machine to its start
        int lastProbe;
        const char* closing;  // the first action after a failed round; null: none
        int unexamined = 0;   // leading waits whose result the run does not look at
    };
    const Row rows[] = {
        {"KTR-6", Make<CKTR6AxisDlg>(), {}, "startAging", 3, 8, "cancelJob"},
        {"KTR-6H", Make<CKTR6HAxisDlg>(), {{"agingAxis", "ALL"}, {"period", "Infinite"}}, "startAging", 3, 14,
         "cancelJob"},
        {"KTR-72C", Make<CKTR72CAxisDlg>(), {{"agingAxis", "XY"}}, "startAging", 5, 10, "cancelJob"},
        {"NMR-25", Make<CNMR25AxisDlg>(), {{"agingAxes", "XY"}}, "startAging", 2, 7, "cancelJob", 2},
        {"ZPM-17", Make<CZPM17AxisDlg>(), {}, "agingWithPrint", 0, 4, nullptr},
    };
    for (const Row& row : rows)
        for (int i = row.unexamined; i <= row.lastProbe; ++i)
            for (const Outcome outcome : kBadOutcomes) {
                const std::string where = std::string(row.name) + ", wait " + std::to_string(i) + " " +
                                          OutcomeName(outcome);
                const Run run = RunRoad(row.make, row.picks, row.button, {}, i, outcome);
                ExpectEndedCleanly(run, outcome, where);
                ASSERT_GE(run.script.failedCall, 0) << where << ": the run never reached that wait";
                const std::vector<std::string> sent = SentAfter(run, outcome);
                if (i < row.firstLoopWait || !row.closing) {
                    // On the way to the start, or a print loop: nothing more is sent.
                    EXPECT_EQ(sent, std::vector<std::string>{}) << where;
                } else {
                    // The rounds end: the machine is told to stop before anything moves again.
                    ASSERT_FALSE(sent.empty()) << where;
                    EXPECT_EQ(sent.front(), row.closing) << where;
                }
            }
}

}  // namespace

namespace {

// The firmware and parameter roads of every model, from their pages' buttons, against a
// machine that ends the update, reports an update error or stops answering once it has
// the file. The firmware box offers no Cancel (its own test shows that).
class MachineRoads : public ::testing::Test {
protected:
    MachineRoads() {
        for (const char* name : {"main.rfw", "carriage.rfw", "panel.rfw", "fw.rfw"}) {
            QFile f(world.File(name));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(1, name[0] == 'f' ? 'R' : QChar(name[0]).toUpper().toLatin1()) + "FW image");
        }
    }
    void Connect(const char* model) {
        *script = Script();
        script->model = script->printer = model;
        setController(FakeMachine(script));
        world.prompt.messages.clear();
        world.prompt.shown.clear();
        world.link.calls.clear();
        logged_ = world.log.Text().size();
    }
    // The page made and connected, each of its browse buttons given its file.
    std::unique_ptr<CPageDlg> PageWithFiles(const PageMaker& make,
                                            const std::vector<std::pair<const char*, const char*>>& browse) {
        std::unique_ptr<CPageDlg> page = make(&world.log);
        page->SetConnected(true);
        for (const auto& [button, file] : browse) {
            world.prompt.fileNames.push_back(world.File(file));
            Click(*page, button);
        }
        return page;
    }
    // This road's log lines (newest first, so they lead).
    QString Logged() const { return world.log.Text().chopped(logged_); }
    Prompt::Icon IconOf(const QString& text) const {
        for (const auto& shown : world.prompt.shown)
            if (shown.text == text) return shown.icon;
        return Prompt::Icon::None;
    }

    PageWorld world;
    std::shared_ptr<Script> script = std::make_shared<Script>();
    tecuma::ControllerMakerScope maker{[this](const std::string&) { return FakeMachine(script); }};
    qsizetype logged_ = 0;
};

TEST_F(MachineRoads, FirmwareEndsInItsSuccessOrFailureBoxAndSendsNothingMore) {
    struct Row {
        const char* model;
        PageMaker make;
        std::vector<std::pair<const char*, const char*>> browse;  // button, file
        const char* success;
        const char* failure;
        bool reconnects;  // the device-manager road after a success
    };
    const Row rows[] = {
        {"Halvik VSP-30T", Make<CVSP30TSubDlg>(), {{"browseFirmware", "fw.rfw"}},
         "Success to update.\nPlease restart the machine.", "Failed to update.\nPlease restart the machine.", false},
        {"Halvik KTR-6", Make<CKTR6OutputDlg>(), {{"browseFirmware", "fw.rfw"}},
         "Success to update.\nPlease restart KTR-6.", "Failed to update.\nPlease restart KTR-6.", false},
        {"Halvik KTR-6H", Make<CKTR6HOutputDlg>(), {{"browseFirmware", "fw.rfw"}},
         "Success to update.\nPlease restart KTR-6H.", "Failed to update.\nPlease restart KTR-6H.", true},
        {"Halvik KTR-72C", Make<CKTR72COutputDlg>(), {{"browseFirmware", "fw.rfw"}},
         "Success to update.\nPlease restart KTR-72C.", "Failed to update.\nPlease restart KTR-72C.", true},
        {"Halvik NMR-25", Make<CNMR25OutputDlg>(),
         {{"browseMain", "main.rfw"}, {"browseCarriage", "carriage.rfw"}, {"browsePanel", "panel.rfw"}},
         "Success to update.\nPlease restart the machine.", "Failed to update.", true},
    };
    const DeviceStatus written{Phase(6) | Percent(100), 0};
    const DeviceStatus writeError{Phase(11) | Percent(40), 0};
    for (const Row& row : rows)
        for (const Outcome outcome : {Outcome::Done, Outcome::Failed, Outcome::Silent}) {
            const std::string where = std::string(row.model) + " " + OutcomeName(outcome);
            Connect(row.model);
            std::unique_ptr<CPageDlg> page = PageWithFiles(row.make, row.browse);
            script->statuses = {{2, 0}};
            script->steady = outcome == Outcome::Failed ? writeError : written;
            script->silentAfterSend = outcome == Outcome::Silent;
            Click(*page, "upgrade");
            ASSERT_FALSE(world.prompt.messages.isEmpty()) << where;
            const QString last = world.prompt.messages.last();
            const bool runDeviceManager =
                std::count(world.link.calls.begin(), world.link.calls.end(), "RunDeviceManager") > 0;
            if (outcome == Outcome::Done) {
                EXPECT_EQ(last, row.success) << where;
                EXPECT_EQ(IconOf(row.success), Prompt::Icon::Information) << where;
                EXPECT_TRUE(Logged().contains("Updated Firmware")) << where;
                EXPECT_EQ(runDeviceManager, row.reconnects) << where;
                EXPECT_EQ(script->sentHistory.size(), row.browse.size()) << where;
                continue;
            }
            EXPECT_EQ(last, row.failure) << where;
            EXPECT_EQ(IconOf(row.failure), Prompt::Icon::None) << where;
            EXPECT_FALSE(Logged().contains("Updated Firmware")) << where;
            EXPECT_FALSE(runDeviceManager) << where;
            EXPECT_EQ(g_pController, nullptr) << where << ": the dropped adapter is not used again";
            EXPECT_EQ(script->sentHistory.size(), 1u) << where << ": nothing sent after the failed unit";
            EXPECT_TRUE(page->isEnabled()) << where;
        }
}

// The firmware road of each model from its page's buttons, as the machine meets it: the
// status read and update mode, the link dropped and opened again after the model's pause,
// the file sent, the update polled a second apart until it is written (85 percent for the
// one-file roads, 100 for each NMR-25 unit), the pause before the success box. The
// machine is found idle, then reports 40 percent, one short of written, and written.
TEST_F(MachineRoads, FirmwareRoadOfEveryModelAsTheMachineMeetsIt) {
    const auto polls = [](uint32_t written) {
        return std::vector<DeviceStatus>{{Phase(4) | Percent(40), 0}, {Phase(4) | Percent(written - 1), 0},
                                         {Phase(5) | Percent(written), 0}};
    };
    const std::vector<std::string> polled = {"status", "sleep 1000", "status", "sleep 1000", "status"};
    // The KTR-6 opens its link again by the model's own name, so it has no use for the
    // printer's; the others go back to the printer they were on.
    const auto ktr = [&](const char* model, bool byModelName) {
        std::vector<std::string> road = {"status", "enterUpdateMode 0", "getModelName"};
        if (!byModelName) road.push_back("getActivePrinterName");
        road.insert(road.end(), {"unloadController", "sleep 3000",
                                 byModelName ? std::string("connect Halvik ") + model : "connect Bench 3",
                                 "sendJobData data 9 output"});
        road.insert(road.end(), polled.begin(), polled.end());
        road.insert(road.end(), {"sleep 1500", std::string("box Success to update.\nPlease restart ") + model + ". (info)"});
        return road;
    };
    // One NMR-25 unit: its status read, its update mode, the link opened again, its file
    // sent and its polls.
    const auto unit = [&](int type) {
        std::vector<std::string> road = {"status", "enterUpdateMode " + std::to_string(type), "getModelName",
                                         "getActivePrinterName", "unloadController", "sleep 8000",
                                         "connect Bench 3", "sendData data 9"};
        road.insert(road.end(), polled.begin(), polled.end());
        return road;
    };
    const std::vector<std::string> between = {"endUpdateMode", "getModelName", "getActivePrinterName",
                                              "unloadController", "sleep 8000", "connect Bench 3"};
    std::vector<std::string> nmr25;
    for (int type = 0; type < 3; ++type) {
        if (type) nmr25.insert(nmr25.end(), between.begin(), between.end());
        const auto u = unit(type);
        nmr25.insert(nmr25.end(), u.begin(), u.end());
    }
    nmr25.push_back("box Success to update.\nPlease restart the machine. (info)");

    struct Row {
        const char* model;
        PageMaker make;
        std::vector<std::pair<const char*, const char*>> browse;  // button, file
        uint32_t written;                                          // the percent that ends the polls
        std::vector<std::string> road;
    };
    // The VSP-30T's new adapter opens its machine itself; the page only looks.
    std::vector<std::string> vsp = {"status",       "enterUpdateMode 0", "getActivePrinterName", "unloadController",
                                    "sleep 5000",   "isConnected",       "enumPrinters",
                                    "outputFile " + world.File("fw.rfw").toStdString() + " output"};
    vsp.insert(vsp.end(), polled.begin(), polled.end());
    vsp.insert(vsp.end(), {"sleep 1500", "box Success to update.\nPlease restart the machine. (info)"});
    const Row rows[] = {
        {"Halvik VSP-30T", Make<CVSP30TSubDlg>(), {{"browseFirmware", "fw.rfw"}}, 85, vsp},
        {"Halvik KTR-6", Make<CKTR6OutputDlg>(), {{"browseFirmware", "fw.rfw"}}, 85, ktr("KTR-6", true)},
        {"Halvik KTR-6H", Make<CKTR6HOutputDlg>(), {{"browseFirmware", "fw.rfw"}}, 85, ktr("KTR-6H", false)},
        {"Halvik KTR-72C", Make<CKTR72COutputDlg>(), {{"browseFirmware", "fw.rfw"}}, 85, ktr("KTR-72C", false)},
        {"Halvik NMR-25", Make<CNMR25OutputDlg>(),
         {{"browseMain", "main.rfw"}, {"browseCarriage", "carriage.rfw"}, {"browsePanel", "panel.rfw"}}, 100, nmr25},
        {"Halvik ZPM-17", Make<CZPM17OutputDlg>(), {{"browseFirmware", "fw.rfw"}}, 0,
         {"status", "enterUpdateMode 0", "unloadController", "sleep 3000", "connect Halvik ZPM-17",
          "printStream " + world.File("fw.rfw").toStdString() + " null",
          "box Please restart ZPM-17 after Power button changes from blinking to lighting on. (info)"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.model);
        Connect(row.model);
        script->printer = "Bench 3";  // the queue the machine is on, named apart from its model
        std::unique_ptr<CPageDlg> page = PageWithFiles(row.make, row.browse);
        script->statuses = {{2, 0}};
        for (int u = 0; u < static_cast<int>(row.browse.size()); ++u) {
            if (u) script->statuses.push_back({2, 0});
            for (const DeviceStatus& s : polls(row.written)) script->statuses.push_back(s);
        }
        script->steady = {2, 0};
        script->machine.on.isConnected = tecumatest::Returns(true);
        tecumatest::Transcript transcript(script->machine, world.prompt);
        Click(*page, "upgrade");
        EXPECT_EQ(transcript.Lines(), row.road);
    }
}

TEST_F(MachineRoads, ParameterPutReportsTheMachinesAnswer) {
    struct Row {
        const char* model;
        PageMaker make;
        std::vector<std::string> link;  // on success, in order
        const char* box;                // on success; null: none
    };
    const Row rows[] = {
        {"Halvik VSP-30T", Make<CVSP30TInfoDlg>(), {},
         "Put the parameter.\nthe machine restarts, then pramater will be replaced."},
        {"Halvik KTR-6", Make<CKTR6InfoDlg>(), {"StopPanelTimers"},
         "Put the parameter.\nKTR-6 restarts, then pramater will be replaced."},
        {"Halvik KTR-6H", Make<CKTR6HInfoDlg>(), {"StopPanelTimers", "RunDeviceManager"},
         "Restart KTR-6H, then pramater will be replaced."},
        {"Halvik KTR-72C", Make<CKTR72CInfoDlg>(), {"StopPanelTimers", "RunDeviceManager"},
         "Please enter button in the machine."},
        {"Halvik NMR-25", Make<CNMR25InfoDlg>(), {"StopPanelTimers", "RunDeviceManager"}, nullptr},
        {"Halvik ZPM-17", Make<CZPM17InfoDlg>(), {"StopPanelTimers"},
         "Put the parameter.\nRestart the machine, then pramater will be replaced."},
    };
    const QString block = world.File("block.dat");
    {
        QFile f(block);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(100, 'p'));
    }
    for (const Row& row : rows)
        for (const bool answers : {true, false}) {
            const std::string where = std::string(row.model) + (answers ? " takes it" : " does not answer");
            Connect(row.model);
            script->accept = answers;
            std::unique_ptr<CPageDlg> page = row.make(&world.log);
            page->SetConnected(true);
            world.prompt.fileNames.push_back(block);
            Click(*page, "putParameter");
            const QString newest = Logged().section('\n', 0, 0);
            if (!answers) {
                EXPECT_TRUE(newest.endsWith("Failed to put the parameter")) << where;
                EXPECT_TRUE(world.link.calls.empty()) << where << ": the panel keeps polling";
                EXPECT_TRUE(world.prompt.messages.isEmpty()) << where;
                continue;
            }
            EXPECT_TRUE(newest.endsWith("Put Parameter")) << where;
            EXPECT_EQ(world.link.calls, row.link) << where;
            EXPECT_EQ(world.prompt.messages.size(), row.box ? 1 : 0) << where;
            if (row.box) {
                EXPECT_EQ(world.prompt.messages.last(), row.box) << where;
                EXPECT_EQ(IconOf(row.box), Prompt::Icon::Information) << where;
            }
        }
}

}  // namespace
