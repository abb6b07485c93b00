#pragma once
// Command rows of the NMR-25's own service interface: axes, moves, load checks, distance
// correction, spindle, tool changer, stocker places and the indexed machine settings.
#include <vector>

#include "devsim/emulator/CommandTable.h"

namespace devsim {

// Setters store what their getters answer, so a value written reads back.
std::vector<CommandRow> Nmr25Commands();

}  // namespace devsim
