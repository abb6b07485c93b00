#pragma once
// Command rows of the mills with a tool changer: the modeling commands they share and the
// KTR-6H's and KTR-72C's own service commands.
#include <string>
#include <vector>

#include "devsim/emulator/CommandTable.h"

namespace devsim {

// Positions, workspace, moves, limit offsets, spindle times and speed, load checks and
// the tool changer. A set spindle speed, chuck count, tool or limit offset is what the
// matching getter answers afterwards.
std::vector<CommandRow> ModelingCommands();
// The modeling rows with the panel, job and switch commands of "KTR-6H" or "KTR-72C";
// empty for any other product.
std::vector<CommandRow> KtrCommands(const std::string& product);

}  // namespace devsim
