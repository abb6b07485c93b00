#pragma once
// The emulated machine's command table: one row per command code says what payload the
// command takes, what it answers, how its numbers lie on the wire and what it does to the
// machine. Model work adds rows; the generic rows every machine shares are built in.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace devsim {

// Command codes the built-in rows serve.
namespace code {
constexpr uint16_t kTextByIndex = 0x101;  // 0x101 + index, index 0 to 254
constexpr uint16_t kDeviceIdText = 0x20C;
constexpr uint16_t kSystemReport = 0x2C0;
constexpr uint16_t kParameterFileSize = 0x2E0;
constexpr uint16_t kParameterFileRead = 0x2E1;
constexpr uint16_t kParameterFileWrite = 0x2E2;
constexpr uint16_t kSecondFileSize = 0x2F0;
constexpr uint16_t kSecondFileRead = 0x2F1;
constexpr uint16_t kSecondFileWrite = 0x2F2;
}  // namespace code

// How a payload or reply is made. Numbers are fields of 2 or 4 bytes, their widths
// repeating over the data (a record such as {4, 4, 2, 2, 2, 2} repeats as a whole); a
// machine of the other byte order reverses every such field. Bytes and texts never change.
class Form {
public:
    static Form None() { return Form(Kind::None, {}); }
    static Form Bytes() { return Form(Kind::Bytes, {}); }
    static Form Text() { return Form(Kind::Text, {}); }
    static Form Int32s() { return Form(Kind::Numbers, {4}); }
    static Form Int16s() { return Form(Kind::Numbers, {2}); }
    static Form Record(std::initializer_list<uint8_t> widths) { return Form(Kind::Numbers, widths); }

    bool HasData() const { return kind_ != Kind::None; }
    bool IsText() const { return kind_ == Kind::Text; }
    // Reverses each field of 2 or more bytes in place; a tail shorter than its field stays.
    void ReverseFields(std::vector<uint8_t>& data) const;

private:
    enum class Kind { None, Bytes, Text, Numbers };
    Form(Kind kind, std::vector<uint8_t> widths) : kind_(kind), widths_(std::move(widths)) {}
    Kind kind_;
    std::vector<uint8_t> widths_;
};

// Converted: the numbers travel in the machine's byte order. Raw: the machine takes and
// gives the bytes as they are stored, whatever its order.
enum class Conversion { Converted, Raw };

// One bulk IN transfer source: the host gets it in pieces of at most pieceLimit bytes.
struct BulkSource {
    std::vector<uint8_t> data{};
    size_t pieceLimit = 0;
    size_t sent = 0;
};

// A bulk OUT transfer the machine waits for: `size` bytes that replace a stored value.
struct BulkSink {
    uint16_t valueCode = 0;
    size_t size = 0;
    std::vector<uint8_t> received{};
};

// The machine's state as command handlers see it. Handlers run under the emulator's lock
// and must not call the emulator's own operations.
struct Machine {
    uint32_t state = 2;  // ready
    // Flag bits the machine shows beside those of the last command (a job of its own).
    uint32_t flags = 0;
    // The extended status record (query 256) in the host's order, when the machine keeps
    // it up to date itself; `statusRecordFields` says which numbers a swapped machine reverses.
    std::vector<uint8_t> statusRecord{};
    Form statusRecordFields = Form::Bytes();
    // Stored values in the host's byte order, keyed by the code that answers them.
    std::map<uint16_t, std::vector<uint8_t>> values{};
};

// One received command as its handler sees it.
struct Exchange {
    uint16_t code = 0;
    std::vector<uint8_t> payload{};  // in the host's byte order
    Machine& machine;
    // Set by the handler; they take effect once the machine accepts the command.
    std::vector<uint8_t> reply{};  // in the host's byte order
    bool fail = false;             // the failed flag comes instead of the acceptance
    std::vector<BulkSource> bulkIn{};
    std::optional<BulkSink> bulkOut{};

    // Offers data to the host's bulk IN reads.
    void SendByBulk(std::vector<uint8_t> data, size_t pieceLimit) { bulkIn.push_back({std::move(data), pieceLimit, 0}); }
    // Waits for `size` bytes of bulk OUT data that then replace the value stored under valueCode.
    void ReceiveByBulk(uint16_t valueCode, size_t size) { bulkOut = BulkSink{valueCode, size, {}}; }
};

using Handler = std::function<void(Exchange&)>;

constexpr int kAnyLength = -1;
constexpr int kMachineDefault = -1;

// One row of the table: what a command code takes, answers and does.
struct CommandRow {
    uint16_t code = 0;
    int payloadBytes = 0;  // the length the command must carry, or kAnyLength; another fails it
    Form payload = Form::Bytes();
    Form reply = Form::None();
    int replyBytes = 0;    // fixed reply length (the stored value cut or padded); 0: as stored
    Conversion conversion = Conversion::Converted;
    // The stored value a payload writes and a reply answers; 0: the row's own code.
    uint16_t value = 0;
    // Replaces the default (store a non-empty payload, answer the stored value) when set.
    Handler handler{};
    // Status polls showing pending, then executing; kMachineDefault takes the machine's.
    int pendingPolls = kMachineDefault;
    int executingPolls = kMachineDefault;
};

// A number as the host holds it in memory.
template <typename T>
std::vector<uint8_t> HostBytes(T value) {
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    return std::vector<uint8_t>(p, p + sizeof value);
}

// Rows every machine answers: device-file sizes, reads and writes, the system report and
// device-ID texts by bulk, and texts by index.
std::vector<CommandRow> GenericCommands();

// The three rows of a device file stored under readCode: the size query (a number of
// sizeBytes, 4 or 2), the read (pieces of up to 4096 bytes and one final byte) and the
// write (as many bulk OUT bytes as the file holds).
std::vector<CommandRow> DeviceFileCommands(uint16_t sizeCode, uint16_t readCode, uint16_t writeCode, int sizeBytes = 4);
// A text stored under the command's code, sent by bulk in pieces of up to 2048 bytes, the
// last ending with NUL.
CommandRow TextByBulkCommand(uint16_t textCode);

// The read code that stores device file `which` (0 parameter file, 1 second file).
uint16_t DeviceFileCode(int which);

}  // namespace devsim
