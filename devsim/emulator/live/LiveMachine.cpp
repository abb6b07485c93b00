#include "devsim/emulator/live/LiveMachine.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

#include "devsim/emulator/models/InterfaceCommands.h"
#include "devsim/emulator/models/Zpm17Commands.h"

namespace devsim {
namespace {

// The machine's own state words: ready, and busy with a move or a job (the state's busy
// value with the busy bit beside it, as the service tool reads them).
constexpr uint32_t kReady = 2;
constexpr uint32_t kBusy = 3 | 0x800;
constexpr uint32_t kExecutingFlag = 0x20;
constexpr uint32_t kSpindleTurning = 0x10000;
// Even the shortest move shows the machine busy for a few polls.
constexpr uint32_t kShortestMoveMs = 200;
// A speed of 0 travels as the slowest speed the pages use.
constexpr uint32_t kDefaultSpeed = 1000;
// Firmware update: the data counts as complete once none came for this long; writing it
// takes this long; the machine restarts by itself this long after it finished or failed.
constexpr uint32_t kReceiveQuietMs = 300;
constexpr uint32_t kWriteMs = 3000;
constexpr uint32_t kRestartMs = 10000;
// A tool change takes this long.
constexpr uint32_t kToolChangeMs = 1500;
constexpr uint32_t kPhaseWaiting = 1, kPhaseReceiving = 2, kPhaseWriting = 4, kPhaseFinished = 6, kPhaseDataError = 9;
// A switch a user works stays changed this long, and the next changes after the gap.
constexpr uint32_t kSwitchHeldMs = 1500;
constexpr uint32_t kSwitchGapMs = 2500;

constexpr uint16_t kFirmwareText = 0x101;  // text by index 0
constexpr uint16_t kUsbIdText = 0x202;
constexpr uint16_t kSensorWord = 0x23A;
constexpr uint16_t kPosition = 0x253;
constexpr uint16_t kPosition251 = 0x251;
constexpr uint16_t kWorkspace = 0x25B;
constexpr uint16_t kArrivalMove = 0x263;
constexpr uint16_t kArrival = 0x252;
constexpr uint16_t kCancelJob = 0x273;
constexpr uint16_t kEnterUpdateMode = 0x277;
constexpr uint16_t kEndUpdateMode = 0x279;
constexpr uint16_t kSpindleSpeed = 0x3000;
constexpr uint16_t kSpindleTimes[] = {0x326, 0x327};
constexpr uint16_t kSpindleInfo = 0x3008;
constexpr uint16_t kChuckCount = 0x3682;
constexpr uint16_t kCurrentTool = 0x3684;
constexpr uint16_t kChangeTool = 0x3680;
constexpr uint16_t kZpmSensors = 0x2001;
constexpr uint16_t kHeadUp = 0x5000;
// The print head's own moves travel at this speed (mm/s).
constexpr uint32_t kHeadSpeed = 500;
constexpr uint16_t kZpmUsbId = 0x2020;
constexpr uint16_t kZpmSystemReport = 0x2000;
constexpr uint16_t kZpmParameterFile = 0x2201;

using Axes = std::array<int32_t, 6>;

// What sets one model's machine apart.
struct Spec {
    const char* product;
    int axes;                    // numbers in a position reply
    int unitUm;                  // micrometres per position unit (rotary axes: 1/1000 degree as one)
    Axes home;                   // where the axes stand after power-on, off their switches
    Axes low, high;              // the workspace
    std::vector<uint16_t> moves;  // absolute moves: {speed, 0, targets...}
    std::vector<std::pair<uint16_t, int>> loadChecks;  // code and axis: {current, speed, target}
    // Codes (and their payload lengths) that home the axes: each axis with a switch drives
    // onto it, then all go home.
    std::vector<std::pair<uint16_t, int>> homing;
    bool olderForm;              // busy shows in the flag byte too
    uint16_t sensorCode;
    int sensorBytes;             // 4 (a word) or 1 (the impact printer's byte)
    uint32_t sensorsAtRest;
    std::vector<uint32_t> switches;  // sensors a user works now and then (never a limit)
    Axes limitBits;              // each axis's limit switch,
    Axes limitSide;              // on this side of limitAt (-1 at or below, +1 at or above),
    Axes limitAt;                // where the load checks and the limit tests of its pages find it
    bool statusRecord;           // the KTR mills report position and spindle in query 256
    const char* usbId;           // the short number that tells machines on one computer apart
    const char* firmware;        // four digits, "0100" for 1.00
    // The letter a firmware image of each unit begins with (the update mode's unit byte
    // picks one): "R" for a machine of one unit, "MCP" for main, carriage and panel.
    const char* firmwareUnits;
    // Sensors lit while the tool changer works (the KTR-72C's air flow: its changer
    // blows air), so they are not lit at rest.
    uint32_t toolChangeSensors = 0;
    Axes lowEndBits{};           // lit while an axis stands at its low end (the ZPM-17's head bits)
    // Absolute head moves without targets in their payload: code and X, Y, Z (-1: stays).
    std::vector<std::pair<uint16_t, Axes>> headMoves{};
    bool speedPerSecond = false;  // the print head's speeds are mm/s, the mills' mm/min
};

const std::vector<uint16_t> kMillMoves{0x260, 0x262, 0x263};
const std::vector<std::pair<uint16_t, int>> kMillLoadChecks{{0x350, 0}, {0x351, 1}, {0x352, 2},
                                                            {0x353, 3}, {0x354, 4}, {0x355, 5}};
// Axis initialisation and the KTR machines' axis preparation.
const std::vector<std::pair<uint16_t, int>> kKtrHoming{{0x3500, 2}, {0x2FFF, 1}};

// Positions in micrometres and 1/1000 degree; the printers' Z in 1/100 mm. The limit
// switches sit where each model's load checks drive an axis to find them lit: the KTR-6H
// at the high ends (A at 100 degrees), the KTR-72C with X and A at their low ends and B
// at 28 mm, the NMR-25 with X low, Y and Z high, and A lit everywhere but its positive
// end (its panel shows the A position only while that bit is lit).
const std::vector<Spec>& Specs() {
    static const std::vector<Spec> specs = {
        {"KTR-6", 6, 1, {0, 0, 0, 0, 0, 0}, {0, 0, -90000, -180000, 0, 0}, {152000, 101000, 0, 180000, 0, 0},
         kMillMoves, kMillLoadChecks, kKtrHoming, false, kSensorWord, 4, 0x8, {0x2, 0x4, 0x4000, 0x8000},
         {0x100, 0x200, 0x400, 0x800, 0, 0}, {-1, 1, 1, -1, 0, 0}, {0, 101000, 0, -180000, 0, 0}, true, "1", "0110",
         "R"},
        {"KTR-6H", 6, 1, {0, 0, -2000, 0, 0, 0}, {0, 0, -100000, -180000, 0, 0}, {203000, 153000, 0, 180000, 0, 0},
         kMillMoves, kMillLoadChecks, kKtrHoming, false, kSensorWord, 4, 0x8,
         {0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x1000}, {0x100, 0x200, 0x400, 0x800, 0, 0}, {1, 1, 1, 1, 0, 0},
         {203000, 153000, 0, 100000, 0, 0}, true, "2", "0203", "R"},
        {"KTR-72C", 6, 1, {2000, 0, -2000, 0, 0, 0}, {0, 0, -110000, -180000, -30000, 0},
         {245000, 180000, 0, 180000, 30000, 0}, kMillMoves, kMillLoadChecks, kKtrHoming, false, kSensorWord, 4, 0,
         {0x1, 0x2, 0x4, 0x20, 0x40}, {0x100, 0x200, 0x400, 0x800, 0x1000, 0}, {-1, 1, 1, -1, 1, 0},
         {0, 180000, 0, -180000, 28000, 0}, true, "3", "0152", "R", 0x8},
        // The impact printer's head: X limit at the left, Y limit at the rear, the Z limit
        // with the head lifted to its top and both head bits with it pressed to its bottom;
        // "front" is the high Y end, the head's working height half way down.
        {"ZPM-17", 3, 1, {105000, 148000, -7000}, {0, 0, -14000}, {210000, 297000, 50},
         {}, {{0x2511, 0}, {0x2510, 1}, {0x2512, 2}}, {}, true, kZpmSensors, 1, 0, {}, {0x1, 0x2, 0x4},
         {-1, -1, 1}, {0, 0, 50}, false, "4", "0301", "R", 0, {0, 0, 0x8 | 0x10},
         {{0x0506, {0, 297000, -1}}, {0x0507, {0, 0, -1}}, {0x0508, {210000, 297000, -1}},
          {0x0509, {210000, 0, -1}}, {0x050A, {105000, 148000, -1}}},
         true},
        {"NMR-25", 6, 1, {2000, 0, 133000, 0, 0, 0}, {0, 0, 0, -180000, 0, 0}, {250000, 160000, 135000, 180000, 0, 0},
         kMillMoves, {{0x350, 0}, {0x351, 1}, {0x352, 2}, {0x353, 3}}, {{0x3FD7, 0}}, false, kSensorWord, 4, 0x8,
         {0x1, 0x2, 0x4, 0x10}, {0x20, 0x40, 0x80, 0x100, 0, 0}, {-1, 1, 1, -1, 0, 0}, {0, 160000, 135000, 179999, 0, 0},
         false, "5", "0104", "MCP"},
        {"VSP-30T", 3, 10, {0, 0, 8800}, {0, 0, 0}, {0, 0, 8800}, kMillMoves, {{0x352, 2}}, {{0x3500, 2}}, false,
         kSensorWord, 4, 0x18, {}, {0, 0, 0x4}, {0, 0, 1}, {0, 0, 8800}, false, "6", "0100", "R"},
        {"LQB-40", 3, 10, {0, 0, 8800}, {0, 0, 0}, {0, 0, 8800}, kMillMoves, {{0x352, 2}}, {{0x3500, 2}}, false,
         kSensorWord, 4, 0x18, {}, {0, 0, 0x4}, {0, 0, 1}, {0, 0, 8800}, false, "7", "0100", "R"},
    };
    return specs;
}

const Spec* FindSpec(const std::string& product) {
    for (const Spec& spec : Specs())
        if (product == spec.product) return &spec;
    return nullptr;
}

template <typename T>
T Read(const std::vector<uint8_t>& bytes, size_t offset) {
    T value{};
    if (offset + sizeof value <= bytes.size()) std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

template <typename T>
void Append(std::vector<uint8_t>& bytes, T value) {
    const std::vector<uint8_t> number = HostBytes(value);
    bytes.insert(bytes.end(), number.begin(), number.end());
}

// The machine's time: axes on their way, the job running, the switches a user works, the
// spindle, a firmware update.
class Live {
public:
    Live(const Spec& spec, halvik::Clock& clock) : spec_(spec), clock_(clock), born_(clock.TickCount()), from_(spec.home) {
        toolChangeStart_ = born_ - kToolChangeMs;  // no tool change yet
    }

    // Sets off from where the axes stand now through `legs` (target, duration), in turn.
    void Travel(std::vector<std::pair<Axes, uint32_t>> legs) {
        from_ = Position();
        legs_.clear();
        for (auto& [target, ms] : legs) legs_.emplace_back(Clamped(target), std::max<uint32_t>(ms, 1));
        moveStart_ = clock_.TickCount();
    }

    // How long the axes take to `target` at `speed` (mm/min, or 1/1000 degree per minute
    // for the rotary axes; the print head's mm/s), sped up for the demo: the axis with the
    // longest way decides.
    uint32_t TravelMs(const Axes& from, const Axes& target, uint32_t speed) const {
        const int64_t perMinute = int64_t{speed ? speed : kDefaultSpeed} * 1000 * (spec_.speedPerSecond ? 60 : 1);  // um
        int64_t ms = kShortestMoveMs;
        const Axes to = Clamped(target);
        for (int axis = 0; axis < spec_.axes; ++axis) {
            const int64_t way = std::abs(int64_t{to[axis]} - from[axis]) * spec_.unitUm;
            ms = std::max<int64_t>(ms, way * 60000 / perMinute / kDemoSpeedUp);
        }
        return static_cast<uint32_t>(std::min<int64_t>(ms, 10 * 60 * 1000));
    }

    void MoveTo(const Axes& target, uint32_t speed) {
        const Axes now = Position();
        Travel({{target, TravelMs(now, target, speed)}});
    }

    // A load check drives one axis at its speed to the target (or the end of travel).
    void StartLoadCheck(int axis, int32_t target, uint32_t speed) {
        Axes goal = Position();
        goal[axis] = target;
        MoveTo(goal, speed);
        StartJob(TotalMs());
    }

    // Every axis with a switch drives across it and back, then all stand at home.
    void Home() {
        Axes across = spec_.home;
        for (int axis = 0; axis < spec_.axes; ++axis) {
            if (!spec_.limitBits[axis]) continue;
            const bool litAtHome = Lit(axis, spec_.home[axis]);
            const bool high = (spec_.limitSide[axis] > 0) != litAtHome;
            across[axis] = litAtHome ? (high ? spec_.high[axis] : spec_.low[axis]) : spec_.limitAt[axis];
        }
        // The axes rest on (or off) their switches for a while, so a sensor check that
        // looks a few times a second sees each switch change.
        Travel({{across, kHomingMs * 3 / 10}, {across, kHomingMs * 4 / 10}, {spec_.home, kHomingMs * 3 / 10}});
        StartJob(kHomingMs);
    }

    // A tool change keeps the machine busy a while, its changer's sensors lit.
    void ChangeTool() {
        toolChangeStart_ = clock_.TickCount();
        StartJob(kToolChangeMs);
    }

    void Stop() {
        from_ = Position();
        legs_.clear();
        jobMs_ = 0;
    }

    Axes Position() const {
        uint32_t elapsed = clock_.TickCount() - moveStart_;
        Axes from = from_;
        for (const auto& [target, ms] : legs_) {
            if (elapsed >= ms) {
                from = target;
                elapsed -= ms;
                continue;
            }
            Axes position = target;
            for (int axis = 0; axis < spec_.axes; ++axis)
                position[axis] = from[axis] + int32_t(int64_t(target[axis] - from[axis]) * elapsed / ms);
            return position;
        }
        return from;
    }

    // Update mode: the unit whose image the machine waits for ("MCP"[unit] or 'R').
    void EnterUpdate(uint8_t unit) {
        update_ = Update{};
        update_.on = true;
        update_.phase = kPhaseWaiting;
        const std::string units = spec_.firmwareUnits;
        update_.expected = std::string(1, units[unit < units.size() ? unit : 0]) + "FW " + spec_.product;
    }
    void LeaveUpdate() { update_ = Update{}; }

    // Data sent by bulk: in update mode the firmware image, whose head must name this
    // machine's unit; anything else is a data error.
    void Data(const uint8_t* data, size_t length) {
        if (!update_.on) return;
        const uint32_t now = clock_.TickCount();
        if (update_.phase == kPhaseWaiting) update_.phase = kPhaseReceiving;
        if (update_.phase != kPhaseReceiving) return;
        update_.lastDataAt = now;
        const size_t wanted = update_.expected.size() - std::min(update_.head.size(), update_.expected.size());
        update_.head.append(reinterpret_cast<const char*>(data), std::min(length, wanted));
        if (update_.expected.compare(0, update_.head.size(), update_.head) != 0) {
            update_.phase = kPhaseDataError;
            update_.endedAt = now;
        }
    }

    // What the machine answers from now on.
    void Publish(Machine& machine) {
        const uint32_t now = clock_.TickCount();
        const Axes at = Position();
        const bool moving = now - moveStart_ < TotalMs() && at != Target();
        const bool working = now - jobStart_ < jobMs_;
        const bool busy = moving || working;
        machine.state = busy ? kBusy : kReady;
        if (spec_.olderForm) machine.flags = busy ? kExecutingFlag : 0;

        std::vector<uint8_t> position;
        for (int axis = 0; axis < spec_.axes; ++axis) Append(position, at[axis]);
        machine.values[kPosition] = position;
        machine.values[kPosition251] = position;

        const uint32_t sensors = Sensors(now, at);
        if (spec_.sensorBytes == 1)
            machine.values[spec_.sensorCode] = {static_cast<uint8_t>(sensors)};
        else
            machine.values[spec_.sensorCode] = HostBytes(static_cast<int32_t>(sensors));

        if (spec_.axes == 6) {
            const int32_t spindle = Read<int32_t>(machine.values[kSpindleSpeed], 0);
            if (spindle) machine.state |= kSpindleTurning;
            // The words the panels read: the spindle's temperature in 1/10 degree C (word
            // 0) and its motor current in 100 mA (word 3), both rising with the speed.
            const auto rpm = static_cast<int16_t>(std::min(std::abs(spindle), 60000) / 1000);
            std::vector<uint8_t> info;
            for (int16_t word : {int16_t(245 + rpm), int16_t{0}, int16_t{0}, int16_t(spindle ? 3 + rpm / 3 : 0)})
                Append(info, word);
            machine.values[kSpindleInfo] = info;
            if (spec_.statusRecord) {
                std::vector<uint8_t> record;
                Append(record, static_cast<uint32_t>(spindle ? kSpindleTurning : 0));
                Append(record, uint32_t{0});
                for (int32_t value : at) Append(record, value);
                Append(record, spindle);
                Append(record, int16_t{0});
                record.resize(56, 0);
                machine.statusRecord = std::move(record);
                machine.statusRecordFields = Form::Record({4, 4, 4, 4, 4, 4, 4, 4, 4, 2});
            }
        }
        if (update_.on) PublishUpdate(machine, now);
    }

private:
    struct Update {
        bool on = false;
        uint32_t phase = 0;
        std::string expected, head;
        uint32_t lastDataAt = 0, writeStart = 0, endedAt = 0;
    };

    // The update's phase and percent in the state word (machine state 0); the machine
    // restarts into normal work a while after it finished or failed.
    void PublishUpdate(Machine& machine, uint32_t now) {
        uint32_t percent = 0;
        if (update_.phase == kPhaseReceiving && now - update_.lastDataAt >= kReceiveQuietMs) {
            update_.phase = update_.head == update_.expected ? kPhaseWriting : kPhaseDataError;
            update_.writeStart = update_.endedAt = now;
        }
        if (update_.phase == kPhaseWriting) {
            percent = std::min<uint32_t>(100, (now - update_.writeStart) * 100 / kWriteMs);
            if (percent == 100) {
                update_.phase = kPhaseFinished;
                update_.endedAt = now;
            }
        }
        if (update_.phase == kPhaseFinished) percent = 100;
        if ((update_.phase == kPhaseFinished || update_.phase == kPhaseDataError) && now - update_.endedAt >= kRestartMs) {
            update_ = Update{};
            return;
        }
        machine.state = update_.phase << 24 | percent << 16;
    }

    bool Lit(int axis, int32_t at) const {
        const int side = spec_.limitSide[axis];
        return (side > 0 && at >= spec_.limitAt[axis]) || (side < 0 && at <= spec_.limitAt[axis]);
    }

    Axes Clamped(Axes target) const {
        for (int axis = 0; axis < spec_.axes; ++axis)
            target[axis] = std::clamp(target[axis], std::min(spec_.low[axis], spec_.high[axis]),
                                      std::max(spec_.low[axis], spec_.high[axis]));
        return target;
    }

    Axes Target() const { return legs_.empty() ? from_ : legs_.back().first; }

    uint32_t TotalMs() const {
        uint32_t total = 0;
        for (const auto& leg : legs_) total += leg.second;
        return total;
    }

    void StartJob(uint32_t ms) {
        jobStart_ = clock_.TickCount();
        jobMs_ = ms;
    }

    // The sensors at rest, the limit switches of the axes standing on them (a load check
    // drives an axis past its end onto its switch), and one switch at a time worked by
    // the user for a while.
    uint32_t Sensors(uint32_t now, const Axes& at) const {
        uint32_t sensors = spec_.sensorsAtRest;
        if (now - toolChangeStart_ < kToolChangeMs) sensors |= spec_.toolChangeSensors;
        for (int axis = 0; axis < spec_.axes; ++axis) {
            if (spec_.limitBits[axis] && Lit(axis, at[axis])) sensors |= static_cast<uint32_t>(spec_.limitBits[axis]);
        if (at[axis] <= spec_.low[axis]) sensors |= static_cast<uint32_t>(spec_.lowEndBits[axis]);
        }
        if (!spec_.switches.empty()) {
            const uint32_t period = kSwitchHeldMs + kSwitchGapMs;
            const uint32_t age = now - born_;
            if (age % period >= kSwitchGapMs) sensors ^= spec_.switches[(age / period) % spec_.switches.size()];
        }
        return sensors;
    }

    const Spec& spec_;
    halvik::Clock& clock_;
    const uint32_t born_;
    Axes from_;
    std::vector<std::pair<Axes, uint32_t>> legs_;
    uint32_t moveStart_ = 0;
    uint32_t jobStart_ = 0, jobMs_ = 0;
    uint32_t toolChangeStart_ = 0;
    Update update_;
};

// A parameter block as a machine keeps it: a header naming the model, then its numbers.
std::vector<uint8_t> ParameterBlock(const Spec& spec, const std::string& serial) {
    std::vector<uint8_t> block(1024, 0);
    const std::string header = std::string("PARAM ") + spec.product + " " + serial;
    std::copy(header.begin(), header.end(), block.begin());
    for (size_t i = 64; i + 4 <= block.size(); i += 4) {
        const auto value = static_cast<int32_t>((i * 2654435761u) % 100000);
        std::memcpy(block.data() + i, &value, sizeof value);
    }
    return block;
}

std::string SystemReport(const Spec& spec, const std::string& serial) {
    const std::string firmware = spec.firmware;
    return std::string("SYSTEM REPORT\r\n") + "Model: " + spec.product + "\r\nSerial: " + serial +
           "\r\nFirmware: " + firmware.substr(1, 1) + "." + firmware.substr(2) + "\r\nUSB ID: " + spec.usbId +
           "\r\nTotal operation: 1234 h 56 min\r\nPower-on count: 789\r\nLast error: none\r\n";
}

void AddLiveRows(MachineEmulator& machine, const Spec& spec, const std::shared_ptr<Live>& live) {
    for (uint16_t code : spec.moves) {
        machine.AddCommand({.code = code, .payloadBytes = 4 + 4 * spec.axes,
                            .payload = spec.axes == 6 ? Form::Record({2, 2, 4, 4, 4, 4, 4, 4}) : Form::Record({2, 2, 4, 4, 4}),
                            .handler = [live, &spec](Exchange& e) {
                                Axes target = live->Position();
                                for (int axis = 0; axis < spec.axes; ++axis)
                                    target[axis] = Read<int32_t>(e.payload, 4 + 4 * size_t(axis));
                                live->MoveTo(target, Read<uint16_t>(e.payload, 0));
                                e.machine.values[e.code] = e.payload;
                                // Where a move ends, as the NMR-25's correction reads it.
                                if (e.code == kArrivalMove)
                                    e.machine.values[kArrival].assign(e.payload.begin() + 4, e.payload.end());
                                live->Publish(e.machine);
                            }});
    }
    for (const auto& [code, axis] : spec.loadChecks) {
        machine.AddCommand({.code = code, .payloadBytes = 8, .payload = Form::Record({2, 2, 4}),
                            .handler = [live, axis = axis](Exchange& e) {
                                live->StartLoadCheck(axis, Read<int32_t>(e.payload, 4), Read<uint16_t>(e.payload, 2));
                                live->Publish(e.machine);
                            }});
    }
    for (const auto& [code, bytes] : spec.homing) {
        machine.AddCommand({.code = code, .payloadBytes = bytes, .payload = bytes == 2 ? Form::Int16s() : Form::Bytes(),
                            .handler = [live](Exchange& e) {
                                live->Home();
                                live->Publish(e.machine);
                            }});
    }
    // The ZPM-17's head: fixed places at a fixed speed, and lifted or lowered.
    for (const auto& [code, place] : spec.headMoves) {
        machine.AddCommand({.code = code, .payloadBytes = 2, .payload = Form::Int16s(),
                            .handler = [live, place = place, &spec](Exchange& e) {
                                Axes target = live->Position();
                                for (int axis = 0; axis < spec.axes; ++axis)
                                    if (place[axis] != -1) target[axis] = place[axis];
                                live->MoveTo(target, kHeadSpeed);
                                live->Publish(e.machine);
                            }});
    }
    if (!spec.headMoves.empty()) {
        machine.AddCommand({.code = kHeadUp, .payloadBytes = 1, .payload = Form::Bytes(),
                            .handler = [live, &spec](Exchange& e) {
                                Axes target = live->Position();
                                target[2] = e.payload.at(0) ? spec.high[2] : spec.home[2];
                                live->MoveTo(target, kHeadSpeed);
                                live->Publish(e.machine);
                            }});
    }
    if (spec.toolChangeSensors) {
        machine.AddCommand({.code = kChangeTool, .payloadBytes = 1, .payload = Form::Bytes(),
                            .handler = [live](Exchange& e) {
                                e.machine.values[kCurrentTool] = e.payload;
                                live->ChangeTool();
                                live->Publish(e.machine);
                            }});
    }
    // Update mode (the impact printer's own codes are not served): its unit byte names the
    // image the machine then waits for; leaving it restarts the machine into normal work.
    if (!spec.olderForm) {
        machine.AddCommand({.code = kEnterUpdateMode, .payloadBytes = 1, .payload = Form::Bytes(),
                            .handler = [live](Exchange& e) {
                                live->EnterUpdate(e.payload.at(0));
                                live->Publish(e.machine);
                            }});
        machine.AddCommand({.code = kEndUpdateMode, .payloadBytes = 4, .payload = Form::Int32s(),
                            .handler = [live](Exchange& e) {
                                live->LeaveUpdate();
                                live->Publish(e.machine);
                            }});
    }
    machine.AddCommand({.code = kCancelJob, .payloadBytes = 0, .payload = Form::None(), .handler = [live](Exchange& e) {
                            live->Stop();
                            live->Publish(e.machine);
                        }});
}

}  // namespace

const std::vector<LiveModel>& LiveModels() {
    static const std::vector<LiveModel> models = {
        {"KTR-6", 0x0060, StatusForm::Standard},  {"KTR-6H", 0x0061, StatusForm::Standard},
        {"KTR-72C", 0x0062, StatusForm::Standard}, {"ZPM-17", 0x0017, StatusForm::Older},
        {"NMR-25", 0x0025, StatusForm::Standard},  {"VSP-30T", 0x0030, StatusForm::Standard},
        {"LQB-40", 0x0040, StatusForm::Standard},
    };
    return models;
}

std::unique_ptr<MachineEmulator> MakeLiveMachine(const std::string& product, const std::string& serialNumber,
                                                 halvik::Clock& clock) {
    const Spec* spec = FindSpec(product);
    if (!spec) return nullptr;
    MachineOptions options;
    options.product = product;
    options.serialNumber = serialNumber;
    options.statusForm = spec->olderForm ? StatusForm::Older : StatusForm::Standard;
    options.keptCommands = kLiveKeptCommands;
    auto machine = std::make_unique<MachineEmulator>(options);
    const std::string report = SystemReport(*spec, serialNumber);
    if (spec->olderForm) {
        AddZpm17Commands(*machine);
        machine->AddCommand({.code = kFirmwareText, .payloadBytes = 0, .payload = Form::None(), .reply = Form::Text()});
        machine->SetStoredText(kZpmUsbId, spec->usbId);
        machine->SetStoredText(kZpmSystemReport, report);
        machine->SetStored(kZpmParameterFile, ParameterBlock(*spec, serialNumber));
    } else {
        AddInterfaceCommands(*machine, product);
        machine->SetStoredText(kUsbIdText, spec->usbId);
        machine->SetStoredText(code::kSystemReport, report);
        machine->SetDeviceFile(0, ParameterBlock(*spec, serialNumber));
    }
    machine->SetStoredText(kFirmwareText, spec->firmware);
    // The NMR-25 reports its carriage and panel units' firmware beside the main one.
    if (product == "NMR-25") {
        machine->SetStoredText(kFirmwareText + 1, "0101");
        machine->SetStoredText(kFirmwareText + 2, "0102");
    }
    if (spec->axes == 6) {
        std::vector<int32_t> workspace(spec->low.begin(), spec->low.end());
        workspace.insert(workspace.end(), spec->high.begin(), spec->high.end());
        machine->SetStoredInt32s(kWorkspace, workspace);
        machine->SetStoredInt32s(kSpindleSpeed, {0});
        machine->SetStoredInt32s(kChuckCount, {1520});
        machine->SetStored(kCurrentTool, {1});
        // Spindle motor and unit hours {minutes, count, words}; the spindle's words
        // (temperature, current) follow its speed.
        for (uint16_t code : kSpindleTimes) {
            std::vector<uint8_t> times;
            Append(times, int32_t{code == 0x326 ? 73815 : 51020});
            Append(times, int32_t{code == 0x326 ? 412 : 388});
            for (int16_t word : {int16_t{0}, int16_t{0}, int16_t{0}, int16_t{0}}) Append(times, word);
            machine->SetStored(code, times);
        }
    }

    auto live = std::make_shared<Live>(*spec, clock);
    AddLiveRows(*machine, *spec, live);
    machine->SetStatusPollHook([live](Machine& m) { live->Publish(m); });
    machine->SetBulkDataHook([live](Machine& m, const uint8_t* data, size_t length) {
        live->Data(data, length);
        live->Publish(m);
    });
    // The first answers may come before the first poll.
    machine->Update([live](Machine& m) { live->Publish(m); });
    return machine;
}

}  // namespace devsim
