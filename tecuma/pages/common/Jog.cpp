/*
 * Turns the panel's step radios into jog moves and decides when a jog may start or must stop.
 * JogStepFor picks a step by radio and axis kind, JogTarget bounds the move by the axis travel,
 * JogAllowed checks the machine state against the panel's gate, and DecideHold tells the panel
 * timer which held moves run and whether the running one stops.
 */
#include "tecuma/pages/common/Jog.h"

#include <algorithm>

#include "tecuma/pages/common/PanelStatus.h"

namespace tecuma {

namespace {

struct StepRow {
    int radioId;
    JogStep linear, nmr25A, ktrA;
};

// Each row gives distance, speed and hold for the linear, NMR-25 A and KTR A axes. The two hold
// rows share a distance and differ only in speed, 1000 against 10000.
constexpr StepRow kSteps[] = {
    {radio::kStep1, {10, 100, false}, {50, 100, false}, {50, 100, false}},
    {radio::kStep10, {100, 100, false}, {100, 100, false}, {100, 100, false}},
    {radio::kStep100, {1000, 1000, false}, {1000, 1000, false}, {1000, 1000, false}},
    {radio::kLowSpeed, {240000, 1000, true}, {90000, 1000, true}, {360000, 1000, true}},
    {radio::kHighSpeed, {240000, 10000, true}, {180000, 10000, true}, {360000, 10000, true}},
};

// Both VSP-30T speeds move 8800, the whole of kVsp30tTravel, at speed 100 or 300.
constexpr int kVspDistance = 8800;
constexpr struct {
    int radioId;
    int speed;
} kVspSpeeds[] = {{radio::kVspLow, 100}, {radio::kVspHigh, 300}};

}  // namespace

const TravelLimit kKtrTravel[4] = {{0, 122000}, {0, 61500}, {-47500, 0}, {-180000, 180000}};
const TravelLimit kNmr25ATravel{-360000, 360000};
const TravelLimit kVsp30tTravel{0, 8800};

std::optional<JogStep> JogStepFor(JogAxisKind kind, int radioId) {
    // The Z axis of the VSP-30T only knows its own two radios, so the group's step radios give
    // nothing for it.
    if (kind == JogAxisKind::Vsp30tZ) {
        for (const auto& row : kVspSpeeds)
            if (row.radioId == radioId) return JogStep{kVspDistance, row.speed, true};
        return std::nullopt;
    }
    for (const auto& row : kSteps) {
        if (row.radioId != radioId) continue;
        switch (kind) {
            case JogAxisKind::Nmr25A: return row.nmr25A;
            case JogAxisKind::KtrA: return row.ktrA;
            // Linear and Vsp30tZ fall here, but Vsp30tZ has already returned above.
            default: return row.linear;
        }
    }
    return std::nullopt;
}

int JogTarget(int current, int direction, int distance, TravelLimit limit) {
    // Only the end the move heads for bounds it: from beyond the other end (a load check
    // leaves an axis past its travel) a step goes one step back, never a jump to the end.
    if (direction < 0) return static_cast<int>(std::max<long long>(static_cast<long long>(current) - distance, limit.min));
    return static_cast<int>(std::min<long long>(static_cast<long long>(current) + distance, limit.max));
}

const JogGate kMillJogGate{{0, 2, 8, 10}};
const JogGate kVsp30tJogGate{{0, 1, 2, 8, 9, 10}};

bool JogAllowed(const JogGate& gate, const DeviceStatus& s) {
    // The busy bit refuses a jog whatever the state number is.
    if (s.state & status::kBusy) return false;
    return std::ranges::find(gate.allowedStates, status::State(s)) != gate.allowedStates.end();
}

const HoldStyle kPanelHoldStyle{true};
const HoldStyle kVsp30tHoldStyle{false};

// For example, with buttons {Pressed, Idle, Idle} and own button 2 not a chord, run is {0} and
// cancel is true, because button 2 is up.
HoldDecision DecideHold(const HoldStyle& style, std::span<const JogButton> buttons, std::optional<HoldInput> own,
                        std::span<const int> chordsHeld) {
    HoldDecision decision;
    for (size_t i = 0; i < buttons.size(); ++i)
        if (buttons[i] == JogButton::Pressed) decision.run.push_back(static_cast<int>(i));
    for (const JogButton b : buttons) {
        // A single stopping button is enough, so the scan ends at the first one.
        if (b == JogButton::HotFocused || (style.cancelOnFocused && b == JogButton::Focused)) {
            decision.cancel = true;
            break;
        }
    }
    if (own) {
        // Another button or chord held keeps only its own move going, never this one.
        const bool held = own->chord ? std::ranges::find(chordsHeld, own->button) != chordsHeld.end()
                                     : std::ranges::find(decision.run, own->button) != decision.run.end();
        if (!held) decision.cancel = true;
    }
    return decision;
}

}  // namespace tecuma
