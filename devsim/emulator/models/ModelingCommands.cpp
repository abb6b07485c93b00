/*
 * Builds the command rows of the KTR mills. ModelingCommands lists positions, moves, load checks
 * and value rows. KtrCommands returns those modeling rows, then a shared set of panel and job
 * rows, then each product's own rows, for "KTR-6H" or "KTR-72C" only. Row is the one constructor:
 * Answer fixes a row as a pure getter, and Take fixes it as a pure setter.
 */
#include "devsim/emulator/models/ModelingCommands.h"

namespace devsim {
namespace {

// A command that takes `payloadBytes` of `payload` and stores them under `value` (its
// own code when 0), or answers `replyBytes` of what is stored as `reply`.
CommandRow Row(uint16_t code, int payloadBytes, Form payload, Form reply = Form::None(), int replyBytes = 0,
               uint16_t value = 0) {
    return {.code = code, .payloadBytes = payloadBytes, .payload = payload, .reply = reply, .replyBytes = replyBytes,
            .value = value};
}

CommandRow Answer(uint16_t code, Form reply, int replyBytes) { return Row(code, 0, Form::None(), reply, replyBytes); }
CommandRow Take(uint16_t code, int payloadBytes, Form payload, uint16_t value = 0) {
    return Row(code, payloadBytes, payload, Form::None(), 0, value);
}

// Six int32 per position, 24 bytes; 0x25B answers twice that, 48 bytes.
constexpr int kPositionBytes = 24;

}  // namespace

std::vector<CommandRow> ModelingCommands() {
    // 2 + 2 + six times 4 makes 28 bytes, the payload length of 0x260, 0x262 and 0x263.
    const Form move = Form::Record({2, 2, 4, 4, 4, 4, 4, 4});
    const Form loadCheck = Form::Record({2, 2, 4});
    // 4 + 4 + four times 2 makes 16 bytes, the reply length of 0x326 and 0x327.
    const Form spindleTime = Form::Record({4, 4, 2, 2, 2, 2});
    std::vector<CommandRow> rows = {
        Answer(0x25B, Form::Int32s(), 2 * kPositionBytes),
        Take(0x260, 28, move),
        Take(0x262, 28, move),
        Take(0x263, 28, move),
        Take(0x285, kPositionBytes, Form::Int32s(), 0x284),
        Answer(0x326, spindleTime, 16),
        Answer(0x327, spindleTime, 16),
        Take(0x336, 0, Form::None()),
        Take(0x337, 0, Form::None()),
        Answer(0x3000, Form::Int32s(), 4),
        Answer(0x3001, Form::Int32s(), 4),
        Take(0x3002, 4, Form::Int32s()),
        Answer(0x3003, Form::Int32s(), 8),
        Take(0x3004, 4, Form::Int32s(), 0x3000),
        Answer(0x3008, Form::Int16s(), 0),
        Take(0x3500, 2, Form::Int16s()),
        Take(0x3501, 6, Form::Int16s()),
        Take(0x3680, 1, Form::Bytes(), 0x3684),
        Take(0x3681, 1, Form::Bytes()),
        Answer(0x3682, Form::Int32s(), 4),
        Take(0x3683, 4, Form::Int32s(), 0x3682),
        Answer(0x3684, Form::Bytes(), 1),
    };
    // Because 0x285 stores under 0x284, what 0x285 takes is what 0x284 answers.
    for (uint16_t code : {0x250, 0x251, 0x252, 0x253, 0x284}) rows.push_back(Answer(code, Form::Int32s(), kPositionBytes));
    // Six rows, 0x350 to 0x355 inclusive, each taking one 8-byte load-check record.
    for (uint16_t code = 0x350; code <= 0x355; ++code) rows.push_back(Take(code, 8, loadCheck));
    return rows;
}

std::vector<CommandRow> KtrCommands(const std::string& product) {
    std::vector<CommandRow> own;
    // Any other product returns before the modeling rows are built.
    if (product == "KTR-6H") {
        own = {Answer(0x3FFF, Form::Text(), 0), Take(0x3FFE, 1, Form::Bytes()), Take(0x3FE8, 1, Form::Bytes())};
    } else if (product == "KTR-72C") {
        own = {Take(0x3FF6, 1, Form::Bytes()), Take(0x3FEB, 1, Form::Bytes())};
    } else {
        return {};
    }
    std::vector<CommandRow> rows = ModelingCommands();
    const std::vector<CommandRow> shared = {
        Take(0x231, 2, Form::Bytes()),
        Take(0x232, 4, Form::Int32s()),
        Take(4, 0, Form::None()),
        Take(0x272, 0, Form::None()),
        Take(0x273, 0, Form::None()),
        Take(0x291, 1, Form::Bytes()),
        Take(0x2FFF, 1, Form::Bytes()),
    };
    rows.insert(rows.end(), shared.begin(), shared.end());
    // The product's own rows go last, after the shared ones.
    rows.insert(rows.end(), own.begin(), own.end());
    return rows;
}

}  // namespace devsim
