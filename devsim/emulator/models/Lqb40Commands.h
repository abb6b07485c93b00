#pragma once
// Command rows of the LQB-40's own interfaces.
#include <vector>

#include "devsim/emulator/CommandTable.h"

namespace devsim {

// The VSP-30T's rows without those the LQB-40 lacks: projector selection, the panel
// tests and the projectable maximum with its neighbours 0x7FBB to 0x7FBD.
std::vector<CommandRow> Lqb40Commands();

}  // namespace devsim
