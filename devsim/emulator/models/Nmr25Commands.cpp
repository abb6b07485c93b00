/*
 * Builds the NMR-25's command rows. Most are getter and setter pairs linked through `value`, so a
 * value written reads back. Arrive, CancelByte and SettingAnswer attach handlers that read and
 * write e.machine.values directly. Arrive keeps the position 0x252 and, for a scan, the touch
 * result 0x3503 in step with a move's target. SettingAnswer sizes a setting's reply from a single
 * byte stored under 0x3F03 or 0x3F04.
 */
#include "devsim/emulator/models/Nmr25Commands.h"

namespace devsim {
namespace {

// There are 256 settings, each with four codes: the text getter at 0x3B00 to 0x3BFF, the text
// setter at 0x3C00 to 0x3CFF, the list getter at 0x3D00 to 0x3DFF and the list setter at 0x3E00 to
// 0x3EFF.
constexpr int kSettings = 256;
constexpr uint16_t kSettingCount = 0x3F03;   // int32 per list, besides the value
constexpr uint16_t kSettingLength = 0x3F04;  // bytes per text
// Offsets are answered at 0x3600 to 0x363F and written through 0x3640 to 0x367F, which ends just
// below 0x3680.
constexpr int kStockerCodes = 0x40;

// Answers what is stored under `value` (its own code when 0), cut or padded to `bytes`.
CommandRow Answer(uint16_t code, Form form, int bytes, Conversion conversion = Conversion::Converted, uint16_t value = 0) {
    return {.code = code, .payloadBytes = 0, .payload = Form::None(), .reply = form, .replyBytes = bytes,
            .conversion = conversion, .value = value};
}

// Takes a payload of `bytes` and stores it under `value` (its own code when 0).
CommandRow Take(uint16_t code, int bytes, Form form, uint16_t value = 0, Conversion conversion = Conversion::Converted) {
    return {.code = code, .payloadBytes = bytes, .payload = form, .conversion = conversion, .value = value};
}

CommandRow Act(uint16_t code) { return {.code = code, .payloadBytes = 0, .payload = Form::None()}; }

// A setting's field: (count + extra) units, the count being the byte stored under sizeCode.
CommandRow SettingAnswer(uint16_t code, Form form, Conversion conversion, uint16_t sizeCode, size_t unitBytes, size_t extra) {
    // The row's reply length is 0 because the handler sets the length itself.
    CommandRow row = Answer(code, form, 0, conversion);
    row.handler = [=](Exchange& e) {
        // An empty size entry counts as a count of zero.
        const std::vector<uint8_t>& size = e.machine.values[sizeCode];
        e.reply = e.machine.values[e.code];
        // For a text with length byte 10, the reply is 1 * (10 + 0) = 10 bytes. For a list with
        // count byte 3, it is 4 * (3 + 1) = 16 bytes. A shorter stored value is padded with zero
        // bytes, and a longer one is cut.
        e.reply.resize(unitBytes * ((size.empty() ? 0 : size[0]) + extra));
    };
    return row;
}

// The move payload {uint16 speed, uint16 0, six int32} and the load check {uint16, uint16, int32}.
Form MoveForm() { return Form::Record({2, 2, 4, 4, 4, 4, 4, 4}); }
// 2 + 2 + 4 makes 8 bytes, the payload of 0x350 to 0x353.
Form LoadCheckForm() { return Form::Record({2, 2, 4}); }

// A move or scan arrives at its target: where the machine stands (0x252) afterwards.
CommandRow Arrive(uint16_t code) {
    // The 28-byte move record is a uint16 speed, a uint16 zero and six int32.
    CommandRow row = Take(code, 28, MoveForm());
    row.handler = [](Exchange& e) {
        e.machine.values[e.code] = e.payload;
        // Skipping the first 4 bytes (speed and zero word) leaves the six int32, 24 bytes, exactly
        // the length that 0x252 answers.
        e.machine.values[0x252].assign(e.payload.begin() + 4, e.payload.end());
        // A scan touches at its target.
        if (e.code == 0x264) {
            // The result is four zero bytes followed by the 24 target bytes, 28 bytes in all,
            // matching the reply length of 0x3503.
            std::vector<uint8_t> result(4, 0);
            result.insert(result.end(), e.payload.begin() + 4, e.payload.end());
            e.machine.values[0x3503] = result;
        }
    };
    return row;
}

// The machine's cancel byte: 0 once it has cancelled a correction, 1 until then.
CommandRow CancelByte() {
    CommandRow row = Answer(0x3FD8, Form::Bytes(), 1);
    row.handler = [](Exchange& e) {
        const auto it = e.machine.values.find(e.code);
        // Until something is stored under 0x3FD8, the answer is the single byte 1; after that it
        // is whatever is stored.
        e.reply = it == e.machine.values.end() ? std::vector<uint8_t>{1} : it->second;
    };
    return row;
}

}  // namespace

std::vector<CommandRow> Nmr25Commands() {
    // The distance correction rows 0x281 and 0x283 store into 0x280 and 0x282, so written values
    // read back. Here 0x3002 stores into 0x3001, whereas the modeling rows store it under its own
    // code.
    std::vector<CommandRow> rows = {
        Answer(0x250, Form::Int32s(), 24),
        Answer(0x251, Form::Int32s(), 24),
        Answer(0x252, Form::Int32s(), 24),
        Answer(0x253, Form::Int32s(), 24),
        Answer(0x25B, Form::Int32s(), 48),
        Take(0x260, 28, MoveForm()),
        Take(0x262, 28, MoveForm()),
        Arrive(0x263),
        Arrive(0x264),
        Answer(0x3503, Form::Int32s(), 28),
        Take(0x266, 2, Form::Int16s()),
        Act(0x267),
        Act(0x273),
        Answer(0x280, Form::Int32s(), 48),
        Take(0x281, 48, Form::Int32s(), 0x280),
        Answer(0x282, Form::Int32s(), 48),
        Take(0x283, 48, Form::Int32s(), 0x282),
        Answer(0x284, Form::Int32s(), 24),
        Take(0x285, 24, Form::Int32s(), 0x284),
        Answer(0x310, Form::Int32s(), 4),
        Take(0x311, 4, Form::Int32s(), 0x310),
        Answer(0x3000, Form::Int32s(), 4),
        Answer(0x3001, Form::Int32s(), 4),
        Take(0x3002, 4, Form::Int32s(), 0x3001),
        Take(0x3004, 4, Form::Int32s(), 0x3000),
        Answer(0x3008, Form::Int16s(), 8),
        Answer(0x326, Form::Record({4, 4, 2, 2, 2, 2}), 16),
        Answer(0x327, Form::Record({4, 4, 2, 2, 2, 2}), 16),
        Act(0x336),
        Act(0x337),
        Take(0x3680, 1, Form::Bytes(), 0x3684),
        Take(0x3681, 1, Form::Bytes()),
        Answer(0x3682, Form::Int32s(), 4),
        Take(0x3683, 4, Form::Int32s(), 0x3682),
        Answer(0x3684, Form::Bytes(), 1),
        Answer(kSettingCount, Form::Bytes(), 1),
        Answer(kSettingLength, Form::Bytes(), 1),
        Answer(0x3FD5, Form::Int32s(), 24),
        Take(0x3FD6, 24, Form::Int32s(), 0x3FD5),
        Act(0x3FD7),
        Take(0x3FDB, 1, Form::Bytes()),
        Answer(0x3FDC, Form::Int32s(), 4),
        Take(0x3FDD, 4, Form::Int32s(), 0x3FDC),
        Take(0x3FEC, 8, Form::Int32s()),
        // The automatic correction.
        Take(0x276, 1, Form::Bytes()),
        Act(0x3FDA),
        Act(0x3FD9),
        CancelByte(),
        Act(4),
        Take(0x291, 1, Form::Bytes()),
        Take(0x3FDF, 2, Form::Int16s()),
        Act(0x3FE2),
        Answer(0x3FE1, Form::Int32s(), 12),
        Act(0x3FE5),
        Answer(0x3A01, Form::Int32s(), 4),
        Take(0x3FED, 1, Form::Bytes()),
        Act(0x3007),
        Take(0x3FE7, 4, Form::Int32s()),
        Take(0x3FEF, 4, Form::Int32s()),
        Take(0x3FE4, 12, Form::Int32s()),
    };
    // Only four load-check axes, 0x350 to 0x353, against six in the modeling rows.
    for (uint16_t axis = 0; axis < 4; ++axis) rows.push_back(Take(static_cast<uint16_t>(0x350 + axis), 8, LoadCheckForm()));
    for (uint16_t i = 0; i < kStockerCodes; ++i) {
        const auto offsetCode = static_cast<uint16_t>(0x3600 + i);
        rows.push_back(Answer(offsetCode, Form::Int32s(), 12));
        // Each setter stores under its place's offset code, so reading 0x3600 + i returns what
        // 0x3640 + i wrote.
        rows.push_back(Take(static_cast<uint16_t>(0x3640 + i), 12, Form::Int32s(), offsetCode));
    }
    // Starting i at 1 makes the four code ranges begin at the round values 0x3B00, 0x3C00, 0x3D00
    // and 0x3E00.
    for (uint16_t i = 1; i <= kSettings; ++i) {
        const auto textCode = static_cast<uint16_t>(0x3AFF + i);
        const auto listCode = static_cast<uint16_t>(0x3CFF + i);
        // Text replies count one byte per unit with no extra unit; list replies count int32 units
        // plus one extra.
        rows.push_back(SettingAnswer(textCode, Form::Bytes(), Conversion::Raw, kSettingLength, 1, 0));
        // This file's Take takes `value` before `conversion`, so the raw text setter stores into
        // its text getter.
        rows.push_back(Take(static_cast<uint16_t>(0x3BFF + i), kAnyLength, Form::Bytes(), textCode, Conversion::Raw));
        rows.push_back(SettingAnswer(listCode, Form::Int32s(), Conversion::Converted, kSettingCount, 4, 1));
        rows.push_back(Take(static_cast<uint16_t>(0x3DFF + i), kAnyLength, Form::Int32s(), listCode));
    }
    return rows;
}

}  // namespace devsim
