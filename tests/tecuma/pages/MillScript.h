#pragma once
// The KTR family's mills as their page tests script them, on the recording adapter: the
// status, sensors, mode, position and spindle read from the script, actions taken or
// refused as the script says, and what each model adds (the KTR-6's texts, its and the five-axis mill's records, the
// wet and five-axis mills' workspace and limit offsets, the wet mill's tool and pumps).
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "devapi/include/ModelRecords.h"
#include "devapi/include/RemoteTypes.h"
#include "tecuma/C3DAllController.h"
#include "tests/support/tecuma/PagesTestSupport.h"
#include "tests/support/tecuma/RecordingAdapter.h"

namespace pagetest {

struct MillScript {
    std::string printer = "Halvik KTR-6";
    std::deque<DeviceStatus> statuses;  // read in turn; then `steady`
    DeviceStatus steady{2, 0};
    bool statusFails = false;
    int sensors = 0;
    std::deque<int> sensorReads;  // read in turn; then `sensors`
    int systemMode = 0;
    AxisPosition position{};
    bool positionFails = false;
    int spindleSpeed = 0;
    StatusRecord record{};
    int16_t spindleInfo[4] = {};
    AxisPosition workspaceMin{};
    AxisPosition workspaceMax{};
    bool workspaceFails = false;
    AxisPosition limitOffset{};
    bool limitOffsetFails = false;
    int currentTool = 1;
    bool accept = true;           // actions the machine takes
    std::deque<bool> acceptOnce;  // answers of the next actions, before `accept`
    std::shared_ptr<tecumatest::Recording> machine = std::make_shared<tecumatest::Recording>();

    MillScript() = default;
    MillScript(const MillScript&) = delete;
    MillScript& operator=(const MillScript&) = delete;
    // The handlers refer to this script; an adapter released after it answers bare.
    ~MillScript() { machine->Forget(); }

    // The actions asked for, oldest first (status, sensor and other reads left out).
    std::vector<std::string> Calls() const { return machine->Actions(); }
    std::string Last() const { return machine->LastAction(); }
    // The calls that are `call` or start with it.
    size_t Count(const std::string& call) const { return machine->Count(call); }
    void Clear() { machine->Clear(); }

    // The answer of the next action.
    bool Take() { return tecumatest::Next(acceptOnce, accept); }
};

namespace mill {

// Makes each handler take its action as the script says.
template <class... Handler>
void Takes(MillScript& s, Handler&... handlers) {
    tecumatest::AnswerAll([&s](auto&&...) { return s.Take(); }, handlers...);
}

// What every mill of the family answers and takes.
inline void Family(MillScript& s) {
    tecumatest::Answers& on = s.machine->on;
    on.getPrinterNameAt = [&s](int) { return s.printer.c_str(); };
    on.getStatus = [&s](uint32_t* state, uint32_t* flags) {
        if (s.statusFails) return false;
        const DeviceStatus st = tecumatest::Next(s.statuses, s.steady);
        *state = st.state;
        *flags = st.flags;
        return true;
    };
    on.getSensorBits = [&s] { return tecumatest::Next(s.sensorReads, s.sensors); };
    on.getSystemMode = [&s] { return s.systemMode; };
    on.getSpindleSpeed = [&s] { return s.spindleSpeed; };
    on.getCurrentPosition_AxisForm = [&s](AxisPosition* p) {
        if (s.positionFails) return false;
        *p = s.position;
        return true;
    };
    on.setSystemMode = [&s](int mode) {
        const bool ok = s.Take();
        if (ok) s.systemMode = mode;
        return ok;
    };
    Takes(s, on.moveTo_ModelingForm, on.startLoadCheckX, on.startLoadCheckY, on.startLoadCheckZ_AxisForm,
          on.startLoadCheckA, on.initializeAxes_ModelingForm, on.setSpindleSpeed_ModelingForm, on.cancelJob,
          on.setLimitOffset, on.moveAtcMotor, on.changeTool_ModelingForm, on.prepareAxes_KTRForm,
          on.sendJobData);
}

// The status record and spindle readings of the KTR-6 and the five-axis mill.
inline void Records(MillScript& s) {
    tecumatest::Answers& on = s.machine->on;
    on.getStatusRecord_ModelingForm = [&s](StatusRecord* r) { return *r = s.record, true; };
    on.getSpindleInfo_ModelingForm = [&s](int16_t* values, int count) {
        for (int i = 0; i < count && i < 4; ++i) values[i] = s.spindleInfo[i];
        return true;
    };
}

// The KTR-6's texts and service actions.
inline void Ktr6(MillScript& s) {
    tecumatest::Answers& on = s.machine->on;
    on.getSerialNumber = tecumatest::AnswersText("K6A0001");
    on.getFirmwareVersion = tecumatest::AnswersText("0205");
    on.getUsbId = tecumatest::AnswersText("7");
    Takes(s, on.setChuckCount, on.clearSpindleMotorTime, on.setValue3FFF, on.moveLeafSpring, on.setSerialNumber,
          on.panelLedOn, on.panelLedOff, on.beep);
}

// The wet and five-axis mills' workspace and limit offsets.
inline void Reach(MillScript& s) {
    tecumatest::Answers& on = s.machine->on;
    on.getWorkspace = [&s](AxisPosition* minimum, AxisPosition* maximum) {
        if (s.workspaceFails) return false;
        *minimum = s.workspaceMin;
        *maximum = s.workspaceMax;
        return true;
    };
    on.getLimitOffset = [&s](AxisPosition* p) {
        if (s.limitOffsetFails) return false;
        *p = s.limitOffset;
        return true;
    };
}

}  // namespace mill

// A new KTR-6 adapter on `s`.
inline tecumatest::RecordingAdapter* FakeMill(MillScript& s) {
    mill::Family(s);
    mill::Records(s);
    mill::Ktr6(s);
    return new tecumatest::RecordingAdapter(s.machine);
}

// A new KTR-72C adapter on `s`: the family's and the records' answers, its reach and its
// B axis.
inline tecumatest::RecordingAdapter* FiveAxisMill(MillScript& s) {
    mill::Family(s);
    mill::Records(s);
    mill::Reach(s);
    mill::Takes(s, s.machine->on.startLoadCheckB);
    return new tecumatest::RecordingAdapter(s.machine);
}

// A new KTR-6H adapter on `s`: its reach, current tool, air purge and coolant pump.
inline tecumatest::RecordingAdapter* FakeWetMill(MillScript& s) {
    s.printer = "Halvik KTR-6H";
    mill::Family(s);
    mill::Reach(s);
    tecumatest::Answers& on = s.machine->on;
    on.getCurrentTool = [&s] { return s.currentTool; };
    mill::Takes(s, on.setChuckCount, on.clearSpindleUnitTime, on.airPressureOn, on.airPressureOff, on.coolantMotorOn,
                on.coolantMotorOff);
    return new tecumatest::RecordingAdapter(s.machine);
}

// The step table of the KTR panels: 10, 100 and 1000 (a rotary axis 50, 100, 1000) per
// click at 100, 100 and 1000; the speeds 240000 (rotary 360000) at 1000 and 10000 while
// held (the wet and five-axis mills' panels start in the "Low Speed" hold mode).
inline const std::vector<JogRadio> kKtrSteps = {
    {"radio1125", 10, 50, 100, false},         {"radio1126", 100, 100, 100, false},
    {"radio1127", 1000, 1000, 1000, false},    {"radio1128", 240000, 360000, 1000, true},
    {"radio1129", 240000, 360000, 10000, true},
};
inline const std::vector<JogButton> kKtrJogButtons = {
    {"jogXPlus", 0, +1, false}, {"jogXMinus", 0, -1, false}, {"jogYPlus", 1, +1, false},
    {"jogYMinus", 1, -1, false}, {"jogZPlus", 2, +1, false}, {"jogZMinus", 2, -1, false},
    {"jogAPlus", 3, +1, true},   {"jogAMinus", 3, -1, true},
};

}  // namespace pagetest
