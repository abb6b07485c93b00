#pragma once
// Jogging from the panels: step tables per axis kind, travel limits, which machine
// states allow a move, and the hold-to-jog decisions. Per-model differences are rows.
#include <optional>
#include <span>
#include <vector>

#include "devapi/include/RemoteTypes.h"
#include "tecuma/app/PageBase.h"

namespace tecuma {

// The radio group "Cursor Steps".
namespace radio {
constexpr int kStep1 = 1125;
constexpr int kStep10 = 1126;
constexpr int kStep100 = 1127;
constexpr int kLowSpeed = 1128;
constexpr int kHighSpeed = 1129;
// The VSP-30T panel's speed radios.
constexpr int kVspLow = 1191;
constexpr int kVspHigh = 1135;
}  // namespace radio

enum class JogAxisKind { Linear, Nmr25A, KtrA, Vsp30tZ };

struct JogStep {
    int distance;
    int speed;
    bool hold;  // the button must be held; the move runs toward the end of travel
};

// The step of a radio for an axis kind; empty when the radio is none of the group.
std::optional<JogStep> JogStepFor(JogAxisKind kind, int radioId);

struct TravelLimit {
    int min;
    int max;
};

// Fixed travel of the KTR-6 family and the VSP-30T, by axis index X, Y, Z, A.
extern const TravelLimit kKtrTravel[4];
extern const TravelLimit kNmr25ATravel;
extern const TravelLimit kVsp30tTravel;

// The target of one jog: the current position moved by the step, no further than the limit
// in the direction of the move.
int JogTarget(int current, int direction, int distance, TravelLimit limit);

// Which machine states allow a jog; a row per panel family.
struct JogGate {
    std::vector<uint32_t> allowedStates;
};
extern const JogGate kMillJogGate;    // KTR and NMR-25 panels: 0, 2, 8, 10
extern const JogGate kVsp30tJogGate;  // also 1 and 9: the printer moves while not set up
bool JogAllowed(const JogGate& gate, const DeviceStatus& status);

// A jog button as the panel timer sees it.
enum class JogButton { Idle, Pressed, HotFocused, Focused };

struct HoldDecision {
    bool cancel = false;   // stop the running move, before any held button's move goes out
    std::vector<int> run;  // indexes of the buttons whose jog runs, in button order
};

// Which released-button looks stop a held move.
struct HoldStyle {
    bool cancelOnFocused;  // also a button that keeps only the focus
};
extern const HoldStyle kPanelHoldStyle;   // KTR and NMR-25 panels
extern const HoldStyle kVsp30tHoldStyle;  // a focused button alone stops nothing

// `own`: the input that keeps the move the panel started going, empty when none runs; that
// move stops once its own button is up (or its own chord let go), whatever other button or
// chord is held. `chordsHeld`: the indexes of the buttons whose key chord is held now.
HoldDecision DecideHold(const HoldStyle& style, std::span<const JogButton> buttons,
                        std::optional<HoldInput> own = std::nullopt, std::span<const int> chordsHeld = {});

}  // namespace tecuma
