#include "CommandTable.h"

#include <algorithm>

namespace devsim {
namespace {

constexpr size_t kTextPiece = 2048;
constexpr size_t kFilePiece = 4096;

std::vector<uint8_t> Int32Bytes(int32_t v) {
    std::vector<uint8_t> bytes(sizeof v);
    std::copy_n(reinterpret_cast<const uint8_t*>(&v), sizeof v, bytes.begin());
    return bytes;
}

CommandRow FileSize(uint16_t sizeCode, uint16_t readCode) {
    return {.code = sizeCode, .reply = Form::Int32s(), .handler = [readCode](Exchange& e) {
                e.reply = Int32Bytes(static_cast<int32_t>(e.machine.values[readCode].size()));
            }};
}

// The file in pieces, then the one byte the host reads to end the transfer.
CommandRow FileRead(uint16_t readCode) {
    return {.code = readCode, .handler = [](Exchange& e) {
                e.SendByBulk(e.machine.values[e.code], kFilePiece);
                e.SendByBulk({0}, 1);
            }};
}

CommandRow FileWrite(uint16_t writeCode, uint16_t readCode) {
    return {.code = writeCode, .handler = [readCode](Exchange& e) {
                e.ReceiveByBulk(readCode, e.machine.values[readCode].size());
            }};
}

// The host reads until a piece ends with NUL, so the text always carries one.
CommandRow TextByBulk(uint16_t textCode) {
    return {.code = textCode, .handler = [](Exchange& e) {
                std::vector<uint8_t> text = e.machine.values[e.code];
                if (text.empty() || text.back() != 0) text.push_back(0);
                e.SendByBulk(std::move(text), kTextPiece);
            }};
}

}  // namespace

void Form::ReverseFields(std::vector<uint8_t>& data) const {
    if (widths_.empty()) return;
    size_t pos = 0;
    for (size_t field = 0;; field = (field + 1) % widths_.size()) {
        const size_t width = widths_[field];
        if (pos + width > data.size()) return;
        std::reverse(data.begin() + pos, data.begin() + pos + width);
        pos += width;
    }
}

uint16_t DeviceFileCode(int which) { return which == 0 ? code::kParameterFileRead : code::kSecondFileRead; }

std::vector<CommandRow> GenericCommands() {
    std::vector<CommandRow> rows = {
        FileSize(code::kParameterFileSize, code::kParameterFileRead),
        FileSize(code::kSecondFileSize, code::kSecondFileRead),
        FileRead(code::kParameterFileRead),
        FileRead(code::kSecondFileRead),
        FileWrite(code::kParameterFileWrite, code::kParameterFileRead),
        FileWrite(code::kSecondFileWrite, code::kSecondFileRead),
        TextByBulk(code::kSystemReport),
        TextByBulk(code::kDeviceIdText),
    };
    for (uint16_t c = code::kTextByIndex; c <= 0x1FF; ++c) rows.push_back({.code = c, .reply = Form::Text()});
    return rows;
}

}  // namespace devsim
