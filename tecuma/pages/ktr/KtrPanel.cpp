/*
 * Builds and runs the KTR control panel from a `KtrPanelModel`, whose axis count, sensor and jog
 * rows, spindle model and flags decide which fields and buttons exist and how jogs and spindle
 * readings behave. `OnTimer` drives the panel: while connected it refreshes the status fields,
 * sensors, positions and spindle, then turns pressed key chords and held buttons into jogs;
 * otherwise it blanks the readings. `Jog` assembles a `JogRequest` whose read and move callbacks
 * share one position record, so a move sends every axis as read with only the jogged axis changed.
 * `m_stepMode` is shared by the radio choice, `Jog`, `JogFor` and the held-button scan and decides
 * whether a click or chord may start a jog.
 */
#include "tecuma/pages/ktr/KtrPanel.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "tecuma/pages/common/Jog.h"
#include "tecuma/pages/common/PageWidgets.h"
#include "tecuma/pages/common/PanelStatus.h"

namespace tecuma {

// Each row gives the control id for its tooltip, object name, caption, axis index (0 X to 4 B),
// direction and log line; `JogFor` and the click handlers refer to rows by their index in this
// table.
const KtrJogButtonRow kKtrJogButtons[10] = {
    {1036, "jogXPlus", "+X", 0, +1, "MoveTools X+"},  {1040, "jogXMinus", "-X", 0, -1, "MoveTools X-"},
    {1038, "jogYPlus", "+Y", 1, +1, "MoveTools Y+"},  {1042, "jogYMinus", "-Y", 1, -1, "MoveTools Y-"},
    {1043, "jogZPlus", "+Z", 2, +1, "MoveTools Z+"},  {1044, "jogZMinus", "-Z", 2, -1, "MoveTools Z-"},
    {1046, "jogAPlus", "+A", 3, +1, "MoveTools A+"},  {1045, "jogAMinus", "-A", 3, -1, "MoveTools A-"},
    {1048, "jogBMinus", "-B", 4, -1, "MoveTools B-"}, {1047, "jogBPlus", "+B", 4, +1, "MoveTools B+"},
};

namespace {

// These four tables share their index; index 3 is Low Speed, the radio that `Create` checks for
// hold-mode models.
constexpr int kRadioIds[5] = {radio::kStep1, radio::kStep10, radio::kStep100, radio::kLowSpeed, radio::kHighSpeed};
constexpr const char* kRadioCaptions[5] = {"1 Step", "10 Step", "100 Step", "Low Speed", "High Speed"};
constexpr const char* kAxisCaptions[5] = {"X (mm)", "Y (mm)", "Z (mm)", "A (deg)", "B (deg)"};
constexpr const char* kAxisNames[5] = {"posX", "posY", "posZ", "posA", "posB"};

// Axis 4 and any value outside 0 to 3 select `b`.
int32_t& Coordinate(AxisPosition& p, int axis) {
    switch (axis) {
        case 0: return p.x;
        case 1: return p.y;
        case 2: return p.z;
        case 3: return p.a;
        default: return p.b;
    }
}

bool ReadPosition(AxisPosition& p) {
    // The record is zeroed first so a failed read leaves zeros rather than an earlier position.
    p = {};
    return WithController([&](C3DAllController& c) { return c.getCurrentPosition(AxisForm{}, &p); }, false);
}

int SensorBits() {
    // -1 is the value `OnTimer` treats as unreadable and shows as "---" on every sensor row.
    return WithController([](C3DAllController& c) { return c.getSensorBits(); }, -1);
}

}  // namespace

KtrPanel::KtrPanel(CLogDlg* log, const KtrPanelModel& model)
    : CPanelDlg(log),
      m_model(model),
      m_tools(*this, log, PageGate::ConnectedFlag),
      m_spindle(model.spindle, NamedCheckBox(this, "spindle", "Spindle"), NamedLabel(this, "spindleState", "OFF")),
      m_chords(this, model.chords),
      m_serial(ReadOnlyEdit(this, "serial")),
      m_status(ReadOnlyEdit(this, "status")),
      m_firmware(ReadOnlyEdit(this, "firmware")),
      m_usbId(ReadOnlyEdit(this, "usbId")),
      m_speed(ReadOnlyEdit(this, "spindleSpeed")),
      m_current(ReadOnlyEdit(this, "spindleCurrent")),
      m_plus(MakeButton(this, "spindlePlus", "+", [this] { OnBnClickedSpindleStep(+1); })),
      m_minus(MakeButton(this, "spindleMinus", "-", [this] { OnBnClickedSpindleStep(-1); })) {
    setObjectName(model.objectName);
    QVBoxLayout* layout = nullptr;
    QVBoxLayout* controls = nullptr;
    PanelColumns(this, layout, controls);

    layout->addWidget(FieldBox(
        this, "Machine",
        {{"Serial", m_serial}, {"Status", m_status}, {"Firmware", m_firmware}, {"USB ID", m_usbId}}, 1));

    std::vector<Field> positions;
    // `axisCount` must not exceed 5, the size of the caption and name tables.
    for (int i = 0; i < model.axisCount; ++i) {
        m_position.push_back(ReadOnlyEdit(this, kAxisNames[i]));
        positions.push_back({kAxisCaptions[i], m_position.back()});
    }
    layout->addWidget(FieldBox(this, "Position", positions, 2));

    std::vector<Field> spindle{{"Speed (rpm)", m_speed}, {"Current (mA)", m_current}};
    if (model.spindleShow == KtrSpindleShow::SpeedAndTemperature) {
        // The temperature edit exists only in this mode; otherwise it stays null, which the
        // offline branch of `OnTimer` checks.
        m_temperature = ReadOnlyEdit(this, "spindleTemperature");
        spindle.push_back({"Temp. (degree C)", m_temperature});
    }
    // Room for a five-digit speed however long the captions beside it are.
    for (const Field& f : spindle) f.control->setMinimumWidth(f.control->fontMetrics().horizontalAdvance("-000000"));
    layout->addWidget(FieldBox(this, "Spindle", spindle, 2));

    std::vector<Field> sensors;
    for (size_t i = 0; i < model.sensors.size(); ++i) {
        m_sensors.push_back(new QLabel("---", this));
        m_sensors.back()->setObjectName(QStringLiteral("sensor%1").arg(i));
        sensors.push_back({model.sensors[i].label, m_sensors.back()});
    }
    layout->addWidget(FieldBox(this, "Sensors", sensors, 2));

    // One row per axis, plus beside minus.
    QGridLayout* jogGrid = nullptr;
    controls->addWidget(GridBox(this, "Jog", jogGrid));
    for (size_t i = 0; i < model.jog.size(); ++i) {
        const KtrJogButtonRow& b = model.jog[i];
        // The handler captures the row index, not the row, and looks the row up again in
        // `m_model.jog` when it runs.
        QPushButton* button = MakeButton(this, b.name, b.caption, [this, i] { OnBnClickedJog(static_cast<int>(i)); });
        button->setToolTip(KtrTooltip(b.id));
        // The grid row is the axis and the column the direction, plus in column 0 and minus in
        // column 1, whatever order the rows come in.
        jogGrid->addWidget(button, b.axis, b.direction > 0 ? 0 : 1);
        m_jog.push_back(button);
    }

    QGridLayout* steps = nullptr;
    controls->addWidget(GridBox(this, "Cursor Steps", steps));
    for (int i = 0; i < 5; ++i) {
        m_radios[i] = new QRadioButton(kRadioCaptions[i], this);
        m_radios[i]->setObjectName(QStringLiteral("radio%1").arg(kRadioIds[i]));
        // The three steps on one row, the two speeds below.
        steps->addWidget(m_radios[i], i < 3 ? 0 : 1, i < 3 ? i : i - 3);
    }

    auto* spindleRow = new QHBoxLayout;
    spindleRow->addWidget(m_spindle.Box());
    spindleRow->addWidget(m_spindle.State());
    spindleRow->addStretch();
    spindleRow->addWidget(m_plus);
    spindleRow->addWidget(m_minus);
    controls->addLayout(spindleRow);
    QObject::connect(m_spindle.Box(), &QCheckBox::clicked, this, [this] { OnBnClickedSpindle(); });

    controls->addWidget(MakeButton(this, "stop", "STOP", [this] { OnBnClickedStop(); }));
    layout->addStretch();
    controls->addStretch();
}

bool KtrPanel::Create(QWidget* parent, bool connected) {
    if (!CPanelDlg::Create(parent, connected)) return false;
    // Index 3 of `kRadioIds` is Low Speed, so models starting in hold mode open with a speed
    // radio, not a step, chosen.
    if (m_model.startsInHoldMode) m_radios[3]->setChecked(true);
    return true;
}

int KtrPanel::CheckedRadio() const {
    for (int i = 0; i < 5; ++i)
        if (m_radios[i]->isChecked()) return kRadioIds[i];
    // With no radio checked, 0 is passed on to `JogStepFor`.
    return 0;
}

bool KtrPanel::Jog(int axis, int direction) {
    // A and B (axis 3 and up) use the KTR angular step table, the others the linear one;
    // `m_stepMode` changes only when a step was found.
    const auto step = JogStepFor(axis >= 3 ? JogAxisKind::KtrA : JogAxisKind::Linear, CheckedRadio());
    if (step) m_stepMode = !step->hold;
    AxisPosition p{};
    // Axes 0 to 3 take their travel from `kKtrTravel`, B gets {0, 0}; both callbacks capture `p`
    // and `axis` by reference, so they are valid only during this call to `RunJog`.
    JogRequest request{step,
                       "Select Cursor Steps",
                       kMillJogGate,
                       axis < 4 ? kKtrTravel[axis] : TravelLimit{0, 0},
                       [&](int32_t& value) {
                           if (!ReadPosition(p)) return false;
                           value = Coordinate(p, axis);
                           return true;
                       },
                       [&](int32_t target, uint16_t speed) {
                           Coordinate(p, axis) = target;
                           return WithController(
                               [&](C3DAllController& c) { return c.moveTo(ModelingForm{}, &p, speed); }, false);
                       }};
    // Only models with this flag check the cover bit before moving.
    if (m_model.coverStopsJog) {
        request.allowed = [this] { return CoverAllowsMotion(m_tools, ktr6sensor::kCover); };
    }
    if (m_model.travel == KtrTravel::Workspace) {
        // Workspace models replace the fixed travel with the machine's workspace bounds for this
        // axis; a failed read shows a message and the jog does not run.
        request.readLimit = [&](TravelLimit& limit) {
            AxisPosition min{}, max{};
            if (!WithController([&](C3DAllController& c) { return c.getWorkspace(&min, &max); }, false)) {
                m_tools.Message("Failed to get current workspace.");
                return false;
            }
            limit = {Coordinate(min, axis), Coordinate(max, axis)};
            return true;
        };
    }
    return RunJog(m_tools, request, direction);
}

bool KtrPanel::JogFor(int index, bool chord) {
    // Clicks and chords do nothing while `m_stepMode` is false, as after a hold jog or the last
    // tick's speed radio.
    if (!m_tools.Gate() || !m_stepMode) return false;
    const KtrJogButtonRow& b = m_model.jog[index];
    if (!Jog(b.axis, b.direction)) return false;
    // A speed radio chosen since the last tick makes even a click or a chord run toward the
    // end of travel: such a move is the panel's own until what asked for it is let go.
    if (!m_stepMode) HoldMoveSent({index, chord});
    // The move is logged only once the jog itself succeeded.
    m_tools.LogM(b.log);
    return true;
}

void KtrPanel::OnBnClickedSpindle() { m_spindle.Switch(m_tools); }
void KtrPanel::OnBnClickedSpindleStep(int direction) { m_spindle.Step(m_tools, direction); }
void KtrPanel::OnBnClickedStop() { m_spindle.Stop(m_tools); }

void KtrPanel::Enable(bool on) {
    for (QPushButton* b : m_jog) b->setEnabled(on);
    for (QRadioButton* r : m_radios) r->setEnabled(on);
    m_plus->setEnabled(on);
    m_minus->setEnabled(on);
    m_spindle.Box()->setEnabled(on);
    m_spindle.State()->setEnabled(on);
}

void KtrPanel::showEvent(QShowEvent* event) {
    // The controls are set from the connection before the panel appears, so they never show
    // enabled while offline.
    Enable(Connected());
    CPanelDlg::showEvent(event);
}

void KtrPanel::ShowSpindle() {
    int16_t info[4] = {};
    const auto readInfo = [&] {
        return WithController([&](C3DAllController& c) { return c.getSpindleInfo(ModelingForm{}, info, 4); }, false);
    };
    // In this mode the temperature is tenths cut to whole degrees and the current hundreds:
    // info[0] = 253 shows "25", info[3] = 7 shows "700".
    if (m_model.spindleShow == KtrSpindleShow::SpeedAndTemperature) {
        m_speed->setText(QString::number(WithController([](C3DAllController& c) { return c.getSpindleSpeed(); }, -1)));
        const bool read = readInfo();
        m_current->setText(read ? QString::number(info[3] * 100) : QString("---"));
        m_temperature->setText(read ? QString::number(info[0] / 10) : QString("---"));
        return;
    }
    StatusRecord record{};
    // The status record gives the speed only while the turning flag is set; a stopped spindle
    // shows 0 and its current "---", since the info is then not read at all.
    const bool turning =
        WithController([&](C3DAllController& c) { return c.getStatusRecord(ModelingForm{}, &record); }, false) &&
        (record.stateFlags & status::kSpindleTurning);
    m_speed->setText(QString::number(turning ? record.spindleSpeed : 0));
    const bool read = turning && readInfo();
    m_current->setText(read ? QString::number(info[3] * 100) : QString("---"));
}

void KtrPanel::OnTimer() {
    // The tick needs both the connected flag and a controller object.
    if (Connected() && g_pController) {
        // The rest of the tick runs also when the machine was just found gone.
        RefreshPanelFields(*this, kMillStatusStyle, {m_status, m_serial, m_firmware, m_usbId});

        const int sensors = SensorBits();
        // Models that do not read the system mode pass mode 0 to every sensor row.
        const int mode =
            m_model.readsSystemMode ? WithController([](C3DAllController& c) { return c.getSystemMode(); }, 0) : 0;
        for (size_t i = 0; i < m_sensors.size(); ++i)
            m_sensors[i]->setText(sensors == -1 ? QString("---") : SensorText(m_model.sensors[i], sensors, mode));

        AxisPosition p{};
        // One read serves all axes, and a failed read blanks every position field.
        const bool read = ReadPosition(p);
        for (size_t i = 0; i < m_position.size(); ++i)
            m_position[i]->setText(read ? PositionText(Coordinate(p, static_cast<int>(i))) : QString("---"));

        ShowSpindle();

        // Chords jog before the radio is read again below, so they see `m_stepMode` as the last
        // tick or jog left it; their results are not used.
        const std::vector<int> chords = m_chords.PressedRows(m_model.jog);
        for (const int index : chords) JogFor(index, true);

        const int radio = CheckedRadio();
        // Recomputed from the radio every tick, replacing what a hold jog set.
        m_stepMode = !(radio == radio::kLowSpeed || radio == radio::kHighSpeed);
        // A held button runs its click handler in step mode; its jog sets the hold mode back.
        ScanHeldButtons(*this, kPanelHoldStyle, !m_stepMode, m_jog, chords, [this](int index) {
            // Step mode is set just before the click handler runs, so the gate in `JogFor` lets
            // the held button through.
            m_stepMode = true;
            return OnBnClickedJog(index);
        });
    } else {
        // Readings of a machine the panel no longer reaches would pass for its state now.
        for (QLineEdit* e : m_position) e->setText("---");
        for (QLabel* l : m_sensors) l->setText("---");
        // The temperature edit is null on models that do not show it.
        for (QLineEdit* e : {m_speed, m_current, m_temperature})
            if (e) e->setText("---");
        m_serial->clear();
        m_firmware->clear();
        m_usbId->clear();
        // The last status read from a machine that is gone would read as its state now.
        if (MachineLost()) m_status->setText("Offline");
    }
    // Run every tick so the controls follow the connection as it changes.
    Enable(Connected());
}

}  // namespace tecuma
