/*
 * Stands in for the mill controller in page tests. A WetScript holds every value the fake reports
 * and collects the commands it receives, and FakeWetMill reads from and writes to that one script
 * by reference. Reads return script fields directly, except that sensor bits drain a queue first
 * and the workspace and limit-offset reads can be made to fail. Every command goes through one
 * helper, which formats it as a text line, appends it to the call list, takes its answer from a
 * one-shot queue or the standing flag, then runs an optional hook. A test sets script fields,
 * drives a page and compares the recorded lines.
 */
#pragma once
// The KTR-6H as its pages see it: the KTR family's scripted mill plus the wet machine's
// workspace, limit offsets, current tool, air purge and coolant pump.
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "C3DAllController.h"
#include "ModelRecords.h"
#include "RemoteTypes.h"

namespace pagetest {

// The test and the fake share this one object, so a field changed between page actions affects the
// fake's next read or command.
struct WetScript {
    // getStatus copies this pair out, state first and then flags, and reports success on every
    // call.
    DeviceStatus steady{2, 0};
    int sensors = 0;
    std::deque<int> sensorReads;  // read in turn; then `sensors`
    int systemMode = 0;
    AxisPosition position{};
    AxisPosition workspaceMin{};
    AxisPosition workspaceMax{};
    bool workspaceFails = false;
    AxisPosition limitOffset{};
    bool limitOffsetReadFails = false;
    int currentTool = 1;
    int spindleSpeed = 0;
    bool accept = true;           // actions the machine takes
    std::deque<bool> acceptOnce;  // answers of the next actions, before `accept`
    // Holds each command in order as a space-separated line, for example "moveTo 1 2 3 4 100" for
    // x 1, y 2, z 3, a 4 at speed 100; reads are not recorded.
    std::vector<std::string> calls;
    // Runs after the call is recorded and its answer chosen, so a hook can change accept or
    // acceptOnce for later commands but not for the one it is given.
    std::function<void(const std::string&)> onCall;

    // rfind from position 0 matches only at the start, so Count("setSystemMode") counts every mode
    // change whatever its argument.
    size_t Count(const std::string& prefix) const {
        size_t n = 0;
        for (const auto& c : calls) n += c.rfind(prefix, 0) == 0;
        return n;
    }
};

// Keeps a reference to the script, so the script must outlive the fake.
class FakeWetMill final : public C3DAllController {
public:
    explicit FakeWetMill(WetScript& s) : s_(s) {}

    const char* getPrinterNameAt(int) override { return "Halvik KTR-6H"; }
    bool getStatus(uint32_t* state, uint32_t* flags) override {
        *state = s_.steady.state;
        *flags = s_.steady.flags;
        return true;
    }
    // Each read takes one queued value. Once the queue is empty, every read returns sensors, so
    // the queue {0x100, -1} with sensors 0 reads as 0x100, -1, 0, 0 and so on.
    int getSensorBits() override {
        if (s_.sensorReads.empty()) return s_.sensors;
        const int bits = s_.sensorReads.front();
        s_.sensorReads.pop_front();
        return bits;
    }
    int getSystemMode() override { return s_.systemMode; }
    int getCurrentTool() override { return s_.currentTool; }
    int getSpindleSpeed() override { return s_.spindleSpeed; }
    // The axis form is ignored; the comma expression assigns the scripted position and then yields
    // true.
    bool getCurrentPosition(AxisForm, AxisPosition* p) override { return *p = s_.position, true; }
    // On failure neither output is written, so callers keep whatever their variables held before.
    bool getWorkspace(AxisPosition* minimum, AxisPosition* maximum) override {
        if (s_.workspaceFails) return false;
        *minimum = s_.workspaceMin;
        *maximum = s_.workspaceMax;
        return true;
    }
    bool getLimitOffset(AxisPosition* p) override {
        if (s_.limitOffsetReadFails) return false;
        *p = s_.limitOffset;
        return true;
    }

    bool moveTo(ModelingForm, const AxisPosition* p, uint16_t speed) override {
        return Act("moveTo " + Axes(*p) + " " + std::to_string(speed));
    }
    bool startLoadCheckX(int32_t t, uint16_t v, uint16_t c) override { return Act(Load("X", t, v, c)); }
    bool startLoadCheckY(int32_t t, uint16_t v, uint16_t c) override { return Act(Load("Y", t, v, c)); }
    bool startLoadCheckZ(AxisForm, int32_t t, uint16_t v, uint16_t c) override { return Act(Load("Z", t, v, c)); }
    bool startLoadCheckA(int32_t t, uint16_t v, uint16_t c) override { return Act(Load("A", t, v, c)); }
    bool initializeAxes(ModelingForm, int mask) override { return Act("initializeAxes " + std::to_string(mask)); }
    bool setSpindleSpeed(ModelingForm, int rpm) override { return Act("setSpindleSpeed " + std::to_string(rpm)); }
    bool cancelJob() override { return Act("cancelJob"); }
    bool setLimitOffset(const AxisPosition* p) override { return Act("setLimitOffset " + Axes(*p)); }
    bool setChuckCount(int32_t n) override { return Act("setChuckCount " + std::to_string(n)); }
    bool clearSpindleUnitTime() override { return Act("clearSpindleUnitTime"); }
    bool moveAtcMotor(bool up) override { return Act(std::string("moveAtcMotor ") + (up ? "1" : "0")); }
    bool prepareAxes(KTRForm, bool v) override { return Act(std::string("prepareAxes ") + (v ? "1" : "0")); }
    bool changeTool(ModelingForm, uint8_t tool) override { return Act("changeTool " + std::to_string(tool)); }
    bool airPressureOn() override { return Act("airPressureOn"); }
    bool airPressureOff() override { return Act("airPressureOff"); }
    bool coolantMotorOn() override { return Act("coolantMotorOn"); }
    bool coolantMotorOff() override { return Act("coolantMotorOff"); }
    // Only an accepted change is stored, so getSystemMode always returns the last mode the fake
    // accepted.
    bool setSystemMode(int mode) override {
        const bool ok = Act("setSystemMode " + std::to_string(mode));
        if (ok) s_.systemMode = mode;
        return ok;
    }
    // Records only the size and the name, not the bytes; name is appended as a C string, so it
    // must not be null.
    bool sendJobData(const void*, int size, const char* name) override {
        return Act("sendJobData " + std::to_string(size) + " " + name);
    }

private:
    // Joins x, y, z and a in that order with single spaces.
    static std::string Axes(const AxisPosition& p) {
        return std::to_string(p.x) + " " + std::to_string(p.y) + " " + std::to_string(p.z) + " " + std::to_string(p.a);
    }
    static std::string Load(const char* axis, int32_t t, uint16_t v, uint16_t c) {
        return std::string("startLoadCheck") + axis + " " + std::to_string(t) + " " + std::to_string(v) + " " +
               std::to_string(c);
    }
    // The order matters: the call is recorded first, then the answer is chosen, using up at most
    // one acceptOnce entry, then the hook runs. Example: with accept true and acceptOnce {false},
    // the first command is refused, the queue empties and the next command is accepted.
    bool Act(const std::string& call) {
        s_.calls.push_back(call);
        bool ok = s_.accept;
        if (!s_.acceptOnce.empty()) {
            ok = s_.acceptOnce.front();
            s_.acceptOnce.pop_front();
        }
        if (s_.onCall) s_.onCall(call);
        return ok;
    }
    WetScript& s_;
};

}  // namespace pagetest
