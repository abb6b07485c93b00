// The KTR-6H panel against an emulated KTR-6H behind the real adapter and library: a
// private spooler queue and a USB printer under umockdev.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <cstring>

#include "devsim/emulator/CommandTable.h"
#include "devsim/emulator/models/InterfaceCommands.h"
#include "tecuma/pages/ktr6h/KTR6HPages.h"
#include "tests/support/tecuma/MachineRig.h"
#include "tests/support/tecuma/PagesTestSupport.h"

using namespace pagetest;

namespace {

// Drives the KTR-6H panel against one machine emulated by a MachineRig. Before the controller
// connects, the rig is given stored answers for each code the panel reads. Each test acts on the
// panel with a status tick, a jog click, the spindle box or the stop button. It then checks either
// the widgets' text or the commands the emulator recorded, which Sent finds by code and Int32At
// decodes. SetUp clears the recorded commands after connecting, so only commands the test causes
// are counted, and TearDown removes the controller again. Tests that need other sensor, position
// or tool values overwrite the stored entries before they act.
constexpr uint16_t kSensors = 0x23A;
constexpr uint16_t kPosition = 0x253;
constexpr uint16_t kWorkspace = 0x25B;
constexpr uint16_t kMove = 0x263;
constexpr uint16_t kCancel = 0x273;
constexpr uint16_t kSpindleSpeed = 0x3000;
constexpr uint16_t kSetSpindleSpeed = 0x3004;
constexpr uint16_t kSpindleInfo = 0x3008;
constexpr uint16_t kCurrentTool = 0x3684;

// These fill the first and seventh slots of the stored workspace record. The jog test expects a
// move to stop at them.
constexpr int32_t kMinX = -1000, kMaxX = 100000;

class Ktr6hPanelRig : public ::testing::Test {
protected:
    void SetUp() override {
        // An ASSERT in SetUp ends the test before the body runs, and the rig's log is streamed
        // with the failure so a rig that could not start can be diagnosed.
        ASSERT_TRUE(rig.Ready()) << rig.Log();
        ASSERT_TRUE(rig.Attach("KTR6H", "KTR-6H", "K123456")) << rig.Log();
        machine = &rig.Machine(0);
        devsim::AddInterfaceCommands(*machine, "KTR-6H");
        // The tick test expects the stored "0205" to show as firmware "2.05" and the "07" below as
        // the USB id.
        machine->SetStoredText(devsim::code::kTextByIndex, "0205");
        machine->SetStoredText(0x202, "07");
        machine->SetStoredInt32s(kSensors, {0});
        // Positions are shown divided by 1000 with two decimals. For example 12345 shows as
        // "12.34", -5 as "-0.00" and -47500 as "-47.50".
        machine->SetStoredInt32s(kPosition, {12345, -5, -47500, 90000, 0, 0});
        machine->SetStoredInt32s(kWorkspace, {kMinX, 0, -60000, -180000, 0, 0, kMaxX, 80000, 0, 180000, 0, 0});
        machine->SetStoredInt32s(kSpindleSpeed, {15000});
        // The four int16 values are stored as their raw bytes in host order. The tick test expects
        // 12 to show as current "1200" and 452 as temperature "45".
        const int16_t info[4] = {452, 0, 0, 12};
        machine->SetStored(kSpindleInfo, std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(info),
                                                              reinterpret_cast<const uint8_t*>(info) + sizeof info));
        // Tool 2 counts as a fitted tool, so the spindle can start unless a test changes it.
        machine->SetStored(kCurrentTool, {2});
        setController(createController("Halvik KTR-6H"));
        ASSERT_NE(g_pController, nullptr);
        ASSERT_TRUE(g_pController->connect("KTR6H"));
        panel.SetConnected(true);
        // Whatever connect and the panel sent is dropped here, so Sent sees only what each test
        // causes.
        machine->ClearCommands();
    }
    void TearDown() override { setController(nullptr); }

    // Keeps the recorded commands with this code in the order they were received. The result is
    // empty when none matched.
    std::vector<devsim::ReceivedCommand> Sent(uint16_t code) const {
        std::vector<devsim::ReceivedCommand> found;
        for (const auto& c : machine->Commands())
            if (c.code == code) found.push_back(c);
        return found;
    }
    // Reads four bytes at offset in host order through memcpy, so the offset need not be aligned.
    // The caller must keep offset + 4 within the payload.
    static int32_t Int32At(const std::vector<uint8_t>& bytes, size_t offset) {
        int32_t value = 0;
        std::memcpy(&value, bytes.data() + offset, 4);
        return value;
    }
    QString Text(const char* name) { return Child<QLineEdit>(panel, name)->text(); }
    // Sensor labels are named sensor0, sensor1 and so on by row, so row 9 is the child named
    // "sensor9".
    QString Sensor(int row) { return Child<QLabel>(panel, QStringLiteral("sensor%1").arg(row).toLatin1())->text(); }
    // Takes the log's first line, which these tests treat as the newest entry.
    QString NewestLog() const { return world.log.Text().section('\n', 0, 0); }

    MachineRig rig;
    PageWorld world;
    devsim::MachineEmulator* machine = nullptr;
    CKTR6HPanelDlg panel{&world.log};
};

TEST_F(Ktr6hPanelRig, OneTickShowsTheMachineWithBrakeAndFrontCoverInverted) {
    // The sensor word is a bit set, so OR-ing the three bits turns on exactly those three rows.
    machine->SetStoredInt32s(kSensors, {0x100 | 0x1 | 0x20});  // X limit, cover, air pressure
    panel.StartStatusTimer();
    Tick(panel);
    EXPECT_EQ(Text("status"), "Ready");
    EXPECT_EQ(Text("serial"), "K123456");
    EXPECT_EQ(Text("firmware"), "2.05");
    EXPECT_EQ(Text("usbId"), "07");
    EXPECT_EQ(Text("posX"), "12.34");
    EXPECT_EQ(Text("posY"), "-0.00");
    EXPECT_EQ(Text("posZ"), "-47.50");
    EXPECT_EQ(Text("posA"), "90.00");
    EXPECT_EQ(Text("spindleSpeed"), "15000");
    EXPECT_EQ(Text("spindleCurrent"), "1200");
    EXPECT_EQ(Text("spindleTemperature"), "45");
    const struct {
        int row;
        const char* label;
        const char* shown;
    } rows[] = {
        {0, "X Limit:", "ON"},     {1, "Y Limit:", "---"},     {6, "Air Press:", "ON"},
        {8, "SP Brake:", "---"},   {9, "Front Cover:", "ON"},  {10, "Tank:", "---"},
    };
    for (const auto& r : rows) EXPECT_EQ(Sensor(r.row), r.shown) << r.label;
    // With only this bit set, the brake row turns ON and the cover row falls back to "---". The
    // inverted rows are checked in both directions this way.
    machine->SetStoredInt32s(kSensors, {0x1000});  // inter-lock only
    Tick(panel);
    EXPECT_EQ(Sensor(8), "ON");
    EXPECT_EQ(Sensor(9), "---");
    EXPECT_EQ(panel.findChild<QPushButton*>("jogBPlus"), nullptr) << "the KTR-6H has no B axis";
}

TEST_F(Ktr6hPanelRig, JogStopsAtTheWorkspaceEdge) {
    // The 1 mm step is 1000 units, so each click asks for fromX ± 1000 before clamping.
    Child<QRadioButton>(panel, "radio1127")->setChecked(true);  // 100 Step: 1 mm
    // kMaxX - 400 + 1000 is clamped to kMaxX, and kMinX + 10 - 1000 is clamped to kMinX. 5000 +
    // 1000 = 6000 lies inside the workspace and passes unchanged.
    const struct {
        const char* button;
        int32_t fromX;
        int32_t toX;
        const char* log;
    } cases[] = {
        {"jogXPlus", kMaxX - 400, kMaxX, "MoveTools X+"},
        {"jogXMinus", kMinX + 10, kMinX, "MoveTools X-"},
        {"jogXPlus", 5000, 6000, "MoveTools X+"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        machine->SetStoredInt32s(kPosition, {c.fromX, 7, -8, 9, 0, 0});
        // Cleared for each case, so ASSERT_EQ on one move counts only this click.
        machine->ClearCommands();
        Click(panel, c.button);
        const auto moves = Sent(kMove);
        ASSERT_EQ(moves.size(), 1u);
        // Speed, a spare word, then X, Y, Z, A, B, C.
        EXPECT_EQ(Int32At(moves[0].payload, 4), c.toX);
        // The stored second coordinate, 7, must come back unchanged at offset 8, so a jog on X
        // leaves it alone.
        EXPECT_EQ(Int32At(moves[0].payload, 8), 7);
        EXPECT_TRUE(NewestLog().endsWith(c.log));
    }
}

TEST_F(Ktr6hPanelRig, SpindleNeedsAClosedCoverAndATool) {
    auto* spindle = Child<QCheckBox>(panel, "spindle");
    auto* state = Child<QLabel>(panel, "spindleState");
    const struct {
        int sensors;
        uint8_t tool;
        const char* message;  // null: switched on
    } cases[] = {
        {0x1, 2, "Cover is open. Close the cover and try it again."},
        {0, 0, "Install a cutting tool."},
        {0, 3, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        machine->SetStoredInt32s(kSensors, {c.sensors});
        machine->SetStored(kCurrentTool, {c.tool});
        machine->ClearCommands();
        world.prompt.messages.clear();
        // Unchecking first makes click() always toggle the box on, which runs the spindle-start
        // path.
        spindle->setChecked(false);
        spindle->click();
        const auto set = Sent(kSetSpindleSpeed);
        // A refused start shows exactly one message, sends no speed, and leaves the box unchecked
        // and the label "OFF".
        if (c.message) {
            EXPECT_EQ(world.prompt.messages, QStringList{c.message});
            EXPECT_TRUE(set.empty());
            EXPECT_FALSE(spindle->isChecked());
            EXPECT_EQ(state->text(), "OFF");
        } else {
            EXPECT_TRUE(world.prompt.messages.isEmpty());
            ASSERT_EQ(set.size(), 1u);
            // The speed sent is the stored kSpindleSpeed value, 15000, not a constant of the
            // panel.
            EXPECT_EQ(Int32At(set[0].payload, 0), 15000);
            EXPECT_EQ(state->text(), "ON");
        }
    }
}

TEST_F(Ktr6hPanelRig, StopCancelsTheJobAndStopsTheSpindle) {
    // The box is checked beforehand so that the test can see stop clear it.
    Child<QCheckBox>(panel, "spindle")->setChecked(true);
    Click(panel, "stop");
    ASSERT_EQ(Sent(kCancel).size(), 1u);
    const auto set = Sent(kSetSpindleSpeed);
    ASSERT_EQ(set.size(), 1u);
    // Stopping the spindle is a speed write of 0, sent once alongside the single cancel.
    EXPECT_EQ(Int32At(set[0].payload, 0), 0);
    EXPECT_FALSE(Child<QCheckBox>(panel, "spindle")->isChecked());
    EXPECT_TRUE(NewestLog().endsWith("Stopped Moving"));
}

}  // namespace
