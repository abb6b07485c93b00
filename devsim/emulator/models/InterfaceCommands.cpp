#include "devsim/emulator/models/InterfaceCommands.h"

#include "devsim/emulator/MachineEmulator.h"
#include "devsim/emulator/models/Ktr6Commands.h"
#include "devsim/emulator/models/Lqb40Commands.h"
#include "devsim/emulator/models/ModelingCommands.h"
#include "devsim/emulator/models/Nmr25Commands.h"

namespace devsim {
namespace {

// A command without payload that only needs accepting (or completing).
CommandRow Action(uint16_t code) { return {.code = code, .payloadBytes = 0, .payload = Form::None()}; }

// A setter whose payload the machine stores under `value` (its own code when 0).
CommandRow Setter(uint16_t code, int bytes, Form form, Conversion conversion = Conversion::Converted, uint16_t value = 0) {
    return {.code = code, .payloadBytes = bytes, .payload = form, .conversion = conversion, .value = value};
}

// A query answering what is stored under its code, cut or padded to `bytes` (0: as stored).
CommandRow Query(uint16_t code, Form form, int bytes, Conversion conversion = Conversion::Converted) {
    return {.code = code, .payloadBytes = 0, .payload = Form::None(), .reply = form, .replyBytes = bytes, .conversion = conversion};
}

CommandRow Int32Query(uint16_t code) { return Query(code, Form::Int32s(), 4); }
CommandRow Int32Setter(uint16_t code, uint16_t value = 0) {
    return Setter(code, 4, Form::Int32s(), Conversion::Converted, value);
}
CommandRow TextQuery(uint16_t code) { return Query(code, Form::Text(), 0); }

// Positions answer three int32 {X, Y, Z}.
CommandRow PositionQuery(uint16_t code) { return Query(code, Form::Int32s(), 12); }
// The move payload {uint16 speed, uint16 0, int32 0, int32 0, int32 Z}.
CommandRow Move(uint16_t code) { return Setter(code, 16, Form::Record({2, 2, 4, 4, 4})); }

}  // namespace

std::vector<CommandRow> RemoteInterfaceCommands() {
    return {
        // Control interface.
        TextQuery(0x200),
        TextQuery(0x202),
        Int32Query(0x207),
        TextQuery(0x211),
        Int32Query(0x230),
        Int32Query(0x23A),
        Int32Setter(0x23F),
        Int32Setter(0x240),
        Int32Setter(0x241),
        Action(0x274),
        Int32Setter(0x275),
        Setter(0x290, 48, Form::Int32s()),
        Action(0x2E6),
        // Service interface: the setters of serial number, USB ID, system mode and the
        // raw values store what their getters answer.
        Setter(0x201, kAnyLength, Form::Text(), Conversion::Raw, 0x200),
        Setter(0x203, kAnyLength, Form::Text(), Conversion::Raw, 0x202),
        Int32Query(0x205),
        Setter(0x206, 8, Form::Int32s()),
        Int32Query(0x208),
        Int32Setter(0x209, 0x208),
        Int32Query(0x20A),
        Int32Setter(0x20B, 0x20A),
        Query(0x20D, Form::Bytes(), 12, Conversion::Raw),
        Setter(0x20E, 12, Form::Bytes(), Conversion::Raw, 0x20D),
        Query(0x20F, Form::Bytes(), 6, Conversion::Raw),
        Setter(0x210, 6, Form::Bytes(), Conversion::Raw, 0x20F),
        Setter(0x277, 1, Form::Bytes()),
        Int32Setter(0x279),
        Setter(0x29A, 1, Form::Bytes()),
        Action(0x29B),
        Action(0x29C),
        Query(0x2C1, Form::Int16s(), 0),
        Setter(0x2C2, kAnyLength, Form::Int16s()),
        Query(0x2C3, Form::Int16s(), 4),
        Action(0x2C4),
        Query(0x2C8, Form::Int16s(), 4),
        Action(0x2E5),
        // Production interface.
        Action(0x2E3),
        Action(0x2E4),
        Action(0x2F3),
        Action(0x2F4),
    };
}

std::vector<CommandRow> Vsp30tCommands() {
    std::vector<CommandRow> rows = {
        PositionQuery(0x250),
        PositionQuery(0x251),
        PositionQuery(0x252),
        PositionQuery(0x253),
        PositionQuery(0x25E),
        PositionQuery(0x7FC1),
        Setter(0x25F, 12, Form::Int32s()),
        Move(0x260),
        Move(0x262),
        Move(0x263),
        Setter(0x3500, 2, Form::Int16s()),
        Setter(0x352, 8, Form::Record({2, 2, 4})),
        Action(0x270),
        Action(0x271),
        Action(0x273),
        Action(0x7FC3),
        Action(0x7FC4),
        Action(0x7FFC),
        Action(0x7FFF),
        Setter(0x7FC5, 2, Form::Bytes()),
        Setter(0x7FC7, 1, Form::Bytes()),
        Query(0x7FD6, Form::Int32s(), 0),
        Query(0x7FD8, Form::Bytes(), 8, Conversion::Raw),
        Query(0x7FFA, Form::Record({4, 4, 2, 2, 2, 2}), 16),
        Query(0x7FFD, Form::Record({4, 4, 2, 2, 2, 2}), 16),
        Int32Setter(0x7FFB),
        Int32Setter(0x7FFE),
        Int32Query(0x7FBB),
        Int32Setter(0x7FBC),
        Int32Query(0x7FBD),
        Int32Setter(0x7FBE),
        Setter(0x231, 2, Form::Bytes()),
        Int32Setter(0x232),
        Query(0x282, Form::Int32s(), 24),
        // The distance correction written is the one read back.
        Setter(0x283, 24, Form::Int32s(), Conversion::Converted, 0x282),
        Query(0x7FC8, Form::Bytes(), 1),
        Setter(0x7FC9, 1, Form::Bytes()),
        Setter(0x7FCA, 1, Form::Bytes()),
        Setter(0x7FD3, 4, Form::Int16s()),
        Setter(0x7FD7, kAnyLength, Form::Int32s()),
        // The evaluation result written is the one read back.
        Setter(0x7FC0, kAnyLength, Form::Bytes(), Conversion::Raw, 0x7FBF),
        Query(0x7FBF, Form::Bytes(), 0, Conversion::Raw),
        Setter(0x7FC2, 1, Form::Bytes()),
    };
    for (uint16_t c = 0x7FCB; c < 0x7FD3; ++c) rows.push_back(Query(c, Form::Int16s(), 6));
    // 0x7FD9 + index answers a raw block; 0x7FD9 itself also takes two raw values.
    for (uint16_t c = 0x7FD9; c < 0x7FE9; ++c) {
        CommandRow block = Query(c, Form::Bytes(), 0, Conversion::Raw);
        block.payloadBytes = kAnyLength;
        block.payload = Form::Bytes();
        rows.push_back(block);
    }
    for (uint16_t c = 0x7FE9; c < 0x7FFA; ++c) rows.push_back(Setter(c, kAnyLength, Form::Bytes(), Conversion::Raw));
    return rows;
}

void AddInterfaceCommands(MachineEmulator& machine, const std::string& product) {
    for (CommandRow& row : RemoteInterfaceCommands()) machine.AddCommand(std::move(row));
    // The serial number the machine reports is the one it was built with.
    machine.SetStoredText(0x200, machine.SerialNumber());
    if (product == "VSP-30T") {
        for (CommandRow& row : Vsp30tCommands()) machine.AddCommand(std::move(row));
    }
    for (CommandRow& row : KtrCommands(product)) machine.AddCommand(std::move(row));
    for (CommandRow& row : Ktr6Commands(product)) machine.AddCommand(std::move(row));
    if (product == "LQB-40") {
        for (CommandRow& row : Lqb40Commands()) machine.AddCommand(std::move(row));
    }
    if (product == "NMR-25") {
        for (CommandRow& row : Nmr25Commands()) machine.AddCommand(std::move(row));
    }
}

}  // namespace devsim
