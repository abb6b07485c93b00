/*
 * Implements the older-protocol engine's printer operations over the current port. Most exchanges
 * take the port lock for kLockTimeoutMs, run a command, and then read or write data through the
 * port. A failed lock, command or transfer ends the call with false or -1 before anything further
 * is sent. The parameter file is sized first by a separate query and then moved in pieces of at
 * most kFilePieceSize bytes. The family values are reached by adding a checked index to a base
 * code.
 */
#include "devapi/models/zpm17/PlixenRemoteController.h"

#include <algorithm>
#include <cstring>

#include "devapi/frame/ByteOrder.h"
#include "devapi/models/zpm17/ZPM17CommandCodes.h"

namespace {

// Family indices are one-based, so 1 to kValueFamilySize (9) pass while 0 and 10 fail.
bool InFamily(int i) { return i >= 1 && i <= CPlixenRemoteController::kValueFamilySize; }

}  // namespace

PlixenStatus CPlixenRemoteController::ReadPlixenStatus() {
    // The engine keeps state and flags (and the reply length in the flags' top byte);
    // byte 0 carries nothing the library uses.
    const DeviceStatus status = GetStatus();
    return {{0, static_cast<uint8_t>(status.state), static_cast<uint8_t>(status.flags),
             static_cast<uint8_t>(status.flags >> 24)}};
}

int CPlixenRemoteController::GetStatusRecord(void* buffer, int size) {
    if (size < 0 || (!buffer && size > 0)) return -1;  // nowhere to put the record
    PortLock lock(CurrentPort(), kLockTimeoutMs);
    if (!lock) return -1;
    // Any negative port result is folded into -1, so callers see one failure value.
    const int got = CurrentPort()->QueryData(framequery::kStatusRecord, buffer, size);
    return got < 0 ? -1 : got;
}

bool CPlixenRemoteController::GetFirmwareVersion(std::string& text) {
    // This machine announces the reply only after it has accepted the command.
    PortLock lock(CurrentPort(), kLockTimeoutMs);
    if (!lock || !ExecuteCommand(framecmd::kTextByIndex)) return false;
    // The announced length caps the read below, so a 10-byte reply reads 10 bytes even when
    // kTextReplySize is larger; zero or a failure ends the call.
    const int announced = WaitReplyLength();
    if (announced <= 0) return false;
    char reply[kTextReplySize] = {};
    if (CurrentPort()->QueryData(framequery::kReplyData, reply, std::min(announced, kTextReplySize)) < 1) return false;
    // strnlen stops at the first NUL or at the buffer's end, so an unterminated reply still gives
    // bounded text.
    text.assign(reply, strnlen(reply, sizeof reply));
    return true;
}

bool CPlixenRemoteController::ReadSystemReport(DeviceFile& file) {
    std::string text;
    // The report is read in full first; nothing is appended unless that read succeeds.
    return ReadTextByBulk(zpm17cmd::kSystemReport, text) && file.Append(text.c_str(), text.size() + 1);
}

int CPlixenRemoteController::ParameterFileSize() {
    int16_t size = 0;
    if (!QueryInt16Array(zpm17cmd::kParameterSize, &size, 1)) return -1;
    // The value goes through uint16_t so a size of 0xFFFF reads as 65535 rather than -1, which
    // would look like a failure.
    return static_cast<uint16_t>(size);
}

bool CPlixenRemoteController::ReadParameterFile(DeviceFile& file) {
    // The size is queried as its own exchange before the lock is taken for the read.
    const int size = ParameterFileSize();
    if (size < 0) return false;
    PortLock lock(CurrentPort(), kLockTimeoutMs);
    if (!lock || !ExecuteCommand(zpm17cmd::kParameterRead)) return false;
    uint8_t piece[kFilePieceSize];
    for (int remaining = size; remaining > 0;) {
        // Each piece asks for no more than what remains, so a 2500-byte file read in 1024-byte
        // pieces arrives as 1024, 1024 and 452.
        const int got = BulkInPiece(piece, std::min(remaining, kFilePieceSize), false);
        if (got < 0 || !file.Append(piece, static_cast<size_t>(got))) return false;
        remaining -= got;
    }
    uint8_t trailer = 0;
    // Its result is not checked, so the call succeeds once the file's bytes are in.
    CurrentPort()->BulkIn(&trailer, 1);  // the machine ends the transfer with one more byte
    return true;
}

bool CPlixenRemoteController::WriteParameterFile(const std::vector<uint8_t>& data) {
    const int size = ParameterFileSize();
    // A length mismatch returns before any command is sent, so the machine never starts a write
    // here that the data cannot fill.
    if (size < 0 || static_cast<size_t>(size) != data.size()) return false;
    PortLock lock(CurrentPort(), kLockTimeoutMs);
    if (!lock || !ExecuteCommand(zpm17cmd::kParameterWrite)) return false;
    for (size_t offset = 0; offset < data.size();) {
        const size_t piece = std::min(data.size() - offset, static_cast<size_t>(kFilePieceSize));
        // A failed piece returns at once, and the pieces already sent stay sent.
        if (!CurrentPort()->BulkOut(data.data() + offset, static_cast<int>(piece))) return false;
        offset += piece;
    }
    return true;
}

bool CPlixenRemoteController::SetFamilyValue(int i, int32_t value) {
    // The code is the base plus the index, so i = 1 writes 0x5109 and i = 9 writes 0x5111.
    return InFamily(i) && SendInt32(static_cast<uint16_t>(zpm17cmd::kFamilyWrite + i), value, true);
}

bool CPlixenRemoteController::GetFamilyValue(int i, int32_t* value) {
    if (!InFamily(i) || !value) return false;
    int32_t read = 0;
    // The value is read into a local, so *value is left untouched on failure; i = 1 reads 0x5100.
    if (!QueryInt32Array(static_cast<uint16_t>(zpm17cmd::kFamilyRead + i), &read, 1)) return false;
    *value = read;
    return true;
}

bool CPlixenRemoteController::EndUpdateMode(int32_t value) {
    // The value is put into the machine's byte order, as recorded in byteSwapped_, and then sent
    // as four raw bytes.
    const int32_t wire = SwapIf(byteSwapped_, value);
    return SendCommandNoWait(zpm17cmd::kEndUpdateMode, &wire, sizeof wire);
}
