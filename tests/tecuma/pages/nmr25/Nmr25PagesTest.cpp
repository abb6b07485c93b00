// The NMR-25 pages and panel driven offscreen against a fake mill adapter: what the
// pages send, what they tell the user and what they log.
#include <QAbstractEventDispatcher>
#include <QCheckBox>
#include <QFile>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTimer>

#include <array>
#include <deque>
#include <map>

#include "tecuma/app/ProgressBox.h"
#include "tecuma/pages/common/FileOps.h"
#include "tecuma/pages/nmr25/NMR25Pages.h"
#include "tests/support/tecuma/PagesTestSupport.h"
#include "tests/support/tecuma/Transcript.h"

using namespace tecuma;
using namespace pagetest;

namespace {

// What the mill answers; `machine` holds what it was asked.
struct MillScript {
    // getStatus takes the entries of this queue in turn, one per read; once it is empty, every
    // read answers `steady`. A test can script a short run of states this way and then hold one.
    std::deque<DeviceStatus> statuses;  // read in turn; then `steady`
    // State 2 is what the panel tests expect to read "Ready", and what the ATC, jog and aging
    // tests accept as free for a job.
    DeviceStatus steady{2, 0};
    // When set, getStatus returns false without writing its outputs; the tests use this for the
    // "unreadable status" cases.
    bool statusFails = false;
    // Same scheme as `statuses`: the load checks and the sensor check script a sequence of sensor
    // words here, and `sensors` answers once it is drained.
    std::deque<int> sensorSeq;  // read in turn; then `sensors`
    // The default includes 0x100, which the panel and axis tests treat as the A unit being fitted:
    // clearing it hides A and blanks its jog buttons. 0x1 is not set, so the cover reads closed.
    int sensors = 0x8 | 0x100;
    // Machine units: X 10000 shows as "10.00" and A 90000 as "90.00" on the panel. Z sits at the
    // workspace maximum 135000, so Z+ cannot go higher.
    AxisPosition position{10000, 20000, 135000, 90000, 0, 0};
    // Returned with `maximum` by getWorkspace. The load-check and aging targets are derived from X
    // 0..100000 and Y 0..80000.
    AxisPosition minimum{0, 0, 0, -360000, 0, 0};
    AxisPosition maximum{100000, 80000, 135000, 360000, 0, 0};
    // Returned as is by getSpindleSpeed; each spindle-step case sets it to the speed the step
    // starts from.
    int spindleSpeed = 0;
    // Shared outcome of the setters, the moves and the position, workspace and spindle-info reads.
    // When false they report failure, and the position and workspace reads leave their outputs as
    // they were.
    bool accept = true;
    // The six values of the last setDistanceCorrection; the adjust tests expect X and Y in the
    // first two slots and zeros after.
    std::array<int32_t, 6> correction{};
    // Last sendData payload; assign replaces it on each call, so the test-cut checks see only the
    // newest job.
    std::string sent;
    // Each move target in call order, refused ones included, because the recorder pushes before it
    // answers.
    std::vector<AxisPosition> moves;
    // Each requested spindle speed in order; the aging tests count the per-second ticks here.
    std::vector<int> speedsSet;
    // Shared with the adapter. It records each call as text such as "changeTool 6" and holds the
    // answer handlers FakeMill installs.
    std::shared_ptr<tecumatest::Recording> machine = std::make_shared<tecumatest::Recording>();

    MillScript() = default;
    // Copying is deleted because the handlers capture a reference to this object; a copy would
    // leave them pointing at the original.
    MillScript(const MillScript&) = delete;
    MillScript& operator=(const MillScript&) = delete;
    ~MillScript() { machine->Forget(); }  // the handlers refer to this script

    // The actions asked for, oldest first.
    std::vector<std::string> Calls() const { return machine->Actions(); }
    // Matches a recorded call with its arguments, e.g. "setSerialNumber ABC1234", so a call with a
    // wrong argument does not match.
    bool Has(const std::string& call) const { return machine->Has(call); }
    // Drops the recorded calls only. Scripted answers, `moves` and `speedsSet` stay, which is why
    // several tests also clear those themselves.
    void Clear() { machine->Clear(); }
};

// A new NMR-25 adapter answering from `s`.
tecumatest::RecordingAdapter* FakeMill(MillScript& s) {
    // Each handler below is set on the recording's answer table and reads its outcome from `s`
    // when called, so a test can change the script between clicks.
    tecumatest::Answers& on = s.machine->on;
    // Copies `value` out only when accepted, so a refused read leaves the caller's struct
    // untouched. Either way the acceptance is the call's result.
    const auto give = [&s](AxisPosition* out, const AxisPosition& value) {
        if (s.accept) *out = value;
        return s.accept;
    };
    // A generic lambda that ignores any arguments, so one handler serves each listed call whose
    // outcome is only success or failure.
    const auto take = [&s](auto&&...) { return s.accept; };
    // Records the target before returning the acceptance, so a refused move still shows in
    // `moves`; the speed argument is ignored.
    const auto move = [&s](const AxisPosition* target, uint16_t) {
        s.moves.push_back(*target);
        return s.accept;
    };
    on.getModelName = tecumatest::Returns(std::string("Halvik NMR-25"));
    on.getPrinterNameAt = tecumatest::Returns("Halvik NMR-25");
    // When statusFails is set, false comes back with state and flags unwritten; otherwise the next
    // scripted or steady status is written out.
    on.getStatus = [&s](uint32_t* state, uint32_t* flags) {
        if (s.statusFails) return false;
        const DeviceStatus st = tecumatest::Next(s.statuses, s.steady);
        *state = st.state;
        *flags = st.flags;
        return true;
    };
    // The next scripted word while any remain, then the steady `sensors`; a value of -1 is the
    // unreadable word some tests script.
    on.getSensorBits = [&s] { return tecumatest::Next(s.sensorSeq, s.sensors); };
    on.getSerialNumber = tecumatest::AnswersText("N123456");
    // The text is "010" followed by the unit number, so the firmware of each unit reads
    // differently.
    on.getUnitFirmwareVersion = [](char* buffer, int size, int unit) {
        return CopyOut("010" + std::to_string(unit), buffer, size, true);
    };
    on.getUsbId = tecumatest::AnswersText("07");
    // Both position reads answer the same `position`, so a page using either form sees the same
    // place.
    on.getCurrentPosition_AxisForm = [&s, give](AxisPosition* p) { return give(p, s.position); };
    on.getPosition251_AxisForm = [&s, give](AxisPosition* p) { return give(p, s.position); };
    // The maximum is read only when the minimum succeeded; with accept false both outputs keep
    // their old values.
    on.getWorkspace = [&s, give](AxisPosition* min, AxisPosition* max) {
        return give(min, s.minimum) && give(max, s.maximum);
    };
    on.getSpindleSpeed = [&s] { return s.spindleSpeed; };
    // Writes 1, 2, 3, ... into the buffer whatever accept says, then reports accept.
    on.getSpindleInfo_NMR25Form = [&s](int* values, int count) {
        for (int i = 0; i < count; ++i) values[i] = i + 1;
        return s.accept;
    };
    // Fixed error words 0x12 and -1, which the panel prints as "0012-ffff": -1 as a 16-bit word is
    // ffff.
    on.getSystemError = [](int16_t* a, int16_t* b) {
        *a = 0x12;
        *b = -1;
        return true;
    };
    // 0 and 0xab give the panel's "FATAL 0000-00ab".
    on.getFatalError = [](int16_t* c, int16_t* d) {
        *c = 0;
        *d = 0xab;
        return true;
    };
    // Copies exactly six values into `correction`.
    on.setDistanceCorrection = [&s](const int32_t* values) {
        std::copy(values, values + 6, s.correction.begin());
        return s.accept;
    };
    on.sendData = [&s](const void* data, int size) {
        s.sent.assign(static_cast<const char*>(data), size);
        return s.accept;
    };
    // Each speed is appended even when refused.
    on.setSpindleSpeed_NMR25Form = [&s](int rpm) {
        s.speedsSet.push_back(rpm);
        return s.accept;
    };
    // Both move forms share the recorder, so `moves` collects the targets whichever form a page
    // uses.
    on.moveTo_NMR25Form = move;
    on.moveTo260_NMR25Form = move;
    // These calls only succeed or fail on `accept`; their arguments still appear in the recording,
    // as in "moveAtcMotor 1".
    tecumatest::AnswerAll(take, on.setSerialNumber, on.moveAtcMotor, on.setBlow, on.changeTool_NMR25Form,
                          on.setChuckCount, on.cancelJob, on.prepareAxes_NMR25Form, on.startLoadCheckX,
                          on.startLoadCheckY, on.startLoadCheckZ_AxisForm, on.startLoadCheckA);
    // A raw pointer; the fixture hands it to setController.
    return new tecumatest::RecordingAdapter(s.machine);
}

// Each test gets a new world and a new mill script, so scripted answers never carry over between
// tests, only between cases inside one test.
class Nmr25PagesTest : public ::testing::Test {
protected:
    // The adapter belongs to the global pointer, which the world releases at the end.
    Nmr25PagesTest() { setController(FakeMill(mill)); }
    // A page as the main dialog holds it: connected unless the test says otherwise.
    template <class Page>
    std::unique_ptr<Page> Make(bool connected = true) {
        // Pages write to the world's log, which Log() reads back.
        auto page = std::make_unique<Page>(&world.log);
        // Pages built with false must leave the mill untouched; several tests rely on that.
        page->SetConnected(connected);
        return page;
    }
    template <class T = QPushButton>
    static T* Find(QWidget* page, const char* name) {
        // Records a failure naming the widget when the lookup misses, and returns whatever
        // findChild gave.
        auto* w = page->findChild<T*>(name);
        EXPECT_TRUE(w) << name;
        return w;
    }
    // New entries go at the front of this text, which is why tests measure the size first and then
    // use chopped to see only what a click added.
    QString Log() const { return world.log.Text(); }

    PageWorld world;
    // Declared after `world`, so it is destroyed first while the adapter the world releases still
    // exists; its destructor calls Forget for that reason.
    MillScript mill;
};

// ---------------------------------------------------------------- Adjust

TEST_F(Nmr25PagesTest, AdjustSendsPartsPerMillionOfBothRoads) {
    struct Case {
        const char* button;
        std::array<const char*, 4> fields;  // X %, Y %, X mm, Y mm
        std::array<int32_t, 2> sent;
    };
    // The expected values are parts per million of the deviation: 100.05% gives (100.05-100)/100 x
    // 10^6 = 500 and 99.95% gives -500. From the cut, 200.10 mm over 200 mm gives (200.10-200)/200
    // x 10^6 = 500, and 201 gives 5000.
    const Case cases[] = {
        {"setDirect", {"100.05", "99.95", "200", "200"}, {500, -500}},
        {"setDirect", {"100.5", "99.5", "200", "200"}, {5000, -5000}},
        {"setDirect", {"100", "100", "250", "x"}, {0, 0}},  // unused fields still checked below
        {"setFromCut", {"100", "100", "200.10", "199.90"}, {500, -500}},
        {"setFromCut", {"100", "100", "201", "199"}, {5000, -5000}},
    };
    // A fresh page per case, so text left in the fields by one case cannot reach the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.button) + " " + c.fields[0] + " " + c.fields[2]);
        auto page = Make<CNMR25AdjustDlg>();
        const char* names[] = {"xPercent", "yPercent", "xDistance", "yDistance"};
        for (int i = 0; i < 4; ++i) Find<QLineEdit>(page.get(), names[i])->setText(c.fields[i]);
        // Recordings and prompts are cleared only after the fields are set, so the checks see the
        // click alone.
        mill.Clear();
        world.prompt.messages.clear();
        Find(page.get(), c.button)->click();
        // The third case sends setDirect with "x" in yDistance, a field setDirect does not use;
        // nothing going out shows that each field is still checked.
        if (QString(c.fields[3]) == "x") {
            // Every field is read with its check before anything is sent.
            EXPECT_FALSE(mill.Has("setDistanceCorrection"));
            continue;
        }
        ASSERT_TRUE(mill.Has("setDistanceCorrection"));
        // Only X and Y carry values; the other four slots must stay zero.
        EXPECT_EQ(mill.correction, (std::array<int32_t, 6>{c.sent[0], c.sent[1], 0, 0, 0, 0}));
        EXPECT_EQ(world.prompt.messages, QStringList{"Set the compensation"});
    }
    // Each success is also logged, not only shown.
    EXPECT_TRUE(Log().contains("Set the compensation"));
}

TEST_F(Nmr25PagesTest, AdjustRefusesFieldsOutsideTheirRangeAndKeepsTheLastGoodValues) {
    struct Case {
        const char* field;
        const char* text;
        const char* message;
    };
    // Percent fields take 99.5 to 100.5 and distance fields 199 to 201. Empty and non-numeric text
    // get the plain "Enter a number."
    const Case cases[] = {
        {"xPercent", "100.6", "Enter a number between 99.5 and 100.5."},
        {"yPercent", "99.49", "Enter a number between 99.5 and 100.5."},
        {"xDistance", "201.01", "Enter a number between 199 and 201."},
        {"yDistance", "", "Enter a number."},
        {"xPercent", "abc", "Enter a number."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " '" + c.text + "'");
        auto page = Make<CNMR25AdjustDlg>();
        Find<QLineEdit>(page.get(), c.field)->setText(c.text);
        world.prompt.messages.clear();
        mill.Clear();
        // Both buttons are clicked on the same bad field and both must show its message. So each
        // button checks all four fields, whichever two it uses.
        Find(page.get(), "setDirect")->click();
        Find(page.get(), "setFromCut")->click();
        EXPECT_EQ(world.prompt.messages, (QStringList{c.message, c.message}));
        // No call at all, not even a status read, goes out for invalid input.
        EXPECT_TRUE(mill.Calls().empty());
    }
}

TEST_F(Nmr25PagesTest, AdjustReportsARefusedCorrectionAndActsOnlyWhenConnected) {
    auto page = Make<CNMR25AdjustDlg>();
    // A refused setDistanceCorrection must produce both the failure box and a log line.
    mill.accept = false;
    Find(page.get(), "setDirect")->click();
    EXPECT_EQ(world.prompt.messages, QStringList{"Failed to set the compensation"});
    EXPECT_TRUE(Log().contains("Failed to set the compensation"));

    // An offline page on the same mill: none of its four action buttons may reach the machine.
    auto offline = Make<CNMR25AdjustDlg>(false);
    mill.Clear();
    for (const char* button : {"setDirect", "setFromCut", "cutX", "cutY"}) Find(offline.get(), button)->click();
    EXPECT_TRUE(mill.Calls().empty());
    // The magazine correction is not offered.
    EXPECT_FALSE(Find(page.get(), "startCorrection")->isVisibleTo(page.get()));
    EXPECT_FALSE(Find(page.get(), "startCorrection")->isEnabled());
}

TEST_F(Nmr25PagesTest, TestCutsSendTheirJobsUnchanged) {
    auto page = Make<CNMR25AdjustDlg>();
    Find(page.get(), "cutX")->click();
    // Guards against an empty job, with which the equality below would pass trivially.
    ASSERT_FALSE(CutData(191).isEmpty());
    EXPECT_EQ(QByteArray::fromStdString(mill.sent), CutData(191));
    Find(page.get(), "cutY")->click();
    // The two jobs differ, so the next equality proves the Y button replaced the payload.
    EXPECT_NE(CutData(192), CutData(191));
    EXPECT_EQ(QByteArray::fromStdString(mill.sent), CutData(192));
    EXPECT_TRUE(Log().contains("Send X Cut Data"));
    EXPECT_TRUE(Log().contains("Send Y Cut Data"));
    // With sendData refused, the failure is logged for the job that was tried.
    mill.accept = false;
    Find(page.get(), "cutY")->click();
    EXPECT_TRUE(Log().contains("Failed to send Y Cut Data"));
}

// ---------------------------------------------------------------- Info, SP/ATC, Sub

TEST_F(Nmr25PagesTest, SerialIsWrittenOnlyWhenConnectedAndSevenLettersLong) {
    // Offline, neither a call nor a prompt appears, not even the length message a short serial
    // would give.
    auto offline = Make<CNMR25InfoDlg>(false);
    Find<QLineEdit>(offline.get(), "serial")->setText("ABC1234");
    Find(offline.get(), "writeSerial")->click();
    EXPECT_TRUE(mill.Calls().empty());
    EXPECT_TRUE(world.prompt.messages.isEmpty());

    auto page = Make<CNMR25InfoDlg>();
    // Six characters are refused with a message before any call.
    Find<QLineEdit>(page.get(), "serial")->setText("ABC123");
    Find(page.get(), "writeSerial")->click();
    EXPECT_EQ(world.prompt.messages, QStringList{"Serial Number should be 7 letters"});
    Find<QLineEdit>(page.get(), "serial")->setText("ABC1234");
    Find(page.get(), "writeSerial")->click();
    EXPECT_TRUE(mill.Has("setSerialNumber ABC1234"));
    EXPECT_TRUE(Log().contains("Write the serial"));
}

TEST_F(Nmr25PagesTest, ToolAndAtcMotorNeedAReadyMachine) {
    auto page = Make<CNMR25SpAtcDlg>();
    Find(page.get(), "getTool")->click();
    EXPECT_EQ(world.prompt.messages, QStringList{"Select Tool number from the list."});
    // Index 5 goes out as tool 6: the call carries the list index plus one.
    Find<QComboBox>(page.get(), "tool")->setCurrentIndex(5);
    Find(page.get(), "getTool")->click();
    EXPECT_TRUE(mill.Has("changeTool 6"));
    EXPECT_TRUE(Log().contains("get the tool"));

    struct Case {
        const char* button;
        std::optional<DeviceStatus> status;  // empty: the read fails
        const char* refusal;                 // null: the call goes out
        const char* call;
    };
    // In these cases the ATC motor moves with states 10 and 2 but not with 3 or an unreadable
    // status. releaseTool is refused with state 0 and goes out with state 2.
    const Case cases[] = {
        {"leafDown", DeviceStatus{10, 0}, nullptr, "moveAtcMotor 0"},
        {"colletClose", DeviceStatus{2, 0}, nullptr, "moveAtcMotor 1"},
        {"leafUp", DeviceStatus{3, 0}, "Failed to move Atc Motor/Leaf Spring.", "moveAtcMotor 1"},
        {"colletOpen", std::nullopt, "Failed to move Atc Motor/Leaf Spring.", "moveAtcMotor 0"},
        {"releaseTool", DeviceStatus{0, 0}, "Failed to release tool", "changeTool 0"},
        {"releaseTool", DeviceStatus{2, 0}, nullptr, "changeTool 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        mill.Clear();
        world.prompt.messages.clear();
        // Together with `steady` this scripts what each status read returns during the click.
        mill.statusFails = !c.status;
        if (c.status) mill.steady = *c.status;
        Find(page.get(), c.button)->click();
        // Refused cases still name the call they would have made, so the check proves it was not
        // made.
        EXPECT_EQ(mill.Has(c.call), c.refusal == nullptr);
        EXPECT_EQ(world.prompt.messages, c.refusal ? QStringList{c.refusal} : QStringList{});
    }
}

TEST_F(Nmr25PagesTest, ClearingCountersAsksFirstAndBlowFollowsTheBox) {
    auto page = Make<CNMR25SpAtcDlg>();
    // Answers are used in order: No to the first question, Yes to the second.
    world.prompt.answers = {Prompt::Answer::No, Prompt::Answer::Yes};
    Find(page.get(), "clearChuckCount")->click();
    // After No, nothing reaches the machine.
    EXPECT_TRUE(mill.Calls().empty());
    Find(page.get(), "clearChuckCount")->click();
    EXPECT_TRUE(mill.Has("setChuckCount 0"));
    EXPECT_TRUE(Log().contains("chuck count is cleared"));

    auto sub = Make<CNMR25SubDlg>();
    auto* blow = Find<QCheckBox>(sub.get(), "blow");
    // Ticking the box sends setBlow 1 and the label shows ON.
    blow->click();
    EXPECT_EQ(Find<QLabel>(sub.get(), "blowState")->text(), "ON");
    EXPECT_TRUE(mill.Has("setBlow 1"));
    mill.accept = false;
    blow->click();
    // The label follows the result, not the box: a refused setBlow shows OFF.
    EXPECT_EQ(Find<QLabel>(sub.get(), "blowState")->text(), "OFF");
    EXPECT_TRUE(Log().contains("Failed to brow off"));
}

// ---------------------------------------------------------------- Panel

TEST_F(Nmr25PagesTest, PanelShowsTheMachineAndHidesItDuringAnUpdate) {
    auto panel = Make<CNMR25PanelDlg>();
    // Cover open (0x1), X limit (0x20) and the A bit (0x100) are set. The extra 0x10000 on the
    // state word still decodes as Ready.
    mill.sensors = 0x1 | 0x8 | 0x20 | 0x100;
    mill.steady = {2 | 0x10000, 0};
    mill.spindleSpeed = 6000;
    // Calling OnTimer directly runs one poll, refreshing the fields once without a running timer.
    panel->OnTimer();
    EXPECT_EQ(Find<QLineEdit>(panel.get(), "status")->text(), "Ready");
    EXPECT_EQ(Find<QLineEdit>(panel.get(), "x")->text(), "10.00");
    // Z at 135000, the workspace maximum, reads "0.00", while X 10000 reads "10.00".
    EXPECT_EQ(Find<QLineEdit>(panel.get(), "z")->text(), "0.00");
    EXPECT_EQ(Find<QLineEdit>(panel.get(), "a")->text(), "90.00");
    EXPECT_EQ(Find<QLabel>(panel.get(), "cover")->text(), "OPEN");
    EXPECT_EQ(Find<QLabel>(panel.get(), "xLimit")->text(), "ON");
    EXPECT_EQ(Find<QLabel>(panel.get(), "yLimit")->text(), "---");
    EXPECT_EQ(Find<QLineEdit>(panel.get(), "spindleSpeed")->text(), "6000");
    // The load comes from getSpindleInfo, whose fake fills 1, 2, 3, ...
    EXPECT_EQ(Find<QLineEdit>(panel.get(), "spindleLoad")->text(), "400");
    EXPECT_EQ(Find<QLineEdit>(panel.get(), "serial")->text(), "N123456");
    // The four error words print as 16-bit hex pairs: 0x12 and -1 as 0012-ffff, 0 and 0xab as
    // 0000-00ab.
    EXPECT_EQ(Find<QLineEdit>(panel.get(), "error")->text(), "SYSTEM 0012-ffff, FATAL 0000-00ab");
    EXPECT_TRUE(Find(panel.get(), "MoveTools A+")->isEnabled());

    // Without the A-limit bit, A is not shown and cannot be jogged.
    mill.sensors = 0;
    panel->OnTimer();
    EXPECT_EQ(Find<QLineEdit>(panel.get(), "a")->text(), "---");
    EXPECT_FALSE(Find(panel.get(), "MoveTools A+")->isEnabled());
    EXPECT_FALSE(Find(panel.get(), "MoveTools A-")->isEnabled());
    EXPECT_TRUE(Find(panel.get(), "MoveTools X+")->isEnabled());

    // A state of 3 in the top byte is an update mode. Positions and sensor labels show "---", and
    // the serial and firmware boxes are emptied.
    mill.steady = {3u << 24, 0};
    panel->OnTimer();
    EXPECT_EQ(Find<QLineEdit>(panel.get(), "status")->text(), "UpdateMode -Deleting-");
    EXPECT_EQ(Find<QLineEdit>(panel.get(), "x")->text(), "---");
    EXPECT_EQ(Find<QLabel>(panel.get(), "cover")->text(), "---");
    EXPECT_TRUE(Find<QLineEdit>(panel.get(), "serial")->text().isEmpty());
    EXPECT_TRUE(Find<QLineEdit>(panel.get(), "mainFirmware")->text().isEmpty());
}

TEST_F(Nmr25PagesTest, SpindleStepsStayBetween4500And15000) {
    struct Case {
        int direction;
        int speed;
        const char* call;  // the call that goes out
        bool logged;
    };
    // Steps of 1000 clamped to 4500..15000: 5000 up gives 6000, 14000 up gives 15000, and 4800 and
    // 5500 down both give 4500. At 15000 a step up still sends 15000 but logs nothing, and a step
    // down from 0 cancels the job instead.
    const Case cases[] = {
        {+1, 5000, "setSpindleSpeed 6000", true},   {+1, 14000, "setSpindleSpeed 15000", true},
        {+1, 15000, "setSpindleSpeed 15000", false}, {-1, 4800, "setSpindleSpeed 4500", true},
        {-1, 5500, "setSpindleSpeed 4500", true},    {-1, 9000, "setSpindleSpeed 8000", true},
        {-1, 0, "cancelJob", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call + std::string(" from ") + std::to_string(c.speed));
        auto panel = Make<CNMR25PanelDlg>();
        Find<QCheckBox>(panel.get(), "spindle")->setChecked(true);
        mill.Clear();
        mill.spindleSpeed = c.speed;
        // The log grows at its front, so chopped(logged) removes the old tail and leaves only what
        // this step added.
        const qsizetype logged = Log().size();
        panel->OnBnClickedSpindleStep(c.direction);
        EXPECT_EQ(mill.Calls(), std::vector<std::string>{c.call});
        const QString added = Log().chopped(logged);  // newest lines come first
        EXPECT_EQ(added.contains("RotateSpindle"), c.logged);
        EXPECT_EQ(added.contains("Cancelled Job"), c.speed == 0);
    }
    // A busy machine or an unticked switch takes no step.
    auto panel = Make<CNMR25PanelDlg>();
    // First with the switch unticked, then ticked with 0x800 added to the state word; neither step
    // sends anything.
    mill.Clear();
    panel->OnBnClickedSpindleStep(+1);
    Find<QCheckBox>(panel.get(), "spindle")->setChecked(true);
    mill.steady = {2 | 0x800, 0};
    panel->OnBnClickedSpindleStep(+1);
    EXPECT_TRUE(mill.Calls().empty());
}

TEST_F(Nmr25PagesTest, SpindleSwitchRefusesAnOpenCover) {
    auto panel = Make<CNMR25PanelDlg>();
    auto* spindle = Find<QCheckBox>(panel.get(), "spindle");
    // With the cover bit set, the switch unticks itself and no speed is sent.
    mill.sensors = 0x1;
    spindle->click();
    EXPECT_FALSE(spindle->isChecked());
    EXPECT_EQ(world.prompt.messages, QStringList{"Cover is open. Close the cover and try it again."});
    EXPECT_TRUE(mill.speedsSet.empty());
    mill.sensors = 0;
    // Tick then untick: 4500 when switched on, 0 when switched off.
    spindle->click();
    spindle->click();
    EXPECT_EQ(mill.speedsSet, (std::vector<int>{4500, 0}));
    EXPECT_EQ(Find<QLabel>(panel.get(), "spindleState")->text(), "OFF");
}

TEST_F(Nmr25PagesTest, JogMovesOneAxisInsideTheWorkspace) {
    auto panel = Make<CNMR25PanelDlg>();
    struct Case {
        int radio;
        const char* button;
        AxisPosition target;
    };
    // kStep10 moves X from 10000 to 10100 and kStep1 moves Y from 20000 to 19990. Z+ at the 135000
    // maximum still sends one move, to where Z already is.
    const Case cases[] = {
        {radio::kStep10, "MoveTools X+", {10100, 20000, 135000, 90000, 0, 0}},
        {radio::kStep100, "MoveTools Z+", {10000, 20000, 135000, 90000, 0, 0}},  // at the top already
        {radio::kStep1, "MoveTools Y-", {10000, 19990, 135000, 90000, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // The radio's object name is "radio" followed by its number.
        Find<QRadioButton>(panel.get(), QStringLiteral("radio%1").arg(c.radio).toLatin1().constData())
            ->setChecked(true);
        mill.moves.clear();
        Find(panel.get(), c.button)->click();
        ASSERT_EQ(mill.moves.size(), 1u);
        // memcmp compares all six fields, so changing a second axis by mistake fails the case.
        EXPECT_EQ(std::memcmp(&mill.moves[0], &c.target, sizeof c.target), 0);
        EXPECT_TRUE(Log().contains(c.button));
    }
    // An open cover refuses the jog.
    mill.sensors = 0x1;
    mill.moves.clear();
    Find(panel.get(), "MoveTools X+")->click();
    EXPECT_TRUE(mill.moves.empty());
    EXPECT_TRUE(world.prompt.messages.contains("Cover is open. Close the cover and try it again."));
}

// The NMR-25's step table: 10, 100 and 1000 (A 50, 100, 1000) per click at 100, 100 and
// 1000; the speeds 240000 (A 90000 at "Low Speed", 180000 at "High Speed") at 1000 and
// 10000 while held; X, Y, Z bounded by the workspace, A by -360000..360000 whatever
// the workspace says.
TEST_F(Nmr25PagesTest, JogStepOfEveryModeAndButton) {
    auto panel = Make<CNMR25PanelDlg>();
    // A's workspace is narrowed to +/-100000 while the expected bounds stay +/-360000, which
    // proves A's limit ignores the workspace.
    mill.minimum.a = -100000;
    mill.maximum.a = 100000;
    const std::vector<pagetest::JogRadio> steps = {
        {"radio1125", 10, 50, 100, false},        {"radio1126", 100, 100, 100, false},
        {"radio1127", 1000, 1000, 1000, false},   {"radio1128", 240000, 90000, 1000, true},
        {"radio1129", 240000, 180000, 10000, true},
    };
    // Each button names its axis index 0..3 and its direction; the last field is set only for the
    // two A buttons.
    const std::vector<pagetest::JogButton> buttons = {
        {"MoveTools X+", 0, +1, false}, {"MoveTools X-", 0, -1, false}, {"MoveTools Y+", 1, +1, false},
        {"MoveTools Y-", 1, -1, false}, {"MoveTools Z+", 2, +1, false}, {"MoveTools Z-", 2, -1, false},
        {"MoveTools A+", 3, +1, true},  {"MoveTools A-", 3, -1, true},
    };
    // Expected bounds: the workspace for X, Y and Z, with A widened back to +/-360000.
    AxisPosition low = mill.minimum, high = mill.maximum;
    low.a = -360000;
    high.a = 360000;
    // Every radio is tried with every button, from the script's position and from a second one
    // well inside the bounds, expecting moveTo260 calls.
    ExpectJogTable(*panel, steps, buttons, mill.position, {50000, 40000, 60000, 300000, 0, 0}, low, high,
                   *mill.machine, "moveTo260");
}

// The panel shows the status it decoded: an offline machine, a machine in error and a
// failed update say so; only an unreadable status reads "OFFLINE".
TEST_F(Nmr25PagesTest, PanelShowsTheStatusTheMachineReports) {
    const struct {
        DeviceStatus status;
        bool readFails;
        const char* text;
    } cases[] = {
        {{2, 0}, false, "Ready"},
        {{15, 0}, false, "Offline"},
        {{4, 0}, false, "Error"},
        {{2, 0x10}, false, "Ready"},
        {{0, 0x10}, false, "Error"},
        {{8u << 24, 0}, false, "UpdateMode -Frim Error-"},
        {{12u << 24 | 12, 0}, false, "UpdateMode -Verify Error-"},
        {{2, 0}, true, "OFFLINE"},
    };
    // In these cases the 0x10 flag reads Error with state 0 but Ready with state 2, and the top
    // byte selects the update-mode texts.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto panel = Make<CNMR25PanelDlg>();
        mill.steady = c.status;
        // Only a failed read gives the all-caps "OFFLINE"; state 15, read successfully, gives
        // "Offline".
        mill.statusFails = c.readFails;
        panel->OnTimer();
        EXPECT_EQ(Find<QLineEdit>(panel.get(), "status")->text(), c.text);
    }
}

// The jog takes the machine state first, then the cover, then the position and the
// workspace, and only then the radios; the first refusal ends it.
TEST_F(Nmr25PagesTest, JogChecksStateCoverPositionThenTheRadio) {
    const struct {
        const char* name;
        DeviceStatus status;
        bool statusFails;
        int sensors;
        bool accept;  // position and workspace readable
        const char* message;  // "" for none
        bool logged;
    } cases[] = {
        {"busy", {3, 0}, false, 0x1, true, "", false},
        {"unreadable status", {2, 0}, true, 0x1, true, "", true},
        {"cover open", {2, 0}, false, 0x1, false, "Cover is open. Close the cover and try it again.", false},
        {"sensors unreadable", {2, 0}, false, -1, false, "The sensors cannot be read. The machine does not move.",
         false},
        {"no position", {2, 0}, false, 0, false, "Failed to get current pos", false},
        {"no radio", {2, 0}, false, 0, true, "Select Cursor Steps", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto panel = Make<CNMR25PanelDlg>();
        panel->OnTimer();  // the step mode follows the radios on the tick
        // Auto-exclusion is turned off first because Qt ignores setChecked(false) on the checked
        // button of an exclusive group; otherwise one radio would stay on.
        for (QRadioButton* r : panel->findChildren<QRadioButton*>()) {
            r->setAutoExclusive(false);
            r->setChecked(false);
        }
        // "Low Speed" from Create is gone: with no radio the panel is in step mode.
        mill.steady = c.status;
        mill.statusFails = c.statusFails;
        mill.sensors = c.sensors;
        mill.accept = c.accept;
        world.prompt.messages.clear();
        const qsizetype logged = Log().size();
        mill.Clear();
        // Jog 0 is the X+ button, as the log check on "MoveTools X+" shows.
        panel->OnBnClickedJog(0);
        EXPECT_TRUE(mill.moves.empty());
        EXPECT_EQ(world.prompt.messages, *c.message ? QStringList{c.message} : QStringList{});
        EXPECT_EQ(Log().chopped(logged).contains("MoveTools X+"), c.logged);
        // Restored because the fixture's mill carries over into the next case.
        mill.statusFails = false;
        mill.accept = true;
    }
}

// "+" goes no further than the maximum and "-" no further than the minimum; from beyond
// an end (a load check leaves X past its travel) a step goes one step back.
TEST_F(Nmr25PagesTest, JogStepsBoundOnlyTheEndTheyHeadFor) {
    const struct {
        int32_t from;
        const char* button;
        int32_t to;
    } cases[] = {
        {99950, "MoveTools X+", 100000}, {50, "MoveTools X-", 0},  {102500, "MoveTools X-", 102400},
        {-3500, "MoveTools X+", -3400},  {102500, "MoveTools X+", 100000},
    };
    auto panel = Make<CNMR25PanelDlg>();
    Find<QRadioButton>(panel.get(), "radio1126")->setChecked(true);  // 100
    // One poll so the panel takes up the radio just checked.
    panel->OnTimer();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.button) + " from " + std::to_string(c.from));
        // Only X changes between cases; Y, Z and A stay at the script's values.
        mill.position.x = c.from;
        mill.moves.clear();
        Find(panel.get(), c.button)->click();
        ASSERT_EQ(mill.moves.size(), 1u);
        EXPECT_EQ(mill.moves[0].x, c.to);
    }
}

TEST_F(Nmr25PagesTest, SpindleStaysOffWhileTheSensorsCannotBeRead) {
    auto panel = Make<CNMR25PanelDlg>();
    auto* spindle = Find<QCheckBox>(panel.get(), "spindle");
    // -1 is the unreadable sensor word: the switch stays unticked, a message explains why, and no
    // speed is sent.
    mill.sensors = -1;
    spindle->click();
    EXPECT_FALSE(spindle->isChecked());
    EXPECT_EQ(world.prompt.messages, QStringList{"The sensors cannot be read. The machine does not move."});
    EXPECT_TRUE(mill.speedsSet.empty());
}

// A firmware file of another unit clears the unit's path; choosing no file keeps it.
TEST_F(Nmr25PagesTest, AFirmwareFileOfAnotherUnitClearsItsPath) {
    auto page = Make<CNMR25OutputDlg>();
    const QString main = world.File("main.rfw"), panelFile = world.File("panel.rfw");
    for (const auto& [path, bytes] : {std::pair{main, "M main"}, std::pair{panelFile, "P panel"}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The two files are written before browsing, so the page can open whichever is chosen.
        file.write(bytes);
    }
    auto* path = Find<QLineEdit>(page.get(), "mainFirmwarePath");
    world.prompt.fileNames = {main};
    Find(page.get(), "browseMain")->click();
    EXPECT_EQ(path->text(), main);
    // An empty name is the "no file chosen" case, which must keep the earlier path.
    world.prompt.fileNames = {""};
    Find(page.get(), "browseMain")->click();
    EXPECT_EQ(path->text(), main) << "no file chosen";
    world.prompt.fileNames = {panelFile};
    Find(page.get(), "browseMain")->click();
    // Choosing the other unit's file empties the path and asks again for the main firmware.
    EXPECT_EQ(path->text(), "");
    EXPECT_EQ(world.prompt.messages.last(), "Please select Main firmware");
}

TEST_F(Nmr25PagesTest, HotKeysClickTheirLinearJogButtonOnlyInStepMode) {
    auto panel = Make<CNMR25PanelDlg>();
    Find<QRadioButton>(panel.get(), "radio1126")->setChecked(true);
    Activate(*panel, Find(panel.get(), "stop"));
    struct Case {
        int first, second;
        const char* log;
        AxisPosition target;
    };
    const Case cases[] = {
        {Qt::Key_X, Qt::Key_I, "MoveTools X+", {10100, 20000, 100000, 90000, 0, 0}},
        {Qt::Key_X, Qt::Key_K, "MoveTools X-", {9900, 20000, 100000, 90000, 0, 0}},
        {Qt::Key_X, Qt::Key_L, "MoveTools Y+", {10000, 20100, 100000, 90000, 0, 0}},
        {Qt::Key_X, Qt::Key_J, "MoveTools Y-", {10000, 19900, 100000, 90000, 0, 0}},
        {Qt::Key_Z, Qt::Key_I, "MoveTools Z+", {10000, 20000, 100100, 90000, 0, 0}},
        {Qt::Key_Z, Qt::Key_K, "MoveTools Z-", {10000, 20000, 99900, 90000, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        // Z is reset to 100000, below the 135000 top, so Z+ has room; the reset also keeps each
        // case independent of the last move.
        mill.position = {10000, 20000, 100000, 90000, 0, 0};
        mill.moves.clear();
        HoldChordForATick(*panel, c.first, c.second);
        ASSERT_EQ(mill.moves.size(), 1u);
        EXPECT_EQ(std::memcmp(&mill.moves[0], &c.target, sizeof c.target), 0);
        // The newest log line comes first, so the first line names the button the chord clicked.
        EXPECT_TRUE(Log().trimmed().split('\n').first().endsWith(c.log));
    }
    // The A axis has no hot keys, and hold mode takes none.
    mill.moves.clear();
    HoldChordForATick(*panel, Qt::Key_A, Qt::Key_L);
    HoldChordForATick(*panel, Qt::Key_A, Qt::Key_J);
    // radio1128 is a hold mode in the step table; one tick lets the panel take up the mode before
    // the chord is tried.
    Find<QRadioButton>(panel.get(), "radio1128")->setChecked(true);
    Tick(*panel);
    HoldChordForATick(*panel, Qt::Key_X, Qt::Key_I);
    // Neither the A chords nor the X chord in hold mode moved anything.
    EXPECT_TRUE(mill.moves.empty());
}

TEST_F(Nmr25PagesTest, StopCancelsAndSwitchesTheSpindleOffOnlyWhenConnected) {
    auto panel = Make<CNMR25PanelDlg>(false);
    Find(panel.get(), "stop")->click();
    EXPECT_TRUE(mill.Calls().empty());
    // Stop is logged even offline, though nothing reaches the machine.
    EXPECT_TRUE(Log().contains("Stopped Moving"));
    panel->SetConnected(true);
    Find(panel.get(), "stop")->click();
    // The order is fixed: the job is cancelled first, then the spindle is set to 0.
    EXPECT_EQ(mill.Calls(), (std::vector<std::string>{"cancelJob", "setSpindleSpeed 0"}));
}

// ---------------------------------------------------------------- Axis

TEST_F(Nmr25PagesTest, AxisListsFollowTheAUnit) {
    auto page = Make<CNMR25AxisDlg>();
    auto* axis = Find<QComboBox>(page.get(), "axis");
    auto* current = Find<QComboBox>(page.get(), "current");
    // Before the axis list is filled nothing is selected, so the current list stays empty and a
    // message asks for an axis.
    page->OnDropdownCurrent();
    EXPECT_EQ(world.prompt.messages, QStringList{"Select Axis from the lists."});
    EXPECT_EQ(current->count(), 0);
    page->OnDropdownAxis();
    // Four axes with the default sensors, which include 0x100. With the sensors at 0, reopening
    // the list leaves three, so the A entry follows that bit.
    ASSERT_EQ(axis->count(), 4);
    axis->setCurrentIndex(3);
    page->OnDropdownCurrent();
    // A offers 60% and 100%; X starts at 75%, the current its load-check calls then carry.
    EXPECT_EQ(current->itemText(0), "60%");
    EXPECT_EQ(current->itemText(1), "100%");
    axis->setCurrentIndex(0);
    page->OnDropdownCurrent();
    EXPECT_EQ(current->itemText(0), "75%");
    mill.sensors = 0;
    axis->showPopup();  // opening the list rebuilds it
    EXPECT_EQ(axis->count(), 3);
    axis->hidePopup();
}

TEST_F(Nmr25PagesTest, LoadCheckRunsTheAxisAgainstItsLimitSwitch) {
    auto page = Make<CNMR25AxisDlg>();
    page->OnDropdownAxis();
    Find<QComboBox>(page.get(), "axis")->setCurrentIndex(0);
    page->OnDropdownCurrent();
    Find<QComboBox>(page.get(), "current")->setCurrentIndex(0);
    // Reached, left, reached: passes.
    mill.sensorSeq = {0x20, 0, 0x20};
    Find(page.get(), "startLoadCheck")->click();
    // X runs to -3500 at 1000, out to 100000 at 2000 and back to -3500 at 1000, all at 75. -3500
    // is 3500 past the workspace minimum 0.
    const std::vector<std::string> checks = {"startLoadCheckX -3500 1000 75", "startLoadCheckX 100000 2000 75",
                                             "startLoadCheckX -3500 1000 75"};
    std::vector<std::string> seen;
    // Only the load-check calls are compared here; status reads and sensor reads between them are
    // left out.
    for (const auto& c : mill.Calls())
        if (c.starts_with("startLoadCheck")) seen.push_back(c);
    EXPECT_EQ(seen, checks);
    EXPECT_TRUE(Log().contains("LoadChecked X"));
    EXPECT_EQ(world.prompt.messages, QStringList{"Success to load."});

    // The switch still closed on the way back fails the check.
    world.prompt.messages.clear();
    // The second read still shows 0x20, so the switch never opened between the runs and the check
    // fails.
    mill.sensorSeq = {0x20, 0x20};
    Find(page.get(), "startLoadCheck")->click();
    EXPECT_EQ(world.prompt.messages, QStringList{"Failed to load."});
}

// The load check of each axis as the machine meets it, through the page's own buttons:
// the calls with their targets, speeds and current, each wait for the job and each sensor
// reading. Workspace X 0..100000, Y 0..80000; the switch is reached, left and reached.
TEST_F(Nmr25PagesTest, LoadCheckOfEveryAxisAsTheMachineMeetsIt) {
    // Each axis starts with a status read, the workspace read with both outputs written, a prepare
    // and a wait. It ends with the success box and a second prepare.
    const std::vector<std::string> start = {"status", "getWorkspace out out", "prepareAxes 0", "wait"};
    const std::vector<std::string> passed = {"box Success to load. (info)", "wait", "prepareAxes 0", "wait"};
    const struct {
        const char* axis;
        int bit;
        std::vector<std::string> sequence;
    } rows[] = {
        {"X", 0x20, {"startLoadCheckX -3500 1000 75", "wait", "getSensorBits",
                     "startLoadCheckX 100000 2000 75", "wait", "getSensorBits",
                     "startLoadCheckX -3500 1000 75", "wait", "getSensorBits"}},
        {"Y", 0x40, {"startLoadCheckY 83500 1000 75", "wait", "getSensorBits", "wait",
                     "startLoadCheckY 0 2000 75", "wait", "getSensorBits",
                     "startLoadCheckY 83500 1000 75", "wait", "getSensorBits"}},
        {"Z", 0x80, {"startLoadCheckZ 138500 1000 75", "wait", "getSensorBits", "wait",
                     "startLoadCheckZ 0 2000 75", "wait", "getSensorBits",
                     "startLoadCheckZ 138500 1000 75", "wait", "getSensorBits"}},
        {"A", 0x100, {"startLoadCheckA -270000 1000 60", "wait", "getSensorBits", "wait",
                      "startLoadCheckA 270000 1000 60", "wait", "getSensorBits",
                      "startLoadCheckA -270000 1000 60", "wait", "getSensorBits"}},
    };
    // One page serves all four rows; the axis list is refilled before each selection.
    auto page = Make<CNMR25AxisDlg>();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.axis);
        page->OnDropdownAxis();
        Find<QComboBox>(page.get(), "axis")->setCurrentText(row.axis);
        page->OnDropdownCurrent();
        Find<QComboBox>(page.get(), "current")->setCurrentIndex(0);
        mill.sensorSeq = {row.bit, 0, row.bit};
        // A new transcript per row, made just before the click, so each row's expected lines stand
        // alone.
        tecumatest::Transcript transcript(*mill.machine, world.prompt);
        Find(page.get(), "startLoadCheck")->click();
        std::vector<std::string> want = start;
        want.insert(want.end(), row.sequence.begin(), row.sequence.end());
        want.insert(want.end(), passed.begin(), passed.end());
        EXPECT_EQ(transcript.Lines(), want);
        EXPECT_TRUE(Log().contains(QString("LoadChecked ") + row.axis));
    }
}

// The spindle replacement aging from the SP/ATC page's button, the box driven by its own
// timer: a tick a second, ten minutes at each of four rising speeds, the spindle
// stopped, then the info box.
TEST_F(Nmr25PagesTest, SpindleAgingAsTheMachineMeetsIt) {
    auto page = Make<CNMR25SpAtcDlg>();
    std::vector<int> intervals;
    // click() does not return while the aging box is open, so this check is queued with
    // singleShot(0) and runs once the box's event loop is going.
    QTimer::singleShot(0, [&] {
        QDialog* box = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* aging = dynamic_cast<CNMR25SpindleAgingDlg*>(w); aging && aging->isVisible()) box = aging;
        if (!box) return;
        const auto timers = QAbstractEventDispatcher::instance()->registeredTimers(box);
        for (const auto& t : timers) intervals.push_back(t.interval);
        // The box must own exactly one timer; otherwise it is rejected at once, so the test ends
        // instead of hanging and the interval check fails.
        if (timers.size() != 1) {
            box->reject();
            return;
        }
        // An hour of ticks at most; the box ends itself after 40 minutes.
        for (int i = 0; i < 3600 && box->isVisible(); ++i) {
            // The timer event goes straight to the box, so 2400 seconds of aging run without real
            // waiting.
            QTimerEvent tick(timers.front().timerId);
            QApplication::sendEvent(box, &tick);
        }
        if (box->isVisible()) box->reject();
    });
    tecumatest::Transcript transcript(*mill.machine, world.prompt);
    Find(page.get(), "startSpindleAging")->click();
    EXPECT_EQ(intervals, std::vector<int>{1000});
    // Runs folds repeats: 600 ticks at each of 5000, 10000, 12000 and 15000, 2400 seconds in all,
    // then one stop and the box.
    EXPECT_EQ(tecumatest::Runs(transcript.Lines()),
              (std::vector<std::string>{"setSpindleSpeed 5000 x600", "setSpindleSpeed 10000 x600",
                                        "setSpindleSpeed 12000 x600", "setSpindleSpeed 15000 x600",
                                        "setSpindleSpeed 0", "box Aging has been completed (info)"}));
    EXPECT_TRUE(Log().contains("Spindle Aging completed"));
}

// The aging run of each axis pair from the Axis page's button, as the machine meets it:
// the question, the tool released and the axes prepared, the two corners of the pair at
// 3000 (X, Y to the workspace's ends; Z to 135001 and A to 359999, then both to 0), the
// spindle at 15000 when asked for, until Cancel on the second return to the second corner;
// then the stop sequence, each step after its wait.
TEST_F(Nmr25PagesTest, AgingOfEachAxisPairAsTheMachineMeetsIt) {
    const struct {
        const char* pair;
        bool spindle;
        const char* first;
        const char* second;
    } rows[] = {
        {"XY", true, "moveTo 100000 80000 135000 90000 0 0 3000", "moveTo 0 0 135000 90000 0 0 3000"},
        {"ZA", false, "moveTo 100000 20000 135001 359999 0 0 3000", "moveTo 100000 20000 0 0 0 0 3000"},
    };
    auto page = Make<CNMR25AxisDlg>();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pair);
        Find<QComboBox>(page.get(), "agingAxes")->setCurrentText(row.pair);
        Find<QCheckBox>(page.get(), "withSpindle")->setChecked(row.spindle);
        world.prompt.answers = {Prompt::Answer::Yes};
        // Cancel on the fourth move (first, second, first, second corner), counted rather
        // than matched, so a wrong corner fails the case instead of running on.
        int moves = 0;
        // Each recorded call passes through this hook. On the fourth moveTo, the status queue gets
        // one busy read and the progress box's only button is clicked, which cancels the run.
        mill.machine->onCall = [&](const tecumatest::Call& call) {
            if (call.name == "moveTo" && ++moves == 4) {
                mill.statuses = {{3, 0}};  // busy with the move when Cancel is pressed
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* box = dynamic_cast<CProgressBox*>(w); box && box->isVisible())
                        box->findChild<QPushButton*>()->click();
            }
        };
        // Expected: the question, the release and prepare, the workspace and position reads, and
        // the spindle start if asked for. Then the four corner moves with their waits, the cancel
        // with its box, and the stop sequence.
        std::vector<std::string> want = {"box Did you remove any cutting blocks?", "status", "changeTool 0", "wait",
                                         "prepareAxes 0", "wait", "getWorkspace out out", "getCurrentPosition out"};
        if (row.spindle) want.push_back("setSpindleSpeed 15000");
        want.insert(want.end(), {row.first, "wait", row.second, "wait", row.first, "wait", row.second, "wait",
                                 "cancelJob", "box Cancelled the job (info)", "wait", "cancelJob", "wait",
                                 "setSpindleSpeed 0", "wait", "prepareAxes 0", "wait"});
        {
            tecumatest::Transcript transcript(*mill.machine, world.prompt);
            Find(page.get(), "startAging")->click();
            EXPECT_EQ(transcript.Lines(), want);
        }
        // Cleared because the hook captures `moves`, a local of this pass, by reference.
        mill.machine->onCall = nullptr;
        EXPECT_TRUE(Log().contains("Aiging"));
    }
}

TEST_F(Nmr25PagesTest, AgingRunsUntilAWaitFailsThenStops) {
    auto page = Make<CNMR25AxisDlg>();
    // Index 1 is the pair whose first corner is 100000 20000 135001 359999, the same corner as the
    // ZA row above.
    Find<QComboBox>(page.get(), "agingAxes")->setCurrentIndex(1);
    Find<QCheckBox>(page.get(), "withSpindle")->setChecked(true);
    world.prompt.answers = {Prompt::Answer::Yes};
    // Ready gate, then the release and prepare waits pass (two reads each); the machine
    // then goes away, so the first move's wait fails.
    mill.statuses = {{2, 0}, {2, 0}, {2, 0}, {2, 0}, {2, 0}};
    // State 13 then answers every later read, and the first move's wait fails on it.
    mill.steady = {13, 0};
    Find(page.get(), "startAging")->click();
    // Only one move goes out: the run stops at the first failed wait.
    ASSERT_EQ(mill.moves.size(), 1u);
    const AxisPosition a{100000, 20000, 135001, 359999, 0, 0};
    EXPECT_EQ(std::memcmp(&mill.moves[0], &a, sizeof a), 0);
    const std::vector<std::string> calls = mill.Calls();
    // The last four calls are the move, then cancelJob, the spindle set to 0 and prepareAxes.
    const std::vector<std::string> tail(calls.end() - 4, calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"moveTo 100000 20000 135001 359999 0 0 3000", "cancelJob", "setSpindleSpeed 0",
                                                "prepareAxes 0"}));
    // The spindle was started at 15000 before the first move because withSpindle is ticked.
    EXPECT_EQ(mill.speedsSet.front(), 15000);
    EXPECT_TRUE(Log().contains("Aiging"));
}

// ---------------------------------------------------------------- Boxes

TEST_F(Nmr25PagesTest, SpindleAgingCountsEachStageDownAndEndsAfter2400Seconds) {
    // Built directly without a page; the test drives it by calling OnTimer.
    CNMR25SpindleAgingDlg box;
    // Reads stage r's minutes and seconds labels. Seconds are not zero-padded, so ten full minutes
    // shows "10:0".
    const auto row = [&](int r) {
        return box.findChild<QLabel*>(QStringLiteral("minutes%1").arg(r))->text() + ":" +
               box.findChild<QLabel*>(QStringLiteral("seconds%1").arg(r))->text();
    };
    const auto ticks = [&](int n) {
        for (int i = 0; i < n; ++i) box.OnTimer();
    };
    // One tick takes stage 1 from its full ten minutes to 9:59. After 600 ticks it reads 0:0,
    // while stage 2 still shows 10:0.
    ticks(1);
    EXPECT_EQ(row(1), "9:59");
    ticks(599);
    EXPECT_EQ(row(1), "0:0");
    EXPECT_EQ(row(2), "10:0");
    // 1200 more ticks finish stages 2 and 3, leaving stage 4 at its full 10:0.
    ticks(1200);
    EXPECT_EQ(row(4), "10:0");
    ticks(1);
    EXPECT_EQ(row(4), "9:59");
    ticks(599);
    EXPECT_EQ(row(4), "0:0");
    // result() stays Rejected, the value a dialog holds before it is accepted, until the 2401st
    // tick.
    EXPECT_EQ(box.result(), QDialog::Rejected);  // still running
    ticks(1);
    EXPECT_EQ(box.result(), QDialog::Accepted);
    // One speed per tick: index 599, the 600th tick, is still 5000, index 600 starts 10000, and
    // the 2401st tick sends 0.
    ASSERT_EQ(mill.speedsSet.size(), 2401u);
    EXPECT_EQ(mill.speedsSet[599], 5000);
    EXPECT_EQ(mill.speedsSet[600], 10000);
    EXPECT_EQ(mill.speedsSet[1200], 12000);
    EXPECT_EQ(mill.speedsSet[2399], 15000);
    EXPECT_EQ(mill.speedsSet.back(), 0);
}

TEST_F(Nmr25PagesTest, SpindleAgingCancelledFromItsBoxStopsTheSpindle) {
    auto page = Make<CNMR25SpAtcDlg>();
    // The box is modal, so the cancel click is queued to run inside its event loop.
    QTimer::singleShot(0, [] {
        if (QWidget* box = QApplication::activeModalWidget()) box->findChild<QPushButton*>("cancel")->click();
    });
    Find(page.get(), "startSpindleAging")->click();
    EXPECT_EQ(mill.speedsSet.back(), 0);
    EXPECT_EQ(world.prompt.messages, QStringList{"Aging has been stopped"});
    EXPECT_TRUE(Log().contains("Spindle Aging stopped"));
}

TEST_F(Nmr25PagesTest, SensorCheckCompletesOnlyWhenEverySensorChangedTwice) {
    // The seven bits that are all set together in the "with the A unit" case.
    constexpr int kAll = 0x20 | 0x40 | 0x80 | 0x100 | 0x10 | 0x2 | 0x1;
    struct Case {
        const char* what;
        std::deque<int> sensors;  // read at Start, then one per tick
        bool completes;
    };
    const Case cases[] = {
        {"all on and off again, with the A unit", {0x8, 0x8 | kAll, 0x8, 0x8, 0x8, 0x8, 0x8}, true},
        {"without the A unit", {0, kAll & ~0x100, 0, 0, 0, 0, 0}, true},
        {"the cover opened but not closed", {0x8, 0x8 | kAll, 0x8 | 0x1, 0x8 | 0x1, 0x8 | 0x1, 0x8 | 0x1, 0x9}, false},
        {"unreadable words count as no change", {0x8, 0x8, -1, 0x8, -1, 0x8, 0x8}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CNMR25SensorDlg box;
        mill.sensorSeq = c.sensors;
        // After the queue drains, reads repeat the last scripted word, so the three extra ticks
        // see no change.
        mill.sensors = c.sensors.back();
        mill.Clear();
        box.OnBnClickedStart();  // reads the A unit, then the first tick
        std::vector<int> intervals;
        // The poll interval is read from the event dispatcher.
        for (const auto& t : QAbstractEventDispatcher::instance()->registeredTimers(&box)) intervals.push_back(t.interval);
        EXPECT_EQ(intervals, std::vector<int>{300}) << "the sensors are polled every 300 ms";
        while (!mill.sensorSeq.empty()) box.OnTimer();
        for (int i = 0; i < 3; ++i) box.OnTimer();  // the sensors stay as last read
        EXPECT_EQ(box.Report().contains("All sensor checks have been completed"), c.completes) << box.Report().toStdString();
        EXPECT_TRUE(box.Report().startsWith("Open and close the cover"));
        // Every case makes the same four machine calls, whatever the sensor words.
        EXPECT_EQ(mill.Calls(), (std::vector<std::string>{"prepareAxes 0", "changeTool 6", "changeTool 0", "prepareAxes 0"}));
        EXPECT_EQ(box.findChild<QCheckBox*>("coverDone")->isChecked(), c.completes);
        box.reject();
        EXPECT_FALSE(box.findChild<QCheckBox*>("aDone")->isChecked());
    }
    // The pin prompt appears once per case, four cases in all.
    EXPECT_EQ(world.prompt.messages.count("Install the deteciton pin to #6 stocker and close the cover."), 4);
}

TEST_F(Nmr25PagesTest, SensorCheckNeedsAMachineReadyForAJob) {
    auto page = Make<CNMR25SubDlg>();
    // State 3 is refused with "Status is not ready" and no box opens.
    mill.steady = {3, 0};
    Find(page.get(), "startSensorCheck")->click();
    EXPECT_EQ(world.prompt.messages, QStringList{"Status is not ready"});
    mill.steady = {2, 0};
    // The sensor box is modal; the exit click is queued to run inside its event loop.
    QTimer::singleShot(0, [] {
        if (QWidget* box = QApplication::activeModalWidget()) box->findChild<QPushButton*>("exit")->click();
    });
    Find(page.get(), "startSensorCheck")->click();
    EXPECT_TRUE(Log().contains("Checked Sensor"));
}

}  // namespace
