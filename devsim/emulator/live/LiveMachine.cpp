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
// A move lasts between these, by its share of the axis's travel; homing half a job.
constexpr uint32_t kShortestMoveMs = 200;
constexpr uint32_t kLongestMoveMs = 1500;
constexpr uint32_t kHomingMs = kJobMs / 2;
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
constexpr uint16_t kSpindleSpeed = 0x3000;
constexpr uint16_t kInitializeAxes = 0x3500;
constexpr uint16_t kSpindleTimes[] = {0x326, 0x327};
constexpr uint16_t kSpindleInfo = 0x3008;
constexpr uint16_t kChuckCount = 0x3682;
constexpr uint16_t kCurrentTool = 0x3684;
constexpr uint16_t kZpmSensors = 0x2001;
constexpr uint16_t kZpmUsbId = 0x2020;
constexpr uint16_t kZpmSystemReport = 0x2000;
constexpr uint16_t kZpmParameterFile = 0x2201;

using Axes = std::array<int32_t, 6>;

// What sets one model's machine apart.
struct Spec {
    const char* product;
    int axes;                    // numbers in a position reply
    Axes home;                   // where the axes stand after power-on
    Axes low, high;              // the workspace
    std::vector<uint16_t> moves;  // absolute moves: {speed, 0, targets...}
    std::vector<std::pair<uint16_t, int>> loadChecks;  // code and axis: {current, speed, target}
    bool homing;                 // 0x3500 sends the axes home
    bool olderForm;              // busy shows in the flag byte too
    uint16_t sensorCode;
    int sensorBytes;             // 4 (a word) or 1 (the impact printer's byte)
    uint32_t sensorsAtRest;
    std::vector<uint32_t> switches;  // sensors a user works now and then
    Axes limitBits;              // each axis's limit switch,
    Axes limitSide;              // lit while the axis stands at this end (-1 low, +1 high)
    bool statusRecord;           // the mills report position and spindle in query 256
    const char* usbId;           // the short number that tells machines on one computer apart
    const char* firmware;        // four digits, "0100" for 1.00
};

// The mills' switches: X at its low end, Y and Z at their high ends, the rotary axes low.
const Axes kMillSides{-1, 1, 1, -1, -1, 0};
const std::vector<uint16_t> kMillMoves{0x260, 0x262, 0x263};
const std::vector<std::pair<uint16_t, int>> kMillLoadChecks{{0x350, 0}, {0x351, 1}, {0x352, 2},
                                                            {0x353, 3}, {0x354, 4}, {0x355, 5}};

// Positions in micrometres and 1/1000 degree; the printers' Z in 1/100 mm.
const std::vector<Spec>& Specs() {
    static const std::vector<Spec> specs = {
        {"KTR-6", 6, {0, 0, 0, 0, 0, 0}, {0, 0, -90000, -180000, 0, 0}, {152000, 101000, 0, 180000, 0, 0},
         kMillMoves, kMillLoadChecks, true, false, kSensorWord, 4, 0x8, {0x2, 0x4, 0x4000, 0x8000},
         {0x100, 0x200, 0x400, 0x800, 0, 0}, kMillSides, true, "1", "0110"},
        {"KTR-6H", 6, {0, 0, 0, 0, 0, 0}, {0, 0, -100000, -180000, 0, 0}, {203000, 153000, 0, 180000, 0, 0},
         kMillMoves, kMillLoadChecks, true, false, kSensorWord, 4, 0x8, {0x2, 0x4, 0x4000, 0x8000},
         {0x100, 0x200, 0x400, 0x800, 0, 0}, kMillSides, true, "2", "0203"},
        {"KTR-72C", 6, {0, 0, 0, 0, 0, 0}, {0, 0, -110000, -180000, -30000, 0}, {245000, 180000, 0, 180000, 30000, 0},
         kMillMoves, kMillLoadChecks, true, false, kSensorWord, 4, 0x8, {0x2, 0x4, 0x4000, 0x8000},
         {0x100, 0x200, 0x400, 0x800, 0x1000, 0}, kMillSides, true, "3", "0152"},
        {"ZPM-17", 3, {0, 0, 0}, {0, 0, 0}, {210000, 297000, 20000}, {}, {{0x2511, 0}, {0x2510, 1}, {0x2512, 2}},
         false, true, kZpmSensors, 1, 0x01, {0x02, 0x04, 0x08}, {0x10, 0x20, 0x40}, {-1, -1, 1}, false, "4", "0301"},
        {"NMR-25", 6, {0, 0, 0, 0, 0, 0}, {0, 0, -95000, -180000, 0, 0}, {250000, 160000, 0, 180000, 0, 0},
         {0x260, 0x262, 0x263}, {{0x350, 0}, {0x351, 1}, {0x352, 2}, {0x353, 3}}, false, false, kSensorWord, 4, 0x8,
         {0x2, 0x4, 0x10},
         {0x20, 0x40, 0x80, 0x100, 0, 0}, kMillSides, false, "5", "0104"},
        {"VSP-30T", 3, {0, 0, 8800}, {0, 0, 0}, {0, 0, 8800}, {0x260, 0x262, 0x263}, {{0x352, 2}}, true, false,
         kSensorWord, 4, 0x18, {}, {0, 0, 0x4}, {0, 0, 1}, false, "6", "0100"},
        {"LQB-40", 3, {0, 0, 8800}, {0, 0, 0}, {0, 0, 8800}, {0x260, 0x262, 0x263}, {{0x352, 2}}, true, false,
         kSensorWord, 4, 0x18, {}, {0, 0, 0x4}, {0, 0, 1}, false, "7", "0100"},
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

// The machine's time: axes on their way, the job running, the switches a user works.
class Live {
public:
    Live(const Spec& spec, halvik::Clock& clock)
        : spec_(spec), clock_(clock), born_(clock.TickCount()), from_(spec.home), target_(spec.home) {}

    // Sets off from where the axes stand now; the move takes `ms`.
    void MoveTo(const Axes& target, uint32_t ms) {
        from_ = Position();
        for (int axis = 0; axis < spec_.axes; ++axis)
            target_[axis] = std::clamp(target[axis], std::min(spec_.low[axis], spec_.high[axis]),
                                       std::max(spec_.low[axis], spec_.high[axis]));
        moveStart_ = clock_.TickCount();
        moveMs_ = std::max<uint32_t>(ms, 1);
    }

    // A move lasts by how much of the axes' travel it covers.
    uint32_t MoveMs(const Axes& target) const {
        const Axes now = Position();
        uint32_t ms = kShortestMoveMs;
        for (int axis = 0; axis < spec_.axes; ++axis) {
            const int64_t span = std::max<int64_t>(1, int64_t(spec_.high[axis]) - spec_.low[axis]);
            const int64_t distance = std::abs(int64_t(target[axis]) - now[axis]);
            ms = std::max<uint32_t>(ms, uint32_t(std::min<int64_t>(kLongestMoveMs, distance * kLongestMoveMs / span)));
        }
        return ms;
    }

    void StartLoadCheck(int axis, int32_t target) {
        Axes goal = Position();
        goal[axis] = target;
        MoveTo(goal, kJobMs);
        StartJob(kJobMs);
    }

    void Home() {
        MoveTo(spec_.home, kHomingMs);
        StartJob(kHomingMs);
    }

    void Stop() {
        const Axes here = Position();
        from_ = target_ = here;
        jobMs_ = 0;
    }

    Axes Position() const {
        const uint32_t elapsed = clock_.TickCount() - moveStart_;
        if (elapsed >= moveMs_) return target_;
        Axes position = target_;
        for (int axis = 0; axis < spec_.axes; ++axis)
            position[axis] = from_[axis] + int32_t(int64_t(target_[axis] - from_[axis]) * elapsed / moveMs_);
        return position;
    }

    // What the machine answers from now on.
    void Publish(Machine& machine) {
        const uint32_t now = clock_.TickCount();
        const bool moving = now - moveStart_ < moveMs_ && Position() != target_;
        const bool working = now - jobStart_ < jobMs_;
        const bool busy = moving || working;
        const Axes at = Position();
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

        if (spec_.statusRecord) {
            const int32_t spindle = Read<int32_t>(machine.values[kSpindleSpeed], 0);
            std::vector<uint8_t> record;
            Append(record, static_cast<uint32_t>(spindle ? 0x10000 : 0));
            Append(record, uint32_t{0});
            for (int32_t value : at) Append(record, value);
            Append(record, spindle);
            Append(record, int16_t{0});
            record.resize(56, 0);
            machine.statusRecord = std::move(record);
            machine.statusRecordFields = Form::Record({4, 4, 4, 4, 4, 4, 4, 4, 4, 2});
        }
    }

private:
    void StartJob(uint32_t ms) {
        jobStart_ = clock_.TickCount();
        jobMs_ = ms;
    }

    // The sensors at rest, the limit switches of the axes standing on them (a load check
    // drives an axis past its end onto its switch), and one switch at a time worked by
    // the user for a while.
    uint32_t Sensors(uint32_t now, const Axes& at) const {
        uint32_t sensors = spec_.sensorsAtRest;
        for (int axis = 0; axis < spec_.axes; ++axis) {
            const int side = spec_.limitSide[axis];
            if (side != 0 && at[axis] == (side > 0 ? spec_.high[axis] : spec_.low[axis]))
                sensors |= static_cast<uint32_t>(spec_.limitBits[axis]);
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
    Axes from_, target_;
    uint32_t moveStart_ = 0, moveMs_ = 1;
    uint32_t jobStart_ = 0, jobMs_ = 0;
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
                                live->MoveTo(target, live->MoveMs(target));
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
                                live->StartLoadCheck(axis, Read<int32_t>(e.payload, 4));
                                live->Publish(e.machine);
                            }});
    }
    if (spec.homing) {
        machine.AddCommand({.code = kInitializeAxes, .payloadBytes = 2, .payload = Form::Int16s(),
                            .handler = [live](Exchange& e) {
                                live->Home();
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
        // Spindle motor and unit hours {minutes, count, words}, and the spindle's
        // speed range and rating as words.
        for (uint16_t code : kSpindleTimes) {
            std::vector<uint8_t> times;
            Append(times, int32_t{code == 0x326 ? 73815 : 51020});
            Append(times, int32_t{code == 0x326 ? 412 : 388});
            for (int16_t word : {int16_t{0}, int16_t{0}, int16_t{0}, int16_t{0}}) Append(times, word);
            machine->SetStored(code, times);
        }
        std::vector<uint8_t> info;
        for (int16_t word : {int16_t{3000}, int16_t{30000}, int16_t{100}, int16_t{0}}) Append(info, word);
        machine->SetStored(kSpindleInfo, info);
    }

    auto live = std::make_shared<Live>(*spec, clock);
    AddLiveRows(*machine, *spec, live);
    machine->SetStatusPollHook([live](Machine& m) { live->Publish(m); });
    // The first answers may come before the first poll.
    machine->Update([live](Machine& m) { live->Publish(m); });
    return machine;
}

}  // namespace devsim
