/*
 * Builds the command rows every emulated machine shares, and reverses number fields for a machine
 * of the other byte order. Form::ReverseFields walks the data field by field, cycling through the
 * form's widths. The device-file rows and the bulk text rows read `machine.values` when they run,
 * so they answer whatever is stored at that moment. GenericCommands joins two device-file triples,
 * the two bulk texts and the text-by-index rows.
 */
#include "devsim/emulator/CommandTable.h"

#include <algorithm>

namespace devsim {
namespace {

constexpr size_t kTextPiece = 2048;
constexpr size_t kFilePiece = 4096;

}  // namespace

void Form::ReverseFields(std::vector<uint8_t>& data) const {
    if (widths_.empty()) return;
    size_t pos = 0;
    // The field index wraps, so the widths repeat over the data. For widths {4, 2} and 9 bytes,
    // bytes 0–3 and then 4–5 are reversed; the next field would end at byte 10, so bytes 6–8 stay
    // as they are.
    for (size_t field = 0;; field = (field + 1) % widths_.size()) {
        const size_t width = widths_[field];
        if (pos + width > data.size()) return;
        std::reverse(data.begin() + pos, data.begin() + pos + width);
        pos += width;
    }
}

uint16_t DeviceFileCode(int which) { return which == 0 ? code::kParameterFileRead : code::kSecondFileRead; }

std::vector<CommandRow> DeviceFileCommands(uint16_t sizeCode, uint16_t readCode, uint16_t writeCode, int sizeBytes) {
    const bool narrow = sizeBytes == 2;
    // `values[readCode]` inserts an empty entry when none exists, so a file never set reports size
    // 0. The reply form lets RunCommand reverse the number on a swapped machine.
    CommandRow size{.code = sizeCode, .reply = narrow ? Form::Int16s() : Form::Int32s(), .handler = [readCode, narrow](Exchange& e) {
                        const size_t n = e.machine.values[readCode].size();
                        e.reply = narrow ? HostBytes(static_cast<uint16_t>(n)) : HostBytes(static_cast<int32_t>(n));
                    }};
    // The final byte is what the host's closing 1-byte read takes.
    CommandRow read{.code = readCode, .handler = [](Exchange& e) {
                        e.SendByBulk(e.machine.values[e.code], kFilePiece);
                        e.SendByBulk({0}, 1);
                    }};
    CommandRow write{.code = writeCode, .handler = [readCode](Exchange& e) {
                         // The write waits for exactly as many bytes as the file holds now. A file
                         // of size 0 makes Accept clear it at once.
                         e.ReceiveByBulk(readCode, e.machine.values[readCode].size());
                     }};
    return {size, read, write};
}

// The host reads until a piece ends with NUL, so the text always carries one.
CommandRow TextByBulkCommand(uint16_t textCode) {
    return {.code = textCode, .handler = [](Exchange& e) {
                std::vector<uint8_t> text = e.machine.values[e.code];
                // "AB" becomes "AB\0", "AB\0" stays as it is, and an absent value becomes a single
                // NUL.
                if (text.empty() || text.back() != 0) text.push_back(0);
                e.SendByBulk(std::move(text), kTextPiece);
            }};
}

std::vector<CommandRow> GenericCommands() {
    std::vector<CommandRow> rows = DeviceFileCommands(code::kParameterFileSize, code::kParameterFileRead, code::kParameterFileWrite);
    for (CommandRow& row : DeviceFileCommands(code::kSecondFileSize, code::kSecondFileRead, code::kSecondFileWrite)) {
        rows.push_back(std::move(row));
    }
    rows.push_back(TextByBulkCommand(code::kSystemReport));
    rows.push_back(TextByBulkCommand(code::kDeviceIdText));
    // Codes 0x101 through 0x1FF give 255 rows without a handler, so AnswerFromStore answers each
    // one with its stored text, or with a single NUL if none is stored.
    for (uint16_t c = code::kTextByIndex; c <= 0x1FF; ++c) rows.push_back({.code = c, .reply = Form::Text()});
    return rows;
}

}  // namespace devsim
