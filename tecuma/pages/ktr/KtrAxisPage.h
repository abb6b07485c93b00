#pragma once
// The Axis page of the KTR-6, KTR-6H and KTR-72C: the load check of one axis, the aging
// run and the limit offset clear. One implementation; each model is a row of data (its
// axes, the targets of every run, its questions and what the aging does around the
// spindle).
#include <cstdint>
#include <span>

#include "tecuma/app/PageBase.h"
#include "tecuma/pages/common/PageTools.h"
#include "tecuma/pages/ktr/KtrFamily.h"

class QCheckBox;
class QComboBox;
class QTimerEvent;

namespace tecuma {

// Axes by their index in AxisPosition.
enum KtrAxisIndex : int { kNoAxis = -1, kAxisX, kAxisY, kAxisZ, kAxisA, kAxisB, kAxisC };

// A coordinate a run drives to: a fixed value, or the workspace's minimum or maximum of
// the axis it is set on, plus an offset.
struct KtrTarget {
    enum Base : uint8_t { Fixed, Min, Max };
    Base base = Fixed;
    int32_t value = 0;
};
constexpr KtrTarget At(int32_t value) { return {KtrTarget::Fixed, value}; }
constexpr KtrTarget AtMin(int32_t offset = 0) { return {KtrTarget::Min, offset}; }
constexpr KtrTarget AtMax(int32_t offset = 0) { return {KtrTarget::Max, offset}; }

// One axis set to a target; kNoAxis sets nothing.
struct KtrAxisSet {
    int axis = kNoAxis;
    KtrTarget to;
};
// One move of an approach or a park: one or two axes set, the others where they are.
struct KtrMove {
    KtrAxisSet first;
    KtrAxisSet second;
};
constexpr KtrMove Move(KtrAxisSet first, KtrAxisSet second = {}) { return {first, second}; }

// The load check of one axis: an optional move before it, then the axis's load check to
// `first` and to `second`. With a limit bit the check drives to `first` once more, and the
// switch must be closed at `first` and open at `second`; `extraWait` waits once more after
// the first run.
struct KtrLoadCheckRow {
    const char* name;  // the axis list's item
    int axis;
    int limitBit;  // 0: no switch is tested
    KtrAxisSet before;
    KtrTarget first;
    KtrTarget second;
    bool extraWait;
};

// A corner an aging run visits.
struct KtrCorner {
    KtrTarget x, y, z, a, b, c;
};
constexpr KtrCorner Corner(KtrTarget x, KtrTarget y, KtrTarget z, KtrTarget a, KtrTarget b = {}) {
    return {x, y, z, a, b, {}};
}
// One item of the aging axis list and the corners of its run.
struct KtrAgingRow {
    const char* name;  // null: the page has no aging axis list
    KtrCorner corners[3];
};
// How a run visits the corners: `lead` once, then `round` until a move or a wait fails
// (Cancel, an error, the cover) or the period is over.
struct KtrAgingPattern {
    std::span<const int> lead;
    std::span<const int> round;
    bool waitsBeforeRound;
};
// An item of the aging period list; 0 minutes runs until Cancel.
struct KtrAgingPeriod {
    const char* name;
    int minutes;
};

struct KtrAxisModel {
    const char* objectName;
    std::span<const KtrLoadCheckRow> loadChecks;
    std::span<const AxisCurrents> currents;
    const char* loadQuestion;   // null: the run starts without asking
    const char* agingQuestion;  // null: the run starts without asking
    bool readsWorkspace;        // false: every target is fixed
    std::span<const KtrMove> loadApproach;
    std::span<const KtrAgingRow> aging;
    std::span<const KtrAgingPeriod> periods;  // empty: no period list, no minute timer
    bool agingChoiceFirst;                    // the choice is checked before the machine is read
    KtrAgingPattern pattern;
    std::span<const KtrMove> agingApproach;
    std::span<const KtrMove> agingPark;
    // "With Spindle On" turns the spindle at its highest speed; the wet machine also
    // switches its coolant control off for the run and needs a tool.
    KtrSpindleModel spindle;
    const char* limitOffsetQuestion;
    unsigned clearedOffsets;  // a bit per axis index
};

constexpr unsigned kAllOffsets = 0x3F;

class KtrAxisPage : public CPageDlg {
public:
    KtrAxisPage(CLogDlg* log, const KtrAxisModel& model);

    void OnDropdownAxis();
    void OnDropdownCurrent();
    void OnBnClickedStartLoadCheck();
    void OnBnClickedStartAging();
    void OnBnClickedClearLimitOffset();
    // One minute of a timed aging: counts it and stops the timer once the period is over.
    void OnMinuteTick();
    int Minutes() const { return m_minutes; }
    bool MinuteTimerRunning() const { return m_agingTimer > 0; }

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    bool AgingChosen() const;
    void StartMinuteTimer();

    const KtrAxisModel& m_model;
    PageTools m_tools;
    QComboBox* m_axis;
    QComboBox* m_current;
    QComboBox* m_agingAxis = nullptr;
    QComboBox* m_periodList = nullptr;
    QCheckBox* m_withSpindle;
    int m_agingTimer = 0;
    int m_minutes = 0;
    int m_period = 0;
};

}  // namespace tecuma
