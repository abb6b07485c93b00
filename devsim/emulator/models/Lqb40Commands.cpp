/*
 * Derives the LQB-40's rows from the VSP-30T's by dropping every row whose code is in kVsp30tOnly.
 */
#include "devsim/emulator/models/Lqb40Commands.h"

#include <algorithm>

#include "devsim/emulator/models/InterfaceCommands.h"

namespace devsim {
namespace {

constexpr uint16_t kVsp30tOnly[] = {0x7FC7, 0x232, 0x7FBB, 0x7FBC, 0x7FBD, 0x7FBE};

}  // namespace

std::vector<CommandRow> Lqb40Commands() {
    std::vector<CommandRow> rows = Vsp30tCommands();
    // Keeps the remaining rows in their original order.
    std::erase_if(rows, [](const CommandRow& row) { return std::ranges::find(kVsp30tOnly, row.code) != std::end(kVsp30tOnly); });
    return rows;
}

}  // namespace devsim
