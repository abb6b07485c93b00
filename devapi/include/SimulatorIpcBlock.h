#pragma once
// The shared block between the simulator port of a device library and the device
// simulator program. Both sides are built from this one header; the byte offsets are
// the contract, so every field's place is pinned below.
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

static_assert(std::endian::native == std::endian::little, "the shared block is little-endian");

#pragma pack(push, 1)

// One transfer area (control, bulk-out or bulk-in), placed by the simulator.
struct SimulatorIpcArea {
    uint16_t packetSize;  // control IN: a piece of 0 bytes or not a multiple of this is the last
    uint16_t capacity;    // bytes available in data
    uint16_t length;      // bytes now in data
    uint8_t stage;        // see kStage* below
    uint8_t data[1];      // `capacity` bytes

    // Control area: 1 host-to-device data, 0 device-to-host data.
    static constexpr uint8_t kStageHostToDevice = 1;
    static constexpr uint8_t kStageDeviceToHost = 0;
    static constexpr size_t kHeaderSize = 7;
};

struct SimulatorIpcBlock {
    uint8_t busyFlags;        // simulator: bit 7 = bulk-out area busy
    uint8_t presenceFlags;    // simulator: bit 0 = present
    // Bytes 2 to 11 stay untouched (zero) between a port and a simulator that only set and
    // wait for the events. A simulator that names each step it acknowledges says so in
    // stepEcho; only then does the port number its steps here.
    uint8_t stepRequest;      // port: the request event (SimulatorLink::Event) of that step
    uint8_t stepEcho;         // simulator: kEchoesSteps when it fills answeredStep; else 0
    uint32_t step;            // port: number of the step it now asks for (never 0)
    uint32_t answeredStep;    // simulator: number of the step it took and now acknowledges, set before the acknowledge
    uint32_t clientWindow;    // port: the calling program's main window, 0 until known
    uint32_t notifyWindow;    // port: where device-change notices go
    uint8_t setupPending;     // port: 1 while a setup record is handed over
    uint8_t requestType;      // port: bmRequestType
    uint8_t request;          // port: bRequest
    uint8_t reserved1;
    uint16_t value;           // port: wValue
    uint16_t index;           // port: wIndex (always 0)
    uint16_t length;          // port: wLength
    uint16_t controlAreaOffset;  // simulator: offsets from the block's start
    uint16_t bulkOutAreaOffset;
    uint16_t bulkInAreaOffset;
    char outputFilePath[1];   // port: NUL-terminated path of a file to print; runs up to the first area

    static constexpr uint8_t kBulkOutBusy = 0x80;
    static constexpr uint8_t kPresent = 0x01;
    // Not 0 or 1, so a simulator that happens to put a flag in the byte does not claim it.
    static constexpr uint8_t kEchoesSteps = 0xA5;
    static constexpr size_t kHeaderSize = 36;
};

#pragma pack(pop)

// A field of a block or area, by copy: SIMLINK_LOAD(block, value), SIMLINK_STORE(area, length, n).
#define SIMLINK_FIELD_TYPE(object, field) decltype(std::remove_cvref_t<decltype(*(object))>::field)
#define SIMLINK_FIELD_OFFSET(object, field) offsetof(std::remove_cvref_t<decltype(*(object))>, field)
#define SIMLINK_LOAD(object, field) \
    SimulatorLink::LoadAt<SIMLINK_FIELD_TYPE(object, field)>((object), SIMLINK_FIELD_OFFSET(object, field))
#define SIMLINK_STORE(object, field, value)                                                        \
    SimulatorLink::StoreAt<SIMLINK_FIELD_TYPE(object, field)>((object), SIMLINK_FIELD_OFFSET(object, field), \
                                                              static_cast<SIMLINK_FIELD_TYPE(object, field)>(value))

static_assert(offsetof(SimulatorIpcArea, packetSize) == 0);
static_assert(offsetof(SimulatorIpcArea, capacity) == 2);
static_assert(offsetof(SimulatorIpcArea, length) == 4);
static_assert(offsetof(SimulatorIpcArea, stage) == 6);
static_assert(offsetof(SimulatorIpcArea, data) == SimulatorIpcArea::kHeaderSize);

static_assert(offsetof(SimulatorIpcBlock, busyFlags) == 0);
static_assert(offsetof(SimulatorIpcBlock, presenceFlags) == 1);
static_assert(offsetof(SimulatorIpcBlock, stepRequest) == 2);
static_assert(offsetof(SimulatorIpcBlock, stepEcho) == 3);
static_assert(offsetof(SimulatorIpcBlock, step) == 4);
static_assert(offsetof(SimulatorIpcBlock, answeredStep) == 8);
static_assert(offsetof(SimulatorIpcBlock, clientWindow) == 12);
static_assert(offsetof(SimulatorIpcBlock, notifyWindow) == 16);
static_assert(offsetof(SimulatorIpcBlock, setupPending) == 20);
static_assert(offsetof(SimulatorIpcBlock, requestType) == 21);
static_assert(offsetof(SimulatorIpcBlock, request) == 22);
static_assert(offsetof(SimulatorIpcBlock, value) == 24);
static_assert(offsetof(SimulatorIpcBlock, index) == 26);
static_assert(offsetof(SimulatorIpcBlock, length) == 28);
static_assert(offsetof(SimulatorIpcBlock, controlAreaOffset) == 30);
static_assert(offsetof(SimulatorIpcBlock, bulkOutAreaOffset) == 32);
static_assert(offsetof(SimulatorIpcBlock, bulkInAreaOffset) == 34);
static_assert(offsetof(SimulatorIpcBlock, outputFilePath) == SimulatorIpcBlock::kHeaderSize);

// Names of the link's kernel objects, the same for every simulated printer of a user
// (each user's names are their own), and the lock that serialises their use.
namespace SimulatorLink {

// The block is packed and its areas lie at any offset, so a field of more than one byte
// may be misaligned: it is read and written by copy, never through a reference or
// pointer of its own type.
template <typename T>
T LoadAt(const void* object, size_t offset) {
    T value;
    std::memcpy(&value, static_cast<const uint8_t*>(object) + offset, sizeof value);
    return value;
}
template <typename T>
void StoreAt(void* object, size_t offset, T value) {
    std::memcpy(static_cast<uint8_t*>(object) + offset, &value, sizeof value);
}

// The step words of a block, read and written whole by both sides: an acknowledge whose
// step is not the one asked for belongs to an earlier request and answers nothing. The
// mapping starts on a page, so both words are aligned. Used only while the simulator
// announces kEchoesSteps.
inline std::atomic_ref<uint32_t> WordAt(SimulatorIpcBlock* block, size_t offset) {
    return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(block) + offset));
}
inline std::atomic_ref<uint32_t> StepWord(SimulatorIpcBlock* block) { return WordAt(block, offsetof(SimulatorIpcBlock, step)); }
inline std::atomic_ref<uint32_t> AnsweredStepWord(SimulatorIpcBlock* block) {
    return WordAt(block, offsetof(SimulatorIpcBlock, answeredStep));
}

// The simulator's part of the header: where the control, bulk-out and bulk-in areas lie
// (offsets from the block's start), with each area's packet size and capacity.
struct AreaPlacement {
    uint16_t offset, packetSize, capacity;
};
inline void PlaceAreas(SimulatorIpcBlock* block, const AreaPlacement (&areas)[3]) {
    SIMLINK_STORE(block, controlAreaOffset, areas[0].offset);
    SIMLINK_STORE(block, bulkOutAreaOffset, areas[1].offset);
    SIMLINK_STORE(block, bulkInAreaOffset, areas[2].offset);
    for (const AreaPlacement& a : areas) {
        auto* area = reinterpret_cast<SimulatorIpcArea*>(reinterpret_cast<uint8_t*>(block) + a.offset);
        SIMLINK_STORE(area, packetSize, a.packetSize);
        SIMLINK_STORE(area, capacity, a.capacity);
    }
}

// The file mapping of one simulated printer.
inline std::string MappingName(const std::string& printerName) { return "IPC Memory for " + printerName; }

enum Event : int {
    kControlRequest,
    kControlAcknowledge,
    kBulkOutRequest,
    kBulkOutAcknowledge,
    kBulkInRequest,
    kBulkInAcknowledge,
    kOutputFileRequest,
    kOutputFileAcknowledge,
    kDisconnect,
    kEventCount
};

inline constexpr const char* kEventNames[kEventCount] = {
    "USB Simulator Control Request",     "USB Simulator Control Acknowledge",
    "USB Simulator BulkOut Request",     "USB Simulator BulkOut Acknowledge",
    "USB Simulator BulkIn Request",      "USB Simulator BulkIn Acknowledge",
    "USB Simulator Output File Request", "USB Simulator Output File Acknowledge",
    "USB Simulator Disconnect",
};

// The named mutex every port of the link holds around its exchanges: the events are
// shared by all simulated printers, so one lock covers them all.
inline constexpr const char* kLockName = "USB Simulator Lock";

// How long either side waits for the other's acknowledge of one step.
inline constexpr uint32_t kAcknowledgeTimeoutMs = 500;
}  // namespace SimulatorLink
