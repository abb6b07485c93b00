/*
 * Stands in for a KTR-6 controller in page tests: every override reads from or writes to one
 * MillScript that the test owns and keeps alive. Reads answer scripted values, the status read
 * first draining the queued statuses and then repeating steady. Each action is formatted into a
 * line, appended to calls, answered from acceptOnce and then accept, and passed to onCall before
 * the answer returns, so a test can change the script partway through a sequence. Reads are never
 * recorded, so calls and Count cover actions alone.
 */
#pragma once
// A fake mill for the KTR family's page tests: answers from a script, every call noted
// as a line ("moveTo 122000 61500 0 0 1000"), and a hook that lets a test act in the
// middle of a run (press Cancel, open the cover).
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "C3DAllController.h"
#include "ModelRecords.h"
#include "RemoteTypes.h"

namespace pagetest {

struct MillScript {
    std::deque<DeviceStatus> statuses;  // read in turn; then `steady`
    DeviceStatus steady{2, 0};
    // When set, every status read fails, whatever is queued.
    bool statusFails = false;
    int sensors = 0;
    int systemMode = 0;
    AxisPosition position{};
    bool positionFails = false;
    int spindleSpeed = 0;
    StatusRecord record{};
    int16_t spindleInfo[4] = {};
    bool accept = true;               // actions the machine takes
    std::deque<bool> acceptOnce;      // answers of the next actions, before `accept`
    std::vector<std::string> calls;   // actions only, not the status and sensor reads
    // Runs after a call is recorded and before its answer returns; it may edit the script, for
    // example queue statuses for the wait that follows.
    std::function<void(const std::string&)> onCall;

    // Counts actions that start with the prefix: Count("moveTo") matches every move whatever its
    // axes and speed.
    size_t Count(const std::string& prefix) const {
        size_t n = 0;
        for (const auto& c : calls) n += c.rfind(prefix, 0) == 0;
        return n;
    }
};

class FakeMill final : public C3DAllController {
public:
    // Holds a reference, so the script must outlive the mill.
    explicit FakeMill(MillScript& s) : s_(s) {}

    const char* getPrinterNameAt(int) override { return "Halvik KTR-6"; }
    bool getStatus(uint32_t* state, uint32_t* flags) override {
        if (s_.statusFails) return false;
        DeviceStatus st = s_.steady;
        // Each queued status answers one read; an empty queue answers steady on every read.
        if (!s_.statuses.empty()) {
            st = s_.statuses.front();
            s_.statuses.pop_front();
        }
        *state = st.state;
        *flags = st.flags;
        return true;
    }
    int getSensorBits() override { return s_.sensors; }
    int getSystemMode() override { return s_.systemMode; }
    bool getCurrentPosition(AxisForm, AxisPosition* p) override {
        if (s_.positionFails) return false;
        *p = s_.position;
        return true;
    }
    bool getStatusRecord(ModelingForm, StatusRecord* r) override { return *r = s_.record, true; }
    bool getSpindleInfo(ModelingForm, int16_t* values, int count) override {
        // Copies at most four values, the size of spindleInfo, even when count asks for more.
        for (int i = 0; i < count && i < 4; ++i) values[i] = s_.spindleInfo[i];
        return true;
    }
    int getSpindleSpeed() override { return s_.spindleSpeed; }
    int getSerialNumber(char* buffer, int size) override { return Text("K6A0001", buffer, size); }
    int getFirmwareVersion(char* buffer, int size) override { return Text("0205", buffer, size); }
    int getUsbId(char* buffer, int size) override { return Text("7", buffer, size); }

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
    bool clearSpindleMotorTime() override { return Act("clearSpindleMotorTime"); }
    bool moveAtcMotor(bool up) override { return Act(std::string("moveAtcMotor ") + (up ? "1" : "0")); }
    bool setValue3FFF(int32_t v) override { return Act("setValue3FFF " + std::to_string(v)); }
    bool moveLeafSpring(bool lower) override { return Act(std::string("moveLeafSpring ") + (lower ? "1" : "0")); }
    bool changeTool(ModelingForm, uint8_t tool) override { return Act("changeTool " + std::to_string(tool)); }
    bool prepareAxes(KTRForm, bool v) override { return Act(std::string("prepareAxes ") + (v ? "1" : "0")); }
    bool setSystemMode(int mode) override {
        const bool ok = Act("setSystemMode " + std::to_string(mode));
        // Only a taken mode change shows in later getSystemMode reads.
        if (ok) s_.systemMode = mode;
        return ok;
    }
    bool setSerialNumber(const char* text) override { return Act(std::string("setSerialNumber ") + text); }
    bool panelLedOn(uint8_t m) override { return Act("panelLedOn " + std::to_string(m)); }
    bool panelLedOff(uint8_t m) override { return Act("panelLedOff " + std::to_string(m)); }
    bool beep() override { return Act("beep"); }
    bool sendJobData(const void*, int size, const char* name) override {
        return Act("sendJobData " + std::to_string(size) + " " + name);
    }

private:
    // Returns -1 when size cannot hold the text and its terminator: the serial "K6A0001" needs a
    // size of 8 and returns 7.
    static int Text(const std::string& text, char* buffer, int size) {
        if (static_cast<int>(text.size()) + 1 > size) return -1;
        std::copy(text.begin(), text.end() + 1, buffer);
        return static_cast<int>(text.size());
    }
    static std::string Axes(const AxisPosition& p) {
        return std::to_string(p.x) + " " + std::to_string(p.y) + " " + std::to_string(p.z) + " " + std::to_string(p.a);
    }
    static std::string Load(const char* axis, int32_t t, uint16_t v, uint16_t c) {
        return std::string("startLoadCheck") + axis + " " + std::to_string(t) + " " + std::to_string(v) + " " +
               std::to_string(c);
    }
    // acceptOnce answers first, one action per entry; once it is empty, accept answers every
    // action.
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
    MillScript& s_;
};

}  // namespace pagetest
