/*
 * Emulates the machine behind a USB function. ControlOut checks a command's header and hands it to
 * RunCommand, which converts the payload to host order, runs the row's handler or the store
 * default, converts the reply to wire form and records everything in `progress_`. Each status poll
 * in ReadStatus reports the current phase and then steps it from Pending through Executing to Done
 * or Failed. Accept releases the reply and the bulk transfers only when the command is accepted.
 * Every public entry point takes `mutex_`, and the private helpers and both hooks run while it is
 * held.
 */
#include "devsim/emulator/MachineEmulator.h"

#include <algorithm>

#include "devapi/include/RemoteTypes.h"

namespace devsim {
namespace {

constexpr uint8_t kCommandRequest = 1;
constexpr uint8_t kDeviceIdRequest = 0;
constexpr size_t kHeaderBytes = 4;
constexpr size_t kMaxAnnouncedReply = 0xFF;

template <typename T>
void Append(std::vector<uint8_t>& bytes, T value) {
    const std::vector<uint8_t> number = HostBytes(value);
    bytes.insert(bytes.end(), number.begin(), number.end());
}

// Copies at most `length` bytes to the host; the count.
int Give(const std::vector<uint8_t>& bytes, size_t length, uint8_t* data) {
    const size_t n = std::min(bytes.size(), length);
    std::copy_n(bytes.begin(), n, data);
    return static_cast<int>(n);
}

}  // namespace

// The generic rows go in first, so AddCommand can later replace any of them by code. The device ID
// is stored with its NUL, so the bulk text row sends it without adding a second one.
MachineEmulator::MachineEmulator(MachineOptions options) : options_(std::move(options)) {
    for (CommandRow& row : GenericCommands()) table_[row.code] = std::move(row);
    const std::string id = DeviceIdText();
    machine_.values[code::kDeviceIdText].assign(id.begin(), id.end());
    machine_.values[code::kDeviceIdText].push_back(0);
}

std::string MachineEmulator::DeviceIdText() const {
    return "MFG:" + options_.manufacturer + ";MDL:" + options_.product + ";CMD:RAW;SN:" + options_.serialNumber + ";";
}

bool MachineEmulator::Present() const {
    std::lock_guard lock(mutex_);
    return present_;
}

int MachineEmulator::ControlIn(const UsbSetup& setup, uint8_t* data) {
    std::lock_guard lock(mutex_);
    if (!present_) return -1;
    // The class device-ID request is checked before the vendor filter, because every other
    // accepted request must be vendor IN with the command request.
    if (setup.requestType == kClassIn && setup.request == kDeviceIdRequest) return ReadDeviceId(data, setup.length);
    if (setup.requestType != kVendorIn || setup.request != kCommandRequest) return -1;
    switch (setup.value) {
    case kQueryStatus: return ReadStatus(data, setup.length);
    case kQueryProbe: return ReadProbe(data, setup.length);
    case kQueryReply: return ReadReply(data, setup.length);
    case kQueryStatusRecord: return ReadStatusRecord(data, setup.length);
    default: return -1;
    }
}

bool MachineEmulator::ControlOut(const UsbSetup& setup, const uint8_t* data) {
    std::lock_guard lock(mutex_);
    if (!present_) return false;
    if (setup.requestType != kVendorOut || setup.request != kCommandRequest || setup.length < kHeaderBytes) return false;
    // The header repeats request and code; a host that garbles it gets a stall, not a guess.
    const uint16_t code = setup.value;
    // For code 0x2E1, the header must be {1, 0x02, 0xE1, 0}.
    if (data[0] != setup.request || data[1] != (code >> 8) || data[2] != (code & 0xFF) || data[3] != 0) return false;
    // The refuseCommand setting stalls the OUT transfer before the command is recorded or run.
    if (faults_.refuseCommand && faults_.Touches(code)) return false;
    RunCommand(code, data + kHeaderBytes, setup.length - kHeaderBytes);
    return true;
}

int MachineEmulator::BulkIn(uint8_t* data, size_t length) {
    std::lock_guard lock(mutex_);
    if (!present_) return -1;
    if (faults_.bulkNeverReady) return 0;
    // Each such read returns 0 and uses up one of the counted empty reads.
    if (faults_.emptyBulkReads > 0) {
        --faults_.emptyBulkReads;
        return 0;
    }
    while (!bulkIn_.empty() && bulkIn_.front().sent >= bulkIn_.front().data.size()) bulkIn_.pop_front();
    if (bulkIn_.empty()) return 0;
    BulkSource& source = bulkIn_.front();
    // A read gives at most one piece. For a 5000-byte file with a limit of 4096 and a host asking
    // for 8192, the reads give 4096, then 904, then the 1-byte final source.
    const size_t n = std::min({length, source.pieceLimit, source.data.size() - source.sent});
    std::copy_n(source.data.begin() + source.sent, n, data);
    source.sent += n;
    return static_cast<int>(n);
}

bool MachineEmulator::BulkOut(const uint8_t* data, size_t length) {
    std::lock_guard lock(mutex_);
    if (!present_) return false;
    // A pending device-file write takes bulk OUT data before print data does.
    if (bulkOut_) {
        // More than the file holds is a host fault: stall and keep the file as it was.
        if (length > bulkOut_->size - bulkOut_->received.size()) return false;
        bulkOut_->received.insert(bulkOut_->received.end(), data, data + length);
        // The value is replaced only once exactly `size` bytes have arrived; until then the
        // partial data stays in `received`.
        if (bulkOut_->received.size() == bulkOut_->size) {
            machine_.values[bulkOut_->valueCode] = std::move(bulkOut_->received);
            bulkOut_.reset();
        }
        return true;
    }
    // Any command, or a whole job handed over, clears `bulkJobOpen_`. The next bulk OUT therefore
    // starts a new job, and the pieces after it append to that job.
    if (!bulkJobOpen_) printJobs_.push_back({});
    bulkJobOpen_ = true;
    printJobs_.back().data.insert(printJobs_.back().data.end(), data, data + length);
    if (bulkDataHook_) bulkDataHook_(machine_, data, length);
    return true;
}

void MachineEmulator::SetBulkDataHook(std::function<void(Machine&, const uint8_t*, size_t)> hook) {
    std::lock_guard lock(mutex_);
    bulkDataHook_ = std::move(hook);
}

const CommandRow* MachineEmulator::FindRow(uint16_t code) const {
    const auto it = table_.find(code);
    return it == table_.end() ? nullptr : &it->second;
}

void MachineEmulator::RunCommand(uint16_t code, const uint8_t* payload, size_t length) {
    if (pollHook_) pollHook_(machine_);
    std::vector<uint8_t> received(payload, payload + length);
    // Every command that reaches this point is recorded, including unknown codes. When the limit
    // is reached, the oldest entry is dropped.
    if (options_.keptCommands > 0) {
        if (commands_.size() >= options_.keptCommands) commands_.pop_front();
        commands_.push_back({code, received});
    }
    // Clearing `reply_` keeps a reply from the previous command from being announced or read for
    // this one.
    bulkJobOpen_ = false;
    reply_.clear();

    const CommandRow* row = FindRow(code);
    Exchange exchange{.code = code, .payload = std::move(received), .machine = machine_};
    // An unknown code or a payload of the wrong length fails the way a machine refuses it.
    const bool known = row && (row->payloadBytes == kAnyLength || static_cast<size_t>(row->payloadBytes) == length);
    if (known) {
        const bool converted = row->conversion == Conversion::Converted;
        // The handler sees the payload and writes the reply in host order only; the conversions on
        // both sides keep byte order out of the handlers.
        if (converted) ToOrFromWire(exchange.payload, row->payload);
        if (row->handler) {
            row->handler(exchange);
        } else {
            AnswerFromStore(*row, exchange);
        }
        if (converted) ToOrFromWire(exchange.reply, row->reply);
    }

    const bool touched = faults_.Touches(code);
    Progress p;
    p.phase = Phase::Pending;
    // A row's own poll counts override the machine's options.
    p.pendingLeft = row && row->pendingPolls != kMachineDefault ? row->pendingPolls : options_.pendingPolls;
    p.executingLeft = row && row->executingPolls != kMachineDefault ? row->executingPolls : options_.executingPolls;
    p.failAtAcceptance = !known || exchange.fail;
    p.failAtCompletion = touched && faults_.failAfterAcceptance;
    p.neverAccepted = touched && faults_.neverAccepted;
    p.neverCompleted = touched && faults_.neverCompleted;
    p.announce = !(touched && faults_.replyNeverAnnounced);
    p.replyShortBy = touched ? faults_.replyShortBy : 0;
    p.reply = std::move(exchange.reply);
    p.bulkIn = std::move(exchange.bulkIn);
    p.bulkOut = std::move(exchange.bulkOut);
    // This replaces any earlier command's progress, together with its reply and bulk transfers if
    // they were not yet released.
    progress_ = std::move(p);
    // With 0 pending polls, the first status poll already shows the command executing or done.
    if (progress_.pendingLeft <= 0 && !progress_.neverAccepted) Accept();
}

void MachineEmulator::AnswerFromStore(const CommandRow& row, Exchange& exchange) {
    auto& values = exchange.machine.values;
    const uint16_t key = row.value ? row.value : row.code;
    // An empty payload is a query. Only a non-empty payload stores, so this path can never store
    // an empty value.
    if (!exchange.payload.empty()) values[key] = exchange.payload;
    if (!row.reply.HasData()) return;
    const auto it = values.find(key);
    if (it != values.end()) {
        exchange.reply = it->second;
    } else if (row.reply.IsText()) {
        // A text form with nothing stored answers a single NUL; other forms answer an empty reply.
        exchange.reply = {0};
    }
    // The reply is cut, or padded with zero bytes, to `replyBytes`.
    if (row.replyBytes > 0) exchange.reply.resize(row.replyBytes);
}

void MachineEmulator::Accept() {
    // A failed command releases nothing. `reply_` stays as RunCommand cleared it, and earlier bulk
    // IN data stays queued.
    if (progress_.failAtAcceptance) {
        progress_.phase = Phase::Failed;
        return;
    }
    reply_ = std::move(progress_.reply);
    // `assign` replaces any bulk IN data the host had not read yet.
    if (!progress_.bulkIn.empty()) bulkIn_.assign(progress_.bulkIn.begin(), progress_.bulkIn.end());
    if (progress_.bulkOut) {
        bulkOut_ = std::move(progress_.bulkOut);
        // A zero-size write can receive no bulk OUT data, so it completes at once with an empty
        // value.
        if (bulkOut_->size == 0) {
            machine_.values[bulkOut_->valueCode].clear();
            bulkOut_.reset();
        }
    }
    if (progress_.executingLeft > 0 || progress_.neverCompleted) {
        progress_.phase = Phase::Executing;
    } else {
        progress_.phase = progress_.failAtCompletion ? Phase::Failed : Phase::Done;
    }
}

uint32_t MachineEmulator::CurrentFlags() const {
    uint32_t flags = 0;
    switch (progress_.phase) {
    case Phase::Idle:
    case Phase::Done: break;
    case Phase::Pending: flags = DeviceStatus::kFlagPending; break;
    case Phase::Executing: flags = DeviceStatus::kFlagExecuting; break;
    case Phase::Failed: flags = DeviceStatus::kFlagFailed; break;
    }
    const bool accepted = progress_.phase == Phase::Executing || progress_.phase == Phase::Done;
    // The reply length sits in the top byte, only after acceptance, and is capped at 255: a
    // 300-byte reply announces 255.
    if (accepted && progress_.announce && !reply_.empty()) {
        flags |= static_cast<uint32_t>(std::min(reply_.size(), kMaxAnnouncedReply)) << 24;
    }
    return flags;
}

void MachineEmulator::AdvanceProgress() {
    if (progress_.phase == Phase::Pending) {
        // With the default 1 and 1, RunCommand leaves the command pending. The first poll shows
        // Pending and then accepts it. The second shows Executing and then marks it Done. The
        // third shows Done.
        if (!progress_.neverAccepted && --progress_.pendingLeft <= 0) Accept();
    } else if (progress_.phase == Phase::Executing) {
        if (!progress_.neverCompleted && --progress_.executingLeft <= 0) {
            progress_.phase = progress_.failAtCompletion ? Phase::Failed : Phase::Done;
        }
    }
}

int MachineEmulator::ReadStatus(uint8_t* data, uint16_t length) {
    if (pollHook_) pollHook_(machine_);
    // The flags are read before AdvanceProgress, so each poll reports the phase as it stood before
    // its own step.
    const uint32_t flags = CurrentFlags() | machine_.flags;
    AdvanceProgress();
    std::vector<uint8_t> status;
    if (options_.statusForm == StatusForm::Standard) {
        Append(status, machine_.state);
        Append(status, flags);
        ToOrFromWire(status, Form::Int32s());
    } else {
        // The older form is never converted. It carries the low byte of the state, the low byte of
        // the flags, and the reply length from bits 24–31.
        status = {0, static_cast<uint8_t>(machine_.state), static_cast<uint8_t>(flags), static_cast<uint8_t>(flags >> 24)};
    }
    if (faults_.shortStatus) status.pop_back();
    return Give(status, length, data);
}

int MachineEmulator::ReadStatusRecord(uint8_t* data, uint16_t length) {
    if (pollHook_) pollHook_(machine_);
    // Without a record the machine keeps itself, the answer is `statusRecord_`, which
    // SetStatusRecord already put in wire form.
    if (machine_.statusRecord.empty()) return Give(statusRecord_, length, data);
    std::vector<uint8_t> record = machine_.statusRecord;
    ToOrFromWire(record, machine_.statusRecordFields);
    return Give(record, length, data);
}

int MachineEmulator::ReadProbe(uint8_t* data, uint16_t length) const {
    const uint16_t version = options_.protocolVersion.value_or(options_.statusForm == StatusForm::Standard ? 1 : 0);
    std::vector<uint8_t> mark;
    // Only the mark is converted, so the host can learn the machine's byte order by comparing it.
    Append(mark, kByteOrderMark);
    ToOrFromWire(mark, Form::Int16s());
    std::vector<uint8_t> probe;
    Append(probe, version);  // the host reads the version unconverted
    probe.insert(probe.end(), mark.begin(), mark.end());
    return Give(probe, length, data);
}

int MachineEmulator::ReadReply(uint8_t* data, uint16_t length) {
    // The reply can be read once; a second read gives nothing.
    std::vector<uint8_t> reply = std::move(reply_);
    reply_.clear();
    // A negative `replyShortBy` counts as 0, and the cut never exceeds the reply's size.
    reply.resize(reply.size() - std::min(reply.size(), static_cast<size_t>(std::max(progress_.replyShortBy, 0))));
    return Give(reply, length, data);
}

// IEEE-1284 form: a big-endian length that counts its own two bytes, then the text.
int MachineEmulator::ReadDeviceId(uint8_t* data, uint16_t length) const {
    const std::string text = DeviceIdText();
    // A 40-byte text gives a total of 42, sent as {0x00, 0x2A}.
    const size_t total = text.size() + 2;
    std::vector<uint8_t> id = {static_cast<uint8_t>(total >> 8), static_cast<uint8_t>(total & 0xFF)};
    id.insert(id.end(), text.begin(), text.end());
    return Give(id, length, data);
}

void MachineEmulator::ToOrFromWire(std::vector<uint8_t>& bytes, const Form& form) const {
    // The Bytes and Text forms have no widths, so ReverseFields leaves them unchanged.
    if (options_.byteSwapped) form.ReverseFields(bytes);
}

void MachineEmulator::AddCommand(CommandRow row) {
    std::lock_guard lock(mutex_);
    table_[row.code] = std::move(row);
}

void MachineEmulator::SetStateWord(uint32_t state) {
    std::lock_guard lock(mutex_);
    machine_.state = state;
}

uint32_t MachineEmulator::StateWord() const {
    std::lock_guard lock(mutex_);
    return machine_.state;
}

void MachineEmulator::SetStored(uint16_t code, std::vector<uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    machine_.values[code] = std::move(bytes);
}

void MachineEmulator::SetStoredInt32s(uint16_t code, const std::vector<int32_t>& values) {
    std::vector<uint8_t> bytes;
    for (int32_t v : values) Append(bytes, v);
    SetStored(code, std::move(bytes));
}

void MachineEmulator::SetStoredText(uint16_t code, const std::string& text) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    SetStored(code, std::move(bytes));
}

std::vector<uint8_t> MachineEmulator::Stored(uint16_t code) const {
    std::lock_guard lock(mutex_);
    const auto it = machine_.values.find(code);
    return it == machine_.values.end() ? std::vector<uint8_t>{} : it->second;
}

// DeviceFileCode maps 0 to the parameter file and any other value to the second file.
void MachineEmulator::SetDeviceFile(int which, std::vector<uint8_t> bytes) { SetStored(DeviceFileCode(which), std::move(bytes)); }

std::vector<uint8_t> MachineEmulator::DeviceFileContents(int which) const { return Stored(DeviceFileCode(which)); }

void MachineEmulator::SetStatusRecord(std::vector<uint8_t> bytes, Form fields) {
    std::lock_guard lock(mutex_);
    // This is converted once here, unlike `machine_.statusRecord`, which is converted at each
    // read.
    ToOrFromWire(bytes, fields);
    statusRecord_ = std::move(bytes);
}

void MachineEmulator::SetStatusPollHook(std::function<void(Machine&)> hook) {
    std::lock_guard lock(mutex_);
    pollHook_ = std::move(hook);
}

void MachineEmulator::Update(const std::function<void(Machine&)>& change) {
    std::lock_guard lock(mutex_);
    change(machine_);
}

void MachineEmulator::SetFaults(const Faults& faults) {
    std::lock_guard lock(mutex_);
    faults_ = faults;
}

void MachineEmulator::SetPresent(bool present) {
    std::lock_guard lock(mutex_);
    present_ = present;
}

std::vector<ReceivedCommand> MachineEmulator::Commands() const {
    std::lock_guard lock(mutex_);
    return {commands_.begin(), commands_.end()};
}

void MachineEmulator::ClearCommands() {
    std::lock_guard lock(mutex_);
    commands_.clear();
}

size_t MachineEmulator::PendingBulkIn() const {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    // Sums the unread bytes of every queued source, including pieces not yet requested.
    for (const BulkSource& source : bulkIn_) n += source.data.size() - source.sent;
    return n;
}

void MachineEmulator::ReceivePrintJob(std::vector<uint8_t> data, std::string documentName) {
    std::lock_guard lock(mutex_);
    // Closes any open bulk job, so a following bulk OUT starts a job of its own. The hook sees
    // this job's data in a single call.
    bulkJobOpen_ = false;
    if (bulkDataHook_) bulkDataHook_(machine_, data.data(), data.size());
    printJobs_.push_back({std::move(documentName), std::move(data)});
}

std::vector<PrintJob> MachineEmulator::PrintJobs() const {
    std::lock_guard lock(mutex_);
    return printJobs_;
}

}  // namespace devsim
