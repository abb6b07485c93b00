#pragma once
// The automatic magazine correction: measures the tool sensor and the six stocker places
// with a detection pin held in the spindle, following the measurement moves of a jig INI
// file, and writes the offsets into the machine. One object runs one correction.
#include <cstdint>
#include <string>
#include <vector>

#include "devapi/include/NMR25Records.h"
#include "devapi/models/nmr25/MillingRemoteController.h"
#include "platform/KeepAwake.h"

// The jig file's settings: the texts as read and the numbers the run uses.
struct JigSettings {
    std::string iniPath;
    // The file's contents, read once: every section comes from them, never from the path
    // again, so a file swapped after the check cannot stall or change the run.
    std::string text;
    std::string version, machine, diameter, moveSpeed, touchSpeed, releaseSpeed, releaseLength, repeat;
    std::string expectedVersion;
    int32_t diameterValue = 4000;       // detection pin, micrometres
    int32_t moveSpeedValue = 3600;
    int32_t touchSpeedValue = 120;
    int32_t releaseSpeedValue = 60;
    int32_t releaseLengthValue = 1000;  // retreat after a contact, micrometres
    int32_t repeatValue = 3;            // contacts per scan step
};

// One step of a label: the command word and the number texts after X, Y, Z, A, B, C, S.
struct CORRECTION_STEP {
    std::string command, x, y, z, a, b, c, s;
};

// The name the log prints for a result code; "(UNKNOWN)" for any other value.
const char* CorrectionResultName(int code);

class CorrectionControl {
public:
    CorrectionControl(CMillingRemoteController& controller, halvik::KeepAwake& keepAwake);

    // The whole run; the result is a CorrectionResult.
    int Execute(const char* iniPath, const char* logPath, int kind, CorrectionCancel cancel, int userValue,
                bool clearFirst);

    // Reads the jig file (once) and its settings; 0 or the load or version error.
    int LoadJigFile(const std::string& iniPath, const std::string& expectedVersion);
    // The steps of a label section of the file read; false when it is missing, empty or
    // malformed.
    bool ReadLabel(const std::string& label, std::vector<CORRECTION_STEP>& steps) const;
    const JigSettings& Jig() const { return jig_; }

private:
    int Begin(const char* logPath, int kind, CorrectionCancel cancel, int userValue, const char* iniPath);
    int Finish(int code, int kind);
    // Reads the jig file once; false for a null, missing or unreadable file, anything but a
    // regular file of a sane size, or one that lacks a label the run measures (named in
    // missingLabel).
    bool JigFileUsable(const char* iniPath, std::string& missingLabel);
    // The settings of the jig file read; 0 or the load or version error.
    int LoadJigSettings(const std::string& expectedVersion);
    // How long one wait for the machine may take with the jig's speeds.
    uint32_t WaitLimitMs() const;
    int CheckMachineReady();
    int MagazineSequence(bool clearFirst);
    int Decentering(const AxisPosition& base);
    int MagazineBlock(int block, const AxisPosition& base, AxisPosition& centre, int32_t& yFirst, int32_t& ySecond);
    int RunLabel(const std::string& label, const AxisPosition& base, AxisPosition& result);
    int RunStep(const CORRECTION_STEP& step, const AxisPosition& base, AxisPosition& result);
    int ScanStep(const AxisPosition& target, AxisPosition& result);
    int ScanOnce(const AxisPosition& target, AxisPosition& contact);

    // Sends with `send` (true when accepted), then waits until the machine is idle.
    template <typename Send>
    int Step(Send send);
    // Sends with `send` (true when accepted and completed).
    template <typename Send>
    int Completed(Send send);
    int WaitIdle();
    int ClassifyFailure();
    int ReadCancelByte(int otherwise);
    bool CallerCancels() const;
    // Logs the failing check's error line and gives its code.
    int Fail(int check, int code);

    CMillingRemoteController& controller_;
    halvik::KeepAwake& keepAwake_;
    JigSettings jig_;
    CorrectionCancel cancel_ = nullptr;
    int userValue_ = 0;
    bool cancelCheck_ = true;
    AxisPosition decentering_{};
    // Set when a wait gave up on a machine that still reported "executing": the run sends
    // it no further step.
    bool machineStuck_ = false;
};
