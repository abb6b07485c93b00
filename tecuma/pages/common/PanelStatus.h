#pragma once
// What a panel shows for the machine status and identity fields. The three panel
// families word and react to the same status differently; each family is one row of
// data, decoded by one routine.
#include <array>
#include <optional>
#include <string>

#include "devapi/include/RemoteTypes.h"

namespace tecuma {

// Status bits the pages read beside the machine state.
namespace status {
constexpr uint32_t kSystemError = 0x40;
constexpr uint32_t kBusy = 0x800;
constexpr uint32_t kSpindleTurning = 0x10000;
constexpr uint32_t kCoverOpen = 0x20000;
constexpr uint32_t kFlagError = 0x10;
constexpr uint32_t kFlagJobRunning = 0x20;

inline uint32_t State(const DeviceStatus& s) { return s.state & 0x0F; }
inline uint32_t Phase(const DeviceStatus& s) { return (s.state >> 24) & 0x0F; }
inline uint32_t Percent(const DeviceStatus& s) { return (s.state >> 16) & 0xFF; }
// 1 and 9: not set up; 2 and 10: ready; 3 and 11: busy; 4 and 12: error;
// 5-7 and 13-15: offline. Bit 3 only doubles the range.
inline bool IsOfflineState(uint32_t state) { return (state & 7) >= 5; }
inline bool IsBusyState(uint32_t state) { return (state & 7) == 3; }
inline bool IsErrorState(uint32_t state) { return (state & 7) == 4; }
inline bool IsReadyState(uint32_t state) { return (state & 7) == 2; }
inline bool IsUnsetupState(uint32_t state) { return (state & 7) == 1; }
inline bool IsUpdateError(uint32_t phase) { return phase >= 8 && phase <= 12; }
}  // namespace status

// How one panel family words the status.
struct StatusStyle {
    std::array<const char*, 13> phaseTexts;  // by update phase; null: not a listed phase
    std::array<bool, 13> phaseDisconnects;   // the phase clears the connected flag
    const char* readFailedText;
    bool readFailedDisconnects;
    // Offline states look at the update phase (and the error flag) first.
    bool offlineShowsPhase;
    bool coverText;
    // The panel follows the machine: live states set the connected flag again, and a
    // blocking flag hides positions and sensors during updates and errors.
    bool followsMachine;
};

extern const StatusStyle kMillStatusStyle;     // KTR-6, KTR-6H, KTR-72C
extern const StatusStyle kPrinterStatusStyle;  // VSP-30T, ZPM-17
extern const StatusStyle kNmr25StatusStyle;

struct PanelStatus {
    std::string text;
    bool connected = true;
    bool blocking = false;
};

// The panel's status after one read; `status` is empty when the read failed. Fields
// that the reading does not decide keep their previous values.
PanelStatus DecodeStatus(const StatusStyle& style, const std::optional<DeviceStatus>& status, PanelStatus previous);

// Identity fields as the panels show them, from an adapter getter's result and buffer.
std::string SerialText(int result, const char* buffer);
// A version "0123" reads "1.23".
std::string FirmwareText(int result, const char* buffer);
std::string UsbIdText(int result, const char* buffer);

}  // namespace tecuma
