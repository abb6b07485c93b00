/*
 * Builds the KTR-6's command rows: the shared modeling rows followed by eight rows of its own, or
 * an empty list for any other product name.
 */
#include "devsim/emulator/models/Ktr6Commands.h"

#include "devsim/emulator/models/ModelingCommands.h"

namespace devsim {

std::vector<CommandRow> Ktr6Commands(const std::string& product) {
    // The name must match exactly, so "KTR-6H" gets nothing here; KtrCommands supplies its rows.
    if (product != "KTR-6") return {};
    std::vector<CommandRow> rows = ModelingCommands();
    const std::vector<CommandRow> own = {
        {.code = 0x231, .payloadBytes = 2, .payload = Form::Bytes()},
        {.code = 0x232, .payloadBytes = 4, .payload = Form::Int32s()},
        {.code = 4, .payloadBytes = 0, .payload = Form::None()},
        {.code = 0x273, .payloadBytes = 0, .payload = Form::None()},
        {.code = 0x2FFF, .payloadBytes = 1, .payload = Form::Bytes()},
        {.code = 0x3FFD, .payloadBytes = 1, .payload = Form::Bytes()},
        {.code = 0x3FFE, .payloadBytes = 0, .payload = Form::None(), .reply = Form::Int32s(), .replyBytes = 4},
        {.code = 0x3FFF, .payloadBytes = 4, .payload = Form::Int32s()},
    };
    // None of the own codes repeats a modeling code, so appending adds rows and does not shadow
    // any.
    rows.insert(rows.end(), own.begin(), own.end());
    return rows;
}

}  // namespace devsim
