/*
 * Builds the command rows of the impact printer and installs them into a machine. Setters with a
 * `value` store into a getter, so writes to codes such as 0x2021, 0x2031, 0x5005 or 0x5FF7 read
 * back from the code just below. AddZpm17Commands adds every row and then stores the machine's
 * serial number as the text of 0x2030.
 */
#include "devsim/emulator/models/Zpm17Commands.h"

#include "devsim/emulator/MachineEmulator.h"

namespace devsim {
namespace {

// A command that takes `bytes` of payload (none when 0) stored under `value`, and
// answers nothing.
CommandRow Takes(uint16_t code, int bytes, Form form, uint16_t value = 0, Conversion conversion = Conversion::Converted) {
    // A zero byte count also forces the payload form to None, so Takes(code, 0, ...) is a pure
    // action whatever form is passed.
    return {.code = code, .payloadBytes = bytes, .payload = bytes ? form : Form::None(), .conversion = conversion, .value = value};
}

// A command without payload answering what is stored under its code (`bytes` fixes the
// reply's length; 0 answers it as stored).
CommandRow Answers(uint16_t code, Form form, int bytes, Conversion conversion = Conversion::Converted) {
    return {.code = code, .payload = Form::None(), .reply = form, .replyBytes = bytes, .conversion = conversion};
}

}  // namespace

std::vector<CommandRow> Zpm17Commands() {
    // Setters without a `value`, such as 0x2012 or 0x2603, store under their own code, and no
    // getter in this list answers those codes.
    std::vector<CommandRow> rows = {
        Answers(0x1100, Form::Bytes(), 1, Conversion::Raw),
        Answers(0x2001, Form::Bytes(), 0, Conversion::Raw),
        Answers(0x2002, Form::Bytes(), 0, Conversion::Raw),
        Answers(0x2010, Form::Int32s(), 4),
        Takes(0x2012, 8, Form::Int32s()),
        Answers(0x2020, Form::Text(), 0),
        Takes(0x2021, kAnyLength, Form::Text(), 0x2020, Conversion::Raw),
        Answers(0x2030, Form::Text(), 0),
        Takes(0x2031, kAnyLength, Form::Text(), 0x2030, Conversion::Raw),
        Answers(0x2100, Form::Int16s(), 0),
        Takes(0x2101, kAnyLength, Form::Int16s()),
        Answers(0x2102, Form::Int16s(), 2),
        Takes(0x2103, 0, Form::None()),
        Takes(0x2203, 0, Form::None()),
        Takes(0x2204, 0, Form::None()),
        Answers(0x2300, Form::Int32s(), 4),
        Takes(0x2301, 4, Form::Int32s(), 0x2300),
        Takes(0x2510, 8, Form::Record({2, 2, 4})),
        Takes(0x2511, 8, Form::Record({2, 2, 4})),
        Takes(0x2512, 8, Form::Record({2, 2, 4})),
        Takes(0x2600, 1, Form::Bytes()),
        Takes(0x2602, 1, Form::Bytes()),
        Takes(0x2603, 4, Form::Int32s()),
        Takes(0x5000, 1, Form::Bytes()),
        Answers(0x5004, Form::Int16s(), 0),
        Takes(0x5005, kAnyLength, Form::Int16s(), 0x5004),
        Answers(0x5006, Form::Int16s(), 4),
        Takes(0x5007, 4, Form::Int16s(), 0x5006),
        Answers(0x5008, Form::Int32s(), 4),
        Takes(0x5009, 4, Form::Int32s(), 0x5008),
        Answers(0x500A, Form::Int16s(), 4),
        Takes(0x500B, 4, Form::Int16s(), 0x500A),
        Answers(0x5FF6, Form::Bytes(), 13, Conversion::Raw),
        Takes(0x5FF7, 13, Form::Bytes(), 0x5FF6, Conversion::Raw),
        Answers(0x5FF8, Form::Int16s(), 4),
        Takes(0x5FF9, 4, Form::Int16s(), 0x5FF8),
        Takes(0x5FFA, 1, Form::Bytes()),
        Answers(0x5FFB, Form::Int32s(), 4),
        Takes(0x5FFC, 0, Form::None()),
        TextByBulkCommand(0x2000),
    };
    // Five int16 setters, 0x0506 to 0x050A inclusive, each taking 2 bytes.
    for (uint16_t c = 0x0506; c <= 0x050A; ++c) rows.push_back(Takes(c, 2, Form::Int16s()));
    // The value families: 0x5108 + i writes what 0x50FF + i reads, i from 1 to 9.
    for (uint16_t i = 1; i <= 9; ++i) {
        // For i from 1 to 9, the getters run from 0x5100 to 0x5108 and the setters from 0x5109 to
        // 0x5111. The last getter sits just below the first setter, so the two ranges never
        // overlap.
        rows.push_back(Answers(static_cast<uint16_t>(0x50FF + i), Form::Int32s(), 4));
        rows.push_back(Takes(static_cast<uint16_t>(0x5108 + i), 4, Form::Int32s(), static_cast<uint16_t>(0x50FF + i)));
    }
    for (CommandRow& row : DeviceFileCommands(0x2200, 0x2201, 0x2202, 2)) rows.push_back(std::move(row));
    return rows;
}

void AddZpm17Commands(MachineEmulator& machine) {
    for (CommandRow& row : Zpm17Commands()) machine.AddCommand(std::move(row));
    // Because 0x2031 stores into 0x2030, a later write through 0x2031 replaces this serial-number
    // text.
    machine.SetStoredText(0x2030, machine.SerialNumber());
}

}  // namespace devsim
