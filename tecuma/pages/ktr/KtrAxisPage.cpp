/*
 * Drives the axis page of the mill models from one KtrAxisModel row. The load check gates, asks,
 * checks the choices, reads the machine, makes the approach moves and runs the axis's checks
 * through one LongJob. On success it initializes the axes. The aging run visits corner positions
 * until a move or wait fails or the period is over, then cancels, stops the spindle and parks. A
 * Qt timer feeds OnMinuteTick, which shares m_minutes, m_period and m_agingTimer with the aging
 * loop. The limit offset clear reads the offsets it keeps and writes back zeros for the cleared
 * axes.
 */
#include "tecuma/pages/ktr/KtrAxisPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTimerEvent>
#include <QVBoxLayout>

#include "tecuma/app/ProgressBox.h"
#include "tecuma/pages/common/PageWidgets.h"

namespace tecuma {

namespace {

constexpr uint16_t kLoadCheckSpeed = 1000;
constexpr uint16_t kAgingSpeed = 3000;
// One minute in milliseconds, the period of the aging timer.
constexpr int kMinuteMs = 60000;
constexpr char kChooseBoth[] = "Select current and axis from the lists.";
constexpr char kUnknownAxis[] = "unknown axis selection.";
constexpr char kNoWorkspace[] = "Failed to get current workspace.";
constexpr char kFailedToSetMode[] = "Failed to set SystemMode.";

// Stays all zero when the model does not read the workspace, so Min and Max targets then resolve
// to their offsets alone.
struct Workspace {
    AxisPosition min{};
    AxisPosition max{};
};

// Indexed by KtrAxisIndex, 0 to 5 for x to c. kNoAxis must never reach it.
constexpr int32_t AxisPosition::*kCoordinates[] = {&AxisPosition::x, &AxisPosition::y, &AxisPosition::z,
                                                   &AxisPosition::a, &AxisPosition::b, &AxisPosition::c};

// With workspace min.x of -5000, AtMin(200) on X resolves to -4800. Fixed targets ignore the
// workspace.
int32_t Resolve(const KtrTarget& target, int axis, const Workspace& w) {
    switch (target.base) {
        case KtrTarget::Min: return w.min.*kCoordinates[axis] + target.value;
        case KtrTarget::Max: return w.max.*kCoordinates[axis] + target.value;
        default: return target.value;
    }
}

void Apply(AxisPosition& p, const KtrAxisSet& set, const Workspace& w) {
    // Only the named coordinate changes; the others keep where earlier moves or the position read
    // put them.
    if (set.axis != kNoAxis) p.*kCoordinates[set.axis] = Resolve(set.to, set.axis, w);
}

AxisPosition CornerAt(const KtrCorner& corner, const Workspace& w) {
    const KtrTarget* targets[] = {&corner.x, &corner.y, &corner.z, &corner.a, &corner.b, &corner.c};
    AxisPosition p{};
    // All six coordinates are set. Corner() leaves c as Fixed 0, so every corner drives C to 0.
    for (int axis = kAxisX; axis <= kAxisC; ++axis) p.*kCoordinates[axis] = Resolve(*targets[axis], axis, w);
    return p;
}

// Shows `text` when `refused`; tells whether it did.
bool Told(const PageTools& tools, bool refused, const char* text) {
    if (refused) tools.Message(text);
    return refused;
}

// The ready-for-job gate (it refuses silently), then the workspace where the model has one.
bool ReadMachine(const PageTools& tools, bool readsWorkspace, Workspace& w) {
    // A refusal here shows nothing, unlike the workspace read below.
    if (!KtrReadyForJob()) return false;
    return !readsWorkspace ||
           !Told(tools, !WithController([&](C3DAllController& c) { return c.getWorkspace(&w.min, &w.max); }, false),
                 kNoWorkspace);
}

// False is also the fallback value handed to WithController.
bool MoveTo(const AxisPosition& p, uint16_t speed) {
    return WithController([&](C3DAllController& c) { return c.moveTo(ModelingForm{}, &p, speed); }, false);
}

// Out of the way of the work: reads where the machine is, then makes the moves, each
// waited. Without the real position the moves would drive the other axes to zero.
bool MoveAway(LongJob& job, std::span<const KtrMove> moves, const Workspace& w, uint16_t speed, AxisPosition& p) {
    // Zeroed first, so a failed position read leaves no stale coordinates behind.
    p = {};
    if (!WithController([&](C3DAllController& c) { return c.getCurrentPosition(AxisForm{}, &p); }, false))
        return false;
    for (const KtrMove& move : moves) {
        Apply(p, move.first, w);
        Apply(p, move.second, w);
        // A refused move goes through job.Step, which stops the approach at the first failure.
        if (!job.Step(MoveTo(p, speed))) return false;
    }
    return true;
}

// Only Z's load check takes an AxisForm. kAxisB and any index outside X to A take the B call.
bool StartLoadCheck(int axis, int32_t target, uint16_t percent) {
    return WithController(
        [&](C3DAllController& c) {
            switch (axis) {
                case kAxisX: return c.startLoadCheckX(target, kLoadCheckSpeed, percent);
                case kAxisY: return c.startLoadCheckY(target, kLoadCheckSpeed, percent);
                case kAxisZ: return c.startLoadCheckZ(AxisForm{}, target, kLoadCheckSpeed, percent);
                case kAxisA: return c.startLoadCheckA(target, kLoadCheckSpeed, percent);
                default: return c.startLoadCheckB(target, kLoadCheckSpeed, percent);
            }
        },
        false);
}

// The runs of one axis after the approach; true when every run went and every switch
// test held.
// `p` is where the approach left the machine.
bool RunLoadCheck(LongJob& job, const KtrLoadCheckRow& row, const Workspace& w, uint16_t percent, AxisPosition& p) {
    if (row.before.axis != kNoAxis) {
        Apply(p, row.before, w);
        // The move before the check changes `p` in place, so a later move would start from it.
        if (!job.Step(MoveTo(p, kLoadCheckSpeed))) return false;
    }
    const auto run = [&](const KtrTarget& to, bool limitOn) {
        if (!job.Step(StartLoadCheck(row.axis, Resolve(to, row.axis, w), percent))) return false;
        // Without a switch, a run passes on the start alone.
        if (row.limitBit == 0) return true;
        // An unreadable sensor word proves neither end of the run.
        const int sensors = WithController([](C3DAllController& c) { return c.getSensorBits(); }, -1);
        // With limitBit 0x100 and sensor word 0x100 the switch reads closed, which passes only a
        // run expecting limitOn true.
        return sensors != -1 && ((sensors & row.limitBit) != 0) == limitOn;
    };
    if (row.limitBit == 0) return run(row.first, true) && run(row.second, false);
    // && stops at the first failed run or wait. With a switch the order is first, optional wait,
    // second, and then first again.
    return run(row.first, true) && (!row.extraWait || job.Wait() == kJobDone) && run(row.second, false) &&
           run(row.first, true);
}

}  // namespace

KtrAxisPage::KtrAxisPage(CLogDlg* log, const KtrAxisModel& model)
    : CPageDlg(log),
      m_model(model),
      m_tools(*this, log, PageGate::ConnectedFlag),
      m_axis(NamedCombo(this, "axis", {}, [this] { OnDropdownAxis(); })),
      m_current(NamedCombo(this, "current", {}, [this] { OnDropdownCurrent(); })),
      m_withSpindle(NamedCheckBox(this, "withSpindle", "With Spindle On")) {
    // Both lists start with no selection, so the start handlers refuse until a choice is made. The
    // current list stays empty until its dropdown fills it.
    setObjectName(model.objectName);
    for (const KtrLoadCheckRow& row : model.loadChecks) m_axis->addItem(row.name);
    m_axis->setCurrentIndex(-1);
    auto* layout = new QVBoxLayout(this);
    // Each group takes two rows, so the page stays narrow enough for the window to fit a
    // 1024-pixel screen beside the panel.
    QGridLayout* loadGrid = nullptr;
    QGroupBox* load = GridBox(this, "Load Check", loadGrid);
    layout->addWidget(load);
    loadGrid->addWidget(new QLabel("Axis:", load), 0, 0);
    loadGrid->addWidget(m_axis, 0, 1);
    loadGrid->addWidget(new QLabel("Current Value:", load), 1, 0);
    loadGrid->addWidget(m_current, 1, 1);
    loadGrid->addWidget(MakeButton(this, "startLoadCheck", "Start", [this] { OnBnClickedStartLoadCheck(); }), 0, 2, 2, 1);
    QGridLayout* agingGrid = nullptr;
    QGroupBox* aging = GridBox(this, "Aging", agingGrid);
    layout->addWidget(aging);
    int column = 0;
    // A null name in the first aging row means the page builds no aging axis list, and the run
    // then uses row 0.
    if (model.aging.front().name) {
        m_agingAxis = NamedCombo(this, "agingAxis");
        for (const KtrAgingRow& row : model.aging) m_agingAxis->addItem(row.name);
        m_agingAxis->setCurrentIndex(-1);
        agingGrid->addWidget(m_agingAxis, 0, column++);
    }
    // `column` counts the widgets on the first row, so the checkbox below spans exactly as many
    // columns.
    if (!model.periods.empty()) {
        m_periodList = NamedCombo(this, "period");
        for (const KtrAgingPeriod& period : model.periods) m_periodList->addItem(period.name);
        m_periodList->setCurrentIndex(-1);
        agingGrid->addWidget(new QLabel("Period:", aging), 0, column++);
        agingGrid->addWidget(m_periodList, 0, column++);
    }
    agingGrid->addWidget(MakeButton(this, "startAging", "Start", [this] { OnBnClickedStartAging(); }), 0, column++);
    agingGrid->addWidget(m_withSpindle, 1, 0, 1, column);
    Group(this, layout, "Limit Offset")
        ->layout()
        ->addWidget(MakeButton(this, "clearLimitOffset", "Clear", [this] { OnBnClickedClearLimitOffset(); }));
    layout->addStretch();
}

// Opening the axis list empties the current list, which forces a refill that matches the new axis.
void KtrAxisPage::OnDropdownAxis() { m_current->clear(); }

void KtrAxisPage::OnDropdownCurrent() { FillCurrentList(m_tools, *m_axis, *m_current, m_model.currents); }

void KtrAxisPage::OnBnClickedStartLoadCheck() {
    if (!m_tools.Gate()) return;
    if (m_model.loadQuestion && !m_tools.AskYesNo(m_model.loadQuestion)) return;
    // The choice is tested before the machine is read, so nothing moves without both selections.
    if (Told(m_tools, m_axis->currentIndex() < 0 || m_current->currentIndex() < 0, kChooseBoth)) return;
    Workspace w;
    if (!ReadMachine(m_tools, m_model.readsWorkspace, w)) return;
    const int index = m_axis->currentIndex();
    // Guards the index into loadChecks before it is used.
    if (Told(m_tools, index >= static_cast<int>(m_model.loadChecks.size()), kUnknownAxis)) return;
    // "80%" gives 80.
    const uint16_t percent = CurrentPercent(m_current->currentText());

    LongJob job(m_tools);
    AxisPosition p{};
    // The approach and the run share `p`, so the run starts from the position the approach
    // reached.
    const bool passed = MoveAway(job, m_model.loadApproach, w, kLoadCheckSpeed, p) &&
                        RunLoadCheck(job, m_model.loadChecks[index], w, percent, p);
    if (!passed) {
        // Returns without waiting on the job or initializing the axes.
        m_tools.Message("Failed to load.\r\nPush the operation button to restore.");
        return;
    }
    // Waits, closes the job box, then reports success. The axis initialization that follows is
    // waited on both sides.
    job.Wait();
    job.Close();
    m_tools.LogP("LoadChecked " + m_axis->currentText());
    m_tools.Info("Success to load.");
    job.Wait();
    WithController([](C3DAllController& c) { return c.initializeAxes(ModelingForm{}, -1); }, false);
    job.Wait();
}

// A list the model does not build counts as chosen.
bool KtrAxisPage::AgingChosen() const {
    return (!m_agingAxis || m_agingAxis->currentIndex() >= 0) && (!m_periodList || m_periodList->currentIndex() >= 0);
}

void KtrAxisPage::StartMinuteTimer() {
    // Requires m_periodList with a selection; AgingChosen has passed before this runs.
    m_period = m_model.periods[m_periodList->currentIndex()].minutes;
    // A timer left from an earlier run is stopped, so only one timer ever runs.
    if (m_agingTimer > 0) killTimer(m_agingTimer);
    m_agingTimer = startTimer(kMinuteMs);
    // The first minute counts at once, so a 10-minute period breaks after 9 timer ticks. With
    // period 0 the first tick stops the timer, and the loop ignores minutes.
    if (m_period != 0) OnMinuteTick();
}

void KtrAxisPage::OnBnClickedStartAging() {
    // Reset before the gate, so even a refused start clears the previous count.
    m_minutes = 0;
    if (!m_tools.Gate()) return;
    if (m_model.agingQuestion && !m_tools.AskYesNo(m_model.agingQuestion)) return;
    LongJob job(m_tools);
    if (m_model.agingChoiceFirst && Told(m_tools, !AgingChosen(), kChooseBoth)) return;
    Workspace w;
    if (!ReadMachine(m_tools, m_model.readsWorkspace, w)) return;
    if (!m_model.agingChoiceFirst && Told(m_tools, !AgingChosen(), kChooseBoth)) return;
    // With no aging list, row 0 is the run.
    const int index = m_agingAxis ? m_agingAxis->currentIndex() : 0;
    if (Told(m_tools, index >= static_cast<int>(m_model.aging.size()), kUnknownAxis)) return;
    const KtrAgingRow& row = m_model.aging[index];
    AxisPosition p{};
    if (!MoveAway(job, m_model.agingApproach, w, kAgingSpeed, p)) return;
    const bool wet = m_model.spindle.wet;
    if (m_withSpindle->isChecked()) {
        // The wet machine switches its coolant control off before the spindle starts; a failure
        // ends the run before anything turns.
        if (wet && !KtrSetMode(ktr6h::kModeCoolantOff)) {
            m_tools.Message(kFailedToSetMode);
            return;
        }
        // Tool number 0 means no tool is held.
        if (wet && WithController([](C3DAllController& c) { return c.getCurrentTool(); }, -1) == 0) {
            m_tools.Message("Install a cutting tool.");
            return;
        }
        // The result is not checked.
        KtrSetSpindle(m_model.spindle.maxSpeed);
    }
    // Stays 0 without a period list, so only a failed move or wait ends the loop.
    m_period = 0;
    if (m_periodList) StartMinuteTimer();
    m_tools.LogP("Aiging");

    // A refused move ends the run as a failed wait does: the machine would stand still
    // while the loop kept asking.
    const auto visit = [&](std::span<const int> corners) {
        for (const int corner : corners)
            if (!job.Step(MoveTo(CornerAt(row.corners[corner], w), kAgingSpeed))) return false;
        return true;
    };
    // `lead` runs once. If it fails the loop is skipped, but the cancel, spindle stop and park
    // below still run.
    bool running = visit(m_model.pattern.lead);
    while (running) {
        if (m_period != 0) {
            // With a 30-minute period after 12 minutes, the box reads 18 minutes remaining.
            job.Box().SetText(QString("%1\r\n\n%2 mintues remains.").arg(LongJob::kStopText).arg(m_period - m_minutes));
            // The text is updated before the break, so the last count shown is 0.
            if (m_minutes >= m_period) break;
        }
        if (m_model.pattern.waitsBeforeRound && job.Wait() != kJobDone) break;
        running = visit(m_model.pattern.round);
    }

    // Each step is waited: the job is cancelled, then the spindle is set to 0, before the park.
    job.Wait();
    WithController([](C3DAllController& c) { return c.cancelJob(); }, false);
    job.Wait();
    KtrSetSpindle(0);
    job.Wait();
    // A failed park leaves the coolant control off: the machine is not where the run ends.
    if (!MoveAway(job, m_model.agingPark, w, kAgingSpeed, p)) return;
    // The normal mode is restored only for the wet machine, and only after a successful park.
    if (wet && !KtrSetMode(ktr6h::kModeNormal)) m_tools.Message(kFailedToSetMode);
}

void KtrAxisPage::OnMinuteTick() {
    ++m_minutes;
    // Checking m_agingTimer > 0 lets StartMinuteTimer count a minute before any timer exists
    // without killing timer 0.
    if (m_minutes >= m_period && m_agingTimer > 0) {
        killTimer(m_agingTimer);
        m_agingTimer = 0;
    }
}

// The event's timer id is not checked, so every timer event on this page counts as a minute.
void KtrAxisPage::timerEvent(QTimerEvent*) { OnMinuteTick(); }

void KtrAxisPage::OnBnClickedClearLimitOffset() {
    // Both the gate and a Yes answer are needed.
    if (!m_tools.Gate() || !m_tools.AskYesNo(m_model.limitOffsetQuestion, Prompt::Icon::Question)) return;
    // Bit n clears axis n. For example, 0x07 zeroes X, Y and Z and writes A, B and C back as read.
    const unsigned cleared = m_model.clearedOffsets;
    const bool done = WithController(
        [cleared](C3DAllController& c) {
            AxisPosition offset{};
            // The offsets kept go back as the machine holds them; unread, nothing is written.
            if (cleared != kAllOffsets && !c.getLimitOffset(&offset)) return false;
            for (int axis = kAxisX; axis <= kAxisC; ++axis)
                if (cleared & (1u << axis)) offset.*kCoordinates[axis] = 0;
            return c.setLimitOffset(&offset);
        },
        false);
    // The result is only logged; no message box is shown.
    m_tools.LogP(done ? "Cleared limit offset" : "Failed limit offset");
}

}  // namespace tecuma
