// The VSP-30T pages and panel driven offscreen against an emulated printer behind the
// real adapter and library: a private spooler queue and a USB printer under umockdev.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <cstring>

#include "devsim/emulator/models/InterfaceCommands.h"
#include "tecuma/app/ProgressBox.h"
#include "tecuma/pages/vsp30t/VSP30TPages.h"
#include "tests/support/tecuma/MachineRig.h"
#include "tests/support/tecuma/PagesTestSupport.h"
#include "tests/support/tecuma/Transcript.h"

using namespace tecuma;
using namespace pagetest;

namespace {

// Command codes the emulator records for each exchange; Sent and WasSent compare against them, and
// the handlers added in SetUp give kMove, kLoadCheck and kEnterUpdateMode their behaviour.
constexpr uint16_t kMove = 0x263;
constexpr uint16_t kPosition = 0x253;
constexpr uint16_t kLoadCheck = 0x352;
constexpr uint16_t kSensors = 0x23A;
constexpr uint16_t kCancel = 0x273;
constexpr uint16_t kEnterUpdateMode = 0x277;

// A fake clock that moves the machine's update on every one-second pause of an
// installation, as a machine writes its firmware while the service tool waits.
class InstallClock final : public halvik::FakeClock {
public:
    // Left null, Sleep only advances time; the firmware test points it at the fixture's emulator.
    devsim::MachineEmulator* machine = nullptr;
    uint32_t step = 30;
    uint32_t failAtPercent = 1000;  // never
    // The machine writes `step` percent more every second once the file is sent (the box
    // shows 10 % and more); the waits sleep in short steps.
    void Sleep(uint32_t ms) override {
        FakeClock::Sleep(ms);
        // Nothing moves until the shown progress reaches 10, so the waits before the file is sent
        // leave the state word alone.
        if (!machine || pagetest::VisibleProgress() < 10) return;
        // Sleeps add up to one second before a step; with 250 ms sleeps every fourth sleep moves
        // the update, and whatever passes 1000 is dropped when sinceStep resets.
        sinceStep += ms;
        if (sinceStep < 1000) return;
        sinceStep = 0;
        // The current percent sits in bits 16 to 23 of the state word; with step 30 a run reads 0
        // and writes 30, then reads 30 and writes 60, one step a second.
        const uint32_t percent = ((machine->StateWord() >> 16) & 0xFF) + step;
        // Reaching failAtPercent writes Phase(11) in place of a percent: with failAtPercent 60 the
        // second step, 30 + 30, is the one that fails.
        machine->SetStateWord(percent >= failAtPercent ? Phase(11) : Phase(4) | Percent(percent));
    }
    uint32_t sinceStep = 0;
};

// Each test gets a rig with one attached VSP-30T emulator, its interface commands and stored
// values, and the real controller connected to it; tests change the emulator's answers through
// stored values, faults and the two flags below.
class Vsp30tPagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An ASSERT in SetUp ends the test before its body when the rig cannot run, with the rig's
        // log as the reason.
        ASSERT_TRUE(rig.Ready()) << rig.Log();
        ASSERT_TRUE(rig.Attach("VSP30T", "VSP-30T", "V123456")) << rig.Log();
        machine = &rig.Machine(0);
        devsim::AddInterfaceCommands(*machine, "VSP-30T");
        // These are stored answers the panel reads on its first tick: the firmware text "0123"
        // shows as 1.23, the third position value 1234 shows as Z 12.34, and the sensor word shows
        // as SET and CLOSE.
        machine->SetStoredText(devsim::code::kTextByIndex, "0123");
        machine->SetStoredText(0x202, "07");
        machine->SetStoredInt32s(kPosition, {0, 0, 1234});
        machine->SetStoredInt32s(kSensors, {0x10 | 0x8});
        // Moves land where they were sent; a held move keeps the machine busy.
        machine->AddCommand({.code = kMove, .payloadBytes = 16, .payload = devsim::Form::Record({2, 2, 4, 4, 4}),
                             .handler = [this](devsim::Exchange& ex) {
                                 // The payload record has fields of 2, 2, 4, 4 and 4 bytes, so the
                                 // fifth field, the Z target, starts at byte 12.
                                 int32_t z = 0;
                                 std::memcpy(&z, ex.payload.data() + 12, 4);
                                 const int32_t position[3] = {0, 0, z};
                                 // The target is stored as three 4-byte values, so the next
                                 // position read answers it: a jog up to 8800 reads back as 88.00.
                                 ex.machine.values[kPosition].assign(reinterpret_cast<const uint8_t*>(position),
                                                                      reinterpret_cast<const uint8_t*>(position) + 12);
                                 // With movesKeepBusy set the machine stays busy after a move,
                                 // which keeps a job wait polling until the test acts.
                                 if (movesKeepBusy) ex.machine.state = 3;
                             }});
        // The load check reaches the Z limit when the test says so.
        machine->AddCommand({.code = kLoadCheck, .payloadBytes = 8, .payload = devsim::Form::Record({2, 2, 4}),
                             .handler = [this](devsim::Exchange& ex) {
                                 // 0x18 is the word a check starts from; 0x4 is added only when
                                 // limitReached, and the page reads this word after the check to
                                 // decide success or failure.
                                 const int32_t bits = 0x18 | (limitReached ? 0x4 : 0);
                                 ex.machine.values[kSensors] = devsim::HostBytes(bits);
                             }});
        machine->AddCommand({.code = kEnterUpdateMode, .payloadBytes = 1,
                             .handler = [](devsim::Exchange& ex) { ex.machine.state = Phase(2); }});
        // The real adapter and library are used, so page calls turn into commands on the emulator.
        setController(createController("Halvik VSP-30T"));
        ASSERT_NE(g_pController, nullptr);
        ASSERT_TRUE(g_pController->connect("VSP30T"));
        // Messages from setting up are dropped, so each test checks only its own.
        world.prompt.messages.clear();
    }
    // Dropping the controller after each test keeps a fake or a disconnected adapter from reaching
    // the next test.
    void TearDown() override { setController(nullptr); }

    std::vector<uint16_t> Sent() const {
        // Codes come in the order the emulator received them since the last ClearCommands.
        std::vector<uint16_t> codes;
        for (const auto& c : machine->Commands()) codes.push_back(c.code);
        return codes;
    }
    bool WasSent(uint16_t code) const {
        const auto codes = Sent();
        return std::find(codes.begin(), codes.end(), code) != codes.end();
    }
    // Takes the first line of the log, which these tests read as the latest entry; they compare
    // only its end with right(n).
    QString NewestLog() const { return world.log.Text().section('\n', 0, 0); }

    MachineRig rig;
    PageWorld world;
    devsim::MachineEmulator* machine = nullptr;
    std::atomic<bool> limitReached{true};
    std::atomic<bool> movesKeepBusy{false};
};

TEST_F(Vsp30tPagesTest, PanelShowsTheMachineAfterOneTick) {
    QWidget host;
    CVSP30TPanelDlg panel(&world.log);
    // After Create the status timer runs, but the test calls OnTimer itself for each tick it
    // wants.
    ASSERT_TRUE(panel.Create(&host, true));
    EXPECT_TRUE(panel.StatusTimerRunning());
    EXPECT_TRUE(Child<QRadioButton>(panel, "low")->isChecked());
    // One tick fills status, serial, firmware, USB id, Z and the sensor labels from the emulator's
    // stored answers.
    panel.OnTimer();
    EXPECT_EQ(Child<QLineEdit>(panel, "status")->text(), "Ready");
    EXPECT_EQ(Child<QLineEdit>(panel, "serial")->text(), "V123456");
    EXPECT_EQ(Child<QLineEdit>(panel, "firmware")->text(), "1.23");
    EXPECT_EQ(Child<QLineEdit>(panel, "usbId")->text(), "07");
    EXPECT_EQ(Child<QLineEdit>(panel, "zPosition")->text(), "12.34");
    EXPECT_EQ(Child<QLabel>(panel, "resinVat")->text(), "SET");
    EXPECT_EQ(Child<QLabel>(panel, "cover")->text(), "CLOSE");
    EXPECT_EQ(Child<QLabel>(panel, "zLimit")->text(), "---");

    // A click jogs up to the end of travel at the LOW speed.
    Click(panel, "jogUp");
    EXPECT_EQ(NewestLog().right(12), "MoveTools Z+");
    // The move handler stored Z 8800, so this tick shows 88.00.
    panel.OnTimer();
    EXPECT_EQ(Child<QLineEdit>(panel, "zPosition")->text(), "88.00");

    // Holding -Z moves toward the bottom on every tick; let go, with the button keeping
    // only the focus, the move stops at the next tick.
    auto* down = Child<QPushButton>(panel, "jogDown");
    // setDown holds the button without a mouse; each tick with it down sends one move.
    down->setDown(true);
    // Clearing first leaves only the moves from the next two ticks to count.
    machine->ClearCommands();
    panel.OnTimer();
    panel.OnTimer();
    const auto moves = Sent();
    EXPECT_EQ(std::count(moves.begin(), moves.end(), kMove), 2);
    EXPECT_EQ(Child<QLineEdit>(panel, "zPosition")->text(), "0.00");
    // Released but still focused, the button is no longer down, and the next tick sends the cancel
    // command.
    down->setDown(false);
    down->setFocus();
    panel.OnTimer();
    EXPECT_TRUE(WasSent(kCancel));

    // The machine goes offline: the panel says so and stops talking to it.
    machine->SetStateWord(13);
    panel.OnTimer();
    EXPECT_EQ(Child<QLineEdit>(panel, "status")->text(), "Offline");
    EXPECT_FALSE(panel.Connected());
    // Once disconnected, a tick shows OFFLINE and dashes instead of asking the machine.
    panel.OnTimer();
    EXPECT_EQ(Child<QLineEdit>(panel, "status")->text(), "OFFLINE");
    EXPECT_EQ(Child<QLabel>(panel, "cover")->text(), "---");
    EXPECT_EQ(Child<QLineEdit>(panel, "zPosition")->text(), "---") << "no last Z from a machine that is gone";
    // Clearing the record makes WasSent see only what Stop sends.
    machine->ClearCommands();
    Click(panel, "stop");
    EXPECT_EQ(NewestLog().right(13), "Cancelled Job");
    EXPECT_FALSE(WasSent(kCancel)) << "an unconnected panel sends nothing";
}

// The VSP-30T jog: 8800 in either speed, at 100 ("LOW") or 300 ("HIGH"), no further than
// 0..8800, by a click and by a button held over a panel tick alike.
TEST_F(Vsp30tPagesTest, JogStepOfEverySpeedAndButton) {
    // A scripted fake controller replaces the real adapter, so moves are recorded as text instead
    // of sent.
    auto script = std::make_shared<Script>();
    // Z reads 4000, mid travel, so each row's target is simply the end of travel in its direction,
    // 8800 or 0.
    script->machine.on.getCurrentPosition_VSP30TForm = [](int32_t* z) { return *z = 4000, true; };
    script->machine.on.moveTo_VSP30TForm = [](int32_t, uint16_t) { return true; };
    setController(FakeMachine(script));
    QWidget host;
    CVSP30TPanelDlg panel(&world.log);
    ASSERT_TRUE(panel.Create(&host, true));
    const struct {
        const char* radio;
        const char* button;
        bool held;
        const char* move;
    } rows[] = {
        {"low", "jogUp", false, "moveTo 8800 100"},   {"low", "jogDown", false, "moveTo 0 100"},
        {"high", "jogUp", false, "moveTo 8800 300"},  {"high", "jogDown", false, "moveTo 0 300"},
        {"low", "jogUp", true, "moveTo 8800 100"},    {"low", "jogDown", true, "moveTo 0 100"},
        {"high", "jogUp", true, "moveTo 8800 300"},   {"high", "jogDown", true, "moveTo 0 300"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.radio) + " " + row.button + (row.held ? " held" : " clicked"));
        Child<QRadioButton>(panel, row.radio)->setChecked(true);
        // Each row starts from an empty record, so only its own moves are compared.
        script->machine.Clear();
        auto* button = Child<QPushButton>(panel, row.button);
        // A held button moves on the tick and is released before any other, so exactly one move is
        // expected either way.
        if (row.held) {
            button->setDown(true);
            panel.OnTimer();
            button->setDown(false);
        } else {
            button->click();
        }
        std::vector<std::string> moves;
        for (const std::string& call : script->machine.Actions())
            if (call.starts_with("moveTo")) moves.push_back(call);
        EXPECT_EQ(moves, std::vector<std::string>{row.move});
    }
    setController(nullptr);
}

TEST_F(Vsp30tPagesTest, ParameterBlockSavedAndPutBackIsByteIdentical) {
    std::vector<uint8_t> block(10000);
    // The pattern does not repeat on a short period: byte 256 is (1792 + 1) mod 256 = 1, so a
    // shifted or cut copy fails the comparison.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    machine->SetDeviceFile(0, block);
    CVSP30TInfoDlg info(&world.log);
    const QString path = world.File("vsp.dat");
    // The queued name answers the save dialog the page opens.
    world.prompt.fileNames.push_back(path);
    Click(info, "getParameter");
    EXPECT_EQ(NewestLog().right(15), "Saved Parameter");
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    EXPECT_EQ(bytes, QByteArray(reinterpret_cast<const char*>(block.data()), block.size()));

    // Zeroing the device file makes the later comparison prove that the put wrote every byte.
    machine->SetDeviceFile(0, std::vector<uint8_t>(block.size(), 0));
    world.prompt.fileNames.push_back(path);
    Click(info, "putParameter");
    EXPECT_EQ(NewestLog().right(13), "Put Parameter");
    EXPECT_EQ(machine->DeviceFileContents(0), block);
    EXPECT_EQ(world.prompt.messages.last(), "Put the parameter.\nthe machine restarts, then pramater will be replaced.");
}

TEST_F(Vsp30tPagesTest, SystemReportIsShownAndSavedUnderItsName) {
    machine->SetStoredText(devsim::code::kSystemReport, "VSP-30T report\nlayers 42\n");
    CVSP30TInfoDlg info(&world.log);
    const QString path = world.File("report.txt");
    world.prompt.fileNames.push_back(path);
    QString shown;
    // Click blocks while the modal report runs its event loop; this zero-delay timer fires inside
    // that loop, reads the shown text, saves and closes.
    QTimer::singleShot(0, [&] {
        QWidget* report = QApplication::activeModalWidget();
        ASSERT_NE(report, nullptr);
        shown = report->findChild<QPlainTextEdit*>("reportEdit")->toPlainText();
        report->findChild<QPushButton*>("save")->click();
        report->close();
    });
    Click(info, "getReport");
    EXPECT_TRUE(shown.startsWith("VSP-30T report\nlayers 42\n")) << shown.toStdString();
    EXPECT_EQ(NewestLog().right(13), "Opened report");
    // The save dialog is offered exactly one name, built from the model and serial.
    ASSERT_EQ(world.suggestedNames.size(), 1);
    EXPECT_TRUE(world.suggestedNames[0].startsWith("VSP30T-V123456-")) << world.suggestedNames[0].toStdString();
    EXPECT_TRUE(world.suggestedNames[0].endsWith(".txt"));
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().startsWith("VSP-30T report\nlayers 42\n"));
}

TEST_F(Vsp30tPagesTest, FirmwareInstallsWithProgressOrShowsTheFailure) {
    const QString firmware = world.File("vsp30t.rfw");
    {
        QFile f(firmware);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("RFW firmware image");
    }
    // Both runs share the emulator, the firmware file and the fixture's controller slot, so the
    // second starts where the first left off.
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failing" : "installing");
        // A failed install leaves no controller, so a run after one reconnects first.
        if (!g_pController) {
            setController(createController("Halvik VSP-30T"));
            ASSERT_TRUE(g_pController->connect("VSP30T"));
        }
        // State word 2 is written before each run so the previous run's update state is gone.
        machine->SetStateWord(2);
        InstallClock clock;
        clock.machine = machine;
        // With step 30 the failing run writes 30 and then reaches 60, failing at its second step;
        // 1000 is never reached.
        clock.failAtPercent = fails ? 60 : 1000;
        // The scope gives the pages this clock for the run, so their sleeps drive the update.
        PageClockScope clockScope(clock);
        CVSP30TSubDlg sub(&world.log);
        world.prompt.fileNames.push_back(firmware);
        Click(sub, "browseFirmware");
        EXPECT_EQ(Child<QLineEdit>(sub, "firmwarePath")->text(), firmware);
        // Cleared so the last entry is the progress shown at this run's final message.
        world.progressAtMessages.clear();
        Click(sub, "upgrade");
        EXPECT_TRUE(WasSent(kEnterUpdateMode));
        ASSERT_FALSE(world.prompt.messages.isEmpty());
        if (fails) {
            EXPECT_EQ(world.prompt.messages.last(), "Failed to update.\nPlease restart the machine.");
            EXPECT_EQ(g_pController, nullptr);
        } else {
            EXPECT_EQ(world.prompt.messages.last(), "Success to update.\nPlease restart the machine.");
            EXPECT_EQ(world.progressAtMessages.back(), 100);
            EXPECT_EQ(NewestLog().right(16), "Updated Firmware");
            ASSERT_NE(g_pController, nullptr);
            EXPECT_TRUE(g_pController->isConnected()) << "the new adapter talks to the same printer";
        }
    }
}

TEST_F(Vsp30tPagesTest, ZLoadCheckPassesAndFailsAsTheMachineSays) {
    for (const bool reached : {true, false}) {
        SCOPED_TRACE(reached ? "limit reached" : "limit not reached");
        limitReached = reached;
        // The previous run's handler left 0x1C or 0x18 in the sensor word; every run restarts from
        // 0x18.
        machine->SetStoredInt32s(kSensors, {0x18});
        // Cleared so the command count and the payload below are this run's alone.
        machine->ClearCommands();
        CVSP30TSubDlg sub(&world.log);
        Child<QComboBox>(sub, "current")->setCurrentIndex(0);
        Click(sub, "startLoadCheck");
        EXPECT_EQ(world.prompt.messages.last(),
                  reached ? "Success to load." : "Failed to load.\r\nPush the operation button to restore.");
        const auto sent = Sent();
        EXPECT_EQ(std::count(sent.begin(), sent.end(), kLoadCheck), 1);
        const auto commands = machine->Commands();
        const auto check = std::find_if(commands.begin(), commands.end(), [](auto& c) { return c.code == kLoadCheck; });
        ASSERT_NE(check, commands.end());
        uint16_t current = 0;
        // The chosen current is the payload's first 2-byte field; list index 0 sends 40.
        std::memcpy(&current, check->payload.data(), 2);
        EXPECT_EQ(current, 40);
        EXPECT_EQ(world.log.Text().contains("LoadChecked Z"), true);
    }
    // A sensor word that cannot be read proves nothing: the check fails, and the panel
    // shows no sensor states.
    limitReached = true;
    // Only the sensor command is refused, so the moves and the check itself still go through.
    machine->SetFaults({.onlyCode = kSensors, .refuseCommand = true});
    CVSP30TSubDlg sub(&world.log);
    Child<QComboBox>(sub, "current")->setCurrentIndex(1);
    Click(sub, "startLoadCheck");
    EXPECT_EQ(world.prompt.messages.last(), "Failed to load.\r\nPush the operation button to restore.");
    QWidget host;
    CVSP30TPanelDlg panel(&world.log);
    ASSERT_TRUE(panel.Create(&host, true));
    // The refused read leaves both sensor labels as dashes.
    panel.OnTimer();
    EXPECT_EQ(Child<QLabel>(panel, "resinVat")->text(), "---");
    EXPECT_EQ(Child<QLabel>(panel, "cover")->text(), "---");
    // Faults are lifted before the last case so only the missing selection can stop it.
    machine->SetFaults({});

    world.prompt.messages.clear();
    // Index -1 selects nothing; the page asks for a selection and starts nothing, and the earlier
    // clear makes that the only message.
    Child<QComboBox>(sub, "current")->setCurrentIndex(-1);
    Click(sub, "startLoadCheck");
    EXPECT_EQ(world.prompt.messages, QStringList{"Select current and axis from the lists."});
}

// The Z load check as the printer meets it, through the page's own button: up to the
// top, down to 0, the check far below (92000) with the chosen current, the limit read and
// its extra wait, back to the top, the info box and its wait.
TEST_F(Vsp30tPagesTest, ZLoadCheckAsThePrinterMeetsIt) {
    auto script = std::make_shared<Script>();
    // Sensor bits 0x4 answer the read after the check, the bit the emulator handler adds when the
    // limit is reached.
    script->machine.on.getSensorBits = tecumatest::Returns(0x4);
    script->machine.on.moveTo_VSP30TForm = tecumatest::Returns(true);
    script->machine.on.startLoadCheckZ_VSP30TForm = tecumatest::Returns(true);
    setController(FakeMachine(script));
    const struct {
        int index;
        int current;
    } rows[] = {{0, 40}, {1, 100}};
    CVSP30TSubDlg sub(&world.log);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.current);
        Child<QComboBox>(sub, "current")->setCurrentIndex(row.index);
        // A fresh transcript per row records that row's controller calls, waits and boxes in
        // order.
        tecumatest::Transcript transcript(script->machine, world.prompt);
        Click(sub, "startLoadCheck");
        // The check runs to 92000 at speed 1000 with the row's current; every action is followed
        // by a wait, the limit read included.
        const std::vector<std::string> want = {
            "status",
            "moveTo 8800 1000", "wait",
            "moveTo 0 1000", "wait",
            "startLoadCheckZ 92000 1000 " + std::to_string(row.current), "wait",
            "getSensorBits", "wait",
            "moveTo 8800 1000", "wait",
            "box Success to load. (info)", "wait"};
        EXPECT_EQ(transcript.Lines(), want);
    }
}

TEST_F(Vsp30tPagesTest, CancelDuringAJobSendsCancelJobAndLogsIt) {
    // Every move leaves the machine busy, so the first move's wait shows the progress box and
    // keeps it up until Cancel.
    movesKeepBusy = true;
    CVSP30TSubDlg sub(&world.log);
    Child<QComboBox>(sub, "current")->setCurrentIndex(1);
    bool boxSeen = false;
    // Fires inside the wait's event loop and clicks Cancel in each visible progress box.
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = dynamic_cast<CProcessDlg*>(w); box && box->isVisible()) {
                boxSeen = true;
                for (QPushButton* button : box->findChildren<QPushButton*>())
                    if (button->text() == "Cancel") button->click();
            }
    });
    Click(sub, "startLoadCheck");
    EXPECT_TRUE(boxSeen);
    EXPECT_TRUE(WasSent(kCancel));
    EXPECT_FALSE(WasSent(kLoadCheck)) << "the sequence ends at the cancelled move";
    EXPECT_FALSE(world.log.Text().contains("Cancelled the job")) << "the box says it; no log line";
    EXPECT_TRUE(world.prompt.messages.contains("Cancelled the job"));
    EXPECT_EQ(world.prompt.messages.last(), "Failed to load.\r\nPush the operation button to restore.");
    EXPECT_TRUE(sub.isEnabled()) << "the page has its input back";
}

TEST_F(Vsp30tPagesTest, ProjectorAndInfoActions) {
    CVSP30TProjectorDlg projector(&world.log);
    Click(projector, "lightOn");
    EXPECT_EQ(world.prompt.messages.last(), "Select Projector first.");
    EXPECT_FALSE(WasSent(0x7FC5));
    // Index 1 is the second entry, which the log names Projector#2.
    Child<QComboBox>(projector, "projector")->setCurrentIndex(1);
    Click(projector, "lightOn");
    EXPECT_EQ(NewestLog().right(20), "Light on Projector#2");
    EXPECT_TRUE(WasSent(0x7FC7) && WasSent(0x7FC5));

    // A queued Yes answers the question the page asks before clearing.
    world.prompt.answers.push_back(Prompt::Answer::Yes);
    Click(projector, "clearLightingTime");
    EXPECT_EQ(NewestLog().right(21), "Cleared Projetor Time");

    // The calibration program is not installed beside the test program.
    Click(projector, "callCalibration");
    EXPECT_TRUE(world.prompt.messages.last().startsWith("The calibration program could not be started"));

    CVSP30TInfoDlg info(&world.log);
    // Six and eight letters are both refused before anything is sent.
    for (const char* serial : {"ABC123", "ABCD1234"}) {
        Child<QLineEdit>(info, "serial")->setText(serial);
        Click(info, "writeSerial");
        EXPECT_EQ(world.prompt.messages.last(), "Serial Number should be 7 letters");
    }
    EXPECT_FALSE(WasSent(0x201));
    Child<QLineEdit>(info, "serial")->setText("NEW0001");
    Click(info, "writeSerial");
    EXPECT_EQ(NewestLog().right(16), "Write the serial");
    char serial[10] = {};
    // Reading back through the controller checks that the emulator kept the new serial; 10 bytes
    // hold seven letters and the terminator.
    ASSERT_GT(g_pController->getSerialNumber(serial, sizeof serial), 0);
    EXPECT_STREQ(serial, "NEW0001");

    // Without any adapter the pages say so instead of calling through nothing.
    setController(nullptr);
    world.prompt.messages.clear();
    Click(info, "getReport");
    Click(projector, "lightOff");
    // Each page shows one message instead of calling the missing controller.
    EXPECT_EQ(world.prompt.messages.size(), 2);
    EXPECT_TRUE(world.prompt.messages.first().startsWith("No machine is connected."));
}

}  // namespace
