/*
 * Runs a magazine correction on the milling machine: it checks a jig file, measures the tool
 * sensor and a detection pin, scans the pin against two magazine blocks, and writes stocker
 * offsets from the contacts. Execute calls Begin, then MagazineSequence only if Begin succeeded,
 * then Finish, which always sends the end command and leaves correction mode. Machine actions go
 * through Step, which sends and then waits in WaitIdle until the machine stops executing, or
 * through Completed, which only sends. JigFileUsable reads the jig text once for LoadJigSettings
 * and every ReadLabel. Once a wait times out, machineStuck_ blocks every later Step.
 */
#include "devapi/models/nmr25/CorrectionControl.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "devapi/frame/RemoteServiceAPI.h"
#include "devapi/models/nmr25/CorrectionLog.h"
#include "devapi/models/nmr25/NMR25CommandCodes.h"
#include "platform/OutsideFile.h"
#include "platform/ProfileSection.h"
#include "platform/TextCase.h"

namespace {

constexpr const char* kSource = "QuinxPD2CorrectionControl";
constexpr const char* kExpectedVersion = "1.0";

// These are bits of DeviceStatus::state; the state's low three bits hold a machine state that is
// compared against the two state values below.
constexpr uint32_t kStateCoverOpen = 0x20000;
constexpr uint32_t kStateSystemError = 0x40;
// CheckMachineReady counts the machine as busy when either of these bits is set.
constexpr uint32_t kStateNotIdle = 0x400 | 0x800;
constexpr uint32_t kMachineStateReady = 2;
constexpr uint32_t kMachineStateError = 4;
// WaitIdle reads the status at most once every 100 ms and sleeps 10 ms between looks at the clock.
constexpr uint32_t kPollIntervalMs = 100;
constexpr uint32_t kLookIntervalMs = 10;
// A wait for one step ends in failure after the longest move the jig can ask for at its
// slowest speed, plus a margin: a machine that never clears "executing" must not hold the
// caller for ever. The travel is more than the machine's workspace diagonal; the speeds
// are taken as millimetres per minute, which makes the bound generous.
constexpr int64_t kLongestTravelMm = 1000;
constexpr int64_t kWaitMarginMs = 60000;

// The labels a run measures, in the order it measures them.
constexpr const char* kDecenteringLabels[] = {"M1_X1_DECENTERING", "M1_Y1_DECENTERING", "M1_Y1_DECENTERING_180",
                                              "M1_X1_DECENTERING_180"};
// Each block prefix is joined with each block label, giving M1_X1 through M2_Z; together with the
// four decentering labels, a run needs fourteen labels.
constexpr const char* kBlockPrefixes[] = {"M1_", "M2_"};
constexpr const char* kBlockLabels[] = {"X1", "X2", "Y1", "Y2", "Z"};

// The detection pin's stocker place; offsets are written for places 0 to kStockerPlaces.
constexpr int kDetectionPinPlace = 6;
constexpr int kStockerPlaces = 6;
// The sensor Z must lie within 16600 to 26600, and its distance from 21600 becomes the head side Z
// offset.
constexpr int32_t kToolSensorZMin = 16600, kToolSensorZMax = 26600, kToolSensorZNominal = 21600;
// A tool length outside 68800 to 72800 means the pin was not detected; inside that range, its
// distance from 70800 is the base Z of every label.
constexpr int32_t kToolLengthMin = 68800, kToolLengthMax = 72800, kToolLengthNominal = 70800;
// Added to Z in absolute steps only.
constexpr int32_t kAbsoluteZLift = 135000;
// The nominal X of the two blocks' centres; their 156000 span scales the X slope of the place
// line.
constexpr int32_t kBlock1X = 171000, kBlock2X = 327000, kBlockSpanX = kBlock2X - kBlock1X;
// The nominal Y of the magazine and of a block's two Y contacts; the two contacts lie 14000 apart.
constexpr int32_t kMagazineY = 344000, kFirstYContact = 337000, kSecondYContact = 351000;
constexpr int32_t kYPairApart = 14000, kYPairTolerance = 200;
constexpr int32_t kMagazineZMargin = 2800, kStockerZOffset = 73600;
constexpr int32_t kFirstPlaceDistance = 23000, kPlacePitch = 22000;

// Indexed by result code; CorrectionResultName checks the range before reading it.
constexpr const char* kCodeNames[] = {
    "CORRECTION_RESULT_SUCCESS",
    "CORRECTION_RESULT_USB_DISCONNECTED",
    "CORRECTION_RESULT_FATAL_ERROR",
    "CORRECTION_RESULT_SYSTEM_ERROR",
    "CORRECTION_RESULT_COVER_OPEN",
    "CORRECTION_RESULT_USER_CANCEL",
    "CORRECTION_RESULT_UNKNOWN",
    "CORRECTION_RESULT_INVALID_VALUE",
    "CORRECTION_RESULT_MACHINE_BUSY",
    "CORRECTION_RESULT_INIFILE_LOAD_ERROR",
    "CORRECTION_RESULT_INIFILE_VERSION_ERROR",
    "CORRECTION_RESULT_DETECTION_PIN_UNDETECTED",
    "CORRECTION_RESULT_SCAN_HIT_FIRST",
    "CORRECTION_RESULT_SCAN_HIT_FAILURE",
    "CORRECTION_RESULT_SCAN_RELEASE_FAILURE",
    "CORRECTION_RESULT_BUTTON_PRESSED",
    "CORRECTION_RESULT_USB_COMM_FAILURE",
    "CORRECTION_RESULT_DETECTION_PIN_ERROR",
    "CORRECTION_RESULT_UNCORRECTION_MAGAZINE",
    "CORRECTION_RESULT_MACHINE_CANCEL",
};

// The log's name of each kind; other kinds log empty start and finish lines.
const char* KindName(int kind) {
    switch (kind) {
    case CORRECTION_KIND_MAGAZINE: return "ExecuteMagazineCorrection()";
    case CORRECTION_KIND_ROTARY_AXIS: return "ExecuteRotaryAxisCorrection()";
    case CORRECTION_KIND_TOTAL: return "ExecuteTotalCorrection()";
    default: return nullptr;
    }
}

std::string Upper(std::string text) {
    // Each byte is cast to unsigned char before toupper, which is undefined for negative values
    // other than EOF.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Decimal floating conversion truncated toward zero, kept within the int32 range.
int32_t NumberValue(const std::string& text) {
    // strtod stops at the first character it cannot use, so '12.7MM' gives 12 and '-3.9' gives -3;
    // text with no number gives 0.
    const double value = std::trunc(std::strtod(text.c_str(), nullptr));
    // Only a NaN is unequal to itself, and it maps to 0; infinities are clamped to the ends of the
    // int32 range.
    if (!(value == value)) return 0;
    return static_cast<int32_t>(std::clamp(value, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

// Leading decimal digits as an integer (0 without digits), as the jig's counts and speeds.
int32_t IntegerValue(const std::string& text) {
    // Parsing stops at the first non-digit, so '250.5' gives 250; values beyond the int32 range
    // are clamped, not wrapped.
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// Entries "key=value" of a jig section, both sides upper-cased; false when the section
// is missing or empty, or an entry has no "=".
bool ReadKeyValues(const std::string& text, const char* section, std::vector<std::pair<std::string, std::string>>& out) {
    std::vector<std::string> entries;
    // A missing or empty section fails the read, and so does a single entry without '='.
    if (!halvik::ProfileSectionOf(text, section, entries) || entries.empty()) return false;
    for (const std::string& entry : entries) {
        const size_t eq = entry.find('=');
        if (eq == std::string::npos) return false;
        out.emplace_back(Upper(entry.substr(0, eq)), Upper(entry.substr(eq + 1)));
    }
    return true;
}

int32_t& Axis(AxisPosition& p, int axis) {
    // axis must be 0 to 5, for x, y, z, a, b and c in that order; RunStep, ScanStep and the Z
    // bound all rely on 2 being z.
    int32_t* axes[] = {&p.x, &p.y, &p.z, &p.a, &p.b, &p.c};
    return *axes[axis];
}

// Gives -1, 0 or 1 without branching.
int Sign(int64_t v) { return (v > 0) - (v < 0); }

}  // namespace

const char* CorrectionResultName(int code) {
    // Codes outside the table, negative ones included, give "(UNKNOWN)".
    return code >= 0 && code < static_cast<int>(std::size(kCodeNames)) ? kCodeNames[code] : "(UNKNOWN)";
}

CorrectionControl::CorrectionControl(CMillingRemoteController& controller, halvik::KeepAwake& keepAwake)
    : controller_(controller), keepAwake_(keepAwake) {}

// Logs the failure with the check number and the code's name, then returns the code unchanged, so
// callers can return Fail(...) in one statement.
int CorrectionControl::Fail(int check, int code) {
    LogPrintf("%s L%d: ERROR (%s)", kSource, check, CorrectionResultName(code));
    return code;
}

int CorrectionControl::Execute(const char* iniPath, const char* logPath, int kind, CorrectionCancel cancel,
                               int userValue, bool clearFirst) {
    // A jig file the run could not follow to its end is refused before the machine is
    // touched: the run would otherwise take the detection pin into the spindle, rewrite
    // stocker place 6 and stop at the first label with the pin left in.
    std::string missingLabel;
    // The file is read and every label checked before any command is sent; on this path the log is
    // opened only to record which problem it was.
    if (!JigFileUsable(iniPath, missingLabel)) {
        OpenCorrectionLog(logPath);
        // An empty label means the path was empty or the file could not be read; otherwise the
        // named label is absent or malformed.
        if (missingLabel.empty()) {
            LogPrintf("%s L%d: ERROR (%s): INIFILE = %s", kSource, __LINE__,
                      CorrectionResultName(CORRECTION_RESULT_INIFILE_LOAD_ERROR), iniPath ? iniPath : "(none)");
        } else {
            LogPrintf("%s L%d: ERROR (%s): LABEL = %s", kSource, __LINE__,
                      CorrectionResultName(CORRECTION_RESULT_INIFILE_LOAD_ERROR), missingLabel.c_str());
        }
        CloseCorrectionLog();
        return CORRECTION_RESULT_INIFILE_LOAD_ERROR;
    }
    // code carries Begin's failure into Finish, which picks its clean-up steps by that code.
    int code = Begin(logPath, kind, cancel, userValue, iniPath);
    if (code == CORRECTION_RESULT_SUCCESS) code = MagazineSequence(clearFirst);
    return Finish(code, kind);
}

int CorrectionControl::Begin(const char* logPath, int kind, CorrectionCancel cancel, int userValue, const char* iniPath) {
    // If correction mode cannot be entered, the failure is classified before the log is opened.
    if (!controller_.EnterCorrectionMode()) return ClassifyFailure();
    OpenCorrectionLog(logPath);
    const char* name = KindName(kind);
    if (name) {
        LogPrintf("%s: Start.", name);
    } else {
        LogPrintf("%s", "");
    }
    cancel_ = cancel;
    userValue_ = userValue;
    // The decentering offsets are reset, so a run never reuses those of an earlier run.
    decentering_ = {};
    const bool begun = controller_.ExecuteCommand(nmr25cmd::kCorrectionBegin);
    // The code is taken right after the begin command; keep-awake starts even when that command
    // failed, and Finish ends it.
    const int beginCode = begun ? CORRECTION_RESULT_SUCCESS : ClassifyFailure();
    keepAwake_.Begin("Magazine correction of the milling machine");
    if (!begun) return Fail(__LINE__, beginCode);
    // WaitIdle's cover and cancel checks are armed only from here on, so no earlier wait can be
    // cancelled that way.
    cancelCheck_ = true;
    if (iniPath) {
        // Parses the text JigFileUsable already read; the file is not opened a second time.
        const int loaded = LoadJigSettings(kExpectedVersion);
        if (loaded != CORRECTION_RESULT_SUCCESS) return Fail(__LINE__, loaded);
    }
    // Busy is checked before system error and cover, so a machine that is both busy and open
    // reports busy.
    const int ready = CheckMachineReady();
    return ready == CORRECTION_RESULT_SUCCESS ? ready : Fail(__LINE__, ready);
}

bool CorrectionControl::JigFileUsable(const char* iniPath, std::string& missingLabel) {
    // A null or empty path fails with missingLabel left empty, which Execute logs as a file error.
    if (!iniPath || !*iniPath) return false;
    // Read once and whole, as a regular file of a sane size: a FIFO or a device would block
    // or never end, and every later section read works on these contents.
    jig_.iniPath = iniPath;
    if (!halvik::ReadOutsideFile(jig_.iniPath, halvik::kMaxProfileFileBytes, jig_.text)) return false;
    // The four decentering labels come first, then M1_X1 to M1_Z and M2_X1 to M2_Z, fourteen in
    // all.
    std::vector<std::string> labels(std::begin(kDecenteringLabels), std::end(kDecenteringLabels));
    for (const char* prefix : kBlockPrefixes) {
        for (const char* label : kBlockLabels) labels.push_back(std::string(prefix) + label);
    }
    for (const std::string& label : labels) {
        std::vector<CORRECTION_STEP> steps;
        // The first label that is absent, empty or has a malformed entry is reported, and the
        // labels after it are not checked.
        if (!ReadLabel(label, steps)) {
            missingLabel = label;
            return false;
        }
    }
    return true;
}

uint32_t CorrectionControl::WaitLimitMs() const {
    // The slowest of the three speeds, kept at least 1 so that a zero or negative speed cannot
    // divide by zero.
    const int64_t slowest = std::max<int64_t>(
        1, std::min({jig_.moveSpeedValue, jig_.touchSpeedValue, jig_.releaseSpeedValue}));
    // Travel divided by speed in millimetres per minute, converted to milliseconds. Example:
    // speeds 100, 20 and 50 give 1000 * 60000 / 20 + 60000 = 3060000 ms, about 51 minutes.
    const int64_t limit = kLongestTravelMm * 60000 / slowest + kWaitMarginMs;
    // Capped at INT32_MAX; even a slowest speed of 1 gives only 60060000 ms, well below the cap.
    return static_cast<uint32_t>(std::min<int64_t>(limit, INT32_MAX));
}

int CorrectionControl::CheckMachineReady() {
    const DeviceStatus status = controller_.GetStatus();
    StatusRecord record{};
    controller_.ReadStatusRecord(&record);
    // The state's low three bits must equal ready, and neither not-idle bit may be set.
    if ((status.state & 7) != kMachineStateReady || (status.state & kStateNotIdle)) return CORRECTION_RESULT_MACHINE_BUSY;
    if (status.state & kStateSystemError) return CORRECTION_RESULT_SYSTEM_ERROR;
    if (status.state & kStateCoverOpen) return CORRECTION_RESULT_COVER_OPEN;
    return CORRECTION_RESULT_SUCCESS;
}

int CorrectionControl::Finish(int code, int kind) {
    cancelCheck_ = false;
    // Clean-up runs only for success, a caller cancel and the two pin results; every other failure
    // goes straight to the end command.
    if (code == CORRECTION_RESULT_SUCCESS || code == CORRECTION_RESULT_USER_CANCEL ||
        code == CORRECTION_RESULT_DETECTION_PIN_UNDETECTED || code == CORRECTION_RESULT_DETECTION_PIN_ERROR) {
        // Bring the machine back: pin released, tool changer up.
        const uint8_t zero = 0;
        // All bits of the single 16-bit word are set for the last clean-up command.
        const int16_t allAxes = -1;
        int cleanUp = CORRECTION_RESULT_SUCCESS;
        // Command 291 with 0 goes out only when the run did not succeed; each later clean-up step
        // runs only while every step before it succeeded.
        if (code != CORRECTION_RESULT_SUCCESS) {
            cleanUp = Step([&] { return controller_.ExecuteCommand(framecmd::kCommand291, &zero, 1); });
        }
        if (!cleanUp) cleanUp = Step([&] { return controller_.ChangeTool(0); });
        if (!cleanUp) cleanUp = Step([&] { return controller_.MoveAtcMotor(true); });
        if (!cleanUp) cleanUp = Step([&] { return controller_.SendInt16Array(nmr25cmd::kLastCleanUp, &allAxes, 1); });
        if (cleanUp) code = Fail(__LINE__, cleanUp);
        // A cancel the caller asks for during the clean-up waits, when WaitIdle no longer checks
        // for it, turns a success into a user cancel here.
        if (code == CORRECTION_RESULT_SUCCESS && CallerCancels()) code = CORRECTION_RESULT_USER_CANCEL;
    }
    if (code == CORRECTION_RESULT_SUCCESS && KindName(kind)) {
        // The done flag is written only on success and only for the three named kinds, and the
        // magazine kind has its own code.
        const uint16_t done = kind == CORRECTION_KIND_MAGAZINE ? nmr25cmd::kMagazineDone : nmr25cmd::kOtherDone;
        const int flagged = Completed([&] { return controller_.SendInt32(done, 1, true); });
        if (flagged) code = Fail(__LINE__, flagged);
    }
    // The end command is sent whatever the result; if it fails, the failure is always logged but
    // replaces only a success.
    const int ended = controller_.ExecuteCommand(nmr25cmd::kCorrectionEnd) ? CORRECTION_RESULT_SUCCESS : ClassifyFailure();
    keepAwake_.End();
    if (ended) {
        Fail(__LINE__, ended);
        if (code == CORRECTION_RESULT_SUCCESS) code = ended;
    }
    // The callback is dropped, so CallerCancels returns false until the next Begin.
    cancel_ = nullptr;
    userValue_ = 0;
    const char* name = KindName(kind);
    if (code == CORRECTION_RESULT_FATAL_ERROR && name) {
        int16_t first = 0, second = 0;
        const DeviceStatus status = controller_.GetStatus();
        // The two fatal error words are read only when the machine reports its error state;
        // otherwise both are logged as 0.
        if (!status.Unreadable() && (status.state & 7) == kMachineStateError) {
            CRemoteServiceAPI(&controller_).GetFatalError(&first, &second);
        }
        LogPrintf("%s: Fatal error detected. (0x%04X 0x%04X)", name, static_cast<uint16_t>(first),
                  static_cast<uint16_t>(second));
    }
    if (name) {
        LogPrintf("%s: Finished. (%ld:%s)", name, static_cast<long>(code), CorrectionResultName(code));
    } else {
        LogPrintf("%s", "");
    }
    CloseCorrectionLog();
    // Correction mode is left last, after the log is closed, so a failure here is not logged; like
    // the end command, it replaces only a success.
    if (!controller_.LeaveCorrectionMode()) {
        const int left = ClassifyFailure();
        if (code == CORRECTION_RESULT_SUCCESS) code = left;
    }
    return code;
}

template <typename Send>
int CorrectionControl::Step(Send send) {
    // A machine a wait gave up on may still be moving: it is sent nothing more to do.
    if (machineStuck_) return CORRECTION_RESULT_UNKNOWN;
    // A failed send is classified at once without any wait; a sent command returns whatever the
    // wait ends with.
    return send() ? WaitIdle() : ClassifyFailure();
}

template <typename Send>
int CorrectionControl::Completed(Send send) {
    // Sends without waiting for the machine to stop executing; a failed send is classified just as
    // in Step.
    return send() ? CORRECTION_RESULT_SUCCESS : ClassifyFailure();
}

// False when there is no callback; any non-zero return from the callback asks to cancel.
bool CorrectionControl::CallerCancels() const { return cancel_ && cancel_(userValue_) != 0; }

int CorrectionControl::ReadCancelByte(int otherwise) {
    uint8_t byte = 0;
    // A failed read gives UNKNOWN, a zero byte means the machine cancelled and replaces the
    // caller's code, and any other byte keeps that code.
    if (!controller_.QueryRaw(nmr25cmd::kCorrectionCancelByte, &byte, 1)) return CORRECTION_RESULT_UNKNOWN;
    return byte == 0 ? CORRECTION_RESULT_MACHINE_CANCEL : otherwise;
}

int CorrectionControl::WaitIdle() {
    halvik::Clock& clock = controller_.GetClock();
    int remembered = CORRECTION_RESULT_SUCCESS;
    uint32_t noted = clock.TickCount();
    const uint32_t began = noted;
    const uint32_t limit = WaitLimitMs();
    DeviceStatus status{};
    for (;;) {
        // Unsigned subtraction keeps both this interval and the time limit correct when the tick
        // count wraps around.
        if (clock.TickCount() - noted < kPollIntervalMs) {
            clock.Sleep(kLookIntervalMs);
            continue;
        }
        noted = clock.TickCount();
        status = controller_.GetStatus();
        // A disconnect, a fatal error or a system error ends the wait at once, without reading the
        // cancel byte.
        if (status.Unreadable()) return CORRECTION_RESULT_USB_DISCONNECTED;
        if ((status.state & 7) == kMachineStateError) return CORRECTION_RESULT_FATAL_ERROR;
        if (status.state & kStateSystemError) return CORRECTION_RESULT_SYSTEM_ERROR;
        if (cancelCheck_) {
            // The cover or the caller cancels once: the machine is told to stop, and the
            // wait goes on until it has.
            if (status.state & kStateCoverOpen) {
                remembered = CORRECTION_RESULT_COVER_OPEN;
            } else if (CallerCancels()) {
                remembered = CORRECTION_RESULT_USER_CANCEL;
            }
            // remembered stays set from here on, and cancelCheck_ turns off, so the cancel command
            // goes out only once in the run.
            if (remembered) {
                cancelCheck_ = false;
                controller_.ExecuteCommand(framecmd::kCancelJob);
                // The status read before the cancel says nothing about the stop: poll again.
                continue;
            }
        }
        // The machine has stopped executing; the failed flag is checked after the loop.
        if (!(status.flags & DeviceStatus::kFlagExecuting)) break;
        // Example: with a limit of 3060000 ms, a machine still executing 3060100 ms after the wait
        // began is cancelled, unless a cover or caller cancel has already sent that command.
        if (noted - began > limit) {
            // The machine still executes after the longest move the jig can ask for: it
            // is told to stop (once), the run ends failed, and nothing that moves is sent
            // to it any more in this run.
            if (!remembered) controller_.ExecuteCommand(framecmd::kCancelJob);
            machineStuck_ = true;
            remembered = CORRECTION_RESULT_UNKNOWN;
            break;
        }
    }
    // A failed flag sends command 4 and turns a clean wait into UNKNOWN, while a remembered cancel
    // or timeout keeps its code.
    if (status.flags & DeviceStatus::kFlagFailed) {
        controller_.SendCommand4();
        if (!remembered) remembered = CORRECTION_RESULT_UNKNOWN;
    }
    // The cancel byte has the last word: a zero byte makes any result MACHINE_CANCEL, and a failed
    // read makes it UNKNOWN.
    return ReadCancelByte(remembered);
}

int CorrectionControl::ClassifyFailure() {
    // Checks run in this order: unreadable status, failed flag, error state, system error, cover,
    // the machine's cancel byte and the caller's cancel; if none applies, the result is UNKNOWN.
    const DeviceStatus status = controller_.GetStatus();
    if (status.Unreadable()) return CORRECTION_RESULT_USB_DISCONNECTED;
    if (status.flags & DeviceStatus::kFlagFailed) {
        controller_.SendCommand4();
        return CORRECTION_RESULT_UNKNOWN;
    }
    if ((status.state & 7) == kMachineStateError) return CORRECTION_RESULT_FATAL_ERROR;
    if (status.state & kStateSystemError) return CORRECTION_RESULT_SYSTEM_ERROR;
    if (status.state & kStateCoverOpen) return CORRECTION_RESULT_COVER_OPEN;
    // With SUCCESS as the fallback, a non-zero cancel byte yields 0 here, and the checks go on to
    // the caller's cancel.
    const int cancelled = ReadCancelByte(CORRECTION_RESULT_SUCCESS);
    if (cancelled) return cancelled;
    return CallerCancels() ? CORRECTION_RESULT_USER_CANCEL : CORRECTION_RESULT_UNKNOWN;
}

// Reads the file again and parses it; even when the read fails, the expected version is still
// stored.
int CorrectionControl::LoadJigFile(const std::string& iniPath, const std::string& expectedVersion) {
    jig_.iniPath = iniPath;
    if (!halvik::ReadOutsideFile(iniPath, halvik::kMaxProfileFileBytes, jig_.text)) {
        jig_.expectedVersion = expectedVersion;
        return CORRECTION_RESULT_INIFILE_LOAD_ERROR;
    }
    return LoadJigSettings(expectedVersion);
}

int CorrectionControl::LoadJigSettings(const std::string& expectedVersion) {
    jig_.expectedVersion = expectedVersion;
    std::vector<std::pair<std::string, std::string>> jig, pin;
    // Both sections must exist and be non-empty, and every entry needs an '='; keys and values
    // arrive upper-cased.
    if (!ReadKeyValues(jig_.text, "jig", jig) || !ReadKeyValues(jig_.text, "detection_pin", pin))
        return CORRECTION_RESULT_INIFILE_LOAD_ERROR;
    // Only VERSION and MACHINE are allowed in the jig section, and any other key fails the load.
    for (const auto& [key, value] : jig) {
        if (key == "VERSION") {
            jig_.version = value;
        } else if (key == "MACHINE") {
            jig_.machine = value;
        } else {
            return CORRECTION_RESULT_INIFILE_LOAD_ERROR;
        }
    }
    const std::pair<const char*, std::string JigSettings::*> pinKeys[] = {
        {"DIAMETER", &JigSettings::diameter},           {"MOVE_SPEED", &JigSettings::moveSpeed},
        {"TOUCH_SPEED", &JigSettings::touchSpeed},      {"RELEASE_SPEED", &JigSettings::releaseSpeed},
        {"RELEASE_LENGTH", &JigSettings::releaseLength}, {"REPEAT", &JigSettings::repeat},
    };
    for (const auto& [key, value] : pin) {
        // A key outside the six listed fails the load, and a repeated key keeps its last value.
        const auto known = std::find_if(std::begin(pinKeys), std::end(pinKeys), [&name = key](const auto& k) { return name == k.first; });
        if (known == std::end(pinKeys)) return CORRECTION_RESULT_INIFILE_LOAD_ERROR;
        jig_.*(known->second) = value;
    }
    // The version is compared without regard to case, only after all keys are stored, so a wrong
    // version still leaves the settings it read in jig_.
    if (!halvik::EqualsIgnoringCase(jig_.version, expectedVersion)) return CORRECTION_RESULT_INIFILE_VERSION_ERROR;
    const std::pair<const std::string&, int32_t&> integers[] = {
        {jig_.diameter, jig_.diameterValue},         {jig_.moveSpeed, jig_.moveSpeedValue},
        {jig_.touchSpeed, jig_.touchSpeedValue},     {jig_.releaseSpeed, jig_.releaseSpeedValue},
        {jig_.repeat, jig_.repeatValue},
    };
    for (const auto& [text, value] : integers) {
        // An empty value leaves its numeric field as it was; any other value is cut at its first
        // non-digit.
        if (!text.empty()) value = IntegerValue(text);
    }
    // The release length alone goes through the floating parse, so a form such as '2E3' gives
    // 2000, where the integer parse would stop at 2.
    if (!jig_.releaseLength.empty()) jig_.releaseLengthValue = NumberValue(jig_.releaseLength);
    return CORRECTION_RESULT_SUCCESS;
}

bool CorrectionControl::ReadLabel(const std::string& label, std::vector<CORRECTION_STEP>& steps) const {
    std::vector<std::string> entries;
    if (!halvik::ProfileSectionOf(jig_.text, label, entries) || entries.empty()) return false;
    for (const std::string& entry : entries) {
        // Everything after ';' is a comment and is dropped before parsing.
        const std::string text = entry.substr(0, entry.find(';'));
        const size_t eq = text.find('=');
        if (eq == std::string::npos) return false;
        CORRECTION_STEP step;
        step.command = Upper(text.substr(0, eq));
        const std::string words = Upper(text.substr(eq + 1));
        const std::pair<char, std::string CORRECTION_STEP::*> fields[] = {
            {'X', &CORRECTION_STEP::x}, {'Y', &CORRECTION_STEP::y}, {'Z', &CORRECTION_STEP::z}, {'A', &CORRECTION_STEP::a},
            {'B', &CORRECTION_STEP::b}, {'C', &CORRECTION_STEP::c}, {'S', &CORRECTION_STEP::s},
        };
        // Each letter is looked up once, anywhere after '=': 'X10Y-5.5Z3' gives x '10', y '-5.5'
        // and z '3', and later repeats of a letter are ignored.
        for (const auto& [letter, field] : fields) {
            const size_t at = words.find(letter);
            if (at == std::string::npos) continue;
            // A number runs over digits, '-' and '.'; a letter followed by anything else fails the
            // whole label.
            const size_t end = words.find_first_not_of("0123456789-.", at + 1);
            const std::string number = words.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
            if (number.empty()) return false;
            step.*field = number;
        }
        steps.push_back(step);
    }
    return true;
}

int CorrectionControl::RunLabel(const std::string& label, const AxisPosition& base, AxisPosition& result) {
    std::vector<CORRECTION_STEP> steps;
    // The label is parsed again from the stored jig text each time it runs, and a failure is
    // logged with the label's name.
    if (!ReadLabel(label, steps)) {
        LogPrintf("%s L%d: ERROR (%s): LABEL = %s", kSource, __LINE__,
                  CorrectionResultName(CORRECTION_RESULT_INIFILE_LOAD_ERROR), label.c_str());
        return CORRECTION_RESULT_INIFILE_LOAD_ERROR;
    }
    // result is cleared before the steps, so a label without a scan reports zeros.
    result = {};
    for (const CORRECTION_STEP& step : steps) {
        const int code = RunStep(step, base, result);
        if (code) return Fail(__LINE__, code);
    }
    // Only x, y and z are logged, which are the only axes Decentering and MagazineBlock take from
    // a result.
    LogPrintf("<RESULT> %s: %ld %ld %ld", label.c_str(), static_cast<long>(result.x), static_cast<long>(result.y),
              static_cast<long>(result.z));
    return CORRECTION_RESULT_SUCCESS;
}

int CorrectionControl::RunStep(const CORRECTION_STEP& step, const AxisPosition& base, AxisPosition& result) {
    AxisPosition start{};
    // The machine is first moved to where it already is, at the move speed, and its position is
    // read again; the target starts from this second reading.
    if (!controller_.GetPosition252(&start)) return ClassifyFailure();
    const AxisPosition here = start;
    int code = Step([&] { return controller_.MoveTo(here, static_cast<uint16_t>(jig_.moveSpeedValue)); });
    if (code) return code;
    if (!controller_.GetPosition252(&start)) return ClassifyFailure();

    const bool absolute = step.command == "MOVE_ABSOLUTE" || step.command == "SCAN_ABSOLUTE";
    const bool relative = step.command == "MOVE_RELATIVE" || step.command == "SCAN_RELATIVE";
    const std::string* fields[] = {&step.x, &step.y, &step.z, &step.a, &step.b, &step.c};
    AxisPosition target = start;
    AxisPosition baseCopy = base;
    for (int axis = 0; axis < kAxisCount; ++axis) {
        if (fields[axis]->empty()) continue;
        const int64_t value = NumberValue(*fields[axis]);
        int64_t moved = Axis(target, axis);
        // Absolute steps add the base, plus 135000 on Z. Example: with a base z of -200, 'Z-5000'
        // gives -5000 - 200 + 135000 = 129800. Relative steps add the value to the current
        // position; any other command keeps the current position.
        if (absolute) moved = value + Axis(baseCopy, axis) + (axis == 2 ? kAbsoluteZLift : 0);
        if (relative) moved += value;
        // The sum is taken in 64 bits and then clamped, so a large value cannot wrap the int32.
        Axis(target, axis) = static_cast<int32_t>(std::clamp<int64_t>(moved, INT32_MIN, INT32_MAX));
    }

    AxisPosition minimum{}, maximum{};
    if (!controller_.GetWorkspace(&minimum, &maximum)) return ClassifyFailure();
    for (int axis = 0; axis < kAxisCount; ++axis) {
        const int64_t low = Axis(minimum, axis);
        const int64_t high = axis == 2 ? int64_t{maximum.z} - minimum.z : int64_t{Axis(maximum, axis)};
        int32_t& v = Axis(target, axis);
        // Targets outside the workspace are pulled to its bounds rather than refused.
        if (v < low) {
            v = static_cast<int32_t>(low);
        } else if (v > high) {
            v = static_cast<int32_t>(std::min<int64_t>(high, INT32_MAX));
        }
    }

    if (step.command == "MOVE_ABSOLUTE" || step.command == "MOVE_RELATIVE") {
        return Step([&] { return controller_.MoveTo(target, static_cast<uint16_t>(jig_.moveSpeedValue)); });
    }
    if (step.command == "SCAN_ABSOLUTE" || step.command == "SCAN_RELATIVE") return ScanStep(target, result);
    if (step.command == "ROTATE_SPINDLE") return Step([&] { return controller_.RotateSpindle(); });
    // A step with any other command performs only the earlier move to the current position.
    return CORRECTION_RESULT_SUCCESS;
}

int CorrectionControl::ScanStep(const AxisPosition& target, AxisPosition& result) {
    AxisPosition start{};
    if (!controller_.GetPosition252(&start)) return Fail(__LINE__, ClassifyFailure());
    // The sign of each axis' travel toward the target, 0 where the axis does not move.
    const int direction[3] = {Sign(int64_t{target.x} - start.x), Sign(int64_t{target.y} - start.y),
                              Sign(int64_t{target.z} - start.z)};
    const auto moveSpeed = static_cast<uint16_t>(jig_.moveSpeedValue);
    // The scan repeats repeatValue times, each time starting from where the previous one retreated
    // to.
    for (int i = 0; i < jig_.repeatValue; ++i) {
        AxisPosition contact{};
        const int code = ScanOnce(target, contact);
        if (code) {
            // Back to where the scan began (not while the machine may still be moving);
            // how that ends does not change the scan's code.
            if (!machineStuck_) {
                if (controller_.MoveTo(start, moveSpeed)) {
                    WaitIdle();
                } else {
                    ClassifyFailure();
                }
            }
            return Fail(__LINE__, code);
        }
        LogPrintf("<_SCAN_> %d: %ld %ld %ld", i, static_cast<long>(contact.x), static_cast<long>(contact.y),
                  static_cast<long>(contact.z));
        // The first contact seeds the result; a later contact replaces it whole only when it lies
        // earlier along some axis' direction of travel.
        if (i == 0) result = contact;
        // The result keeps the earliest contact along the scan's direction.
        for (int axis = 0; axis < 3; ++axis) {
            const int32_t got = Axis(contact, axis), kept = Axis(result, axis);
            // Example along +x: contacts at 5000 and then 4980 keep 4980, the smaller x.
            if ((direction[axis] > 0 && got < kept) || (direction[axis] < 0 && got > kept)) result = contact;
        }
        // Retreat along the line back to the start by the release length.
        const int64_t ex = int64_t{start.x} - contact.x, ey = int64_t{start.y} - contact.y, ez = int64_t{start.z} - contact.z;
        // Squared in floating point: a 32-bit sum would limit the distance to about 46 mm.
        const double squares = static_cast<double>(ex) * ex + static_cast<double>(ey) * ey + static_cast<double>(ez) * ez;
        // The distance from the contact back to the start, rounded to the nearest whole number.
        const auto d = static_cast<int64_t>(std::sqrt(squares) + 0.5);
        if (d == 0) return CORRECTION_RESULT_SUCCESS;
        const auto away = [&](int32_t from, int64_t e) {
            // The release length times the unit vector's component: length 500, ex 3000 and d 5000
            // give a step of 300. The product is taken in 128 bits so that it cannot overflow.
            const auto step = static_cast<int64_t>(static_cast<__int128>(jig_.releaseLengthValue) * e / d);
            return static_cast<int32_t>(std::clamp<int64_t>(from + step, INT32_MIN, INT32_MAX));
        };
        AxisPosition retreat = contact;
        retreat.x = away(contact.x, ex);
        retreat.y = away(contact.y, ey);
        retreat.z = away(contact.z, ez);
        const int moved = Step([&] { return controller_.MoveTo(retreat, moveSpeed); });
        if (moved) return Fail(__LINE__, moved);
    }
    // The contacts are the pin's edge; its centre lies a radius further along the scan.
    const int32_t radius = jig_.diameterValue / 2;
    // A scan with any x travel shifts x by the radius, and otherwise y takes the shift. Example:
    // diameter 3000, scanning in -y, lowers y by 1500.
    if (direction[0] != 0) {
        result.x += direction[0] * radius;
    } else {
        result.y += direction[1] * radius;
    }
    return CORRECTION_RESULT_SUCCESS;
}

int CorrectionControl::ScanOnce(const AxisPosition& target, AxisPosition& contact) {
    // Step sends the scan and waits; a successful wait is followed by a read of the scan result.
    const int r = Step([&] {
        return controller_.ScanMove(target, static_cast<uint16_t>(jig_.touchSpeedValue),
                                    static_cast<uint16_t>(jig_.releaseSpeedValue));
    });
    ScanResult scan{};
    if (r == CORRECTION_RESULT_SUCCESS) {
        if (!controller_.GetScanResult(&scan)) return ClassifyFailure();
        contact = scan.contact;
        return CORRECTION_RESULT_SUCCESS;
    }
    // Only an UNKNOWN from a machine that is not stuck is examined further; cancels, disconnects
    // and errors are returned as they are.
    if (r != CORRECTION_RESULT_UNKNOWN || machineStuck_) return r;
    if (!controller_.GetScanResult(&scan)) {
        const int c = ClassifyFailure();
        // If the scan result cannot be read and the status shows nothing more specific, the run
        // reports a communication failure.
        return c == CORRECTION_RESULT_UNKNOWN ? CORRECTION_RESULT_USB_COMM_FAILURE : c;
    }
    // Each of the three negative statuses names its own scan failure; any other status takes the
    // contact and counts the step as successful.
    switch (scan.status) {
    case -1: return CORRECTION_RESULT_SCAN_HIT_FIRST;
    case -2: return CORRECTION_RESULT_SCAN_HIT_FAILURE;
    case -3: return CORRECTION_RESULT_SCAN_RELEASE_FAILURE;
    default: contact = scan.contact; return CORRECTION_RESULT_SUCCESS;
    }
}

int CorrectionControl::Decentering(const AxisPosition& base) {
    AxisPosition x0{}, y0{}, x180{}, y180{};
    // The labels log their own failures; the spindle turns log theirs here.
    int code = Step([&] { return controller_.RotateSpindle(); });
    if (code) return Fail(__LINE__, code);
    // X is measured at the first spindle turn, then Y; after the second turn, Y and then X are
    // measured again.
    code = RunLabel(kDecenteringLabels[0], base, x0);
    if (!code) code = RunLabel(kDecenteringLabels[1], base, y0);
    if (code) return code;
    code = Step([&] { return controller_.RotateSpindle(); });
    if (code) return Fail(__LINE__, code);
    code = RunLabel(kDecenteringLabels[2], base, y180);
    if (!code) code = RunLabel(kDecenteringLabels[3], base, x180);
    if (code) return code;
    decentering_ = {};
    // Half the difference between the two readings: 171200 and 170800 give 200.
    decentering_.x = static_cast<int32_t>((int64_t{x0.x} - x180.x) / 2);
    decentering_.y = static_cast<int32_t>((int64_t{y0.y} - y180.y) / 2);
    LogPrintf("decenteringOffset = %ld %ld", static_cast<long>(decentering_.x), static_cast<long>(decentering_.y));
    return CORRECTION_RESULT_SUCCESS;
}

int CorrectionControl::MagazineBlock(int block, const AxisPosition& base, AxisPosition& centre, int32_t& yFirst,
                                     int32_t& ySecond) {
    // Block 1 uses 'M1_', and any other block number uses 'M2_'.
    const std::string prefix = kBlockPrefixes[block == 1 ? 0 : 1];
    const int64_t dX = decentering_.x, dY = decentering_.y;
    AxisPosition p{}, q{}, r{}, s{}, t{};
    int code = RunLabel(prefix + kBlockLabels[0], base, p);
    if (!code) code = RunLabel(prefix + kBlockLabels[1], base, q);
    if (code) return code;
    // The centre's X is the mean of the two X contacts, each with the decentering added: 170900
    // and 171300 with dX 0 give 171100.
    const int64_t xc = ((dX + p.x) + (dX + q.x)) / 2;
    AxisPosition shifted = base;
    // The base is shifted by how far that centre lies from the block's nominal X, so the later
    // scans follow the block: 171100 against 171000 shifts it by 100.
    shifted.x = static_cast<int32_t>(shifted.x + xc - (block == 1 ? kBlock1X : kBlock2X));
    code = RunLabel(prefix + kBlockLabels[2], shifted, r);
    if (code) return code;
    const int64_t ya = dY + r.y;
    // The second Y contact and the Z scan use the base shifted by the first Y contact's distance
    // from its nominal.
    shifted.y = static_cast<int32_t>(shifted.y + ya - kFirstYContact);
    code = RunLabel(prefix + kBlockLabels[3], shifted, s);
    if (!code) code = RunLabel(prefix + kBlockLabels[4], shifted, t);
    if (code) return code;
    const int64_t yb = dY + s.y;
    centre = {static_cast<int32_t>(xc), static_cast<int32_t>((ya + yb) / 2), t.z, 0, 0, 0};
    // Each Y contact's distance from its nominal; MagazineSequence compares the pair from block 1.
    yFirst = static_cast<int32_t>(ya - kFirstYContact);
    ySecond = static_cast<int32_t>(yb - kSecondYContact);
    return CORRECTION_RESULT_SUCCESS;
}

int CorrectionControl::MagazineSequence(bool clearFirst) {
    const uint8_t zero = 0;
    if (clearFirst) {
        // Clearing resets the done flag and zeroes places 0 to 6, seven in all, without waiting on
        // any of them; the first failure stops it.
        int code = Completed([&] { return controller_.SendInt32(nmr25cmd::kMagazineDone, 0, true); });
        for (int i = 0; i <= kStockerPlaces && !code; ++i) {
            code = Completed([&] { return controller_.SetStockerOffset(i, {0, 0, 0}); });
        }
        if (code) return Fail(__LINE__, code);
        LogPrintf("MAGAZINE-CORRECTION_data_were_cleared.");
    }
    // Releases the pin, selects tool 0 and measures the tool sensor, waiting for the machine after
    // each command.
    int code = Step([&] { return controller_.ExecuteCommand(framecmd::kCommand291, &zero, 1); });
    if (!code) code = Step([&] { return controller_.ChangeTool(0); });
    if (!code) code = Step([&] { return controller_.ExecuteCommand(nmr25cmd::kMeasureToolSensor); });
    if (code) return Fail(__LINE__, code);
    int32_t sensor[3];
    if (!controller_.QueryInt32Array(nmr25cmd::kToolSensorPosition, sensor, 3)) return Fail(__LINE__, ClassifyFailure());
    const int32_t z = sensor[2];
    // Example: a sensor Z of 21800 passes and gives a head side offset of 200.
    if (z < kToolSensorZMin || z > kToolSensorZMax) {
        Fail(__LINE__, CORRECTION_RESULT_INVALID_VALUE);
        LogPrintf("TOOL-SENSOR-Z-POSITION-OUT-OF-RANGE. (z=%d)", z);
        return CORRECTION_RESULT_INVALID_VALUE;
    }
    LogPrintf("toolSensorZ = %ld", static_cast<long>(z));
    const int32_t headSideOffsetZ = z - kToolSensorZNominal;
    LogPrintf("headSideOffsetZ = %ld", static_cast<long>(headSideOffsetZ));

    code = Step([&] { return controller_.ExecuteCommand(nmr25cmd::kPrepareAxes); });
    if (code) return Fail(__LINE__, code);
    StockerOffset pinPlace{};
    // Place 6 keeps its X and Y while its Z is set to the head side offset, before the pin is
    // taken.
    if (!controller_.GetStockerOffset(kDetectionPinPlace, &pinPlace)) return Fail(__LINE__, ClassifyFailure());
    code = Completed([&] {
        return controller_.SetStockerOffset(kDetectionPinPlace, {pinPlace.x, pinPlace.y, headSideOffsetZ});
    });
    if (!code) code = Step([&] { return controller_.ChangeTool(kDetectionPinPlace); });
    if (!code) code = Step([&] { return controller_.ExecuteCommand(framecmd::kCommand291, &zero, 1); });
    if (!code) code = Step([&] { return controller_.ExecuteCommand(nmr25cmd::kMeasureToolLength); });
    if (code) return Fail(__LINE__, code);
    int32_t toolLength = 0;
    if (!controller_.QueryInt32Array(nmr25cmd::kSelectedToolLength, &toolLength, 1)) return Fail(__LINE__, ClassifyFailure());
    LogPrintf("selectToolLength = %ld", static_cast<long>(toolLength));
    // A length outside the range ends the run as pin undetected, a result for which Finish runs
    // the clean-up.
    if (toolLength < kToolLengthMin || toolLength > kToolLengthMax)
        return Fail(__LINE__, CORRECTION_RESULT_DETECTION_PIN_UNDETECTED);
    const int32_t toolLengthOffset = toolLength - kToolLengthNominal;
    LogPrintf("selectToolLengthOffset = %ld", static_cast<long>(toolLengthOffset));
    // The base position for every label, where only Z carries the tool length offset.
    const AxisPosition base = {0, 0, toolLengthOffset, 0, 0, 0};

    const uint8_t one = 1;
    code = Step([&] { return controller_.ExecuteCommand(nmr25cmd::kCommand3FED, &one, 1); });
    if (code) return Fail(__LINE__, code);
    code = Decentering(base);
    if (code) return code;

    AxisPosition m1{}, m2{};
    int32_t ya = 0, yb = 0;
    code = MagazineBlock(1, base, m1, ya, yb);
    if (code) return code;
    // The pin's two Y contacts in the first block must lie 14 mm +- 0.2 mm apart.
    const int64_t apart = std::llabs(int64_t{yb} - ya + kYPairApart);
    if (apart < kYPairApart - kYPairTolerance || apart > kYPairApart + kYPairTolerance)
        return Fail(__LINE__, CORRECTION_RESULT_DETECTION_PIN_ERROR);
    code = MagazineBlock(2, base, m2, ya, yb);
    if (code) return code;

    const int32_t zeros[3] = {0, 0, 0};
    code = Step([&] { return controller_.ExecuteCommand(nmr25cmd::kPrepareAxes); });
    if (!code) code = Completed([&] { return controller_.SendInt32(nmr25cmd::kMagazineDone, 0, true); });
    if (!code) code = Completed([&] { return controller_.SendInt32Array(nmr25cmd::kCommand3FE4, zeros, 3, true); });
    if (code) return Fail(__LINE__, code);
    // Place 6's final X and Y are the first block centre's distance from its nominal X and from
    // the magazine Y.
    const auto offsetX = static_cast<int32_t>(int64_t{m1.x} - kBlock1X);
    const auto offsetY = static_cast<int32_t>(int64_t{m1.y} - kMagazineY);
    code = Completed([&] { return controller_.SetStockerOffset(kDetectionPinPlace, {offsetX, offsetY, headSideOffsetZ}); });
    if (!code) code = Step([&] { return controller_.ChangeTool(0); });
    if (code) return Fail(__LINE__, code);

    // The mean Z of the two blocks, less the tool length and a 2800 margin: Z values 200000 and
    // 200400 with length 70800 give 200200 - 70800 - 2800 = 126600.
    const auto magazineSideOffsetZ =
        static_cast<int32_t>((int64_t{m1.z} + m2.z) / 2 - toolLength - kMagazineZMargin);
    LogPrintf("magazineSideOffsetZ = %ld", static_cast<long>(magazineSideOffsetZ));
    // Place 0 gets the magazine side Z plus the head side Z.
    const int32_t magazineZOffset = magazineSideOffsetZ + headSideOffsetZ;
    LogPrintf("magazineZOffset = %ld", static_cast<long>(magazineZOffset));
    code = Completed([&] { return controller_.SetStockerOffset(0, {offsetX, offsetY, magazineZOffset}); });
    if (code) return Fail(__LINE__, code);
    LogPrintf("TOOL-SENSOR-OFFSET : %ld %ld %ld", static_cast<long>(offsetX), static_cast<long>(offsetY),
              static_cast<long>(magazineZOffset));

    // The places lie along the line from the first block's centre to the second's.
    const double spanX = static_cast<double>(m2.x) - m1.x;
    // kx is the measured X span over the nominal 156000; ky and kz are slopes per unit of X and
    // fall to 0 when both centres share an X.
    const double kx = spanX / kBlockSpanX;
    const double ky = spanX != 0 ? (static_cast<double>(m2.y) - m1.y) / spanX : 0.0;
    const double kz = spanX != 0 ? (static_cast<double>(m2.z) - m1.z) / spanX : 0.0;
    for (int place = 1; place <= kStockerPlaces; ++place) {
        // Each place's distance along the line: 23000 for place 1, then 22000 more for each place,
        // up to 133000 for place 6.
        const double t = kFirstPlaceDistance + kPlacePitch * (place - 1);
        // Example: centres exactly at 171000 and 327000 give kx 1, so x is 0 for every place.
        const auto x = static_cast<int32_t>(kx * t + m1.x - (t + kBlock1X));
        const auto y = static_cast<int32_t>(ky * t + m1.y - kMagazineY);
        const auto zPlace = static_cast<int32_t>(kz * t + (static_cast<double>(m1.z) - toolLengthOffset) - kStockerZOffset);
        code = Completed([&] { return controller_.SetStockerOffset(place, {x, y, zPlace}); });
        if (code) return Fail(__LINE__, code);
        LogPrintf("STOCKER-OFFSET #%d: %ld %ld %ld", place, static_cast<long>(x), static_cast<long>(y),
                  static_cast<long>(zPlace));
    }
    return CORRECTION_RESULT_SUCCESS;
}
