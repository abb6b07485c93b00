#pragma once
// A machine that answers the command protocol exactly as the real ones do: commands as
// vendor OUT requests with their 4-byte header, the status poll, replies announced in the
// status, the protocol probe, the device ID and bulk pieces, in either byte order and in
// either status form, with faults to inject. Progress is counted in status polls, not in
// time, so the same run behaves alike under a fake clock and in real time.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "devsim/emulator/CommandTable.h"
#include "devsim/emulator/UsbFunction.h"

namespace devsim {

enum class StatusForm {
    Standard,  // 8 bytes {state word, flag word}, protocol version 1
    Older,     // 4 bytes {unused, state, flags, reply length}, never converted, version 0
};

struct MachineOptions {
    std::string manufacturer = "Halvik";
    std::string product = "VSP-30T";
    std::string serialNumber = "EMU00001";
    bool byteSwapped = false;  // numbers in the order opposite to the host's
    StatusForm statusForm = StatusForm::Standard;
    std::optional<uint16_t> protocolVersion{};  // the status form's own when empty
    int pendingPolls = 1;    // status polls that show a new command pending
    int executingPolls = 1;  // then polls that show it executing
    // How many of the latest accepted commands `Commands` keeps; tests read them all, a
    // machine that runs for days (the demo) keeps only a few so it does not grow.
    size_t keptCommands = SIZE_MAX;
};

// Faults stay until replaced; the command faults touch only `onlyCode` when it is set.
struct Faults {
    std::optional<uint16_t> onlyCode{};
    bool refuseCommand = false;       // the command's OUT transfer stalls
    bool failAfterAcceptance = false; // the failed flag comes when execution would end
    bool neverAccepted = false;       // pending for ever
    bool neverCompleted = false;      // executing for ever
    bool replyNeverAnnounced = false; // the status never shows the reply's length
    int replyShortBy = 0;             // the reply read gives this many bytes fewer than announced
    bool shortStatus = false;         // status reads give one byte fewer than the form's size
    int emptyBulkReads = 0;           // bulk IN reads that give nothing before data flows again
    bool bulkNeverReady = false;      // every bulk IN read gives nothing

    bool Touches(uint16_t code) const { return !onlyCode || *onlyCode == code; }
};

struct ReceivedCommand {
    uint16_t code;
    std::vector<uint8_t> payload;  // as it came over the wire
};

struct PrintJob {
    std::string documentName;
    std::vector<uint8_t> data;
};

class MachineEmulator : public UsbFunction {
public:
    static constexpr uint8_t kVendorOut = 0x41;
    static constexpr uint8_t kVendorIn = 0xC1;
    static constexpr uint8_t kClassIn = 0xA1;
    static constexpr uint16_t kQueryStatus = 1;
    static constexpr uint16_t kQueryProbe = 2;
    static constexpr uint16_t kQueryReply = 3;
    static constexpr uint16_t kQueryStatusRecord = 256;
    static constexpr uint16_t kByteOrderMark = 0x1234;

    explicit MachineEmulator(MachineOptions options = {});

    int ControlIn(const UsbSetup& setup, uint8_t* data) override;
    bool ControlOut(const UsbSetup& setup, const uint8_t* data) override;
    int BulkIn(uint8_t* data, size_t length) override;
    bool BulkOut(const uint8_t* data, size_t length) override;
    bool Present() const override;
    std::string DeviceIdText() const override;
    std::string Manufacturer() const override { return options_.manufacturer; }
    std::string Product() const override { return options_.product; }
    std::string SerialNumber() const override { return options_.serialNumber; }

    // Adds a row, replacing the row of the same code.
    void AddCommand(CommandRow row);

    void SetStateWord(uint32_t state);
    uint32_t StateWord() const;
    // Stored values, in the host's byte order, keyed by the code that answers them.
    void SetStored(uint16_t code, std::vector<uint8_t> bytes);
    void SetStoredInt32s(uint16_t code, const std::vector<int32_t>& values);
    void SetStoredText(uint16_t code, const std::string& text);  // kept with its NUL
    std::vector<uint8_t> Stored(uint16_t code) const;
    // Device file 0 (parameter file) or 1 (second file).
    void SetDeviceFile(int which, std::vector<uint8_t> bytes);
    std::vector<uint8_t> DeviceFileContents(int which) const;
    // The extended status record (query 256), in the host's order; `fields` says which
    // numbers a machine of the other byte order reverses.
    void SetStatusRecord(std::vector<uint8_t> bytes, Form fields = Form::Bytes());

    // Runs at every status poll, status record read and command, before the answer is
    // made: the machine's own time, in which its jobs run and its sensors change. It runs
    // under the emulator's lock and must not call the emulator's own operations.
    void SetStatusPollHook(std::function<void(Machine&)> hook);

    // Runs for every piece of bulk OUT data that is not a device-file write (print data, a
    // firmware image sent in update mode), under the emulator's lock, like the poll hook.
    void SetBulkDataHook(std::function<void(Machine&, const uint8_t*, size_t)> hook);

    // Changes the machine's state under the emulator's lock, as a handler would.
    void Update(const std::function<void(Machine&)>& change);

    void SetFaults(const Faults& faults);
    void SetPresent(bool present);  // false: unplugged, every transfer stalls

    // Accepted commands, oldest first (the latest `keptCommands` of them).
    std::vector<ReceivedCommand> Commands() const;
    void ClearCommands();
    // Bulk IN bytes the host has not read yet.
    size_t PendingBulkIn() const;
    // A raw print job handed over whole (the simulator link prints a file this way).
    void ReceivePrintJob(std::vector<uint8_t> data, std::string documentName);
    // Whole jobs and raw print data that came by bulk OUT outside a device-file write.
    std::vector<PrintJob> PrintJobs() const;

private:
    enum class Phase { Idle, Pending, Executing, Done, Failed };
    // The last command's way through the status progression.
    struct Progress {
        Phase phase = Phase::Idle;
        int pendingLeft = 0;
        int executingLeft = 0;
        bool failAtAcceptance = false;
        bool failAtCompletion = false;
        bool neverAccepted = false;
        bool neverCompleted = false;
        bool announce = true;
        int replyShortBy = 0;
        // Released when the command is accepted.
        std::vector<uint8_t> reply;  // wire form
        std::vector<BulkSource> bulkIn;
        std::optional<BulkSink> bulkOut;
    };

    const CommandRow* FindRow(uint16_t code) const;
    void RunCommand(uint16_t code, const uint8_t* payload, size_t length);
    static void AnswerFromStore(const CommandRow& row, Exchange& exchange);
    void Accept();
    uint32_t CurrentFlags() const;
    void AdvanceProgress();
    int ReadStatus(uint8_t* data, uint16_t length);
    int ReadStatusRecord(uint8_t* data, uint16_t length);
    int ReadProbe(uint8_t* data, uint16_t length) const;
    int ReadReply(uint8_t* data, uint16_t length);
    int ReadDeviceId(uint8_t* data, uint16_t length) const;
    // Reverses the form's fields when the machine's order is not the host's.
    void ToOrFromWire(std::vector<uint8_t>& bytes, const Form& form) const;

    const MachineOptions options_;
    mutable std::mutex mutex_;
    std::map<uint16_t, CommandRow> table_;
    Machine machine_;
    std::function<void(Machine&)> pollHook_;
    std::function<void(Machine&, const uint8_t*, size_t)> bulkDataHook_;
    Progress progress_;
    Faults faults_;
    bool present_ = true;
    std::vector<uint8_t> reply_;  // the waiting reply, wire form
    std::deque<BulkSource> bulkIn_;
    std::optional<BulkSink> bulkOut_;
    std::vector<uint8_t> statusRecord_;  // wire form
    std::deque<ReceivedCommand> commands_;
    std::vector<PrintJob> printJobs_;
    bool bulkJobOpen_ = false;
};

}  // namespace devsim
