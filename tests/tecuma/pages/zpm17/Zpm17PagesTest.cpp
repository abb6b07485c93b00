// The ZPM-17 pages, sensor box and panel driven offscreen against a fake printer whose
// head trips and frees its limit switches as it moves, with scripted prompts and a fake
// clock for the long pauses.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "tecuma/pages/common/FileOps.h"
#include "tecuma/pages/zpm17/ZPM17Pages.h"
#include "tests/support/tecuma/PagesTestSupport.h"
#include "tests/support/tecuma/Transcript.h"

using namespace tecuma;
using namespace pagetest;

namespace {

using zpm17::kHeadHigh;
using zpm17::kHeadLow;
using zpm17::kXLimit;
using zpm17::kYLimit;
using zpm17::kZLimit;

// The fake printer's settable state, kept apart from the recording so that Reset can put every
// field back to its default in one assignment while the handlers and record stay.
struct PrinterState {
    std::deque<DeviceStatus> statuses;  // read in turn; then `steady`
    // State 2 with no flags is one that HeadMayMove accepts and that the panel shows as "Ready",
    // so by default every page finds the printer idle.
    DeviceStatus steady{2, 0};
    // When set, getStatus fails, so pages get no status at all.
    bool statusFails = false;
    // Every action handler returns this, and the moves and load checks also leave the switches
    // untouched when it is false.
    bool accept = true;
    // When set, sensor reads fail and the buffer is left unwritten.
    bool sensorsFail = false;
    // The switch bits as the head has left them. Reads report (sensors | stuckOn) & ~stuckOff, so
    // with sensors = kXLimit and stuckOff = kXLimit the X limit reads open.
    uint8_t sensors = 0;
    uint8_t stuckOn = 0;   // switches that never open
    uint8_t stuckOff = 0;  // switches that never close
    // The path of the file last handed to printStream.
    std::string sent;
};

// The fake printer: its state plus the call record whose handlers FakePrinter fills in.
struct Printer : PrinterState {
    // Shared with the adapter that FakePrinter returns, so calls made through that adapter are
    // recorded here.
    std::shared_ptr<tecumatest::Recording> machine = std::make_shared<tecumatest::Recording>();

    Printer() = default;
    // Not copyable, because the handlers capture this object's address and a copy would leave them
    // changing the original.
    Printer(const Printer&) = delete;
    Printer& operator=(const Printer&) = delete;
    ~Printer() { machine->Forget(); }  // the handlers refer to this printer

    // The actions and status reads the printer was asked for, oldest first.
    std::vector<std::string> Calls() const {
        std::vector<std::string> out;
        // Sensor reads, identity reads and the adapter's own calls are dropped. Status reads stay,
        // so tests can see when a page checked the printer.
        for (const tecumatest::Call& c : machine->calls)
            if ((!c.IsQuery() || c.op == Op::getStatus) && !c.IsAdapterOwn()) out.push_back(c.Text());
        return out;
    }
    // The actions and status reads whose text starts with `prefix`.
    int Count(const std::string& prefix) const {
        // A prefix match, so "laserPointer" counts both laserPointerOn and laserPointerOff calls.
        return static_cast<int>(std::ranges::count_if(Calls(), [&](const std::string& c) { return c.starts_with(prefix); }));
    }
    // Empties only the record; the state and the handlers stay as they are.
    void Clear() { machine->Clear(); }
    // Back to a fresh printer, its record emptied.
    void Reset() {
        // Assigning through the base reference replaces only the PrinterState fields, so machine
        // and the handlers bound to this printer remain in place.
        static_cast<PrinterState&>(*this) = PrinterState();
        Clear();
    }
};

// A new ZPM-17 adapter on `p`. The printer's head: a move to a fixed place frees the X and
// Y limits, a load check runs the head into its limit, lowering the head frees Z, and a
// deep Z check closes both head switches.
tecumatest::RecordingAdapter* FakePrinter(Printer& p) {
    // The answer table of the shared record; each handler set here decides what the adapter's
    // matching call returns.
    tecumatest::Answers& on = p.machine->on;
    // For actions that change no switch: the arguments are ignored and the answer is just accept.
    const auto take = [&p](auto&&...) { return p.accept; };
    // Any move to a fixed place opens the X and Y limits, so a read taken after backing away from
    // a load check sees them released.
    const auto place = [&p] {
        if (!p.accept) return false;
        p.sensors &= ~(kXLimit | kYLimit);
        return true;
    };
    // A load check's switches: `closes` close and `opens` open once the head has run.
    const auto load = [&p](uint8_t closes, uint8_t opens) {
        if (!p.accept) return false;
        // Closes are set before opens are cleared, so a bit in both ends up open. For example,
        // sensors = kZLimit with closes = both head bits and opens = kZLimit leaves just the two
        // head bits.
        p.sensors = static_cast<uint8_t>((p.sensors | closes) & ~opens);
        return true;
    };
    // Answers with the same model name that SetUp gives the log.
    on.getPrinterNameAt = tecumatest::Returns("Halvik ZPM-17");
    on.getStatus = [&p](uint32_t* state, uint32_t*) {
        // A failing status read returns false and writes nothing.
        if (p.statusFails) return false;
        const DeviceStatus s = tecumatest::Next(p.statuses, p.steady);
        *state = s.state;  // the flag word stays as the caller set it
        return true;
    };
    // Only a one-byte read is answered; any other count fails, and so does any read while
    // sensorsFail is set.
    on.getSensorBytes = [&p](uint8_t* buffer, int count) {
        if (p.sensorsFail || count != 1) return false;
        *buffer = static_cast<uint8_t>((p.sensors | p.stuckOn) & ~p.stuckOff);
        return true;
    };
    // Fixed identity answers; the panel test expects the firmware "0123" to be shown as "1.23".
    on.getSerialNumber = tecumatest::AnswersText("Z123456");
    on.getFirmwareVersion = tecumatest::AnswersText("0123");
    on.getUsbId = tecumatest::AnswersText("07");
    // All five fixed-place moves share the place handler.
    tecumatest::AnswerAll(place, on.moveHeadLeftFront, on.moveHeadLeftRear, on.moveHeadRightFront,
                          on.moveHeadRightRear, on.moveHeadCenter);
    // Lowering the head opens the Z limit; raising it leaves the switches as they are.
    on.setHeadUp = [&p](bool up) {
        if (!p.accept) return false;
        if (!up) p.sensors &= ~kZLimit;
        return true;
    };
    // The target and the two other arguments are ignored, and an X or Y check just closes its own
    // limit.
    on.startZPM17LoadCheckX = [load](int32_t, uint16_t, uint16_t) { return load(kXLimit, 0); };
    on.startZPM17LoadCheckY = [load](int32_t, uint16_t, uint16_t) { return load(kYLimit, 0); };
    // A positive target closes Z and opens both head switches, and zero or below does the reverse.
    // The sensor box's 50 and then -14000 therefore see Z closed first and both head switches
    // closed after.
    on.startZPM17LoadCheckZ = [load](int32_t target, uint16_t, uint16_t) {
        const uint8_t heads = kHeadHigh | kHeadLow;
        return target > 0 ? load(kZLimit, heads) : load(heads, kZLimit);
    };
    // Writes and laser switching take the plain accept answer.
    tecumatest::AnswerAll(take, on.setSerialNumber_ZPM17Form, on.setHeadExchangeCount, on.clearLaserPointerTime,
                          on.laserPointerOn, on.laserPointerOff);
    // Records the file's path; the document name argument is ignored.
    on.printStream = [&p](DeviceFile& file, const char*) {
        p.sent = file.Path();
        return p.accept;
    };
    // A new adapter over the shared record, which the fixture hands to setController.
    return new tecumatest::RecordingAdapter(p.machine);
}

// Each test gets a fresh world and printer, with this printer's adapter installed as the
// controller for the length of the test.
class Zpm17PagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        setController(FakePrinter(printer));
        // The log's model name matches the name the fake printer reports.
        world.log.SetModelName("Halvik ZPM-17");
    }
    // The controller is removed here, before the printer member is destroyed.
    void TearDown() override { setController(nullptr); }

    // The calls that moved the head or tested it, without the status reads.
    std::vector<std::string> HeadCalls() const {
        std::vector<std::string> calls;
        for (const tecumatest::Call& c : printer.machine->calls)
            if (!c.IsQuery() && !c.IsAdapterOwn()) calls.push_back(c.Text());
        return calls;
    }
    // The log keeps its newest line first, so section 0 is the latest entry.
    QString NewestLog() const { return world.log.Text().section('\n', 0, 0); }

    // The pages' log, scripted prompts, fake clock and scratch files, as the tests below use them.
    PageWorld world;
    Printer printer;
};

TEST_F(Zpm17PagesTest, LoadCheckRunsEachAxisSequenceAndReturnsTheHead) {
    struct Row {
        int axis;
        std::vector<std::string> calls;
        // The pauses that follow the head calls, summed in ms; job waits come on top.
        uint64_t slept;
    };
    // X is checked once before the head returns. Y and Z each run their check twice with a
    // back-off between, then the head goes to the left front twice.
    const Row rows[] = {
        {0,
         {"moveHeadRightFront", "startZPM17LoadCheckX -450 1000 70", "moveHeadRightFront", "moveHeadLeftFront",
          "moveHeadLeftFront"},
         6500 + 1500 + 1500 + 1500},
        {1,
         {"moveHeadLeftFront", "startZPM17LoadCheckY -250 1000 70", "moveHeadLeftFront", "startZPM17LoadCheckY -250 1000 70",
          "moveHeadLeftFront", "moveHeadLeftFront"},
         6500 + 1500 + 1500 + 1500 + 1500},
        {2,
         {"setHeadUp 0", "startZPM17LoadCheckZ 50 1000 70", "setHeadUp 0", "startZPM17LoadCheckZ 50 1000 70", "moveHeadLeftFront",
          "moveHeadLeftFront"},
         4000 + 5000 + 4000 + 5000 + 1500},
    };
    // Each row gets a fresh page, record, prompt list and clock, so nothing from an earlier axis
    // counts.
    for (const auto& r : rows) {
        CZPM17AxisDlg page(&world.log);
        page.SetConnected(true);
        printer.Clear();
        world.prompt.messages.clear();
        world.clock = halvik::FakeClock();
        // The axis is chosen by index, and its text read back names it in the log line, as in
        // "LoadChecked X".
        Child<QComboBox>(page, "axis")->setCurrentIndex(r.axis);
        Click(page, "startLoadCheck");
        const QString axis = Child<QComboBox>(page, "axis")->currentText();
        EXPECT_EQ(HeadCalls(), r.calls) << axis.toStdString();
        // Every call but the last is followed by a job wait, and the success box adds two.
        EXPECT_EQ(world.clock.SleptTotal(), r.slept + kJobPollMs * (r.calls.size() + 1)) << axis.toStdString();
        EXPECT_EQ(world.prompt.messages, QStringList{"Success to load."}) << axis.toStdString();
        EXPECT_TRUE(world.log.Text().contains("LoadChecked " + axis));
        // The page is usable again once the check has finished.
        EXPECT_TRUE(page.isEnabled());
    }
}

// Each axis's load check as the printer meets it, through the page's own button: every
// head call with its wait, each pause where it stands, each switch reading, and the head
// brought back to the left front before and after the success box.
TEST_F(Zpm17PagesTest, LoadCheckOfEveryAxisAsThePrinterMeetsIt) {
    // One switch reading, as the transcript shows it.
    const std::string sensors = "getSensorBytes out 1";
    const struct {
        const char* axis;
        std::vector<std::string> sequence;
    } rows[] = {
        {"X", {"moveHeadRightFront", "wait", "sleep 6500", sensors, "startZPM17LoadCheckX -450 1000 70", "wait",
               "sleep 1500", sensors, "moveHeadRightFront", "wait", "sleep 1500", sensors}},
        {"Y", {"moveHeadLeftFront", "wait", "sleep 6500", "startZPM17LoadCheckY -250 1000 70", "wait", "sleep 1500",
               sensors, "moveHeadLeftFront", "wait", "sleep 1500", sensors, "startZPM17LoadCheckY -250 1000 70",
               "wait", "sleep 1500", sensors}},
        {"Z", {"setHeadUp 0", "wait", "sleep 4000", "startZPM17LoadCheckZ 50 1000 70", "wait", "sleep 5000", sensors,
               "setHeadUp 0", "wait", "sleep 4000", sensors, "startZPM17LoadCheckZ 50 1000 70", "wait", "sleep 5000",
               sensors}},
    };
    // One page serves all three rows; the transcript built in each row records only that row's
    // calls and prompts.
    CZPM17AxisDlg page(&world.log);
    page.SetConnected(true);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.axis);
        Child<QComboBox>(page, "axis")->setCurrentText(row.axis);
        tecumatest::Transcript transcript(*printer.machine, world.prompt);
        Click(page, "startLoadCheck");
        // The page reads the status once before it touches the head.
        std::vector<std::string> want = {"status"};
        want.insert(want.end(), row.sequence.begin(), row.sequence.end());
        // Every axis ends the same way: back to the left front with its pause, the success box,
        // then one more move without a pause.
        for (const char* line : {"moveHeadLeftFront", "wait", "sleep 1500", "box Success to load. (info)", "wait",
                                 "moveHeadLeftFront", "wait"})
            want.push_back(line);
        EXPECT_EQ(transcript.Lines(), want);
    }
}

TEST_F(Zpm17PagesTest, LoadCheckRefusals) {
    struct Row {
        const char* name;
        int axis;
        DeviceStatus status;
        bool statusFails;
        uint8_t stuckOn;
        bool sensorsFail;
        bool accept;
        const char* message;
        bool ran;  // the head was asked to move
    };
    // The message shown when the head has already been asked to move and the check then fails.
    const char* restore = "Failed to load.\r\nPush the operation button to restore.";
    // The first five rows stop before any head call: no axis selected, or state 3, the 0x800 or
    // 0x40 bits, or state 13. The rest fail only after moving, on a switch stuck closed, an
    // unreadable sensor or a refused call.
    const Row rows[] = {
        {"no axis", -1, {2, 0}, false, 0, false, true, "Select Axis from the lists.", false},
        {"busy", 1, {3, 0}, false, 0, false, true, "ZPM is busy.", false},
        {"busy bit", 1, {2 | 0x800, 0}, false, 0, false, true, "ZPM is busy.", false},
        {"system error", 0, {2 | 0x40, 0}, false, 0, false, true, "ZPM is busy.", false},
        {"offline", 0, {13, 0}, false, 0, false, true, "ZPM is busy.", false},
        {"Y stays closed after backing away", 1, {2, 0}, false, kYLimit, false, true, restore, true},
        {"X closed before the check", 0, {2, 0}, false, kXLimit, false, true, restore, true},
        {"sensors unreadable", 2, {2, 0}, false, 0, true, true, restore, true},
        {"head refuses", 2, {2, 0}, false, 0, false, false, restore, true},
    };
    for (const auto& r : rows) {
        CZPM17AxisDlg page(&world.log);
        page.SetConnected(true);
        // Reset clears the stuck bits and failures left by the previous row.
        printer.Reset();
        printer.steady = r.status;
        printer.statusFails = r.statusFails;
        printer.stuckOn = r.stuckOn;
        printer.sensorsFail = r.sensorsFail;
        printer.accept = r.accept;
        world.prompt.messages.clear();
        const QString logBefore = world.log.Text();
        Child<QComboBox>(page, "axis")->setCurrentIndex(r.axis);
        Click(page, "startLoadCheck");
        EXPECT_EQ(world.prompt.messages, QStringList{r.message}) << r.name;
        // A refused head call still shows in HeadCalls, since the record keeps calls whatever they
        // return.
        EXPECT_EQ(!HeadCalls().empty(), r.ran) << r.name;
        // None of these failures writes the success line.
        EXPECT_FALSE(world.log.Text().contains("LoadChecked")) << r.name;
        EXPECT_TRUE(page.isEnabled()) << r.name << ": the progress box is gone before the restore box";
    }
}

TEST_F(Zpm17PagesTest, HeadButtonsMoveOnlyAReadyPrinter) {
    // The gate first: which states let the head move.
    struct GateRow {
        uint32_t state;
        bool moves;
    };
    // States 0 to 2 and 8 to 10 let the head move, while 3 to 5 and 11 to 13 do not. The 0x40 and
    // 0x800 bits block even on state 2, and 0x20000 on state 10 does not.
    const GateRow gates[] = {{0, true},  {1, true},  {2, true},           {3, false},         {4, false},
                             {5, false}, {8, true},  {9, true},           {10, true},         {11, false},
                             {12, false}, {13, false}, {2 | 0x40, false}, {2 | 0x800, false}, {10 | 0x20000, true}};
    for (const auto& g : gates) EXPECT_EQ(zpm17::HeadMayMove(DeviceStatus{g.state, 0}), g.moves) << g.state;
    // With no status at all, the head stays put.
    EXPECT_FALSE(zpm17::HeadMayMove(std::nullopt));

    struct Row {
        const char* button;
        const char* call;
        const char* log;
    };
    // Each head button, the single call it makes, and the end of its log line.
    const Row rows[] = {
        {"headUL", "moveHeadLeftRear", "Moved to Left Rear"},
        {"headUR", "moveHeadRightRear", "Moved to Right Rear"},
        {"headCC", "moveHeadCenter", "Moved to Center"},
        {"headLL", "moveHeadLeftFront", "Moved to Left Front"},
        {"headLR", "moveHeadRightFront", "Moved to Right Front"},
        {"headUp", "setHeadUp 1", "Moved to Head UP"},
        {"headDown", "setHeadUp 0", "Moved to Head Down"},
    };
    QWidget host;
    CZPM17PanelDlg panel(&world.log);
    ASSERT_TRUE(panel.Create(&host, true));
    // Each button is tried three ways: accepted, refused, and with the printer busy.
    for (const auto& r : rows) {
        printer.Clear();
        printer.accept = true;
        printer.steady = {2, 0};
        Click(panel, r.button);
        EXPECT_EQ(HeadCalls(), std::vector<std::string>{r.call}) << r.button;
        EXPECT_TRUE(NewestLog().endsWith(r.log)) << NewestLog().toStdString();

        // The refused call is still made; only its answer changes the log line.
        printer.accept = false;
        Click(panel, r.button);
        EXPECT_TRUE(NewestLog().endsWith("Failed to move")) << r.button;

        // With state 3, the gate stops the button before any call, so the record stays empty.
        printer.Clear();
        printer.steady = {3, 0};
        Click(panel, r.button);
        EXPECT_TRUE(HeadCalls().empty()) << r.button;
        EXPECT_TRUE(NewestLog().endsWith("Machine is not ready to move")) << r.button;
    }
    // An unconnected panel does nothing, and neither does a panel without an adapter.
    const QString before = world.log.Text();
    // Neither an unconnected panel nor one with no controller reads the status, writes to the log
    // or prompts.
    panel.SetConnected(false);
    printer.Clear();
    Click(panel, "headDown");
    panel.SetConnected(true);
    setController(nullptr);
    Click(panel, "headDown");
    // Calls keeps status reads, so an empty list also means no status was read.
    EXPECT_TRUE(printer.Calls().empty());
    EXPECT_EQ(world.log.Text(), before);
    EXPECT_TRUE(world.prompt.messages.isEmpty());
}

TEST_F(Zpm17PagesTest, PanelRefreshShowsStatusIdentityAndSensors) {
    QWidget host;
    CZPM17PanelDlg panel(&world.log);
    ASSERT_TRUE(panel.Create(&host, true));
    // The timer is started, but its ticks are driven by hand through OnTimer.
    panel.StartStatusTimer();
    // The X limit and head low are closed, and every other switch is open.
    printer.sensors = kXLimit | kHeadLow;
    panel.OnTimer();
    EXPECT_EQ(Child<QLineEdit>(panel, "status")->text(), "Ready");
    EXPECT_EQ(Child<QLineEdit>(panel, "serial")->text(), "Z123456");
    EXPECT_EQ(Child<QLineEdit>(panel, "firmware")->text(), "1.23");
    EXPECT_EQ(Child<QLineEdit>(panel, "usbId")->text(), "07");
    // A closed switch shows "ON", an open one "---".
    const std::vector<std::pair<const char*, const char*>> shown = {
        {"xLimit", "ON"}, {"yLimit", "---"}, {"zLimit", "---"}, {"headHigh", "---"}, {"headLow", "ON"}};
    for (const auto& [name, text] : shown) EXPECT_EQ(Child<QLabel>(panel, name)->text(), text) << name;

    // An unanswered sensor read leaves the sensors as they were.
    printer.sensorsFail = true;
    // The sensors are cleared at the same time, so a still-shown "ON" can only be the old value.
    printer.sensors = 0;
    panel.OnTimer();
    EXPECT_EQ(Child<QLabel>(panel, "xLimit")->text(), "ON");

    // The laser follows what the printer took.
    auto* laser = Child<QCheckBox>(panel, "laser");
    laser->click();
    EXPECT_TRUE(laser->isChecked());
    EXPECT_TRUE(NewestLog().endsWith("Laser is ON"));
    printer.accept = false;
    laser->click();
    EXPECT_TRUE(laser->isChecked()) << "a refused switch-off leaves the laser shown on";
    EXPECT_FALSE(NewestLog().endsWith("Laser is OFF"));
    printer.accept = true;
    laser->click();
    EXPECT_FALSE(laser->isChecked());
    EXPECT_TRUE(NewestLog().endsWith("Laser is OFF"));
    // The refused switch-off still counts, as Count matches both laserPointerOn and
    // laserPointerOff.
    EXPECT_EQ(printer.Count("laserPointer"), 3);
    // This turns the laser back on, so the offline steps below can show it cleared.
    laser->click();

    // An offline printer clears the flag; the next tick stops the timer and shows offline.
    printer.steady = {13, 0};
    panel.OnTimer();
    EXPECT_EQ(Child<QLineEdit>(panel, "status")->text(), "Offline");
    EXPECT_FALSE(panel.Connected());
    // The first offline tick leaves the timer running; the next one stops it and blanks the
    // fields.
    EXPECT_TRUE(panel.StatusTimerRunning());
    panel.OnTimer();
    EXPECT_FALSE(panel.StatusTimerRunning());
    EXPECT_EQ(Child<QLineEdit>(panel, "status")->text(), "OFFLINE");
    EXPECT_EQ(Child<QLineEdit>(panel, "serial")->text(), "---");
    EXPECT_TRUE(Child<QLineEdit>(panel, "firmware")->text().isEmpty());
    EXPECT_EQ(Child<QLabel>(panel, "xLimit")->text(), "---");
    EXPECT_FALSE(laser->isChecked());
}

TEST_F(Zpm17PagesTest, SensorBoxWalksThroughEverySwitch) {
    CZPM17SensorDlg box;
    // Start runs one tick at once, which only announces the X step; each later tick runs the
    // current step's check.
    box.OnBnClickedStart();
    EXPECT_TRUE(box.TimerRunning());
    EXPECT_EQ(box.Step(), 1) << "one tick at once";
    EXPECT_EQ(box.Report(), "Checking Limit X position\r\n");
    // Four ticks: X, Y and Z each pass on their first try, and the fourth reports completion.
    for (int tick = 0; tick < 4; ++tick) box.OnTimer();
    EXPECT_EQ(box.Step(), CZPM17SensorDlg::kDoneStep);
    EXPECT_EQ(box.Report(),
              "Checking Limit X position\r\n\r\nChecking Limit Y position\r\n\r\nChecking Limit Z / Head Low / Head "
              "Hightposition\r\n\r\nAll sensor checks have been completed\r\n");
    for (const char* name : {"checkX", "checkY", "checkZ", "checkHeadHigh", "checkHeadLow"})
        EXPECT_TRUE(Child<QCheckBox>(box, name)->isChecked()) << name;
    // Z is checked twice, with 50 closing the Z limit and -14000 closing both head switches, so
    // all five boxes get ticked.
    EXPECT_EQ(HeadCalls(), (std::vector<std::string>{"moveHeadRightFront", "startZPM17LoadCheckX -450 100 100",
                                                     "moveHeadLeftFront", "startZPM17LoadCheckY -250 100 100",
                                                     "moveHeadLeftFront", "startZPM17LoadCheckZ 50 100 100",
                                                     "startZPM17LoadCheckZ -14000 100 100", "moveHeadLeftFront"}));
    // The pauses per step: X 6500 + 1500 + 1500 = 9500, Y 1500 + 1500 = 3000, Z 1000 + 6000 + 1500
    // = 8500.
    EXPECT_EQ(world.clock.SleptTotal(), 9500u + 3000u + 8500u);
    printer.Clear();
    // A tick after kDoneStep makes no head call.
    box.OnTimer();
    EXPECT_TRUE(HeadCalls().empty()) << "a finished check moves nothing more";

    // Exit stops the timer, rejects the box and clears every tick box.
    box.OnBnClickedExit();
    EXPECT_FALSE(box.TimerRunning());
    EXPECT_EQ(box.result(), QDialog::Rejected);
    for (const char* name : {"checkX", "checkY", "checkZ", "checkHeadHigh", "checkHeadLow"})
        EXPECT_FALSE(Child<QCheckBox>(box, name)->isChecked()) << name;
}

// The sensor check from the Sub page's button, the box started by its user and then
// driven by its own timer every 2000 ms: one step a tick, each move or load check followed
// by its pause (6500, 1500, 1500; 1500, 1500; 1000, 6000, 1500), then nothing more.
TEST_F(Zpm17PagesTest, SensorCheckFromItsButtonAsThePrinterMeetsIt) {
    CZPM17SubDlg page(&world.log);
    page.SetConnected(true);
    tecumatest::Transcript transcript(*printer.machine, world.prompt);
    const std::vector<int> intervals = tecumatest::RunBoxOnItsTimer([&] { Click(page, "sensorCheck"); }, "start", 6);
    // The box's timer was started with one interval only, 2000 ms.
    EXPECT_EQ(intervals, std::vector<int>{2000});
    // WithoutReads keeps only the head calls and the pauses, each call followed by its own pause.
    EXPECT_EQ(tecumatest::WithoutReads(transcript.Lines()),
              (std::vector<std::string>{"moveHeadRightFront", "sleep 6500", "startZPM17LoadCheckX -450 100 100",
                                        "sleep 1500", "moveHeadLeftFront", "sleep 1500",
                                        "startZPM17LoadCheckY -250 100 100", "sleep 1500", "moveHeadLeftFront",
                                        "sleep 1500", "startZPM17LoadCheckZ 50 100 100", "sleep 1000",
                                        "startZPM17LoadCheckZ -14000 100 100", "sleep 6000", "moveHeadLeftFront",
                                        "sleep 1500"}));
    // The Sub page logs its end line once the box is done.
    EXPECT_TRUE(NewestLog().endsWith("Checked Sensor"));
}

// The print-job aging from each of the Axis page's buttons: the printer found idle, then
// the button's carried job written to its file and printed, each print waited for, round
// after round until the printer goes away (here after its third print).
TEST_F(Zpm17PagesTest, AgingOfEachButtonAsThePrinterMeetsIt) {
    const struct {
        const char* button;
        const char* file;
        // The job number whose CutData the button writes to its file.
        int job;
    } rows[] = {{"agingWithPrint", "Aging_Print.prn", 179}, {"agingNoPrint", "Aging_noPrint.prn", 178}};
    CZPM17AxisDlg page(&world.log);
    page.SetConnected(true);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.button);
        // The steady status is reset for each row, as the previous row left state 13.
        printer.steady = {2, 0};
        int prints = 0;
        // Counts the prints and takes the printer offline on the third, which is what ends the
        // page's rounds.
        printer.machine->onCall = [&](const tecumatest::Call& call) {
            if (call.name == "printStream" && ++prints == 3) printer.steady = {13, 0};
        };
        const std::string print = "printStream " + world.File(row.file).toStdString() + " null";  // no document name
        {
            tecumatest::Transcript transcript(*printer.machine, world.prompt);
            Click(page, row.button);
            // A single status read, then three rounds of a print followed by its wait.
            EXPECT_EQ(transcript.Lines(), (std::vector<std::string>{"status", print, "wait", print, "wait", print,
                                                                    "wait"}));
        }
        // Cleared so that no later call runs a hook bound to this row's locals.
        printer.machine->onCall = nullptr;
        QFile written(world.File(row.file));
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        // The file holds exactly the job data for that button.
        EXPECT_EQ(written.readAll(), CutData(row.job));
        EXPECT_TRUE(page.isEnabled());
    }
}

TEST_F(Zpm17PagesTest, SensorBoxRetriesAStepUntilItsSwitchAnswers) {
    CZPM17SensorDlg box;
    printer.stuckOff = kXLimit;  // the X limit never closes
    box.OnBnClickedStart();
    // Three ticks, each retrying X because its switch never reads closed; start's own tick made no
    // check.
    for (int tick = 0; tick < 3; ++tick) box.OnTimer();
    // The step stays at 1, and nothing more is reported.
    EXPECT_EQ(box.Step(), 1);
    EXPECT_EQ(box.Report(), "Checking Limit X position\r\n");
    EXPECT_EQ(printer.Count("startZPM17LoadCheckX"), 3);
    EXPECT_FALSE(Child<QCheckBox>(box, "checkX")->isChecked());

    // A busy or unreadable printer is left alone until it is idle.
    printer.stuckOff = 0;
    // The 0x800 bit makes the status busy, and the tick leaves the head alone.
    printer.steady = {2 | 0x800, 0};
    printer.Clear();
    box.OnTimer();
    printer.steady = {2, 0};
    // Then a failed status read, with the same outcome.
    printer.statusFails = true;
    box.OnTimer();
    EXPECT_TRUE(HeadCalls().empty());
    printer.statusFails = false;
    box.OnTimer();
    // Once the status answers idle again, the X check passes and the box moves on to step 2.
    EXPECT_EQ(box.Step(), 2);
    // Exit stops the box's timer before the test ends.
    box.OnBnClickedExit();
}

TEST_F(Zpm17PagesTest, SubPageRunsTheSensorBoxAndClearsLaserTime) {
    CZPM17SubDlg page(&world.log);
    page.SetConnected(true);
    // The box comes up modal; this test leaves it with Exit.
    auto seen = std::make_shared<bool>(false);
    // Queued with zero delay, the lambda runs inside the modal box's event loop, checks the box's
    // title and presses Exit.
    QTimer::singleShot(0, [seen] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // A failed ASSERT returns from the lambda only; the test learns of it through seen.
        ASSERT_NE(box, nullptr);
        *seen = box->windowTitle() == "Senser Check";
        box->findChild<QPushButton*>("exit")->click();
    });
    Click(page, "sensorCheck");
    EXPECT_TRUE(*seen);
    EXPECT_TRUE(NewestLog().endsWith("Checked Sensor"));
    // The line before the newest is the page's start line, so the box ran between the two.
    EXPECT_TRUE(world.log.Text().section('\n', 1, 1).endsWith("Sensor Check Starts"));

    // A busy printer: nothing at all.
    printer.steady = {3, 0};
    const QString before = world.log.Text();
    Click(page, "sensorCheck");
    EXPECT_EQ(world.log.Text(), before);
    EXPECT_TRUE(world.prompt.messages.isEmpty());

    struct Row {
        Prompt::Answer answer;
        bool accept;
        const char* log;  // null: no line
    };
    // Declining asks the question but writes nothing; agreeing calls the printer and logs its
    // result.
    const Row rows[] = {{Prompt::Answer::No, true, nullptr},
                        {Prompt::Answer::Yes, true, "Cleared Laser Time"},
                        {Prompt::Answer::Yes, false, "Failed to clear Laser Time"}};
    for (const auto& r : rows) {
        printer.Clear();
        printer.accept = r.accept;
        // One scripted answer for the confirm question.
        world.prompt.answers = {r.answer};
        const QString logBefore = world.log.Text();
        Click(page, "clearLaserTime");
        EXPECT_EQ(world.prompt.messages.last(), "Do you want to clear Laser Pointer time?");
        // The call is made only after a Yes, whatever the printer then answers.
        EXPECT_EQ(printer.Count("clearLaserPointerTime"), r.log ? 1 : 0);
        if (r.log)
            EXPECT_TRUE(NewestLog().endsWith(r.log)) << r.log;
        else
            EXPECT_EQ(world.log.Text(), logBefore);
    }
}

TEST_F(Zpm17PagesTest, InfoPageWritesTheSerialAndResetsTheHeadCount) {
    CZPM17InfoDlg page(&world.log);
    page.SetConnected(true);
    // Any length goes to the printer as typed.
    for (const QString& serial : {QString("Z1"), QString("ZPM17-000000000000042"), QString()}) {
        printer.Clear();
        Child<QLineEdit>(page, "serial")->setText(serial);
        Click(page, "writeSerial");
        EXPECT_EQ(HeadCalls(), std::vector<std::string>{"setSerialNumber " + serial.toStdString()});
        EXPECT_TRUE(NewestLog().endsWith("Set Serial Number"));
    }
    // A refused write logs the failure line.
    printer.accept = false;
    Click(page, "writeSerial");
    EXPECT_TRUE(NewestLog().endsWith("Failed to set the serial number"));

    printer.accept = true;
    printer.Clear();
    const QString before = world.log.Text();
    // After a No, the question is asked, yet no call is made, not even a status read.
    world.prompt.answers = {Prompt::Answer::No};
    Click(page, "clearHeadExchange");
    EXPECT_EQ(world.prompt.messages.last(), "Do you really want to reset Head Exchange Count?");
    EXPECT_TRUE(printer.Calls().empty());
    EXPECT_EQ(world.log.Text(), before) << "No writes no line";
    world.prompt.answers = {Prompt::Answer::Yes};
    // A Yes writes a count of zero.
    Click(page, "clearHeadExchange");
    EXPECT_EQ(HeadCalls(), std::vector<std::string>{"setHeadExchangeCount 0"});
    EXPECT_TRUE(NewestLog().endsWith("Set Head Exchange Count as Zero"));
    printer.accept = false;
    world.prompt.answers = {Prompt::Answer::Yes};
    Click(page, "clearHeadExchange");
    EXPECT_TRUE(NewestLog().endsWith("Failed to clear Head exchange count"));
}

TEST_F(Zpm17PagesTest, OutputPageSendsOnlyToAnIdlePrinter) {
    CZPM17OutputDlg page(&world.log);
    page.SetConnected(true);
    // A scratch job file for the send button.
    const QString data = world.File("job.prn");
    {
        QFile f(data);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("job");
    }
    // State 11 counts as busy for this page.
    printer.steady = {11, 0};
    Click(page, "sendData");
    EXPECT_EQ(world.prompt.messages.last(), "ZPM is busy.");
    printer.steady = {2, 0};
    // Idle, but no path chosen: the page asks for one and prints nothing.
    Click(page, "sendData");
    EXPECT_EQ(world.prompt.messages.last(), "Select the file address.");
    EXPECT_EQ(printer.Count("printStream"), 0);

    // The scripted file dialog answer fills the path field.
    world.prompt.fileNames = {data};
    Click(page, "browseData");
    EXPECT_EQ(Child<QLineEdit>(page, "dataPath")->text(), data);
    Click(page, "sendData");
    // The path in the field is what reaches printStream.
    EXPECT_EQ(printer.sent, data.toStdString());
    EXPECT_TRUE(NewestLog().endsWith("Output File"));

    printer.Clear();
    // The slope test prints its own file, whatever the data path.
    Click(page, "slopeTest");
    EXPECT_EQ(printer.Count("printStream"), 1);
    EXPECT_TRUE(QString::fromStdString(printer.sent).endsWith("SlopeTest.txt"));
}

TEST_F(Zpm17PagesTest, UnconnectedTabPagesDoNothing) {
    CZPM17InfoDlg info(&world.log);
    CZPM17AxisDlg axis(&world.log);
    CZPM17OutputDlg output(&world.log);
    CZPM17SubDlg sub(&world.log);
    // An axis is selected and two Yes answers are queued, so neither a missing selection nor a
    // confirm question is what stops the pages.
    Child<QComboBox>(axis, "axis")->setCurrentIndex(0);
    world.prompt.answers = {Prompt::Answer::Yes, Prompt::Answer::Yes};
    // The pages are never connected; every button except the browse ones is clicked.
    for (QWidget* page : std::initializer_list<QWidget*>{&info, &axis, &output, &sub})
        for (QPushButton* button : page->findChildren<QPushButton*>())
            if (!button->objectName().startsWith("browse")) button->click();
    // No call, no prompt and no log line at all.
    EXPECT_TRUE(printer.Calls().empty());
    EXPECT_TRUE(world.prompt.messages.isEmpty());
    EXPECT_TRUE(world.log.Text().isEmpty());
}

}  // namespace
