/*
 * Decides what a machine panel shows for one status read, and formats the serial, firmware and USB
 * identity fields. Each of the three StatusStyle rows sets how one panel family words a read and
 * whether it changes the connected and blocking flags. DecodeStatus takes the panel's previous
 * PanelStatus by value and overwrites only what the read decides. It splits the read into a
 * machine state, an update phase and an error flag, then applies the cover override last. The
 * identity helpers read a fixed-size getter buffer and show "---" or an empty string when the
 * getter failed.
 */
#include "tecuma/pages/common/PanelStatus.h"

#include <cstring>

namespace tecuma {

namespace {
// All false: no update phase clears the connected flag.
constexpr std::array<bool, 13> kNoPhaseDisconnects{};
// True only at phases 8, 9, 11 and 12, the slots that carry error texts in the phase tables below.
constexpr std::array<bool, 13> kFailedPhasesDisconnect{false, false, false, false, false, false, false,
                                                       false, true,  true,  false, true,  true};
}  // namespace

// Never clears connected on a failed read, and takes offline states straight to "Offline". It
// shows the cover text and never touches blocking, so connected changes only for offline states.
const StatusStyle kMillStatusStyle{
    {nullptr, "UpdateMode: Waiting", "UpdateMode: Receiving", "UpdateMode: Deleting", "UpdateMode: Writing",
     "UpdateMode: Verifying", "UpdateMode: UpdateFinish", nullptr, "UpdateMode: Frim Error",
     "UpdateMode: Data Error", nullptr, "UpdateMode: Write Error", "UpdateMode: Verify Error"},
    kNoPhaseDisconnects,
    "Offline",
    false,
    false,
    true,
    false,
};

// Copies the mill's phase texts. Offline states try the phase and the error flag first, there is
// no cover text, and the panel flags are not driven.
const StatusStyle kPrinterStatusStyle{
    kMillStatusStyle.phaseTexts, kNoPhaseDisconnects, "Offline", false, true, false, false,
};

// The only style that follows the machine. A failed read and the phases marked in
// kFailedPhasesDisconnect clear connected, and the cover text is shown.
const StatusStyle kNmr25StatusStyle{
    {nullptr, "UpdateMode -Waiting-", "UpdateMode -Receiving-", "UpdateMode -Deleting-", "UpdateMode -Writing-",
     "UpdateMode -Verifying-", "UpdateMode -UpdateFinish-", nullptr, "UpdateMode -Frim Error-",
     "UpdateMode -Data Error-", nullptr, "UpdateMode -Write Error-", "UpdateMode -Verify Error-"},
    kFailedPhasesDisconnect,
    "OFFLINE",
    true,
    false,
    true,
    true,
};

// `panel` is a copy, so a branch that sets nothing leaves the previous text and flags in place.
PanelStatus DecodeStatus(const StatusStyle& style, const std::optional<DeviceStatus>& read, PanelStatus panel) {
    if (!read) {
        panel.text = style.readFailedText;
        // Blocking is never changed on a failed read.
        if (style.readFailedDisconnects) panel.connected = false;
        return panel;
    }
    // For state word 0x03000002: state 2 (ready) and phase 3. Ready ignores the phase, and with no
    // 0x800 bit the text is "Ready".
    const uint32_t state = status::State(*read);
    const uint32_t phase = status::Phase(*read);
    const bool errorFlag = (read->flags & status::kFlagError) != 0;
    const auto live = [&](const char* text) {
        panel.text = text;
        if (style.followsMachine) {
            panel.blocking = false;
            panel.connected = true;
        }
    };
    // Update phases and errors: the branch of states 0, 4, 8 and 12, which the printer
    // panels also take for offline states.
    const auto updateOrError = [&]() {
        // Phase is masked to 0–15 but the table has 13 slots, so phases 13–15 fail the bounds
        // test. Null slots 0, 7 and 10 fall through to the error test.
        if (phase < style.phaseTexts.size() && style.phaseTexts[phase]) {
            panel.text = style.phaseTexts[phase];
            if (style.followsMachine) {
                panel.blocking = true;
                panel.connected = !style.phaseDisconnects[phase];
            }
            return true;
        }
        // The error flag alone is enough, even when the state is not 4 or 12.
        if (status::IsErrorState(state) || errorFlag) {
            panel.text = "Error";
            if (style.followsMachine) {
                panel.blocking = true;
                panel.connected = false;
            }
            return true;
        }
        // False leaves the text unchanged. For example, state 0 with phase 0 and no error flag
        // keeps the previous text.
        return false;
    };

    if (status::IsUnsetupState(state)) {
        live("UnSetup");
    } else if (status::IsReadyState(state)) {
        live((read->state & status::kBusy) ? "Busy" : "Ready");
    } else if (status::IsBusyState(state)) {
        live("Busy");
    } else if (status::IsOfflineState(state)) {
        // Short-circuit: with offlineShowsPhase false, updateOrError is never called. Offline
        // clears connected even in styles that do not follow the machine.
        if (!style.offlineShowsPhase || !updateOrError()) {
            panel.text = "Offline";
            panel.connected = false;
            if (style.followsMachine) panel.blocking = false;
        }
    } else {
        updateOrError();
    }
    // Applied after every branch, so it replaces ready, busy, offline or update text. Error states
    // 4 and 12 keep their text.
    if (style.coverText && !status::IsErrorState(state) && (read->state & status::kCoverOpen)) {
        panel.text = "Cover is open";
        if (style.followsMachine) panel.connected = true;
    }
    return panel;
}

namespace {
// The text of a getter's buffer, never reading past its end.
std::string BufferText(const char* buffer, size_t size) { return std::string(buffer, strnlen(buffer, size)); }
// Identity getters fill up to 10 bytes, and strnlen stops there when no terminator is found.
constexpr size_t kIdentityBuffer = 10;
}  // namespace

std::string SerialText(int result, const char* buffer) {
    // Only -1 counts as a failure here; any other result reads the buffer.
    return result == -1 ? "---" : BufferText(buffer, kIdentityBuffer);
}

std::string FirmwareText(int result, const char* buffer) {
    if (result == -1) return "---";
    const std::string text = BufferText(buffer, kIdentityBuffer);
    // Texts of 1 to 3 characters come back unchanged.
    if (text.size() < 4) return text;
    // Drops the first character and everything after the fourth. "10305" reads "0.30".
    return text.substr(1, 1) + "." + text.substr(2, 2);
}

std::string UsbIdText(int result, const char* buffer) {
    // Any result of 0 or below gives an empty field, and at most 3 characters are shown.
    return result <= 0 ? std::string() : BufferText(buffer, 3);
}

}  // namespace tecuma
